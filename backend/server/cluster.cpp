/*
 * Runs a PostgreSQL server of the backend's own, reached only through a Unix socket. start() finds
 * the programs, prepares the folders, creates the cluster on first use, starts it and makes sure
 * the database kavlo exists; conninfo() then tells how to connect. keepRunning() adds a thread
 * that restarts a dead server, and stop() ends that thread before the server. start() must come
 * first, because the others use the paths it sets. m_lock guards m_stopping, which the thread and
 * stop() share.
 */
#include "cluster.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace kb {
namespace {

// The name is fixed in a cluster when initdb creates it. With another name here, an existing
// cluster would refuse the connection in start().
const char *const kSuperuser = "supabase_admin";

bool isRoot()
{
    return ::geteuid() == 0;
}

// Runs a program without a shell (paths may hold any character); output goes to `logFile`.
int runProgram(std::vector<std::string> argv, const std::string &logFile)
{
    // PostgreSQL refuses to run as root, so its programs are then started as the postgres user.
    // This must precede the loop below, which takes pointers into argv.
    if (isRoot())
        argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The argument list is ready before the fork. The watch thread may also call this, and in the
    // child of a threaded process only simple system calls are dependable until exec.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Opened before execvp, so the file belongs to the calling user even when runuser then
        // changes to postgres.
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127 means the program could not be executed; -1 stands for a failed fork or a program ended
    // by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers the bin folder of the highest installed version, or an empty string when there is none.
// Versions are compared as numbers, since as text "9" would sort after "16".
std::string findBinDir()
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(e.path() / "bin" / "pg_ctl"))
            found.push_back(e.path() / "bin");
    std::sort(found.begin(), found.end(), [](const fs::path &a, const fs::path &b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
    return found.empty() ? std::string() : found.back().string();
}

// Turns a path into 16 hex digits that serve as a folder name. The arithmetic must stay as it is:
// a different result would send start() to another folder, where it would create a new, empty
// cluster.
std::string fnv(const std::string &s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

bool chownPostgres(const std::string &path)
{
    const passwd *pw = ::getpwnam("postgres");
    return pw && ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

// The last 2000 bytes of a log, for error messages; empty when the file cannot be opened.
std::string tail(const std::string &file)
{
    std::FILE *f = std::fopen(file.c_str(), "r");
    if (!f)
        return {};
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, n);
    std::fclose(f);
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// The postmaster that postmaster.pid names, when it is alive and serves this data folder (a
// postmaster works in its data folder); 0 otherwise.
pid_t livePostmaster(const std::string &dataDir)
{
    std::FILE *f = std::fopen((dataDir + "/postmaster.pid").c_str(), "r");
    if (!f)
        return 0;
    long pid = 0;
    const int n = std::fscanf(f, "%ld", &pid);
    std::fclose(f);
    if (n != 1 || pid <= 0)
        return 0;
    // Signal 0 only tests whether the process exists. EPERM means that it does, but belongs to
    // another user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return 0;
    std::error_code ec;
    const auto proc = "/proc/" + std::to_string(pid);
    // After a crash the file may remain and its number may have passed to another process, so the
    // program's name and its working folder must match too.
    const auto exe = fs::read_symlink(proc + "/exe", ec);
    if (ec || exe.filename() != "postgres")
        return 0;
    const auto cwd = fs::canonical(proc + "/cwd", ec);
    if (ec || cwd != fs::canonical(dataDir, ec))
        return 0;
    return pid_t(pid);
}

} // namespace

// Waits up to 60 seconds for the server to accept connections. The empty listen_addresses turns
// TCP off. m_socketDir stands unquoted among the options, so it must not contain spaces; start()
// builds it from fixed text, the user id and hex digits.
bool PrivateCluster::startServer(std::string &error)
{
    if (runProgram({m_bin + "/pg_ctl", "-D", m_data, "-l", m_serverLog, "-w", "-t", "60", "-o",
                    "-k " + m_socketDir + " -c listen_addresses= -c timezone=UTC -c log_timezone=UTC",
                    "start"},
                   m_log) != 0) {
        error = "PostgreSQL did not start:\n" + tail(m_log) + tail(m_serverLog);
        return false;
    }
    return true;
}

void PrivateCluster::keepRunning()
{
    // A second call changes nothing while the thread exists; assigning to a joinable std::thread
    // would end the program.
    if (m_watch.joinable())
        return;
    m_watch = std::thread([this] {
        // Signals are the main thread's to take.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // The lock is released only while waiting. It stays held during a restart, so stop()
        // cannot come in between and shut down a server that is just starting.
        std::unique_lock lock(m_lock);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(500));
            if (m_stopping || livePostmaster(m_data))
                continue;
            std::fprintf(stderr, "kavlo-backend: the private PostgreSQL stopped; starting it again\n");
            std::string error;
            // Processes of the dead server may hold its memory a moment longer: the next round retries.
            if (!startServer(error))
                std::fprintf(stderr, "kavlo-backend: %s\n", error.c_str());
        }
    });
}

bool PrivateCluster::start(const std::string &dataDir, std::string &error)
{
    m_bin = findBinDir();
    if (m_bin.empty()) {
        error = "no PostgreSQL found under /usr/lib/postgresql (or name a database with --db)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    // The folder is created first and its path made canonical, so that different spellings such as
    // "/srv/a/../b" and "/srv/b" lead to the same cluster.
    const std::string key = fnv(fs::weakly_canonical(dataDir, ec).string());
    std::string base;
    if (isRoot()) {
        // The server will run as postgres, which may have no access to the data folder. The
        // cluster therefore lives in a tree that every user may pass through, in a folder owned by
        // postgres.
        fs::create_directories("/var/lib/kavlo-backend", ec);
        ::chmod("/var/lib/kavlo-backend", 0755);
        base = "/var/lib/kavlo-backend/" + key;
        fs::create_directories(base, ec);
        if (!chownPostgres(base)) {
            error = "cannot give " + base + " to the postgres user";
            return false;
        }
        ::chmod(base.c_str(), 0700);
        m_socketDir = base;
    } else {
        base = (fs::path(dataDir) / "pg").string();
        fs::create_directories(base, ec);
        // Socket paths must stay short, whatever the data folder's path.
        m_socketDir = "/tmp/kavlo-backend-" + std::to_string(::getuid()) + "-" + key.substr(0, 8);
        fs::create_directories(m_socketDir, ec);
        ::chmod(m_socketDir.c_str(), 0700);
    }
    m_base = base;
    m_data = base + "/data";
    m_log = base + "/commands.log";       // written by us
    m_serverLog = base + "/postgres.log"; // written by the server's owner
    const std::string &log = m_log;
    // PG_VERSION marks a folder that initdb has filled, so existing data is kept and initdb runs
    // only for a new one.
    if (!fs::exists(m_data + "/PG_VERSION")) {
        // The platform's superuser, as on a hosted project: "postgres" is the project owner's
        // role, without superuser rights.
        if (runProgram({m_bin + "/initdb", "-D", m_data, "-U", kSuperuser, "--auth=trust", "-E", "UTF8",
                        "--locale=C.UTF-8"},
                       log) != 0) {
            error = "initdb failed:\n" + tail(log);
            return false;
        }
    }
    // Our own cluster still running from a run that was killed: stop it, then start as usual.
    if (livePostmaster(m_data) &&
        runProgram({m_bin + "/pg_ctl", "-D", m_data, "-m", "fast", "-w", "-t", "60", "stop"}, log) != 0) {
        error = "PostgreSQL of an earlier run did not stop:\n" + tail(log);
        return false;
    }
    if (!startServer(error))
        return false;
    // Set before the connection is tried, so that stop() shuts the server down even when a later
    // step here fails.
    m_running = true;

    // Connects to the postgres database, which initdb always creates, because kavlo may not exist
    // yet.
    PGconn *c =
        PQconnectdb(("host=" + m_socketDir + " port=5432 user=" + kSuperuser + " dbname=postgres").c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        error = std::string("cannot reach the private cluster: ") + PQerrorMessage(c);
        if (error.find("role \"" + std::string(kSuperuser) + "\" does not exist") != std::string::npos) {
            m_earlierLayout = true;
            error += "the cluster in " + m_data + " was made by an earlier kavlo-backend; remove " + base +
                     " to start afresh";
        }
        PQfinish(c);
        return false;
    }
    PGresult *r = PQexec(c, "select 1 from pg_database where datname = 'kavlo'");
    // A failed query counts as "not there"; the create below then fails too and supplies the
    // message.
    const bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    if (!exists) {
        r = PQexec(c, "create database kavlo");
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            error = std::string("cannot create the database: ") + PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    // Success is judged by the error text alone, so the caller must pass in an empty string.
    return error.empty();
}

void PrivateCluster::stop()
{
    {
        // The thread must be gone before the server stops, or it would take the shutdown for a
        // crash and start the server again.
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watch.joinable())
        m_watch.join();
    // Only the first call after a successful start goes on; repeated calls, or one without a
    // started server, end here.
    if (!m_running.exchange(false))
        return;
    runProgram({m_bin + "/pg_ctl", "-D", m_data, "-m", "fast", "-w", "stop"}, "/dev/null");
}

std::string PrivateCluster::conninfo() const
{
    return "host=" + m_socketDir + " port=5432 user=" + kSuperuser + " dbname=kavlo";
}

} // namespace kb
