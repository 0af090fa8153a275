/*
 * Converts an expense between a database row and its struct. fromRow() reads each column through
 * the read helpers, and toRow() writes the columns back in a fixed order. The id is read but not
 * written, so a caller that updates a row has to name it separately.
 */
#include "models/expense.h"

#include "models/row_reader.h"

namespace kavlo {

Expense Expense::fromRow(const QJsonObject &row)
{
    Expense e;
    e.id = read::requiredText(row, "id");
    e.companyId = read::shared(read::requiredText(row, "company_id"));
    e.carId = read::shared(read::requiredText(row, "car_id"));
    e.category = read::shared(read::text(row, "category"));
    e.description = read::text(row, "description");
    e.date = read::shared(read::anyAsText(row, "date"));
    e.amount = read::number(row, "amount");
    e.km = read::intOrNone(row, "km");
    e.nextKm = read::intOrNone(row, "next_km");
    e.files = read::list(row, "files");
    return e;
}

namespace {
QJsonValue orNull(const std::optional<qint64> &v)
{
    // An unset reading is written as null, which keeps the key in the row and stays distinct from
    // 0.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

OrderedJson Expense::toRow() const
{
    OrderedJson row;
    row.add("company_id", companyId)
        .add("car_id", carId)
        .add("date", date)
        .add("category", category)
        .add("description", description)
        .add("amount", amount)
        .add("km", orNull(km))
        .add("next_km", orNull(nextKm))
        .add("files", files.array());
    return row;
}

} // namespace kavlo
