/*
 * Fetches release.json below a base address and turns it into a checked Release. The steps run in
 * a fixed order: download, parse, copy the fields, check the size, check the required fields,
 * complete a relative update_url. A failing step sets error and returns false; out may be partly
 * filled by then, so it is meant for use only after true.
 */
#include "update/release.hpp"

#include "update/http.hpp"
#include "update/json.hpp"
#include "update/paths.hpp"

#include <cmath>

namespace update {

namespace {

constexpr std::chrono::milliseconds kReleaseDeadline(60000);

// A missing key and a value of another type both give an empty string, so the check for required
// fields covers both cases.
std::string jsonString(const JsonObject& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->second.kind == 3 ? it->second.text : std::string();
}

bool isAbsoluteUrl(const std::string& s) { return s.starts_with("http://") || s.starts_with("https://"); }

} // namespace

bool fetchRelease(const std::string& baseUrl, Release& out, std::string& error, const std::atomic<bool>* cancel) {
    out = Release{};
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();

    std::string body;
    std::string httpError;
    if (!httpGetString(base + "/release.json", body, httpError, kReleaseJsonLimit, cancel, kReleaseDeadline)) {
        error = httpError;
        return false;
    }
    JsonObject obj;
    std::string jsonError;
    if (!parseJsonObject(body, obj, &jsonError)) {
        error = "release.json: " + jsonError;
        return false;
    }
    out.version = jsonString(obj, "version");
    out.file = jsonString(obj, "file");
    out.notes = jsonString(obj, "notes");
    out.update_url = jsonString(obj, "update_url");
    // Sha256::hexDigest writes lower-case digits, so the published digest is brought to the same
    // case.
    out.sha256 = toLower(jsonString(obj, "sha256"));

    const auto size = obj.find("size");
    const bool hasSize = size != obj.end();
    if (hasSize && size->second.kind == 2 && size->second.number >= 0) {
        const double rounded = std::round(size->second.number);
        // An archive is never larger than the ZIP reader accepts; infinity
        // or a huge number would not even convert.
        if (!(rounded <= static_cast<double>(kMaxArchiveSize))) {
            error = "release.json: size out of range";
            return false;
        }
        out.size = static_cast<int64_t>(rounded);
    }
    if (out.version.empty() || out.update_url.empty() || out.sha256.size() != 64 || !hasSize) {
        error = "release.json: no version, update_url, size or sha256";
        return false;
    }
    if (!isAbsoluteUrl(out.update_url)) {
        std::string rest = out.update_url;
        // update_url was found non-empty above, so front() is valid. "/a.zip" and "a.zip" both
        // become base + "/a.zip".
        if (rest.front() == '/') rest.erase(0, 1);
        out.update_url = base + "/" + rest;
    }
    return true;
}

} // namespace update
