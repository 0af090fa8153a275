#pragma once
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace supa {
class Client;
}

namespace kavlo {

// A refusal of the account-administration function, shown as it comes.
class AdminApiException : public std::runtime_error {
public:
    explicit AdminApiException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The client of the "admin-users" function.
class AdminApi {
public:
    explicit AdminApi(supa::Client *client) : m_client(client) {}

    QCoro::Task<QString> createUser(QString email, QString password, QString fullName, QString companyId,
                                    QString role);
    QCoro::Task<> setPassword(QString userId, QString password);
    QCoro::Task<> setActive(QString userId, bool active);
    QCoro::Task<> deleteUser(QString userId);
    // True when the user's company went with the account.
    QCoro::Task<bool> deleteSelf(QString password);
    // The company, its rows and its stored files; false when it was already gone.
    QCoro::Task<bool> deleteCompany(QString companyId);

    QCoro::Task<QJsonObject> call(QJsonObject body);
    // What a successful call's reply gives: its object, or {} when it is not one.
    static QJsonObject readReply(const QJsonValue &reply);

private:
    supa::Client *m_client;
};

} // namespace kavlo
