#pragma once
#include <supa/session.h>

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace supa {
class Client;
}

namespace kavlo {

// What the gate needs to know of the signed-in user: the profile, the company and the
// administrator flag. Stands in for the core's session value until the gate uses it.
struct GateSession {
    supa::User user;
    std::optional<QJsonObject> profile;
    std::optional<QJsonObject> company;
    bool isAdmin = false;

    // "user-inactive", "no-company", "inactive" or "ok".
    QString status() const;
};

// Reads the admin row, the profile and the company of the current user, one after the
// other; fails without a signed-in user and with the error of any failed read.
QCoro::Task<GateSession> loadGateSession(supa::Client *client);

} // namespace kavlo
