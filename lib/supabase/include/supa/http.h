#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include "supa/abort_signal.h"

#include <chrono>
#include <optional>

namespace supa {

// Which bearer token a request carries.
enum class Bearer {
    User,     // the session's access token (refreshed first when due), else the key
    Key,      // the project key
    None,     // no Authorization header
    Explicit, // HttpRequest::token
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Bearer bearer = Bearer::User;
    QString token; // for Bearer::Explicit
    QPointer<AbortSignal> abortSignal; // ends the request when aborted; none when null
    std::optional<std::chrono::milliseconds> timeout; // the client's requestTimeout when unset

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
};

struct HttpResponse {
    int status = 0;
    QByteArray reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const;
    QString mediaType() const; // lower-cased, parameters dropped
};

} // namespace supa
