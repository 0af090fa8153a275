// The operator's pages under /kavlo/: files from the site folder of the data folder when
// it has them, else from the build's backend/site. Only plain names below kavlo/ are
// served, never a path that climbs out.
#include "app.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kb {
namespace {
namespace fs = std::filesystem;

bool safeName(const std::string &rel)
{
    if (rel.empty() || rel.size() > 200)
        return false;
    size_t start = 0;
    while (start <= rel.size()) {
        const auto slash = rel.find('/', start);
        const std::string seg =
            rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // No empty, hidden or parent segments; only letters, digits, '-', '_' and '.'.
        if (seg.empty() || seg.front() == '.' || !std::all_of(seg.begin(), seg.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '_' || c == '.';
            }))
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string contentType(const fs::path &p)
{
    const std::string ext = p.extension().string();
    if (ext == ".html")
        return "text/html; charset=utf-8";
    if (ext == ".json")
        return "application/json; charset=utf-8";
    if (ext == ".js")
        return "text/javascript; charset=utf-8";
    if (ext == ".css")
        return "text/css; charset=utf-8";
    if (ext == ".png")
        return "image/png";
    if (ext == ".svg")
        return "image/svg+xml";
    if (ext == ".txt")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::optional<fs::path> locate(const Settings &s, const std::string &rel)
{
    for (const fs::path &base : {fs::path(s.dataDir) / "site", fs::path(s.siteDir)}) {
        const fs::path p = base / "kavlo" / rel;
        std::error_code ec;
        if (fs::is_regular_file(p, ec))
            return p;
    }
    return std::nullopt;
}

Response notFound()
{
    return Response::text(404,
                          "<!doctype html><meta charset=utf-8><title>Kavlo</title><p>Faqja nuk u gjet.</p>\n",
                          "text/html; charset=utf-8");
}

Task<Response> serve(App &app, Request req)
{
    std::string rel = req.routeRest;
    if (rel.empty() || rel.back() == '/')
        rel += "index.html";
    if (!safeName(rel))
        co_return notFound();
    const auto path = locate(app.settings(), rel);
    if (!path)
        co_return notFound();
    std::ifstream in(*path, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    std::string text = body.str();
    const std::string type = contentType(*path);
    // Pages call the auth API of this server and need its publishable key.
    if (type.rfind("text/", 0) == 0) {
        static const std::string mark = "%KAVLO_ANON_KEY%";
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), app.settings().anonKey);
    }
    auto r = Response::text(200, std::move(text), type);
    r.headers.set("Cache-Control", "no-cache");
    r.headers.set("X-Content-Type-Options", "nosniff");
    if (type.rfind("text/html", 0) == 0) {
        // The password page holds tokens: no framing, no referrer, no foreign scripts.
        r.headers.set("Content-Security-Policy",
                      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                      "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
        r.headers.set("Referrer-Policy", "no-referrer");
        r.headers.set("X-Frame-Options", "DENY");
    }
    co_return r;
}

} // namespace

void registerSite(App &app)
{
    app.route("GET", "/kavlo/*", serve);
    app.route("GET", "/kavlo", [](App &, Request) -> Task<Response> {
        auto r = Response::empty(301);
        r.headers.set("Location", "/kavlo/");
        co_return r;
    });
}

} // namespace kb
