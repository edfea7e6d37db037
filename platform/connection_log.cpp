/*
 * Prints connection messages and appends them, time-stamped, to a file that is moved aside once it
 * grows too large. Rotation is checked before each append, and the file is opened and closed per
 * line.
 */
#include "platform/connection_log.hpp"

#include "platform/log.hpp"
#include "platform/log_state.hpp"

#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>

namespace platform {

namespace {
constexpr std::uintmax_t kRotateAbove = 524288;
}

void appendConnectionLog(const std::filesystem::path& folder, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path current = folder / "connections.log";
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present; its size
    // cannot be read, and it is renamed away like an oversized file. A file of exactly 524288
    // bytes stays.
    if (fs::exists(fs::symlink_status(current, ec))) {
        std::error_code sizeEc;
        std::uintmax_t size = fs::file_size(current, sizeEc);
        if (sizeEc || size > kRotateAbove) {
            std::error_code renameEc;
            fs::rename(current, folder / "connections.old.log", renameEc);
        }
    }
    const std::string line = localTimeString("%Y-%m-%d %H:%M:%S") + "  " + text + "\n";
    std::lock_guard<std::mutex> lock(detail::logState().file.mutex());
    std::ofstream out(current, std::ios::app | std::ios::binary);
    if (out) out << line;
}

void logConnection(const std::string& text) {
    std::cout << "[connection] " << text << std::endl;
    const std::filesystem::path& dir = detail::logState().logDir;
    if (!dir.empty()) appendConnectionLog(dir, text);
}

}  // namespace platform
