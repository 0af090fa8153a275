/*
 * Reads and writes the hand-over and return records of a rental, with their damage marks and
 * photos. Inspection::fromJson() builds on DamageMark::fromJson() and photoPaths(), and toJson()
 * writes the same fields back in a fixed order. Reading is strict about the record and its marks,
 * which must be objects, but lenient about photos, where unusable entries are skipped.
 */
#include "models/inspection.h"

#include "core/format.h"
#include "models/row_reader.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

DamageMark DamageMark::fromJson(const QJsonObject &o)
{
    DamageMark m;
    m.x = read::number(o, "x");
    m.y = read::number(o, "y");
    // Guarded so that a mark without a type keeps the struct's initial one.
    if (!read::absent(o.value("type")))
        m.type = read::textForm(o.value("type"));
    m.note = read::anyAsText(o, "note");
    return m;
}

namespace {
// Halves away from zero; a coordinate that is not a number is written as 0.
qint64 roundCoordinate(double v)
{
    // For example, 10.5 gives 11 and -10.5 gives -11; NaN and infinity give 0, as neither can be
    // converted to an integer.
    return std::isfinite(v) ? qint64(std::round(v)) : 0;
}
} // namespace

OrderedJson DamageMark::toJson() const
{
    OrderedJson o;
    o.add("x", roundCoordinate(x)).add("y", roundCoordinate(y)).add("type", type).add("note", note);
    return o;
}

QStringList Inspection::photoPaths(const QJsonObject &o)
{
    QStringList paths;
    for (const QJsonValue &p : read::list(o, "photos")) {
        // Two stored forms are accepted: a plain path, or an object with a "path". The list
        // ["a.jpg", {"path":"b.jpg"}] gives both paths, and toJson() writes both back in the
        // object form.
        if (p.isString()) {
            paths << p.toString();
        } else if (p.isObject()) {
            const QJsonValue path = p.toObject().value("path");
            if (!read::absent(path))
                paths << read::textForm(path);
        }
    }
    return paths;
}

Inspection Inspection::fromJson(const QJsonValue &value, const QDateTime &now)
{
    Inspection in;
    // Set before the early return, so that an absent record still carries a time.
    in.at = now;
    if (read::absent(value))
        return in;
    if (!value.isObject())
        throw RowReadError(QStringLiteral("inspection"), QStringLiteral("not an object"));
    const QJsonObject o = value.toObject();
    in.at = read::instant(o, "at").value_or(now);
    in.km = read::intOrNone(o, "km").value_or(0);
    // No fuel entry counts as a full tank. The clamp runs on the 64-bit value before it is
    // narrowed to int, so a huge number ends at 8 instead of wrapping; -1 gives 0.
    in.fuel = int(std::clamp<qint64>(read::intOrNone(o, "fuel").value_or(8), 0, 8));
    for (const QJsonValue &m : read::list(o, "marks")) {
        if (!m.isObject())
            throw RowReadError(QStringLiteral("marks"), QStringLiteral("a mark is not an object"));
        in.marks << DamageMark::fromJson(m.toObject());
    }
    in.photos = photoPaths(o);
    in.notes = read::anyAsText(o, "notes");
    in.staff = read::anyAsText(o, "staff");
    in.accepted = read::flag(o, "accepted");
    return in;
}

Inspection Inspection::fromJson(const std::optional<RawJson> &json, const QDateTime &now)
{
    // QJsonValue() is JSON null, which takes the path for an absent record.
    return json ? fromJson(QJsonValue(json->object()), now) : fromJson(QJsonValue(), now);
}

OrderedJson Inspection::toJson() const
{
    QList<OrderedJson> markObjects;
    for (const auto &m : marks)
        markObjects << m.toJson();
    QList<OrderedJson> photoObjects;
    for (const auto &p : photos)
        photoObjects << OrderedJson().add("path", p);
    OrderedJson o;
    o.add("at", toIso(at))
        .add("km", km)
        .add("fuel", fuel)
        .add("marks", markObjects)
        .add("photos", photoObjects)
        .add("notes", notes)
        .add("staff", staff)
        .add("accepted", accepted);
    return o;
}

QString fuelLabel(int eighths)
{
    static const char *const labels[] = {"0", "1/8", "1/4", "3/8", "1/2", "5/8", "3/4", "7/8", "Plot"};
    // The clamp also keeps the index inside the nine labels: 2 gives "1/4", while 12 gives "Plot".
    return QString::fromLatin1(labels[std::clamp(eighths, 0, 8)]);
}

const QStringList &damageTypes()
{
    static const QStringList types{QStringLiteral("Gërvishtje"),      QStringLiteral("Gropë (dent)"),
                                   QStringLiteral("Thyerje"),         QStringLiteral("Njollë / pisllëk"),
                                   QStringLiteral("Mungon pjesë"),    QStringLiteral("Tjetër")};
    return types;
}

} // namespace kavlo
