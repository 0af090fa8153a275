/*
 * Keeps JSON objects and lists as compact text and parses them on request. Both classes work
 * alike: an empty value is held as no text at all, and text() puts the brackets back. Parsing is
 * repeated on each object() or array() call, so keep the result when reading several values.
 */
#include "models/raw_json.h"

#include <QJsonDocument>

namespace kavlo {

RawJson::RawJson(const QJsonObject &object)
{
    if (!object.isEmpty())
        m_text = QJsonDocument(object).toJson(QJsonDocument::Compact);
}

RawJson RawJson::fromText(QByteArray text)
{
    RawJson r;
    // Dropped so that an empty object has one held form, equal to a default-made one without
    // parsing.
    if (text != "{}")
        r.m_text = std::move(text);
    return r;
}

QByteArray RawJson::text() const
{
    return m_text.isEmpty() ? QByteArrayLiteral("{}") : m_text;
}

QJsonObject RawJson::object() const
{
    return m_text.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(m_text).object();
}

bool operator==(const RawJson &a, const RawJson &b)
{
    // Parses only when the texts differ: {"a":1,"b":2} and {"b":2,"a":1} are equal through the
    // second test.
    return a.m_text == b.m_text || a.object() == b.object();
}

RawJsonList::RawJsonList(const QJsonArray &list)
{
    if (!list.isEmpty())
        m_text = QJsonDocument(list).toJson(QJsonDocument::Compact);
}

RawJsonList RawJsonList::fromText(QByteArray text)
{
    RawJsonList r;
    if (text != "[]")
        r.m_text = std::move(text);
    return r;
}

QByteArray RawJsonList::text() const
{
    return m_text.isEmpty() ? QByteArrayLiteral("[]") : m_text;
}

QJsonArray RawJsonList::array() const
{
    return m_text.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(m_text).array();
}

bool operator==(const RawJsonList &a, const RawJsonList &b)
{
    return a.m_text == b.m_text || a.array() == b.array();
}

} // namespace kavlo
