#pragma once
// Streams a release's archive into a file and accepts it only with exactly
// the announced size and SHA-256.

#include "update/http.hpp"
#include "update/release.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace update {

enum class DownloadResult : int {
    Ok = 0,       // the file holds exactly the announced bytes
    Rejected = 1, // larger than announced, another size or another digest
    Error = 2,    // not writable, the request failed, or cancelled
};

// The whole download must go at least this fast on average, with a margin
// for the connection and the server's start: a server that trickles bytes
// never holds the updater or the self-test for ever.
inline constexpr uint64_t kFloorBytesPerSecond = 32768;
inline constexpr std::chrono::seconds kDeadlineMargin{60};

// The overall time allowed for an archive of size bytes (1,000,000 bytes:
// about 90.5 s).
std::chrono::milliseconds downloadDeadline(int64_t size);

// Anything but Ok leaves no file behind. A deadline of zero is
// downloadDeadline of the release's size.
DownloadResult download(const Release& release, const std::filesystem::path& target, std::string& error,
                        const ProgressFn& progress, const std::atomic<bool>* cancel,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(0));

} // namespace update
