// Two programs under one Xvfb, a host and a joined player, both bots singing,
// sail together; their screenshots must show the dive screen's AIR gauge at
// its place and, for the player on the boat, the lyric band. The shots stay
// in the test folder for a look.

#include "assets/image.hpp"

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;

using vntest::installProgram;

struct Running {
    pid_t pid = -1;
    fs::path out, err;
};

Running start(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    Running r;
    r.out = exe.parent_path() / "run.out";
    r.err = exe.parent_path() / "run.err";
    r.pid = vntest::spawnChild(args, r.out, r.err,
                               {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "JACK_NO_START_SERVER=1"}, {});
    return r;
}

// Its exit status. The runs end by their own time limit, in frame time; a
// program still running long after that (minutes of a loaded machine's
// slowest frames) fails the test with its stacks and is killed.
int finish(const Running& r, double seconds) {
    std::string stuck;
    const int status = vntest::waitChildFor(r.pid, seconds, r.out.parent_path(), &stuck);
    if (status < 0) {
        ADD_FAILURE() << r.out.parent_path().filename().string() << " did not end\n"
                      << vntest::readFile(r.out) << vntest::readFile(r.err) << "\n" << stuck;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(const assets::Image& image, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// The AIR bar at 1280 x 720 (scale 0.8): (456, 11.2), 368 x 27.2, its fill
// 2 px inside, the full-air blue.
bool airBarAtFullAir(const assets::Image& shot) {
    for (int x : {460, 640, 819}) {
        for (int y : {16, 25, 35}) {
            const Rgb c = pixel(shot, x, y);
            if (!(c.b > 235 && c.g > 150 && c.r + 40 < c.b && c.r < c.g)) return false;
        }
    }
    // Left of the bar and right of its fill: not the fill's blue.
    const Rgb outside = pixel(shot, 452, 25), frame = pixel(shot, 823, 25);
    return !(outside.b > 235 && outside.r + 40 < outside.b && outside.g > 200) && frame.b < 200;
}

// The lyric band from y 592 to 715: dark at its left end (the sea shows
// through it a little, so a bright sea lifts it past 80), well below the
// brightness of the scene just above.
bool lyricBand(const assets::Image& shot) {
    const Rgb above = pixel(shot, 6, 588);
    const int aboveSum = above.r + above.g + above.b;
    for (int y : {595, 650, 712}) {
        const Rgb c = pixel(shot, 6, y);
        if (c.r > 100 || c.g > 100 || c.b > 100 || 2 * (c.r + c.g + c.b) > aboveSum) return false;
    }
    return aboveSum > 3 * 60;
}

struct Shots {
    int total = 0, air = 0, band = 0;
};

Shots look(const fs::path& dir) {
    Shots s;
    for (const std::string& name : vntest::filesWith(dir, ".png")) {
        assets::Image shot;
        std::string error;
        EXPECT_TRUE(assets::loadImage((dir / name).string(), shot, &error)) << error;
        if (shot.width != 1280 || shot.height != 720) continue;
        ++s.total;
        if (airBarAtFullAir(shot)) ++s.air;
        if (lyricBand(shot)) ++s.band;
    }
    return s;
}

// The last trace line's diver slot and own slot.
bool lastTrace(const std::string& out, int& diver, int& me) {
    static const std::regex trace(R"(trace t=\d+ phase=DIVE .* diver=(-?\d+) .* me=(-?\d) )");
    bool found = false;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), trace); it != std::sregex_iterator(); ++it) {
        diver = std::stoi((*it)[1]);
        me = std::stoi((*it)[2]);
        found = true;
    }
    return found;
}

TEST(HudRun, HostAndJoinedPlayerSeeTheDiveScreen) {
    const fs::path root = vntest::scratchDir();
    const fs::path hostExe = installProgram(root / "host");
    const fs::path crewExe = installProgram(root / "crew");
    const fs::path hostShots = root / "host" / "shots", crewShots = root / "crew" / "shots";

    Running host = start(hostExe, {"--windowed", "--size", "1280x720", "--host", "--bot", "--bot-sing", "--short",
                                   "--auto-sail", "2", "--name", "Anne", "--screenshots", hostShots.string(), "1",
                                   "--quit-after", "34"});
    ASSERT_GT(host.pid, 0);
    // The crew joins once the host listens; a sanitizer build on a loaded
    // machine takes many seconds to get there.
    std::string hostOut;
    auto hostRunning = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(host.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (hostOut.find("Hosting on UDP port") == std::string::npos &&
           vntest::readFile(host.err).find("host: ") == std::string::npos && std::chrono::steady_clock::now() < until &&
           hostRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        hostOut = vntest::readFile(host.out);
    }
    hostOut = vntest::readFile(host.out);
    if (vntest::readFile(host.err).find("host: ") != std::string::npos) {
        finish(host, 60);
        GTEST_SKIP() << "the game port is taken on this machine: " << vntest::readFile(host.err);
    }
    if (hostOut.find("Hosting on UDP port") == std::string::npos) {
        ::kill(host.pid, SIGKILL);
        finish(host, 60);
        FAIL() << "the host never listened\n" << hostOut << vntest::readFile(host.err);
    }
    // The host answers a connect once a frame, and its first frames on a
    // saturated machine take a second or more each: long enough for the
    // crew's connect to time out. Its first screenshot comes a second of
    // frames in, with the slow first frames behind it.
    while (!fs::exists(hostShots / "shot_000.png") && std::chrono::steady_clock::now() < until && hostRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Running crew = start(crewExe, {"--windowed", "--size", "1280x720", "--join", "127.0.0.1", "--bot", "--bot-sing",
                                   "--name", "Mary", "--screenshots", crewShots.string(), "1", "--quit-after", "32"});
    ASSERT_GT(crew.pid, 0);
    // The host started first and quits about when the crew does.
    EXPECT_EQ(finish(crew, 420), 0) << vntest::readFile(crew.err);
    EXPECT_EQ(finish(host, 120), 0) << vntest::readFile(host.err);

    struct Side {
        const char* name;
        fs::path out, shots;
    };
    int boatPlayers = 0;
    for (const Side& side : {Side{"host", host.out, hostShots}, Side{"crew", crew.out, crewShots}}) {
        int diver = -1, me = -1;
        const std::string out = vntest::readFile(side.out);
        ASSERT_TRUE(lastTrace(out, diver, me)) << side.name << " never dived:\n" << out;
        const Shots shots = look(side.shots);
        std::cout << side.name << ": " << shots.total << " shots, " << shots.air << " with the AIR bar, " << shots.band
                  << " with the lyric band, " << (diver == me ? "the diver" : "on the boat") << std::endl;
        EXPECT_GE(shots.total, 20) << side.name;
        EXPECT_GE(shots.air, 3) << side.name;
        if (diver == me) {
            EXPECT_EQ(shots.band, 0) << "the diver has no lyric band";
        } else {
            ++boatPlayers;
            EXPECT_GE(shots.band, 2) << side.name;
        }
    }
    EXPECT_EQ(boatPlayers, 1);
}

}  // namespace
