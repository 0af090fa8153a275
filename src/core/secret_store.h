#pragma once
#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace kavlo {

struct SecretResult {
    enum Status { Ok, NotFound, Failed };
    Status status = Failed;
    QByteArray data;
};

// The system's credential store, reduced to what the session needs. An
// implementation reports failures in the result; it need not answer quickly.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<SecretResult> read(QString key) = 0;
    virtual QCoro::Task<SecretResult> write(QString key, QByteArray data) = 0;
    virtual QCoro::Task<SecretResult> remove(QString key) = 0;
};

} // namespace kavlo
