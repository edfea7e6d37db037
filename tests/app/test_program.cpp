// The varnolet program itself, run as a player would start it, without a
// display: the update self-test switch, bad numbers and the fatal-error path.

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own, where it writes its log,
// with one song beside it.
fs::path installProgram(const fs::path& dir) {
    vntest::placeExecutable(fs::path(VN_PROGRAM_DIR) / "varnolet", dir / "varnolet");
    fs::create_directories(dir / "assets" / "shanties");
    vntest::writeFile(dir / "assets" / "shanties" / "one.shanty", "title: One\nchorus: 4 | ho | C4:4\n");
    return dir / "varnolet";
}

vntest::ChildResult runProgram(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    // No display: the window cannot open, and no dialog can show.
    return vntest::runChild(args, exe.parent_path(), {}, {"DISPLAY", "WAYLAND_DISPLAY"});
}

TEST(Program, UpdateSelfTestSwitchRunsAloneWithoutALog) {
    const fs::path exe = installProgram(vntest::scratchDir());
    const fs::path dir = exe.parent_path();
    // Nothing listens on port 1: the check fails, and the report says so.
    const std::string site = "http://127.0.0.1:1/rel";
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--tressol-update-test"}, 2},
        {{"--tressol-update-test", site}, 2},
        {{"--tressol-update-test", site, (dir / "no" / "such" / "report.json").string()}, 1},
        {{"--tressol-update-test", site, (dir / "report.json").string()}, 0},
    };
    for (const Case& c : cases) {
        vntest::ChildResult r = runProgram(exe, c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(vntest::filesWith(dir, ".log").empty()) << "no log for the self-test";
    }
    const std::string report = vntest::readFile(dir / "report.json");
    EXPECT_NE(report.find("\"current\""), std::string::npos) << report;
    EXPECT_NE(report.find("0.1.0"), std::string::npos) << report;
    EXPECT_EQ(report.back(), '\n');
}

TEST(Program, NumberThatDoesNotConvertEndsTheRun) {
    const fs::path exe = installProgram(vntest::scratchDir());
    vntest::ChildResult r = runProgram(exe, {"--windowed", "--quit-after", "soon"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "bad value for --quit-after: \"soon\" is not a number\n");
    auto logs = vntest::filesWith(exe.parent_path(), ".log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(vntest::readFile(exe.parent_path() / logs[0]).find("] ERROR bad value for --quit-after"),
              std::string::npos);
}

TEST(Program, StartFailureIsAFatalErrorWithTheLogPath) {
    const fs::path exe = installProgram(vntest::scratchDir());
    // The self-test switch anywhere but first is just an unknown argument.
    vntest::ChildResult r = runProgram(exe, {"--windowed", "--bogus", "--tressol-update-test"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    auto logs = vntest::filesWith(exe.parent_path(), ".log");
    ASSERT_EQ(logs.size(), 1u);
    const std::string logPath = (exe.parent_path() / logs[0]).string();

    EXPECT_NE(r.err.find("unknown argument: --bogus\nunknown argument: --tressol-update-test\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Fatal error: glfwInit failed\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Varnolet - fatal error: glfwInit failed\n\nLog: " + logPath + "\n"), std::string::npos)
        << r.err;

    const std::string log = vntest::readFile(logPath);
    EXPECT_NE(log.find("] ERROR unknown argument: --bogus\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ERROR Fatal error: glfwInit failed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("CRASH"), std::string::npos) << "a fatal error is not a crash";
    EXPECT_TRUE(vntest::filesWith(exe.parent_path(), ".dmp").empty());
    EXPECT_FALSE(fs::exists(exe.parent_path() / "settings.txt")) << "nothing saves the settings on its own";
}

}  // namespace
