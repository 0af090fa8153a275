#pragma once
// The private PostgreSQL cluster used when no database is named: created on first start,
// run on a Unix socket only, in UTC, stopped again when the backend exits. PostgreSQL refuses
// to run as root and cannot reach /root, so as root it lives in a postgres-owned folder under
// /var/lib/kavlo-backend and runs through runuser.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kb {

class PrivateCluster {
public:
    ~PrivateCluster() { stop(); }
    // A cluster of this folder left running (the backend was killed) is stopped first.
    bool start(const std::string &dataDir, std::string &error);
    // From now on a cluster that dies is started again, until stop().
    void keepRunning();
    void stop();
    std::string conninfo() const;
    // After a failed start: the folder holds a cluster made by an earlier kavlo-backend, whose
    // roles and schemas this one does not take over.
    bool earlierLayout() const { return m_earlierLayout; }
    // Where the cluster lives: <data>/pg, or under /var/lib/kavlo-backend as root.
    const std::string &folder() const { return m_base; }

private:
    bool startServer(std::string &error);
    std::string m_bin, m_base, m_data, m_socketDir, m_log, m_serverLog;
    bool m_earlierLayout = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_watch;
    std::mutex m_lock;
    std::condition_variable m_wake;
};

} // namespace kb
