/*
 * Collects what is stored about the signed-in user and reduces it to one status word. The loader
 * fills a GateSession with up to three reads, in which the company read depends on the profile
 * read; status() then works on that value alone, without further requests.
 */
#include "features/auth/gate_session.h"

#include <supa/auth.h>
#include <supa/client.h>
#include <supa/query_builder.h>

namespace kavlo {

namespace {
// Only a stored false blocks: a missing flag counts as active.
bool isFalse(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isBool() && !v.toBool();
}
} // namespace

// The order decides which reason is reported: a deactivated profile wins over a missing company,
// and a missing company over a deactivated one. A user without a profile row ends at "no-company",
// since no company was read. The administrator flag plays no part.
QString GateSession::status() const
{
    if (profile && isFalse(*profile, "active"))
        return QStringLiteral("user-inactive");
    if (!company)
        return QStringLiteral("no-company");
    if (isFalse(*company, "active"))
        return QStringLiteral("inactive");
    return QStringLiteral("ok");
}

QCoro::Task<GateSession> loadGateSession(supa::Client *client)
{
    const auto current = client->auth()->currentSession();
    if (!current || current->user.isNull())
        throw supa::AuthError(QStringLiteral("Auth session missing!"), 0);
    // The user is copied before the first wait, so all reads ask for the same id even if the
    // client's session changes meanwhile.
    GateSession s;
    s.user = current->user;
    auto adminTask = client->from(QStringLiteral("admins"))
                         .select(QStringLiteral("user_id"))
                         .eq(QStringLiteral("user_id"), s.user.id)
                         .maybeSingle();
    const std::optional<QJsonObject> admin = co_await std::move(adminTask);
    // The row's existence is the whole answer; its content is not looked at.
    s.isAdmin = admin.has_value();
    auto profileTask =
        client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), s.user.id).maybeSingle();
    s.profile = co_await std::move(profileTask);
    if (s.profile) {
        const QJsonValue companyId = s.profile->value(QLatin1String("company_id"));
        // Without a company id the read is skipped and company stays empty, the same result as an
        // id that matches no row.
        if (!companyId.isNull() && !companyId.isUndefined()) {
            auto companyTask = client->from(QStringLiteral("companies"))
                                   .select()
                                   .eq(QStringLiteral("id"), companyId.toVariant())
                                   .maybeSingle();
            s.company = co_await std::move(companyTask);
        }
    }
    co_return s;
}

} // namespace kavlo
