/*
 * Turns a stored car into the texts its editor shows and those texts back into a car, and prepares
 * the expense summary and document dates shown beside them. carFormValues fills the fields on
 * opening; carFromForm reads them on saving, starting from the car the editor opened on, so what
 * has no field is carried over. plateTaken ignores spaces but not case, so it expects a plate that
 * has been through normalisedPlate. The functions keep no state between calls and touch no widget.
 */
#include "features/fleet/car_form_values.h"

#include "core/format.h"
#include "core/store_views.h"

#include <QJsonArray>

#include <cmath>

namespace kavlo {

namespace {

QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// Year and seats: a plain whole number or nothing.
std::optional<qint64> plainWhole(const QString &text)
{
    // toLongLong reads the whole text or fails: "2019" gives 2019, while "2 019", "5.5" and an
    // empty field give nothing.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

CarFormValues carFormValues(const std::optional<Car> &car)
{
    CarFormValues v;
    if (!car) {
        v.seats = QStringLiteral("5");
        v.km = QStringLiteral("0");
        v.fuel = QStringLiteral("Benzinë");
        v.gear = QStringLiteral("Manual");
        v.status = QStringLiteral("aktiv");
        return v;
    }
    v.plate = car->plate;
    v.make = car->make;
    v.model = car->model;
    v.color = car->color;
    v.vin = car->vin;
    v.notes = car->notes;
    v.year = car->year ? QString::number(*car->year) : QString();
    v.seats = car->seats ? QString::number(*car->seats) : QStringLiteral("5");
    v.km = QString::number(car->km);
    v.rate = amountText(car->rate);
    v.fuel = car->fuel.isEmpty() ? QStringLiteral("Benzinë") : car->fuel;
    v.gear = car->gear.isEmpty() ? QStringLiteral("Manual") : car->gear;
    v.status = car->status;
    v.docs = car->docs;
    for (auto it = car->docFiles.begin(); it != car->docFiles.end(); ++it) {
        QList<QJsonObject> files;
        // An entry that is not an object becomes an empty object, so the list keeps its length and
        // order.
        for (const QJsonValue &entry : it.value().toArray())
            files.append(entry.toObject());
        v.docFiles.insert(it.key(), files);
    }
    return v;
}

QString normalisedPlate(const QString &typed)
{
    return typed.trimmed().toUpper();
}

bool plateTaken(const IdMap<Car> &cars, const QString &plate, const QString &editedId)
{
    const QString wanted = withoutSpaces(plate);
    for (const Car &c : cars) {
        // The edited car must not clash with itself. A new car passes an empty id, and then no
        // stored car is skipped.
        if (!editedId.isEmpty() && c.id == editedId)
            continue;
        if (withoutSpaces(c.plate) == wanted)
            return true;
    }
    return false;
}

Car carFromForm(const CarFormValues &values, const std::optional<Car> &edited, const QString &companyId,
                std::optional<qint64> storeKm)
{
    // Editing starts from a full copy, which keeps the id and company. A new car leaves here with
    // an empty id.
    Car car = edited ? *edited : Car{.id = QString(), .companyId = companyId};
    car.plate = normalisedPlate(values.plate);
    car.make = values.make.trimmed();
    car.model = values.model.trimmed();
    car.color = values.color.trimmed();
    car.vin = values.vin.trimmed();
    car.year = plainWhole(values.year);
    car.seats = plainWhole(values.seats);
    car.fuel = values.fuel;
    car.gear = values.gear;
    car.status = values.status;
    // Say the editor opened at 40000 and the store has since moved to 41000: an untouched field
    // saves 41000, one changed to 40500 saves 40500, and one changed to unreadable text saves 0.
    if (!values.kmTouched && storeKm)
        car.km = *storeKm;
    else
        car.km = readWholeNumber(values.km).value_or(0);
    car.rate = readAmount(values.rate).value_or(0);
    car.docs.clear();
    for (auto it = values.docs.begin(); it != values.docs.end(); ++it) {
        // A cleared date is "" in the form; its key is left out of the saved car, as is the key of
        // an emptied file list below.
        if (!it.value().isEmpty())
            car.docs.insert(it.key(), it.value());
    }
    QJsonObject files;
    for (auto it = values.docFiles.begin(); it != values.docFiles.end(); ++it) {
        if (it.value().isEmpty())
            continue;
        QJsonArray list;
        for (const QJsonObject &entry : it.value())
            list.append(entry);
        files.insert(it.key(), list);
    }
    car.docFiles = files;
    car.notes = values.notes;
    return car;
}

CarExpensesView carExpensesView(const StoreData &data, const Car &car, const QDateTime &now)
{
    CarExpensesView view;
    const QString year = QString::number(now.date().year());
    double thisYear = 0;
    double total = 0;
    for (const Expense &e : expensesSorted(data)) {
        if (e.carId != car.id)
            continue;
        ++view.count;
        total += e.amount;
        if (e.date.startsWith(year))
            thisYear += e.amount;
        // Only the rows stop at six. The count and both sums need every expense of the car, so the
        // loop must not end early.
        if (view.rows.size() < 6)
            view.rows.append(e);
    }
    const QString cur = currency(data);
    // The sums are rounded, not the single amounts: 10.4 and 10.4 show as 21, not 20.
    view.summary = QStringLiteral("Këtë vit: ") + money(std::round(thisYear), cur) + QStringLiteral(" · Gjithsej: ") +
                   money(std::round(total), cur) + QStringLiteral(" (") + QString::number(view.count) +
                   QStringLiteral(" regjistrime)");
    if (const std::optional<ServiceInfo> service = carService(data, car))
        view.summary += QStringLiteral(" · Servisi i radhës: ") + fmtNum(double(service->nextKm)) + QStringLiteral(" km");
    return view;
}

QString docDateText(const QString &date)
{
    if (date.isEmpty())
        return {};
    return fmtD(parseYmd(date));
}

} // namespace kavlo
