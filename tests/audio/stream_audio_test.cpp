// The stream output on the memory device: silent running, the remote voices'
// jitter buffers (prefill, limits, level), their filter, volume and pan, the
// master volume, and the pump thread's buffers and clock estimate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/output_memory.hpp"
#include "audio/stream_audio.hpp"

namespace {

struct Rig {
    explicit Rig(int channels = 2) : device(std::make_shared<audio::MemoryOutput>(channels)) {
        EXPECT_TRUE(stream.init(audio::MemoryOutput::opener(device)));
    }
    std::shared_ptr<audio::MemoryOutput> device;
    audio::StreamAudio stream;
};

std::vector<float> packet(float value, int n = 320) { return std::vector<float>(static_cast<std::size_t>(n), value); }

void push(audio::StreamAudio& s, int slot, const std::vector<float>& p) {
    s.pushStream(slot, p.data(), static_cast<int>(p.size()));
}

bool waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::atomic<double> gClock{100.0};
double testClock() { return gClock.load(); }

constexpr double kPi = 3.14159;

}  // namespace

TEST(StreamAudio, RunsSilentWithoutDevice) {
    struct Case {
        audio::OutputError error;
        const char* line;
    } cases[] = {{audio::OutputError::NoDevice, "stream audio: no output device\n"},
                 {audio::OutputError::Unavailable, "stream audio: PortAudio unavailable\n"}};
    for (const Case& c : cases) {
        audio::StreamAudio s;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.init(audio::failingOutput(c.error)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        bool called = false;
        s.start([&](double, float*, int) { called = true; });
        EXPECT_FALSE(s.pumping());
        for (int i = 0; i < 4; ++i) push(s, 0, packet(0.5f));
        s.pumpStreams();
        EXPECT_EQ(s.pendingCount(0), 0u);
        EXPECT_EQ(s.streamLevel(0), 0.0f);
        s.setStreamParams(0, 1, 1000, 0, 0, 1);
        s.setMasterVolume(0.5f);
        s.stopPump();
        s.shutdown();
        EXPECT_FALSE(called);
    }
}

TEST(StreamAudio, RemoteQueueLimitsAndPrefill) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    for (int slot = 0; slot < audio::StreamAudio::kSlots; ++slot) ASSERT_NE(s.remoteVoice(slot), nullptr) << slot;

    // 20 packets before a frame: the newest 15 wait, and all 15 go out at once.
    for (int i = 0; i < 20; ++i) push(s, 1, packet(static_cast<float>(i) / 40));
    EXPECT_EQ(s.pendingCount(1), 15u);
    s.pumpStreams();
    EXPECT_TRUE(s.remotePlaying(1));
    EXPECT_TRUE(s.remoteVoice(1)->started());
    EXPECT_EQ(s.remoteVoice(1)->state().buffersQueued, 15u);
    EXPECT_EQ(s.pendingCount(1), 0u);
    // The oldest five were dropped: the first sample heard is packet 5's.
    const auto first = rig.device->pull(1);
    EXPECT_NEAR(first[0], 5.0f / 40, 1e-4);

    // No more than 24 queued on the voice; the rest wait.
    for (int i = 0; i < 15; ++i) push(s, 1, packet(0.1f));
    s.pumpStreams();
    EXPECT_EQ(s.remoteVoice(1)->state().buffersQueued, 24u);
    EXPECT_EQ(s.pendingCount(1), 6u);

    // Two packets leave a voice silent, its level decaying; the third starts it.
    push(s, 2, packet(0.5f));
    push(s, 2, packet(-0.8f));
    EXPECT_FLOAT_EQ(s.streamLevel(2), 0.8f);
    s.pumpStreams();
    EXPECT_FALSE(s.remotePlaying(2));
    EXPECT_EQ(s.remoteVoice(2)->state().buffersQueued, 0u);
    EXPECT_FLOAT_EQ(s.streamLevel(2), 0.8f * 0.9f);
    s.pumpStreams();
    EXPECT_FLOAT_EQ(s.streamLevel(2), 0.8f * 0.9f * 0.9f);
    push(s, 2, packet(0.1f));
    EXPECT_FLOAT_EQ(s.streamLevel(2), 0.8f * 0.9f * 0.9f * 0.8f);
    s.pumpStreams();
    EXPECT_TRUE(s.remotePlaying(2));
    EXPECT_EQ(s.remoteVoice(2)->state().buffersQueued, 3u);

    // After an underrun the prefill is waited for again.
    rig.device->pull(48000);
    EXPECT_EQ(s.remoteVoice(2)->state().buffersQueued, 0u);
    push(s, 2, packet(0.1f));
    s.pumpStreams();
    EXPECT_FALSE(s.remotePlaying(2));
    EXPECT_EQ(s.pendingCount(2), 1u);
}

TEST(StreamAudio, RemoteQueuesAreBoundedByLengthToo) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    // Packets of two seconds each (what 99 blocks decode to), frame after
    // frame: a slot holds 0.6 s waiting and 0.96 s on the voice at most, so
    // each is cut to 0.6 s and one waits behind one queued.
    static_assert(audio::StreamAudio::kMaxRemoteQueuedSamples < 2 * audio::StreamAudio::kMaxPendingSamples);
    for (int frame = 0; frame < 40; ++frame) {
        push(s, 1, packet(0.2f, 32000));
        s.pumpStreams();
    }
    EXPECT_TRUE(s.remotePlaying(1));
    EXPECT_EQ(s.remoteVoice(1)->state().buffersQueued, 1u);
    EXPECT_EQ(s.pendingCount(1), 1u);
    // Short packets still go by their count.
    for (int i = 0; i < 40; ++i) push(s, 2, packet(0.2f, 640));
    EXPECT_EQ(s.pendingCount(2), audio::StreamAudio::kMaxPending);
}

TEST(StreamAudio, SlotsOutsideTheRangeAreIgnored) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    for (int slot : {-1, 6, 1000}) {
        for (int i = 0; i < 3; ++i) push(s, slot, packet(0.5f));
        s.setStreamParams(slot, 1, 1000, 0, 0, 1);
        EXPECT_EQ(s.streamLevel(slot), 0.0f) << slot;
        EXPECT_EQ(s.remoteVoice(slot), nullptr);
    }
    s.pumpStreams();
    for (int slot = 0; slot < audio::StreamAudio::kSlots; ++slot) {
        EXPECT_EQ(s.pendingCount(slot), 0u);
        EXPECT_EQ(s.streamLevel(slot), 0.0f);
    }
    // Empty packets and packets that are not numbers carry no sound.
    s.pushStream(0, nullptr, 10);
    const float bad[3] = {NAN, INFINITY, 0.25f};
    s.pushStream(0, bad, 0);
    EXPECT_EQ(s.pendingCount(0), 0u);
    s.pushStream(0, bad, 3);
    EXPECT_FLOAT_EQ(s.streamLevel(0), 0.25f);
}

TEST(StreamAudio, FilterVolumeAndPan) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    audio::SourceVoice* v = s.remoteVoice(3);

    s.setStreamParams(3, 5, 1000, 0, 1600, 2);
    EXPECT_FLOAT_EQ(v->volume(), 4);
    auto f = v->filter();
    EXPECT_EQ(f.type, audio::FilterType::BandPass);
    EXPECT_FLOAT_EQ(f.frequency, 2 * std::sin(static_cast<float>(kPi) * 1600 / 16000));
    EXPECT_FLOAT_EQ(f.oneOverQ, 1.5f);

    s.setStreamParams(3, 0.5f, 9000, 0, 0, 0.3f);
    EXPECT_FLOAT_EQ(v->volume(), 0.5f);
    f = v->filter();
    EXPECT_EQ(f.type, audio::FilterType::LowPass);
    EXPECT_FLOAT_EQ(f.frequency, 1.0f) << "7900 Hz at 16 kHz is past the open filter";
    EXPECT_FLOAT_EQ(f.oneOverQ, 1.0f);
    s.setStreamParams(3, -1, 2000, 0, 0, 1);
    EXPECT_FLOAT_EQ(v->volume(), 0);
    EXPECT_FLOAT_EQ(v->filter().frequency, 2 * std::sin(static_cast<float>(kPi) * 2000 / 16000));
    s.setStreamParams(3, 1, 20000, 0, 9000, 0.01f);
    EXPECT_FLOAT_EQ(v->filter().frequency, 2 * std::sin(static_cast<float>(kPi) * 7000 / 16000));
    EXPECT_FLOAT_EQ(v->filter().oneOverQ, 0.1f);

    // Constant-power pan over the first two channels only.
    struct Case {
        float pan, left, right;
    } cases[] = {{-1, 0.997011f, 0}, {-3, 0.997011f, 0}, {1, 0, 0.997011f}, {0, 0.704989f, 0.704989f}};
    for (const Case& c : cases) {
        s.setStreamParams(3, 1, 8000, c.pan, 0, 1);
        float m[2];
        v->outputMatrix(m);
        EXPECT_NEAR(m[0], c.left, 1e-5) << c.pan;
        EXPECT_NEAR(m[1], c.right, 1e-5) << c.pan;
        EXPECT_NEAR(m[0] * m[0] + m[1] * m[1], 0.997011 * 0.997011, 1e-5);
    }
    Rig quad(4);
    quad.stream.setStreamParams(0, 1, 8000, 0.5f, 0, 1);
    float m4[4];
    quad.stream.remoteVoice(0)->outputMatrix(m4);
    EXPECT_GT(m4[1], m4[0]);
    EXPECT_EQ(m4[2], 0.0f);
    EXPECT_EQ(m4[3], 0.0f);
    Rig mono(1);
    mono.stream.setStreamParams(0, 1, 8000, -1, 0, 1);
    float m1[1];
    mono.stream.remoteVoice(0)->outputMatrix(m1);
    EXPECT_EQ(m1[0], 1.0f) << "a mono device keeps its one gain";

    // The voice is heard through its pan and volume.
    s.setStreamParams(3, 2, 8000, -1, 0, 1);
    for (int i = 0; i < 3; ++i) push(s, 3, packet(0.25f, 640));
    s.pumpStreams();
    rig.device->pull(48);
    const auto frame = rig.device->pull(1);
    EXPECT_NEAR(frame[0], 0.25f * 2 * 0.997011f, 1e-3);
    EXPECT_NEAR(frame[1], 0.0f, 1e-6);
}

TEST(StreamAudio, MasterVolumeIsSquared) {
    Rig rig;
    struct Case {
        float in, out;
    } cases[] = {{0.5f, 0.25f}, {2, 1}, {-1, 0}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        rig.stream.setMasterVolume(c.in);
        EXPECT_FLOAT_EQ(rig.stream.output()->masterVolume(), c.out) << c.in;
    }
}

TEST(StreamAudio, PumpRendersAheadAndEstimatesTheClock) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    gClock = 100.0;
    s.setClock(testClock);
    std::mutex m;
    std::vector<double> times;
    s.start([&](double t, float* out, int frames) {
        std::lock_guard lock(m);
        EXPECT_EQ(frames, 480);
        // Each buffer says which it is.
        for (int i = 0; i < frames; ++i) out[i] = static_cast<float>(times.size() + 1) / 64;
        times.push_back(t);
    });
    auto rendered = [&] {
        std::lock_guard lock(m);
        return times.size();
    };
    ASSERT_TRUE(s.pumping());
    ASSERT_TRUE(waitFor([&] { return rendered() == 4 && s.buffersQueued() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rendered(), 4u) << "four buffers ahead, no more";
    {
        std::lock_guard lock(m);
        // Nothing played yet: frame 0 is heard 10 ms from now, and each
        // buffer's time grows by exactly 10 ms.
        EXPECT_DOUBLE_EQ(times[0], 100.01);
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.01, 1e-9);
    }

    // The music plays the rendered buffers in order.
    const auto heard = rig.device->pull(480);
    EXPECT_FLOAT_EQ(heard[0], 1.0f / 64);
    EXPECT_FLOAT_EQ(heard[959], 1.0f / 64);
    ASSERT_TRUE(waitFor([&] { return rendered() == 5; }));

    // 960 frames heard by 100.5: far off the estimate, so frame 0 jumps to
    // 100.48 (100.49 when the pump looked between the clock and the pull,
    // and has since moved 1 % toward 100.48).
    gClock = 100.5;
    rig.device->pull(480);
    ASSERT_TRUE(waitFor([&] { return rendered() == 6; }));
    {
        std::lock_guard lock(m);
        const double base = times[5] - 5 * 0.01;
        EXPECT_GE(base, 100.48 - 1e-9);
        EXPECT_LE(base, 100.49 + 1e-9);
    }
    // 1440 frames by 100.54: 30 ms off, within the 50 ms, so it only
    // follows by 1 % of the error per look instead of jumping to 100.51.
    gClock = 100.54;
    rig.device->pull(480);
    ASSERT_TRUE(waitFor([&] { return rendered() == 7; }));
    {
        std::lock_guard lock(m);
        const double base = times[6] - 6 * 0.01;
        EXPECT_GT(base, 100.48);
        EXPECT_LT(base, 100.4915);
    }

    // Starting again replaces the pump and the music voice.
    s.start(nullptr);
    EXPECT_TRUE(s.pumping());
    ASSERT_TRUE(waitFor([&] { return s.buffersQueued() == 4; }));
    EXPECT_EQ(rig.device->pull(480), std::vector<float>(960, 0.0f));
    s.stopPump();
    EXPECT_FALSE(s.pumping());
    EXPECT_EQ(s.musicVoice(), nullptr);
    EXPECT_EQ(rig.stream.output()->voiceCount(), audio::StreamAudio::kSlots);
    s.shutdown();
    EXPECT_FALSE(s.isAvailable());
}

TEST(StreamAudio, MainThreadFeedsWhileThePumpAndDeviceRun) {
    Rig rig;
    audio::StreamAudio& s = rig.stream;
    std::atomic<int> calls{0};
    s.start([&](double, float* out, int frames) {
        for (int i = 0; i < frames; ++i) out[i] = 0.01f;
        ++calls;
    });
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            rig.device->pull(240);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const auto p = packet(0.2f);
    for (int frame = 0; frame < 300; ++frame) {
        push(s, frame % 6, p);
        s.pumpStreams();
        s.setStreamParams(frame % 6, 1, 4000, 0.3f, 0, 1);
        (void)s.streamLevel((frame + 1) % 6);
        if (frame == 150) s.setMasterVolume(0.7f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(calls.load(), 4);
    s.shutdown();  // with the device still pulling
    stop = true;
    device.join();
}

TEST(StreamAudio, MusicStaysQueuedPastWhatTheDeviceTakesAtOnce) {
    const struct {
        double latency;
        int queue;
    } cases[] = {{0, 4}, {-1, 4}, {std::nan(""), 4}, {0.02, 6}, {0.06, 10}, {0.061, 11}, {0.5, 12}};
    for (const auto& c : cases) EXPECT_EQ(audio::StreamAudio::musicQueueFor(c.latency), c.queue) << c.latency;
}

TEST(UnderrunLog, OneLineASecondAtMostAndOnlyWhenTheCountGrows) {
    audio::UnderrunLog log("test output");
    const struct {
        std::uint64_t total;
        double now;
        int lines;
    } steps[] = {{0, 0.0, 0}, {1, 0.1, 1}, {3, 0.5, 1}, {3, 1.2, 2}, {3, 5.0, 2}, {9, 5.1, 3}, {10, 5.5, 3}, {10, 6.3, 4}};
    for (const auto& s : steps) {
        log.poll(s.total, s.now);
        EXPECT_EQ(log.lines(), s.lines) << s.total << " at " << s.now;
    }
}
