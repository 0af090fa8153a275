#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <QCoro/QCoroTask>

namespace supa {

class Client;

struct FunctionResponse {
    int status = 0;
    QJsonValue data{QJsonValue::Undefined}; // decoded JSON, or the text of a text reply
    QByteArray bytes; // the raw body
    QString mediaType;
};

// Server functions, called by name.
class Functions {
public:
    explicit Functions(Client *client) : m_client(client) {}
    // POSTs body as JSON (no body when undefined). A status outside 2xx raises FunctionError.
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body = QJsonValue::Undefined) const;

private:
    static QCoro::Task<FunctionResponse> run(Client *client, QString name, QJsonValue body);
    Client *m_client;
};

} // namespace supa
