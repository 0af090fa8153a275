/*
 * Reads a car from a database row, writes it back, and answers the label and search questions of
 * the lists. A row without an id or company is refused, while other fields may be missing. toRow
 * does not write the id, so the caller has to identify the row itself.
 */
#include "models/car.h"

#include "core/format.h"
#include "models/row_reader.h"

namespace kavlo {

Car Car::fromRow(const QJsonObject &row)
{
    Car c;
    c.id = read::requiredText(row, "id");
    c.companyId = read::shared(read::requiredText(row, "company_id"));
    c.plate = read::text(row, "plate");
    c.make = read::text(row, "make");
    c.model = read::text(row, "model");
    c.color = read::text(row, "color");
    c.fuel = read::text(row, "fuel");
    c.gear = read::text(row, "gear");
    // The assignment replaces the member's own initial value, so the default status has to be
    // given again here.
    c.status = read::text(row, "status", QStringLiteral("aktiv"));
    c.vin = read::text(row, "vin");
    c.notes = read::text(row, "notes");
    c.year = read::intOrNone(row, "year");
    c.seats = read::intOrNone(row, "seats");
    c.km = read::intOrNone(row, "km").value_or(0);
    c.rate = read::number(row, "rate");
    const QJsonObject docs = read::object(row, "docs");
    // Documents with an absent or empty date are dropped, so each key in docs has a date, and
    // toRow does not write the dropped ones back.
    for (auto it = docs.begin(); it != docs.end(); ++it) {
        if (read::absent(it.value()))
            continue;
        const QString date = read::textForm(it.value());
        if (!date.isEmpty())
            c.docs.insert(it.key(), date);
    }
    c.docFiles = read::object(row, "doc_files");
    return c;
}

namespace {
// Keeps an unknown year or seat count apart from 0 by writing it as JSON null.
QJsonValue orNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

OrderedJson Car::toRow() const
{
    QJsonObject docsObject;
    for (auto it = docs.begin(); it != docs.end(); ++it)
        docsObject.insert(it.key(), it.value());
    OrderedJson row;
    row.add("company_id", companyId)
        .add("plate", plate)
        .add("make", make)
        .add("model", model)
        .add("year", orNull(year))
        .add("color", color)
        .add("seats", orNull(seats))
        .add("fuel", fuel)
        .add("gear", gear)
        .add("status", status)
        .add("km", km)
        .add("rate", rate)
        .add("vin", vin)
        .add("docs", docsObject)
        .add("doc_files", docFiles)
        .add("notes", notes);
    return row;
}

QString Car::label() const
{
    return (make + QLatin1Char(' ') + model).trimmed();
}

// Tries the lower-cased fields joined by spaces first, then folded forms with the spaces removed.
// "AA123" misses the plate "AA 123 BB" in the first pass and finds it in the second. A match may
// run from one field into the next.
bool Car::matchesQuery(const QString &query) const
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    const QString joined = (plate + ' ' + make + ' ' + model + ' ' + color).toLower();
    if (joined.contains(q))
        return true;
    // Every string contains the empty one, so a query that folds to nothing would otherwise match
    // every car.
    const QString folded = foldText(query).remove(QLatin1Char(' '));
    if (folded.isEmpty())
        return false;
    return foldText(plate + make + model + color).remove(QLatin1Char(' ')).contains(folded);
}

} // namespace kavlo
