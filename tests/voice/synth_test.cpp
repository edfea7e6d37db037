/*
 * Checks voice::Synth by planning a part's notes and rendering them to 16 kHz samples, then
 * comparing both with results worked out here. plan turns a schedule, part and time range into
 * segments; render sings that range, appending to its output and carrying the oscillator phase in
 * the settings from one slice to the next. The same seed gives the same voice, which lets a test
 * choose its random details. Later tests recompute envelope, pitch and hum sample by sample, and
 * the last one passes times and settings out of range.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song_text.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"
#include "voice/synth.hpp"

namespace {

using voice::Synth;

using testsong::parsed;

const char* kShanty =
    "tempo: 120\n"
    "solo: 4 | heave a- way | C4:1 D4:1 E4:2\n"
    "chorus: 4 | haul a- way | G4:1 r:1 E4:1 C4:1\n"
    "all: 4 | roll | A4:3 r:1\n"
    "chorus: 4 | go | G4:4\n";

class SynthTest : public ::testing::Test {
protected:
    std::vector<song::Song> songs{parsed(kShanty)};
    song::Schedule schedule{&songs};
    void SetUp() override { schedule.reset(0, 0.0); }

    // Takes the settings by value, because Synth::render moves their phase on; repeated calls with
    // the same settings thus start alike.
    std::vector<float> render(Synth::Settings s, std::uint8_t part, double t0, double t1) {
        std::vector<float> out;
        Synth::render(s, &schedule, part, t0, t1, out);
        return out;
    }
    std::vector<Synth::Segment> plan(const Synth::Settings& s, std::uint8_t part, double t0, double t1) {
        std::vector<Synth::Segment> out;
        Synth::plan(s, &schedule, part, t0, t1, out);
        return out;
    }
};

// -300 dB is an amplitude of 1e-15, far below the tolerances used here, so comparisons see the
// voice alone.
Synth::Settings quiet() {
    Synth::Settings s;
    s.noiseDb = -300;  // no noise floor
    return s;
}

TEST_F(SynthTest, SameSeedSameVoice) {
    Synth::Settings s;
    s.pitchWobble = 0.5f;
    s.timingSpread = 0.05f;
    std::vector<float> a = render(s, 1, 0, 3), b = render(s, 1, 0, 3);
    ASSERT_EQ(a.size(), 48000u);
    EXPECT_EQ(a, b);
    s.seed = 2;
    EXPECT_NE(render(s, 1, 0, 3), a);

    // renderWith sings from phase 0 and leaves the caller's settings alone.
    Synth::Settings mine = s;
    mine.phase = 0.25;
    std::vector<float> with;
    // The last argument is the seed and wins over the 2 in the settings, as the comparison with
    // seed 1 and phase 0 shows.
    Synth::renderWith(&schedule, 1, mine, 0, 3, with, 1);
    Synth::Settings one = mine;
    one.seed = 1;
    one.phase = 0;
    EXPECT_EQ(with, render(one, 1, 0, 3));
    EXPECT_EQ(mine.phase, 0.25);
    EXPECT_EQ(mine.seed, 2u);
}

// Slices rendered one after another sing what one long render sings; only
// the noise (and the breath made from it) restarts with each slice.
TEST_F(SynthTest, SlicesAgreeWithOneRender) {
    Synth::Settings s = quiet();
    s.pitchWobble = 0.3f;
    // Two copies, since each render leaves its end phase in the settings it was given; the sliced
    // run depends on that to join its slices without a jump.
    Synth::Settings whole = s, sliced = s;
    std::vector<float> one, parts;
    Synth::render(whole, &schedule, 1, 0, 4, one);
    for (double t = 0; t < 4; t += 0.1) Synth::render(sliced, &schedule, 1, t, t + 0.1, parts);
    ASSERT_EQ(one.size(), parts.size());
    EXPECT_NEAR(whole.phase, sliced.phase, 1e-6);

    std::vector<Synth::Segment> segs = plan(s, 1, 0, 4);
    std::vector<Synth::Segment> later = plan(s, 1, 2, 2.5);
    ASSERT_FALSE(later.empty());
    bool found = false;
    // Exact equality is meant: a note's start, end and pitch must not depend on the window that is
    // planned.
    for (const Synth::Segment& a : segs)
        if (a.start == later[0].start && a.pitch == later[0].pitch && a.end == later[0].end) found = true;
    EXPECT_TRUE(found);

    std::size_t compared = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        const double t = double(i) / 16000.0;
        bool breath = false;
        for (const Synth::Segment& seg : segs)
            if (seg.breath && t >= seg.start && t < seg.start + 0.03) breath = true;
        if (breath) continue;
        ASSERT_NEAR(one[i], parts[i], 2e-3) << t;
        ++compared;
    }
    EXPECT_GT(compared, one.size() / 2);
}

TEST_F(SynthTest, EachPartSingsItsLines) {
    Synth::Settings s = quiet();
    s.timingSpread = 0;
    std::vector<float> none = render(s, 0, 0, 16);
    Synth::Settings noisy;
    std::vector<float> floorOnly = render(noisy, 0, 0, 4);
    float peak = 0;
    for (float v : floorOnly) peak = std::max(peak, std::fabs(v));
    // 1.73 is about the square root of 3, the ratio of peak to rms for uniform noise; at -75 dB
    // the bound is near 3.1e-4.
    EXPECT_LE(peak, 1.73f * std::pow(10.0f, -75.0f / 20.0f) + 1e-5f);
    EXPECT_GT(peak, 0.0f);
    for (float v : none) ASSERT_LE(std::fabs(v), 1e-5f);

    struct Case {
        std::uint8_t part;
        std::set<int> lines;  // line indices sung
    };
    for (const Case& c : {Case{1, {0, 2}}, Case{2, {1, 2, 3}}}) {
        std::set<int> sung;
        for (const Synth::Segment& seg : plan(s, c.part, 0, 16)) {
            const int line = int(seg.start / 2.0);  // each line lasts 2 s
            sung.insert(line % 4);
            EXPECT_GE(seg.start, 0.0);
        }
        EXPECT_EQ(sung, c.lines) << int(c.part);
    }
    std::vector<float> solo = render(s, 1, 0, 2);
    float loud = 0;
    for (float v : solo) loud = std::max(loud, std::fabs(v));
    EXPECT_GT(loud, 0.05f);
}

TEST_F(SynthTest, SkippedAndCutLines) {
    Synth::Settings s = quiet();
    s.skipChance = 1;
    EXPECT_TRUE(plan(s, 2, 0, 30).empty());

    s = quiet();
    s.timingSpread = 0;
    s.cutFraction = 0.5f;
    // Solo line: notes at 0, 0.5 and 1.0 s, sung span 0..2 s: cut at 1 s.
    std::vector<Synth::Segment> segs = plan(s, 1, 0, 1.9);
    std::vector<Synth::Segment> first;
    for (const Synth::Segment& seg : segs)
        if (seg.start < 2.0) first.push_back(seg);
    // The third note would start at the cut and is dropped, while the second already ends there,
    // so two remain.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_DOUBLE_EQ(first[1].end, 1.0);
}

TEST_F(SynthTest, FillGapsNeverFallsSilent) {
    Synth::Settings s = quiet();
    s.fillGaps = true;
    s.timingSpread = 0;
    std::vector<Synth::Segment> segs = plan(s, 2, 2, 8);
    ASSERT_FALSE(segs.empty());
    // The furthest end so far. A note may overlap it or start on it, but a start beyond it would
    // be a gap.
    double covered = segs[0].end;
    for (const Synth::Segment& seg : segs) {
        EXPECT_LE(seg.start, covered + 1e-9);
        covered = std::max(covered, seg.end);
    }
    EXPECT_DOUBLE_EQ(covered, 9.0);  // hums on to t1 + 1
    EXPECT_EQ(segs.back().vowel == 4 || segs[segs.size() - 2].vowel == 4, true);

    // Starting at 2.05 s leaves out the first note's attack; from there each 10 ms hop must hold a
    // mean square above 1e-5, or -50 dB.
    std::vector<float> x = render(s, 2, 2.05, 8);
    for (std::size_t at = 0; at + 160 <= x.size(); at += 160) {
        double e = 0;
        for (std::size_t i = at; i < at + 160; ++i) e += double(x[i]) * x[i];
        ASSERT_GT(e / 160, 1e-5) << 2.05 + double(at) / 16000.0;
    }
}

// Fast tempo (0.25 s a beat): a 0.5 s note, a rest, then a 20 ms note
// that never reaches full level.
TEST(SynthEnvelope, FadeAndShortNotes) {
    std::vector<song::Song> songs{parsed("tempo: 240\nsolo: 32 | a b | C4:2 r:4 C4:0.08\n")};
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    Synth::Settings s = quiet();
    s.timingSpread = 0;
    // The breath noise of a note's first 20 ms is not part of its envelope:
    // pick a seed whose short note takes no breath.
    std::vector<Synth::Segment> segs;
    for (s.seed = 1;; ++s.seed) {
        // plan replaces the list it is given, where render appends; the size check on each pass
        // relies on that.
        Synth::plan(s, &schedule, 1, 0, 2, segs);
        ASSERT_EQ(segs.size(), 2u);
        if (!segs[1].breath) break;
    }
    std::vector<float> x;
    Synth::render(s, &schedule, 1, 0, 2, x);
    const float gain = std::pow(10.0f, -18.0f / 20.0f) * 1.41f;
    float full = 0, shortPeak = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / 16000.0;
        const float v = std::fabs(x[i]);
        if (t > 0.1 && t < 0.45) full = std::max(full, v);
        // The release starts 30 ms before the note's end at 0.5 s and runs 10 ms past it: at 0.49
        // s half the level is left.
        if (t >= 0.47 && t < 0.51) {
            EXPECT_LE(v, gain * std::clamp(float((0.51 - t) / 0.04), 0.0f, 1.0f) + 1e-4f) << t;
        }
        if (t >= 0.5101 && t < 1.5) {
            ASSERT_LE(v, 1e-5f) << t;
        }
        if (t >= 1.5) shortPeak = std::max(shortPeak, v);
    }
    EXPECT_GT(full, gain * 0.95f);
    EXPECT_LE(full, gain * 1.0001f);
    // 25 ms attack times the release ramp peaks at 0.225 of full level.
    EXPECT_GT(shortPeak, gain * 0.2f);
    // At x seconds into the short note the level is x / 0.025 times (0.03 - x) / 0.04, largest at
    // x = 0.015: 0.6 x 0.375 = 0.225.
    EXPECT_LE(shortPeak, gain * 0.2251f);
}

TEST(SynthBabble, SyllablesAndPhrases) {
    Synth::Settings s;
    s.chatter = true;
    s.seed = 99;
    std::vector<Synth::Segment> segs;
    Synth::plan(s, nullptr, 0, 0, 600, segs);
    ASSERT_GT(segs.size(), 1000u);
    std::set<long> slots, phrases;
    for (const Synth::Segment& seg : segs) {
        EXPECT_GE(seg.end - seg.start, 0.09 - 1e-9);
        EXPECT_LE(seg.end - seg.start, 0.21 + 1e-9);
        const double slot = std::floor(seg.start / 0.2 + 1e-9);
        EXPECT_LT(seg.start - slot * 0.2, 0.05 + 1e-9);
        EXPECT_GE(seg.pitch, 45.0f);
        EXPECT_LE(seg.pitch, 54.0f);
        EXPECT_LE(seg.vowel, 3u);
        // The slot's start, not the syllable's, decides the phrase, so a syllable delayed across a
        // 2.3 s boundary still counts for its own. The limits match the 260 phrases in 598 s that
        // the silent share is taken from.
        if (seg.start >= 0 && seg.start < 598) phrases.insert(long(std::floor(slot * 0.2 / 2.3)));
    }
    const double phraseCount = 598 / 2.3;
    const double silent = 1.0 - double(phrases.size()) / phraseCount;
    EXPECT_NEAR(silent, 0.25, 0.08);
    std::vector<float> x;
    Synth::render(s, nullptr, 0, 10, 11, x);
    EXPECT_EQ(x.size(), 16000u);
}

TEST(SynthWavetable, HarmonicsAndKeys) {
    // One bin of a Fourier transform divided by the table size: a sine of amplitude 1 reads 0.5.
    auto harmonic = [](const voice::Wavetable& t, int h) {
        double re = 0, im = 0;
        for (int k = 0; k < voice::kWavetableSize; ++k) {
            re += t[std::size_t(k)] * std::cos(2 * M_PI * h * k / voice::kWavetableSize);
            im += t[std::size_t(k)] * std::sin(2 * M_PI * h * k / voice::kWavetableSize);
        }
        return std::hypot(re, im) / voice::kWavetableSize;
    };
    const float midi95 = 440.0f * std::pow(2.0f, (95 - 69) / 12.0f);
    const voice::Wavetable& pure = Synth::wavetable(0, midi95, 1.0f);
    EXPECT_GT(harmonic(pure, 1), 0.45);
    EXPECT_LT(harmonic(pure, 2), 1e-4);
    const voice::Wavetable& rich = Synth::wavetable(1, 55.0f, 1.0f);
    EXPECT_GT(harmonic(rich, 40), 1e-5);
    EXPECT_LT(harmonic(rich, 41), 1e-6);
    // The address is compared, so a repeated key must return the same table in place and not an
    // equal copy.
    EXPECT_EQ(&Synth::wavetable(1, 55.0f, 1.0f), &rich);  // cached

    // Formant scales 1.00 and 3.56 share their low eight bits of hundredths;
    // they must still get their own tables.
    const voice::Wavetable& a = Synth::wavetable(0, 220, 1.0f);
    // 356 is 256 + 100, so a key cut to eight bits would take both scales for 100.
    const voice::Wavetable& b = Synth::wavetable(0, 220, 3.56f);
    EXPECT_NE(&a, &b);
    EXPECT_NE(a, b);
    // Wild inputs give a valid table.
    for (float f0 : {0.0f, -5.0f, 1e30f, std::nanf(""), INFINITY}) {
        for (float scale : {1.0f, 0.0f, -1.0f, 1e30f, std::nanf("")}) {
            const voice::Wavetable& t = Synth::wavetable(9, f0, scale);
            float peak = 0;
            for (float v : t) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_NEAR(peak, 1.0f, 1e-5f);
        }
    }
}

// The vibrato, drift and mains hum are stepped rather than evaluated per
// sample; they must stay on the exact formulas over long renders, across
// slices and far from time 0.
TEST(SynthStepping, VibratoAndDriftFollowTheExactPitch) {
    std::vector<song::Song> songs{parsed("tempo: 60\nsolo: 8 | aah | A3:6 r:2\n")};
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    const float gain = std::pow(10.0f, -18.0f / 20.0f) * 1.41f;
    for (float wobble : {0.0f, 0.3f, 1.0f}) {  // 1.0 takes offsets past the fast path
        Synth::Settings s = quiet();
        s.timingSpread = 0;
        s.pitchWobble = wobble;
        std::vector<Synth::Segment> segs;
        Synth::plan(s, &schedule, 1, 0, 6.5, segs);
        ASSERT_EQ(segs.size(), 1u);
        const Synth::Segment seg = segs[0];

        double phase = 0;
        std::size_t k = 0, compared = 0;
        for (double t0 = 0; t0 < 6.5; t0 += 0.5) {
            std::vector<float> x;
            Synth::render(s, &schedule, 1, t0, t0 + 0.5, x);
            ASSERT_EQ(x.size(), 8000u);
            for (std::size_t j = 0; j < x.size(); ++j, ++k) {
                const double t = double(k) / 16000.0;
                // The phase stands still while nothing sounds, so it must not be advanced here.
                // The 0.01 s is the part of the release that follows the segment's end.
                if (t < seg.start || t > seg.end + 0.01) {
                    ASSERT_NEAR(x[j], 0.0f, 1e-5f) << t;
                    continue;
                }
                const double age = t - seg.start;
                const double v = age > 0.15 ? 0.25 * std::sin(2 * M_PI * 5.5 * age) : 0.0;
                const double d = 0.3 * wobble * std::sin(2 * M_PI * 0.37 * t + s.seed);
                // A3 is MIDI note 57, so the bare pitch gives 440 / 2 = 220 Hz, or 0.01375 of a
                // cycle a sample. The phase moves before the sample is read; the other order would
                // be one step off.
                phase += 440.0 * std::exp2((seg.pitch + v + d - 69.0) / 12.0) / 16000.0;
                phase -= std::floor(phase);
                const double cell = phase * voice::kWavetableSize;
                // Breath noise, and table cells the two phases could round apart.
                if (age < 0.03 || std::fabs(cell - std::round(cell)) < 1e-6) continue;
                const float e = std::clamp(float((seg.end + 0.01 - t) / 0.04), 0.0f, 1.0f) *
                                std::clamp(float(age / 0.025), 0.0f, 1.0f) * seg.gain;
                ASSERT_NEAR(x[j], e * gain * (*seg.table)[std::size_t(cell) & 2047], 1e-5f) << wobble << " " << t;
                ++compared;
            }
            // The phase is circular: 0.999 and 0.001 are 0.002 apart, not 0.998.
            const double apart = std::fabs(s.phase - phase);
            ASSERT_LT(std::min(apart, 1 - apart), 1e-7) << wobble << " " << t0;
        }
        // Six seconds are 96000 samples, so this leaves room for the skipped ones but not for a
        // loop that compares little.
        EXPECT_GT(compared, 90000u);
    }
}

TEST(SynthStepping, MainsHumFollowsTheExactFormula) {
    Synth::Settings s;
    s.noiseDb = -300;
    s.humDb = -12;
    const double hum = std::pow(10.0f, -12.0f / 20.0f) * 1.41f;
    for (double start : {0.0, 1234.56789}) {
        std::vector<float> x;
        // Twenty slices of 1600 samples, then one of 160000, so the hum is followed both across
        // restarts and through a long run.
        for (int i = 0; i < 20; ++i) Synth::render(s, nullptr, 0, start + 0.1 * i, start + 0.1 * (i + 1), x);
        Synth::render(s, nullptr, 0, start + 2, start + 12, x);
        ASSERT_EQ(x.size(), 32000u + 160000u);
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double t = k < 32000 ? start + 0.1 * double(k / 1600) + double(k % 1600) / 16000.0
                                       : start + 2 + double(k - 32000) / 16000.0;
            const double w = 2 * M_PI * 50 * t;
            // 50 Hz with half as much at 100 Hz and 0.3 at 150 Hz. The sum stays below 1.8 x 0.354
            // = 0.64, so a limit of 1 on the output plays no part.
            const double want = (0.5 * std::sin(2 * w) + std::sin(w) + 0.3 * std::sin(3 * w)) * hum;
            ASSERT_NEAR(x[k], want, 1e-5) << start << " " << k;
        }
    }
}

TEST(SynthHash, Splitmix) {
    // The first output of SplitMix64 from seed 0.
    EXPECT_EQ(voice::hashMix(0), 0xE220A8397B1DCDAFull);
    double mean = 0, sq = 0, lo = 1, hi = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double u = voice::hashUniform(std::uint64_t(i));
        lo = std::min(lo, u);
        hi = std::max(hi, u);
        const double g = voice::hashGaussian(std::uint64_t(i));
        mean += g;
        sq += g * g;
    }
    EXPECT_GE(lo, 0.0);
    EXPECT_LT(hi, 1.0);
    // Over 100000 draws the mean has a standard error of about 0.003 and the mean square one of
    // 0.0045, so 0.02 is wide for both. The draws are hashes of i and do not vary from run to run.
    EXPECT_NEAR(mean / n, 0.0, 0.02);
    EXPECT_NEAR(sq / n, 1.0, 0.02);
}

// Times and settings a caller should never pass still give defined, finite
// samples (the sanitizer build checks the conversions).
TEST_F(SynthTest, WildTimesAndSettingsStayDefined) {
    Synth::Settings babble;
    babble.chatter = true;
    babble.clickRate = 50;
    std::vector<float> x;
    // Doubles near 1e16 are 2 apart, so the range is still exactly 2 s and gives 32000 samples.
    Synth::render(babble, nullptr, 0, 1e16, 1e16 + 2, x);  // ms count beyond 64 bits
    Synth::render(babble, nullptr, 0, -5.5, -5.0, x);
    // A NaN bound or an end before the start adds nothing, which leaves the 32000 + 8000 samples
    // counted below.
    Synth::render(babble, nullptr, 0, std::nan(""), 1, x);
    Synth::render(babble, nullptr, 0, 1, std::nan(""), x);
    Synth::render(babble, nullptr, 0, 2, 1, x);
    EXPECT_EQ(x.size(), 32000u + 8000u);
    Synth::Settings odd;
    odd.pitchOffset = std::nanf("");
    odd.levelDb = 400;
    odd.phase = std::nan("");
    Synth::render(odd, &schedule, 1, 0, 1, x);
    odd.pitchOffset = 1e30f;
    Synth::render(odd, &schedule, 2, 0, 1, x);
    for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    // A NaN phase would stay NaN through later slices, so render has to replace it.
    EXPECT_TRUE(std::isfinite(odd.phase));
}

}  // namespace
