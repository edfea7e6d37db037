#pragma once
// Helpers for tests that work with files and child processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vntest {

namespace fs = std::filesystem;

// A fresh, empty folder for the running test case, under the build's scratch
// folder (test names are unique, so parallel tests never share one).
inline fs::path scratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    fs::path dir = fs::path(VN_TEST_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Files of a folder whose names end with `ext`, sorted.
inline std::vector<std::string> filesWith(const fs::path& dir, const std::string& ext) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ChildResult {
    bool exited = false;  // ended through exit (code), else killed by `signal`
    int code = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Options that let a crash test's own signal handlers run under
// AddressSanitizer, which otherwise takes the fatal signals itself.
inline const char* kCrashAsanOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
    "handle_sigill=0:detect_leaks=0";

// Starts a program (no shell) with the current environment, minus the names
// in `unset`, plus the NAME=value entries of `set`; standard input is
// /dev/null, standard output and error go to the two files. Returns its pid,
// or -1 with the reason in `error`.
inline pid_t spawnChild(const std::vector<std::string>& argv, const fs::path& outPath, const fs::path& errPath,
                        const std::vector<std::string>& set, const std::vector<std::string>& unset,
                        std::string* error = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : unset) drop = drop || u == name;
        for (const auto& s : set) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> envp, args;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) return pid;
    if (error) *error = std::strerror(rc);
    return -1;
}

// Waits for a started child; its raw wait status.
inline int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs a program like spawnChild and waits for it; standard output and error
// are captured through files in `dir`.
inline ChildResult runChild(const std::vector<std::string>& argv, const fs::path& dir,
                            const std::vector<std::string>& set = {},
                            const std::vector<std::string>& unset = {}) {
    const fs::path outPath = dir / "child.out";
    const fs::path errPath = dir / "child.err";
    std::string error;
    const pid_t pid = spawnChild(argv, outPath, errPath, set, unset, &error);
    ChildResult r;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << error;
        return r;
    }
    const int status = waitChild(pid);
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

}  // namespace vntest
