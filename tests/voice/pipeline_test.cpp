/*
 * Feeds voice::Pipeline at three depths and checks what comes out: chunks handed straight to
 * onChunk, a synthetic singer pulled along by update, and a scripted capture device on its own
 * thread. Chunks pass through the analyzer into packets and the level meter, while the judge
 * scores voice and onsets against a schedule. The singer's clock is the number given to update, so
 * those tests run without waiting. The pipeline borrows the schedule and must be told before it
 * goes.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "song_text.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"
#include "tests/voice/fake_capture.hpp"
#include "tests/voice/signals.hpp"
#include "voice/codec.hpp"
#include "voice/pipeline.hpp"

namespace {

using voice::Chunk;
using voice::Pipeline;

using testsong::parsed;

// At 0.6 s a beat each line lasts 2.4 s, so a round takes 4.8 s and the solo returns at 1000.0,
// 1004.8, 1009.6 and so on once the fixture puts the song at 1000.
const char* kSong =
    "tempo: 100\n"
    "solo: 4 | Down we go to the wreck | G4:0.5 G4:0.5 E4:1 C4:0.5 D4:0.5 E4:1\n"
    "chorus: 4 | Heave a- way | C5:1 A4:1 G4:2\n";

// 20 ms chunks of a signal, stamped on from t0.
std::vector<Chunk> chunked(const std::vector<float>& x, double t0) {
    std::vector<Chunk> out;
    // 320 samples are 20 ms, or two of the 160-sample hops the signals are built from. A shorter
    // remainder is dropped, so signals need an even number of hops.
    for (std::size_t i = 0; i + 320 <= x.size(); i += 320)
        out.push_back(Chunk{t0 + double(i) / 16000.0, std::vector<float>(x.begin() + long(i), x.begin() + long(i + 320))});
    return out;
}

// A sung burst between silences: packets flow while the voice lasts and
// 0.45 s of audio after it; an odd spurt ends with a one-block packet.
TEST(PipelinePackets, VoiceHoldAndOneBlockTail) {
    // 30 chunks of tone against 31: one block more can flip the parity of the total and with it
    // the size of the last packet.
    for (int toneHops : {60, 62}) {
        SCOPED_TRACE(toneHops);
        Pipeline p;
        std::vector<float> x;
        testsig::silence(x, 100);
        testsig::tone(x, toneHops, 220, testsig::sineAmplitude(-30));
        testsig::silence(x, 200);
        int lastTrigger = -1, blocksAfter = 0, index = 0;
        std::size_t blocksSent = 0;
        for (const Chunk& c : chunked(x, 50.0)) {
            const std::size_t before = p.packets.size();
            const int pendingBefore = p.packetBlocks;
            p.onChunk(c);
            const bool trigger = voice::isVoiceState(p.analyzer.state()) ||
                                 p.analyzer.level() - p.analyzer.noiseFloor() > 9.0f;
            // Blocks encoded by this chunk.
            int sent = 0;
            // A finished two-block packet holds the block pending before plus the new one: 2 - 1 =
            // 1 sent. A one-block packet just flushes what was pending, so this chunk sent 0. With
            // no new packet, the rise of packetBlocks is the count.
            if (p.packets.size() > before) sent = voice::packetBlocks(p.packets.back()) == 2 ? 2 - pendingBefore : 0;
            else sent = p.packetBlocks - pendingBefore;
            if (sent > 0) blocksSent += std::size_t(sent);
            if (trigger) {
                lastTrigger = index;
                blocksAfter = 0;
            } else if (lastTrigger >= 0 && sent > 0) {
                ++blocksAfter;
            }
            ++index;
        }
        ASSERT_GE(lastTrigger, 0);
        EXPECT_NEAR(blocksAfter, 22, 1);  // 0.45 s of 20 ms blocks after the voice
        ASSERT_FALSE(p.packets.empty());
        EXPECT_EQ(p.packetBlocks, 0);
        std::size_t blocks = 0;
        for (std::size_t i = 0; i < p.packets.size(); ++i) {
            const int n = voice::packetBlocks(p.packets[i]);
            blocks += std::size_t(n);
            ASSERT_EQ(p.packets[i].size(), voice::kPacketHeadBytes + std::size_t(n) * voice::kBlockBytes);
            if (i + 1 < p.packets.size()) {
                EXPECT_EQ(n, 2);
            }
            std::vector<float> decoded;
            EXPECT_EQ(voice::decodePacket(p.packets[i].data(), p.packets[i].size(), decoded), n);
        }
        EXPECT_EQ(voice::packetBlocks(p.packets.back()), blocks % 2 ? 1 : 2);
        // Blocks found in the packets must match those counted chunk by chunk, so none was lost or
        // sent twice.
        EXPECT_EQ(blocks, blocksSent);
        EXPECT_EQ(p.sequence, p.packets.size());
    }
}

TEST(PipelinePackets, SequenceNumbersWrap) {
    Pipeline p;
    p.sequence = 65534;
    p.voiceHold = 10;  // a loud room: every chunk keeps the hold
    std::vector<float> x;
    testsig::tone(x, 60, 300, testsig::sineAmplitude(-20));
    for (const Chunk& c : chunked(x, 0.0)) p.onChunk(c);
    ASSERT_GE(p.packets.size(), 3u);
    // The number sits in the first two bytes, low byte first, so 65535 is followed by 0.
    auto seq = [&](std::size_t i) { return p.packets[i][0] | (p.packets[i][1] << 8); };
    EXPECT_EQ(seq(0), 65534);
    EXPECT_EQ(seq(1), 65535);
    EXPECT_EQ(seq(2), 0);
    EXPECT_EQ(seq(3), 1);
}

TEST(PipelineMeter, RisesWithTheLevelAndDecays) {
    Pipeline p;
    // One hop of a 1 kHz tone 15 dB above the starting floor of -70 dB.
    std::vector<float> x;
    testsig::tone(x, 2, 1000, testsig::sineAmplitude(-55));
    p.onChunk(Chunk{0.0, std::vector<float>(x.begin() + 160, x.end())});
    const float delta = p.analyzer.level() - p.analyzer.noiseFloor();
    EXPECT_NEAR(delta, 15.0f, 0.5f);
    EXPECT_NEAR(p.levelMeter, delta / 30.0f, 1e-6f);
    EXPECT_NEAR(p.levelMeter, 0.5f, 0.02f);
    float meter = p.levelMeter;
    for (int i = 0; i < 5; ++i) {
        p.onChunk(Chunk{0.01 + 0.02 * i, std::vector<float>(320, 0.0f)});
        // A level above the floor could lift the meter again, so the plain decay is expected just
        // where there is none: about 0.5, 0.425, 0.361 and on.
        ASSERT_LE(p.analyzer.level() - p.analyzer.noiseFloor(), 0.0f);
        EXPECT_NEAR(p.levelMeter, meter * 0.85f, 1e-6f);
        meter = p.levelMeter;
    }
}

// The schedule lives on the heap so that a test can destroy it ahead of the pipeline. Songs are
// declared first because the schedule keeps a pointer to them.
class PipelineBot : public ::testing::Test {
protected:
    std::vector<song::Song> songs{parsed(kSong)};
    std::unique_ptr<song::Schedule> holder = std::make_unique<song::Schedule>(&songs);
    Pipeline p;
    // holder->reset puts song 0 at time 1000; holder.reset, used further down, destroys the
    // schedule.
    void SetUp() override { holder->reset(0, 1000.0); }
};

TEST_F(PipelineBot, RestartsInsteadOfCatchingUp) {
    p.setSchedule(holder.get());
    p.setPart(1);
    p.clockOffset = 900.0;  // song time = steady time + 900
    // The judge holds an offset of its own. The two must agree, or singing and scoring would run
    // on different song times.
    p.judge.clockOffset = 900.0;
    p.useBot(voice::Synth::Settings{}, 77);
    EXPECT_EQ(p.sourceLabel(), "a synthetic singer (--bot-sing)");
    EXPECT_EQ(p.botSettings->seed, 77u);
    p.update(101.0);  // song time 1001: starts 0.02 s behind
    EXPECT_NEAR(p.botRenderedUntil, 1000.98, 1e-9);
    // 0.27 s are due, from 1000.98 to 1001.25: slices of 0.1, 0.1 and 0.07 s, the last being 1120
    // samples.
    p.update(101.25);
    // Slices of at most 0.1 s up to song time, stamped 0.06 s late on the
    // steady clock.
    ASSERT_EQ(p.chunks.size(), 3u);
    EXPECT_NEAR(p.chunks[0].time, 1000.98 - 900.0 + 0.06, 1e-6);
    EXPECT_EQ(p.chunks[0].samples.size(), 1600u);
    EXPECT_EQ(p.chunks[2].samples.size(), 1120u);  // the last slice ends at song time
    EXPECT_NEAR(p.botRenderedUntil, 1001.25, 1e-6);
    // After a 3 s pause it restarts 0.02 s behind song time.
    p.update(104.25);
    EXPECT_TRUE(p.chunks.empty());
    EXPECT_NEAR(p.botRenderedUntil, 1004.23, 1e-6);
    p.update(104.3);
    ASSERT_EQ(p.chunks.size(), 1u);
    EXPECT_NEAR(p.chunks[0].time, 1004.23 - 900.0 + 0.06, 1e-6);
}

TEST_F(PipelineBot, LatencyIsTheBotsWhileItSings) {
    p.setVoiceLatency(0.2f);
    EXPECT_FLOAT_EQ(p.judge.latency, 0.2f);
    EXPECT_FLOAT_EQ(p.judge.configuredLatency, 0.2f);
    // A learned latency carries into the next song as the new centre.
    p.judge.latency = 0.25f;
    p.resetForSong();
    EXPECT_FLOAT_EQ(p.judge.configuredLatency, 0.25f);
    EXPECT_FLOAT_EQ(p.judge.latency, 0.25f);

    p.useBot(voice::Synth::Settings{}, 1);
    EXPECT_FLOAT_EQ(p.judge.latency, 0.06f);
    // A latency set while the singer runs does not reach the judge, whose 0.06 s matches the delay
    // stamped on the singer's chunks.
    p.setVoiceLatency(0.3f);
    EXPECT_FLOAT_EQ(p.judge.latency, 0.06f);
    // Unlike the latency learned above, one learned from the singer is dropped at the next song.
    p.judge.latency = 0.1f;
    p.resetForSong();
    EXPECT_FLOAT_EQ(p.judge.latency, 0.06f);
    EXPECT_FLOAT_EQ(p.judge.configuredLatency, 0.06f);
    p.stopInput();
    EXPECT_FALSE(p.botSettings);
    EXPECT_EQ(p.sourceLabel(), "");
}

// The singer on the schedule: the judge scores the part; part 0 feeds the
// judge but lets no score out.
TEST_F(PipelineBot, ScoresThePartAndNothingForPartZero) {
    p.setSchedule(holder.get());
    p.useBot(voice::Synth::Settings{}, 5);
    p.resetForSong();
    for (double now = 995.0; now < 1012.0; now += 1.0 / 60) {
        p.update(now);
        EXPECT_TRUE(p.beatScores.empty());
        EXPECT_TRUE(p.lineScores.empty());
    }
    // 17 s at 10 ms a hop make about 1700 frames, so the empty scores come from the part and not
    // from missing input.
    EXPECT_GT(p.judge.frameCount(), 1000u);

    Pipeline singer;
    singer.setSchedule(holder.get());
    singer.setPart(1);
    EXPECT_EQ(singer.judge.part, 1);
    singer.useBot(voice::Synth::Settings{}, 5);
    singer.resetForSong();
    std::vector<voice::BeatScore> beats;
    std::vector<voice::LineScore> lines;
    for (double now = 998.0; now < 1016.0; now += 1.0 / 60) {
        singer.update(now);
        beats.insert(beats.end(), singer.beatScores.begin(), singer.beatScores.end());
        lines.insert(lines.end(), singer.lineScores.begin(), singer.lineScores.end());
        singer.beatScores.clear();
        singer.lineScores.clear();
    }
    // Solo lines end at 1002.4, 1007.2 and 1012.0, in time to be judged by 1016; the fourth ends
    // at 1016.8. Three lines of four beats give about 12 beat scores.
    ASSERT_GE(lines.size(), 3u);
    ASSERT_GE(beats.size(), 10u);
    int high = 0;
    for (const auto& b : beats) high += b.score > 0.8f;
    EXPECT_GT(high, int(beats.size() * 0.7));
    for (const auto& l : lines) {
        EXPECT_TRUE(l.onsetFound) << l.counter;
        EXPECT_GT(l.score, 0.6f) << l.counter;
    }
}

TEST_F(PipelineBot, OnsetHistoryDropsItsOldestHalf) {
    p.setSchedule(holder.get());
    p.setPart(1);
    p.useBot(voice::Synth::Settings{}, 5);
    // Filled with a time that no real onset has here, so old and new entries can be told apart
    // later.
    p.onsetHistory.assign(400, voice::Onset{-1.0, 1.0f});
    double now = 998.0;
    // Runs until the first onset changes the size; the time limit keeps a missing onset from
    // looping for ever.
    while (p.onsetHistory.size() == 400 && now < 1010.0) {
        p.update(now);
        now += 1.0 / 60;
    }
    ASSERT_LT(now, 1010.0);
    std::size_t fresh = 0;
    for (const auto& o : p.onsetHistory) fresh += o.time >= 0;
    EXPECT_GE(fresh, 1u);
    // Half of the 400 goes and what is new stays: a single onset leaves 201.
    EXPECT_EQ(p.onsetHistory.size(), 200 + fresh);
    EXPECT_GE(p.onsetHistory.back().time, 0.0);
}

// The schedule's holder goes first: the pipeline is told, and updating on
// touches nothing of it.
TEST_F(PipelineBot, ScheduleHolderDestroyedFirst) {
    p.setSchedule(holder.get());
    p.setPart(1);
    p.useBot(voice::Synth::Settings{}, 5);
    for (double now = 1000.0; now < 1005.0; now += 1.0 / 60) p.update(now);
    EXPECT_FALSE(p.beatScores.empty());
    p.beatScores.clear();
    p.lineScores.clear();
    // Must come before the destruction, because the pipeline and its judge both keep plain
    // pointers to the schedule.
    p.setSchedule(nullptr);
    holder.reset();
    EXPECT_EQ(p.schedule, nullptr);
    EXPECT_EQ(p.judge.schedule, nullptr);
    for (double now = 1005.0; now < 1008.0; now += 1.0 / 60) p.update(now);
    // The singer is still set up, so the updates and this reset have to cope with a null schedule.
    p.resetForSong();
    for (double now = 1008.0; now < 1009.0; now += 1.0 / 60) p.update(now);
    EXPECT_TRUE(p.beatScores.empty());
}

// Microphone and file sources through the real capture thread.
TEST(PipelineSources, MicrophoneChunksReachTheAnalyzer) {
    fake::Script script;
    std::vector<float> x;
    testsig::tone(x, 100, 220, testsig::sineAmplitude(-25));
    for (std::size_t i = 0; i + 320 <= x.size(); i += 320)
        script.packets.push_back(fake::packetOf(std::vector<float>(x.begin() + long(i), x.begin() + long(i + 320)), 1,
                                                20.0 + double(i) / 16000.0));
    auto observer = std::make_shared<fake::Observer>();
    Pipeline p;
    p.capture.setDeviceFactory(fake::factory(script, observer));
    ASSERT_TRUE(p.useMicrophone());
    EXPECT_EQ(p.sourceLabel(), "Fake Microphone");
    std::size_t samples = 0;
    // The capture thread delivers in its own time, so poll for about 10 s at the longest and leave
    // as soon as all 16000 samples are in.
    for (int i = 0; i < 5000 && samples < x.size(); ++i) {
        p.update(0);
        for (const Chunk& c : p.chunks) samples += c.samples.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(samples, x.size());
    EXPECT_TRUE(voice::isVoiceState(p.analyzer.state()));
    EXPECT_GT(p.levelMeter, 0.5f);
    EXPECT_FALSE(p.packets.empty());
    p.stopInput();
    EXPECT_FALSE(p.capture.isRunning());

    // No source at all: nothing arrives, nothing leaves.
    Pipeline none;
    none.update(1.0);
    EXPECT_TRUE(none.chunks.empty());
    EXPECT_TRUE(none.packets.empty());
    EXPECT_FALSE(none.capture.isRunning());
}

}  // namespace
