#pragma once
// The program's log: a file beside the executable that copies everything
// written to standard output and standard error, each line behind its time.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct InitInfo {
    std::string appName;     // banner and message-box captions
    std::string version;     // banner
    std::string filePrefix;  // first part of the log and crash-report names
    // Where logs and crash reports go; empty means the executable's folder.
    std::filesystem::path folder;
};

// Opens this run's log file, copies the console streams into it, installs the
// crash and terminate handlers, prunes old logs (10 kept) and crash reports
// (3 kept) and writes the start banner. Call once, first thing.
void initLogging(const InitInfo& info);

// This run's log file; empty when none could be opened.
std::string logPath();

// Writes s to the log file unchanged (no time prefix) and flushes it.
void writeLogRaw(const std::string& s);

// A text as a log line may carry it: control bytes (C0, DEL and the UTF-8
// C1 range) become \xNN, so a file name cannot move the cursor, clear the
// terminal or start a line of its own.
std::string printable(std::string_view text);

// The current local time through strftime (at most 63 characters).
std::string localTimeString(const char* format);

// The kernel's name, release, version and machine, from uname(2).
std::string osVersionString();

// Deletes the oldest files of `folder` named prefix + "_" ... + extension
// (sorted by name) until `keep` remain. `spare` (this run's own file) is never
// deleted. Other names are left alone; failures are ignored.
void pruneFiles(const std::filesystem::path& folder, const std::string& extension,
                std::size_t keep, const std::string& prefix,
                const std::filesystem::path& spare = {});

}  // namespace platform
