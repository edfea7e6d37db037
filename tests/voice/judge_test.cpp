#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song_text.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"
#include "voice/judge.hpp"

namespace {

using voice::Judge;

using testsong::parsed;

// 0.5 s a beat. Solo lines sing 10.0 -> 12.0, 15.0 -> 17.0, 20.0 -> 22.0 ...
// (counters 0, 2, 4), the chorus answers in between.
const char* kSong =
    "tempo: 120\n"
    "solo: 4 | a b c | C4:1 D4:1 E4:2\n"
    "chorus: 6 | d | G4:6\n";

struct Span {
    double from, to;  // voiced, song time
};

class JudgeTest : public ::testing::Test {
protected:
    std::vector<song::Song> songs{parsed(kSong)};
    song::Schedule schedule{&songs};
    Judge judge;
    std::vector<voice::BeatScore> beats;
    std::vector<voice::LineResult> lines;

    void SetUp() override {
        schedule.reset(0, 10.0);
        judge.schedule = &schedule;
        judge.part = 1;
        judge.latency = judge.configuredLatency = 0;
        judge.autoLatency = false;
    }

    // Feeds capture-clock frames [from, to) in 0.1 s batches with the onsets
    // that fall in each batch, updating after every batch as a frame would.
    void run(double from, double to, const std::vector<Span>& voiced, const std::vector<voice::Onset>& onsets = {}) {
        const int hops = static_cast<int>(std::lround((to - from) / 0.01));
        for (int at = 0; at < hops; at += 10) {
            std::vector<voice::AnalysisFrame> frames;
            std::vector<voice::Onset> batchOnsets;
            const double batchFrom = from + at * 0.01, batchTo = from + std::min(at + 10, hops) * 0.01;
            for (int k = at; k < std::min(at + 10, hops); ++k) {
                voice::AnalysisFrame f;
                f.time = from + k * 0.01;
                for (const Span& s : voiced)
                    if (f.time >= s.from - 1e-9 && f.time < s.to - 1e-9) f.voiced = true;
                frames.push_back(f);
            }
            for (const voice::Onset& o : onsets)
                if (o.time >= batchFrom - 1e-9 && o.time < batchTo - 1e-9) batchOnsets.push_back(o);
            judge.feed(frames, batchOnsets);
            judge.update();
            for (const auto& b : judge.takeBeatScores()) beats.push_back(b);
            for (const auto& l : judge.takeLineResults()) lines.push_back(l);
        }
    }

    const voice::LineResult* result(std::int64_t counter) const {
        for (const auto& l : lines)
            if (l.counter == counter) return &l;
        return nullptr;
    }
};

// The first solo line: first note 10.0, last note ends 12.0.
TEST_F(JudgeTest, AttackOffsetsAndWindows) {
    struct Case {
        const char* what;
        double onset;        // seconds from the first note; NAN for none
        double voicedFrom;   // seconds from the first note
        bool found;
        float attack;
    };
    const Case cases[] = {
        {"on time", 0.0, 0.0, true, 1.0f},
        {"0.05 s late", 0.05, 0.05, true, 1.0f},
        {"0.1 s early", -0.1, -0.1, true, 1.0f},
        {"0.2 s late", 0.2, 0.2, true, 0.6616f},
        {"0.25 s early", -0.25, -0.25, true, std::exp(-0.5f * std::pow(0.15f / 0.11f, 2.0f))},
        {"too early, voice already sounding", -0.31, -0.31, false, 0.25f},
        {"too early, then quiet", -0.31, 0.3, false, 0.0f},
        {"late, in the first half of the notes", 0.41, 0.41, false, 0.2f},
        {"late, after the first half", 1.1, 1.1, false, 0.0f},
        {"no onset, voice already sounding", NAN, -0.5, false, 0.25f},
        {"no onset, no voice", NAN, 5.0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beats.clear();
        lines.clear();
        judge.reset();
        std::vector<voice::Onset> onsets;
        if (!std::isnan(c.onset)) onsets.push_back({10.0 + c.onset, 20.0f});
        run(9.0, 13.0, {{10.0 + c.voicedFrom, 12.0}}, onsets);
        const voice::LineResult* r = result(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->onsetFound, c.found);
        EXPECT_NEAR(r->attack, c.attack, 1e-3);
        if (c.found) {
            EXPECT_NEAR(r->offset, c.onset, 1e-6);
        }
        EXPECT_EQ(r->part, 0);  // solo
    }
}

// A voice already sounding before its onset is a slur: the attack is halved.
TEST_F(JudgeTest, SlurredOnsetIsHalvedAndLosesToAFreshOne) {
    run(9.0, 13.0, {{9.5, 12.0}}, {{10.0, 20.0f}});
    ASSERT_NE(result(0), nullptr);
    EXPECT_TRUE(result(0)->onsetFound);
    EXPECT_NEAR(result(0)->attack, 0.5f, 1e-6);

    // A slurred onset right on the note and a fresh one 0.12 s late: the
    // fresh one wins despite its worse timing (weight x 0.3 for the slur).
    judge.reset();
    lines.clear();
    run(9.0, 13.0, {{9.5, 9.9}, {9.9, 9.95}, {10.12, 12.0}}, {{9.9, 20.0f}, {10.12, 20.0f}});
    ASSERT_NE(result(0), nullptr);
    EXPECT_NEAR(result(0)->offset, 0.12f, 1e-6);
}

TEST_F(JudgeTest, ReleaseAndBeatScores) {
    struct Case {
        double stop;  // voice ends this long after the last note end
        float release;
    };
    // Stopping at +0.425 s: the first silent hop is at +0.43 s.
    const float ramp = 1.0f - (0.18f / 0.35f) * 0.25f;
    for (const Case& c : {Case{0.0, 1.0f}, Case{0.24, 1.0f}, Case{0.425, ramp}, Case{2.0, 0.75f}}) {
        SCOPED_TRACE(c.stop);
        judge.reset();
        beats.clear();
        lines.clear();
        run(9.0, 12.6, {{10.0, 12.0 + c.stop}}, {{10.0, 20.0f}});
        // Beats 0..2 are heard; the last one waits for the release.
        ASSERT_EQ(beats.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(beats[i].beat, std::int64_t(i));
            EXPECT_FLOAT_EQ(beats[i].score, 1.0f);
        }
        EXPECT_TRUE(lines.empty());
        run(12.6, 13.0, {{10.0, 12.0 + c.stop}});
        ASSERT_EQ(beats.size(), 4u);
        EXPECT_EQ(beats[3].beat, 3);
        EXPECT_NEAR(beats[3].score, c.release, 1e-4);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].release, c.release, 1e-4);
        EXPECT_NEAR(lines[0].voicedFraction, 1.0f, 1e-6);
        const voice::LineScore score = voice::toLineScore(lines[0]);
        EXPECT_NEAR(score.score, c.release, 1e-4);
        EXPECT_EQ(score.counter, 0);
    }
}

TEST_F(JudgeTest, HalfSungBeatsScorePartCredit) {
    // Voiced through 10.0 -> 10.25 only: beat 0 is half voiced (0.5 / 0.7).
    run(9.0, 13.0, {{10.0, 10.25}}, {{10.0, 20.0f}});
    ASSERT_EQ(beats.size(), 4u);
    EXPECT_NEAR(beats[0].score, 0.5f / 0.7f, 1e-3);
    EXPECT_FLOAT_EQ(beats[1].score, 0.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].voicedFraction, 0.125f, 1e-3);
}

// A beat the notes cover by less than a quarter gets no score.
TEST(JudgeBeats, ShortOverlapsArePassedOver) {
    std::vector<song::Song> songs{parsed("tempo: 120\nsolo: 4 | a | r:0.8 C4:1.4\n")};
    song::Schedule schedule(&songs);
    schedule.reset(0, 10.0);
    Judge judge;
    judge.schedule = &schedule;
    judge.part = 1;
    judge.latency = judge.configuredLatency = 0;
    std::vector<voice::AnalysisFrame> frames;
    for (int k = 0; k < 400; ++k) frames.push_back({9.0 + k * 0.01, -30, -70, 0.9f, true});
    judge.feed(frames, {{10.4, 20.0f}});
    judge.update();
    std::vector<voice::BeatScore> beats = judge.takeBeatScores();
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].beat, 1);
    EXPECT_EQ(judge.takeLineResults().size(), 1u);
}

// Singing straight through the gap before a line of one's own part: no breath.
TEST_F(JudgeTest, BreathPenalty) {
    // Second solo line: first note 15.0; the gap 12.3 -> 14.7 is sung through.
    run(9.0, 18.0, {{10.0, 17.0}}, {{10.0, 20.0f}, {15.0, 20.0f}});
    ASSERT_NE(result(0), nullptr);
    ASSERT_NE(result(2), nullptr);
    EXPECT_FALSE(result(0)->noBreath);  // nothing of this part before it
    EXPECT_TRUE(result(2)->noBreath);
    // Slurred too (the voice sounded before the onset): 0.5 x 0.4.
    EXPECT_NEAR(result(2)->attack, 0.2f, 1e-6);

    judge.reset();
    lines.clear();
    run(9.0, 18.0, {{10.0, 12.0}, {15.0, 17.0}}, {{10.0, 20.0f}, {15.0, 20.0f}});
    ASSERT_NE(result(2), nullptr);
    EXPECT_FALSE(result(2)->noBreath);
    EXPECT_FLOAT_EQ(result(2)->attack, 1.0f);
}

// Attacks 0.1 s late move the latency by half their median after the third;
// the latency stays within the configured value +- 0.12 s. Raising it moves
// new frames back over held ones: the history must stay.
TEST_F(JudgeTest, AutomaticLatencyStepsBoundsAndKeepsHistory) {
    judge.autoLatency = true;
    judge.configuredLatency = judge.latency = 0.06f;
    // Capture time = song time + 0.06 + 0.1: each attack reads 0.1 s late.
    auto late = [](double first, double by) { return voice::Onset{first + 0.06 + by, 20.0f}; };
    std::vector<voice::Onset> onsets;
    std::vector<Span> voiced;
    for (int i = 0; i < 8; ++i) {
        const double t = 10.0 + 5.0 * i;
        onsets.push_back(late(t, 0.1));
        voiced.push_back({t + 0.16, t + 2.16});
    }
    run(9.0, 20.0, voiced, onsets);  // two attacks judged
    EXPECT_FLOAT_EQ(judge.latency, 0.06f);
    const std::size_t held = judge.frameCount();
    run(20.0, 21.0, voiced, onsets);  // the third
    EXPECT_NEAR(judge.latency, 0.11f, 1e-6);
    run(21.0, 23.0, voiced, onsets);
    EXPECT_GE(judge.frameCount(), held + 150);  // nothing was thrown away
    ASSERT_NE(result(4), nullptr);
    EXPECT_NEAR(result(4)->offset, 0.1f, 1e-4);

    // Much later attacks push it to its bound and no further.
    onsets.clear();
    for (int i = 3; i < 8; ++i) onsets.push_back(late(10.0 + 5.0 * i, 0.29));
    run(23.0, 50.0, voiced, onsets);
    EXPECT_NEAR(judge.latency, 0.18f, 1e-6);
    EXPECT_GE(lines.size(), 7u);

    judge.reset();
    EXPECT_FLOAT_EQ(judge.latency, 0.06f);
    EXPECT_EQ(judge.frameCount(), 0u);
}

// However short the lines, a judged counter is never judged again.
TEST(JudgeLines, ShortLinesAreJudgedOnce) {
    std::vector<song::Song> songs{parsed("tempo: 240\nall: 1 | a | C4:0.5\n")};
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    Judge judge;
    judge.schedule = &schedule;
    judge.part = 2;
    judge.latency = judge.configuredLatency = 0;
    std::map<std::int64_t, int> seen;
    for (int batch = 0; batch < 300; ++batch) {
        std::vector<voice::AnalysisFrame> frames;
        for (int k = 0; k < 10; ++k) {
            const double t = batch * 0.1 + k * 0.01;
            frames.push_back({t, -30, -70, 0.9f, std::fmod(t, 0.25) < 0.125});
        }
        judge.feed(frames, {});
        judge.update();
        for (const voice::LineResult& r : judge.takeLineResults()) ++seen[r.counter];
        judge.takeBeatScores();
    }
    EXPECT_GE(seen.size(), 100u);  // 4 lines a second for 30 s
    for (const auto& [counter, times] : seen) EXPECT_EQ(times, 1) << counter;
}

TEST_F(JudgeTest, NothingWithoutPartOrScheduleAndClockJumps) {
    judge.part = 0;
    run(9.0, 14.0, {{10.0, 12.0}}, {{10.0, 20.0f}});
    EXPECT_TRUE(beats.empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(judge.frameCount(), 500u);  // the history is kept

    judge.part = 1;
    judge.schedule = nullptr;
    run(14.0, 20.0, {{15.0, 17.0}}, {{15.0, 20.0f}});
    EXPECT_TRUE(beats.empty());
    EXPECT_EQ(judge.frameCount(), 1100u);

    // A clock that jumps back by seconds is a new clock: start afresh.
    run(5.0, 5.5, {});
    EXPECT_EQ(judge.frameCount(), 50u);
}

TEST_F(JudgeTest, VoicedQueries) {
    run(9.0, 10.0, {{9.2, 9.3}, {9.5, 9.55}});
    EXPECT_TRUE(judge.isVoicedAt(9.25));
    EXPECT_TRUE(judge.isVoicedAt(9.205));
    EXPECT_FALSE(judge.isVoicedAt(9.4));
    EXPECT_FALSE(judge.isVoicedAt(20.0));
    EXPECT_NEAR(judge.voicedFraction(9.2, 9.3), 1.0f, 1e-6);
    EXPECT_NEAR(judge.voicedFraction(9.0, 10.0), 0.15f, 1e-6);
    EXPECT_FLOAT_EQ(judge.voicedFraction(9.3, 9.2), 0.0f);
    std::vector<std::pair<double, double>> runs;
    judge.voicedRuns(9.0, runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].first, 9.2, 1e-9);
    EXPECT_NEAR(runs[0].second, 9.3, 1e-6);
    EXPECT_NEAR(runs[1].first, 9.5, 1e-9);
    EXPECT_NEAR(runs[1].second, 9.55, 1e-6);
}

TEST(JudgeScores, ScoreBytesClampAndMapNaN) {
    EXPECT_EQ(voice::scoreByte(0.0f), 0);
    EXPECT_EQ(voice::scoreByte(1.0f), 255);
    EXPECT_EQ(voice::scoreByte(0.5f), 128);
    EXPECT_EQ(voice::scoreByte(-3.0f), 0);
    EXPECT_EQ(voice::scoreByte(7.0f), 255);
    EXPECT_EQ(voice::scoreByte(NAN), 0);
    EXPECT_EQ(voice::scoreByte(INFINITY), 255);
}

}  // namespace
