#include "app/launcher.h"

#include "app/kavlo_app.h"
#include "core/backend_client.h"
#include "theme/kavlo_theme.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/errors.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace kavlo {

Launcher::Launcher(AppConfig config, std::shared_ptr<supa::SessionStorage> storage, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_storage(std::move(storage))
{
}

Launcher::~Launcher()
{
    delete m_window;
    delete m_error;
}

QCoro::Task<bool> Launcher::start()
{
    QPointer<Launcher> self(this);
    QString failure;
    try {
        if (!m_client)
            m_client = makeBackendClient(m_config, m_storage);
        auto task = m_client->auth()->initialize();
        co_await std::move(task);
    } catch (const supa::Error &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return false;
    if (!failure.isEmpty()) {
        showError(failure);
        co_return false;
    }
    if (m_error)
        m_error->deleteLater();
    m_window = new KavloApp(m_client.get(), m_config);
    m_window->show();
    emit started();
    if (!m_pendingLink.isEmpty()) {
        const QString link = std::exchange(m_pendingLink, QString());
        QCoro::connect(openLink(link), this, [] {});
    }
    co_return true;
}

void Launcher::showError(const QString &text)
{
    if (!m_error) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("startupError"));
        w->setWindowTitle(QStringLiteral("Kavlo"));
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(32, 32, 32, 32);
        v->setSpacing(14);
        auto *title = new QLabel(QStringLiteral("Kavlo nuk u nis"));
        title->setProperty(roleProperty, "dialogTitle");
        v->addWidget(title);
        auto *message = new QLabel;
        message->setObjectName(QStringLiteral("startupErrorText"));
        message->setWordWrap(true);
        v->addWidget(message);
        auto *retry = new QPushButton(QStringLiteral("Provo përsëri"));
        retry->setObjectName(QStringLiteral("startupRetry"));
        v->addWidget(retry, 0, Qt::AlignRight);
        connect(retry, &QPushButton::clicked, this, [this] {
            if (QPointer<QWidget> e = m_error)
                e->setEnabled(false);
            QCoro::connect(start(), this, [this](bool) {
                if (m_error)
                    m_error->setEnabled(true);
            });
        });
        w->resize(460, 200);
        m_error = w;
    }
    m_error->findChild<QLabel *>(QStringLiteral("startupErrorText"))
        ->setText(QStringLiteral("Lidhja me shërbimin nuk u krijua: ") + text);
    m_error->show();
}

QCoro::Task<> Launcher::openLink(QString link)
{
    if (link.isEmpty())
        co_return;
    if (!m_window) {
        m_pendingLink = link;
        co_return;
    }
    QPointer<Launcher> self(this);
    QString failure;
    try {
        auto task = m_client->auth()->handleDeepLink(QUrl(link));
        co_await std::move(task);
    } catch (const supa::Error &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || !m_window)
        co_return;
    if (!failure.isEmpty())
        if (Messenger *m = Messenger::of(m_window))
            m->showToast(failure, true);
    m_window->bringToFront();
}

void Launcher::raiseWindow()
{
    if (m_window)
        m_window->bringToFront();
    else if (m_error)
        m_error->raise();
}

} // namespace kavlo
