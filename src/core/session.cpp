/*
 * Reads the signed-in user's admin row, profile and company through the Supabase client, then
 * answers a status and a display name from them. loadSession() builds the session only after its
 * last read, so a failed read leaves no half-filled one. Status and name are worked out from the
 * held rows at each call, without another request.
 */
#include "core/session.h"

#include <supa/auth.h>
#include <supa/client.h>

namespace kavlo {

AppSession::AppSession(supa::User user, std::optional<QJsonObject> profile, std::optional<QJsonObject> company,
                       bool isAdmin)
    : m_user(std::move(user)), m_profile(std::move(profile)), m_company(std::move(company)), m_isAdmin(isAdmin)
{
}

namespace {
// Only a stored false blocks: a missing or null flag counts as active.
bool isFalse(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isBool() && !v.toBool();
}
} // namespace

QString AppSession::status() const
{
    // The first test that hits wins: an inactive profile in an inactive company gives
    // "user-inactive". A missing profile passes this test; from loadSession() it comes without a
    // company, so the answer is "no-company".
    if (m_profile && isFalse(*m_profile, "active"))
        return QStringLiteral("user-inactive");
    if (!m_company)
        return QStringLiteral("no-company");
    if (isFalse(*m_company, "active"))
        return QStringLiteral("inactive");
    return QStringLiteral("ok");
}

QString AppSession::fullName() const
{
    if (m_profile) {
        const QJsonValue name = m_profile->value(QLatin1String("full_name"));
        // Trimming serves the test alone: a name of spaces falls back to the email, while " Ana "
        // is returned with its spaces.
        if (name.isString() && !name.toString().trimmed().isEmpty())
            return name.toString();
    }
    return m_user.email;
}

AppSession AppSession::withCompany(const QJsonObject &company) const
{
    // An inactive profile still gives "user-inactive", whatever company is put in.
    return AppSession(m_user, m_profile, company, m_isAdmin);
}

QCoro::Task<AppSession> loadSession(supa::Client *client)
{
    const auto current = client->auth()->currentSession();
    if (!current || current->user.isNull())
        throw supa::AuthError(QStringLiteral("Auth session missing!"), 0);
    const supa::User user = current->user;

    // Both asked at once: neither needs the other's answer.
    auto adminTask = client->from(QStringLiteral("admins"))
                         .select(QStringLiteral("user_id"))
                         .eq(QStringLiteral("user_id"), user.id)
                         .maybeSingle();
    auto profileTask =
        client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), user.id).maybeSingle();
    const std::optional<QJsonObject> admin = co_await std::move(adminTask);
    const std::optional<QJsonObject> profile = co_await std::move(profileTask);

    std::optional<QJsonObject> company;
    if (profile) {
        const QJsonValue companyId = profile->value(QLatin1String("company_id"));
        // Without a company id nothing is asked and company stays empty.
        if (!companyId.isNull() && !companyId.isUndefined()) {
            auto companyTask = client->from(QStringLiteral("companies"))
                                   .select()
                                   .eq(QStringLiteral("id"), companyId.toVariant())
                                   .maybeSingle();
            company = co_await std::move(companyTask);
        }
    }
    // The admin row's content does not matter: its existence makes the user an administrator.
    co_return AppSession(user, profile, company, admin.has_value());
}

} // namespace kavlo
