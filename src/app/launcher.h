#pragma once
#include "app/kavlo_app.h"
#include "app/startup_error_window.h"
#include "core/app_config.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace supa {
class Client;
class SessionStorage;
} // namespace supa

namespace kavlo {

// Start-up: the backend client from the configuration with the stored session restored,
// then the main window; a failed start shows what failed with a way to try again.
class Launcher : public QObject {
    Q_OBJECT
public:
    explicit Launcher(AppConfig config, std::shared_ptr<supa::SessionStorage> storage = {},
                      QObject *parent = nullptr);
    ~Launcher() override;

    using ClientFactory = std::function<std::unique_ptr<supa::Client>(const AppConfig &,
                                                                      std::shared_ptr<supa::SessionStorage>)>;
    // Replaces how the backend client is made (the configured one by default).
    void setClientFactory(ClientFactory factory);

    QCoro::Task<bool> start();
    // A link from the command line or from a second start; before the window exists it
    // waits for the start.
    QCoro::Task<> openLink(QString link);
    void raiseWindow();

    supa::Client *client() const { return m_client.get(); }
    KavloApp *window() const { return m_window; }
    StartupErrorWindow *errorWindow() const { return m_error; }

signals:
    void started();

private:
    void showError(const QString &text);

    AppConfig m_config;
    std::shared_ptr<supa::SessionStorage> m_storage;
    ClientFactory m_factory;
    std::unique_ptr<supa::Client> m_client;
    QPointer<KavloApp> m_window;
    QPointer<StartupErrorWindow> m_error;
    QString m_pendingLink;
};

} // namespace kavlo
