/*
 * Brings the program up in two stages: a coroutine makes the backend client and restores its
 * session, then either the main window opens or an error window offers a retry that runs the same
 * coroutine again. A link that arrives before the main window exists is parked and opened once it
 * is up. The launcher can be destroyed while a coroutine is suspended, so start and openLink hold
 * a QPointer to it and check that before they touch members again.
 */
#include "app/launcher.h"

#include "app/kavlo_app.h"
#include "app/startup_error_window.h"
#include "core/backend_client.h"
#include "theme/kavlo_theme.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/errors.h>

#include <utility>

namespace kavlo {

namespace {
// A build without a usable service address or key cannot start; say so instead of failing later.
std::unique_ptr<supa::Client> configuredClient(const AppConfig &config,
                                               std::shared_ptr<supa::SessionStorage> storage)
{
    const QUrl &url = config.backendUrl;
    // Validity alone is not enough: QUrl accepts a relative address such as "api/v1", which has
    // neither host nor scheme. QUrl keeps the scheme in lower case, so "HTTPS" in the
    // configuration passes too.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        throw supa::Error(QStringLiteral("adresa e shërbimit \"%1\" nuk vlen").arg(url.toString()));
    if (config.publishableKey.isEmpty())
        throw supa::Error(QStringLiteral("mungon çelësi i shërbimit"));
    return makeBackendClient(config, std::move(storage));
}

// Mail scanners often open a link before the user does: the first opening confirmed the
// address, so a spent or expired link only needs the ordinary sign-in, which a user signed
// in already does not need told.
QString linkRefusal(const supa::AuthError &e, bool signedIn)
{
    if (e.code() == QLatin1String("otp_expired") || e.code() == QLatin1String("access_denied"))
        return signedIn ? QStringLiteral("Linku është përdorur tashmë ose ka skaduar.")
                        : QStringLiteral("Linku është përdorur tashmë ose ka skaduar. "
                                         "Hyni me emailin dhe fjalëkalimin tuaj.");
    // A PKCE link opened where it was not asked, or too late: the address may be confirmed all the same.
    if (e.code() == QLatin1String("pkce_verifier_missing") || e.code() == QLatin1String("bad_code_verifier") ||
        e.code() == QLatin1String("flow_state_expired") || e.code() == QLatin1String("flow_state_not_found"))
        return QStringLiteral("Linku vlen vetëm në këtë kompjuter dhe për pak minuta pas kërkesës. "
                              "Hyni me emailin dhe fjalëkalimin, ose kërkoni një link të ri.");
    // Any other code shows the service's own message after a fixed prefix.
    return QStringLiteral("Linku nuk u pranua: ") + e.message();
}
} // namespace

Launcher::Launcher(AppConfig config, std::shared_ptr<supa::SessionStorage> storage, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_storage(std::move(storage))
{
}

void Launcher::setClientFactory(ClientFactory factory)
{
    m_factory = std::move(factory);
}

Launcher::~Launcher()
{
    // The window was given the raw client pointer, so it has to go before the members, m_client
    // among them, are destroyed.
    delete m_window;
    delete m_error;
}

QCoro::Task<bool> Launcher::start()
{
    // Once the window is open, a further call does nothing and reports success.
    if (m_window)
        co_return true;
    QPointer<Launcher> self(this);
    // The handlers only record the failure: the launcher may be gone by then, and that is checked
    // after them, before the client is dropped or a window is shown.
    bool failed = false;
    QString failure;
    try {
        if (!m_client)
            m_client = m_factory ? m_factory(m_config, m_storage) : configuredClient(m_config, m_storage);
        auto task = m_client->auth()->initialize();
        co_await std::move(task);
    } catch (const supa::Error &e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return false;
    if (failed) {
        // A client that failed to start is made anew on the next attempt.
        m_client.reset();
        showError(failure);
        co_return false;
    }
    // Deferred, because a retry can reach this point from inside the error window's own signal,
    // and deleting the sender there would pull it away while it is still emitting.
    if (m_error)
        m_error->deleteLater();
    m_window = new KavloApp(m_client.get(), m_config);
    m_window->show();
    emit started();
    if (!m_pendingLink.isEmpty()) {
        // Emptied before the link is opened, so that it is handled once. openLink now finds a
        // window and goes on to the auth call instead of parking the link again.
        const QString link = std::exchange(m_pendingLink, QString());
        QCoro::connect(openLink(link), this, [] {});
    }
    co_return true;
}

void Launcher::showError(const QString &text)
{
    // One error window serves all failed attempts; a later failure only replaces its text.
    if (!m_error) {
        m_error = new StartupErrorWindow;
        connect(m_error, &StartupErrorWindow::retryRequested, this, [this] {
            m_error->setTrying(true);
            // The continuation tests m_error because a start that succeeded has scheduled that
            // window for deletion.
            QCoro::connect(start(), this, [this](bool) {
                if (m_error)
                    m_error->setTrying(false);
            });
        });
    }
    m_error->setFailure(text);
    m_error->show();
}

QCoro::Task<> Launcher::openLink(QString link)
{
    if (link.isEmpty())
        co_return;
    if (!m_window) {
        // There is one place to wait: a second link before the start replaces the first.
        m_pendingLink = link;
        co_return;
    }
    QPointer<Launcher> self(this);
    QString failure;
    try {
        auto task = m_client->auth()->handleDeepLink(QUrl(link));
        co_await std::move(task);
    } catch (const supa::AuthError &e) {
        // self is tested first, since m_client may not be read once the launcher is gone. The text
        // made in that case is dropped by the check below.
        failure = linkRefusal(e, self && m_client && m_client->auth()->currentSession().has_value());
    } catch (const supa::Error &e) {
        failure = QStringLiteral("Linku nuk u pranua: ") + e.message();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Linku nuk u pranua: ") + QString::fromUtf8(e.what());
    }
    if (!self || !m_window)
        co_return;
    if (!failure.isEmpty())
        if (Messenger *m = Messenger::of(m_window))
            m->showToast(failure, true);
    // The window comes forward for an accepted link as well as for a refused one.
    m_window->bringToFront();
}

void Launcher::raiseWindow()
{
    // During the first attempt neither window exists yet, and the call does nothing.
    if (m_window)
        m_window->bringToFront();
    else if (m_error)
        m_error->raise();
}

} // namespace kavlo
