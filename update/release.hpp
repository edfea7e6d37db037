#pragma once
// The release description "release.json" on the release site.

#include <atomic>
#include <cstdint>
#include <string>

namespace update {

struct Release {
    std::string version;
    std::string file;       // suggested archive name; used only when plain and safe
    std::string sha256;     // 64 hex digits, lower case
    std::string notes;
    std::string update_url; // absolute address of the archive
    int64_t size = 0;       // exact archive size in bytes
};

inline constexpr uint64_t kReleaseJsonLimit = 1048576;
inline constexpr int64_t kMaxArchiveSize = 2147483647;

// Fetches base + "/release.json" (trailing '/' of base trimmed) and
// validates it. The fetch stops when *cancel is set and after an overall
// deadline, so a slow server never holds up the caller for long.
bool fetchRelease(const std::string& baseUrl, Release& out, std::string& error,
                  const std::atomic<bool>* cancel = nullptr);

} // namespace update
