#pragma once
#include "core/secret_store.h"

#include <supa/session_storage.h>

#include <QString>

#include <chrono>
#include <memory>

namespace kavlo {

// The signed-in session in the system's credential store. When the store fails
// for any reason but "no such entry", or does not answer in time, the session
// goes to a file only the user can read instead.
class KeychainSessionStorage final : public supa::SessionStorage {
public:
    // fallbackDir: where the file goes (the application's data folder when empty).
    explicit KeychainSessionStorage(std::shared_ptr<SecretStore> keychain, QString fallbackDir = {},
                                    std::chrono::milliseconds keychainWait = std::chrono::milliseconds(3000));

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;

    QString fallbackPath(const QString &key) const;

private:
    QCoro::Task<SecretResult> ask(QCoro::Task<SecretResult> job);

    std::shared_ptr<SecretStore> m_keychain;
    QString m_dir;
    std::chrono::milliseconds m_wait;
};

} // namespace kavlo
