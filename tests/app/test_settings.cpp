// The settings file: reading rules, the written form, the App's one-run
// overrides and a save that fails.

#include "app/app.hpp"
#include "app/settings.hpp"
#include "platform/exe_dir.hpp"

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Parsing starts from a default-built SettingsValues, so a key that is absent or refused shows up
// as its default. The reading tests below lean on this: they compare fields and never ask whether
// a line was accepted.
SettingsValues read(const std::string& text) {
    SettingsValues v;
    parseSettings(text, v);
    return v;
}

TEST(SettingsRead, NumbersAreClampedAndBadValuesSkipped) {
    // The five numbers are the fields expected after the whole text is read. A field the text
    // never sets is checked too, so a value landing in the wrong field also fails.
    struct Case {
        const char* text;
        float volume, mouse, latency;
        int lyrics, monitor;
    };
    // The first row clamps at the top: 1.7 becomes 1, 0.8 becomes 0.5 and 7 becomes 2. A bad value
    // leaves what was there before, so 0.2 followed by abc stays 0.2 and does not fall back to
    // 0.12. A leading number counts even with text after it, and 2.9 loses its fraction to give 2.
    // Numbers that are not finite, too big for an int (99999999999) or too small for a float
    // (1e-50) are skipped, not clamped.
    const Case cases[] = {
        {"volume = 1.7\nvoice_latency = 0.8\nlyrics_size = 7\n", 1.0f, 1.0f, 0.5f, 2, 0},
        {"volume = -3\nvoice_latency = -1\nlyrics_size = -1\n", 0.0f, 1.0f, 0.0f, 0, 0},
        {"voice_latency = abc\n", 1.0f, 1.0f, 0.12f, 1, 0},
        {"voice_latency = 0.2\nvoice_latency = abc\n", 1.0f, 1.0f, 0.2f, 1, 0},
        {"volume = 0.3 dB\nlyrics_size = 2.9\nmonitor = 3\n", 0.3f, 1.0f, 0.12f, 2, 3},
        {"volume = nan\nmouse = inf\nvoice_latency = -infinity\n", 1.0f, 1.0f, 0.12f, 1, 0},
        {"mouse = 9\n", 1.0f, 2.0f, 0.12f, 1, 0},
        {"mouse = 0.01\nmonitor = 99999999999\n", 1.0f, 0.1f, 0.12f, 1, 0},
        {"volume = 1e-50\n", 1.0f, 1.0f, 0.12f, 1, 0},
    };
    for (const Case& c : cases) {
        SettingsValues v = read(c.text);
        EXPECT_FLOAT_EQ(v.volume, c.volume) << c.text;
        EXPECT_FLOAT_EQ(v.mouse, c.mouse) << c.text;
        EXPECT_FLOAT_EQ(v.voiceLatency, c.latency) << c.text;
        EXPECT_EQ(v.lyricsSize, c.lyrics) << c.text;
        EXPECT_EQ(v.monitor, c.monitor) << c.text;
    }
}

TEST(SettingsRead, BooleansKeysBlanksAndComments) {
    for (const char* on : {"1", "true", " true "}) EXPECT_TRUE(read(std::string("fullscreen = ") + on).fullscreen);
    // The first line turns the flag on, so a false result proves that the second line wrote it.
    // Booleans differ from numbers here: an unknown word such as yes, or an empty value, means
    // false and does not keep the earlier value.
    for (const char* off : {"yes", "TRUE", "0", "", "2"})
        EXPECT_FALSE(read(std::string("calibrated = 1\ncalibrated = ") + off).calibrated) << off;
    EXPECT_FALSE(read("guide_tune = no").guideTune);

    // Blanks around key and value go, with the carriage return, but the two blanks inside the name
    // stay. Keys are case-sensitive, so Name does not replace name. A # ends the value even with
    // no blank before it, and a line without an equals sign or without a key changes nothing.
    SettingsValues v = read("  name  =   Anne  Bonny   # the captain\r\nName = Mary\n"
                            "join = 10.0.0.2:27155#comment\nrendezvous =\nno equals sign\n=\n");
    EXPECT_EQ(v.name, "Anne  Bonny");
    EXPECT_EQ(v.join, "10.0.0.2:27155");
    EXPECT_EQ(v.rendezvous, "");
    // A key nobody knows is passed over, and the name keeps its empty default.
    SettingsValues keepsUnknown = read("colour = red\n");
    EXPECT_EQ(keepsUnknown.name, "");
}

TEST(SettingsRead, NamesAreCutAtACharacterBoundary) {
    // Exactly 16 bytes fit uncut; the next name has 17 and loses its last underscore.
    EXPECT_EQ(read("name = Sixteen_bytes_ok").name, "Sixteen_bytes_ok");
    EXPECT_EQ(read("name = Seventeen_bytes__").name, "Seventeen_bytes_");
    // "é" is two bytes: the sixteenth byte would split it.
    EXPECT_EQ(read("name = \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a\xC3\xA9").name,
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a");
    // Five characters of four bytes make 20. The cut at 16 falls between two characters, so four
    // whole ones remain and none is dropped needlessly.
    EXPECT_EQ(cutName("\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A"),
              "\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A\xF0\x9F\x8C\x8A");
}

TEST(SettingsRead, NamesAreCleanedAsTheGameCleansThem) {
    // Control bytes and DEL go; bytes that are no UTF-8 stay, as the host
    // keeps them; then the cut.
    EXPECT_EQ(read("name = \x1b[31mRED\x7f\xff\xfe").name, "[31mRED\xff\xfe");
    // A name made of nothing but control bytes ends up empty, the same as no name at all.
    EXPECT_EQ(read("name = \x01\x02\x03").name, "");
    // This pins the order of cleaning and cutting. Were the cut to come first, the 16 bytes kept
    // would all be escapes and Anne would be lost.
    EXPECT_EQ(read("name = " + std::string(300, '\x1b') + "Anne").name, "Anne");
}

// The exact bytes formatSettings must give: key order, CR LF and trailing remarks included. The
// App tests use it both as input and as expected output, so any change to the written form has to
// be made here too. Values such as volume 0.8 and monitor 1 differ from the defaults, so losing
// one of them on the way changes the bytes.
const char* const kWritten =
    "# Varnolet settings (written by the game)\r\n"
    "name = Anne Bonny\r\n"
    "volume = 0.8\r\n"
    "mouse = 1.25\r\n"
    "fullscreen = 1\r\n"
    "monitor = 1\r\n"
    "voice_latency = 0.12   # seconds: the beat's way out plus your voice's way in (CALIBRER)\r\n"
    "calibrated = 1   # a calibration was kept once (until then: the welcome screens at launch and on CALIBRER)\r\n"
    "guide_tune = 0   # GUIDE: the pompiste under the crew's lines\r\n"
    "lyrics_size = 2   # PAROLES: 0 small, 1 medium, 2 large\r\n"
    "join = ABC\r\n"
    "rendezvous = codes.example:1200   # the join-code server, host[:port]; empty: join by address\r\n";

TEST(SettingsWrite, RoundTripIsByteExact) {
    EXPECT_EQ(formatSettings(read(kWritten)), kWritten);
    const std::string defaults = formatSettings(SettingsValues{});
    // An unset name is written as an empty value, not left out and not replaced by Sailor.
    EXPECT_NE(defaults.find("\r\nname = \r\nvolume = 1\r\nmouse = 1\r\nfullscreen = 0\r\n"), std::string::npos)
        << defaults;
    EXPECT_EQ(formatSettings(read(defaults)), defaults);
    EXPECT_EQ(formatSettings(read("volume = 0.8\nlyrics_size = 2\n")),
              formatSettings(read("volume = 0.8\r\nlyrics_size = 2\r\n")))
        << "LF alone reads like CR LF";
}

// A new scratch folder and App serve each test. dir must stay declared before file, which is built
// from it. SetUp redirects the App before startSettings or saveSettings runs; otherwise they would
// use settings.txt in the program's own folder.
struct AppSettings : ::testing::Test {
    fs::path dir = vntest::scratchDir();
    fs::path file = dir / "settings.txt";
    App app;
    void SetUp() override { app.settingsFile = file; }
};

TEST_F(AppSettings, MissingFileGivesDefaults) {
    app.startSettings();
    EXPECT_EQ(app.playerName(), "Sailor");
    EXPECT_FALSE(app.menus.settings.fullscreen);
    EXPECT_FLOAT_EQ(app.voiceLatency, 0.12f);
    // An absent rendezvous key gives the built-in server, whereas a key written with an empty
    // value reads as empty.
    EXPECT_EQ(app.rendezvous, App::defaultRendezvous());
    EXPECT_FALSE(fs::exists(file)) << "reading never creates the file";
}

TEST_F(AppSettings, SomethingElseInPlaceOfTheFileGivesDefaultsAndOneLogLine) {
    const struct {
        const char* what;
        // A std::function is needed because the lambdas capture the fixture, which a plain
        // function pointer cannot do. The ASSERT inside one leaves that lambda, not the test.
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { fs::create_directories(file / "inside"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
    };
    for (const auto& c : cases) {
        // The folder of the first case is not empty and sits at the very path mkfifo needs, so it
        // has to go with all its contents.
        fs::remove_all(file);
        c.make();
        App fresh;
        fresh.settingsFile = file;
        std::ostringstream captured;
        // cerr must get its old buffer back before captured is destroyed. EXPECT_NO_THROW swallows
        // an exception from the start, so the line that restores it is still reached. For the pipe
        // the kind of file has to be checked before opening: a plain open for reading would wait
        // for a writer and hang the test.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        EXPECT_NO_THROW(fresh.startSettings()) << c.what;
        std::cerr.rdbuf(old);
        EXPECT_EQ(fresh.playerName(), "Sailor") << c.what;
        EXPECT_FLOAT_EQ(fresh.voiceLatency, 0.12f) << c.what;
        EXPECT_EQ(captured.str(), "settings: " + file.string() + " is not a file, the defaults are used\n")
            << c.what;
    }
}

TEST_F(AppSettings, LoadFillsTheAppAndSaveReproducesTheFile) {
    vntest::writeFile(file, kWritten);
    app.startSettings();
    EXPECT_EQ(app.playerName(), "Anne Bonny");
    EXPECT_FLOAT_EQ(app.menus.settings.masterVolume, 0.8f);
    EXPECT_FLOAT_EQ(app.mouseSensitivity, 1.25f);
    EXPECT_TRUE(app.menus.settings.fullscreen);
    EXPECT_EQ(app.menus.settings.screen, 1);
    EXPECT_TRUE(app.calibrated);
    EXPECT_FALSE(app.guideTune);
    EXPECT_EQ(app.lyricsSize, 2);
    // The size is held twice, as an integer and as the slider's float, and loading has to set
    // both.
    EXPECT_FLOAT_EQ(app.lyricsSlider, 2.0f);
    EXPECT_EQ(app.menus.settings.join, "ABC");
    EXPECT_EQ(app.rendezvous, "codes.example:1200");
    // With the file emptied first, the bytes compared below can come from nowhere but the App's
    // own state.
    vntest::writeFile(file, "");
    app.saveSettings();
    EXPECT_EQ(vntest::readFile(file), kWritten);
}

TEST_F(AppSettings, CommandLineOverridesAreNeverSaved) {
    vntest::writeFile(file, kWritten);
    app.args.name = "Calico Jack, the one and only";
    app.args.windowed = true;
    // An empty override still counts as given: it replaces the file's server for this run instead
    // of being taken for no override.
    app.args.rendezvous = "";
    app.startSettings();
    EXPECT_EQ(app.playerName(), "Calico Jack, the") << "cut to 16 bytes";
    EXPECT_FALSE(app.menus.settings.fullscreen);
    EXPECT_EQ(app.rendezvous, "");

    // The file says 1 and the run was forced to a window. Neither the override nor the toggle may
    // alter the saved bytes, and the name goes back as Anne Bonny.
    app.menus.settings.fullscreen = true;  // F11 during the run
    app.saveSettings();
    EXPECT_EQ(vntest::readFile(file), kWritten);

    // A name that was overridden is saved once it is changed in the menus, while fullscreen keeps
    // the file's 1 although the run now holds false.
    app.menus.settings.name = "Mary Read";  // renamed in the menus
    app.menus.settings.fullscreen = false;
    app.saveSettings();
    const std::string saved = vntest::readFile(file);
    EXPECT_NE(saved.find("\r\nname = Mary Read\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nfullscreen = 1\r\n"), std::string::npos) << "--windowed keeps the file's value";
    EXPECT_NE(saved.find("\r\nrendezvous = codes.example:1200 "), std::string::npos);
}

TEST_F(AppSettings, FailedSaveKeepsTheOldFileAndSaysSo) {
    vntest::writeFile(file, kWritten);
    app.startSettings();
    app.menus.settings.name = "Changed";

    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that saveSettings can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    // Just the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges.
    small.rlim_cur = 100;  // the disk fills up halfway through the file
    ::setrlimit(RLIMIT_FSIZE, &small);
    app.saveSettings();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::cerr.rdbuf(old);

    EXPECT_EQ(vntest::readFile(file), kWritten);
    EXPECT_EQ(captured.str().rfind("settings: not saved: can't write ", 0), 0u) << captured.str();
    // A half-written file left beside the settings would count as a second one.
    EXPECT_EQ(vntest::filesWith(dir, "").size(), 1u);
}

TEST_F(AppSettings, LongJoinTargetsAreCutToTheFieldsSixtyFourBytes) {
    const std::string huge(1 << 20, 'j');
    // The literal is split before Bob because a hex escape takes every hex digit that follows, and
    // B is one. The escape and bell bytes are dropped from the name; the printable rest stays.
    vntest::writeFile(file, "join = " + huge + "\r\nrendezvous = " + huge + "\r\nname = \x1b]0;owned\x07" "Bob\r\n");
    app.startSettings();
    EXPECT_EQ(app.menus.settings.join, std::string(64, 'j'));
    EXPECT_EQ(app.rendezvous, std::string(64, 'j'));
    EXPECT_EQ(app.playerName(), "]0;ownedBob");
    app.saveSettings();
    const std::string saved = vntest::readFile(file);
    EXPECT_NE(saved.find("\r\njoin = " + std::string(64, 'j') + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nrendezvous = " + std::string(64, 'j') + "   #"), std::string::npos);
    EXPECT_NE(saved.find("\r\nname = ]0;ownedBob\r\n"), std::string::npos);
    EXPECT_LT(saved.size(), 1000u);
    // A character is never split by the cut.
    EXPECT_EQ(read("join = " + std::string(63, 'a') + "\xc3\xa9").join, std::string(63, 'a'));
    // Nor does the cut leave a blank that saving and reading again would lose.
    EXPECT_EQ(read("join = " + std::string(63, 'a') + " in = 1").join, std::string(63, 'a'));
    // These are continuation bytes with no character to belong to. Stepping back over all of them
    // to find a boundary would leave just the 1; the cut has to stay at 64 bytes.
    EXPECT_EQ(read("join = 1" + std::string(70, '\xb4')).join, "1" + std::string(63, '\xb4'));
}

TEST(Screenshots, OneFilePerIntervalOfFrameTime) {
    const fs::path dir = vntest::scratchDir() / "shots" / "deeper";
    App app;
    app.args.screenshotsDir = dir.string();
    app.args.screenshotEvery = 1.0f;
    std::vector<std::string> shots;
    // Twelve steps of 0.25 s make 3 s, hence three shots at one per second. A quarter is exact in
    // binary, so no rounding can shift a shot to another step. Steps with no shot due return an
    // empty string.
    for (int i = 0; i < 12; ++i) {
        std::string s = app.tickScreenshots(0.25f);
        if (!s.empty()) shots.push_back(s);
    }
    EXPECT_EQ(shots, (std::vector<std::string>{dir.string() + "/shot_000.png", dir.string() + "/shot_001.png",
                                               dir.string() + "/shot_002.png"}));
    EXPECT_TRUE(fs::is_directory(dir)) << "the folder is made with its parents";

    App none;
    // An interval of zero turns screenshots off, and so does a missing folder below, even when a
    // step of 5 s is far past the interval.
    none.args.screenshotsDir = dir.string();
    none.args.screenshotEvery = 0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(none.tickScreenshots(1.0f), "");
    App noFolder;
    noFolder.args.screenshotEvery = 1;
    EXPECT_EQ(noFolder.tickScreenshots(5.0f), "");
}

TEST(AppObject, BuildsOpeningNothingAndKnowsItsFolders) {
    App app;
    EXPECT_EQ(app.window.handle(), nullptr);
    EXPECT_EQ(app.mode, App::Menus);
    EXPECT_EQ(app.settingsFile, platform::exeDir() / "settings.txt");
    EXPECT_STREQ(programVersion(), "0.1.0");
    // This test program has no assets beside it: the build's asset folder.
    EXPECT_EQ(assetsDir(), std::string(VN_PROGRAM_DIR) + "/assets");
    app.shutdown();  // nothing started: harmless, as is the destructor after it
}

}  // namespace
