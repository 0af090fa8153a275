/*
 * Keeps one supervising thread per function name, which sleeps until status() first asks for that
 * function and then starts its Deno process again and again until the stop. startOne forks the
 * process and reads its port from the first line of output; supervise publishes the result, copies
 * further output to the log until the process ends, reaps it and loops. Callers and the thread
 * share a Worker's status, wanted and pid under its lock. Killing the process is how restart and
 * the destructor move the thread on, because its pipe then closes.
 */
#include "workers.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace kb {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(60);
// Counted from before the start, so the time taken to begin listening is part of it.
constexpr auto kSoonAfterStart = std::chrono::seconds(2);

// What the process inherits of ours: only what finding programs and reaching the network need.
bool inherited(const char *entry)
{
    // The = is part of each name, so PATH= does not let PATHX=1 through.
    for (const char *name : {"PATH=", "HOME=", "LANG=", "TZ=", "HTTP_PROXY=", "HTTPS_PROXY=", "http_proxy=",
                             "https_proxy=", "SSL_CERT_FILE=", "SSL_CERT_DIR="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

} // namespace

Workers::Workers(WorkerSetup setup, const std::vector<std::string> &names) : m_setup(std::move(setup))
{
    // The map is filled here and not changed afterwards, which is why status and restart search it
    // without a lock. A name given twice keeps its first Worker.
    for (const auto &name : names) {
        auto w = std::make_unique<Worker>();
        w->name = name;
        m_workers.emplace(name, std::move(w));
    }
    for (auto &[name, w] : m_workers) {
        Worker *worker = w.get();
        worker->thread = std::thread([this, worker] {
            // Signals are the main thread's to take.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            supervise(*worker);
        });
    }
}

Workers::~Workers()
{
    // Set before the locks are taken, so a thread about to sleep sees it and one already asleep
    // gets the notify.
    m_stopping = true;
    for (auto &[name, w] : m_workers) {
        std::lock_guard lock(w->lock);
        if (w->pid > 0)
            ::kill(w->pid, SIGKILL);
        w->wake.notify_all();
    }
    // A second loop, so that all processes are killed before the first join waits.
    for (auto &[name, w] : m_workers)
        if (w->thread.joinable())
            w->thread.join();
}

Workers::Status Workers::status(const std::string &name) const
{
    const auto it = m_workers.find(name);
    // An unknown name reads as Failed with port 0. A known one answers Starting on the first call,
    // so the caller has to ask again until it is Up.
    if (it == m_workers.end())
        return {State::Failed, 0, 0};
    std::lock_guard lock(it->second->lock);
    if (!it->second->wanted) {
        it->second->wanted = true;
        it->second->wake.notify_all();
    }
    return it->second->status;
}

void Workers::restart(const std::string &name, int generation)
{
    const auto it = m_workers.find(name);
    if (it == m_workers.end())
        return;
    std::lock_guard lock(it->second->lock);
    // The generation keeps a late caller from ending a newer process: one that saw generation 3
    // does nothing once 4 is counted.
    if (it->second->status.generation == generation && it->second->pid > 0)
        ::kill(it->second->pid, SIGKILL);
}

// Starts the process and waits for the port it listens on. `out` is the read end of its
// standard output, which the caller drains until the process ends.
bool Workers::startOne(Worker &w, int &pid, int &port, int &out)
{
    // Close-on-exec keeps the pipe out of processes that other workers start at the same moment. A
    // write end left open there would hold back the end of output that supervise waits for.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // A function with no grant gets nothing but its own port (an empty list would allow every host).
    static const WorkerSetup::Grant none{{}, "127.0.0.1:0"};
    const auto found = m_setup.grants.find(w.name);
    const auto &grant = found != m_setup.grants.end() && !found->second.allowNet.empty() ? found->second : none;
    std::vector<std::string> args = {m_setup.deno,
                                     "run",
                                     "--quiet",
                                     "--cached-only",
                                     "--no-prompt",
                                     "--allow-net=" + grant.allowNet,
                                     "--allow-env",
                                     "--allow-read=" + m_setup.functionsDir,
                                     m_setup.hostScript,
                                     w.name,
                                     "file://" + m_setup.functionsDir + "/" + w.name + "/index.ts"};
    // --allow-env lets the function read its whole environment, so that is built from nothing here
    // instead of being passed on.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (inherited(*e))
            env.emplace_back(*e);
    env.push_back("DENO_DIR=" + m_setup.denoDir);
    env.push_back("DENO_NO_UPDATE_CHECK=1");
    env.push_back("NO_COLOR=1");
    env.push_back("NO_PROXY=127.0.0.1,localhost");
    env.push_back("no_proxy=127.0.0.1,localhost");
    for (const auto &[k, v] : grant.env)
        env.push_back(k + "=" + v);
    // These point into args and env, so neither may change before execve. All of it is built
    // before the fork, since memory allocation in the child of a threaded process can deadlock.
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    // The death signal is tied to the thread that forks, here the worker's own, which lives until
    // the stop. Forking from a short-lived thread would kill the process when that thread ends.
    if (child == 0) {
        // Dies with the backend, and holds none of its sockets or connections.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipeFds[1], 1);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::close_range(3, ~0u, 0);
        // The blocked SIGINT and SIGTERM of the worker's thread would otherwise pass through fork
        // and execve into the process.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        std::fprintf(stderr, "kavlo-backend: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    {
        // Published before the port is known, so a process still starting can be killed. If the
        // destructor has already gone by, m_stopping ends the wait below and supervise does the
        // killing.
        std::lock_guard lock(w.lock);
        w.pid = child;
    }
    // From here a failed return leaves pid and out set, and supervise kills, drains and reaps.
    pid = child;
    out = pipeFds[0];

    // The first line: "listening <port>".
    std::string line;
    const auto deadline = Clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos && !m_stopping) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out, POLLIN, 0};
        // Waits at most 500 ms at a time, so a stop is noticed soon; the deadline still covers the
        // whole line.
        const int n = ::poll(&p, 1, int(std::min<long long>(left.count(), 500)));
        if (n < 0 && errno != EINTR)
            return false;
        if (n <= 0)
            continue;
        char buf[256];
        const ssize_t got = ::read(out, buf, sizeof buf);
        if (got <= 0)
            return false; // it ended before it listened
        line.append(buf, size_t(got));
    }
    // "listening 4100\nready\n" gives port 4100 and leaves "ready\n" for the log.
    if (std::sscanf(line.c_str(), "listening %d", &port) != 1 || port <= 0)
        return false;
    // Whatever follows on standard output goes to the log as well.
    const auto rest = line.substr(line.find('\n') + 1);
    if (!rest.empty())
        std::fwrite(rest.data(), 1, rest.size(), stderr);
    return true;
}

void Workers::supervise(Worker &w)
{
    {
        std::unique_lock lock(w.lock);
        w.wake.wait(lock, [&] { return w.wanted || m_stopping.load(); });
    }
    while (!m_stopping) {
        int pid = 0, port = 0, out = -1;
        const auto began = Clock::now();
        const bool up = startOne(w, pid, port, out);
        {
            std::lock_guard lock(w.lock);
            ++w.status.generation;
            w.status.state = up ? State::Up : State::Failed;
            w.status.port = up ? port : 0;
        }
        if (!up && !m_stopping)
            std::fprintf(stderr, "kavlo-backend: the function %s did not start (see above)\n",
                         w.name.c_str());
        // Without this, a process that runs but never listened would keep the read below waiting.
        if (!up && pid > 0)
            ::kill(pid, SIGKILL);
        // Lasts as long as the process does. Unread output would fill the pipe and block the
        // process on its next write.
        if (out >= 0) {
            char buf[4096];
            ssize_t got;
            while ((got = ::read(out, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
                if (got > 0)
                    std::fwrite(buf, 1, size_t(got), stderr);
            ::close(out);
        }
        int status = 0;
        if (pid > 0)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        {
            std::lock_guard lock(w.lock);
            w.pid = 0;
            // A failed start stays Failed through the pause and the next attempt, until that one's
            // result is known.
            if (up)
                w.status.state = State::Starting;
        }
        if (m_stopping)
            break;
        if (up)
            std::fprintf(stderr, "kavlo-backend: the function %s stopped (%s %d); starting it again\n",
                         w.name.c_str(), WIFSIGNALED(status) ? "signal" : "exit status",
                         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        // A process that fails right away is not started again in a tight loop.
        if (!up || Clock::now() - began < kSoonAfterStart) {
            // A failed start waits 5 s, one that ran 1.5 s waits 1 s, and one that ran 10 s starts
            // again at once. The wait gives up the lock, so status() is not held up.
            std::unique_lock lock(w.lock);
            w.wake.wait_for(lock, up ? std::chrono::seconds(1) : std::chrono::seconds(5),
                            [this] { return m_stopping.load(); });
        }
    }
}

} // namespace kb
