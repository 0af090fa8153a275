/*
 * Starts a test backend, fills it with the company world and sends requests to it as a chosen
 * user. The name in `who` decides the bearer token, and placeholders in path and body are expanded
 * just before sending. start() must have returned true before the other methods are used, since it
 * creates the backend and the client.
 */
#include "rest_world.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kavlo::test {

HeaderList restHeaders(TestBackend &b, const QString &who, const QByteArray &method, HeaderList extra)
{
    // For "anon" the bearer stays empty, and authHeaders then sends the anon key in its place.
    QString bearer;
    if (who == "service")
        bearer = b.serviceKey();
    else if (who != "anon")
        bearer = userToken(CompanyWorld::id(who), b.jwtSecret());
    HeaderList h = authHeaders(b.anonKey(), bearer);
    // PostgREST takes the schema from Accept-Profile on reads and from Content-Profile on writes.
    if (method == "GET" || method == "HEAD") {
        h.append(qMakePair(QByteArray("Accept-Profile"), QByteArray("public")));
    } else {
        h.append(qMakePair(QByteArray("Content-Profile"), QByteArray("public")));
        h.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    // Extras come last: setRawHeader replaces an earlier value, so they can override a default.
    h.append(extra);
    return h;
}

QStringList field(const QJsonDocument &doc, const QString &name)
{
    QStringList out;
    // An object without the field adds an empty string, so positions still match the rows.
    for (const auto &v : doc.array())
        out << v.toObject().value(name).toVariant().toString();
    return out;
}

bool RestWorld::start(QStringList args)
{
    backend = std::make_unique<TestBackend>(args);
    if (!backend->ok()) {
        error = backend->error();
        return false;
    }
    error = CompanyWorld::build(backend->db());
    http = std::make_unique<HttpClient>(backend->url());
    return error.isEmpty();
}

HttpReply RestWorld::call(const QString &who, const QByteArray &method, const QString &path,
                          const QByteArray &body, HeaderList extra)
{
    return http->call(method, CompanyWorld::expand(path), restHeaders(*backend, who, method, extra),
                      CompanyWorld::expand(QString::fromUtf8(body)).toUtf8());
}

QString RestWorld::digest()
{
    // Each table is joined in key order, so equal rows give an equal digest. An empty table yields
    // null, which concat_ws skips.
    return backend->db().scalar(
        "select md5(concat_ws('|',"
        " (select string_agg(t::text, '' order by t.id) from public.companies t),"
        " (select string_agg(t::text, '' order by t.id) from public.profiles t),"
        " (select string_agg(t::text, '' order by t.user_id) from public.admins t),"
        " (select string_agg(t::text, '' order by t.id) from public.cars t),"
        " (select string_agg(t::text, '' order by t.id) from public.rentals t),"
        " (select string_agg(t::text, '' order by t.id) from public.expenses t),"
        " (select string_agg(t::text, '' order by t.company_id) from public.company_settings t)))");
}

} // namespace kavlo::test
