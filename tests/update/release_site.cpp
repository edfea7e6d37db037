/*
 * Builds the release.json text for a test release and registers both it and the archive on the
 * test server.
 */
#include "release_site.hpp"

#include "update/json.hpp"
#include "update/sha256.hpp"

namespace testhttp {

std::string publishRelease(HttpServer& server, const std::string& base, const Published& r) {
    // An override changes only the JSON; the archive is served as it is, so the two can be made to
    // disagree.
    const std::string digest = r.sha256 ? *r.sha256 : update::sha256Hex(r.archive);
    const int64_t size = r.size ? *r.size : static_cast<int64_t>(r.archive.size());
    const std::string json = "{\"version\": " + update::quoteJson(r.version) + ", \"file\": " +
                             update::quoteJson(r.file) + ", \"sha256\": " + update::quoteJson(digest) +
                             ", \"size\": " + std::to_string(size) + ", \"update_url\": " +
                             update::quoteJson(r.archivePath) + ", \"notes\": \"test release\"}\n";
    server.serve(base + "/release.json", json);
    server.serve(base + "/" + r.archivePath, r.archive);
    return json;
}

} // namespace testhttp
