// /functions/v1/<name>: the project's Edge Functions (supabase/functions/<name>/index.ts),
// each run by Deno as the hosted Edge Runtime runs it. The gateway's part is done here: the
// project key, the token when the function's verify_jwt asks for one, the body limits and
// the JSON depth; then the request goes to the function as it came, and its answer back.
#include "app.h"
#include "http_out.h"
#include "identity.h"
#include "json_in.h"
#include "keys.h"
#include "workers.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace kb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one caller may have on the move at once: a few calls, and their bodies in memory.
constexpr int kCallsPerCaller = 4;
constexpr std::size_t kBodyBytesPerCaller = 16u * 1024 * 1024;
// A worker answers a late call itself (546); the gateway waits this much longer before it
// takes the process for stuck and starts it again.
constexpr int kWorkerGraceSeconds = 5;
const char *const kSecretHeader = "x-kavlo-worker-secret";

struct Functions {
    std::unique_ptr<Workers> workers;
    std::map<std::string, bool> verifyJwt; // by name
    std::map<std::string, int> port;       // by name: where its worker last listened
    std::string missing;                   // why no function can run; empty when Deno is there
    std::string secret;                    // between the gateway and its workers
    struct Load {
        int calls = 0;
        std::size_t bytes = 0;
    };
    std::map<std::string, Load> load; // by caller
};

// The variables each function gets: only what it uses. "*" is every function's share.
struct Grant {
    const char *function;
    std::vector<const char *> variables;
};
const std::vector<Grant> &grants()
{
    static const std::vector<Grant> g = {
        {"*", {"SUPABASE_URL", "SUPABASE_ANON_KEY", "SUPABASE_PUBLISHABLE_KEYS", "SUPABASE_JWKS"}},
        {"admin-users", {"SUPABASE_SERVICE_ROLE_KEY", "SUPABASE_SECRET_KEYS"}},
        {"scan-document", {"ANTHROPIC_API_URL", "ANTHROPIC_MODEL", "ANTHROPIC_API_KEY", "SCAN_DOCUMENT_DAILY_LIMIT"}},
    };
    return g;
}

bool granted(const std::string &function, const std::string &variable)
{
    for (const auto &g : grants())
        if (g.function == std::string_view("*") || g.function == function)
            for (const char *v : g.variables)
                if (variable == v)
                    return true;
    return false;
}

// "host:port" of an http(s) address, the port written out; empty when it is not one.
std::string hostPort(const std::string &url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const auto start = scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string hp = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = hp.rfind('@'); at != std::string::npos)
        hp = hp.substr(at + 1);
    if (hp.empty())
        return {};
    const auto close = hp.rfind(']');
    const auto colon = hp.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close))
        hp += url.compare(0, 6, "https:") == 0 ? ":443" : ":80";
    return hp;
}

// A caller's calls and bytes, counted while the call lasts.
class Hold {
public:
    Hold(Functions &f, std::string who, std::size_t bytes) : m_f(f), m_who(std::move(who)), m_bytes(bytes)
    {
        auto &l = m_f.load[m_who];
        ++l.calls;
        l.bytes += m_bytes;
    }
    ~Hold()
    {
        auto &l = m_f.load[m_who];
        --l.calls;
        l.bytes -= m_bytes;
        if (l.calls <= 0)
            m_f.load.erase(m_who);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    Functions &m_f;
    std::string m_who;
    std::size_t m_bytes;
};

Functions &functions()
{
    static Functions f;
    return f;
}

// The functions of the project: folders holding index.ts, except shared ones ("_shared").
std::vector<std::string> functionNames(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const auto name = e.path().filename().string();
        if (e.is_directory() && name.front() != '_' && name.front() != '.' &&
            fs::exists(e.path() / "index.ts"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// verify_jwt of each [functions.<name>] in config.toml; true where it is not said, as hosted.
std::map<std::string, bool> verifyJwtOf(const std::string &configFile, const std::vector<std::string> &names)
{
    std::map<std::string, bool> out;
    for (const auto &n : names)
        out[n] = true;
    std::ifstream in(configFile);
    std::string line, section;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#')
            continue;
        line = line.substr(b);
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        if (section.rfind("functions.", 0) != 0 || line.rfind("verify_jwt", 0) != 0)
            continue;
        const auto name = section.substr(10);
        if (out.count(name))
            out[name] = line.find("false") == std::string::npos;
    }
    return out;
}

// Whether the program runs at all: `<program> --version` ends well.
bool answers(const std::string &program)
{
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl(program.c_str(), program.c_str(), "--version", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Response refusal(int status, const std::string &code, const std::string &message, const std::string &shown)
{
    return Response::json(status, json{{"code", code}, {"message", message}, {"error", shown}}.dump());
}

bool hopByHop(const std::string &name)
{
    for (const char *h : {"connection", "keep-alive", "transfer-encoding", "upgrade", "te", "trailer",
                          "proxy-authorization", "proxy-connection", "host", "content-length", kSecretHeader})
        if (equalsNoCase(name, h))
            return true;
    return false;
}

Task<Response> handle(App &app, Request req)
{
    auto &f = functions();
    const auto slash = req.routeRest.find('/');
    const std::string name = req.routeRest.substr(0, slash);
    if (!f.verifyJwt.count(name))
        co_return Response::json(404, R"({"code":"NOT_FOUND","message":"Requested function was not found"})");
    const auto id = identify(req, app.settings());
    if (!id.ok && id.keyProblem)
        co_return identityErrorResponse(id);
    if (!id.ok && f.verifyJwt[name])
        co_return Response::json(401, R"({"code":401,"message":"Invalid JWT"})");
    // A function may read any body as JSON, whatever its type says.
    if (jsonTooDeep(req.body, kClientJsonDepth))
        co_return refusal(400, "invalid_body", "The body nests too deep", "Kërkesë e pavlefshme.");
    const std::string who = id.ok && !id.caller.userId().empty() ? "user " + id.caller.userId() : "address " + req.peer;
    if (const auto it = f.load.find(who);
        it != f.load.end() &&
        (it->second.calls >= kCallsPerCaller || it->second.bytes + req.body.size() > kBodyBytesPerCaller)) {
        auto r = refusal(429, "too_many_calls", "Too many calls at once",
                         "Shumë kërkesa njëherësh. Provoni përsëri pas pak.");
        r.headers.set("Retry-After", "1");
        co_return r;
    }
    const Hold hold(f, who, req.body.size());
    if (!f.missing.empty())
        co_return refusal(503, "BOOT_ERROR", f.missing, "Shërbimi nuk punon tani në server.");

    // A worker that is starting (again) is waited for.
    auto status = f.workers->status(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status.state == Workers::State::Starting && std::chrono::steady_clock::now() < deadline) {
        co_await sleepFor(std::chrono::milliseconds(20));
        status = f.workers->status(name);
    }
    if (status.state != Workers::State::Up)
        co_return refusal(503, "BOOT_ERROR", "Function failed to start (please check logs)",
                          "Shërbimi nuk punon tani në server.");

    // The connections kept to a worker that was started again lead nowhere.
    if (auto &last = f.port[name]; last != status.port) {
        if (last != 0)
            dropKeptConnections("127.0.0.1", last);
        last = status.port;
    }
    OutRequest out;
    out.method = req.method;
    out.keepAlive = true;
    // The function sees its own path, as on the hosted runtime: /<name>/...
    // As it was sent, still encoded.
    const std::string prefix = "/functions/v1/";
    out.url = "http://127.0.0.1:" + std::to_string(status.port) + "/" +
              (req.target.rfind(prefix, 0) == 0 ? req.target.substr(prefix.size()) : req.routeRest);
    for (const auto &[k, v] : req.headers.items())
        if (!hopByHop(k))
            out.headers.emplace_back(k, v);
    out.headers.emplace_back("x-forwarded-for", req.peer);
    out.headers.emplace_back(kSecretHeader, f.secret);
    out.body = std::move(req.body);
    out.timeout = std::chrono::seconds(app.settings().functionTimeout + kWorkerGraceSeconds);
    const auto answer = co_await sendRequest(std::move(out));
    if (answer.status == 546)
        co_return refusal(546, "WORKER_LIMIT", "Wall clock time limit reached",
                          "Shërbimi mori shumë kohë. Provoni përsëri.");
    if (answer.status == 0) {
        if (answer.timedOut) {
            // The worker did not end the late call itself (its event loop is stuck): only
            // a new process frees it.
            f.workers->restart(name, status.generation);
            co_return refusal(546, "WORKER_LIMIT", "Wall clock time limit reached",
                              "Shërbimi mori shumë kohë. Provoni përsëri.");
        }
        std::fprintf(stderr, "kavlo-backend: the function %s gave no answer: %s\n", name.c_str(),
                     answer.error.c_str());
        co_return refusal(500, "WORKER_ERROR", "Function exited due to an error (please check logs)",
                          "Gabim i brendshëm i serverit. Provoni përsëri.");
    }
    Response r;
    r.status = answer.status;
    for (const auto &[k, v] : answer.headers)
        if (!hopByHop(k) && !equalsNoCase(k, "date"))
            r.headers.add(k, v);
    r.body = answer.body;
    co_return r;
}

} // namespace

void registerFunctions(App &app)
{
    const auto &s = app.settings();
    const std::string dir = fs::weakly_canonical(s.functionsDir).string();
    const auto names = functionNames(dir);
    auto &f = functions();
    // The project's settings lie next to its functions folder, as in the CLI's layout.
    f.verifyJwt = verifyJwtOf((fs::path(dir).parent_path() / "config.toml").string(), names);
    if (!answers(s.deno)) {
        f.missing =
            "Deno is not installed or does not run (" + s.deno + "); scripts/install-deps installs it";
        std::fprintf(stderr, "kavlo-backend: %s: the server functions answer 503\n", f.missing.c_str());
    } else if (!names.empty()) {
        WorkerSetup setup;
        setup.deno = s.deno;
        setup.denoDir = s.denoDir;
        setup.hostScript = s.denoHost;
        setup.functionsDir = dir;
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("no random bytes for the functions' secret");
        static const char *hex = "0123456789abcdef";
        for (unsigned char b : bytes)
            f.secret += {hex[b >> 4], hex[b & 15]};
        // SUPABASE_URL is known once the server listens; this runs after that.
        std::vector<std::pair<std::string, std::string>> values = {
            {"SUPABASE_URL", s.publicUrl()},
            {"ANTHROPIC_API_URL", s.aiEndpoint},
            {"ANTHROPIC_MODEL", s.aiModel},
            {"SCAN_DOCUMENT_DAILY_LIMIT", std::to_string(s.scanLimit)}};
        // As the hosted Edge Runtime gives them: a project without legacy keys has only the new ones.
        if (keys::isNew(s)) {
            values.emplace_back("SUPABASE_PUBLISHABLE_KEYS", json{{"default", s.publishableKey}}.dump());
            values.emplace_back("SUPABASE_SECRET_KEYS", json{{"default", s.secretKey}}.dump());
            values.emplace_back("SUPABASE_JWKS", keys::jwks(s).dump());
        } else {
            values.emplace_back("SUPABASE_ANON_KEY", s.anonKey);
            values.emplace_back("SUPABASE_SERVICE_ROLE_KEY", s.serviceKey);
        }
        if (!s.aiKey.empty())
            values.emplace_back("ANTHROPIC_API_KEY", s.aiKey);
        const std::string platform = hostPort(s.publicUrl());
        for (const auto &name : names) {
            auto &grant = setup.grants[name];
            grant.env = {{"KAVLO_WORKER_SECRET", f.secret},
                         {"KAVLO_FUNCTION_TIMEOUT_MS", std::to_string(s.functionTimeout * 1000)}};
            for (const auto &[k, v] : values)
                if (granted(name, k))
                    grant.env.emplace_back(k, v);
            // Its own port to listen on, the platform, and the AI service where it reads the address.
            grant.allowNet = "127.0.0.1:0," + platform;
            if (granted(name, "ANTHROPIC_API_URL") && !hostPort(s.aiEndpoint).empty())
                grant.allowNet += "," + hostPort(s.aiEndpoint);
        }
        f.workers = std::make_unique<Workers>(std::move(setup), names);
        app.onStop([] { functions().workers.reset(); });
    }
    app.onStop([] { dropKeptConnections(); });
    app.route("*", "/functions/v1/*", handle);
}

} // namespace kb
