/*
 * Sends the requests of the other classes and decodes their JSON. send() picks the bearer, lets
 * perform() make one exchange, and repeats it once with a refreshed token if the service refused
 * the first as expired. Any HTTP status comes back as an HttpResponse; an abort, a time-out, an
 * oversized answer or a lost connection is thrown. Large bodies are parsed on m_worker, so that
 * the calling thread stays free. Auth and Realtime are created with the client and work through
 * it.
 */
#include "supa/client.h"

#include "supa/abort_signal.h"
#include "supa/auth.h"
#include "supa/realtime.h"
#include "supa/reply_limit.h"
#include "supa/version.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace supa {

namespace {

// Asked only when no HTTP status arrived. Temporary, session and unknown network failures count as
// a lost connection; codes not listed become Other.
NetworkError::Kind kindOf(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return NetworkError::Kind::Refused;
    case QNetworkReply::HostNotFoundError:
        return NetworkError::Kind::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
        return NetworkError::Kind::ConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::Kind::Tls;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::Kind::Timeout;
    default:
        return NetworkError::Kind::Other;
    }
}

// deleteLater, because the awaiting coroutine can be resumed, and its frame ended, from inside a
// signal of the reply itself.
struct ReplyDeleter {
    void operator()(QNetworkReply *r) const
    {
        if (r)
            r->deleteLater();
    }
};

// An expired token shows as 401/403 (REST, auth) or as storage's InvalidJWT.
bool refusedAsExpired(const HttpResponse &r, const QString &token, qint64 now)
{
    if (r.status != 401 && r.status != 403 && r.status != 400)
        return false;
    const QByteArray body = r.body.toLower();
    if (r.status == 400 && !body.contains("invalidjwt"))
        return false;
    // A 403 for a missing permission passes the status test too. It counts as expired only if the
    // token's time is over (exp 1000 at now 1000 is) or the body says so; otherwise a refresh
    // would change nothing.
    const auto exp = jwtExpiry(token);
    const bool expiredHere = exp && *exp <= now;
    return expiredHere || body.contains("expired");
}

} // namespace

// Header names are compared without case. The first match wins, and a missing header gives an
// empty value.
QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// "Application/JSON; charset=utf-8" gives "application/json".
QString HttpResponse::mediaType() const
{
    return QString::fromLatin1(header("content-type").split(';').first().trimmed().toLower());
}

Client::Client(QUrl url, QString key, ClientOptions options, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_key(std::move(key)), m_options(std::move(options)),
      m_nam(new QNetworkAccessManager(this))
{
    // Both defaults are filled in before Auth exists, which uses the session store without testing
    // it for null.
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    if (!m_options.sessionStorage)
        m_options.sessionStorage = std::make_shared<MemorySessionStorage>();
    // Long-lived workers for decoding: several, so that one table's pages are read while
    // another's are (a read hands its pages one at a time, and a reader may wait for its own).
    m_worker.setMaxThreadCount(4);
    m_worker.setExpiryTimeout(-1);
    m_auth = new Auth(this);
    m_realtime = new Realtime(this);
    // The first socket of the realtime channel loads the TLS backend, tens of milliseconds
    // on the UI thread just as a loaded company is being shown: load it now, off that thread.
    (void)QtConcurrent::run(&m_worker, [] { QSslSocket::supportsSsl(); });
}

Client::~Client()
{
    // Deleted by hand, while the client's other members still stand; the wait after it lets
    // running decode jobs finish.
    delete m_realtime;
    m_realtime = nullptr;
    m_worker.waitForDone();
}

QueryBuilder Client::from(const QString &table) { return QueryBuilder(this, "/rest/v1/" + table); }

QueryBuilder Client::rpc(const QString &function, const QJsonObject &args)
{
    QueryBuilder q(this, "/rest/v1/rpc/" + function);
    q.insert(args);
    return q;
}

StorageBucket Client::storage(const QString &bucket) { return StorageBucket(this, bucket); }

Functions Client::functions() { return Functions(this); }

QUrl Client::serviceUrl(const QString &path) const
{
    // Trailing slashes of the base path are dropped, since path brings its own: "/base/" and
    // "/auth/v1" join to "/base/auth/v1".
    QUrl u = m_url;
    QString base = u.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    u.setPath(base + path);
    return u;
}

// Does not throw on bad input: an empty body and malformed JSON both give Undefined, and callers
// must test for it.
QCoro::Task<QJsonValue> Client::decodeJson(QByteArray body)
{
    if (body.trimmed().isEmpty())
        co_return QJsonValue(QJsonValue::Undefined);
    auto parse = [](const QByteArray &bytes) {
        QJsonParseError err;
        const auto doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError)
            return QJsonValue(QJsonValue::Undefined);
        if (doc.isArray())
            return QJsonValue(doc.array());
        if (doc.isObject())
            return QJsonValue(doc.object());
        return doc[0].isUndefined() ? QJsonValue(QJsonValue::Undefined) : doc[0];
    };
    // Below the threshold, handing over to a worker is not worth it. The parser captures nothing
    // and gets the bytes as an argument, so it does not depend on this frame.
    if (body.size() < m_options.workerDecodeThreshold)
        co_return parse(body);
    QFuture<QJsonValue> future = QtConcurrent::run(&m_worker, parse, body);
    co_return co_await future;
}

QCoro::Task<HttpResponse> Client::send(HttpRequest request)
{
    // A signal destroyed meanwhile counts as aborted.
    const bool watched = !request.abortSignal.isNull();
    // No co_await inside a switch: g++ 12 miscompiles it.
    QString bearer;
    // Asking for the user's token may refresh it first, and an error from that ends the request
    // before it is sent. Without a session the client's key takes its place.
    if (request.bearer == Bearer::User) {
        QString token = co_await m_auth->accessToken();
        bearer = token.isEmpty() ? m_key : token;
    } else if (request.bearer == Bearer::Key) {
        bearer = m_key;
    } else if (request.bearer == Bearer::Explicit) {
        bearer = request.token;
    }
    HttpResponse r = co_await perform(request, bearer, watched);
    // The key is left out, as no refresh can renew it. The second try happens only with a
    // different token, and its answer is final, so a service that keeps refusing causes no loop.
    if (request.bearer == Bearer::User && bearer != m_key && refusedAsExpired(r, bearer, now())) {
        co_await m_auth->refreshAfterRejection(bearer);
        QString fresh = co_await m_auth->accessToken();
        if (!fresh.isEmpty() && fresh != bearer)
            r = co_await perform(request, fresh, watched);
    }
    co_return r;
}

// One exchange. The reference parameters live in the frame of send(), which awaits this task, so a
// caller must not let them go before it ends.
QCoro::Task<HttpResponse> Client::perform(const HttpRequest &request, const QString &bearer, bool watched)
{
    if (watched && (!request.abortSignal || request.abortSignal->isAborted()))
        throw AbortError(QStringLiteral("The request was aborted"));
    QNetworkRequest req(request.url);
    req.setRawHeader("apikey", m_key.toUtf8());
    if (!bearer.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    req.setRawHeader("X-Client-Info", kClientInfo);
    // Set after the client's own headers, so a request header of the same name replaces the
    // default.
    for (const auto &[k, v] : request.headers)
        req.setRawHeader(k, v);
    // Redirects are not followed; a 3xx answer reaches the caller as it is.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        m_nam->sendCustomRequest(req, request.method, request.body));
    // Shared: the reply is deleted later than this frame.
    auto aborted = std::make_shared<bool>(false);
    if (request.abortSignal) {
        QNetworkReply *raw = reply.get();
        // Queued: the request ends on the next turn, not inside the caller's abort().
        connect(
            request.abortSignal.data(), &AbortSignal::aborted, raw,
            [raw, aborted] {
                *aborted = true;
                raw->abort();
            },
            Qt::QueuedConnection);
    }
    // The limit is a timer of this frame, not QCoro's wait with a time-out: that one resumes
    // a frame already gone when the answer and the limit fall in one turn of the loop.
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    {
        QNetworkReply *raw = reply.get();
        connect(&limit, &QTimer::timeout, raw, [raw, timedOut] {
            if (raw->isFinished())
                return;
            *timedOut = true;
            raw->abort();
        });
    }
    limit.start(request.timeout.value_or(m_options.requestTimeout));
    const auto tooLarge = limitReplyBytes(reply.get(), kMaxReplyBytes);
    auto wait = qCoro(reply.get()).waitForFinished();
    co_await wait;
    limit.stop();
    // These flags are read before the status: a reply cut short may already have one and would
    // pass for a complete answer.
    if (*aborted)
        throw AbortError(QStringLiteral("The request was aborted"));
    if (*timedOut)
        throw TimeoutError(QStringLiteral("The request timed out"));
    if (*tooLarge)
        throw ReplyTooLargeError(QStringLiteral("The answer is larger than %1 bytes").arg(kMaxReplyBytes));
    HttpResponse r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status means that no HTTP answer came. A 404 or 500 has one and is returned, not thrown.
    if (r.status == 0) {
        const auto e = reply->error();
        throw NetworkError(kindOf(e), reply->errorString());
    }
    r.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    r.headers = reply->rawHeaderPairs();
    r.body = reply->readAll();
    co_return r;
}

} // namespace supa
