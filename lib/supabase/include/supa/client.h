#pragma once
// supa: a small asynchronous client for a Supabase-style backend (auth, REST
// tables and procedures, storage, server functions, realtime), built on QCoro.
//
// Every call returns a QCoro::Task and fails with an exception derived from
// supa::Error (errors.h). Requests carry the project key as "apikey" and the
// signed-in user's access token as bearer, refreshed before it expires.
//
//   supa::Client client(url, key, options);
//   co_await client.auth()->initialize();              // restores the stored session
//   co_await client.auth()->signInWithPassword(email, password);
//   QJsonArray cars = co_await client.from("cars").select().eq("company_id", id).selectAll();
//   QJsonObject car = co_await client.from("cars").insert(row).select().single();
//   QString key = co_await client.storage("photos").upload(path, bytes, "image/jpeg");
//   supa::FunctionResponse r = co_await client.functions().invoke("scan-document", body);
//
// A builder copies what it needs before the first suspension, so a chain may be
// awaited directly; the Client itself must outlive every call it started.
#include "supa/client_options.h"
#include "supa/errors.h"
#include "supa/functions.h"
#include "supa/http.h"
#include "supa/query_builder.h"
#include "supa/storage_bucket.h"

#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroTask>

class QNetworkAccessManager;

namespace supa {

class Auth;
class Realtime;

class Client : public QObject {
    Q_OBJECT
public:
    Client(QUrl url, QString key, ClientOptions options = {}, QObject *parent = nullptr);
    ~Client() override;

    const QUrl &url() const { return m_url; }
    const QString &key() const { return m_key; }
    const ClientOptions &options() const { return m_options; }
    qint64 now() const { return m_options.clock(); }

    Auth *auth() const { return m_auth; }
    Realtime *realtime() const { return m_realtime; }
    QueryBuilder from(const QString &table);
    // A remote procedure; filters and select may follow when it returns rows.
    QueryBuilder rpc(const QString &function, const QJsonObject &args = {});
    StorageBucket storage(const QString &bucket);
    Functions functions();

    // A service's address: serviceUrl("/rest/v1/cars").
    QUrl serviceUrl(const QString &path) const;

    // The low-level call beneath everything: adds the common headers and the
    // bearer, refreshes a session whose token the service refused as expired
    // and tries once more, and maps transport failures to NetworkError.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Decodes JSON, on a worker thread when it is large. Invalid JSON gives an undefined value.
    QCoro::Task<QJsonValue> decodeJson(QByteArray body);
    // The one thread that decodes large bodies.
    QThreadPool *worker() { return &m_worker; }

private:
    // watched: the request was given an abort signal (which may be gone by now).
    QCoro::Task<HttpResponse> perform(const HttpRequest &request, const QString &bearer, bool watched);

    QUrl m_url;
    QString m_key;
    ClientOptions m_options;
    QNetworkAccessManager *m_nam = nullptr;
    QThreadPool m_worker;
    Auth *m_auth = nullptr;
    Realtime *m_realtime = nullptr;
};

} // namespace supa
