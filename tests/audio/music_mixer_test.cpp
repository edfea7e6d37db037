// The music bus: silence without a schedule, knock placement and gains, guide
// stems by part and position, the fiddler's tune at fast and slow tempos,
// the band-pass's clamps and state, the clip, and the guide-stem synthesis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/music_mixer.hpp"
#include "song/song.hpp"

namespace {

constexpr int kN = 480;

song::Song parsed(const std::string& text) {
    song::Song s;
    std::string error;
    EXPECT_TRUE(song::parse(text, s, &error)) << error;
    return s;
}

// Renders one buffer whose first sample is heard at song time t.
std::vector<float> renderAt(audio::MusicMixer& m, double t, int n = kN) {
    std::vector<float> out(static_cast<std::size_t>(n), 99.0f);
    m.render(t, out.data(), n);
    return out;
}

struct Rig {
    explicit Rig(std::vector<song::Song> list, double start = 0, std::int64_t beat = 0) : songs(std::move(list)) {
        mixer.setSongs(&songs);
        mixer.setSchedule({{0, start, beat, 0}});
    }
    std::vector<song::Song> songs;
    audio::MusicMixer mixer;
};

// One line of four beats at 60 bpm: beat n at n seconds, kind 3 on every
// fourth, kind 1 between.
const char* kSlowLine = "tempo: 60\nsolo: 4 | la | C4:4\n";

float knockGain(float kind, const audio::MixParams& p) {
    float g = kind * p.knockVolume;
    if (p.hush) g *= 0.3f;
    g *= p.pump * 0.25f + 0.75f;
    return g;
}

}  // namespace

TEST(MusicMixer, SilentWithoutScheduleOrSongs) {
    audio::MixParams p;
    p.knocks = true;
    p.fiddle = true;
    p.gain = 5;
    p.filterMix = 1;
    p.stemGain[0] = p.stemGain[1] = 1;

    audio::MusicMixer noSongs;
    noSongs.setSchedule({{0, 0, 0, 0}});
    noSongs.setParams(p);
    EXPECT_EQ(renderAt(noSongs, 0.0), std::vector<float>(kN, 0.0f));

    Rig rig({parsed(kSlowLine)});
    rig.mixer.setParams(p);
    EXPECT_NE(renderAt(rig.mixer, 0.0), std::vector<float>(kN, 0.0f));
    rig.mixer.setSchedule({});  // leaving a game
    EXPECT_EQ(renderAt(rig.mixer, 0.0), std::vector<float>(kN, 0.0f));
}

TEST(MusicMixer, KnockPlacementAndGains) {
    Rig rig({parsed(kSlowLine)});
    const std::vector<float> knockA = audio::makeKnock(audio::Knock::A, 3);
    const std::vector<float> knockB = audio::makeKnock(audio::Knock::B, 3);
    ASSERT_EQ(knockA.size(), 12480u);
    ASSERT_EQ(knockB.size(), 20160u);

    audio::MixParams p;
    p.knocks = true;
    p.knockVolume = 0.8f;
    p.pump = 0.6f;
    rig.mixer.setParams(p);
    const float g3 = knockGain(1.0f, p);

    struct Case {
        double at;          // buffer start, song time
        std::size_t from;   // knock sample heard first; npos for none
    } cases[] = {{0.0, 0}, {0.2, 9600}, {0.46, std::string::npos}};
    for (const Case& c : cases) {
        const auto out = renderAt(rig.mixer, c.at);
        for (int i = 0; i < kN; ++i) {
            const float want = c.from == std::string::npos ? 0.0f : g3 * knockB[c.from + static_cast<std::size_t>(i)];
            ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(i)], std::clamp(want, -1.0f, 1.0f)) << c.at << " " << i;
        }
    }

    // A kind-1 beat at 1 s: 0.55 x 0.8 x 0.9, and with hush x 0.3 more.
    EXPECT_FLOAT_EQ(knockGain(0.55f, p), 0.396f);
    for (bool hush : {false, true}) {
        p.hush = hush;
        rig.mixer.setParams(p);
        const auto out = renderAt(rig.mixer, 1.0);
        const float g = hush ? 0.1188f : 0.396f;
        for (int i = 0; i < kN; ++i) ASSERT_NEAR(out[static_cast<std::size_t>(i)], g * knockA[static_cast<std::size_t>(i)], 1e-6) << i;
    }

    // Kind 2 on the fifth beat of an eight-beat line.
    Rig eight({parsed("tempo: 60\nchorus: 8 | la | C4:8\n")});
    p.hush = false;
    eight.mixer.setParams(p);
    const auto out = renderAt(eight.mixer, 4.0);
    for (int i = 0; i < kN; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], knockGain(0.7f, p) * knockA[static_cast<std::size_t>(i)], 1e-6);
}

TEST(MusicMixer, GuideStemsFollowPartsAndPlayFromTheLineStart) {
    // Lines at 0 s (solo), 4 s (chorus) and 8 s (all); then a 16 s line.
    Rig rig({parsed("tempo: 60\nsolo: 4 | a | C4:4\nchorus: 4 | b | C4:4\nall: 4 | c | C4:4\n"
                    "all: 16 | d | C4:16\n")});
    // Each stem is a ramp, so a sample's value tells its position.
    audio::GuideStems stems(1);
    for (int line = 0; line < 4; ++line) {
        std::vector<float> ramp(static_cast<std::size_t>(line == 3 ? 16 * 48000 : 4 * 48000));
        for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k) * 1e-6f;
        stems[0].push_back(std::move(ramp));
    }
    rig.mixer.setStems(std::move(stems));

    audio::MixParams p;
    p.stemGain[0] = 0.25f;
    p.stemGain[1] = 0.5f;
    struct Case {
        double lineStart;
        bool solo, chorus;
        float gain;
    } cases[] = {
        {0, true, false, 0.5f},   {0, false, true, 0.25f},  // solo line
        {4, true, false, 0.25f},  {4, false, true, 0.5f},   // chorus line
        {8, true, false, 0.5f},   {8, false, true, 0.5f},   // all: either part
        {8, false, false, 0.25f},                           // all: nobody sings
    };
    for (const Case& c : cases) {
        p.soloSung = c.solo;
        p.chorusSung = c.chorus;
        rig.mixer.setParams(p);
        // The buffer starts 100 samples before the line.
        const auto out = renderAt(rig.mixer, c.lineStart - 100 / 48000.0);
        for (int i = 0; i < kN; ++i) {
            // The line before (a ramp near its end) sounds until its last sample.
            if (c.lineStart > 0 && i < 100) continue;
            const float want = i < 100 ? 0.0f : static_cast<float>(i - 100) * 1e-6f * c.gain;
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], want, 1e-6) << c.lineStart << " " << i;
        }
    }

    // Between two samples the stem is interpolated.
    p.soloSung = p.chorusSung = true;
    rig.mixer.setParams(p);
    rig.mixer.setClockOffset(0.5 / 48000);
    auto out = renderAt(rig.mixer, 1.0);
    EXPECT_NEAR(out[0], 48000.5f * 1e-6f * 0.5f, 1e-6);
    rig.mixer.setClockOffset(0);

    // A stem longer than twelve seconds plays to its end.
    out = renderAt(rig.mixer, 12 + 14.0);
    EXPECT_NEAR(out[0], 14 * 48000 * 1e-6f * 0.5f, 1e-5);

    // Hush or both gains at 0: no guide voices.
    p.hush = true;
    rig.mixer.setParams(p);
    EXPECT_EQ(renderAt(rig.mixer, 1.0), std::vector<float>(kN, 0.0f));
    p.hush = false;
    p.stemGain[0] = p.stemGain[1] = 0;
    rig.mixer.setParams(p);
    EXPECT_EQ(renderAt(rig.mixer, 1.0), std::vector<float>(kN, 0.0f));
}

TEST(MusicMixer, FiddlerTuneAtFastAndSlowTempos) {
    audio::MixParams p;
    p.fiddle = true;
    // Expected fiddle samples of one tone for a buffer at song time t.
    auto tone = [](double t, double toneStart, double length, float pitch) {
        std::vector<float> want(kN);
        const double f = audio::midiToHz(pitch);
        for (int i = 0; i < kN; ++i) {
            const double e = i / 48000.0 + t - toneStart;
            const double v = audio::envelope(e, length, 0.01, 0.05);
            want[static_cast<std::size_t>(i)] = v > 0 ? static_cast<float>(audio::fiddleTone(e, f) * v * 0.16) : 0.0f;
        }
        return want;
    };
    auto expectNear = [](const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << what << " " << i;
    };

    // 120 bpm: beat 10 at 5.0 s sounds 66.4 from 5.25 s for 0.175 s and a release.
    Rig fast({parsed("tempo: 120\nchorus: 8 | la | C4:8\n")});
    fast.mixer.setParams(p);
    const auto pre = renderAt(fast.mixer, 5.24);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(pre[static_cast<std::size_t>(i)], 0.0f) << i;
    expectNear(renderAt(fast.mixer, 5.25), tone(5.25, 5.25, 0.175, 66.4f), "start");
    expectNear(renderAt(fast.mixer, 5.42), tone(5.42, 5.25, 0.175, 66.4f), "release");
    EXPECT_EQ(renderAt(fast.mixer, 5.476), std::vector<float>(kN, 0.0f));

    // The tune repeats every nine beats; a negative beat number keeps its sign.
    const float pitches[9] = {59.4f, 66.4f, 64.4f, 62.4f, 60.4f, 67.4f, 65.4f, 63.4f, 61.4f};
    for (int k = 0; k < 18; ++k) {
        const double c = k * 0.5 + 0.25;
        expectNear(renderAt(fast.mixer, c + 0.02), tone(c + 0.02, c, 0.175, pitches[k % 9]), "beat " + std::to_string(k));
    }
    Rig negative({parsed("tempo: 120\nchorus: 8 | la | C4:8\n")}, 0, -1);
    negative.mixer.setParams(p);
    expectNear(renderAt(negative.mixer, 0.27), tone(0.27, 0.25, 0.175, 52.4f), "beat -1");

    // 30 bpm: a tone starts a whole second after its beat and lasts 0.7 s;
    // it sounds whole although the beat lies far behind the buffer.
    Rig slow({parsed("tempo: 30\nchorus: 4 | la | C4:4\n")});
    slow.mixer.setParams(p);
    for (double t : {1.0, 1.5, 1.7, 1.74})
        expectNear(renderAt(slow.mixer, t), tone(t, 1.0, 0.7, 59.4f), "slow " + std::to_string(t));
}

TEST(MusicMixer, BandPassClampsAndState) {
    Rig rig({parsed(kSlowLine)});
    audio::MixParams p;
    p.knocks = true;
    auto filtered = [&](float mix, float centre, float q) {
        p.filterMix = mix;
        p.filterCentre = centre;
        p.filterQ = q;
        rig.mixer.setParams(p);
        return renderAt(rig.mixer, 0.0);
    };
    const auto dry = filtered(0, 1000, 0.7f);
    const auto ref = filtered(1, 8000, 0.2f);  // from rest: the dry mix resets the state
    EXPECT_NE(ref, dry);
    const auto carried = filtered(1, 8000, 0.2f);
    EXPECT_NE(carried, ref) << "the state carries into the next buffer";
    filtered(0, 8000, 0.2f);
    EXPECT_EQ(filtered(2, 20000, 0.05f), ref) << "clamped to 1, 8000 Hz and 0.2, from rest";

    // Half wet is halfway between dry and wet.
    filtered(0, 1000, 0.7f);
    const auto wet = filtered(1, 1000, 0.7f);
    filtered(0, 1000, 0.7f);
    const auto half = filtered(0.5f, 1000, 0.7f);
    for (int i = 0; i < kN; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ASSERT_NEAR(half[k], 0.5f * (wet[k] + dry[k]), 1e-6) << i;
    }
}

TEST(MusicMixer, OutputIsClippedAndNotANumberNeverGetsThrough) {
    Rig rig({parsed(kSlowLine)});
    audio::MixParams p;
    p.knocks = true;
    p.fiddle = true;
    p.gain = 50;
    rig.mixer.setParams(p);
    bool clipped = false;
    for (double t = 0; t < 2; t += 0.01)
        for (float v : renderAt(rig.mixer, t)) {
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
            clipped = clipped || std::fabs(v) == 1.0f;
        }
    EXPECT_TRUE(clipped);
    p.gain = std::nanf("");
    p.filterMix = 1;
    p.filterCentre = INFINITY;
    rig.mixer.setParams(p);
    for (float v : renderAt(rig.mixer, 0.0)) ASSERT_TRUE(std::isfinite(v));
}

TEST(MusicMixer, SetScheduleKeepsEntriesThatDifferOnlyInNumbers) {
    Rig rig({parsed(kSlowLine), parsed(kSlowLine)});
    rig.mixer.setSchedule({{0, 0, 7, 3}});
    EXPECT_EQ(rig.mixer.entries()[0].beat, 0) << "only beat and line numbers differ";
    rig.mixer.setSchedule({{0, 0.5, 7, 3}});
    EXPECT_EQ(rig.mixer.entries()[0].beat, 7);
    rig.mixer.setSchedule({{0, 0.5, 7, 3}, {1, 10, 20, 5}});
    EXPECT_EQ(rig.mixer.entries().size(), 2u);
    EXPECT_DOUBLE_EQ(rig.mixer.toLocalTime(3), 3);
    rig.mixer.setClockOffset(1.25);
    EXPECT_DOUBLE_EQ(rig.mixer.toLocalTime(3), 1.75);
}

TEST(GuideStems, OneSungBufferPerLineAtThreeTimesTheRate) {
    const std::vector<song::Song> songs = {
        parsed("tempo: 120\nsolo: 4 | heave a- way | C4:1 D4:1 E4:2\nchorus: 2 | haul | G4:2\n"
               "all: 4 | roll | A4:3 r:1\n")};
    EXPECT_TRUE(audio::buildGuideStems(songs, -1).empty());
    EXPECT_TRUE(audio::buildGuideStems(songs, 1).empty());
    const auto stems = audio::buildGuideStems(songs, 0);
    ASSERT_EQ(stems.size(), 3u);
    const double seconds[3] = {2.0, 1.0, 2.0};
    for (std::size_t l = 0; l < 3; ++l) {
        const auto& s = stems[l];
        ASSERT_EQ(s.size(), static_cast<std::size_t>(seconds[l] * 16000) * 3) << l;
        float peak = 0;
        for (float v : s) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << "line " << l << " is sung";
        EXPECT_LT(peak, 1.0f);
        // Every third sample is the synthesizer's; the two between lie on the line.
        for (std::size_t j = 0; j + 3 < s.size(); j += 3) {
            ASSERT_NEAR(s[j + 1], s[j] + (s[j + 3] - s[j]) / 3, 1e-6) << l << " " << j;
            ASSERT_NEAR(s[j + 2], s[j] + 2 * (s[j + 3] - s[j]) / 3, 1e-6) << l << " " << j;
        }
        EXPECT_NEAR(s[s.size() - 1], s[s.size() - 3] / 3, 1e-6) << "ends toward 0";
    }
    EXPECT_EQ(audio::buildGuideStems(songs, 0), stems) << "the same on every run";
}
