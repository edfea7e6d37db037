#pragma once
// Replacing the program's files with a verified release, with rollback, and
// the clean-up of the files set aside.

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace update {

// (destination, backup) of each file moved into place; backup empty when
// nothing was there before.
using PlacedList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Extracts the archive into ".update/new" and moves every new file into the
// install folder, the program last. A journal of every move is on the disk
// before the first one; each old file is first kept under a backup name by a
// hard link, then the new one renamed over it, so no path is ever missing or
// half-written. Any failure puts the folder back as it was; a process cut
// off anywhere is settled by recoverInstall at the next start.
bool installUpdate(const std::filesystem::path& archive, const std::filesystem::path& installDir,
                   const std::string& exeName, std::string& error, const std::atomic<bool>* cancel = nullptr);

// Settles an installation whose journal does not end in "done": completed
// when every file had already been moved, otherwise rolled back in full.
// Returns one line for the log saying which, or empty when there was none.
std::string recoverInstall(const std::filesystem::path& installDir);

// Undoes the placed list in reverse order; false when something could not be
// put back.
bool undoMoves(const PlacedList& placed);

// User files (saves, screenshots, settings, logs, dumps, pictures) and the
// updater's own files, which an installation never touches.
bool isKeptPath(const std::string& relative);

// The first usable of p.update-old, p.update-old2 ... p.update-old99 (a taken
// name is freed when it can be deleted); empty when none is usable.
std::filesystem::path backupName(const std::filesystem::path& p);

// True for a backup file name (".update-old" or ".update-old2" to 99 at the end).
bool isBackupName(const std::string& fileName);

// Makes installDir/".update" a real folder (a link in its place is removed);
// true when it is one.
bool makeWorkFolder(const std::filesystem::path& installDir);

void writeLines(const std::filesystem::path& p, const std::vector<std::string>& lines);
std::vector<std::string> readLines(const std::filesystem::path& p);

// The version that the last installation put in place, as recorded in
// ".update/installed.txt" (which the clean-up keeps); empty when none is.
// A program that reports another version was given a release that lies
// about itself, and must not install it again and again.
std::string installedVersion(const std::filesystem::path& installDir);
bool recordInstalledVersion(const std::filesystem::path& installDir, const std::string& version);

// Deletes the files listed in ".update/cleanup.txt"; true when nothing is left.
// Only set-aside files inside installDir are ever deleted.
bool cleanupLeftovers(const std::filesystem::path& installDir);

} // namespace update
