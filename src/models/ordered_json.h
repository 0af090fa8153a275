#pragma once
#include "models/raw_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

namespace kavlo {

// A JSON object that keeps its keys in the order they were added. QJsonObject sorts its
// keys, but the rows we write have a fixed key order, which the written text keeps.
class OrderedJson {
public:
    OrderedJson &add(const QString &key, const QJsonValue &value);
    OrderedJson &add(const QString &key, const QJsonObject &object) { return add(key, QJsonValue(object)); }
    OrderedJson &add(const QString &key, const OrderedJson &object);
    OrderedJson &add(const QString &key, const QList<OrderedJson> &objects);
    // The object's text as it is kept; none is written as null.
    OrderedJson &add(const QString &key, const std::optional<RawJson> &object);
    // Drops a key; true when it was there.
    bool remove(const QString &key);

    QStringList keys() const;
    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    QJsonObject toObject() const;
    // Compact JSON text, keys in order.
    QByteArray toText() const;

private:
    struct Entry {
        QString key;
        QJsonValue value;
        QByteArray text;
    };
    void put(const QString &key, const QJsonValue &value, QByteArray text);
    QList<Entry> m_entries;
};

// Compact JSON text of any value, as QJsonDocument writes it.
QByteArray jsonText(const QJsonValue &value);

} // namespace kavlo
