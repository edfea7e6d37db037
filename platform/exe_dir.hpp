#pragma once
// Where the running program lives; everything it keeps beside itself
// (settings, logs, crash reports, assets, shaders) is found from here.

#include <filesystem>

namespace platform {

// Full path of the running executable (symbolic links resolved); empty when
// the system does not tell.
std::filesystem::path exePath();

// The executable's folder; empty when the executable's path is unknown.
std::filesystem::path exeDir();

// exeDir joined with "screenshots".
std::filesystem::path screenshotsDir();

}  // namespace platform
