#include "large_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace kavlo::bench {

namespace {

QJsonArray readRows(const QString &path, qint64 *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray raw = f.readAll();
    if (bytes)
        *bytes += raw.size();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        throw std::runtime_error("not an array of rows: " + path.toStdString());
    return doc.array();
}

} // namespace

StoreData loadStoreData(const QString &dir, qint64 *jsonBytes)
{
    if (jsonBytes)
        *jsonBytes = 0;
    StoreData d;
    for (const QJsonValue &v : readRows(dir + "/cars.json", jsonBytes))
        d.cars.put(Car::fromRow(v.toObject()));
    for (const QJsonValue &v : readRows(dir + "/rentals.json", jsonBytes))
        d.rentals.put(Rental::fromRow(v.toObject()));
    for (const QJsonValue &v : readRows(dir + "/expenses.json", jsonBytes))
        d.expenses.put(Expense::fromRow(v.toObject()));
    const QJsonArray settings = readRows(dir + "/settings.json", jsonBytes);
    if (!settings.isEmpty())
        d.settings = CompanySettings::fromJson(settings.first().toObject().value("data"));
    d.revision = 1;
    return d;
}

QString dataDir()
{
    const QString dir = qEnvironmentVariable("KAVLO_BENCH_DATA");
    if (dir.isEmpty())
        throw std::runtime_error("KAVLO_BENCH_DATA names no folder (bench/run sets it)");
    return dir;
}

} // namespace kavlo::bench
