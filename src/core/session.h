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

// What is known about the signed-in user: the auth user, their profile, their
// company and whether they are an administrator. Never changes once made.
class AppSession {
public:
    AppSession() = default;
    AppSession(supa::User user, std::optional<QJsonObject> profile, std::optional<QJsonObject> company,
               bool isAdmin);

    const supa::User &user() const { return m_user; }
    const std::optional<QJsonObject> &profile() const { return m_profile; }
    const std::optional<QJsonObject> &company() const { return m_company; }
    bool isAdmin() const { return m_isAdmin; }

    // "user-inactive", "no-company", "inactive" or "ok".
    QString status() const;
    QString fullName() const;
    // The same user seen in another company (an administrator looking at it).
    AppSession withCompany(const QJsonObject &company) const;

private:
    supa::User m_user;
    std::optional<QJsonObject> m_profile;
    std::optional<QJsonObject> m_company;
    bool m_isAdmin = false;
};

// Reads the admin row, the profile and the company, one after the other. Fails
// without a signed-in user, and with the error of any failed read.
QCoro::Task<AppSession> loadSession(supa::Client *client);

} // namespace kavlo
