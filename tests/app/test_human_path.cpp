// Two varnolet programs started as a person starts them, without switches,
// driven by keys alone under one Xvfb: one hosts from the title page, the
// other joins it by address, the host starts the game, and both quit by
// their pause pages.

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A program folder of its own, with a settings file of a player who has
// calibrated, plays in a window and has no join-code server.
fs::path installProgram(const fs::path& dir) {
    const fs::path exe = vntest::installProgram(dir);
    vntest::writeFile(dir / "settings.txt", "calibrated = 1\nfullscreen = 0\nrendezvous = \n");
    return exe;
}

struct Program {
    fs::path dir;
    pid_t pid = -1;
    std::string window;
    bool exited = false;
    int status = 0;

    std::string out() const { return vntest::readFile(dir / "run.out"); }
    std::string err() const { return vntest::readFile(dir / "run.err"); }
    void poll() {
        if (exited || pid < 0) return;
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    // Its visible window, once the first frame has shown it.
    bool findWindow() {
        for (int i = 0; i < 600 && window.empty(); ++i) {
            poll();
            if (exited) return false;
            const vntest::ChildResult r = vntest::runChild(
                {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, dir);
            std::istringstream(r.out) >> window;
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !window.empty();
    }
    // xdotool commands on this window, after giving it the keyboard. The
    // menus look at the keys once a frame, and a frame on the CPU driver of
    // a busy machine (or a sanitizer build) can take a few hundred ms: each
    // key is held longer than that.
    void send(std::vector<std::string> commands) {
        std::vector<std::string> argv = {"/usr/bin/xdotool", "mousemove", "0", "0", "windowfocus", window, "sleep", "0.3"};
        argv.insert(argv.end(), commands.begin(), commands.end());
        const vntest::ChildResult r = vntest::runChild(argv, dir);
        EXPECT_TRUE(r.exited && r.code == 0) << r.err;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> commands;
        for (const std::string& key : names)
            commands.insert(commands.end(), {"keydown", key, "sleep", "0.6", "keyup", key, "sleep", "0.6"});
        send(commands);
    }
    // "type" takes every word after it as text: it comes last.
    void type(const std::string& text) {
        send({"type", "--delay", "150", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    template <class Done>
    bool waitFor(Done done, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            poll();
            if (exited) break;
        }
        return done();
    }
    int quitByPausePage() {
        poll();
        if (!exited) keys({"Escape", "Up", "Return"});
        waitFor([&] { return exited; }, 30);
        if (!exited) {
            ::kill(pid, SIGKILL);
            status = vntest::waitChild(pid);
            exited = true;
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

Program start(const fs::path& dir) {
    Program p;
    p.dir = dir;
    const fs::path exe = installProgram(dir);
    std::vector<std::string> argv = {exe.string()};
    if (std::getenv("VN_DEBUG_SHOTS")) argv.insert(argv.end(), {"--screenshots", (dir / "shots").string(), "1"});
    p.pid = vntest::spawnChild(argv, dir / "run.out", dir / "run.err",
                               {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "JACK_NO_START_SERVER=1"}, {});
    return p;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(HumanPath, HostByTheMenusJoinByAddressPlayAndQuit) {
    const fs::path root = vntest::scratchDir();
    Program host = start(root / "host");
    Program joiner = start(root / "joiner");
    ASSERT_GT(host.pid, 0);
    ASSERT_GT(joiner.pid, 0);
    ASSERT_TRUE(host.findWindow()) << host.err();
    ASSERT_TRUE(joiner.findWindow()) << joiner.err();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Title page: S'ENTRAÎNER, CALIBRER, DISPLAY NAME, HOST GAME, JOIN GAME, ...
    host.keys({"Down", "Down"});
    host.type("Anne");
    host.keys({"Return", "Return"});  // the name is done: HOST GAME
    ASSERT_TRUE(host.waitFor([&] { return has(host.out(), "Hosting on UDP port 27155"); }, 20))
        << host.out() << host.err();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    joiner.keys({"Down", "Down", "Down", "Down", "Return"});  // JOIN GAME
    joiner.type("127.0.0.1");
    joiner.keys({"Return"});
    ASSERT_TRUE(joiner.waitFor([&] { return has(joiner.out(), "Connected to 127.0.0.1"); }, 20))
        << joiner.out() << joiner.err();

    host.keys({"Down", "Return"});  // PLAY
    // A game traces every 5 s.
    EXPECT_TRUE(host.waitFor([&] { return has(host.out(), "phase=LOBBY") && has(host.out(), " me=0 "); }, 30))
        << host.out();
    EXPECT_TRUE(joiner.waitFor([&] { return has(joiner.out(), "phase=LOBBY") && has(joiner.out(), " me=1 "); }, 30))
        << joiner.out();
    const std::string settings = vntest::readFile(joiner.dir / "settings.txt");
    EXPECT_TRUE(has(settings, "join = 127.0.0.1\r\n")) << settings;
    EXPECT_TRUE(has(vntest::readFile(host.dir / "settings.txt"), "name = ANNE")) << "the name typed is kept";

    EXPECT_EQ(joiner.quitByPausePage(), 0) << joiner.err();
    EXPECT_EQ(host.quitByPausePage(), 0) << host.err();
    for (const Program* p : {&host, &joiner}) {
        EXPECT_FALSE(has(p->err(), "Fatal")) << p->err();
        EXPECT_FALSE(has(p->err(), "CRASH")) << p->err();
    }
}

}  // namespace
