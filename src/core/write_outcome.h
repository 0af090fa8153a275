#pragma once
// What a page can learn about a write whose answer never came.
#include "core/store.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace kavlo {

// An UnknownOutcome that names the row it wrote, so that a page can tell when that row arrives.
class UnknownWrite : public UnknownOutcome {
public:
    UnknownWrite(QString table, QString key, QJsonObject sent)
        : m_table(std::move(table)), m_key(std::move(key)), m_sent(std::move(sent))
    {
    }
    const QString &table() const { return m_table; }
    const QString &key() const { return m_key; }
    const QJsonObject &sent() const { return m_sent; }

private:
    QString m_table, m_key;
    QJsonObject m_sent;
};

// The write of unknown outcome `error` names, or none for any other error.
std::optional<UnknownWrite> unknownWrite(std::exception_ptr error);

// Whether the store's memory holds the row `write` named, as it sent it (it arrived by a
// change notice or a reload): the write was stored.
bool storeHoldsWrite(const KavloStore &store, const UnknownWrite &write);

// What follows a prefix such as "PDF-ja nuk u hap: ": the platform's storage and network
// failures in Albanian, any other failure's own text (our own texts are Albanian already).
QString errorDetail(const std::exception &error);

} // namespace kavlo
