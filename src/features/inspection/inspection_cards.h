#pragma once
#include "models/inspection.h"
#include "models/rental.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace kavlo {

// One inspection of a rental, "checkout" or "checkin": the prompt to register it, or the
// stored record with a button to change it. Reads the store (photos) through its scope:
// make it with its parent.
class InspectionSummary : public QWidget {
    Q_OBJECT
public:
    InspectionSummary(const Rental &rental, const QString &kind, QWidget *parent);
    void setRental(const Rental &rental);
    // Nothing shown at all (a cancelled rental without this record).
    bool isEmpty() const { return m_empty; }

private:
    void build();

    Rental m_rental;
    QString m_kind;
    std::optional<Inspection> m_record; // the diagram draws its marks
    bool m_empty = false;
};

// The hand-over and the return side by side, once both are stored: km driven, fuel, damages
// and a late return with its charge.
class InspectionCompare : public QWidget {
    Q_OBJECT
public:
    InspectionCompare(const Rental &rental, QWidget *parent);
    void setRental(const Rental &rental);
    bool isEmpty() const { return m_empty; }

private:
    void build();

    Rental m_rental;
    bool m_empty = false;
};

} // namespace kavlo
