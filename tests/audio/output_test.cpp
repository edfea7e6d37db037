// The voice mixer on the memory device: buffer order and counters, loops,
// start/stop/flush, gains, resampling, the state-variable filter, limits,
// and a submitting thread racing the mixing one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/output_engine.hpp"
#include "audio/output_memory.hpp"

namespace {

// Pairs a memory device with an engine that feeds it, so a test hears exactly the frames it pulls.
// The device is declared first because the engine's opener needs it; on destruction the engine
// therefore goes first.
struct Rig {
    explicit Rig(int channels = 2, int limit = 256)
        : device(std::make_shared<audio::MemoryOutput>(channels, limit)),
          engine(audio::OutputEngine::create(audio::MemoryOutput::opener(device))) {}
    std::shared_ptr<audio::MemoryOutput> device;
    std::unique_ptr<audio::OutputEngine> engine;

    // The pointer is not the test's to delete. It is null when the engine refuses the voice, for
    // example past the device's limit.
    audio::SourceVoice* voice(audio::SampleType type = audio::SampleType::Int16, std::uint32_t rate = 48000,
                              float maxRatio = 2.0f, bool filter = true) {
        return engine->createSourceVoice({type, rate}, maxRatio, filter);
    }
};

// The size is in bytes, so three samples give 6. Only the address of the samples is passed on, so
// tests keep the vector alive while the buffer is queued.
audio::AudioBuffer buf(const std::vector<std::int16_t>& s, std::uint32_t loops = 0) {
    return {s.data(), static_cast<std::uint32_t>(s.size() * 2), loops};
}
audio::AudioBuffer buf(const std::vector<float>& s) {
    return {s.data(), static_cast<std::uint32_t>(s.size() * 4), 0};
}

// Frames are interleaved: with two channels, channel 1 is samples 1, 3, 5 and so on.
std::vector<float> channel(const std::vector<float>& frames, int channels, int c) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < frames.size(); i += static_cast<std::size_t>(channels))
        out.push_back(frames[i]);
    return out;
}

// Gain of a sine at `hz` through a voice, measured after the filter settles.
double gainAt(audio::SourceVoice* v, audio::MemoryOutput& dev, double hz, std::uint32_t rate) {
    // One second of sound outlasts the 19200 frames pulled below, which take 0.4 s at 48 kHz, so
    // the tone never runs dry while measured.
    std::vector<float> s(static_cast<std::size_t>(rate));
    // Half amplitude leaves room for a gain of up to 2 before the mix clips.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    v->flush();
    EXPECT_TRUE(v->submit(buf(s)));
    v->start();
    // These 0.2 s are thrown away, as they hold the filter's start-up transient.
    dev.pull(9600);
    double peak = 0;
    for (float x : channel(dev.pull(9600), dev.channels(), 0)) peak = std::max(peak, std::abs(static_cast<double>(x)));
    // Stop comes before flush because a started voice would keep the buffer it plays, and that
    // buffer points into the local vector.
    v->stop();
    v->flush();
    return peak / 0.5;
}

}  // namespace

TEST(OutputEngine, BuffersPlayInOrderWithCounters) {
    Rig rig;
    auto* v = rig.voice();
    ASSERT_NE(v, nullptr);
    const std::vector<std::int16_t> a = {1000, 2000, 3000}, b = {-4000, 5000};
    ASSERT_TRUE(v->submit(buf(a)));
    ASSERT_TRUE(v->submit(buf(b)));
    EXPECT_EQ(v->state().buffersQueued, 2u);
    // Four frames on two channels make eight samples.
    EXPECT_TRUE(rig.device->pull(4) == std::vector<float>(8, 0.0f)) << "not started yet";
    v->start();
    // Frame by frame: the first buffer, then the second, then silence.
    const float want[] = {1000, 2000, 3000, -4000, 5000, 0};
    for (int i = 0; i < 6; ++i) {
        const auto f = rig.device->pull(1);
        EXPECT_FLOAT_EQ(f[0], want[i] / 32768.0f) << i;
        EXPECT_FLOAT_EQ(f[1], want[i] / 32768.0f) << i;
        // After two of its three samples the first buffer still counts as queued; at i == 3 the
        // second one is playing and the first is gone. The step between is left unchecked.
        if (i == 1) {
            EXPECT_EQ(v->state().buffersQueued, 2u);
        }
        if (i == 3) {
            EXPECT_EQ(v->state().buffersQueued, 1u);
        }
    }
    EXPECT_EQ(v->state().buffersQueued, 0u);
    // 3 + 2 samples; the silent sixth frame is not counted.
    EXPECT_EQ(v->state().samplesPlayed, 5u);
    // A drained voice takes up again where new buffers come in.
    ASSERT_TRUE(v->submit(buf(a)));
    EXPECT_FLOAT_EQ(rig.device->pull(1)[0], 1000 / 32768.0f);
    // The counter runs on over the gap: 5 + 1.
    EXPECT_EQ(v->state().samplesPlayed, 6u);
}

TEST(OutputEngine, LoopsStopStartFlush) {
    Rig rig(1);
    auto* v = rig.voice();
    const std::vector<std::int16_t> s = {100, 200};
    ASSERT_TRUE(v->submit(buf(s, 2)));  // three passes
    v->start();
    // Three passes of two samples fill six frames, and the seventh is silent.
    auto f = rig.device->pull(7);
    EXPECT_EQ(f, (std::vector<float>{100 / 32768.0f, 200 / 32768.0f, 100 / 32768.0f, 200 / 32768.0f,
                                     100 / 32768.0f, 200 / 32768.0f, 0}));
    ASSERT_TRUE(v->submit(buf(s, audio::kLoopInfinite)));
    // An odd number of frames ends on the first sample of the pair, so the next one heard must be
    // 200.
    rig.device->pull(1001);
    EXPECT_EQ(v->state().buffersQueued, 1u);
    EXPECT_FLOAT_EQ(rig.device->pull(1)[0], 200 / 32768.0f);

    // Stopped: nothing plays and nothing moves.
    v->stop();
    const auto played = v->state().samplesPlayed;
    EXPECT_EQ(rig.device->pull(10), std::vector<float>(10, 0.0f));
    EXPECT_EQ(v->state().samplesPlayed, played);
    // A started voice keeps the buffer it plays when flushed; a stopped one drops all.
    const std::vector<std::int16_t> next = {7, 7, 7};
    // Queued behind the endless loop, this buffer is the one the flush drops, which leaves a count
    // of 1.
    ASSERT_TRUE(v->submit(buf(next)));
    v->start();
    v->flush();
    EXPECT_EQ(v->state().buffersQueued, 1u);
    v->stop();
    // Now two buffers wait, the loop and this one, and flushing the stopped voice must remove
    // both.
    ASSERT_TRUE(v->submit(buf(next)));
    v->flush();
    EXPECT_EQ(v->state().buffersQueued, 0u);
    v->start();
    // Starting again shows that no remnant of the loop is left to play.
    EXPECT_EQ(rig.device->pull(3), std::vector<float>(3, 0.0f));
}

TEST(OutputEngine, VolumeMatrixAndMaster) {
    Rig rig(6);
    auto* v = rig.voice();
    const std::vector<std::int16_t> s(100, 16384);  // 0.5
    ASSERT_TRUE(v->submit(buf(s)));
    v->start();
    // Default: the first two channels at 1.
    auto f = rig.device->pull(1);
    EXPECT_EQ(f, (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0}));
    // One gain for each device channel.
    const float m[6] = {0.25f, 0.5f, 0, 0, 0, 1.0f};
    EXPECT_FALSE(v->setOutputMatrix(2, m)) << "the device has six channels";
    ASSERT_TRUE(v->setOutputMatrix(6, m));
    v->setVolume(2.0f);
    rig.engine->setMasterVolume(0.5f);
    f = rig.device->pull(1);
    // Sample x matrix x voice volume x master: 0.5 x 0.25 x 2 x 0.5 = 0.125 on the first channel.
    EXPECT_EQ(f, (std::vector<float>{0.125f, 0.25f, 0, 0, 0, 0.5f}));
    // The mix is clipped to full scale after the master volume.
    rig.engine->setMasterVolume(1.5f);
    f = rig.device->pull(1);
    // The last channel comes to 0.5 x 1 x 2 x 1.5 = 1.5 and is held at 1; the others stay below
    // full scale and are exact.
    EXPECT_EQ(f, (std::vector<float>{0.375f, 0.75f, 0, 0, 0, 1.0f}));
    float back[6];
    // The matrix reads back as it was set, without the volumes multiplied in.
    v->outputMatrix(back);
    EXPECT_EQ(back[5], 1.0f);
}

TEST(OutputEngine, FrequencyRatioResamples) {
    Rig rig(1);
    // A 16 kHz float voice uses a third of a sample per output frame.
    auto* v = rig.voice(audio::SampleType::Float32, 16000, 2.0f);
    // The slope is 1/400 a sample, so the 160 samples checked reach only 0.4 and stay clear of the
    // clip.
    const std::vector<float> ramp = [] {
        std::vector<float> r(1000);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<float>(i) / 400.0f;
        return r;
    }();
    ASSERT_TRUE(v->submit(buf(ramp)));
    v->start();
    const auto f = rig.device->pull(480);
    // 480 frames at a third of a sample each. The loop below skips frames 0 to 2, which lie before
    // the second sample, where the cubic has no earlier point on the line.
    EXPECT_NEAR(static_cast<double>(v->state().samplesPlayed), 160.0, 1.0);
    // A straight line stays straight through the cubic interpolation.
    for (int i = 3; i < 480; ++i) EXPECT_NEAR(f[i], i / 3.0f / 400.0f, 1e-5f) << i;
    // Twice as fast; the ratio is held to the voice's largest.
    v->setFrequencyRatio(2.0f);
    rig.device->pull(480);
    // At ratio 2 a frame uses two thirds of a sample, so 480 frames add 320 to the first 160.
    EXPECT_NEAR(static_cast<double>(v->state().samplesPlayed), 480.0, 1.0);
    v->setFrequencyRatio(5.0f);
    EXPECT_FLOAT_EQ(v->frequencyRatio(), 2.0f);
    v->setFrequencyRatio(0.0f);
    // Zero is raised to a small positive floor, so the voice still moves forward.
    EXPECT_FLOAT_EQ(v->frequencyRatio(), 1.0f / 1024.0f);
    // A one-shot voice at 48 kHz with ratio 1.1 consumes 10 % more.
    auto* w = rig.voice(audio::SampleType::Int16, 48000, 1.1f);
    const std::vector<std::int16_t> s(2000, 1000);
    ASSERT_TRUE(w->submit(buf(s)));
    // Held to 1.1, hence 1100 samples for 1000 frames. The first voice is still started, but only
    // this one's counter is read.
    w->setFrequencyRatio(1.12f);
    w->start();
    rig.device->pull(1000);
    EXPECT_NEAR(static_cast<double>(w->state().samplesPlayed), 1100.0, 1.0);
}

TEST(OutputEngine, StateVariableFilter) {
    Rig rig(1);
    auto* v = rig.voice(audio::SampleType::Float32, 48000);
    // The default low-pass at 1.0 leaves the sound untouched.
    EXPECT_NEAR(gainAt(v, *rig.device, 15000, 48000), 1.0, 1e-6);
    // The coefficient is 2 sin(pi x frequency / rate), about 0.131 here. The test tones lie a
    // decade below and above this corner.
    const float f1k = 2.0f * static_cast<float>(std::sin(M_PI * 1000 / 48000));
    ASSERT_TRUE(v->setFilter({audio::FilterType::LowPass, f1k, 1.0f}));
    EXPECT_NEAR(gainAt(v, *rig.device, 100, 48000), 1.0, 0.02);
    EXPECT_LT(gainAt(v, *rig.device, 10000, 48000), 0.02);
    ASSERT_TRUE(v->setFilter({audio::FilterType::BandPass, f1k, 1.0f}));
    EXPECT_NEAR(gainAt(v, *rig.device, 1000, 48000), 1.0, 0.02) << "1/Q 1 peaks at 1";
    EXPECT_LT(gainAt(v, *rig.device, 100, 48000), 0.15);
    EXPECT_LT(gainAt(v, *rig.device, 10000, 48000), 0.15);
    ASSERT_TRUE(v->setFilter({audio::FilterType::HighPass, f1k, 1.0f}));
    EXPECT_LT(gainAt(v, *rig.device, 100, 48000), 0.02);
    EXPECT_NEAR(gainAt(v, *rig.device, 10000, 48000), 1.0, 0.02);
    // A 1/Q of zero is refused.
    EXPECT_FALSE(v->setFilter({audio::FilterType::LowPass, 0.5f, 0.0f}));

    // The frequency is in units of the voice's own rate: 1600 Hz on a 16 kHz voice.
    auto* w = rig.voice(audio::SampleType::Float32, 16000);
    ASSERT_TRUE(w->setFilter({audio::FilterType::BandPass, 2.0f * static_cast<float>(std::sin(M_PI * 1600 / 16000)), 1.2f}));
    const double centre = gainAt(w, *rig.device, 1600, 16000);
    // The band-pass peaks at Q, the inverse of the third field: 1 / 1.2 is about 0.83.
    EXPECT_NEAR(centre, 1.0 / 1.2, 0.03);
    EXPECT_LT(gainAt(w, *rig.device, 400, 16000), centre * 0.5);
    EXPECT_LT(gainAt(w, *rig.device, 6000, 16000), centre * 0.5);
    // Even a filter near the voice's Nyquist stays stable.
    ASSERT_TRUE(w->setFilter({audio::FilterType::BandPass, 1.96f, 1.5f}));
    // A coefficient of 1.96 puts the centre near 6980 Hz, so this tone hits the peak. A runaway
    // filter would be clipped at full scale and read as a gain of 2, above the bound.
    EXPECT_LT(gainAt(w, *rig.device, 7000, 16000), 1.5);

    auto* plain = rig.voice(audio::SampleType::Int16, 48000, 2.0f, false);
    EXPECT_FALSE(plain->setFilter({audio::FilterType::LowPass, 0.5f, 1.0f}));
}

TEST(OutputEngine, LimitsAndFailures) {
    audio::OutputError why = audio::OutputError::None;
    EXPECT_EQ(audio::OutputEngine::create(audio::failingOutput(audio::OutputError::NoDevice), &why), nullptr);
    EXPECT_EQ(why, audio::OutputError::NoDevice);
    EXPECT_EQ(audio::OutputEngine::create(audio::failingOutput(audio::OutputError::Unavailable), &why), nullptr);
    EXPECT_EQ(why, audio::OutputError::Unavailable);

    // Two channels and a limit of three voices.
    Rig rig(2, 3);
    auto* a = rig.voice();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(rig.voice(), nullptr);
    ASSERT_NE(rig.voice(), nullptr);
    EXPECT_EQ(rig.voice(), nullptr) << "the device's voice limit";
    a->destroy();
    // Destroying a voice gives its place back at once, so the next creation succeeds.
    EXPECT_EQ(rig.engine->voiceCount(), 2);
    auto* b = rig.voice();
    ASSERT_NE(b, nullptr);
    // A rate of 500 Hz and, below, a largest ratio under 1 are both refused; with only two of
    // three places used, the voice limit cannot be the cause.
    EXPECT_EQ(rig.engine->createSourceVoice({audio::SampleType::Int16, 500}, 1.0f, false), nullptr);
    EXPECT_EQ(rig.engine->createSourceVoice({audio::SampleType::Int16, 48000}, 0.5f, false), nullptr);

    const std::vector<std::int16_t> s = {1};
    // One byte is less than a 16-bit sample.
    EXPECT_FALSE(b->submit({s.data(), 1, 0})) << "no whole sample";
    EXPECT_FALSE(b->submit({nullptr, 2, 0}));
    // The voice is never started, so nothing drains while the queue fills to its limit.
    for (int i = 0; i < audio::SourceVoice::kMaxQueued; ++i) ASSERT_TRUE(b->submit(buf(s)));
    EXPECT_FALSE(b->submit(buf(s)));
    // Destroying the engine detaches the device: it pulls silence afterwards.
    rig.engine.reset();
    EXPECT_FALSE(rig.device->attached());
    EXPECT_EQ(rig.device->pull(2), std::vector<float>(4, 0.0f));
}

TEST(OutputEngine, SubmittingThreadRacesTheMix) {
    Rig rig(1);
    auto* v = rig.voice(audio::SampleType::Int16, 48000);
    // 400 x 37 = 14800 distinct rising values fit in 16 bits, so a lost, repeated or swapped
    // sample shows in the comparison.
    constexpr int kBuffers = 400, kLen = 37;
    std::vector<std::vector<std::int16_t>> data(kBuffers);
    for (int b = 0; b < kBuffers; ++b)
        for (int i = 0; i < kLen; ++i) data[b].push_back(static_cast<std::int16_t>(b * kLen + i));
    v->start();
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int b = 0; b < kBuffers; ++b) {
            while (v->state().buffersQueued >= 8) std::this_thread::yield();
            ASSERT_TRUE(v->submit(buf(data[b])));
        }
        // Set only after the last submit. The loop below reads this flag before the queue count,
        // so an empty queue then means that everything was played.
        done = true;
    });
    std::vector<float> heard;
    while (!done || v->state().buffersQueued > 0) {
        // 29 frames do not divide the 37-sample buffers, so pulls end at varying places inside
        // them.
        const auto f = rig.device->pull(29);
        for (float x : f)
            if (x != 0.0f) heard.push_back(x);
    }
    feeder.join();
    // Every sample came once, in order (underruns only insert silence).
    std::vector<float> want;
    // Starts at 1 because the very first sample is 0 and was dropped along with the silence.
    // Dividing by 32768 is exact in float, so the lists can be compared for equality.
    for (int k = 1; k < kBuffers * kLen; ++k) want.push_back(static_cast<float>(k) / 32768.0f);
    EXPECT_EQ(heard, want);
    // The counter does include that first zero sample, but no underrun silence.
    EXPECT_EQ(v->state().samplesPlayed, static_cast<std::uint64_t>(kBuffers * kLen));
}
