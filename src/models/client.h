#pragma once
#include "models/client_docs.h"
#include "models/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace kavlo {

// The client as stored inside a rental; there is no table of clients.
struct Client {
    QString name{};
    QString idNo{};
    QString license{};
    QString phone{};
    QString email{};
    QString nationality{};
    QString birth{}; // year-month-day
    QString address{};
    QString idType{};
    QString licenseExpiry{}; // year-month-day
    ClientDocs docs{}; // read through files(), setFiles(), idDocs(), docPaths()

    // An object or none (null gives an empty client); anything else throws RowReadError.
    static Client fromJson(const QJsonValue &value);
    OrderedJson toJson() const;

    QList<QJsonObject> files(const QString &group) const;
    void setFiles(const QString &group, const QList<QJsonObject> &files);
    QList<QJsonObject> idDocs() const;
    QStringList docPaths() const;

    bool operator==(const Client &) const = default;
};

} // namespace kavlo
