#pragma once
#include "core/app_config.h"
#include "features/shell/shell_store.h"

#include <memory>

namespace supa {
class Client;
}

namespace kavlo {

class KavloStore;

// The company store as the shell drives it. The pages below the shell's scope find the
// company store itself, not this adapter.
class KavloShellStore final : public ShellStore {
    Q_OBJECT
public:
    KavloShellStore(AppSession session, supa::Client *client, const AppConfig &config,
                    QObject *parent = nullptr);
    ~KavloShellStore() override;

    bool loaded() const override;
    QString errorText() const override;
    bool loadedInFull() const override { return m_full; }
    const StoreData &data() const override;
    qint64 alertCount() const override;
    QString brandName() const override;
    void load() override;
    void reload() override { load(); }
    void dispose() override;
    QObject *scopeStore() override;

    KavloStore *store() const { return m_store.get(); }

    // Makes the shell's stores for the signed-in client.
    static StoreFactory factory(supa::Client *client, AppConfig config);

private:
    std::unique_ptr<KavloStore> m_store;
    bool m_full = false;
};

} // namespace kavlo
