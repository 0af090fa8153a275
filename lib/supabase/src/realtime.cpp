#include "supa/realtime.h"

#include "supa/client.h"

namespace supa {

Realtime::Realtime(Client *client) : QObject(nullptr), m_client(client) {}

} // namespace supa
