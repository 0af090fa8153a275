#pragma once
// The private PostgreSQL cluster used when no database is named: created on first start,
// run on a Unix socket only, in UTC, stopped again when the backend exits. PostgreSQL refuses
// to run as root and cannot reach /root, so as root it lives in a postgres-owned folder under
// /var/lib/kavlo-backend and runs through runuser.
#include <string>

namespace kb {

class PrivateCluster {
public:
    ~PrivateCluster() { stop(); }
    bool start(const std::string &dataDir, std::string &error);
    void stop();
    std::string conninfo() const;

private:
    std::string m_bin, m_data, m_socketDir;
    bool m_running = false;
};

} // namespace kb
