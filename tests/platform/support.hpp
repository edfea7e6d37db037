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
#include <signal.h>
#include <sstream>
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

// The stacks of every thread of a running process, from gdb when it is
// installed: what a test shows when a program it started stops moving.
inline std::string stacksOf(pid_t pid, const fs::path& dir);
inline std::vector<pid_t> processTree(pid_t pid);

// Waits for a started child at most `seconds`; a child still running then
// is reported with its stacks and killed. Its raw wait status, or -1.
inline int waitChildFor(pid_t pid, double seconds, const fs::path& dir, std::string* stuck = nullptr) {
    for (double waited = 0; waited < seconds; waited += 0.05) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        ::usleep(50000);
    }
    const std::string report = stacksOf(pid, dir);
    if (stuck) *stuck = report;
    for (pid_t p : processTree(pid)) ::kill(p, SIGKILL);
    waitChild(pid);
    return -1;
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

// The process and its children (a script that runs the program, the
// program's own helpers).
inline std::vector<pid_t> processTree(pid_t pid) {
    std::vector<pid_t> tree = {pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::string task = "/proc/" + std::to_string(tree[i]) + "/task/";
        std::error_code ec;
        for (const auto& t : fs::directory_iterator(task, ec)) {
            std::istringstream children(readFile(t.path() / "children"));
            for (pid_t c = 0; children >> c;) tree.push_back(c);
        }
    }
    return tree;
}

inline std::string stacksOf(pid_t pid, const fs::path& dir) {
    std::string report;
    const bool gdb = ::access("/usr/bin/gdb", X_OK) == 0;
    for (pid_t p : processTree(pid)) {
        std::string name = readFile("/proc/" + std::to_string(p) + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        report += "--- " + std::to_string(p) + " " + name + "\n";
        if (!gdb || name == "sh" || name == "Xvfb") continue;
        const ChildResult r =
            runChild({"/usr/bin/gdb", "-q", "-batch", "-p", std::to_string(p), "-ex", "thread apply all bt 30"}, dir);
        report += r.out;
    }
    return report;
}

}  // namespace vntest
