#pragma once
// Streams a release's archive into a file and accepts it only with exactly
// the announced size and SHA-256.

#include "update/http.hpp"
#include "update/release.hpp"

#include <atomic>
#include <filesystem>
#include <string>

namespace update {

enum class DownloadResult : int {
    Ok = 0,       // the file holds exactly the announced bytes
    Rejected = 1, // larger than announced, another size or another digest
    Error = 2,    // not writable, the request failed, or cancelled
};

// Anything but Ok leaves no file behind.
DownloadResult download(const Release& release, const std::filesystem::path& target, std::string& error,
                        const ProgressFn& progress, const std::atomic<bool>* cancel);

} // namespace update
