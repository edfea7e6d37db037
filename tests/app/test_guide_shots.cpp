// The guide and calibration screens of the real program under Xvfb: guide
// practice with the synthetic singer, ear tuning without a microphone, and
// the welcome pages walked with the keyboard. Each screen's screenshot must
// show more than one flat colour and the colours its texts are drawn in;
// the shots stay in the test folder for a look.

#include "assets/image.hpp"

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using vntest::installProgram;

std::string onPath(const std::string& program) {
    for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (::access((std::string(d) + program).c_str(), X_OK) == 0) return d + program;
    return {};
}

// One run of the program in its own folder (its settings file beside it),
// a screenshot every half second.
struct Program {
    fs::path dir, out, err, shots;
    pid_t pid = -1;

    Program(const fs::path& folder, std::vector<std::string> args) : dir(folder) {
        const fs::path exe = installProgram(dir);
        out = dir / "run.out";
        err = dir / "run.err";
        shots = dir / "shots";
        args.insert(args.begin(), {exe.string(), "--windowed", "--size", "1280x720", "--mute", "--screenshots",
                                   shots.string(), "0.5", "--quit-after", "60"});
        pid = vntest::spawnChild(args, out, err,
                                 {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "JACK_NO_START_SERVER=1"}, {});
    }
    ~Program() { stop(); }

    // Screenshots saved so far.
    int shotsTaken() const {
        const std::string text = vntest::readFile(out);
        int n = 0;
        for (std::size_t at = text.find("screenshot: "); at != std::string::npos; at = text.find("screenshot: ", at + 1))
            ++n;
        return n;
    }
    // Waits until `n` screenshots are saved; false after `seconds` or when
    // the program ended.
    bool waitShots(int n, double seconds = 40) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (shotsTaken() >= n) return true;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return shotsTaken() >= n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Keys to the program's window through xdotool; the shot count before.
    // The window is looked for a minute at most: xdotool's own waits for a
    // window or its focus never end when it does not come.
    int keys(const std::vector<std::string>& names) const {
        const int before = shotsTaken();
        std::string window;
        for (int i = 0; i < 600 && window.empty(); ++i) {
            const vntest::ChildResult found =
                vntest::runChild({onPath("xdotool"), "search", "--onlyvisible", "--pid", std::to_string(pid)}, dir);
            std::istringstream(found.out) >> window;
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(window.empty()) << "no window of pid " << pid;
        if (window.empty()) return before;
        std::vector<std::string> args = {onPath("xdotool"), "windowfocus", window, "sleep", "0.3", "key", "--delay", "300"};
        args.insert(args.end(), names.begin(), names.end());
        const vntest::ChildResult r = vntest::runChild(args, dir);
        EXPECT_EQ(r.code, 0) << r.err;
        return before;
    }
    // The file of screenshot `index` (from 0).
    fs::path shot(int index) const {
        char name[32];
        std::snprintf(name, sizeof name, "shot_%03d.png", index);
        return shots / name;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        vntest::waitChild(pid);
        pid = -1;
    }
};

struct Look {
    int colours = 0;   // distinct colours (to 4 bits a channel)
    int red = 0;       // pixels of the no-microphone line's red (and poor scores)
    int gold = 0;      // of the titles, the shout counter and middling scores
    int green = 0;     // of good scores
};

// The screen's 8-bit value of a colour channel: the swapchain encodes the
// linear colours the screens draw with as sRGB.
int srgb(float linear) {
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(255 * c));
}

struct Colour {
    int r, g, b;
    explicit Colour(float lr, float lg, float lb) : r(srgb(lr)), g(srgb(lg)), b(srgb(lb)) {}
    bool near(int pr, int pg, int pb) const { return std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24; }
};

// Over the whole shot, or the pixels x0 <= x < x1, y0 <= y < y1.
Look look(const fs::path& png, int x0 = 0, int y0 = 0, int x1 = 1 << 20, int y1 = 1 << 20) {
    static const Colour red(1.0f, 0.38f, 0.3f), gold(1.0f, 0.78f, 0.3f), green(0.45f, 0.95f, 0.5f);
    assets::Image image;
    std::string error;
    Look l;
    EXPECT_TRUE(assets::loadImage(png.string(), image, &error)) << png << ": " << error;
    std::set<int> colours;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const int x = static_cast<int>(i / 4 % std::size_t(image.width)), y = static_cast<int>(i / 4 / std::size_t(image.width));
        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        const int r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
        colours.insert((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        l.red += red.near(r, g, b);
        l.gold += gold.near(r, g, b);
        l.green += green.near(r, g, b);
    }
    l.colours = static_cast<int>(colours.size());
    return l;
}

std::string describe(const Look& l) {
    return std::to_string(l.colours) + " colours, " + std::to_string(l.red) + " red, " + std::to_string(l.gold) +
           " gold, " + std::to_string(l.green) + " green";
}

struct GuideShots : ::testing::Test {
    void SetUp() override {
        if (onPath("xdotool").empty()) GTEST_FAIL() << "xdotool is installed by scripts/setup.sh";
    }
};

TEST_F(GuideShots, EarTuningWithoutMicrophone) {
    Program run(vntest::scratchDir(), {"--tune-ear", "--no-mic"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitShots(6)) << vntest::readFile(run.err);
    run.stop();
    const Look l = look(run.shot(5));
    std::cout << "ear tuning: " << run.shot(5) << ": " << describe(l) << std::endl;
    EXPECT_GT(l.colours, 20) << "not one flat colour";
    EXPECT_GT(l.red, 100) << "the no-microphone line";
    EXPECT_GT(l.gold, 40) << "0/12";
}

TEST_F(GuideShots, PracticeWithTheSyntheticSinger) {
    Program run(vntest::scratchDir(), {"--practice", "--bot-sing"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitShots(1)) << vntest::readFile(run.err);
    // Two songs on: a song of short lines, so rows come soon.
    const int from = run.keys({"Right", "Right"});
    // The countdown, then a few of the chorus's lines.
    ASSERT_TRUE(run.waitShots(from + 30, 60)) << vntest::readFile(run.err);
    run.stop();
    const Look counting = look(run.shot(from + 2));
    const Look scored = look(run.shot(from + 29));
    // The score column of the rows at 1280 x 720 (scale 0.8): x 32 to 90, below the key lines.
    const Look scores = look(run.shot(from + 29), 0, 130, 90, 300);
    const Look none = look(run.shot(from + 2), 0, 130, 90, 300);
    std::cout << "practice: " << run.shot(from + 29) << ": " << describe(scored) << "; the scores: " << describe(scores)
              << std::endl;
    EXPECT_GT(counting.colours, 20);
    EXPECT_GT(scored.colours, 20) << "not one flat colour";
    EXPECT_GT(scores.green + scores.gold + scores.red, 60) << "scored rows";
    EXPECT_EQ(none.green + none.gold + none.red, 0) << "no row before the song";
}

TEST_F(GuideShots, WelcomePages) {
    Program run(vntest::scratchDir(), {"--welcome", "--no-mic"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitShots(3)) << vntest::readFile(run.err);
    const fs::path welcome = run.shot(2);
    const int explained = run.keys({"Return"}) + 2;
    ASSERT_TRUE(run.waitShots(explained + 1));
    // The measurement starts and is left at once: the result page.
    run.keys({"Return"});
    const int result = run.keys({"Escape"}) + 2;
    ASSERT_TRUE(run.waitShots(result + 1));
    run.stop();
    struct Page {
        const char* name;
        fs::path shot;
    };
    for (const Page& p : {Page{"welcome", welcome}, Page{"explanation", run.shot(explained)},
                          Page{"no measure", run.shot(result)}}) {
        const Look l = look(p.shot);
        std::cout << p.name << ": " << p.shot << ": " << describe(l) << std::endl;
        EXPECT_GT(l.colours, 20) << p.name;
        EXPECT_GT(l.gold, 100) << p.name << ": the gold title";
    }
    EXPECT_NE(vntest::readFile(run.shot(explained)), vntest::readFile(welcome));
    EXPECT_FALSE(fs::exists(run.dir / "settings.txt") &&
                 vntest::readFile(run.dir / "settings.txt").find("calibrated = 1") != std::string::npos)
        << "nothing was kept";
}

}  // namespace
