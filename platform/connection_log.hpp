#pragma once
// A small separate log of network connections, kept beside the main log and
// rotated once it passes 512 KiB.

#include <filesystem>
#include <string>

namespace platform {

// "[connection] " and the text on standard output, and a time-stamped line in
// "connections.log" beside the log.
void logConnection(const std::string& text);

// The file part alone, in the given folder (the log's folder for logConnection).
void appendConnectionLog(const std::filesystem::path& folder, const std::string& text);

}  // namespace platform
