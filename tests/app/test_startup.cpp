// What a start shows first, an App that is only built (it opens no file,
// thread or descriptor until run() starts it), and the voice label a
// missing or lost microphone gives.

#include "app/app.hpp"
#include "app/first_screen.hpp"
#include "audio/clip.hpp"
#include "tests/platform/support.hpp"
#include "tests/voice/fake_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Listing /proc/self/fd opens a descriptor that is itself counted. Every call adds the same one,
// so comparing two counts is sound while a single count is not the true number.
std::size_t entriesOf(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(AppObject, ConstructionOpensNothing) {
    const std::size_t fds = entriesOf("/proc/self/fd");
    const std::size_t threads = entriesOf("/proc/self/task");
    const std::filesystem::path settings = settingsPath();
    // The program's folder may already hold a settings file, so the test compares before and after
    // instead of demanding that there is none.
    const bool hadSettings = std::filesystem::exists(settings);
    {
        // The inner block ends the App's life before the last checks, so they cover the destructor
        // as well as the constructor.
        App app;
        EXPECT_EQ(entriesOf("/proc/self/fd"), fds);
        EXPECT_EQ(entriesOf("/proc/self/task"), threads);
        EXPECT_FALSE(app.session);
        EXPECT_FALSE(app.link);
        EXPECT_FALSE(app.updater);
        EXPECT_EQ(app.mode, App::Menus);
    }
    EXPECT_EQ(std::filesystem::exists(settings), hadSettings) << "no settings file is written";
    EXPECT_EQ(entriesOf("/proc/self/fd"), fds);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
}

TEST(FirstScreen, RulesInOrder) {
    struct Case {
        const char* what;
        Args args;
        bool calibrated;
        FirstScreen shown;
    };
    // Builds an Args with a few fields changed, so that each row names just what matters to it.
    // The parameter is auto because every lambda has a type of its own.
    auto with = [](auto set) {
        Args a;
        set(a);
        return a;
    };
    // Rows with several flags fix the order: practice wins over welcome and host, and welcome wins
    // over host even once calibrated. An uncalibrated start shows the welcome unless something
    // else decides first: host and join go to their own screens, while bot and quitAfter go
    // straight to the title.
    const Case cases[] = {
        {"first start", {}, false, FirstScreen::Welcome},
        {"calibrated", {}, true, FirstScreen::Title},
        {"host on a first start", with([](Args& a) { a.host = true; }), false, FirstScreen::Host},
        {"join", with([](Args& a) { a.join = "127.0.0.1"; }), false, FirstScreen::Join},
        {"bot", with([](Args& a) { a.bot = true; }), false, FirstScreen::Title},
        {"quit after", with([](Args& a) { a.quitAfter = 5; }), false, FirstScreen::Title},
        {"practice first", with([](Args& a) { a.practice = true; a.host = true; a.welcome = true; }), false,
         FirstScreen::Practice},
        {"tune ear", with([](Args& a) { a.tuneEar = true; }), true, FirstScreen::TuneEar},
        {"welcome before host", with([](Args& a) { a.welcome = true; a.host = true; }), true, FirstScreen::Welcome},
    };
    for (const Case& c : cases) EXPECT_EQ(firstScreen(c.args, c.calibrated), c.shown) << c.what;
}

TEST(AppVoice, AMissingOrLostMicrophoneIsToldInWords) {
    // The labels have a no-break space before the colon, so an ordinary blank in an expected
    // string would not match.
    const std::string nb = "\u00a0";
    // One capture spans both blocks, since the loss message is looked for in the output at the
    // end.
    testing::internal::CaptureStdout();
    {
        fake::Script script;
        script.failStep = "no microphone";
        script.failCode = -9996;
        App app;
        app.voice.capture.setDeviceFactory(fake::factory(script, std::make_shared<fake::Observer>()));
        app.startVoice();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": AUCUNE ENTRÉE AUDIO") << "no code in hexadecimal";
        // Watching an input that never started must leave the reason for the failure in place.
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": AUCUNE ENTRÉE AUDIO");
    }
    {
        // It works at start-up and is unplugged during the game.
        auto observer = std::make_shared<fake::Observer>();
        App app;
        app.voice.capture.setDeviceFactory(fake::factory(fake::Script{}, observer));
        app.startVoice();
        EXPECT_EQ(app.voiceLabel, "MICRO" + nb + ": FAKE MICROPHONE");
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "MICRO" + nb + ": FAKE MICROPHONE");
        observer->unplugged = true;
        // The capture notices the loss in its own time, so the test polls for up to 400 x 5 ms,
        // about 2 s. The ASSERT then stops the test if it is still running, as the label checked
        // next depends on the stop.
        for (int i = 0; i < 400 && app.voice.capture.isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(app.voice.capture.isRunning());
        app.watchVoiceInput();
        EXPECT_EQ(app.voiceLabel, "PAS DE MICRO" + nb + ": MICRO DÉBRANCHÉ");
        EXPECT_FALSE(app.voice.hasInput());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PAS DE MICRO" + nb + ": MICRO DÉBRANCHÉ\n"), std::string::npos) << out;
}

// The guide voices of start-up: a song's recorded lines when every one of
// them loads, else the synthetic singer's, song by song.
TEST(GuideVoices, RecordedLinesWhenAllLoadElseTheSyntheticSinger) {
    App app;
    for (const char* id : {"anchor", "bowline"}) {
        song::Song s;
        ASSERT_TRUE(song::parse("title: T\nsolo: 4 | heave | C4:4\nchorus: 4 | ho | D4:4\n", s, nullptr));
        // The id is also the name of the song's folder under the root. Just anchor ever gets one
        // here, so bowline shows the fallback in every case.
        s.id = id;
        app.songs.push_back(s);
    }
    // The synthetic stems of both songs, one per line of the song, are the reference for every
    // fallback below.
    const audio::GuideStems sung = {audio::buildGuideStems(app.songs, 0), audio::buildGuideStems(app.songs, 1)};
    ASSERT_EQ(sung[0].size(), 2u);
    struct Case {
        const char* what;
        int files;  // recorded lines in the first song's folder; -1: no folder
        bool recorded;
    };
    const Case cases[] = {{"no folder", -1, false}, {"every line", 2, true}, {"the second line missing", 1, false}};
    for (const Case& c : cases) {
        // Each case has a root of its own, so recordings from one cannot complete the set of
        // another.
        const std::filesystem::path root = vntest::scratchDir() / c.what;
        std::filesystem::create_directories(root);
        if (c.files >= 0) std::filesystem::create_directories(root / "anchor");
        // Files are numbered from 01. With -1 or 0 the loop writes nothing; with 1 it writes
        // 01.wav and leaves 02.wav missing.
        for (int line = 1; line <= c.files; ++line) {
            // Line n: n x 100 samples of n x 1000.
            const audio::Clip clip(std::size_t(line) * 100, std::int16_t(line * 1000));
            ASSERT_TRUE(audio::writeWav((root / "anchor" / ("0" + std::to_string(line) + ".wav")).string(), clip, 48000));
        }
        testing::internal::CaptureStderr();
        const audio::GuideStems stems = app.loadGuideVoicesFrom(root);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(stems.size(), 2u) << c.what;
        EXPECT_EQ(stems[1], sung[1]) << c.what << ": no folder for the second song";
        if (c.recorded) {
            ASSERT_EQ(stems[0].size(), 2u) << c.what;
            for (std::size_t l = 0; l < 2; ++l)
                EXPECT_EQ(stems[0][l], std::vector<float>((l + 1) * 100, float(l + 1) * 1000.0f / 32768.0f)) << l;
            EXPECT_EQ(err, "") << c.what;
        } else {
            // With one file of two, the line that did load is dropped as well: a song is never
            // half recorded and half synthetic.
            EXPECT_EQ(stems[0], sung[0]) << c.what;
        }
        // A folder with a gap is reported, naming the missing file and the song; a song with no
        // folder at all stays silent.
        if (c.files == 1) {
            EXPECT_EQ(err, "pompiste: " + (root / "anchor" / "02.wav").string() +
                               " missing, the synthetic singer sings anchor\n");
        } else if (!c.recorded) {
            EXPECT_EQ(err, "") << c.what << ": a song without recordings is no fault";
        }
    }
}

}  // namespace
