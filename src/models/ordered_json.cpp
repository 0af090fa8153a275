/*
 * Builds JSON objects whose written text keeps the order in which keys were added. Every add()
 * ends in put(), which stores a value and its finished text side by side. value() and toObject()
 * answer from the values, while toText() only joins the texts, so nested objects keep their own
 * key order too.
 */
#include "models/ordered_json.h"

#include "models/raw_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavlo {

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: write it as the one element of an array and take the brackets off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or an array at its top. The string abc is written as
    // ["abc"], 7 characters, and mid(1, 5) leaves it with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

void OrderedJson::put(const QString &key, const QJsonValue &value, QByteArray text)
{
    for (auto &e : m_entries) {
        // A key added again takes the new value but keeps its old place: adding a, b, a writes a
        // first.
        if (e.key == key) {
            e.value = value;
            e.text = std::move(text);
            return;
        }
    }
    m_entries.append({key, value, std::move(text)});
}

OrderedJson &OrderedJson::add(const QString &key, const QJsonValue &value)
{
    put(key, value, jsonText(value));
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const OrderedJson &object)
{
    // The text comes from toText() and not from the converted object, since QJsonObject would sort
    // the nested keys.
    put(key, object.toObject(), object.toText());
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const QList<OrderedJson> &objects)
{
    QJsonArray array;
    QByteArray text = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            text += ',';
        text += objects[i].toText();
        array.append(objects[i].toObject());
    }
    text += ']';
    put(key, array, std::move(text));
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const std::optional<RawJson> &object)
{
    // The key stays in the row as null. A RawJson that is present but empty is written as {}
    // instead.
    if (!object)
        return add(key, QJsonValue(QJsonValue::Null));
    put(key, object->object(), object->text());
    return *this;
}

bool OrderedJson::remove(const QString &key)
{
    return m_entries.removeIf([&](const Entry &e) { return e.key == key; }) > 0;
}

QStringList OrderedJson::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto &e : m_entries)
        out << e.key;
    return out;
}

bool OrderedJson::contains(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.key == key)
            return true;
    return false;
}

QJsonValue OrderedJson::value(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.key == key)
            return e.value;
    // Undefined tells a key that is not there from one whose value is null.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject OrderedJson::toObject() const
{
    QJsonObject o;
    for (const auto &e : m_entries)
        o.insert(e.key, e.value);
    return o;
}

QByteArray OrderedJson::toText() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            out += ',';
        // Written through jsonText() so that the key gets its quotes and any escapes it needs.
        out += jsonText(QJsonValue(m_entries[i].key));
        out += ':';
        out += m_entries[i].text;
    }
    out += '}';
    return out;
}

} // namespace kavlo
