#pragma once
// Failures of backend calls travel as these exceptions. Every one derives from
// supa::Error, so a page can catch them all and hand them to the translator.
#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>

namespace supa {

class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The request never got an HTTP answer.
class NetworkError : public Error {
public:
    enum class Kind { Refused, HostNotFound, ConnectionLost, Tls, Timeout, Other };
    NetworkError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    bool isTimeout() const { return m_kind == Kind::Timeout; }

private:
    Kind m_kind;
};

// No answer within the allotted time (an HTTP request or a realtime subscription).
class TimeoutError : public NetworkError {
public:
    explicit TimeoutError(QString message) : NetworkError(Kind::Timeout, std::move(message)) {}
};

// The caller aborted the request through its AbortSignal.
class AbortError : public Error {
public:
    explicit AbortError(QString message) : Error(std::move(message)) {}
};

// A refusal of the REST interface: the PostgreSQL or PGRST code with its texts.
class PostgrestError : public Error {
public:
    PostgrestError(QString message, QString code, QString details, QString hint, int status)
        : Error(std::move(message)), m_code(std::move(code)), m_details(std::move(details)),
          m_hint(std::move(hint)), m_status(status)
    {
    }
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; } // null when the service sent none
    const QString &hint() const { return m_hint; }
    int status() const { return m_status; }

private:
    QString m_code, m_details, m_hint;
    int m_status;
};

// A refusal of the authentication service, or a call that needs a session without one.
class AuthError : public Error {
public:
    AuthError(QString message, int status, QString code = {})
        : Error(std::move(message)), m_status(status), m_code(std::move(code))
    {
    }
    int status() const { return m_status; } // 0 when raised by the client itself
    const QString &code() const { return m_code; }

private:
    int m_status;
    QString m_code;
};

// A refusal of the storage service. status is the HTTP status, statusCode the one the body names.
class StorageError : public Error {
public:
    StorageError(QString message, int status, QString statusCode, QString code, QString error)
        : Error(std::move(message)), m_status(status), m_statusCode(std::move(statusCode)),
          m_code(std::move(code)), m_error(std::move(error))
    {
    }
    int status() const { return m_status; }
    const QString &statusCode() const { return m_statusCode; }
    const QString &code() const { return m_code; }
    const QString &error() const { return m_error; }

private:
    int m_status;
    QString m_statusCode, m_code, m_error;
};

// A server function answered with a status outside 2xx. body is the decoded JSON
// when the reply was JSON, else its text (an undefined value when it had none).
class FunctionError : public Error {
public:
    FunctionError(int status, QString reasonPhrase, QJsonValue body)
        : Error(QStringLiteral("Edge Function returned a non-2xx status code")), m_status(status),
          m_reasonPhrase(std::move(reasonPhrase)), m_body(std::move(body))
    {
    }
    int status() const { return m_status; }
    const QString &reasonPhrase() const { return m_reasonPhrase; }
    const QJsonValue &body() const { return m_body; }

private:
    int m_status;
    QString m_reasonPhrase;
    QJsonValue m_body;
};

} // namespace supa
