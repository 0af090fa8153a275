/*
 * Keeps each object's bytes in one file under the data folder's storage directory, named by a
 * version and not by the object's key. newVersion() makes such a name, isVersion() checks its
 * shape, and the file methods test it before they touch a path. write() goes through a temporary
 * file and a rename, so readers find a whole file or none. normaliseKey() checks the client's key
 * separately; that key plays no part in the paths here.
 */
#include "object_store.h"

#include <openssl/rand.h>

#include <stdexcept>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::storage {

// Accepts or refuses, but doesn't repair: an accepted key comes back unchanged. "a/b.png" passes,
// while "/a", "a//b", "a/../b" and "a/" are refused, the last because an empty part follows its
// slash.
std::optional<std::string> normaliseKey(std::string_view name)
{
    if (name.empty() || name.size() > 1024 || name.front() == '/')
        return std::nullopt;
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const auto part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        for (const char c : part) {
            // As a signed char, a UTF-8 byte such as 0xc3 would be negative and fall below 0x20;
            // unsigned, it passes.
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || c == '\\')
                return std::nullopt;
        }
        if (!out.empty())
            out += '/';
        out += part;
        if (end == name.size())
            break;
        start = end + 1;
    }
    return out;
}

// Lower-case hex digits with dashes at 8, 13, 18 and 23. No slash or dot can pass, so a version
// can't lead out of the storage directory.
bool isVersion(std::string_view v)
{
    if (v.size() != 36)
        return false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string newVersion()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw std::runtime_error("no random bytes");
    // Sets the version and variant bits of a random UUID: 0xff in byte 6 becomes 0x4f, and 0xff in
    // byte 8 becomes 0xbf.
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    // 36 characters and the closing zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

ObjectFiles::ObjectFiles(std::string dataDir) : m_dir(std::move(dataDir) + "/storage") {}

// Throws on a malformed version. read(), open() and remove() test it first and so report it
// quietly; write() lets the exception through.
std::string ObjectFiles::pathOf(const std::string &version) const
{
    if (!isVersion(version))
        throw std::invalid_argument("not an object version");
    return m_dir + "/" + version;
}

bool ObjectFiles::write(const std::string &version, const std::string &bytes, std::string &error) const
{
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    const auto final = pathOf(version);
    // In the same directory as the final name, since a rename can't cross file systems.
    const auto part = final + ".part";
    // On disk before the rename: after a crash the name holds the whole file or is absent.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // write() may take fewer bytes than offered, so the loop continues from `done`. An interrupted
    // call is repeated; a result of 0 counts as failure, which keeps the loop from spinning.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // Has to come before close(), which may overwrite errno.
    if (!ok)
        error = "cannot write " + part + ": " + std::strerror(errno);
    // close() can report a late write error. It counts only if all went well so far, so the first
    // message is kept.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write " + part + ": " + std::strerror(errno);
    }
    if (!ok) {
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::rename(part, final, ec);
    if (ec) {
        error = "cannot rename " + part + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    // And the rename itself.
    if (const int dir = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Loads the whole object into memory. An empty object gives an empty string, a missing one gives
// nothing.
std::optional<std::string> ObjectFiles::read(const std::string &version) const
{
    if (!isVersion(version))
        return std::nullopt;
    std::ifstream f(pathOf(version), std::ios::binary);
    if (!f)
        return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return std::move(s).str();
}

std::shared_ptr<FileBody> ObjectFiles::open(const std::string &version) const
{
    if (!isVersion(version))
        return nullptr;
    auto file = std::make_shared<FileBody>();
    file->fd = ::open(pathOf(version).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat asks the opened descriptor, not the path, so the size belongs to the very file that
    // will be read, even if the name changes meanwhile.
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    file->size = std::uint64_t(st.st_size);
    return file;
}

// Without a result: a malformed version, a missing file and a failed removal all pass silently, so
// removing twice does no harm.
void ObjectFiles::remove(const std::string &version) const
{
    if (!isVersion(version))
        return;
    std::error_code ec;
    std::filesystem::remove(pathOf(version), ec);
}

void ObjectFiles::remove(const std::vector<std::string> &versions) const
{
    for (const auto &v : versions)
        remove(v);
}

} // namespace kb::storage
