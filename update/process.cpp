/*
 * Remembers how the process was started and can launch an executable the same way. One
 * StartupState holds the program's path, its command line and copies of descriptors 0 to 2, and
 * the accessors and restart() all read from it. restart() builds the arguments, the signal state
 * and the descriptor list, then spawns. It doesn't end the running process, which is left to the
 * caller.
 */
#include "update/process.hpp"

#include "platform/exe_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace update {

namespace {

const char* const kJustUpdated = "--just-updated";

// The kernel ends each argument with a NUL byte, so "app\0-x\0" gives "app" and "-x", and empty
// arguments are kept. A file that can't be read gives an empty list.
std::vector<std::string> readCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// Copies of the standard streams as they were at start-up, before logging
// redirects them: the new process gets the console, not our log pipe.
struct StartupState {
    std::filesystem::path exe = platform::exePath();
    std::vector<std::string> args = readCommandLine();
    // The 3 asks for a free number from 3 up, so a copy never lands in a closed standard slot. A
    // stream that is closed at start-up gives -1, which restart() skips.
    int stdFds[3] = {fcntl(0, F_DUPFD_CLOEXEC, 3), fcntl(1, F_DUPFD_CLOEXEC, 3), fcntl(2, F_DUPFD_CLOEXEC, 3)};
};

// A local static is built on the first call, so the state is there even when another file's
// initialiser asks for it first.
const StartupState& startup() {
    static const StartupState state;
    return state;
}

// Taken before main runs.
const StartupState& g_startupAtLoad = startup();

} // namespace

const std::filesystem::path& exePath() { return startup().exe; }

const std::vector<std::string>& startupArguments() { return startup().args; }

std::vector<std::string> restartArguments(std::vector<std::string> args) {
    bool present = false;
    // Starts at 1 because argv[0] is the program's name. The new process inherits this command
    // line, so without the test the flag would pile up with each restart.
    for (size_t i = 1; i < args.size(); ++i) present = present || args[i] == kJustUpdated;
    if (!present) args.emplace_back(kJustUpdated);
    return args;
}

bool restart(const std::filesystem::path& exe, std::string& error) {
    (void)g_startupAtLoad;
    const StartupState& s = startup();
    std::vector<std::string> args = s.args;
    // An unreadable command line still has to yield an argv[0].
    if (args.empty()) args.push_back(exe.string());
    args = restartArguments(std::move(args));
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A fresh signal state: blocked or ignored signals would be inherited.
    posix_spawnattr_t attr;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The posix_spawn functions return the error number instead of setting errno.
    int rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        error = "can't start the new version (error " + std::to_string(rc) + ")";
        return false;
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    rc = posix_spawn_file_actions_init(&actions);
    if (rc == 0) {
        for (int fd = 0; fd < 3 && rc == 0; ++fd) {
            if (s.stdFds[fd] >= 0) rc = posix_spawn_file_actions_adddup2(&actions, s.stdFds[fd], fd);
        }
        // Must follow the dup2 actions: they run in the order added, and the saved copies
        // themselves have numbers from 3 up.
        if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (rc == 0) {
            pid_t pid = 0;
            rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "can't start the new version (error " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

} // namespace update
