/*
 * Reads the command line into flags and a link, and carries out two of the requests: ending a
 * running instance and clearing the stored session. To end an instance, the quit message is handed
 * over its local socket, and the name is then probed until nothing listens there.
 */
#include "app/start_arguments.h"

#include "core/single_instance.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QLocalSocket>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace kavlo {

StartArguments parseStartArguments(const QStringList &arguments, const QString &urlScheme)
{
    StartArguments start;
    const QString prefix = urlScheme + QLatin1Char(':');
    for (const QString &a : arguments) {
        if (a == QLatin1String("--licences"))
            start.licences = true;
        else if (a == QLatin1String("--quit"))
            start.quit = true;
        else if (a == QLatin1String("--forget-session"))
            start.forgetSession = true;
        // A scheme is case-insensitive, and Windows' shell passes it as the link was written.
        else if (a.startsWith(prefix, Qt::CaseInsensitive))
            start.link = a;
    }
    return start;
}

QString quitMessage() { return QStringLiteral("--quit"); }

QCoro::Task<bool> askRunningToQuit(QString name, std::chrono::milliseconds wait)
{
    SingleInstance instance(name);
    auto asking = instance.handOver(quitMessage());
    if (!co_await std::move(asking))
        co_return false;
    // The time runs from the accepted message, so the hand-over itself does not use it up.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::ReadWrite);
        // A connection still being made counts as listening too.
        const bool listening = probe.state() != QLocalSocket::UnconnectedState;
        probe.abort();
        if (!listening)
            co_return true;
        // With a wait of 250 ms the probes come at about 0, 100 and 200 ms, and then the answer is
        // false.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(100));
        co_await pause;
    }
    co_return false;
}

QCoro::Task<bool> forgetStoredSession(supa::Client &client)
{
    try {
        auto loading = client.auth()->initialize();
        co_await std::move(loading);
    } catch (...) {
        // Nothing readable is stored, or it could not be renewed: signing out still clears it.
    }
    // Only this step decides the result; a failed initialize does not.
    try {
        auto ending = client.auth()->signOut();
        co_await std::move(ending);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace kavlo
