// The synthesizer sings one part of a song on a schedule; the analyzer and
// the judge score it as they would a microphone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song/schedule.hpp"
#include "song/song.hpp"
#include "voice/analyzer.hpp"
#include "voice/judge.hpp"
#include "voice/synth.hpp"

namespace {

namespace fs = std::filesystem;

// A shipped song with both parts when the game has songs, else the test's own.
song::Song loadSong() {
    std::vector<song::Song> shipped = song::loadFolder(fs::path(VN_SOURCE_DIR) / "data" / "shanties", nullptr);
    for (song::Song& s : shipped) {
        bool solo = false, chorus = false;
        for (const song::Line& l : s.lines) {
            solo = solo || l.part == song::Part::Solo;
            chorus = chorus || l.part == song::Part::Chorus;
        }
        if (solo && chorus) return s;
    }
    song::Song s;
    std::string error;
    EXPECT_TRUE(song::loadFile(fs::path(VN_SOURCE_DIR) / "tests/voice/data/down_to_the_wreck.shanty", s, &error))
        << error;
    return s;
}

struct Outcome {
    std::vector<voice::BeatScore> beats;
    std::vector<voice::LineResult> lines;
    double fractionAbove(float bar) const {
        if (beats.empty()) return 0;
        return double(std::count_if(beats.begin(), beats.end(), [&](const auto& b) { return b.score > bar; })) /
               double(beats.size());
    }
    double mean() const {
        double sum = 0;
        for (const auto& b : beats) sum += b.score;
        return beats.empty() ? 0 : sum / double(beats.size());
    }
};

constexpr double kSongStart = 3.0;
constexpr float kLatency = 0.06f;  // capture stamps run this late

// Sings (or not) one part of [0, end) of song time in 0.1 s slices, as a
// capture thread would deliver it, and judges that part.
Outcome singPart(const song::Schedule& schedule, std::uint8_t part, voice::Synth::Settings settings, bool silent,
                 double end) {
    voice::Analyzer analyzer;
    voice::Judge judge;
    judge.schedule = &schedule;
    judge.part = part;
    judge.latency = judge.configuredLatency = kLatency;
    judge.autoLatency = false;
    Outcome out;
    std::vector<float> samples;
    std::vector<voice::AnalysisFrame> frames;
    std::vector<voice::Onset> onsets;
    for (double t = 0; t < end + 1.0; t += 0.1) {
        samples.clear();
        voice::Synth::Settings room = settings;
        room.chatter = false;
        if (silent || t < kSongStart - 0.5) {
            // Only the room: the noise floor of an empty part.
            voice::Synth::render(room, &schedule, 0, t, t + 0.1, samples);
        } else {
            voice::Synth::render(settings, &schedule, part, t, t + 0.1, samples);
        }
        analyzer.feed(samples.data(), samples.size(), t + kLatency);
        frames.clear();
        onsets.clear();
        analyzer.takeEvents(frames, onsets);
        judge.feed(frames, onsets);
        judge.update();
        for (const auto& b : judge.takeBeatScores())
            if (b.beat >= 0) out.beats.push_back(b);
        for (const auto& l : judge.takeLineResults()) out.lines.push_back(l);
    }
    return out;
}

class SingEndToEnd : public ::testing::Test {
protected:
    std::vector<song::Song> songs{loadSong()};
    song::Schedule schedule{&songs};

    void SetUp() override { schedule.reset(0, kSongStart); }

    // The solo part of the first two loops, at most 40 s.
    Outcome sing(voice::Synth::Settings settings, bool silent) {
        const double end = kSongStart + std::min(2.0 * songs[0].loopBeats() * songs[0].secondsPerBeat(), 40.0);
        return singPart(schedule, 1, settings, silent, end);
    }
};

TEST_F(SingEndToEnd, OnTimeScoresHighAndFlawsScoreLow) {
    voice::Synth::Settings singer;
    singer.seed = 12345;
    const Outcome onTime = sing(singer, false);
    ASSERT_GE(onTime.lines.size(), 2u);
    ASSERT_GE(onTime.beats.size(), 8u);
    EXPECT_GT(onTime.fractionAbove(0.8f), 0.6) << "mean " << onTime.mean();
    for (const voice::LineResult& l : onTime.lines) {
        EXPECT_TRUE(l.onsetFound) << l.counter;
        EXPECT_NEAR(l.offset, 0.0f, 0.1f) << l.counter;
    }

    const Outcome silence = sing(singer, true);
    EXPECT_EQ(silence.beats.size(), onTime.beats.size());
    EXPECT_LT(silence.mean(), 0.05);

    voice::Synth::Settings late = singer;
    late.timingMean = 0.4f;
    const Outcome lateOut = sing(late, false);
    EXPECT_LT(lateOut.fractionAbove(0.8f), 0.2) << "mean " << lateOut.mean();
    EXPECT_LT(lateOut.mean(), 0.4);

    voice::Synth::Settings babble = singer;
    babble.chatter = true;
    const Outcome babbleOut = sing(babble, false);
    EXPECT_LT(babbleOut.fractionAbove(0.8f), 0.2) << "mean " << babbleOut.mean();
    EXPECT_LT(babbleOut.mean(), 0.4);
    std::printf("%s: on time %.2f (%.0f%% > 0.8), silence %.2f, late %.2f, babble %.2f\n", songs[0].id.c_str(),
                onTime.mean(),
                100 * onTime.fractionAbove(0.8f), silence.mean(), lateOut.mean(), babbleOut.mean());
}

// Every shipped song, each part in turn, sung on time by the synthetic
// singer for one loop: a line that runs into the next without a breath reads
// as a slur and a late release, so this catches songs written without rests.
TEST(SingShippedSongs, EveryPartScoresHighWhenSungOnTime) {
    std::vector<std::string> errors;
    const std::vector<song::Song> shipped =
        song::loadFolder(fs::path(VN_SOURCE_DIR) / "data" / "shanties", &errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(shipped.empty());
    for (const song::Song& one : shipped) {
        const std::vector<song::Song> songs{one};
        song::Schedule schedule{&songs};
        schedule.reset(0, kSongStart);
        const double end = kSongStart + double(one.loopBeats()) * one.secondsPerBeat();
        for (std::uint8_t part : {std::uint8_t{1}, std::uint8_t{2}}) {
            voice::Synth::Settings singer;
            singer.seed = 777u + part;
            const Outcome out = singPart(schedule, part, singer, false, end);
            std::printf("%-22s part %d: mean %.2f, %.0f%% of %zu beats > 0.8\n", one.id.c_str(), part, out.mean(),
                        100 * out.fractionAbove(0.8f), out.beats.size());
            ASSERT_GE(out.beats.size(), 8u) << one.id << " part " << int(part);
            EXPECT_GT(out.mean(), 0.9) << one.id << " part " << int(part);
            EXPECT_GT(out.fractionAbove(0.8f), 0.85) << one.id << " part " << int(part);
        }
    }
}

}  // namespace
