// The sound-effect engine on the memory device: silent running, one-shot
// voice choice and stealing, pan, muffle, pitch, loops and master volume.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/output_memory.hpp"
#include "audio/sfx_engine.hpp"

namespace {

// Starts and resumes an engine on a memory device, which stays reachable so a test can pull the
// mixed samples itself. Nothing is consumed between pulls, so a voice stays busy until the test
// pulls, stops or flushes it.
struct Sfx {
    explicit Sfx(int channels = 2, int limit = 256) : device(std::make_shared<audio::MemoryOutput>(channels, limit)) {
        // Not an ASSERT, since gtest's fatal checks return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(engine.start(audio::MemoryOutput::opener(device)));
        engine.resume();
    }
    // Declared before the engine, so it is built first and the engine is destroyed while this
    // reference still holds the device.
    std::shared_ptr<audio::MemoryOutput> device;
    audio::SfxEngine engine;
};

// 16384 / 32768 = 0.5, the sample level that the expected outputs below are worked from.
const audio::Clip kLong(48000, 16384);  // one second at 0.5
const audio::Clip kShort(100, 16384);

}  // namespace

TEST(SfxEngine, RunsSilentWithoutDevice) {
    audio::SfxEngine sfx = audio::SfxEngine::create();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sfx.start(audio::failingOutput(audio::OutputError::NoDevice)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio: PortAudio unavailable, running silent\n");
    EXPECT_FALSE(sfx.isAvailable());
    sfx.resume();
    EXPECT_TRUE(sfx.isRunning());
    sfx.playOneShot(kShort, 1, 0, 0, 1);
    // Silent running leaves the steal position where it was.
    EXPECT_EQ(sfx.nextVoice(), 0);
    const int loop = sfx.startLoop(kLong);
    EXPECT_EQ(loop, -1);
    // The -1 from the failed startLoop goes straight back in, so callers need not check the index.
    sfx.setLoopTarget(loop, 1.0f);
    sfx.updateLoops(0.1f, 2);
    EXPECT_TRUE(sfx.loops().empty());
    sfx.setMasterVolume(0.5f);
    // The gain is the square of the volume, 0.5 * 0.5 = 0.25, and is kept up to date even without
    // a device.
    EXPECT_FLOAT_EQ(sfx.masterGain(), 0.25f);
    sfx.stopAll();
    sfx.shutdown();
    sfx.shutdown();
    sfx.destroy();
    sfx.playOneShot(kShort, 1, 0, 0, 1);  // a freed record does nothing
    EXPECT_FALSE(sfx.isRunning());
}

TEST(SfxEngine, NothingPlaysBeforeResumeOrForAnEmptyClip) {
    auto device = std::make_shared<audio::MemoryOutput>();
    audio::SfxEngine sfx;
    ASSERT_TRUE(sfx.start(audio::MemoryOutput::opener(device)));
    EXPECT_TRUE(sfx.isAvailable());
    EXPECT_FALSE(sfx.isRunning());
    sfx.playOneShot(kShort, 1, 0, 0, 1);
    EXPECT_EQ(sfx.nextVoice(), 0);
    sfx.resume();
    sfx.playOneShot({}, 1, 0, 0, 1);
    // An empty clip is turned away before a voice is chosen, so the ring does not move.
    EXPECT_EQ(sfx.nextVoice(), 0);
    // Four stereo frames make eight samples.
    EXPECT_EQ(device->pull(4), std::vector<float>(8, 0.0f));
    sfx.playOneShot(kShort, 1, 0, 0, 1);
    EXPECT_EQ(sfx.nextVoice(), 1);
    EXPECT_EQ(sfx.output()->voiceCount(), audio::SfxEngine::kVoices);
}

TEST(SfxEngine, VoiceChoiceAndStealing) {
    Sfx s;
    auto& sfx = s.engine;
    // Idle voices are taken in ring order from nextVoice.
    for (int i = 0; i < 24; ++i) sfx.playOneShot(kLong, 0.01f * static_cast<float>(i + 1), 0, 0, 1);
    EXPECT_EQ(sfx.nextVoice(), 0);
    for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(sfx.oneShotVoice(i)->volume(), 0.01f * static_cast<float>(i + 1));
    // All busy: the voice at nextVoice is cut and taken, then the next one.
    sfx.playOneShot(kLong, 0.5f, 0, 0, 1);
    sfx.playOneShot(kLong, 0.6f, 0, 0, 1);
    EXPECT_FLOAT_EQ(sfx.oneShotVoice(0)->volume(), 0.5f);
    EXPECT_FLOAT_EQ(sfx.oneShotVoice(1)->volume(), 0.6f);
    // One buffer, not two: the steal dropped the old sound instead of queueing the new one behind
    // it.
    EXPECT_EQ(sfx.oneShotVoice(0)->state().buffersQueued, 1u);
    EXPECT_EQ(sfx.nextVoice(), 2);
    // These steal voices 2, 3 and 4, which brings nextVoice to 5.
    for (int i = 0; i < 3; ++i) sfx.playOneShot(kLong, 0.7f, 0, 0, 1);
    ASSERT_EQ(sfx.nextVoice(), 5);
    // With slots 3 and 10 idle and nextVoice 5, slot 10 is taken.
    for (int slot : {3, 10}) {
        sfx.oneShotVoice(slot)->stop();
        sfx.oneShotVoice(slot)->flush();
    }
    // The search runs 5, 6, ... 23, 0, ... 4, so it meets idle slot 10 before slot 3.
    sfx.playOneShot(kLong, 0.9f, 0, 0, 1);
    EXPECT_FLOAT_EQ(sfx.oneShotVoice(10)->volume(), 0.9f);
    EXPECT_EQ(sfx.oneShotVoice(3)->state().buffersQueued, 0u);
    // nextVoice moves one on from where the search began (5 to 6), not to the slot after the voice
    // taken (11).
    EXPECT_EQ(sfx.nextVoice(), 6);
    // stopAll cuts every one-shot.
    sfx.stopAll();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(sfx.oneShotVoice(i)->state().buffersQueued, 0u);
}

TEST(SfxEngine, DroppedOneShotStillMovesTheStealOn) {
    Sfx s(2, 20);  // slots 20..23 could not be made
    auto& sfx = s.engine;
    EXPECT_EQ(sfx.oneShotVoice(19) != nullptr, true);
    EXPECT_EQ(sfx.oneShotVoice(20), nullptr);
    for (int i = 0; i < 20; ++i) sfx.playOneShot(kLong, 0.1f, 0, 0, 1);
    EXPECT_EQ(sfx.nextVoice(), 20);
    // The steals at the four empty slots drop their sounds but move on ...
    for (int i = 0; i < 4; ++i) sfx.playOneShot(kLong, 0.2f, 0, 0, 1);
    EXPECT_EQ(sfx.nextVoice(), 0);
    // ... so the next steal takes slot 0 instead of failing for ever.
    sfx.playOneShot(kLong, 0.3f, 0, 0, 1);
    EXPECT_FLOAT_EQ(sfx.oneShotVoice(0)->volume(), 0.3f);
    EXPECT_EQ(sfx.nextVoice(), 1);
}

TEST(SfxEngine, PanMufflePitch) {
    struct PanCase {
        float pan;
        float left, right;
    };
    // An equal-power pan: the centre gives each side cos(45°) = 0.7071 of the 0.5 level, and a pan
    // of 2 is held to 1.
    const PanCase pans[] = {{-1, 0.5f, 0}, {0, 0.5f * 0.70710678f, 0.5f * 0.70710678f}, {1, 0, 0.5f}, {2, 0, 0.5f}};
    for (const auto& c : pans) {
        Sfx s;
        s.engine.playOneShot(kShort, 1, c.pan, 0, 1);
        const auto f = s.device->pull(1);
        EXPECT_NEAR(f[0], c.left, 1e-6) << c.pan;
        EXPECT_NEAR(f[1], c.right, 1e-6) << c.pan;
    }
    {
        Sfx mono(1);
        mono.engine.playOneShot(kShort, 0.5f, -1, 0, 1);
        EXPECT_FLOAT_EQ(mono.device->pull(1)[0], 0.25f) << "a mono device ignores the pan";
    }

    Sfx s;
    auto coefficient = [&](float muffle) {
        s.engine.playOneShot(kShort, 1, 0, muffle, 1);
        // The voice just used is the one before nextVoice; adding 23 modulo 24 steps back one
        // without going negative, so 0 gives 23. This holds only while the voice at nextVoice was
        // idle.
        return s.engine.oneShotVoice((s.engine.nextVoice() + 23) % 24)->filter().frequency;
    };
    // Inverts coefficient = 2 sin(pi * f / 48000). The ceiling of 1.0 therefore stands for 8000
    // Hz.
    auto hz = [](float coefficient) { return 48000.0 / M_PI * std::asin(coefficient / 2.0); };
    EXPECT_EQ(coefficient(0), 1.0f);
    // The expected values fit a cutoff of 20000 * 0.06^muffle Hz: 0.325 gives about 8015 Hz, still
    // held at the ceiling, while 0.33 gives about 7904 Hz and is the first to dip below it.
    EXPECT_EQ(coefficient(0.325f), 1.0f);
    EXPECT_LT(coefficient(0.33f), 1.0f);
    EXPECT_NEAR(hz(coefficient(0.5f)), 4899, 5);
    EXPECT_NEAR(hz(coefficient(1)), 1200, 1);
    EXPECT_NEAR(hz(coefficient(3)), 1200, 1);
    EXPECT_EQ(s.engine.oneShotVoice(0)->filter().oneOverQ, 1.0f);

    s.engine.playOneShot(kShort, 1, 0, 0, 0.9f);
    // The six coefficient calls above took voices 0 to 5, so this sound is on 6 and the next on 7.
    // Another call up there would shift both indices.
    EXPECT_FLOAT_EQ(s.engine.oneShotVoice(6)->frequencyRatio(), 0.9f);
    s.engine.playOneShot(kShort, 1, 0, 0, 1.12f);
    EXPECT_FLOAT_EQ(s.engine.oneShotVoice(7)->frequencyRatio(), 1.1f) << "held to the voices' largest ratio";

    // A muffled one-shot loses its highs.
    Sfx m(1);
    audio::Clip hiss(4800);
    for (std::size_t i = 0; i < hiss.size(); ++i) hiss[i] = (i & 1) ? 8000 : -8000;  // 24 kHz
    m.engine.playOneShot(hiss, 1, 0, 1, 1);
    // The first 10 ms are thrown away to let the filter settle. The clip lasts 100 ms, so the
    // quiet measured next is not just its end.
    m.device->pull(480);
    float peak = 0;
    for (float x : m.device->pull(480)) peak = std::max(peak, std::abs(x));
    EXPECT_LT(peak, 0.01f);
}

TEST(SfxEngine, LoopsGlideTowardTheirTargets) {
    Sfx s(1);
    auto& sfx = s.engine;
    audio::Clip bed(300);
    // A ramp gives every sample its own value, so a skipped or repeated sample at the seam would
    // show. The top value, 29900, still fits 16 bits.
    for (std::size_t i = 0; i < bed.size(); ++i) bed[i] = static_cast<std::int16_t>(i * 100);
    EXPECT_EQ(sfx.startLoop(bed), 0);
    EXPECT_EQ(sfx.startLoop(kShort), 1);
    EXPECT_EQ(sfx.startLoop({}), -1);
    EXPECT_EQ(sfx.loops()[0].voice->volume(), 0.0f);
    EXPECT_EQ(sfx.loops()[0].voice->filter().frequency, 1.0f);
    // Loop voices refuse a filter, unlike the one-shot voices.
    EXPECT_FALSE(sfx.loops()[0].voice->setFilter({}));
    sfx.setLoopTarget(0, 1.5f);
    sfx.setLoopTarget(1, -0.5f);
    // Only loops 0 and 1 exist; targets for 2 and -1 are ignored.
    sfx.setLoopTarget(2, 1.0f);
    sfx.setLoopTarget(-1, 1.0f);
    EXPECT_EQ(sfx.loops()[0].target, 1.0f);
    EXPECT_EQ(sfx.loops()[1].target, 0.0f);
    sfx.updateLoops(0, 2);
    EXPECT_EQ(sfx.loops()[0].volume, 0.0f);
    sfx.updateLoops(1.0f, 2);
    // Each update closes 1 - exp(-rate * dt) of the remaining distance, here 1 - exp(-2) = 0.865.
    EXPECT_NEAR(sfx.loops()[0].volume, 1 - std::exp(-2.0), 1e-6) << "86 % after one second";
    sfx.setLoopGain(0.5f);
    sfx.updateLoops(1.0f, 2);
    const float v = sfx.loops()[0].volume;
    // The loop gain scales what the voice plays, while the gliding volume is stored without it.
    EXPECT_FLOAT_EQ(sfx.loops()[0].voice->volume(), v * 0.5f);
    // Cuts one-shots only; the samples pulled below show the loop still playing.
    sfx.stopAll();
    // The loop repeats its clip without a seam.
    s.device->pull(1000);
    const auto f = s.device->pull(600);
    for (int i = 0; i < 600; ++i)
        EXPECT_FLOAT_EQ(f[i], static_cast<float>(((1000 + i) % 300) * 100) / 32768.0f * v * 0.5f) << i;
}

TEST(SfxEngine, MasterVolume) {
    auto device = std::make_shared<audio::MemoryOutput>();
    audio::SfxEngine sfx;
    ASSERT_TRUE(sfx.start(audio::MemoryOutput::opener(device)));
    sfx.setMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(sfx.masterGain(), 0.25f);
    EXPECT_FLOAT_EQ(sfx.output()->masterVolume(), 1.0f) << "not applied before resume";
    sfx.resume();
    // resume applies the volume that was set while the engine was not yet running.
    EXPECT_FLOAT_EQ(sfx.output()->masterVolume(), 0.25f);
    sfx.setMasterVolume(2);
    EXPECT_FLOAT_EQ(sfx.output()->masterVolume(), 1.0f);
    sfx.setMasterVolume(0);  // --mute
    EXPECT_FLOAT_EQ(sfx.output()->masterVolume(), 0.0f);
    sfx.playOneShot(kShort, 1, 0, 0, 1);
    EXPECT_EQ(device->pull(2), std::vector<float>(4, 0.0f));
    sfx.shutdown();
    EXPECT_FALSE(device->attached());
    EXPECT_FALSE(sfx.isRunning());
}
