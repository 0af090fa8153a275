#pragma once
#include <QObject>

namespace supa {

class Client;

// The realtime side: one WebSocket per client, channels of row-change listeners.
class Realtime : public QObject {
    Q_OBJECT
public:
    explicit Realtime(Client *client);

private:
    Client *m_client;
};

} // namespace supa
