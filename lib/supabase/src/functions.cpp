/*
 * Calls a named function with an HTTP POST and turns the reply into a FunctionResponse. The JSON
 * kind of the body picks the request's content type, and the reply's media type picks how data is
 * filled. A failed status ends in a FunctionError instead of a returned response.
 */
#include "supa/functions.h"

#include "supa/auth.h"
#include "supa/client.h"
#include "supa/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace supa {

QCoro::Task<FunctionResponse> Functions::invoke(QString name, QJsonValue body) const
{
    // run holds name and body by value across its suspensions, but client is a bare pointer that
    // must outlive the task.
    return run(m_client, std::move(name), std::move(body));
}

QCoro::Task<FunctionResponse> Functions::run(Client *client, QString name, QJsonValue body)
{
    HttpRequest req;
    req.method = "POST";
    // Encoding keeps the name in one path segment: "a/b" becomes "a%2Fb".
    req.url = client->serviceUrl(QStringLiteral("/functions/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    if (!body.isUndefined()) {
        if (body.isString()) {
            req.addHeader("Content-Type", "text/plain");
            req.body = body.toString().toUtf8();
        } else {
            req.addHeader("Content-Type", "application/json");
            req.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        }
    }
    // A new-format key is never a bearer token for functions: anonymous calls carry only apikey.
    const bool newKey = client->key().startsWith(QLatin1String("sb_"));
    if (newKey && !client->auth()->currentSession())
        req.bearer = Bearer::None;

    HttpResponse r = co_await client->send(req);
    FunctionResponse out;
    out.status = r.status;
    out.bytes = r.body;
    out.mediaType = r.mediaType();
    if (out.mediaType == QLatin1String("application/json")) {
        out.data = co_await client->decodeJson(r.body);
    } else if (out.mediaType.startsWith(QLatin1String("text/")) || out.mediaType.isEmpty()) {
        if (!r.body.isEmpty())
            out.data = QString::fromUtf8(r.body);
    }
    // Checked only after decoding, so that the error carries the decoded reply body.
    if (!r.ok())
        throw FunctionError(r.status, QString::fromUtf8(r.reasonPhrase), out.data);
    co_return out;
}

} // namespace supa
