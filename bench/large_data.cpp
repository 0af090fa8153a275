/*
 * Builds a StoreData from four JSON files in one folder. Cars and settings are parsed as whole
 * JSON documents, while rentals and expenses go to a PageReader as raw bytes. Every file passes
 * through readFile, which adds its size to one shared counter, and a file that cannot be opened
 * ends the load with an exception.
 */
#include "large_data.h"

#include "models/row_pages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace kavlo::bench {

namespace {

// Adds to *bytes instead of setting it: files of 100 and 250 bytes leave 350.
QByteArray readFile(const QString &path, qint64 *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray raw = f.readAll();
    if (bytes)
        *bytes += raw.size();
    return raw;
}

QJsonArray readRows(const QString &path, qint64 *bytes)
{
    const QByteArray raw = readFile(path, bytes);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
    // A lone object also parses without error, hence the second test.
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        throw std::runtime_error("not an array of rows: " + path.toStdString());
    return doc.array();
}

} // namespace

StoreData loadStoreData(const QString &dir, qint64 *jsonBytes)
{
    // readFile only adds, so an old count would carry over.
    if (jsonBytes)
        *jsonBytes = 0;
    StoreData d;
    for (const QJsonValue &v : readRows(dir + "/cars.json", jsonBytes))
        d.cars.put(Car::fromRow(v.toObject()));
    // The large tables as the store reads them: straight into records.
    {
        PageReader reader;
        for (Rental &r : reader.rentals(readFile(dir + "/rentals.json", jsonBytes)))
            d.rentals.put(std::move(r));
        for (Expense &e : reader.expenses(readFile(dir + "/expenses.json", jsonBytes)))
            d.expenses.put(std::move(e));
    }
    const QJsonArray settings = readRows(dir + "/settings.json", jsonBytes);
    // An empty array leaves the default settings.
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
