/*
 * Renders a mail by looking up the subject and template path for its kind in config.toml, reading
 * that HTML file and replacing its fields with escaped values. The text form is derived from the
 * filled HTML, so both forms carry the same values. Both files are read again on each call, so an
 * edited template takes effect with the next mail.
 */
#include "mail_templates.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kb::auth {
namespace {

// Both quote characters are escaped as well, so a value can also stand inside a quoted attribute
// such as href.
std::string escapeHtml(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapeHtml(std::string s)
{
    // The ampersand comes last: "&amp;lt;" has to end as the text "&lt;", and decoding "&amp;"
    // first would turn it into "<".
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&quot;", "\""},
                                   {"&#39;", "'"},
                                   {"&amp;", "&"}}) {
        // The search goes on behind the replacement, so only one level is decoded: "&amp;amp;"
        // becomes "&amp;".
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    }
    return s;
}

// A TOML basic string's value, as config.toml writes them (no escapes but \" and \\).
std::string tomlString(const std::string &raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size())
            out += raw[++i];
        else
            out += raw[i];
    }
    return out;
}

// subject and content_path of [auth.email.template.<kind>].
std::map<std::string, std::string> templateEntry(const std::string &configFile, const std::string &kind)
{
    std::ifstream in(configFile);
    std::map<std::string, std::string> out;
    std::string line, section;
    // Takes a lower-case key with a double-quoted value on one line and an optional comment after
    // it. Lines of another form, such as numbers or booleans, do not match and are skipped.
    static const std::regex entry(R"re(^\s*([a-z_]+)\s*=\s*"((?:[^"\\]|\\.)*)"\s*(#.*)?$)re");
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#')
            continue;
        if (line[b] == '[') {
            section = line.substr(b + 1, line.find(']') - b - 1);
            continue;
        }
        std::smatch m;
        if (section == "auth.email.template." + kind && std::regex_match(line, m, entry))
            out[m[1]] = tomlString(m[2]);
    }
    return out;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the mail template " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mail's text form: one paragraph per <p>, a link as its address, no other markup.
std::string textOf(std::string html)
{
    // Links must be replaced before the tags are stripped, or their addresses would be lost with
    // the markup. The lazy match ends at the first closing tag, so two links in a paragraph stay
    // two.
    static const std::regex link(R"re(<a\s[^>]*href="([^"]*)"[^>]*>[\s\S]*?</a>)re", std::regex::icase);
    html = std::regex_replace(html, link, "$1");
    static const std::regex paragraphEnd(R"(</p\s*>|<br\s*/?>)", std::regex::icase);
    html = std::regex_replace(html, paragraphEnd, "\n\n");
    static const std::regex tag(R"(<[^>]*>)");
    html = std::regex_replace(html, tag, "");
    std::string out;
    // Entities are decoded only after the tags are gone, so an escaped "<b>" in a value stays
    // visible text and is not removed as a tag.
    std::istringstream lines(unescapeHtml(html));
    std::string line, paragraph;
    const auto flush = [&] {
        if (!paragraph.empty())
            out += (out.empty() ? "" : "\n\n") + paragraph;
        paragraph.clear();
    };
    // A blank line ends a paragraph, and other line breaks are just wrapping in the source:
    // "Hello", "  world", "", "Bye" gives "Hello world", an empty line and "Bye".
    while (std::getline(lines, line)) {
        const auto b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) {
            flush();
            continue;
        }
        const auto e = line.find_last_not_of(" \t\r");
        paragraph += (paragraph.empty() ? "" : " ") + line.substr(b, e - b + 1);
    }
    flush();
    return out + "\n";
}

} // namespace

RenderedMail renderMail(const Settings &settings, const std::string &kind,
                        const std::map<std::string, std::string> &values)
{
    // content_path is relative to the folder that holds supabase/, as the CLI reads it.
    const std::filesystem::path project(settings.projectDir);
    const auto entry = templateEntry((project / "config.toml").string(), kind);
    const auto subject = entry.find("subject"), path = entry.find("content_path");
    if (subject == entry.end() || path == entry.end())
        throw std::runtime_error("config.toml has no mail template for " + kind);
    std::string html = readFile(project.parent_path() / path->second);
    static const std::regex field(R"(\{\{\s*\.([A-Za-z]+)\s*\}\})");
    std::string filled;
    auto from = html.cbegin();
    // Inserted values are not scanned again, so a value that itself contains "{{ .Email }}" stays
    // as it is. A field without a value becomes empty.
    for (std::sregex_iterator it(html.begin(), html.end(), field), end; it != end; ++it) {
        filled.append(from, (*it)[0].first);
        const auto v = values.find((*it)[1]);
        filled += v == values.end() ? std::string() : escapeHtml(v->second);
        from = (*it)[0].second;
    }
    filled.append(from, html.cend());
    return {subject->second, filled, textOf(filled)};
}

} // namespace kb::auth
