#pragma once
// Publishes a release on the loopback test server: release.json under a base
// path, and the archive it names.

#include "http_server.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace testhttp {

struct Published {
    std::string version;
    std::string archive;                      // the bytes served as the archive
    std::string file = "update.zip";          // release.json's "file"
    std::string archivePath = "files/archive.zip"; // below the base, as release.json's relative update_url
    std::optional<std::string> sha256;        // instead of the archive's real digest
    std::optional<int64_t> size;              // instead of the archive's real size
};

// Serves base + "/release.json" and base + "/" + archivePath; base is a path
// such as "" or "/site". Returns the release.json text.
std::string publishRelease(HttpServer& server, const std::string& base, const Published& release);

} // namespace testhttp
