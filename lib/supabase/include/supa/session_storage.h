#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace supa {

// Where the client keeps the signed-in session between runs. A failing store
// should throw; the client then goes on with the session in memory only.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QByteArray value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Keeps nothing beyond the process: the default, and for tests.
class MemorySessionStorage final : public SessionStorage {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QHash<QString, QByteArray> m_values;
};

} // namespace supa
