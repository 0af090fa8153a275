#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kavlo {

// A JSON object kept as its compact text, as it was read: every key, in the writer's
// order. Far smaller than a QJsonObject; it is parsed only when someone asks for a value.
class RawJson {
public:
    RawJson() = default; // {}
    RawJson(const QJsonObject &object);
    // `text` must be the compact text of one JSON object.
    static RawJson fromText(QByteArray text);

    // "{}" for an empty object.
    QByteArray text() const;
    QJsonObject object() const;
    QJsonValue value(const QString &key) const { return object().value(key); }
    bool isEmpty() const { return m_text.isEmpty() || m_text == "{}"; }

    // Equal texts, or texts of equal objects (key order aside).
    friend bool operator==(const RawJson &a, const RawJson &b);

private:
    QByteArray m_text; // empty stands for {}
};

// A JSON list kept as its compact text, as it was read, and parsed when asked: a large
// company's expenses each carry a list of files that only a save writes back.
class RawJsonList {
public:
    RawJsonList() = default; // []
    RawJsonList(const QJsonArray &list);
    // `text` must be the compact text of one JSON list.
    static RawJsonList fromText(QByteArray text);

    // "[]" for an empty list.
    QByteArray text() const;
    QJsonArray array() const;
    qsizetype size() const { return array().size(); }
    bool isEmpty() const { return m_text.isEmpty() || m_text == "[]"; }

    // Equal texts, or texts of equal lists (the key order of their objects aside).
    friend bool operator==(const RawJsonList &a, const RawJsonList &b);

private:
    QByteArray m_text; // empty stands for []
};

} // namespace kavlo
