/*
 * Builds a Settings object in three steps: environment variables first, then command-line
 * arguments over them, then defaults for whatever is still empty. One table describes each
 * option's name, variable, kind, help text and setter; parse() and helpText() both walk it, so a
 * new option needs one table entry. A value passes validate() before its setter runs, because the
 * setters convert without checking. parse() has to come before finish(), and finish() needs the
 * final port number, since the default redirect list contains the server's own address.
 */
#include "settings.h"

#include "jwt.h"
#include "seed.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace kb {
namespace {

// The kind decides what validate() accepts, what helpText() shows after the name and whether
// parse() takes a following argument. Bool and Flag accept the same words; the difference is that
// a Flag named without a value means "on", while a Bool must be given one.
enum class Kind { Text, Int, Bool, Flag };

struct Option {
    const char *name; // without the leading dashes
    const char *env;
    Kind kind;
    const char *help;
    // Called only with text that validate() has accepted for this kind, so it may use std::stoi
    // without catching its exceptions.
    std::function<void(Settings &, const std::string &)> set;
    bool secret = false; // never printed
};

// Matches exact lower-case words only, so "ON" is refused. On a false return `out` keeps its old
// value, which is why the setters can ignore the result once validate() has seen the same text.
bool parseBool(const std::string &v, bool &out)
{
    if (v == "on" || v == "true" || v == "1" || v == "yes") {
        out = true;
        return true;
    }
    if (v == "off" || v == "false" || v == "0" || v == "no") {
        out = false;
        return true;
    }
    return false;
}

// The table is built on the first call and lives until the program ends, so parse() may keep a
// pointer to an entry. Its order is also the order of the help text and of the environment checks.
const std::vector<Option> &options()
{
    // Where a help text breaks its line, the next line begins with 24 spaces to stay in the column
    // that helpText() uses. Setters that wrap the number in std::max(1, ...) raise 0 to 1, because
    // validate() lets 0 through; the other numeric settings keep 0 as given.
    static const std::vector<Option> all = {
        {"port", "KAVLO_PORT", Kind::Int, "port to listen on (default 54321; 0 picks a free one)",
         [](Settings &s, const std::string &v) { s.port = std::stoi(v); }},
        {"bind", "KAVLO_BIND", Kind::Text, "address to listen on (default 127.0.0.1)",
         [](Settings &s, const std::string &v) { s.bind = v; }},
        {"data", "KAVLO_DATA", Kind::Text,
         "data folder: private cluster, mailbox, storage files, site folder\n"
         "                        (default $XDG_DATA_HOME/kavlo-backend or ~/.local/share/kavlo-backend)",
         [](Settings &s, const std::string &v) { s.dataDir = v; }},
        {"db", "KAVLO_DB_URL", Kind::Text,
         "an existing PostgreSQL database (URL or conninfo); without it a private cluster\n"
         "                        in the data folder (run as root: under /var/lib/kavlo-backend)",
         [](Settings &s, const std::string &v) { s.dbUrl = v; }},
        {"jwt-secret", "KAVLO_JWT_SECRET", Kind::Text,
         "HS256 secret of every token (default: the development secret)",
         [](Settings &s, const std::string &v) { s.jwtSecret = v; }, true},
        {"anon-key", "KAVLO_ANON_KEY", Kind::Text, "anon key (default: signed with the secret, role anon)",
         [](Settings &s, const std::string &v) { s.anonKey = v; }, true},
        {"service-key", "KAVLO_SERVICE_KEY", Kind::Text,
         "service_role key (default: signed with the secret, role service_role)",
         [](Settings &s, const std::string &v) { s.serviceKey = v; }, true},
        {"api-keys", "KAVLO_API_KEYS", Kind::Text,
         "new|legacy: publishable and secret keys with ES256 tokens, kept in the data folder,\n"
         "                        or the anon and service_role keys with HS256 tokens (legacy)",
         [](Settings &s, const std::string &v) { s.apiKeys = v; }},
        {"publishable-key", "KAVLO_PUBLISHABLE_KEY", Kind::Text,
         "the publishable key in the new key system (default: the development key of the build)",
         [](Settings &s, const std::string &v) { s.publishableKey = v; }},
        {"secret-key", "KAVLO_SECRET_KEY", Kind::Text,
         "the secret key in the new key system (default: one made for the data folder)",
         [](Settings &s, const std::string &v) { s.secretKey = v; }, true},
        {"confirm-signup", "KAVLO_CONFIRM_SIGNUP", Kind::Bool,
         "on|off: sign-up waits for the e-mail confirmation (on)",
         [](Settings &s, const std::string &v) { parseBool(v, s.confirmSignup); }},
        {"site-url", "KAVLO_SITE_URL", Kind::Text,
         "redirect used when none or a refused one is named (kavlo://login-callback/)",
         [](Settings &s, const std::string &v) { s.siteUrl = v; }},
        {"redirect-allow", "KAVLO_REDIRECT_ALLOW", Kind::Text,
         "comma list of allowed redirects (default: the callback and the site's password page;\n"
         "                        never the backend's own interfaces)",
         [](Settings &s, const std::string &v) {
             s.redirectAllow = splitList(v);
             // finish() also fills an empty redirectAllow, so the list alone can't show later
             // whether it was given or is the default; this flag can.
             s.redirectAllowGiven = true;
         }},
        {"ai-endpoint", "KAVLO_AI_ENDPOINT", Kind::Text, "document-reading AI service address",
         [](Settings &s, const std::string &v) { s.aiEndpoint = v; }},
        {"ai-model", "KAVLO_AI_MODEL", Kind::Text, "document-reading AI model",
         [](Settings &s, const std::string &v) { s.aiModel = v; }},
        {"ai-key", "KAVLO_AI_KEY", Kind::Text,
         "document-reading AI service key (default none: reading is off)",
         [](Settings &s, const std::string &v) { s.aiKey = v; }, true},
        {"scan-limit", "KAVLO_SCAN_LIMIT", Kind::Int,
         "documents one account may have read per day (the function's SCAN_DOCUMENT_DAILY_LIMIT; 200)",
         [](Settings &s, const std::string &v) { s.scanLimit = std::stoi(v); }},
        {"max-rows", "KAVLO_MAX_ROWS", Kind::Int, "most rows one read answers (1000)",
         [](Settings &s, const std::string &v) { s.maxRows = std::stoi(v); }},
        {"realtime-timeout", "KAVLO_REALTIME_TIMEOUT", Kind::Int,
         "seconds without a heartbeat after which a realtime socket is closed (60)",
         [](Settings &s, const std::string &v) { s.realtimeTimeout = std::max(1, std::stoi(v)); }},
        {"realtime-workers", "KAVLO_REALTIME_WORKERS", Kind::Int,
         "companies whose row changes are offered at once (4)",
         [](Settings &s, const std::string &v) { s.realtimeWorkers = std::max(1, std::stoi(v)); }},
        {"realtime-batch", "KAVLO_REALTIME_BATCH", Kind::Int,
         "row changes of one company judged together (1000)",
         [](Settings &s, const std::string &v) { s.realtimeBatch = std::max(1, std::stoi(v)); }},
        {"realtime-pause", "KAVLO_REALTIME_PAUSE", Kind::Int,
         "milliseconds a realtime worker waits before each batch, for tests (0)",
         [](Settings &s, const std::string &v) { s.realtimePauseMs = std::stoi(v); }},
        {"db-timeout", "KAVLO_DB_TIMEOUT", Kind::Int,
         "seconds a database connection or statement may take before the request answers 503 (30)",
         [](Settings &s, const std::string &v) { s.dbTimeout = std::max(1, std::stoi(v)); }},
        {"rate-limit-auth", "KAVLO_RATE_LIMIT_AUTH", Kind::Int,
         "sign-ins and sign-ups per 5 minutes, per client address and per e-mail address;\n"
         "                        more answer 429 (30; 0: no limit)",
         [](Settings &s, const std::string &v) { s.rateLimitAuth = std::stoi(v); }},
        {"rate-limit-mail", "KAVLO_RATE_LIMIT_MAIL", Kind::Int,
         "seconds before another mail to the same address; sooner answers 429 (60; 0: no limit)",
         [](Settings &s, const std::string &v) { s.rateLimitMailSeconds = std::stoi(v); }},
        {"rate-limit-mail-client", "KAVLO_RATE_LIMIT_MAIL_CLIENT", Kind::Int,
         "mails one client address may ask for per hour; more answer 429 (30; 0: no limit)",
         [](Settings &s, const std::string &v) { s.rateLimitMailClient = std::stoi(v); }},
        {"seed", "KAVLO_SEED", Kind::Text,
         "demo: load the demo company at start and print how to sign in; "
         "large: a company of 500 cars and 100 000 rentals; large:<rentals>: of that many rentals, "
         "a car for every 200 and an expense for every two",
         [](Settings &s, const std::string &v) { s.seed = v; }},
        {"project-dir", "KAVLO_PROJECT_DIR", Kind::Text,
         "the project folder served: migrations/, functions/ (default: the build's supabase)",
         [](Settings &s, const std::string &v) { s.projectDir = v; }},
        {"platform-dir", "KAVLO_PLATFORM_DIR", Kind::Text,
         "the platform's own schemas, applied before the project's migrations\n"
         "                        (default: the build's backend/platform)",
         [](Settings &s, const std::string &v) { s.platformDir = v; }},
        {"seed-dir", "KAVLO_SEED_DIR", Kind::Text,
         "folder of the seeds: demo and large (default: the build's backend/seed)",
         [](Settings &s, const std::string &v) { s.seedDir = v; }},
        {"site-dir", "KAVLO_SITE_DIR", Kind::Text,
         "operator's pages folder (default: the build's backend/site)",
         [](Settings &s, const std::string &v) { s.siteDir = v; }},
        {"functions-dir", "KAVLO_FUNCTIONS_DIR", Kind::Text,
         "the Edge Functions served, one folder each (default: the project's functions/)",
         [](Settings &s, const std::string &v) { s.functionsDir = v; }},
        {"deno", "KAVLO_DENO", Kind::Text,
         "Deno, which runs the functions (default: the checkout's backend/deno, from npm)",
         [](Settings &s, const std::string &v) { s.deno = v; }},
        {"deno-dir", "KAVLO_DENO_DIR", Kind::Text,
         "Deno's module cache, filled at install time (default: backend/deno/cache)",
         [](Settings &s, const std::string &v) { s.denoDir = v; }},
        {"function-timeout", "KAVLO_FUNCTION_TIMEOUT", Kind::Int,
         "seconds a function call may take before it answers 546 and its worker starts again (150)",
         [](Settings &s, const std::string &v) { s.functionTimeout = std::max(1, std::stoi(v)); }},
        {"migrate-only", "KAVLO_MIGRATE_ONLY", Kind::Flag, "apply the migrations and exit",
         [](Settings &s, const std::string &v) { parseBool(v, s.migrateOnly); }},
    };
    return all;
}

// The gate before every setter. It changes no setting and writes `error` only when it returns
// false. Text values pass unexamined, the empty one included.
bool validate(const Option &o, const std::string &v, std::string &error)
{
    if (o.kind == Kind::Int) {
        char *end = nullptr;
        // strtol reports overflow only through errno and leaves it untouched on success, so an old
        // error must be cleared first.
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        // `*end` is non-zero when text is left after the digits: "30s" stops at the 's' and is
        // refused. An empty string needs its own test, because strtol returns 0 for it with
        // nothing left over. The upper bound of 1000000000 fits a 32-bit int, so the std::stoi in
        // the setters can't overflow.
        if (v.empty() || *end || errno || n < 0 || n > 1000000000) {
            error = std::string("--") + o.name + " needs a whole number, not '" + v + "'";
            return false;
        }
        // The one limit that belongs to a single option, since TCP ports end at 65535. 0 stays
        // valid and asks for a free port.
        if (std::string_view(o.name) == "port" && n > 65535) {
            error = "--port must be at most 65535";
            return false;
        }
    } else if (o.kind == Kind::Bool || o.kind == Kind::Flag) {
        bool b;
        if (!parseBool(v, b)) {
            error = std::string("--") + o.name + " takes on or off, not '" + v + "'";
            return false;
        }
    }
    return true;
}

} // namespace

// Cuts at each separator, strips spaces and tabs around the items and drops those left empty: "a,
// ,b," gives {"a", "b"}, and an empty string gives an empty list.
std::vector<std::string> splitList(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // `<=` lets the loop run once more when the text ends in a separator. For "a," start becomes
    // 2, equal to the size, where substr still is valid and returns an empty item.
    while (start <= s.size()) {
        const size_t end = s.find(sep, start);
        std::string item = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto b = item.find_first_not_of(" \t");
        const auto e = item.find_last_not_of(" \t");
        // An item of blanks alone has no first non-blank character, so b is npos and must not be
        // used as an offset.
        if (b != std::string::npos)
            out.push_back(item.substr(b, e - b + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Reads `port` at the time of the call, so with port 0 the result is useful only once the real
// number has been stored there.
std::string Settings::publicUrl() const
{
    const std::string host = bind == "0.0.0.0" || bind.empty() ? "127.0.0.1" : bind;
    return "http://" + host + ":" + std::to_string(port);
}

std::string Settings::helpText()
{
    std::string t = "usage: kavlo-backend [options]\n"
                    "A local stand-in for the hosted backend: auth, REST, realtime, storage and server\n"
                    "functions over PostgreSQL on one port. Every option can also come from the\n"
                    "environment variable shown; the command line wins.\n\n";
    for (const auto &o : options()) {
        std::string left = std::string("  --") + o.name;
        if (o.kind == Kind::Int)
            left += " N";
        else if (o.kind == Kind::Bool)
            left += " on|off";
        else if (o.kind == Kind::Text)
            left += " VALUE";
        // The name column is 24 characters wide. "  --port N" has 10 and is padded, so the help
        // text follows on the same line; "  --rate-limit-mail-client N" has 28, so its help starts
        // on the next line, indented by 24. A name of exactly 24 also wraps, as no blank would be
        // left between the two.
        if (left.size() < 24)
            left.resize(24, ' ');
        else
            left += "\n" + std::string(24, ' ');
        t += left + o.help + "\n" + std::string(24, ' ') + "[env " + o.env + "]\n";
    }
    t += "  --help                this text\n";
    return t;
}

// Stops at the first bad value, and what was set before it stays set, so after a false return the
// object should not be used. A true return covers the --help case as well: the caller has to look
// at helpShown before starting anything.
bool Settings::parse(int argc, char **argv, std::string &error, bool &helpShown)
{
    helpShown = false;
    // The environment goes first so that the arguments below overwrite it. Each variable is
    // checked even if an argument would replace it: a malformed KAVLO_PORT fails here despite a
    // good --port.
    for (const auto &o : options()) {
        // A variable that is set but empty counts as not set, which keeps the default.
        if (const char *v = std::getenv(o.env); v && *v) {
            if (!validate(o, v, error)) {
                // validate() words its message around the option name; the prefix tells the user
                // that the value came from the environment.
                error = std::string(o.env) + ": " + error;
                return false;
            }
            o.set(*this, v);
        }
    }
    // Arguments apply from left to right, so a repeated option ends with its last value.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(helpText().c_str(), stdout);
            helpShown = true;
            // Returns at once: arguments after --help are not read and the seed is not checked.
            return true;
        }
        if (a.rfind("--", 0) != 0) {
            error = "unexpected argument '" + a + "' (see --help)";
            return false;
        }
        std::string name = a.substr(2), value;
        bool hasValue = false;
        // Splits at the first '=' only, so a value may contain more of them: --db=host=x gives the
        // name "db" and the value "host=x".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const Option *opt = nullptr;
        for (const auto &o : options())
            if (name == o.name)
                opt = &o;
        if (!opt) {
            error = "unknown option --" + name + " (see --help)";
            return false;
        }
        if (!hasValue) {
            // A Flag never takes the next argument. "--migrate-only=off" works, but in
            // "--migrate-only off" the word "off" is read as an argument of its own and refused.
            if (opt->kind == Kind::Flag) {
                value = "on";
            } else {
                if (i + 1 >= argc) {
                    error = "--" + name + " needs a value";
                    return false;
                }
                // Moves i past the value so the loop doesn't read it as an option. The next
                // argument is taken as it stands, even when it begins with dashes.
                value = argv[++i];
            }
        }
        if (!validate(*opt, value, error))
            return false;
        opt->set(*this, value);
    }
    // Checked after both sources are merged, so only the seed that won counts: a bad KAVLO_SEED
    // does no harm when --seed demo replaces it.
    if (!seed.empty() && seed != "demo" && !largeSeedRentals(seed)) {
        error = "--seed knows only 'demo', 'large' and 'large:<rentals>' (1000 to 2000000)";
        return false;
    }
    return true;
}

// Fills only what is empty, so anything given to parse() is kept. An option given as empty text,
// such as --data=, therefore gets its default here too.
void Settings::finish()
{
    // The secret has to be settled before the two keys below, which are signed with it. A key
    // signed with another secret would not verify against this one.
    if (jwtSecret.empty())
        jwtSecret = KAVLO_DEV_JWT_SECRET;
    if (anonKey.empty())
        anonKey = jwt::sign(R"({"iss":"supabase-demo","role":"anon","exp":1983812996})", jwtSecret);
    if (serviceKey.empty())
        serviceKey =
            jwt::sign(R"({"iss":"supabase-demo","role":"service_role","exp":1983812996})", jwtSecret);
    // With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/kavlo-backend. With
    // neither set, the folder is relative, so it depends on the directory the program is started
    // in.
    if (dataDir.empty()) {
        if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x)
            dataDir = std::string(x) + "/kavlo-backend";
        else if (const char *h = std::getenv("HOME"); h && *h)
            dataDir = std::string(h) + "/.local/share/kavlo-backend";
        else
            dataDir = "kavlo-backend-data";
    }
    if (projectDir.empty())
        projectDir = KAVLO_BACKEND_PROJECT_DIR;
    if (platformDir.empty())
        platformDir = KAVLO_BACKEND_PLATFORM_DIR;
    if (seedDir.empty())
        seedDir = KAVLO_BACKEND_SEED_DIR;
    if (siteDir.empty())
        siteDir = KAVLO_BACKEND_SITE_DIR;
    // Has to follow the projectDir default; before it, the path would come out as "/functions" at
    // the root of the file system.
    if (functionsDir.empty())
        functionsDir = projectDir + "/functions";
    // The path is joined by placing two string literals side by side, so the macro must expand to
    // a literal and not to a variable.
    if (deno.empty())
        deno = KAVLO_BACKEND_DENO_DIR "/node_modules/.bin/deno";
    if (denoDir.empty())
        denoDir = KAVLO_BACKEND_DENO_DIR "/cache";
    // denoHost has no entry in options(), so neither an argument nor an environment variable
    // reaches it through parse().
    if (denoHost.empty())
        denoHost = KAVLO_BACKEND_DENO_DIR "/../edge/host.ts";
    // publicUrl() puts the current port into the list. Run with port still 0, this would allow a
    // page on port 0, and a later call would not correct it because the list is no longer empty.
    if (redirectAllow.empty())
        redirectAllow = {"kavlo://login-callback/", publicUrl() + "/kavlo/fjalekalimi.html"};
}

} // namespace kb
