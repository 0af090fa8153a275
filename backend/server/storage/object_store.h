#pragma once
// The bytes of stored objects: one file per object version in <data>/storage, named by the
// version (a UUID the server makes), so that no caller's text ever becomes part of a path
// on disk. Object names are still checked before anything else happens.
#include "http.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb::storage {

// An object name as the hosted service accepts it: relative, '/'-separated, no empty, "."
// or ".." part, no backslash or control character, at most 1024 bytes. Returns the name
// without a leading or trailing '/' repeat, or nothing when it must be refused.
std::optional<std::string> normaliseKey(std::string_view name);

bool isVersion(std::string_view v); // a version the server made (lower-case UUID)
std::string newVersion();

class ObjectFiles {
public:
    explicit ObjectFiles(std::string dataDir);
    // Writes the bytes under the version; false with the reason on failure.
    bool write(const std::string &version, const std::string &bytes, std::string &error) const;
    std::optional<std::string> read(const std::string &version) const;
    // The file opened for sending, its size read; null when there is none.
    std::shared_ptr<FileBody> open(const std::string &version) const;
    void remove(const std::string &version) const; // a missing file is no error
    void remove(const std::vector<std::string> &versions) const;

private:
    std::string pathOf(const std::string &version) const;
    std::string m_dir;
};

} // namespace kb::storage
