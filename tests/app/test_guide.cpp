// Guide practice, ear tuning and the calibration pages, on an App without a
// window or sound device: song choice, latency measurement, the mix, keys,
// pages and what the screens say.

#include "app/app.hpp"
#include "app/guide_rules.hpp"
#include "app/settings.hpp"
#include "tests/platform/support.hpp"
#include "ui/guide_screen.hpp"
#include "ui/recording_canvas.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

song::Song makeSong(const char* id, float tempo) {
    song::Song s;
    s.id = id;
    s.title = id;
    s.tempo = tempo;
    song::Line line;
    line.part = song::Part::Chorus;
    line.beats = 4;
    line.syllables = {"Haul", "a-", "way"};
    line.notes = {{0, 1, 60, 0}, {1, 1, 62, 1}, {2, 1, 64, 2}};
    line.firstNote = 0;
    line.lastNoteEnd = 3;
    s.lines = {line, line};
    return s;
}

std::vector<song::Song> songsABC() {
    return {makeSong(guide::kStorySongId, 100), makeSong("b", 90), makeSong("c", 110)};
}

TEST(GuideRules, SongChoiceSkipsTheStorySong) {
    const auto abc = songsABC();
    EXPECT_EQ(guide::chooseGuideSong(abc, false), 1);
    EXPECT_EQ(guide::stepGuideSong(abc, 1, +1), 2);
    EXPECT_EQ(guide::stepGuideSong(abc, 2, +1), 1) << "wraps past the story song";
    EXPECT_EQ(guide::stepGuideSong(abc, 1, -1), 2);
    struct Case {
        std::vector<float> tempos;
        int chosen;
    };
    for (const Case& c : {Case{{84, 100, 120}, 1}, Case{{96, 104}, 0}, Case{{120}, 0}}) {
        std::vector<song::Song> list;
        for (float t : c.tempos) list.push_back(makeSong("x", t));
        EXPECT_EQ(guide::chooseGuideSong(list, true), c.chosen) << c.tempos.size();
    }
    // Only the story song: it is used; no songs: none, and stepping stays safe.
    const std::vector<song::Song> story{makeSong(guide::kStorySongId, 80)};
    EXPECT_EQ(guide::chooseGuideSong(story, false), 0);
    EXPECT_EQ(guide::stepGuideSong(story, 0, +1), 0);
    EXPECT_EQ(guide::chooseGuideSong({}, true), -1);
    EXPECT_EQ(guide::stepGuideSong({}, 3, -1), -1);
}

TEST(GuideRules, LatencyIsTheUpperMedianClamped) {
    EXPECT_FLOAT_EQ(guide::finalLatency(std::vector<double>(12, 0.15)), 0.15f);
    std::vector<double> mixed(6, 0.05);
    mixed.insert(mixed.end(), 6, 0.20);
    EXPECT_FLOAT_EQ(guide::finalLatency(mixed), 0.20f);
    EXPECT_FLOAT_EQ(guide::finalLatency(std::vector<double>(12, 0.45)), 0.4f);
    EXPECT_FLOAT_EQ(guide::finalLatency(std::vector<double>(12, -0.1)), 0.0f);
}

TEST(GuideRules, AShoutMatchesTheKnockNearestTheUsualDelay) {
    // 240 bpm: knocks every 0.25 s from t = 10.
    std::vector<song::Song> list{makeSong("fast", 240)};
    song::Schedule schedule(&list);
    schedule.reset(0, 10.0);
    std::vector<song::Beat> scratch;
    double offset = 0;
    struct Case {
        double onset, offset;
        bool found;
    };
    const Case cases[] = {
        {10.15, 0.15, true},   // one knock within reach of the window
        {10.625, 0.125, true}, // between two knocks: 0.375 and 0.125, the latter is nearer 0.12
        {9.0, 0, false},       // before the song
    };
    for (const Case& c : cases) {
        ASSERT_EQ(guide::latencySample(schedule, c.onset, 0.0, scratch, offset), c.found) << c.onset;
        if (c.found) {
            EXPECT_NEAR(offset, c.offset, 1e-9) << c.onset;
        }
    }
    // A song-clock offset moves the knocks into local time.
    ASSERT_TRUE(guide::latencySample(schedule, 9.15, 1.0, scratch, offset));
    EXPECT_NEAR(offset, 0.15, 1e-9);
}

TEST(GuideRules, MixAndCountdown) {
    const audio::MixParams ear = guide::guideMix(true, 0.3f, 2, true);
    EXPECT_TRUE(ear.knocks);
    EXPECT_FLOAT_EQ(ear.pump, 0.6f);
    EXPECT_EQ(ear.stemGain[0], 0.0f);
    EXPECT_EQ(ear.stemGain[1], 0.0f);
    const audio::MixParams on = guide::guideMix(false, 0.3f, 1, true);
    EXPECT_FALSE(on.knocks);
    EXPECT_FLOAT_EQ(on.pump, 0.3f);
    EXPECT_TRUE(on.soloSung);
    EXPECT_FALSE(on.chorusSung);
    EXPECT_EQ(on.myPart, 1);
    EXPECT_FLOAT_EQ(on.stemGain[0], 1.0f);
    EXPECT_FLOAT_EQ(on.stemGain[1], 0.4f);
    const audio::MixParams off = guide::guideMix(false, 0.3f, 2, false);
    EXPECT_FLOAT_EQ(off.stemGain[0], 1.0f) << "the other part is still sung";
    EXPECT_FLOAT_EQ(off.stemGain[1], 0.0f) << "my own part is not";
    // 3, 2, 1, then none; never 4 even when started after the frame's clock.
    const double start = 100;
    struct Case {
        double now;
        int shown;
    };
    for (const Case& c : {Case{96.9, 3}, Case{97.0, 3}, Case{97.5, 3}, Case{98.2, 2}, Case{99.9, 1}, Case{100.0, 0},
                          Case{130, 0}})
        EXPECT_EQ(ui::guideCountdown(c.now, start), c.shown) << c.now;
}

struct GuideApp : ::testing::Test {
    App app;
    void SetUp() override {
        app.songs = songsABC();
        app.settingsFile = vntest::scratchDir() / "settings.txt";
    }
    void press(int key) { app.onKey(key, 0, GLFW_PRESS, 0); }
};

TEST_F(GuideApp, PracticeStepsSongsAndPartsAndScoresRows) {
    app.startGuide(false);
    ASSERT_EQ(app.mode, App::Practice);
    EXPECT_EQ(app.guideSong, 1);
    ASSERT_TRUE(app.guideSchedule);
    EXPECT_EQ(app.voice.part, 2);
    press(GLFW_KEY_RIGHT);
    EXPECT_EQ(app.guideSong, 2);
    press(GLFW_KEY_RIGHT);
    EXPECT_EQ(app.guideSong, 1);
    press(GLFW_KEY_DOWN);
    EXPECT_EQ(app.guidePart, 1);
    EXPECT_EQ(app.voice.part, 1);
    // The pump moves a fifth toward each beat score; a seventh line drops the oldest.
    app.voice.beatScores = {{1, 1.0f}, {2, 0.0f}};
    for (int i = 0; i < 7; ++i) app.voice.lineScores.push_back({i, 0.5f, 0.0f, true});
    app.updateGuide(0.016f);
    EXPECT_FLOAT_EQ(app.guidePump, 0.16f);
    EXPECT_EQ(app.beatScores.size(), 2u);
    ASSERT_EQ(app.guideHistory.size(), 6u);
    EXPECT_EQ(app.guideHistory.front().counter, 1);
    // G turns the guide voice off and saves it.
    press(GLFW_KEY_G);
    EXPECT_FALSE(app.guideTune);
    EXPECT_NE(vntest::readFile(app.settingsFile).find("guide_tune = 0"), std::string::npos);
    // Escape: back to the menus, song kept; ear tuning then keeps song C.
    app.guideSong = 2;
    press(GLFW_KEY_ESCAPE);
    EXPECT_EQ(app.mode, App::Menus);
    EXPECT_TRUE(app.menus.isOpen()) << "back on the title page";
    EXPECT_FALSE(app.guideSchedule);
    EXPECT_EQ(app.voice.part, 0);
    app.closeMenus();
    app.startGuide(true);
    EXPECT_EQ(app.guideSong, 2);
    EXPECT_EQ(app.voice.part, 0) << "nothing is judged in ear tuning";
}

TEST_F(GuideApp, EarTuningMeasuresTwelveShoutsAndKeepsTheResult) {
    app.calibrationReturn = false;
    app.startGuide(true);
    ASSERT_TRUE(app.guideSchedule);
    std::vector<song::Beat> beats;
    app.guideSchedule->beatsIn(app.guideStart, app.guideStart + 30, beats);
    ASSERT_GE(beats.size(), 14u);
    // Enter before the measurement is final does nothing.
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app.mode, App::TuneEar);
    for (int i = 0; i < 13; ++i) app.voice.onsetHistory.push_back({beats[size_t(i)].time + 0.187, 20.0f});
    app.updateGuide(0.016f);
    EXPECT_EQ(app.latencySamples.size(), 12u) << "the thirteenth shout comes after the result";
    EXPECT_NEAR(app.measuredLatency, 0.187f, 1e-4);
    press(GLFW_KEY_KP_ENTER);
    EXPECT_EQ(app.mode, App::Menus);
    EXPECT_NEAR(app.voiceLatency, 0.187f, 1e-4);
    EXPECT_TRUE(app.calibrated);
    const std::string file = vntest::readFile(app.settingsFile);
    EXPECT_NE(file.find("voice_latency = 0.187"), std::string::npos) << file;
    EXPECT_NE(file.find("calibrated = 1"), std::string::npos);
    // R clears a measurement and restarts (entering closes the menus first).
    app.closeMenus();
    app.startGuide(true);
    app.measuredLatency = 0.2f;
    app.latencySamples = {0.2};
    press(GLFW_KEY_R);
    EXPECT_LT(app.measuredLatency, 0);
    EXPECT_TRUE(app.latencySamples.empty());
}

TEST_F(GuideApp, CalibrationPagesWalkToTheResult) {
    struct Step {
        int key;
        int page;
        int mode;
    };
    app.openCalibration();
    EXPECT_EQ(app.mode, App::Welcome);
    EXPECT_EQ(app.calibrationPage, 0);
    // Other keys change nothing; F11 is the page's too.
    for (const Step& s : {Step{GLFW_KEY_A, 0, App::Welcome}, Step{GLFW_KEY_F11, 0, App::Welcome},
                          Step{GLFW_KEY_ENTER, 1, App::Welcome}, Step{GLFW_KEY_ESCAPE, 0, App::Welcome},
                          Step{GLFW_KEY_KP_ENTER, 1, App::Welcome}, Step{GLFW_KEY_ENTER, 2, App::TuneEar}}) {
        press(s.key);
        EXPECT_EQ(app.calibrationPage, s.page) << s.key;
        EXPECT_EQ(app.mode, s.mode) << s.key;
    }
    EXPECT_TRUE(app.calibrationReturn);
    // Escape during the measurement: the result page names the delay kept.
    app.voiceLatency = 0.15f;
    press(GLFW_KEY_ESCAPE);
    EXPECT_EQ(app.mode, App::Welcome);
    EXPECT_EQ(app.calibrationPage, 3);
    EXPECT_FALSE(app.latencyKept);
    ui::RecordingCanvas canvas({1600, 900});
    ui::Hud hud(canvas);
    app.drawCalibration(hud);
    EXPECT_TRUE(canvas.findText("PAS DE MESURE"));
    EXPECT_TRUE(canvas.findTextContaining("150\u00a0ms"));
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app.mode, App::Menus);
    EXPECT_FALSE(app.calibrationReturn);
    // A kept measurement from the pages shows its result page.
    app.closeMenus();
    app.setCalibrationPage(2);
    app.measuredLatency = 0.187f;
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app.calibrationPage, 3);
    EXPECT_TRUE(app.latencyKept);
    canvas.clear();
    app.drawCalibration(hud);
    EXPECT_TRUE(canvas.findText("C'EST RÉGLÉ"));
    EXPECT_TRUE(canvas.findTextContaining("187\u00a0ms"));

    // Without a microphone the welcome and explanation pages say so, above
    // the key line that leads out; the result page does not.
    app.voiceLabel = "PAS DE MICRO\u00a0: AUCUNE ENTRÉE AUDIO";
    for (int page : {0, 1, 3}) {
        app.setCalibrationPage(page);
        canvas.clear();
        app.drawCalibration(hud);
        const ui::CanvasOp* notice = canvas.findText("PAS DE MICRO\u00a0: AUCUNE ENTRÉE AUDIO");
        const ui::CanvasOp* why = canvas.findTextContaining("Sans micro");
        EXPECT_EQ(notice != nullptr, page != 3) << page;
        EXPECT_EQ(why != nullptr, page != 3) << page;
        if (!notice || !why) continue;
        EXPECT_EQ(notice->colour, ui::colour::red);
        EXPECT_LT(why->y + 23 * 1.3f, 570.0f) << "inside the panel, above the key line";
        EXPECT_TRUE(canvas.findTextContaining(page == 0 ? "PLUS TARD" : "RETOUR")) << page;
    }
}

TEST(GuideScreen, PracticeAndEarTuningTexts) {
    std::vector<song::Song> list{makeSong("b", 90)};
    song::Schedule schedule(&list);
    schedule.reset(0, 10.0);
    std::deque<voice::LineScore> history{{0, 0.8f, 0.0f, true}, {1, 0.2f, 0.0f, false}, {999, 0.5f, 0.0f, true}};
    ui::RecordingCanvas canvas({1600, 900});
    ui::Hud hud(canvas);
    hud.scale = 1;
    ui::GuideView v;
    v.schedule = &schedule;
    v.songs = &list;
    v.guideSong = 0;
    v.guideStart = 10.0;
    v.now = 8.5;
    v.history = &history;
    v.guideTune = false;
    v.voiceLabel = "PAS DE MICRO\u00a0: --NO-MIC";
    ui::drawGuide(hud, v);
    EXPECT_TRUE(canvas.findTextContaining("GUIDE (NON)"));
    EXPECT_TRUE(canvas.findText("2")) << "the countdown";
    // Rows newest first: the unknown line draws no lyric but its score.
    const ui::CanvasOp* fifty = canvas.findText("50\u00a0%");
    const ui::CanvasOp* twenty = canvas.findText("20\u00a0%");
    const ui::CanvasOp* eighty = canvas.findText("80\u00a0%");
    ASSERT_TRUE(fifty && twenty && eighty);
    EXPECT_LT(fifty->y, twenty->y);
    EXPECT_LT(twenty->y, eighty->y);
    EXPECT_EQ(eighty->colour, ui::colour::green);
    EXPECT_EQ(twenty->colour, ui::colour::red);
    EXPECT_TRUE(canvas.findText("PAS D'ATTAQUE"));
    EXPECT_TRUE(canvas.findText("Haul away"));
    const ui::CanvasOp* mic = canvas.findText(v.voiceLabel);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->colour, ui::colour::red);

    canvas.clear();
    std::vector<double> samples{0.1, 0.1234};
    v.tuneEar = true;
    v.latencySamples = &samples;
    ui::drawGuide(hud, v);
    EXPECT_TRUE(canvas.findText("2/12"));
    EXPECT_TRUE(canvas.findText("123"));
    // While it waits for shouts (for ever without a microphone) the keys
    // say how to start again or leave.
    EXPECT_TRUE(canvas.findText(" REFAIRE   "));
    EXPECT_TRUE(canvas.findText(" ANNULER"));
    v.measuredLatency = 0.187f;
    v.voiceLatency = 0.12f;
    canvas.clear();
    ui::drawGuide(hud, v);
    EXPECT_FALSE(canvas.findText("2/12"));
    EXPECT_TRUE(canvas.findTextContaining("GARDER"));
    // No schedule: nothing at all.
    canvas.clear();
    v.schedule = nullptr;
    ui::drawGuide(hud, v);
    EXPECT_TRUE(canvas.ops.empty());
}

}  // namespace
