/*
 * Streams a release's archive into the target file, hashing it on the way, and then decides
 * whether the file may stay. The sink handed to httpGet counts, hashes and writes each chunk, and
 * its flags later tell a release that doesn't match (Rejected) from a failed disk or request
 * (Error). The file is closed before the verdict, and size is compared before digest.
 */
#include "update/download.hpp"

#include "update/paths.hpp"
#include "update/sha256.hpp"

#include <fstream>

namespace update {

std::chrono::milliseconds downloadDeadline(int64_t size) {
    // A negative size counts as 0 and leaves just the margin. Multiplying before dividing keeps
    // the fraction: 16384 bytes give 500 ms, where dividing first would give 0.
    const uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
    return std::chrono::milliseconds(bytes * 1000 / kFloorBytesPerSecond) + kDeadlineMargin;
}

DownloadResult download(const Release& release, const std::filesystem::path& target, std::string& error,
                        const ProgressFn& progress, const std::atomic<bool>* cancel,
                        std::chrono::milliseconds deadline) {
    if (deadline.count() <= 0) deadline = downloadDeadline(release.size);
    std::error_code ec;
    // A failure is not reported here: the stream below then fails to open and sets the error.
    std::filesystem::create_directories(target.parent_path(), ec);

    Sha256 hasher;
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    const std::string where = toUtf8(target);
    if (!file) {
        error = "can't write " + where;
        return DownloadResult::Error;
    }
    const uint64_t expected = release.size > 0 ? static_cast<uint64_t>(release.size) : 0;
    uint64_t received = 0;
    bool tooBig = false;
    bool writeFailed = false;
    std::string httpError; // the sink's own texts travel through the HTTP layer

    const BodySink sink = [&](const char* data, uint64_t n) {
        received += n;
        // Tested before the write, so the file never grows past the announced size; with 0
        // expected, the first byte already stops the transfer.
        if (received > expected) {
            tooBig = true;
            httpError = "the download is bigger than release.json says";
            return false;
        }
        hasher.update(data, n);
        file.write(data, static_cast<std::streamsize>(n));
        if (!file) {
            writeFailed = true;
            httpError = "can't write " + where + " (disk full?)";
        }
        return static_cast<bool>(file);
    };
    const ProgressFn forward = [&](uint64_t done, uint64_t total) {
        // A total of 0 means the server announced no length, so the release's size stands in.
        if (progress) progress(done, total == 0 ? expected : total);
    };

    const bool ok = httpGet(release.update_url, sink, httpError, forward, cancel, deadline);
    file.close();
    // Buffered bytes may only fail to reach the disk at closing.
    if (ok && !file && !writeFailed) {
        writeFailed = true;
        httpError = "can't write " + where + " (disk full?)";
    }
    const auto discard = [&] { std::filesystem::remove(target, ec); };

    if (!ok || writeFailed) {
        discard();
        error = httpError;
        return tooBig ? DownloadResult::Rejected : DownloadResult::Error;
    }
    // Catches a short body that httpGet accepted because no length was announced.
    if (received != expected) {
        error = "size " + std::to_string(received) + " bytes, release.json says " + std::to_string(release.size);
        discard();
        return DownloadResult::Rejected;
    }
    const std::string digest = hasher.hexDigest();
    if (digest != release.sha256) {
        error = "SHA-256 " + digest + " doesn't match release.json's " + release.sha256;
        discard();
        return DownloadResult::Rejected;
    }
    return DownloadResult::Ok;
}

} // namespace update
