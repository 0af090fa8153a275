#pragma once
// The backend's settings: each one from the command line (`--name value` or `--name=value`),
// else the environment (`KAVLO_NAME`), else its development default.
#include <memory>
#include <string>
#include <vector>

namespace kb {

namespace keys {
struct SigningKey;
}

struct Settings {
    int port = 54321;
    std::string bind = "127.0.0.1";
    std::string dataDir;   // private cluster, mailbox, storage files, site folder
    std::string dbUrl;     // empty: the private cluster in dataDir
    std::string jwtSecret; // default: the development secret of the build
    std::string anonKey;   // default: signed with jwtSecret
    std::string serviceKey;
    // "new": publishable and secret keys (sb_…) and ES256 tokens, kept in the data folder;
    // "legacy": the two keys above and HS256 tokens. In the new system anonKey and serviceKey
    // are the publishable and the secret key.
    std::string apiKeys = "legacy";
    std::string publishableKey, secretKey;
    std::shared_ptr<const keys::SigningKey> signingKey; // set in the new system only
    bool confirmSignup = true;
    std::string siteUrl = "kavlo://login-callback/";
    std::vector<std::string> redirectAllow; // default: the callback and the site's password page
    bool redirectAllowGiven = false;
    std::string aiEndpoint = "https://api.anthropic.com/v1/messages";
    std::string aiModel = "claude-sonnet-4-5";
    std::string aiKey;
    int scanLimit = 200; // document readings per account and day
    int maxRows = 1000;
    int dbTimeout = 30;            // seconds for a connection or a statement; then 503
    int rateLimitAuth = 30;        // sign-ins and sign-ups per 5 minutes, per client and per e-mail address
    int rateLimitMailSeconds = 60; // seconds between two mails to one address
    int rateLimitMailClient = 30;  // mails asked for per hour by one client address
    int realtimeTimeout = 60;      // seconds a realtime socket may stay silent (clients beat every 25 s)
    int realtimeWorkers = 4;       // companies whose changes are offered at once
    int realtimeBatch = 1000;      // changes of one company judged together
    int realtimePauseMs = 0;       // a worker's wait before each batch: tests use it to regroup changes
    std::string seed;              // "demo", "large" or empty
    std::string projectDir;        // supabase/: migrations, functions
    std::string platformDir;       // the platform's own schemas
    std::string seedDir;           // the local seeds (demo, large): never the hosted project's
    std::string siteDir;
    std::string functionsDir;  // default: <projectDir>/functions
    std::string deno;          // the program that runs the functions
    std::string denoDir;       // its module cache
    std::string denoHost;      // the script that serves one function
    int functionTimeout = 150; // seconds one function call may take (the hosted wall-clock limit)
    bool migrateOnly = false;

    // The address this server answers on, e.g. http://127.0.0.1:54321 (port known after listening).
    std::string publicUrl() const;

    // Parses argv and the environment. Returns false with a message in `error` on bad input;
    // sets `helpShown` when --help was asked for (the text is already printed).
    bool parse(int argc, char **argv, std::string &error, bool &helpShown);
    // Fills the defaults that depend on other settings (keys from the secret, redirect list).
    void finish();
    static std::string helpText();
};

std::vector<std::string> splitList(const std::string &s, char sep = ',');

} // namespace kb
