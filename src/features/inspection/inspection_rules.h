#pragma once
// What the inspection dialog and cards compute, apart from any widget.
#include "models/inspection.h"
#include "models/rental.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kavlo {

struct StoreData;

// The stored record of `kind` ("checkout", else the return), read; none when not stored.
// Throws RowReadError for a record that breaks the reading rules.
std::optional<Inspection> storedInspection(const Rental &rental, const QString &kind, const QDateTime &now);

// The record a dialog of `kind` starts from, and whether marks were copied from the hand-over.
struct InspectionStart {
    Inspection record;
    bool copied = false;
};
// Throws RowReadError for an unreadable stored record.
InspectionStart startInspection(const Rental &rental, const QString &kind, const StoreData &data,
                                const QDateTime &now);

// One figure of the comparison card.
struct CompareFigure {
    QString caption;
    QString value;
    std::optional<QColor> color; // none: the ordinary text colour
    QString sub;                 // none when empty
    QColor subColor;
};
// Km driven, fuel before and after, damages before and after; `out` the hand-over, `in` the return.
QList<CompareFigure> compareFigures(const Inspection &out, const Inspection &in);

// The late-return line under the comparison, none for a return less than a minute late.
struct LateLine {
    QString text;
    bool charged = false; // a warning with the amount, else the muted tolerance line
};
std::optional<LateLine> lateLine(const Rental &rental, const Inspection &in, const QString &currency);

} // namespace kavlo
