// The App and the program with a real window (under Xvfb): the loop, the
// "--quit-after" clock, F11, the shutdown, and whole runs of the program.

#include "app/app.hpp"
#include "audio/clip.hpp"
#include "audio/clock.hpp"
#include "text/texts.hpp"

#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"
#include "http_server.hpp"
#include "release_site.hpp"
#include "zip_writer.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stb_image.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool glfwRunning() {
    glfwGetError(nullptr);
    glfwGetPrimaryMonitor();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

const char* kSong = "title: Test\nsolo: 4 | heave | C4:4\nchorus: 4 | ho | D4:4\n";

// A program folder of its own: a copy of the executable (its folder is where
// it looks), the build's shaders and fonts, and a shanties folder with
// `songs` songs in it.
fs::path installProgram(const fs::path& dir, int songs) {
    const fs::path built(VN_PROGRAM_DIR);
    vntest::placeExecutable(built / "varnolet", dir / "varnolet");
    fs::create_directory_symlink(built / "shaders", dir / "shaders");
    fs::create_directories(dir / "assets" / "shanties");
    fs::create_directory_symlink(built / "assets" / "fonts", dir / "assets" / "fonts");
    if (fs::exists(built / "assets" / "sfx")) fs::create_directory_symlink(built / "assets" / "sfx", dir / "assets" / "sfx");
    for (int i = 0; i < songs; ++i)
        vntest::writeFile(dir / "assets" / "shanties" / ("song" + std::to_string(i) + ".shanty"), kSong);
    return dir / "varnolet";
}

struct ProgramRun {
    vntest::ChildResult result;
    std::string log;
};

// Runs the program in its folder (it starts no sound server of its own).
// In a sanitizer build the leak check stays off for these runs: the CPU
// Vulkan driver keeps buffers from its generated code, which has no module
// to name in a suppression (and no slow leak-rule unwinding either). Our own
// code's leaks are checked by the other tests.
ProgramRun runProgram(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    ProgramRun run;
    run.result = vntest::runChild(args, exe.parent_path(),
                                  {"JACK_NO_START_SERVER=1", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "LSAN_OPTIONS="});
    auto logs = vntest::filesWith(exe.parent_path(), ".log");
    if (logs.size() == 1) run.log = vntest::readFile(exe.parent_path() / logs[0]);
    else ADD_FAILURE() << logs.size() << " logs";
    return run;
}

TEST(AppRun, QuitsOnTheFirstFramePastQuitAfterAndShutsDown) {
    const fs::path dir = vntest::scratchDir();
    App app;
    app.settingsFile = dir / "settings.txt";
    app.args.windowed = true;
    app.args.width = 320;
    app.args.height = 200;
    app.args.quitAfter = 0.3f;
    app.args.screenshotsDir = (dir / "shots").string();
    app.args.screenshotEvery = 0.1f;
    app.startSettings();
    app.startWindow();
    app.startSession();
    app.installWindowCallbacks();
    app.runLoop();
    EXPECT_GT(app.runTime, 0.3f);
    EXPECT_LE(app.runTime, 0.3f + 0.1f) << "it stopped on the first frame past the limit";
    EXPECT_GT(app.frameClock, 0.0);
    EXPECT_GE(app.shotNumber, 2) << "screenshots fall due while it runs";
    EXPECT_TRUE(app.window.isHidden() == false) << "shown after the first frame";

    app.shutdown();
    EXPECT_EQ(app.window.handle(), nullptr) << "the window is gone after the shutdown";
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
    EXPECT_TRUE(app.menus.settings.fullscreen);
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
        app.startSoundEffects();
        app.startSession();
        ASSERT_TRUE(glfwRunning());
        // An exception would leave here without reaching the shutdown in run().
    }
    EXPECT_FALSE(glfwRunning());

    App twice;
    twice.settingsFile = vntest::scratchDir() / "settings.txt";
    twice.startWindow();
    twice.startSoundEffects();
    twice.shutdown();
    twice.shutdown();
    EXPECT_FALSE(glfwRunning());
    EXPECT_FALSE(twice.sfx.isRunning());
}

// A joined diver whose host leaves goes back to the title page with the
// real window's cursor free again, not hidden and pinned.
TEST(AppRun, AJoinedDiverWhoseHostLeavesGetsTheCursorBack) {
    const fs::path dir = vntest::scratchDir();
    song::Song tune;
    ASSERT_TRUE(song::parse(kSong, tune, nullptr));
    App host, crew;
    for (App* app : {&host, &crew}) {
        app->rendezvous.clear();
        app->songs.push_back(tune);
    }
    crew.settingsFile = dir / "settings.txt";
    crew.args.windowed = true;
    crew.args.width = 320;
    crew.args.height = 200;
    crew.startSettings();
    crew.startWindow();
    host.startSession();
    crew.startSession();
    crew.initMenus();
    std::string error;
    ASSERT_TRUE(host.session->host(0, error)) << error;
    host.startGame(true);
    ASSERT_TRUE(crew.session->join("127.0.0.1:" + std::to_string(host.session->localPort()), kGamePort, error))
        << error;
    auto frames = [&](auto done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            for (App* app : {&host, &crew}) {
                app->frameClock = audio::nowSeconds();
                app->pollSession(0.02f);
                app->updateGame(0.02f);
            }
            glfwPollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(frames([&] { return crew.link && crew.link->localSlot() == 1; }));
    // Diving: the cursor is captured, hidden and pinned.
    crew.input->setMouseCaptured(true);
    crew.mouseCaptured = true;
    ASSERT_EQ(glfwGetInputMode(crew.window.handle(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);

    host.leaveGame();
    ASSERT_TRUE(frames([&] { return crew.link == nullptr; }));
    EXPECT_EQ(crew.mode, App::Menus);
    EXPECT_FALSE(crew.mouseCaptured);
    EXPECT_FALSE(crew.window.mouseCaptured());
    EXPECT_EQ(glfwGetInputMode(crew.window.handle(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    crew.shutdown();
    host.shutdown();
}

// Keys sent to the title page as a quick typist does, 10 ms each, while the
// frames come slowly (12 a second, a busy machine): every tap moves the
// focus, and a Backspace held down empties the name field by its repeats.
TEST(AppRun, QuickTapsAtASlowFrameAllReachTheMenusAndAHeldBackspaceRepeats) {
    const fs::path dir = vntest::scratchDir();
    App app;
    app.settingsFile = dir / "settings.txt";
    app.args.windowed = true;
    app.args.width = 320;
    app.args.height = 200;
    app.startSettings();
    app.startWindow();
    app.initMenus();
    app.installWindowCallbacks();
    ASSERT_TRUE(app.menus.isOpen());
    auto slowFrame = [&] {
        app.window.pollEvents();
        window::Frame f;
        f.dt = 1.0f / 12.0f;
        app.onFrame(f);
        app.window.showIfHidden();
        std::this_thread::sleep_for(std::chrono::milliseconds(83));
    };
    // Keys from xdotool to this program's window while the frames run.
    auto send = [&](std::vector<std::string> keys) {
        std::atomic<bool> done{false};
        vntest::ChildResult sent;
        std::thread typist([&] {
            std::vector<std::string> argv = {"/usr/bin/xdotool", "search", "--sync", "--all", "--onlyvisible",
                                             "--pid", std::to_string(getpid()), "--name", kProgramName,
                                             "windowfocus", "--sync", "sleep", "0.2"};
            argv.insert(argv.end(), keys.begin(), keys.end());
            sent = vntest::runChild(argv, dir);
            done = true;
        });
        for (int i = 0; i < 200 && !done; ++i) slowFrame();
        typist.join();
        for (int i = 0; i < 3; ++i) slowFrame();
        EXPECT_TRUE(sent.exited && sent.code == 0) << sent.err;
    };
    slowFrame();
    ui::Page page = app.menus.buildCurrent();
    const auto indexOf = [&](int id) {
        for (std::size_t i = 0; i < page.items.size(); ++i)
            if (page.items[i].id == id) return static_cast<int>(i);
        return -1;
    };
    const int first = indexOf(app.menus.focus);
    ASSERT_GE(first, 0);
    std::vector<std::string> taps;
    for (int i = 0; i < 3; ++i) taps.insert(taps.end(), {"keydown", "Down", "sleep", "0.01", "keyup", "Down", "sleep", "0.3"});
    send(taps);
    page = app.menus.buildCurrent();
    EXPECT_EQ(indexOf(app.menus.focus), (first + 3) % static_cast<int>(page.items.size())) << "three taps, three rows";

    app.menus.settings.name = "ANNE BONNY";
    app.menus.setFocus(ui::items::DisplayName);
    send({"keydown", "BackSpace", "sleep", "2", "keyup", "BackSpace"});
    EXPECT_EQ(app.menus.settings.name, "") << "the held key repeated until the field was empty";
    app.shutdown();
}

TEST(Program, WindowedRunWithQuitAfterExitsCleanlyWithABannerLog) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 2);
    ProgramRun run = runProgram(exe, {"--windowed", "--quit-after", "2", "--size", "640x360", "--nonsense", "--no-mic",
                               "--mute", "--screenshots", (dir / "shots").string(), "0.5"});
    EXPECT_TRUE(run.result.exited) << run.result.signal;
    EXPECT_EQ(run.result.code, 0) << run.result.err;
    EXPECT_NE(run.result.err.find("unknown argument: --nonsense\n"), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("Fatal"), std::string::npos) << run.result.err;

    const std::regex banner(
        R"(\[ +\d+\.\d{3}\] Varnolet 0\.1\.0\n)"
        R"(\[ +\d+\.\d{3}\] Varnolet started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)"
        R"(\[ +\d+\.\d{3}\] Executable: )" +
        exe.string() +
        R"(\n)"
        R"(\[ +\d+\.\d{3}\] OS: Linux .+\n)"
        R"(\[ +\d+\.\d{3}\] Build: (Release|Debug)\n)"
        R"(\[ +\d+\.\d{3}\] ERROR unknown argument: --nonsense\n[^]*)");
    EXPECT_TRUE(std::regex_match(run.log, banner)) << run.log;

    // Real frames were drawn: the screenshots are PNG files.
    ASSERT_TRUE(fs::exists(dir / "shots" / "shot_000.png")) << run.result.out;
    EXPECT_EQ(vntest::readFile(dir / "shots" / "shot_000.png").substr(1, 3), "PNG");
    EXPECT_NE(run.result.out.find("screenshot: " + (dir / "shots" / "shot_000.png").string() + "\n"),
              std::string::npos)
        << run.result.out;
    EXPECT_FALSE(fs::exists(dir / "settings.txt")) << "nothing saves the settings on its own";
}

TEST(Program, AReleaseThatWasJustInstalledIsNotInstalledAgain) {
    // The site offers 9.9.9, whose program would report 0.1.0 again: each
    // install would restart into the same offer. The digest is wrong, so a
    // download that does start ends there.
    testhttp::HttpServer server;
    testhttp::publishRelease(server, "/site",
                             {.version = "9.9.9",
                              .archive = ziptest::build({{.name = "varnolet", .data = "0.1.0 again"}}),
                              .sha256 = std::string(64, '0')});
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 1);
    const std::vector<std::string> common = {"--windowed", "--size",  "320x200", "--no-mic", "--mute",
                                             "--quit-after", "3", "--update-server", server.url("/site")};
    const std::string said = "update: installed 9.9.9 but the program reports 0.1.0; not installing it again\n";
    const struct {
        const char* what;
        bool justUpdated;
        std::string record;  // .update/installed.txt, when there is one
        int downloads;
    } cases[] = {
        {"restarted with --just-updated", true, "", 0},
        {"the folder records 9.9.9 as installed", false, "9.9.9\n", 0},
        {"another version was installed", false, "9.9.8\n", 1},
    };
    int downloads = 0;
    for (const auto& c : cases) {
        fs::remove_all(dir / ".update");
        for (const std::string& log : vntest::filesWith(dir, ".log")) fs::remove(dir / log);
        if (!c.record.empty()) {
            fs::create_directories(dir / ".update");
            vntest::writeFile(dir / ".update" / "installed.txt", c.record);
        }
        std::vector<std::string> args = common;
        if (c.justUpdated) args.push_back("--just-updated");
        ProgramRun run = runProgram(exe, args);
        EXPECT_TRUE(run.result.exited) << c.what;
        EXPECT_EQ(run.result.code, 0) << c.what << ": " << run.result.err;
        EXPECT_GE(server.count("/site/release.json"), 1) << c.what;
        downloads += c.downloads;
        EXPECT_EQ(server.count("/site/files/archive.zip"), downloads) << c.what;
        EXPECT_EQ(run.result.out.find(said) != std::string::npos, c.downloads == 0) << c.what << ": " << run.result.out;
        EXPECT_EQ(vntest::readFile(exe).substr(1, 3), "ELF") << c.what;
    }
}

TEST(Program, StartsOnTheTitlePage) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 1);
    ProgramRun run = runProgram(exe, {"--windowed", "--no-mic", "--quit-after", "3", "--screenshots",
                                      (dir / "shots").string(), "1"});
    EXPECT_EQ(run.result.code, 0) << run.result.err;
    const std::string shot = (dir / "shots" / "shot_001.png").string();
    int w = 0, h = 0, n = 0;
    std::uint8_t* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << shot;
    auto luma = [&](int x, int y) {
        const std::uint8_t* p = px + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
        return (p[0] * 2126 + p[1] * 7152 + p[2] * 722) / 10000;
    };
    // The title page's dark panel in the middle of the bright sky.
    EXPECT_EQ(w, 1600);
    EXPECT_LT(luma(w / 2, h * 2 / 3), 90);
    EXPECT_GT(luma(20, 20), 120);
    stbi_image_free(px);
}

TEST(Program, NoSongIsAFatalErrorNamingTheFolder) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 0);
    vntest::writeFile(dir / "assets" / "shanties" / "broken.shanty", "title: x\ntempo: 20\n");
    // A pipe that would hold the start-up, under a name that would clear the
    // terminal: refused, and named as text.
    ASSERT_EQ(::mkfifo((dir / "assets" / "shanties" / "\x1b[2J\nzz.shanty").c_str(), 0644), 0);
    ProgramRun run = runProgram(exe, {"--windowed", "--quit-after", "2"});
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.code, 1);
    const std::string folder = (dir / "assets" / "shanties").string();
    EXPECT_NE(run.result.err.find("shanty: broken.shanty: "), std::string::npos) << run.result.err;
    EXPECT_NE(run.result.err.find("shanty: \\x1b[2J\\x0azz.shanty: not a file\n"), std::string::npos)
        << run.result.err;
    EXPECT_EQ(run.result.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.log.find('\x1b'), std::string::npos);
    EXPECT_NE(run.result.err.find("Fatal error: no shanties found in " + folder + "\n"), std::string::npos)
        << run.result.err;
    EXPECT_NE(run.log.find("] ERROR Fatal error: no shanties found in " + folder + "\n"), std::string::npos);
    EXPECT_EQ(run.log.find("CRASH"), std::string::npos);
}

TEST(Program, AFailingFrameEndsInTheFatalErrorAfterAnOrderlyShutdown) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 1);
    // The screenshot folder cannot be made under a plain file: the first
    // screenshot throws while the capture thread plays the file.
    vntest::writeFile(dir / "plain", "x");
    const fs::path wav = dir / "sung.wav";
    ASSERT_TRUE(audio::writeWav(wav.string(), audio::Clip(48000 * 5, 1000), 48000));
    ProgramRun run = runProgram(exe, {"--windowed", "--size", "320x200", "--mic-wav", wav.string(), "--quit-after", "5",
                                      "--screenshots", (dir / "plain" / "shots").string(), "0.2"});
    EXPECT_TRUE(run.result.exited) << "no crash: signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 1) << run.result.err;
    EXPECT_NE(run.result.err.find("Fatal error: "), std::string::npos) << run.result.err;
    EXPECT_NE(run.log.find("] ERROR Fatal error: "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("CRASH"), std::string::npos) << run.log;
    EXPECT_TRUE(vntest::filesWith(dir, ".dmp").empty());
}

TEST(Program, VoiceSourceLineNamesTheInput) {
    const fs::path dir = vntest::scratchDir();
    const fs::path exe = installProgram(dir, 1);
    const fs::path wav = dir / "sung.wav";
    ASSERT_TRUE(audio::writeWav(wav.string(), audio::Clip(48000, 1000), 48000));
    // The notices' own texts ("MICRO : ", "PAS DE MICRO : "), upper-cased.
    const std::string mic = text::upperCase(text::micNotice(""));
    const std::string noMic = text::upperCase(text::noMicNotice(""));
    ASSERT_EQ(noMic.rfind("PAS DE MICRO", 0), 0u);
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the whole line, or its start when it ends in ": "
    };
    const Case cases[] = {
        {{"--mic-wav", wav.string(), "--quit-after", "3"}, mic + text::upperCase(wav.string())},
        {{"--mic-wav", (dir / "missing.wav").string(), "--quit-after", "0.5"}, noMic},
        {{"--no-mic", "--quit-after", "0.5"}, noMic + "--NO-MIC"},
        {{"--bot-sing", "--quit-after", "0.5"}, mic + "BOT (--BOT-SING)"},
    };
    for (const Case& c : cases) {
        for (const std::string& log : vntest::filesWith(dir, ".log")) fs::remove(dir / log);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--windowed", "--size", "320x200"});
        ProgramRun run = runProgram(exe, args);
        EXPECT_EQ(run.result.code, 0) << run.result.err;
        const std::string prefix = c.line.ends_with(' ') ? c.line : c.line + "\n";
        const std::size_t at = run.result.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << prefix << "\n" << run.result.out;
        EXPECT_TRUE(at == 0 || run.result.out[at - 1] == '\n') << "a line of its own\n" << run.result.out;
        EXPECT_NE(run.log.find("] " + prefix), std::string::npos) << run.log;
    }

    // The default microphone, with a one-second wait for it at most.
    for (const std::string& log : vntest::filesWith(dir, ".log")) fs::remove(dir / log);
    ProgramRun run = runProgram(exe, {"--windowed", "--size", "320x200", "--quit-after", "0.5"});
    EXPECT_EQ(run.result.code, 0) << run.result.err;
    std::error_code ec;
    if (!fs::exists("/dev/snd", ec)) {
        // A machine without sound cards.
        EXPECT_NE(run.log.find("] " + noMic), std::string::npos) << run.log;
    } else {
        EXPECT_TRUE(run.log.find("] " + noMic) != std::string::npos || run.log.find("] " + mic) != std::string::npos)
            << run.log;
    }
}

// A started program that has not been waited for yet.
struct Running {
    pid_t pid = -1;
    fs::path out, err;
    int status = 0;
    bool reaped = false;
};

Running startProgram(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    Running r;
    r.out = exe.parent_path() / "run.out";
    r.err = exe.parent_path() / "run.err";
    r.pid = vntest::spawnChild(args, r.out, r.err,
                               {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "LSAN_OPTIONS=", "JACK_NO_START_SERVER=1"}, {});
    return r;
}

// Its exit status; a program still running `seconds` later fails the test
// with its stacks and is killed.
int waitProgram(Running& r, double seconds = 120) {
    std::string stuck;
    const int status = r.reaped ? r.status : vntest::waitChildFor(r.pid, seconds, r.out.parent_path(), &stuck);
    r.reaped = true;
    r.status = status;
    if (status < 0) {
        ADD_FAILURE() << r.out.parent_path().filename().string() << " did not end\n"
                      << vntest::readFile(r.err) << "\n" << stuck;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ended(Running& r) {
    if (!r.reaped && ::waitpid(r.pid, &r.status, WNOHANG) == r.pid) r.reaped = true;
    return r.reaped;
}

TEST(Program, HostAndJoinedBotsSetSailTogether) {
    const fs::path hostDir = vntest::scratchDir() / "host";
    const fs::path crewDir = hostDir.parent_path() / "crew";
    fs::create_directories(hostDir);
    fs::create_directories(crewDir);
    const fs::path hostExe = installProgram(hostDir, 2);
    const fs::path crewExe = installProgram(crewDir, 2);

    Running host = startProgram(hostExe, {"--windowed", "--size", "320x200", "--host", "--bot",
                                          "--name", "Anne", "--auto-sail", "2", "--short", "--quit-after", "11"});
    ASSERT_GT(host.pid, 0);
    // The host is listening once it says so (a sanitizer build on a loaded
    // machine takes many seconds).
    std::string hostOut;
    for (int i = 0; i < 4800 && !ended(host) && hostOut.find("Hosting on UDP port") == std::string::npos &&
                    vntest::readFile(host.err).find("host: ") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        hostOut = vntest::readFile(host.out);
    }
    if (vntest::readFile(host.err).find("host: ") != std::string::npos) {
        waitProgram(host);
        GTEST_SKIP() << "the game port is taken on this machine: " << vntest::readFile(host.err);
    }
    // Both bots sing with the synthetic singer; whoever is not the diver sings
    // its part, and the results and the voice travel to the host.
    Running crew = startProgram(crewExe, {"--windowed", "--size", "320x200", "--join", "127.0.0.1:27155", "--bot",
                                          "--name", "Mary", "--quit-after", "10"});
    ASSERT_GT(crew.pid, 0);
    EXPECT_EQ(waitProgram(crew), 0) << vntest::readFile(crew.err);
    EXPECT_EQ(waitProgram(host), 0) << vntest::readFile(host.err);

    // Both sides trace the voyage: by their last trace line the host has
    // sailed with the second player.
    auto lastTrace = [](const std::string& out, std::smatch& m) {
        static const std::regex trace(R"(trace t=\d+ phase=(\w+) .* me=(-?\d) .* synced=(\d)\n)");
        bool found = false;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), trace); it != std::sregex_iterator(); ++it) {
            m = *it;
            found = true;
        }
        return found;
    };
    std::smatch m;
    hostOut = vntest::readFile(host.out);
    ASSERT_TRUE(lastTrace(hostOut, m)) << hostOut;
    // The bots are ready at once, so the briefing may already be over.
    EXPECT_TRUE(m[1] == "BRIEFING" || m[1] == "DIVE") << m[0];
    EXPECT_EQ(m[2], "0");
    const std::string crewOut = vntest::readFile(crew.out);
    ASSERT_TRUE(lastTrace(crewOut, m)) << crewOut;
    EXPECT_TRUE(m[1] == "BRIEFING" || m[1] == "DIVE") << m[0];
    EXPECT_EQ(m[2], "1");
    EXPECT_EQ(m[3], "1") << "the joined side follows the host's clock";
}

// A program on the PATH, or empty.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const fs::path candidate = fs::path(list.substr(at, end - at)) / name;
        std::error_code ec;
        if (end > at && fs::exists(candidate, ec)) return candidate.string();
        at = end + 1;
    }
    return {};
}

struct Trace {
    std::string phase;
    int diver = -9;
    double line = 0;
    int me = -9;
};

std::vector<Trace> traces(const std::string& out) {
    static const std::regex trace(R"(trace t=\d+ phase=(\w+) dive=\d+ diver=(-?\d+) state=\d+ line=([\d.]+) .* me=(-?\d+) )");
    std::vector<Trace> list;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), trace); it != std::sregex_iterator(); ++it)
        list.push_back({(*it)[1], std::stoi((*it)[2]), std::stod((*it)[3]), std::stoi((*it)[4])});
    return list;
}

// A human host plays with the keyboard against a joined bot: the host picks
// the bot as diver, sets sail, says it is ready and lowers the line while L
// is held. The keys go to the host's window, focused before each one.
TEST(Program, AHumanHostSailsWithTheKeyboard) {
    const std::string xdotool = onPath("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is installed by scripts/setup.sh";
    const fs::path hostDir = vntest::scratchDir() / "host";
    const fs::path crewDir = hostDir.parent_path() / "crew";
    fs::create_directories(hostDir);
    fs::create_directories(crewDir);
    const fs::path hostExe = installProgram(hostDir, 1);
    const fs::path crewExe = installProgram(crewDir, 1);

    // The host sings with the synthetic singer but plays no posts by itself.
    Running host = startProgram(hostExe, {"--windowed", "--size", "480x270", "--host", "--bot-sing", "--name", "Anne",
                                          "--mute", "--quit-after", "36"});
    ASSERT_GT(host.pid, 0);
    for (int i = 0; i < 4800 && !ended(host) && vntest::readFile(host.out).find("Hosting on UDP port") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (vntest::readFile(host.err).find("host: ") != std::string::npos) {
        waitProgram(host);
        GTEST_SKIP() << "the game port is taken on this machine: " << vntest::readFile(host.err);
    }
    Running crew = startProgram(crewExe, {"--windowed", "--size", "480x270", "--join", "127.0.0.1:27155", "--bot",
                                          "--name", "Mary", "--mute", "--quit-after", "36"});
    ASSERT_GT(crew.pid, 0);

    // The host's window, once its first frame has shown it.
    std::string window;
    for (int i = 0; i < 300 && window.empty() && !ended(host); ++i) {
        const vntest::ChildResult r =
            vntest::runChild({xdotool, "search", "--onlyvisible", "--pid", std::to_string(host.pid)}, hostDir);
        std::istringstream(r.out) >> window;
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto xdo = [&](std::vector<std::string> commands) {
        std::vector<std::string> args = {xdotool, "mousemove", "0", "0", "windowfocus", window, "sleep", "0.2"};
        args.insert(args.end(), commands.begin(), commands.end());
        const vntest::ChildResult r = vntest::runChild(args, hostDir);
        EXPECT_EQ(r.code, 0) << commands[0] << ": " << r.err;
    };

    // Acts on each trace line of the host as it comes (one every 5 s). The
    // cycle of diver choices runs random, each in turn, slot 0, slot 1: two
    // presses of Right make the host the diver, the third the bot.
    enum Step { Join, Choose, Sail, Ready, Lower, Done } step = Join;
    std::size_t seen = 0;
    Trace picked, briefing, before, held;
    // Keys, then only the traces printed after they have been handled.
    auto press = [&](std::vector<std::string> commands) {
        xdo(std::move(commands));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seen = traces(vntest::readFile(host.out)).size();
    };
    for (int i = 0; i < 1600 && step != Done && !window.empty() && !ended(host); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (step == Join) {
            const std::vector<Trace> mine = traces(vntest::readFile(crew.out));
            if (mine.empty() || mine.back().me != 1) continue;
            press({"key", "--delay", "250", "Right", "Right"});
            step = Choose;
            continue;
        }
        const std::vector<Trace> list = traces(vntest::readFile(host.out));
        if (list.size() <= seen) continue;
        const Trace t = list[seen++];
        if (step == Choose && t.phase == "LOBBY" && t.diver == 0) {
            picked = t;
            press({"key", "--delay", "250", "Right", "Return"});
            step = Sail;
        } else if (step == Sail && t.phase == "BRIEFING") {
            briefing = t;
            press({"key", "r"});
            step = Ready;
        } else if (step == Ready && t.phase == "DIVE") {
            before = t;
            press({"keydown", "l"});
            step = Lower;
        } else if (step == Lower) {
            held = t;
            xdo({"keyup", "l"});
            step = Done;
        }
    }
    const int hostCode = waitProgram(host);
    const int crewCode = waitProgram(crew);
    const std::string hostOut = vntest::readFile(host.out);
    ASSERT_FALSE(window.empty()) << "the host showed no window\n" << hostOut << vntest::readFile(host.err);
    ASSERT_EQ(step, Done) << "stuck at step " << step << "\nhost:\n" << hostOut << "\ncrew:\n"
                          << vntest::readFile(crew.out);
    EXPECT_EQ(hostCode, 0) << vntest::readFile(host.err);
    EXPECT_EQ(crewCode, 0) << vntest::readFile(crew.err);
    EXPECT_EQ(picked.me, 0);
    EXPECT_EQ(briefing.diver, 1) << "the bot was picked as diver\n" << hostOut;
    EXPECT_EQ(briefing.me, 0);
    EXPECT_EQ(before.diver, 1);
    EXPECT_EQ(before.line, 0.0) << "no line is paid out before L\n" << hostOut;
    EXPECT_EQ(held.phase, "DIVE") << hostOut;
    EXPECT_GT(held.line, before.line + 1.0) << "the winch lowers the line while L is held\n" << hostOut;
}

}  // namespace
