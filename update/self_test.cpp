/*
 * Runs an update up to the finished download and writes the outcome as one line of JSON.
 * runUpdateTest fetches the release, compares versions and hands a newer one to testDownload,
 * which works in a temporary folder. The outcome travels in two strings, result and detail, filled
 * by the step that ended the run. A failed update is therefore reported in the line, while the
 * return value speaks only of the report itself.
 */
#include "update/self_test.hpp"

#include "update/download.hpp"
#include "update/json.hpp"
#include "update/paths.hpp"
#include "update/release.hpp"
#include "update/version.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace update {

namespace {

// A private folder with an unpredictable name.
bool makeWorkFolder(std::filesystem::path& out, std::string& error) {
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "can't find the temporary folder (" + ec.message() + ")";
        return false;
    }
    std::string templ = (tmp / "varnolet_update_test_XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the writable buffer, and templ then holds
    // the real name. The folder is open to its owner only.
    if (!mkdtemp(templ.data())) {
        error = "can't create a folder in " + toUtf8(tmp) + " (" + std::strerror(errno) + ")";
        return false;
    }
    out = templ;
    return true;
}

void testDownload(const Release& rel, std::string& result, std::string& detail) {
    std::filesystem::path work;
    if (!makeWorkFolder(work, detail)) {
        result = "error";
        return;
    }
    std::string error;
    // The offered name is used only when it has no folder part, so the file stays inside work. No
    // progress is reported and there is no cancel flag.
    const DownloadResult r = download(rel, work / u8path(isPlainFileName(rel.file) ? rel.file : "update.bin"), error, {}, nullptr);
    if (r == DownloadResult::Ok) {
        result = "downloaded";
        detail = std::to_string(rel.size) + " bytes, SHA-256 OK";
    } else {
        result = r == DownloadResult::Rejected ? "rejected" : "error";
        detail = error;
    }
    std::error_code ec;
    // The error_code form doesn't throw, so a folder that can't be removed leaves the result as it
    // is.
    std::filesystem::remove_all(work, ec);
}

} // namespace

int runUpdateTest(const std::string& baseUrl, const std::string& reportPath, const std::string& currentVersion) {
    std::string offered, result, detail;
    try {
        Release rel;
        if (!fetchRelease(baseUrl, rel, detail)) {
            result = "error";
        } else {
            offered = rel.version;
            // An equal version counts as up to date too; only a result above 0 leads to a
            // download, as in Updater::doCheck.
            if (compareVersions(offered, currentVersion) <= 0) {
                result = "up_to_date";
                detail = offered + " is not newer than " + currentVersion;
            } else {
                testDownload(rel, result, detail);
            }
        }
    } catch (const std::exception& e) {
        // An exception becomes a result as well, so the report below is still written.
        result = "error";
        detail = std::string("unexpected error: ") + e.what();
    }
    const std::string line = "{" + quoteJson("current") + ": " + quoteJson(currentVersion) + ", " +
                             quoteJson("offered") + ": " + quoteJson(offered) + ", " + quoteJson("result") + ": " +
                             quoteJson(result) + ", " + quoteJson("detail") + ": " + quoteJson(detail) + "}\n";
    std::ofstream out(u8path(reportPath), std::ios::binary | std::ios::trunc);
    out << line;
    // Closing flushes the buffer, so a write error such as a full disk shows in the stream before
    // it is tested.
    out.close();
    return out ? 0 : 1;
}

} // namespace update
