/*
 * Converts rentals between database rows and the struct, and answers questions about their status
 * and period. fromRow() throws when a required column is missing, and the two inspections are held
 * as JSON, to be read later by Inspection::fromJson(). toRow() leaves out id and createdAt. The
 * status methods compare stored texts, so those spellings must match what the rows hold.
 */
#include "models/rental.h"

#include "core/format.h"
#include "models/row_reader.h"

namespace kavlo {

namespace {
std::optional<RawJson> inspectionObject(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    if (read::absent(v))
        return std::nullopt;
    // Only the outer kind is checked here; wrong fields inside the object come to light when the
    // inspection itself is read.
    if (!v.isObject())
        throw RowReadError(key, QStringLiteral("not an object"));
    return v.toObject();
}

QDateTime requiredInstant(const QJsonObject &row, const QString &key)
{
    const auto v = read::instant(row, key);
    if (!v)
        throw RowReadError(key, QStringLiteral("missing or unreadable"));
    return *v;
}

} // namespace

Rental Rental::fromRow(const QJsonObject &row)
{
    Rental r;
    r.id = read::requiredText(row, "id");
    r.companyId = read::shared(read::requiredText(row, "company_id"));
    r.carId = read::shared(read::requiredText(row, "car_id"));
    r.contractNo = read::text(row, "contract_no");
    r.pickupPlace = read::shared(read::text(row, "pickup_place"));
    r.returnPlace = read::shared(read::text(row, "return_place"));
    r.status = read::shared(read::text(row, "status", QStringLiteral("rezervuar")));
    r.notes = read::text(row, "notes");
    r.start = requiredInstant(row, "start_at");
    r.end = requiredInstant(row, "end_at");
    r.client = Client::fromJson(row.value("client"));
    r.rate = read::number(row, "rate");
    r.extra = read::number(row, "extra");
    r.total = read::number(row, "total");
    r.deposit = read::number(row, "deposit");
    r.paid = read::number(row, "paid");
    // A row without a day count is taken as one day.
    r.days = read::intOrNone(row, "days").value_or(1);
    r.kasko = read::flag(row, "kasko");
    r.checkout = inspectionObject(row, "checkout");
    r.checkin = inspectionObject(row, "checkin");
    r.createdAt = read::instant(row, "created_at");
    return r;
}

OrderedJson Rental::toRow() const
{
    OrderedJson row;
    row.add("company_id", companyId)
        .add("car_id", carId)
        .add("contract_no", contractNo)
        .add("start_at", toIso(start))
        .add("end_at", toIso(end))
        .add("pickup_place", pickupPlace)
        .add("return_place", returnPlace)
        .add("client", client->toJson())
        .add("rate", rate)
        .add("extra", extra)
        .add("days", days)
        .add("total", total)
        .add("deposit", deposit)
        .add("paid", paid)
        .add("kasko", kasko)
        .add("status", status)
        .add("notes", notes)
        .add("checkout", checkout)
        .add("checkin", checkin);
    return row;
}

QString Rental::effStatus(const QDateTime &now) const
{
    // Lateness is worked out on each call and never stored: status remains "aktiv", so
    // isBlocking() still holds for a late rental. A "rezervuar" rental past its end is not
    // reported as late.
    if (status == QLatin1String("aktiv") && earlier(end, now))
        return QStringLiteral("vonese");
    return status;
}

bool Rental::isBlocking() const
{
    return status == QLatin1String("rezervuar") || status == QLatin1String("aktiv");
}

bool Rental::overlaps(const QDateTime &from, const QDateTime &to) const
{
    // Two periods overlap when each starts before the other ends. Monday to Wednesday meets
    // Tuesday to Thursday, but not Thursday to Friday, as Thursday is not before Wednesday. The
    // status plays no part; isBlocking() covers that.
    return earlier(start, to) && earlier(from, end);
}

} // namespace kavlo
