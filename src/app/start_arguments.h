#pragma once
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

namespace supa {
class Client;
}

namespace kavlo {

// What one start of the program is asked on its command line. The desktop (Windows' shell
// as much as xdg-open) hands a link of the application's scheme over as an argument.
struct StartArguments {
    bool licences = false; // --licences: print the fonts' licences and end
    bool quit = false;     // --quit: ask a running Kavlo to end (the installer, before an update)
    bool forgetSession = false; // --forget-session: sign out and forget the stored session (uninstall)
    QString link;          // the last argument of the application's scheme, as given
};

StartArguments parseStartArguments(const QStringList &arguments, const QString &urlScheme);

// The message that asks the running instance to end; never a link, never empty.
QString quitMessage();

// Asks the instance listening on `name` (a SingleInstance's) to end and waits, up to `wait`,
// until it no longer listens. False when none was running or it did not end in time.
QCoro::Task<bool> askRunningToQuit(QString name, std::chrono::milliseconds wait);

// Ends the session stored for `client`'s backend: the service is told when it can be reached,
// and the stored copy (credential store and fallback file) is removed either way. False when
// the stored copy could not be removed.
QCoro::Task<bool> forgetStoredSession(supa::Client &client);

} // namespace kavlo
