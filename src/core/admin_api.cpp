/*
 * Turns account operations into calls of one backend function, told apart by the "action" field of
 * the JSON body. Each operation goes through call, which sends the body and passes the reply to
 * readReply. A refusal found in either step reaches the caller as AdminApiException, while other
 * exceptions of the client pass through unchanged.
 */
#include "core/admin_api.h"

#include "core/scan_api.h"

#include <supa/client.h>
#include <supa/errors.h>

namespace kavlo {

QJsonObject AdminApi::readReply(const QJsonValue &reply)
{
    if (reply.isObject()) {
        const QJsonValue e = reply.toObject().value(QLatin1String("error"));
        // A call that succeeded can still carry a refusal in its reply. A string is taken as it is
        // and the number 42 becomes "42", but an object or array gives an empty message.
        if (!e.isNull() && !e.isUndefined())
            throw AdminApiException(e.isString() ? e.toString() : e.toVariant().toString());
        return reply.toObject();
    }
    return {};
}

QCoro::Task<QJsonObject> AdminApi::call(QJsonObject body)
{
    supa::FunctionResponse response;
    try {
        auto task = m_client->functions().invoke(QStringLiteral("admin-users"), body);
        response = co_await std::move(task);
    } catch (const supa::FunctionError &e) {
        throw AdminApiException(functionRefusalText(e));
    }
    co_return readReply(response.data);
}

QCoro::Task<QString> AdminApi::createUser(QString email, QString password, QString fullName, QString companyId,
                                          QString role)
{
    auto task = call({{"action", "create_user"},
                      {"email", email},
                      {"password", password},
                      {"full_name", fullName},
                      {"company_id", companyId},
                      {"role", role}});
    const QJsonObject reply = co_await std::move(task);
    const QJsonValue id = reply.value(QLatin1String("user_id"));
    // A numeric id such as 17 becomes "17"; a missing one gives an empty string, not an exception.
    co_return id.isString() ? id.toString() : id.toVariant().toString();
}

QCoro::Task<> AdminApi::setPassword(QString userId, QString password)
{
    auto task = call({{"action", "set_password"}, {"user_id", userId}, {"password", password}});
    // The reply is not used, but a refusal is thrown out of this await.
    co_await std::move(task);
}

QCoro::Task<> AdminApi::setActive(QString userId, bool active)
{
    auto task = call({{"action", "set_active"}, {"user_id", userId}, {"active", active}});
    co_await std::move(task);
}

QCoro::Task<> AdminApi::deleteUser(QString userId)
{
    auto task = call({{"action", "delete_user"}, {"user_id", userId}});
    co_await std::move(task);
}

QCoro::Task<bool> AdminApi::deleteSelf(QString password)
{
    auto task = call({{"action", "delete_self"}, {"password", password}});
    const QJsonObject reply = co_await std::move(task);
    const QJsonValue v = reply.value(QLatin1String("company_deleted"));
    // Only a JSON true counts: a missing field, null or the text "true" gives false.
    co_return v.isBool() && v.toBool();
}

QCoro::Task<bool> AdminApi::deleteCompany(QString companyId)
{
    auto task = call({{"action", "delete_company"}, {"company_id", companyId}});
    const QJsonObject reply = co_await std::move(task);
    const QJsonValue v = reply.value(QLatin1String("company_deleted"));
    // False is an ordinary answer here, as a refusal has already been thrown by call.
    co_return v.isBool() && v.toBool();
}

} // namespace kavlo
