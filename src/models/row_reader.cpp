/*
 * Reads single values out of a QJsonObject by the rules the records share. Missing and null are
 * treated alike throughout. The text, object and list readers throw RowReadError for a value of
 * another type, whereas flag gives false and the number and instant readers leave the decision to
 * the conversions in core/format.h. Apart from these rules, shared() keeps one copy per thread of
 * short texts that repeat.
 */
#include "models/row_reader.h"

#include "core/format.h"
#include "models/ordered_json.h"

#include <QSet>

namespace kavlo {

// The two-argument arg() fills both places in one pass, so a "%2" inside the key is left alone. A
// missing car_id reads as: "car_id": missing.
RowReadError::RowReadError(const QString &key, const QString &problem)
    : std::runtime_error(QStringLiteral("\"%1\": %2").arg(key, problem).toStdString()), m_key(key)
{
}

namespace read {

bool absent(const QJsonValue &v)
{
    // QJsonObject::value gives Undefined for a key that is not there, so this covers both cases.
    return v.isNull() || v.isUndefined();
}

QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(jsonText(v));
    default:
        return QString();
    }
}

QString requiredText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        throw RowReadError(key, QStringLiteral("missing"));
    if (!v.isString())
        throw RowReadError(key, QStringLiteral("not text"));
    return v.toString();
}

QString text(const QJsonObject &o, const QString &key, const QString &def)
{
    const QJsonValue v = o.value(key);
    // The default replaces only a missing or null value; an empty text is returned as it is.
    if (absent(v))
        return def;
    if (!v.isString())
        throw RowReadError(key, QStringLiteral("not text"));
    return v.toString();
}

QString anyAsText(const QJsonObject &o, const QString &key, const QString &def)
{
    const QJsonValue v = o.value(key);
    return absent(v) ? def : textForm(v);
}

double number(const QJsonObject &o, const QString &key)
{
    return toNum(o.value(key));
}

std::optional<qint64> intOrNone(const QJsonObject &o, const QString &key)
{
    return toIntOrNull(o.value(key));
}

std::optional<QDateTime> instant(const QJsonObject &o, const QString &key)
{
    return toDateTime(o.value(key));
}

bool flag(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

QJsonObject object(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return {};
    // Absent gives an empty object, but a value of another type is an error rather than being
    // taken as empty.
    if (!v.isObject())
        throw RowReadError(key, QStringLiteral("not an object"));
    return v.toObject();
}

QJsonArray list(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return {};
    if (!v.isArray())
        throw RowReadError(key, QStringLiteral("not a list"));
    return v.toArray();
}

QString shared(QString text)
{
    // Per thread, so reading needs no lock; bounded, so texts that do not repeat cannot
    // make it grow without end (past the bound a text is kept as it is).
    constexpr qsizetype kMost = 8192;
    // Counted in UTF-16 units; longer texts are returned without a lookup.
    constexpr qsizetype kLongest = 64;
    thread_local QSet<QString> pool;
    if (text.isEmpty() || text.size() > kLongest)
        return text;
    const auto it = pool.constFind(text);
    // Returns the pooled QString, whose characters are implicitly shared, so the caller's own copy
    // can be freed.
    if (it != pool.cend())
        return *it;
    if (pool.size() < kMost)
        pool.insert(text);
    return text;
}

} // namespace read
} // namespace kavlo
