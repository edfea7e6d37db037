#include "platform/exe_dir.hpp"

#include <string>
#include <unistd.h>

namespace platform {

std::filesystem::path exePath() {
    // readlink does not say how long the target is: grow until it fits.
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::filesystem::path exeDir() {
    std::filesystem::path p = exePath();
    return p.empty() ? p : p.parent_path();
}

std::filesystem::path screenshotsDir() {
    return exeDir() / "screenshots";
}

}  // namespace platform
