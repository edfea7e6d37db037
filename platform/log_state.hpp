#pragma once
// Process-wide logging state shared by the log, the crash handlers and the
// connection log. Internal to the platform library.

#include "platform/signal_safe.hpp"
#include "platform/tee_buf.hpp"

#include <filesystem>
#include <string>

namespace platform::detail {

struct LogState {
    std::string appName;
    std::string version;
    std::string filePrefix;
    std::filesystem::path logDir;  // empty while unknown
    std::string logPath;           // empty when no log file opened
    LogFile file;

    // Copies prepared for the signal handler, which may not allocate.
    sigsafe::Text<128> appNameC;
    sigsafe::Text<128> versionC;
    sigsafe::Text<128> prefixC;
    sigsafe::PathText logDirC;
    sigsafe::PathText logPathC;
    sigsafe::PathText exeNameC;  // the executable's file name
    long utcOffset = 0;          // local time minus UTC at start-up, seconds
};

// The one instance; never destroyed, so handlers can use it to the very end.
LogState& logState();

// Installs the signal and terminate handlers (crash.cpp).
void installCrashHandlers();

// Sends C stdio's stdout and stderr through the two console copies.
void teeCStdio(std::streambuf* out, std::streambuf* err);

}  // namespace platform::detail
