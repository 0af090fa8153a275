#pragma once

#include "core/clock.h"
#include "models/car.h"
#include "models/doc_type.h"
#include "widgets/state_tile.h"

namespace kavlo {

// What a document tile shows for one car document.
struct DocTileView {
    QString state; // "none", "expired", "soon" or "ok"
    QString value;
    QString tooltip;
    std::optional<qint64> days;
    bool operator==(const DocTileView &) const = default;
};
DocTileView docTileView(const Car &car, const DocType &type, qint64 alertDays, const QDateTime &now);

// The state of one car document as a StateTile: its short label, the days left or past,
// or its date.
class DocTile : public StateTile {
    Q_OBJECT
public:
    DocTile(const Car &car, const DocType &type, qint64 alertDays, const Clock &clock = systemClock(),
            QWidget *parent = nullptr);
    DocTileView view() const { return m_view; }

private:
    DocTile(DocTileView view, const QString &shortLabel, QWidget *parent);
    DocTileView m_view;
};

} // namespace kavlo
