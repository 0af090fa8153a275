/*
 * Keeps each mail as one JSON file whose name begins with its time in microseconds, so sorting by
 * file name is sorting by time. Listing reads the files back, skips what does not parse as an
 * object and filters by recipient. Storing and listing share nothing but the folder, so mails
 * outlive a restart of the process.
 */
#include "mailbox.h"
#include "json_in.h"

#include "tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kb::auth {
namespace fs = std::filesystem;

namespace {
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

std::string mailboxDir(const Settings &settings)
{
    return settings.dataDir + "/mail";
}

void storeMail(const Settings &settings, const Mail &mail)
{
    const fs::path dir = mailboxDir(settings);
    std::error_code ec;
    // An existing folder is no error. If it cannot be made, the error stays in ec and the open
    // below fails and throws.
    fs::create_directories(dir, ec);
    // The links sign people in: only the person running the backend reads them.
    ::chmod(dir.c_str(), 0700);
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    char stamp[32];
    // Padding to twenty digits makes text order equal number order; without it "10" would sort
    // before "9".
    std::snprintf(stamp, sizeof stamp, "%020lld", static_cast<long long>(micros));
    // The random part keeps two mails stored in the same microsecond apart.
    const std::string id = std::string(stamp) + "-" + randomToken(8);

    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char created[40];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &tm);

    nlohmann::json j = {
        {"id", id},          {"to", mail.to},     {"subject", mail.subject}, {"kind", mail.kind},
        {"text", mail.text}, {"html", mail.html}, {"links", mail.links},     {"created_at", created}};
    const std::string body = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const fs::path file = dir / (id + ".json");
    // O_EXCL makes an existing file an error, so no mail is overwritten. The mode is given at
    // creation, so there is no moment at which others could open the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + file.string());
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
    // the partial file is removed, and listMail does not meet half a message.
    while (done < body.size()) {
        const auto n = ::write(fd, body.data() + done, body.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(file.c_str());
            throw std::runtime_error("cannot write " + file.string());
        }
        done += size_t(n);
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

nlohmann::json listMail(const Settings &settings, const std::string &to)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing folder sets ec, the loop does not run and the result is an empty array: no mail
    // yet is not an error.
    for (fs::directory_iterator it(mailboxDir(settings), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json" && it->is_regular_file())
            files.push_back(it->path());
    std::sort(files.begin(), files.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename() > b.filename(); });
    auto out = nlohmann::json::array();
    const std::string want = lower(to);
    for (const auto &f : files) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        auto j = parseJson(s.str(), kStoredJsonDepth);
        if (j.is_discarded() || !j.is_object())
            continue;
        // An empty recipient switches the filter off and lists all messages.
        if (!want.empty() && lower(j.value("to", "")) != want)
            continue;
        out.push_back(std::move(j));
    }
    return out;
}

} // namespace kb::auth
