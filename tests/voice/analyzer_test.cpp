#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/voice/signals.hpp"
#include "voice/analyzer.hpp"

namespace {

using voice::AnalysisFrame;
using voice::Analyzer;
using voice::Onset;
using State = voice::Analyzer::State;

struct Trace {
    std::vector<AnalysisFrame> frames;
    std::vector<Onset> onsets;
    std::vector<State> states;   // after each hop
    std::vector<float> floors;   // after each hop
};

// Feeds the signal hop by hop, as a microphone would.
Trace analyze(const std::vector<float>& x, Analyzer::Settings settings = {}, double t0 = 100.0) {
    Analyzer a(settings);
    Trace r;
    for (std::size_t i = 0; i + 160 <= x.size(); i += 160) {
        a.feed(&x[i], 160, t0 + double(i) / 16000.0);
        r.states.push_back(a.state());
        r.floors.push_back(a.noiseFloor());
        a.takeEvents(r.frames, r.onsets);
    }
    return r;
}

// All audio in one chunk, events taken once.
Trace analyzeAtOnce(const std::vector<float>& x) {
    Analyzer a;
    Trace r;
    a.feed(x.data(), x.size(), 100.0);
    a.takeEvents(r.frames, r.onsets);
    return r;
}

int firstState(const Trace& r, State s, int from = 0) {
    for (int i = from; i < int(r.states.size()); ++i)
        if (r.states[std::size_t(i)] == s) return i;
    return -1;
}

TEST(Analyzer, FirstChunkSetsTheTimeAndJumpsRetime) {
    struct Case {
        double second;  // time of the second half-hop
        double first;   // expected time of the first frame
    };
    const double expected = 1.005;
    const Case cases[] = {
        {expected + 0.029, 1.0}, {expected - 0.029, 1.0},
        {expected + 0.031, expected + 0.031}, {expected - 0.031, expected - 0.031},
    };
    std::vector<float> half(80, 0.0f), hop(160, 0.0f);
    for (const Case& c : cases) {
        Analyzer a;
        a.feed(half.data(), half.size(), 1.0);
        a.feed(half.data(), half.size(), c.second);
        double t = c.second + 0.005;
        for (int i = 0; i < 30; ++i, t += 0.01) a.feed(hop.data(), hop.size(), t);
        std::vector<AnalysisFrame> frames;
        std::vector<Onset> onsets;
        a.takeEvents(frames, onsets);
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(frames[0].time, c.first, 1e-9) << c.second;
        EXPECT_NEAR(frames[1].time - frames[0].time, 0.01, 1e-6);
        EXPECT_FLOAT_EQ(frames[0].level, -120.0f);  // digital silence
        EXPECT_EQ(frames[0].periodicity, 0.0f);
    }
}

// A slow fade-in makes no accent, so the onset is the confirmed attack's.
TEST(Analyzer, VoiceIsConfirmedOnItsThirdStartHop) {
    std::vector<float> x;
    testsig::silence(x, 320);
    for (int db = -95; db <= -20; ++db) testsig::tone(x, 1, 300, testsig::sineAmplitude(float(db)));
    testsig::tone(x, 60, 300, testsig::sineAmplitude(-20));
    testsig::silence(x, 60);
    Trace r = analyze(x);
    const int a = firstState(r, State::Attack);
    ASSERT_GE(a, 320);
    EXPECT_EQ(r.states[std::size_t(a + 1)], State::Attack);
    EXPECT_EQ(r.states[std::size_t(a + 2)], State::Voiced);
    ASSERT_GT(r.frames.size(), std::size_t(a + 3));
    EXPECT_FALSE(r.frames[std::size_t(a - 1)].voiced);
    for (int i = a; i <= a + 2; ++i) EXPECT_TRUE(r.frames[std::size_t(i)].voiced) << i;  // marked afterwards
    ASSERT_EQ(r.onsets.size(), 1u);
    const AnalysisFrame& begin = r.frames[std::size_t(a)];
    EXPECT_DOUBLE_EQ(r.onsets[0].time, begin.time);
    EXPECT_FLOAT_EQ(r.onsets[0].strength, std::max(begin.level - begin.floor, 6.0f));
    EXPECT_GE(r.onsets[0].strength, 6.0f);
}

// From silence the level jump is an accent on the first hop of the tone,
// before periodicity can confirm the voice; the attack then merges into it.
TEST(Analyzer, SuddenVoiceStartsOnItsFirstHop) {
    std::vector<float> x;
    testsig::silence(x, 50);
    testsig::tone(x, 60, 300, testsig::sineAmplitude(-20));
    testsig::silence(x, 60);
    Trace r = analyze(x);
    ASSERT_EQ(r.onsets.size(), 1u);
    EXPECT_DOUBLE_EQ(r.onsets[0].time, r.frames[50].time);
    const int a = firstState(r, State::Attack);
    EXPECT_GT(a, 50);
    EXPECT_LT(a, 58);
    EXPECT_TRUE(r.frames[std::size_t(a)].voiced);
    EXPECT_FALSE(r.frames[std::size_t(a - 1)].voiced);
}

// A voice that drops out comes back within the hangover with its gap kept
// voiced; one that stays away a hop longer ends and is unmarked from the
// first hop of its release.
TEST(Analyzer, HangoverKeepsOrEndsTheVoice) {
    bool sawKept = false, sawEnded = false;
    for (int gap = 10; gap <= 20; ++gap) {
        std::vector<float> x;
        testsig::silence(x, 40);
        testsig::tone(x, 50, 300, testsig::sineAmplitude(-20));
        testsig::silence(x, gap);
        const int back = 90 + gap;  // first hop of the returning tone
        testsig::tone(x, 40, 300, testsig::sineAmplitude(-20));
        testsig::silence(x, 60);
        Trace r = analyze(x);
        const int rel = firstState(r, State::Release, 60);
        ASSERT_GT(rel, 0);
        ASSERT_LE(rel, back);
        const int failing = back - rel;  // hops that failed the keep condition
        if (failing <= 14) {
            sawKept = sawKept || failing == 14;
            EXPECT_EQ(r.states[std::size_t(back)], State::Voiced) << gap;
            for (int i = rel; i < back; ++i) EXPECT_TRUE(r.frames[std::size_t(i)].voiced) << gap << " hop " << i;
        } else {
            sawEnded = sawEnded || failing == 15;
            EXPECT_EQ(r.states[std::size_t(rel + 14)], State::Quiet) << gap;
            for (int i = rel; i <= rel + 14; ++i) EXPECT_FALSE(r.frames[std::size_t(i)].voiced) << gap << " hop " << i;
            EXPECT_TRUE(r.frames[std::size_t(rel - 1)].voiced);
        }
    }
    EXPECT_TRUE(sawKept);
    EXPECT_TRUE(sawEnded);
}

// Accents are single loud hops inside a held voice; 50 ms apart they merge
// into one onset with the larger strength, 90 ms apart they stay two.
TEST(Analyzer, CloseAttacksMerge) {
    struct Case {
        int apart;  // hops between the two accents
        std::size_t accentOnsets;
    };
    for (const Case c : {Case{5, 1}, Case{9, 2}}) {
        std::vector<float> x;
        testsig::silence(x, 40);
        testsig::tone(x, 80, 300, testsig::sineAmplitude(-40));
        const int first = 120;
        testsig::tone(x, 1, 300, testsig::sineAmplitude(-30));
        testsig::tone(x, c.apart - 1, 300, testsig::sineAmplitude(-40));
        testsig::tone(x, 1, 300, testsig::sineAmplitude(-26));
        testsig::tone(x, 60, 300, testsig::sineAmplitude(-40));
        testsig::silence(x, 60);
        Trace r = analyzeAtOnce(x);  // a merge needs the first onset not yet taken
        ASSERT_EQ(r.onsets.size(), 1 + c.accentOnsets) << c.apart;
        // Rise over the lowest of the four hops before.
        auto rise = [&](int hop) {
            float m = r.frames[std::size_t(hop)].level;
            for (int k = 1; k <= 4; ++k) m = std::min(m, r.frames[std::size_t(hop - k)].level);
            return r.frames[std::size_t(hop)].level - m;
        };
        const int second = first + c.apart;
        EXPECT_DOUBLE_EQ(r.onsets[1].time, r.frames[std::size_t(first)].time);
        if (c.accentOnsets == 1) {
            EXPECT_FLOAT_EQ(r.onsets[1].strength, std::max(rise(first), rise(second)));
            EXPECT_GT(rise(second), rise(first));
        } else {
            EXPECT_FLOAT_EQ(r.onsets[1].strength, rise(first));
            EXPECT_DOUBLE_EQ(r.onsets[2].time, r.frames[std::size_t(second)].time);
            EXPECT_FLOAT_EQ(r.onsets[2].strength, rise(second));
        }
    }
}

// A loud noise burst rises like an accent but is never voiced.
TEST(Analyzer, AccentWithoutVoiceGivesNoOnset) {
    std::vector<float> x;
    std::uint64_t seed = 7;
    testsig::silence(x, 40);
    testsig::noise(x, 20, 0.3f, seed);
    testsig::silence(x, 60);
    Trace r = analyze(x);
    EXPECT_TRUE(r.onsets.empty());
    for (const AnalysisFrame& f : r.frames) EXPECT_FALSE(f.voiced);
    EXPECT_EQ(firstState(r, State::Attack), -1);
}

TEST(Analyzer, FloorFollowsTheRulesAndStaysInItsBounds) {
    std::vector<float> x;
    testsig::silence(x, 40);
    std::uint64_t seed = 3;
    testsig::noise(x, 1200, 0.9f, seed);  // about -6 dB: far above the top of the floor
    testsig::silence(x, 100);
    Trace r = analyze(x);
    float lo = 0, hi = -200;
    for (std::size_t i = 1; i < r.frames.size(); ++i) {
        const AnalysisFrame& f = r.frames[i];
        lo = std::min(lo, f.floor);
        hi = std::max(hi, f.floor);
        const float before = r.frames[i - 1].floor;
        if (f.level < before) {  // a lower level pulls by a quarter
            EXPECT_NEAR(f.floor, std::max(before + (f.level - before) * 0.25f, -100.0f), 1e-3) << i;
        }
    }
    EXPECT_FLOAT_EQ(lo, -100.0f);
    EXPECT_FLOAT_EQ(hi, -12.0f);
}

// Constant noise held for 8 s is learnt as the floor: from then on the floor
// climbs up to 0.5 dB a hop toward 2 dB under it.
TEST(Analyzer, SteadyNoiseRaisesTheFloor) {
    std::vector<float> x;
    testsig::silence(x, 320);   // past the fast start-up rise, floor at -100
    std::uint64_t seed = 11;
    testsig::noise(x, 1100, 0.01f, seed);  // about -45 dB before the high-pass
    Trace r = analyze(x);
    const std::size_t noiseFrom = 320;
    // Slow rise until the history is full of noise.
    for (std::size_t i = noiseFrom + 2; i < noiseFrom + 700; ++i)
        EXPECT_LE(r.floors[i] - r.floors[i - 1], 0.04f + 1e-4f) << i;
    float maxStep = 0;
    std::size_t lastFast = 0;
    for (std::size_t i = noiseFrom + 700; i < r.floors.size(); ++i) {
        const float step = r.floors[i] - r.floors[i - 1];
        maxStep = std::max(maxStep, step);
        if (step > 0.3f) lastFast = i;
    }
    EXPECT_GT(maxStep, 0.45f);
    EXPECT_LE(maxStep, 0.5f + 1e-4f);
    ASSERT_GT(lastFast, noiseFrom + 800);  // only once 8 s of noise are known
    // The fast climb stops about 2 dB under the noise.
    float mean = 0;
    for (std::size_t i = noiseFrom + 100; i < noiseFrom + 900; ++i) mean += r.frames[i].level;
    mean /= 800.0f;
    EXPECT_NEAR(r.floors[lastFast], mean - 2.0f, 0.6f);
}

TEST(Analyzer, PeriodicityOfToneAndItsGate) {
    struct Case {
        float db;
        bool periodic;
    };
    for (const Case c : {Case{-20, true}, Case{-50, true}, Case{-70, false}}) {
        std::vector<float> x;
        testsig::silence(x, 40);
        testsig::tone(x, 40, 200, testsig::sineAmplitude(c.db));
        testsig::silence(x, 30);
        Trace r = analyze(x);
        const AnalysisFrame& f = r.frames[60];
        if (c.periodic) {
            EXPECT_GT(f.periodicity, 0.97f) << c.db;
        } else {
            EXPECT_EQ(f.periodicity, 0.0f) << c.db;  // below minLevel - 4
        }
    }
    // A hop at or below floor + offMargin - 1 is not measured.
    std::vector<float> x;
    testsig::tone(x, 400, 200, testsig::sineAmplitude(-30));
    Trace r = analyze(x);
    for (const AnalysisFrame& f : r.frames) {
        const std::size_t i = std::size_t(&f - r.frames.data());
        const float floorBefore = i ? r.frames[i - 1].floor : -70.0f;
        if (f.level <= floorBefore + 5.0f) {
            EXPECT_EQ(f.periodicity, 0.0f) << i;
        }
    }
}

TEST(Analyzer, BiquadDesigns) {
    // High-pass at 180 Hz: blocks DC, passes 2 kHz.
    voice::Biquad hp;
    hp.highPass(180, 16000, 0.7071f);
    float y = 0;
    for (int i = 0; i < 4000; ++i) y = hp.process(1.0f);
    EXPECT_NEAR(y, 0.0f, 1e-4);
    voice::Biquad lp;
    lp.lowPass(1000, 16000, 0.7071f);
    for (int i = 0; i < 4000; ++i) y = lp.process(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4);
    EXPECT_FLOAT_EQ(voice::toDecibels(0), -120.0f);
    EXPECT_NEAR(voice::toDecibels(1), 0.0f, 1e-5);
}

// The band-pass stays stable whatever centre, rate and Q it is given.
TEST(Analyzer, BandPassStaysStable) {
    const float nan = std::nanf("");
    const float centres[] = {3500, 0, -100, 1e-6f, 7999, 8000, 8001, 16000, 1e9f, nan, INFINITY};
    const float qs[] = {0.9f, 0, -1, 1e9f, nan};
    for (float f : centres) {
        for (float q : qs) {
            voice::Biquad bp;
            bp.bandPass(f, 16000, q);
            float peak = 0, tail = 0;
            for (int i = 0; i < 20000; ++i) {
                float v = bp.process(i == 0 ? 1.0f : 0.0f);
                ASSERT_TRUE(std::isfinite(v)) << f << " " << q;
                peak = std::max(peak, std::fabs(v));
                if (i > 19000) tail = std::max(tail, std::fabs(v));
            }
            EXPECT_LE(peak, 1.0f + 1e-3f) << f << " " << q;
            EXPECT_LT(tail, 1e-2f) << f << " " << q;
        }
    }
    // Unity gain at the centre.
    voice::Biquad bp;
    bp.bandPass(3500, 16000, 0.9f);
    float peak = 0;
    for (int i = 0; i < 16000; ++i) {
        float v = bp.process(float(std::sin(2 * testsig::kPi * 3500.0 * i / 16000.0)));
        if (i > 8000) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    voice::Biquad none;
    none.bandPass(1000, 0, 1);
    EXPECT_EQ(none.process(1.0f), 0.0f);
}

}  // namespace
