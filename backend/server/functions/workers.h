#pragma once
// The Deno processes that run the project's Edge Functions, one per function, each watched by
// a thread of its own: started on the first call, started again when it exits (a crash, or a
// call that ran past its time), its standard error going to the backend's log. Callers only
// read the state; nothing here blocks the event loop.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kb {

struct WorkerSetup {
    std::string deno;       // the program
    std::string denoDir;    // its module cache, filled at install time
    std::string hostScript; // backend/edge/host.ts
    std::string functionsDir;
    struct Grant {
        std::vector<std::pair<std::string, std::string>> env; // what its environment holds
        std::string allowNet;                                  // Deno's --allow-net list
    };
    std::map<std::string, Grant> grants; // by function
};

class Workers {
public:
    enum class State { Starting, Up, Failed };
    struct Status {
        State state = State::Starting;
        int port = 0;
        int generation = 0; // counts the starts
    };

    Workers(WorkerSetup setup, const std::vector<std::string> &names);
    ~Workers(); // stops every process
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    bool has(const std::string &name) const { return m_workers.count(name) > 0; }
    // The first asking starts the function's process.
    Status status(const std::string &name) const;
    // Ends the process of that start, if it still runs; its thread starts the next one.
    void restart(const std::string &name, int generation);

private:
    struct Worker {
        std::string name;
        mutable std::mutex lock;
        std::condition_variable wake;
        Status status;
        bool wanted = false;
        int pid = 0;
        std::thread thread;
    };
    void supervise(Worker &w);
    bool startOne(Worker &w, int &pid, int &port, int &out);

    WorkerSetup m_setup;
    std::map<std::string, std::unique_ptr<Worker>> m_workers;
    std::atomic<bool> m_stopping{false};
};

} // namespace kb
