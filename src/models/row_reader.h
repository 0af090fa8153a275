#pragma once
// The reading rules shared by every record: how a value of a backend row or JSON
// object becomes a field. Readers that cannot make a sound record throw RowReadError.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kavlo {

class RowReadError : public std::runtime_error {
public:
    RowReadError(const QString &key, const QString &problem);
    const QString &key() const { return m_key; }

private:
    QString m_key;
};

namespace read {

// A value's text form: text as it is, 5 as "5", 2.5 as "2.5", true as "true",
// objects and lists as compact JSON; null as "".
QString textForm(const QJsonValue &v);
bool absent(const QJsonValue &v); // missing or null

QString requiredText(const QJsonObject &o, const QString &key);
QString text(const QJsonObject &o, const QString &key, const QString &def = QString());
QString anyAsText(const QJsonObject &o, const QString &key, const QString &def = QString());
double number(const QJsonObject &o, const QString &key);
std::optional<qint64> intOrNone(const QJsonObject &o, const QString &key);
std::optional<QDateTime> instant(const QJsonObject &o, const QString &key);
bool flag(const QJsonObject &o, const QString &key);
QJsonObject object(const QJsonObject &o, const QString &key);
QJsonArray list(const QJsonObject &o, const QString &key);

// A text that many records repeat (ids of the company and the car, states, places): one
// copy shared by all of them, so a large store holds and touches each such text once.
QString shared(QString text);

} // namespace read
} // namespace kavlo
