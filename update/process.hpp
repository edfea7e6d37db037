#pragma once
// The running program's path and the restart into an installed update.

#include <filesystem>
#include <string>
#include <vector>

namespace update {

// The executable's full path, read once when the program starts (before an
// installation can rename the running file). Empty when it can't be read.
const std::filesystem::path& exePath();

// The command line the program was started with (argv[0] first).
const std::vector<std::string>& startupArguments();

// The arguments for the new process: args with "--just-updated" appended
// unless an argument after the first already is "--just-updated".
std::vector<std::string> restartArguments(std::vector<std::string> args);

// Starts exe with the start-up command line plus "--just-updated", no shell,
// the console's own standard streams and no other descriptor inherited.
// False with "can't start the new version (error N)" on failure.
bool restart(const std::filesystem::path& exe, std::string& error);

} // namespace update
