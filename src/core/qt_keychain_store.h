#pragma once
#include "core/secret_store.h"

namespace kavlo {

// QtKeychain, never with its own fallback (which writes the secret in the clear).
class QtKeychainStore final : public SecretStore {
public:
    explicit QtKeychainStore(QString service) : m_service(std::move(service)) {}
    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QByteArray data) override;
    QCoro::Task<SecretResult> remove(QString key) override;

private:
    QString m_service;
};

} // namespace kavlo
