// A whole voyage of the varnolet program under Xvfb on the CPU Vulkan driver:
// a host and a joined player, both bots, until each screen between dives has
// been shot. A screen is known by its panel's gold top rule, whose place and
// length differ from screen to screen. The shots are kept in the test's
// scratch folder.

#include "assets/image.hpp"

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A program folder of its own, with the build's shaders, fonts, sounds and songs.
fs::path installProgram(const fs::path& dir) {
    const fs::path built(VN_PROGRAM_DIR);
    fs::create_directories(dir / "assets");
    fs::copy_file(built / "varnolet", dir / "varnolet");
    fs::create_directory_symlink(built / "shaders", dir / "shaders");
    for (const char* sub : {"fonts", "sfx", "shanties"})
        if (fs::exists(built / "assets" / sub)) fs::create_directory_symlink(built / "assets" / sub, dir / "assets" / sub);
    return dir / "varnolet";
}

// The gold top rule of each screen at 1280 x 720 (scale 0.8): two pixel rows
// from y, from x0 to x1 (excluded).
struct Rule {
    const char* phase;
    int y, x0, x1;
};
constexpr Rule kRules[] = {
    {"LOBBY", 40, 304, 976},
    {"BRIEFING", 32, 32, 1248},
    {"TALLY", 40, 48, 1232},
    {"ENDING", 32, 240, 1040},
};

bool gold(const assets::Image& im, int x, int y) {
    const uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    const int r = p[0], g = p[1], b = p[2];
    return r >= 150 && r - b >= 45 && r >= g && g > b;
}

bool hasRule(const assets::Image& im, const Rule& rule) {
    for (int x = rule.x0; x < rule.x1; ++x)
        if (!gold(im, x, rule.y) || !gold(im, x, rule.y + 1)) return false;
    // It ends where the panel does, and the panel below it is no rule.
    if (gold(im, rule.x0 - 2, rule.y) || gold(im, rule.x1 + 1, rule.y)) return false;
    for (int x : {rule.x0 + 8, (rule.x0 + rule.x1) / 2, rule.x1 - 8})
        if (gold(im, x, rule.y + 3)) return false;
    return true;
}

// The screen of a shot, or empty.
std::string phaseOf(const assets::Image& im) {
    if (im.width != 1280 || im.height != 720) return {};
    for (const Rule& rule : kRules)
        if (hasRule(im, rule)) return rule.phase;
    return {};
}

struct Player {
    std::string name;
    fs::path dir, shots;
    pid_t pid = -1;
    int seen = 0;                            // shots looked at
    std::map<std::string, std::string> found;  // phase -> first shot showing it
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
    const fs::path exe = installProgram(p.dir);
    args.insert(args.begin(), {exe.string(), "--windowed", "--size", "1280x720", "--name", p.name, "--mute",
                               "--screenshots", p.shots.string(), "1", "--quit-after", "900"});
    return vntest::spawnChild(args, p.dir / "run.out", p.dir / "run.err",
                              {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "JACK_NO_START_SERVER=1"}, {});
}

TEST(VoyageRun, HostAndJoinedPlayerSeeEveryScreenBetweenDives) {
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
    while (!fs::exists(host.shots / "shot_001.png") && elapsed() < std::chrono::seconds(60)) {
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

    // The host sees all four; the joined player at least the three after the
    // lobby (the host sets sail as soon as it is aboard).
    auto done = [&] {
        return host.has("LOBBY") && host.has("BRIEFING") && host.has("TALLY") && host.has("ENDING") &&
               crew.has("BRIEFING") && crew.has("TALLY") && crew.has("ENDING");
    };
    while (!done() && !(host.exited && crew.exited) && elapsed() < std::chrono::seconds(840)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        host.poll();
        crew.poll();
        host.look();
        crew.look();
    }
    host.stop();
    crew.stop();
    host.look();
    crew.look();

    for (const Player* p : {&host, &crew}) {
        for (const auto& [phase, shot] : p->found) std::printf("%s %s: %s\n", p->name.c_str(), phase.c_str(), shot.c_str());
        const std::string err = vntest::readFile(p->dir / "run.err");
        EXPECT_EQ(err.find("Fatal"), std::string::npos) << err;
        EXPECT_FALSE(WIFSIGNALED(p->status) && WTERMSIG(p->status) != SIGTERM)
            << p->name << " died of signal " << WTERMSIG(p->status);
    }
    for (const char* phase : {"LOBBY", "BRIEFING", "TALLY", "ENDING"})
        EXPECT_TRUE(host.has(phase)) << "no shot of the host's " << phase << " in " << host.shots << " ("
                                     << host.seen << " shots)";
    for (const char* phase : {"BRIEFING", "TALLY", "ENDING"})
        EXPECT_TRUE(crew.has(phase)) << "no shot of the joined player's " << phase << " in " << crew.shots << " ("
                                     << crew.seen << " shots)";
}

}  // namespace
