// The App and the program with a real window (under Xvfb): the loop, the
// "--quit-after" clock, F11 and the shutdown.

#include "app/app.hpp"

#include "tests/platform/support.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;

bool glfwRunning() {
    glfwGetError(nullptr);
    glfwGetPrimaryMonitor();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

TEST(AppRun, QuitsOnTheFirstFramePastQuitAfterAndShutsDown) {
    const fs::path dir = vntest::scratchDir();
    App app;
    app.settingsFile = dir / "settings.txt";
    Args args;
    args.windowed = true;
    args.width = 320;
    args.height = 200;
    args.quitAfter = 0.3f;
    args.screenshotsDir = (dir / "shots").string();
    args.screenshotEvery = 0.1f;

    EXPECT_EQ(app.run(args), 0);
    EXPECT_GT(app.runTime, 0.3f);
    EXPECT_LE(app.runTime, 0.3f + 0.1f) << "it stopped on the first frame past the limit";
    EXPECT_GT(app.frameClock, 0.0);
    EXPECT_GE(app.shotNumber, 2) << "screenshots fall due while it runs";
    EXPECT_EQ(app.window.handle(), nullptr) << "the window is gone after run";
    EXPECT_FALSE(glfwRunning());
    EXPECT_FALSE(fs::exists(app.settingsFile));
}

TEST(AppRun, F11SwitchesFullScreenAndSavesIt) {
    const fs::path dir = vntest::scratchDir();
    App app;
    app.settingsFile = dir / "settings.txt";
    app.args.width = 320;
    app.args.height = 200;
    app.startSettings();
    app.startWindow();
    app.installWindowCallbacks();
    ASSERT_TRUE(app.window.onKey);

    app.window.onKey(GLFW_KEY_F11, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(app.window.isFullscreen());
    EXPECT_TRUE(app.menuSettings.fullscreen);
    EXPECT_NE(vntest::readFile(app.settingsFile).find("\r\nfullscreen = 1\r\n"), std::string::npos);

    app.window.onKey(GLFW_KEY_F11, 0, GLFW_RELEASE, 0);  // releases do nothing
    EXPECT_TRUE(app.window.isFullscreen());
    app.window.onKey(GLFW_KEY_F11, 0, GLFW_PRESS, 0);
    EXPECT_FALSE(app.window.isFullscreen());
    EXPECT_NE(vntest::readFile(app.settingsFile).find("\r\nfullscreen = 0\r\n"), std::string::npos);
}

TEST(AppRun, DestructorShutsDownWhatStartUpOpened) {
    {
        App app;
        app.settingsFile = vntest::scratchDir() / "settings.txt";
        app.args.width = 320;
        app.args.height = 200;
        app.startSettings();
        app.startWindow();
        ASSERT_TRUE(glfwRunning());
        // An exception would leave here without reaching the shutdown in run().
    }
    EXPECT_FALSE(glfwRunning());

    App twice;
    twice.settingsFile = vntest::scratchDir() / "settings.txt";
    twice.startWindow();
    twice.shutdown();
    twice.shutdown();
    EXPECT_FALSE(glfwRunning());
}

TEST(Program, WindowedRunWithQuitAfterExitsCleanlyWithABannerLog) {
    const fs::path dir = vntest::scratchDir();
    fs::copy_file(fs::path(VN_PROGRAM_DIR) / "varnolet", dir / "varnolet");
    vntest::ChildResult r =
        vntest::runChild({(dir / "varnolet").string(), "--windowed", "--quit-after", "0.5", "--size", "640x360",
                          "--nonsense"},
                         dir);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "unknown argument: --nonsense\n");
    auto logs = vntest::filesWith(dir, ".log");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = vntest::readFile(dir / logs[0]);
    const std::regex banner(
        R"(\[ +\d+\.\d{3}\] Varnolet 0\.1\.0\n)"
        R"(\[ +\d+\.\d{3}\] Varnolet started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)"
        R"(\[ +\d+\.\d{3}\] Executable: )" +
        (dir / "varnolet").string() +
        R"(\n)"
        R"(\[ +\d+\.\d{3}\] OS: Linux .+\n)"
        R"(\[ +\d+\.\d{3}\] Build: (Release|Debug)\n)"
        R"(\[ +\d+\.\d{3}\] ERROR unknown argument: --nonsense\n)");
    EXPECT_TRUE(std::regex_match(log, banner)) << log;
}

}  // namespace
