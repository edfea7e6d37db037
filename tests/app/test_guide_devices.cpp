// Guide practice and ear tuning through the real sound stack: an App with
// its sound effects, stream output and default microphone on a private
// PulseAudio server whose one null sink is both the speaker and, through
// its monitor, the microphone. The calibration pages measure the App's own
// knocks coming back; practice judges a synthesized singer played into the
// sink. No window: the test runs the frame's guide, stream and loop steps.

#include "app/app.hpp"
#include "audio/clip.hpp"
#include "audio/clock.hpp"
#include "tests/platform/support.hpp"
#include "tests/support/pulse_fixture.hpp"
#include "ui/guide_screen.hpp"
#include "ui/recording_canvas.hpp"
#include "voice/synth.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct GuideDevices : ::testing::Test {
    fs::path dir;
    vntest::PulseServer server;
    std::unique_ptr<App> app;

    // The daemon, then the App's start-up steps 7-9 against it. False (the
    // test skips, naming why) only when the daemon does not start.
    bool start(bool mute, std::string& why) {
        dir = vntest::scratchDir();
        if (!server.start(dir / "pulse", {"vsink"}, why)) return false;
        // Before PortAudio first starts in this process.
        server.useInThisProcess("vsink");
        app = std::make_unique<App>();
        app->settingsFile = dir / "settings.txt";
        app->args.mute = mute;
        app->startSongs();
        app->startSoundEffects();
        app->startStream();
        app->startVoice();
        return true;
    }

    void TearDown() override {
        if (app) app->shutdown();
        app.reset();
        server.stop();
    }

    void press(int key) { app->onKey(key, 0, GLFW_PRESS, 0); }

    // The frame's steps for a guide mode, without drawing, until `done` or
    // `seconds` have passed. True when `done` came.
    template <class Done>
    bool runFrames(double seconds, Done&& done) {
        const double until = audio::nowSeconds() + seconds;
        double last = audio::nowSeconds();
        while (audio::nowSeconds() < until) {
            app->frameClock = audio::nowSeconds();
            const float dt = static_cast<float>(std::min(app->frameClock - last, 0.1));
            last = app->frameClock;
            app->updateGuide(dt);
            app->stream.pumpStreams();
            app->sfx.updateLoops(dt, 2.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return false;
    }

    int songIndex(const std::string& id) const {
        for (std::size_t i = 0; i < app->songs.size(); ++i)
            if (app->songs[i].id == id) return static_cast<int>(i);
        return -1;
    }
};

#define START_OR_SKIP(mute)                             \
    do {                                                \
        std::string why_;                               \
        if (!start((mute), why_)) GTEST_SKIP() << why_; \
    } while (0)

double settingValue(const std::string& file, const std::string& key) {
    const std::regex line("(^|\\n)" + key + " = ([-0-9.]+)");
    std::smatch m;
    return std::regex_search(file, m, line) ? std::stod(m[2]) : -1;
}

TEST_F(GuideDevices, CalibrationMeasuresTheKnocksComingBack) {
    START_OR_SKIP(false);
    ASSERT_TRUE(app->voice.hasInput()) << app->voiceLabel;
    app->openCalibration();
    press(GLFW_KEY_ENTER);
    press(GLFW_KEY_ENTER);
    ASSERT_EQ(app->mode, App::TuneEar);
    ASSERT_TRUE(app->calibrationReturn);

    const double t0 = audio::nowSeconds();
    const bool measured = runFrames(30, [&] { return app->measuredLatency >= 0; });
    const double took = audio::nowSeconds() - t0;
    std::string samples;
    for (double s : app->latencySamples) samples += " " + std::to_string(s);
    ASSERT_TRUE(measured) << "samples:" << samples << "\n" << app->voiceLabel;
    ASSERT_GE(app->latencySamples.size(), 12u);
    std::vector<double> sorted = app->latencySamples;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::cout << "ear tuning: kept " << app->measuredLatency << " s (median " << median << " s) after " << took
              << " s; samples" << samples << std::endl;
    // Every knock comes back with the same delay, so the samples gather
    // about the median. They fall on the analyser's 10 ms hops; a swell of
    // the sea bed just before a knock is taken for its attack, three or four
    // hops early, for a quarter of the knocks or so; and on a loaded machine
    // the output's clock wanders by a hop or two. The median is there for
    // those. Onsets that had nothing to do with the knocks would spread over
    // the whole 650 ms window, one in twelve within 25 ms of any value.
    const auto near = std::count_if(sorted.begin(), sorted.end(), [&](double s) { return std::fabs(s - median) <= 0.025; });
    EXPECT_GE(near, 6) << samples;
    EXPECT_GE(app->measuredLatency, 0.0f);
    EXPECT_LE(app->measuredLatency, 0.25f);

    const float kept = app->measuredLatency;
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app->mode, App::Welcome);
    EXPECT_EQ(app->calibrationPage, 3);
    EXPECT_TRUE(app->latencyKept);
    EXPECT_FLOAT_EQ(app->voiceLatency, kept);
    ui::RecordingCanvas canvas({1600, 900});
    ui::Hud hud(canvas);
    app->drawCalibration(hud);
    EXPECT_TRUE(canvas.findText("C'EST RÉGLÉ"));
    const std::string file = vntest::readFile(app->settingsFile);
    EXPECT_NEAR(settingValue(file, "voice_latency"), kept, 0.0005) << file;
    EXPECT_EQ(settingValue(file, "calibrated"), 1) << file;
}

struct Sung {
    std::map<std::int64_t, voice::LineScore> lines;  // by line counter
    float pumpAtStart = 0, pumpMax = 0;
};

// Practice with the App muted: `singer` decides what is played into the
// sink from one second before the song starts; the rows the screen would
// show are gathered as they come.
Sung practise(GuideDevices& t, double seconds, bool sing) {
    Sung sung;
    App& app = *t.app;
    app.guideSong = t.songIndex("drunken_sailor");
    EXPECT_GE(app.guideSong, 0);
    app.startGuide(false);
    EXPECT_EQ(app.mode, App::Practice);
    EXPECT_EQ(app.guidePart, 2);

    // The chorus's part from the song's start, behind one second of silence.
    std::vector<float> voice;
    if (sing) {
        voice::Synth::Settings singer;
        voice::Synth::render(singer, app.guideSchedule.get(), app.guidePart, app.guideStart, app.guideStart + seconds,
                             voice);
    } else {
        voice.assign(static_cast<std::size_t>(seconds * voice::Synth::kSampleRate), 0.0f);
    }
    audio::Clip clip(voice::Synth::kSampleRate, 0);
    for (float s : voice)
        clip.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    const fs::path wav = t.dir / (sing ? "sung.wav" : "silent.wav");
    EXPECT_TRUE(audio::writeWav(wav.string(), clip, voice::Synth::kSampleRate));

    const double playAt = app.guideStart - 1.0;
    t.runFrames(5, [&] { return audio::nowSeconds() >= playAt; });
    const pid_t player = t.server.play("vsink", wav, 250);
    EXPECT_GT(player, 0);
    sung.pumpAtStart = app.guidePump;
    t.runFrames(seconds + 1.5, [&] {
        for (const voice::LineScore& l : app.guideHistory) sung.lines[l.counter] = l;
        sung.pumpMax = std::max(sung.pumpMax, app.guidePump);
        return false;
    });
    EXPECT_TRUE(vntest::PulseServer::waitPlayed(player));
    return sung;
}

TEST_F(GuideDevices, PracticeJudgesASingerHeardThroughTheMicrophone) {
    START_OR_SKIP(true);
    ASSERT_TRUE(app->voice.hasInput()) << app->voiceLabel;
    const Sung sung = practise(*this, 16, true);
    ASSERT_GE(sung.lines.size(), 4u) << "the chorus's lines of the first 16 s";
    int attacks = 0;
    double sum = 0;
    std::string rows;
    for (const auto& [counter, l] : sung.lines) {
        attacks += l.onsetFound;
        sum += l.score;
        rows += " " + std::to_string(counter) + ":" + std::to_string(l.score) + (l.onsetFound ? "" : "(no attack)") +
                "@" + std::to_string(l.offset);
    }
    const double mean = sum / static_cast<double>(sung.lines.size());
    std::cout << "practice: " << sung.lines.size() << " lines, " << attacks << " attacks, mean score " << mean
              << ", pump " << sung.pumpAtStart << " -> " << sung.pumpMax << "; rows" << rows << std::endl;
    EXPECT_GT(2 * attacks, static_cast<int>(sung.lines.size())) << rows;
    EXPECT_GT(mean, 0.5) << rows;
    EXPECT_GT(sung.pumpMax, sung.pumpAtStart + 0.2f) << "the pump bar rises";
}

TEST_F(GuideDevices, PracticeHearsNoAttackInSilence) {
    START_OR_SKIP(true);
    ASSERT_TRUE(app->voice.hasInput()) << app->voiceLabel;
    const Sung sung = practise(*this, 10, false);
    ASSERT_GE(sung.lines.size(), 2u) << "the chorus's lines of the first 10 s";
    for (const auto& [counter, l] : sung.lines) {
        EXPECT_FALSE(l.onsetFound) << counter;
        EXPECT_LT(l.score, 0.1f) << counter;
    }
    EXPECT_LT(sung.pumpMax, 0.1f);
}

}  // namespace
