/*
 * Reduces one car document to the state and texts of a tile. docTileView looks up the date and
 * works out its days; the public constructor passes the result to the private one, which hands it
 * to StateTile and keeps it for view().
 */
#include "widgets/doc_tile.h"

#include "core/format.h"
#include "core/store_views.h"

namespace kavlo {

DocTileView docTileView(const Car &car, const DocType &type, qint64 alertDays, const QDateTime &now)
{
    DocTileView v;
    const auto it = car.docs.constFind(type.key);
    const bool present = it != car.docs.constEnd() && !it->isEmpty();
    const QString date = present ? *it : QString();
    v.days = present ? daysUntil(date, now) : std::nullopt;
    v.state = docState(date, alertDays, now);
    // The state rule and the count must agree; an unreadable date is no date.
    if (!v.days)
        v.state = QStringLiteral("none");
    // Beyond the "none" branch v.days holds a value, so it can be dereferenced. The count is
    // negated for "expired": -3 reads "skaduar 3 d.".
    if (v.state == QLatin1String("none"))
        v.value = QStringLiteral("pa datë");
    else if (v.state == QLatin1String("expired"))
        v.value = QStringLiteral("skaduar %1 d.").arg(-*v.days);
    else if (v.state == QLatin1String("soon"))
        v.value = QStringLiteral("edhe %1 d.").arg(*v.days);
    else
        v.value = fmtD(parseYmd(date));
    v.tooltip =
        type.label + QStringLiteral(": ") + (present ? fmtD(parseYmd(date)) : QStringLiteral("pa datë"));
    return v;
}

DocTile::DocTile(const Car &car, const DocType &type, qint64 alertDays, const Clock &clock, QWidget *parent)
    : DocTile(docTileView(car, type, alertDays, clock.now()), type.shortLabel, parent)
{
}

// The base is initialised before m_view, so StateTile gets the texts before view is moved from.
DocTile::DocTile(DocTileView view, const QString &shortLabel, QWidget *parent)
    : StateTile(shortLabel, view.value, view.state, view.tooltip, parent), m_view(std::move(view))
{
}

} // namespace kavlo
