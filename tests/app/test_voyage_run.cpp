// A whole voyage of the varnolet program under Xvfb on the CPU Vulkan driver:
// a host and a joined player, both bots, each from a program folder of its
// own, shot every 5 s until the screens between dives have been seen and
// both reached the ballad; then each quits by its pause page, as a player
// would. A screen is
// known by its panel's gold top rule, whose place and length differ from
// screen to screen. The shots are kept in the test's scratch folder.

#include "assets/image.hpp"

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The gold top rule of each screen: its panel's left end, right end and top
// in units of the HUD scale (height / 900, at least 0.6), from the left edge
// or, with `centred`, from the middle; the rule is 2 units high.
struct Rule {
    const char* phase;
    bool centred;
    float x0, x1, y;
};
constexpr Rule kRules[] = {
    {"LOBBY", true, -420, 420, 50},
    {"BRIEFING", false, 40, -40, 40},  // a negative right end counts from the right edge
    {"TALLY", false, 60, -60, 50},
    {"ENDING", true, -500, 500, 40},
};

float hudScale(const assets::Image& im) {
    return std::max(static_cast<float>(im.height) / 900.0f, 0.6f);
}

bool gold(const assets::Image& im, int x, int y) {
    if (x < 0 || y < 0 || x >= im.width || y >= im.height) return false;
    const uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    const int r = p[0], g = p[1], b = p[2];
    return r >= 150 && r - b >= 45 && r >= g && g > b;
}

// The pixels whose centres the span [a, b) covers.
int firstPixel(float a) {
    return static_cast<int>(std::ceil(a - 0.5f));
}

bool hasRule(const assets::Image& im, const Rule& rule) {
    const float s = hudScale(im), W = static_cast<float>(im.width);
    const float left = rule.centred ? W / 2 + rule.x0 * s : rule.x0 * s;
    const float right = rule.centred ? W / 2 + rule.x1 * s : W + rule.x1 * s;
    const int x0 = firstPixel(left), x1 = firstPixel(right);
    const int y0 = firstPixel(rule.y * s), y1 = firstPixel((rule.y + 2) * s);
    if (y1 <= y0 || x1 - x0 < 100) return false;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!gold(im, x, y)) return false;
    // It ends where the panel does, and the panel below it is no rule.
    if (gold(im, x0 - 2, y0) || gold(im, x1 + 1, y0)) return false;
    for (int x : {x0 + 8, (x0 + x1) / 2, x1 - 8})
        if (gold(im, x, y1 + 1)) return false;
    return true;
}

// The screen of a shot, or empty.
std::string phaseOf(const assets::Image& im) {
    if (im.width < 320 || im.height < 180) return {};
    for (const Rule& rule : kRules)
        if (hasRule(im, rule)) return rule.phase;
    return {};
}

// The ballad's verses on the ENDING screen: cream text over the dark panel
// between the haul line and the bottom line, not one flat colour.
int balladPixels(const assets::Image& im) {
    const float s = hudScale(im), W = static_cast<float>(im.width), H = static_cast<float>(im.height);
    const float top = 54 * s + 1.25f * 52 * s + 1.6f * 27 * s;
    int cream = 0;
    for (int y = firstPixel(top); y < firstPixel(H - 110 * s); ++y)
        for (int x = firstPixel(W / 2 - 470 * s); x < firstPixel(W / 2 + 470 * s); ++x) {
            const uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
            if (p[0] > 170 && p[1] > 160 && p[2] > 130) ++cream;
        }
    return cream;
}

struct Player {
    std::string name;
    fs::path dir, shots;
    pid_t pid = -1;
    int seen = 0;                            // shots looked at
    std::map<std::string, std::string> found;  // phase -> first shot showing it
    int ballad = 0;                            // most verse pixels on an ENDING shot
    bool exited = false;
    int status = 0;

    // Looks at the shots written since the last look; a shot is whole once
    // the next one exists or the program has ended.
    void look() {
        for (;;) {
            char name[32];
            std::snprintf(name, sizeof name, "shot_%03d.png", seen);
            char next[32];
            std::snprintf(next, sizeof next, "shot_%03d.png", seen + 1);
            if (!fs::exists(shots / name) || (!exited && !fs::exists(shots / next))) return;
            assets::Image im;
            if (assets::loadImage((shots / name).string(), im)) {
                const std::string phase = phaseOf(im);
                if (!phase.empty() && !found.count(phase)) found[phase] = (shots / name).string();
                if (phase == "ENDING") ballad = std::max(ballad, balladPixels(im));
            }
            ++seen;
        }
    }
    bool has(const char* phase) const { return found.count(phase) > 0; }
    void poll() {
        if (exited || pid < 0) return;
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            exited = true;
            status = st;
        }
    }
    void stop() {
        poll();
        if (exited || pid < 0) return;
        ::kill(pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!exited && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            poll();
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            status = vntest::waitChild(pid);
            exited = true;
        }
    }
};

pid_t start(Player& p, std::vector<std::string> args) {
    const fs::path exe = vntest::installProgram(p.dir);
    args.insert(args.begin(), {exe.string(), "--windowed", "--size", "640x360", "--name", p.name, "--mute",
                               "--screenshots", p.shots.string(), "5", "--quit-after", "900"});
    return vntest::spawnChild(args, p.dir / "run.out", p.dir / "run.err",
                              {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "JACK_NO_START_SERVER=1"}, {});
}

// Keys to one program's window as a player presses them: each held 100 ms.
// Returns what went wrong, or empty.
std::string pressKeys(const Player& p, const std::vector<std::string>& keys) {
    const vntest::ChildResult found = vntest::runChild(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(p.pid)}, p.dir);
    std::istringstream ids(found.out);
    std::string window;
    ids >> window;
    if (window.empty()) return "no window of pid " + std::to_string(p.pid) + ": " + found.err;
    std::vector<std::string> argv = {"/usr/bin/xdotool", "mousemove", "0", "0", "windowfocus", window, "sleep", "0.3"};
    for (const std::string& key : keys)
        argv.insert(argv.end(), {"keydown", key, "sleep", "0.1", "keyup", key, "sleep", "0.4"});
    const vntest::ChildResult sent = vntest::runChild(argv, p.dir);
    return sent.exited && sent.code == 0 ? std::string() : "xdotool: " + sent.err;
}

// Quits by the pause page (Escape, Up to QUIT, Enter); the exit status, or
// -1 when the program is still running 60 s later.
int quitByPausePage(Player& p) {
    p.poll();
    if (p.exited) return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
    const std::string error = pressKeys(p, {"Escape", "Up", "Return"});
    EXPECT_EQ(error, "") << p.name;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.exited && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.poll();
    }
    if (!p.exited) return -1;
    return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
}

// The synced flags of the trace lines, in order.
std::vector<int> syncedFlags(const std::string& out) {
    static const std::regex trace(R"(trace t=\d+ phase=\w+ .* synced=(\d))");
    std::vector<int> flags;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), trace); it != std::sregex_iterator(); ++it)
        flags.push_back(std::stoi((*it)[1]));
    return flags;
}

TEST(VoyageRun, HostAndJoinedPlayerSailToTheBalladAndQuitByThePausePage) {
    const fs::path root = vntest::scratchDir();
    Player host{"Anne", root / "host", root / "host" / "shots"};
    Player crew{"Mary", root / "crew", root / "crew" / "shots"};
    fs::create_directories(host.dir);
    fs::create_directories(crew.dir);
    host.pid = start(host, {"--host", "--bot", "--bot-sing", "--short", "--auto-sail", "2"});
    ASSERT_GT(host.pid, 0);

    // The joined player comes aboard after the host's second shot, so the
    // host is shot alone in the lobby first.
    const auto begun = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - begun; };
    while (!fs::exists(host.shots / "shot_001.png") && elapsed() < std::chrono::seconds(180)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.poll();
        if (host.exited) break;
    }
    const std::string hostErr = vntest::readFile(host.dir / "run.err");
    if (hostErr.find("host: ") != std::string::npos) {
        host.stop();
        GTEST_SKIP() << "the game port is taken on this machine: " << hostErr;
    }
    ASSERT_TRUE(fs::exists(host.shots / "shot_001.png")) << hostErr;
    crew.pid = start(crew, {"--join", "127.0.0.1", "--bot", "--bot-sing"});
    ASSERT_GT(crew.pid, 0);

    // The host is shot in the lobby (it sets sail as soon as the joined
    // player is aboard) and both at the ending. A briefing or a tally ends
    // once everyone is ready, often within 5 s, so a shot of it is reported
    // when one fell in it, not required. Both trace the ending and show the
    // ballad.
    auto traced = [](const Player& p) {
        return vntest::readFile(p.dir / "run.out").find("phase=ENDING") != std::string::npos;
    };
    auto done = [&] {
        return host.has("LOBBY") && host.has("ENDING") && crew.has("ENDING") && host.ballad > 0 &&
               crew.ballad > 0 && traced(host) && traced(crew);
    };
    // A voyage that never ends stops at the programs' own limit of 900 s
    // of frame time (the worst voyage, two random and two story dives, ends
    // well before). Frame time runs slower than real time once a loaded
    // machine's frames take over a tenth of a second: this bound is only a
    // backstop.
    while (!done() && !(host.exited || crew.exited) && elapsed() < std::chrono::seconds(1500)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        host.poll();
        crew.poll();
        host.look();
        crew.look();
    }
    // The joined player leaves first, then the host, each by its pause page.
    const int crewCode = quitByPausePage(crew);
    const int hostCode = quitByPausePage(host);
    host.stop();
    crew.stop();
    host.look();
    crew.look();

    for (const Player* p : {&host, &crew}) {
        for (const auto& [phase, shot] : p->found) std::printf("%s %s: %s\n", p->name.c_str(), phase.c_str(), shot.c_str());
        std::printf("%s: %d shots, %d verse pixels on the ending\n", p->name.c_str(), p->seen, p->ballad);
        const std::string out = vntest::readFile(p->dir / "run.out");
        const std::string err = vntest::readFile(p->dir / "run.err");
        for (const char* bad : {"Fatal", "CRASH"}) {
            EXPECT_EQ(err.find(bad), std::string::npos) << p->name << ":\n" << err;
            EXPECT_EQ(out.find(bad), std::string::npos) << p->name;
        }
        EXPECT_NE(out.find("phase=ENDING"), std::string::npos) << p->name << " never traced the ending";
        EXPECT_GT(p->ballad, 200) << p->name << ": no ballad on an ENDING shot";
        EXPECT_FALSE(WIFSIGNALED(p->status) && WTERMSIG(p->status) != SIGTERM)
            << p->name << " died of signal " << WTERMSIG(p->status);
    }
    EXPECT_EQ(crewCode, 0) << "the joined player quits by its pause page";
    EXPECT_EQ(hostCode, 0) << "the host quits by its pause page";
    // The joined player's clock is synced from its third trace on.
    const std::vector<int> synced = syncedFlags(vntest::readFile(crew.dir / "run.out"));
    ASSERT_GT(synced.size(), 2u);
    for (std::size_t i = 2; i < synced.size(); ++i) EXPECT_EQ(synced[i], 1) << "trace " << i;
    for (const Player* p : {&host, &crew})
        for (const char* phase : {"BRIEFING", "TALLY"})
            if (!p->has(phase)) std::printf("no shot of %s fell in a %s\n", p->name.c_str(), phase);
    EXPECT_TRUE(host.has("LOBBY")) << "no shot of the host's lobby in " << host.shots << " (" << host.seen << " shots)";
    for (const Player* p : {&host, &crew})
        EXPECT_TRUE(p->has("ENDING")) << "no shot of " << p->name << "'s ending in " << p->shots << " (" << p->seen
                                      << " shots)";
}

}  // namespace
