// The microphone through the real sound stack: PortAudio's ALSA host on a
// private PulseAudio server whose null sink's monitor is the microphone.
// Its own format (44.1 kHz stereo) comes out as 16 kHz mono chunks; a
// device removed mid-run and a server that is not up yet both end in the
// missing-microphone path, never in a hang.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "tests/platform/support.hpp"
#include "tests/support/pulse_fixture.hpp"
#include "voice/capture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A steady tone at 44.1 kHz, stereo, as a singer into the microphone.
std::filesystem::path toneWav(const std::filesystem::path& dir, double hz, double seconds) {
    std::vector<float> s(static_cast<std::size_t>(44100 * seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * hz * i / 44100));
    const auto wav = dir / "tone.wav";
    EXPECT_TRUE(vntest::writeWav(wav, s, 44100, 2));
    return wav;
}

// Waits for the first chunk: a null sink that was idle delivers its first
// block of audio late. False when none came within 4 s.
bool firstChunk(voice::Capture& c, std::vector<voice::Chunk>& out) {
    const auto t0 = Clock::now();
    while (out.empty() && since(t0) < 4) {
        c.drain(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !out.empty();
}

// Drains chunks for `seconds`; false when the capture stopped before.
bool collect(voice::Capture& c, double seconds, std::vector<voice::Chunk>& out) {
    const auto t0 = Clock::now();
    while (since(t0) < seconds) {
        c.drain(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    c.drain(out);
    return c.isRunning();
}

#define START_SERVER(server, dir, ...)                                    \
    do {                                                                  \
        std::string why_;                                                 \
        if (!(server).start((dir), {__VA_ARGS__}, why_)) GTEST_SKIP() << why_; \
    } while (0)

}  // namespace

TEST(CaptureDevice, FortyFourKilohertzStereoBecomesSixteenKilohertzMono) {
    const auto dir = vntest::scratchDir();
    vntest::PulseServer server;
    START_SERVER(server, dir, "speaker", "mic");
    server.useInThisProcess("speaker", "mic");
    const pid_t player = server.play("mic", toneWav(dir, 440, 10));

    // The device as the capture thread opens it: the server's own format.
    {
        auto device = voice::openDefaultCaptureDevice();
        voice::CaptureFailure failure;
        ASSERT_TRUE(device->open(failure)) << failure.step << " " << failure.code;
        EXPECT_EQ(device->format().rate, 44100);
        EXPECT_EQ(device->format().channels, 2);
        EXPECT_FALSE(device->name().empty());
        device->close();
    }

    voice::Capture capture;
    std::string error;
    ASSERT_TRUE(capture.startMicrophone(&error)) << error;
    std::vector<voice::Chunk> warm, chunks;
    ASSERT_TRUE(firstChunk(capture, warm));
    ASSERT_TRUE(collect(capture, 0.5, warm));  // the stream settles
    const auto t0 = Clock::now();
    ASSERT_TRUE(collect(capture, 2.0, chunks));
    const double took = since(t0);
    capture.stop();
    ::kill(player, SIGTERM);
    vntest::PulseServer::waitPlayed(player);

    // Each chunk starts where the one before ended, on the steady clock. The
    // estimate follows the device's packet times and takes a jump of theirs
    // over 50 ms at once; one late time of a loaded machine's device costs
    // a jump there and one back.
    std::vector<float> samples;
    std::string jumps;
    int jumped = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        samples.insert(samples.end(), chunks[i].samples.begin(), chunks[i].samples.end());
        if (i == 0) continue;
        const double expected = chunks[i - 1].time + static_cast<double>(chunks[i - 1].samples.size()) / 16000;
        if (std::fabs(chunks[i].time - expected) <= 0.06) continue;
        ++jumped;
        jumps += " " + std::to_string(i) + ": " + std::to_string(chunks[i].time - expected) + " s";
    }
    EXPECT_LE(jumped, 2) << "of " << chunks.size() << " chunks:" << jumps;
    // A wrong rate (the device's own, half of it, both channels kept) is off
    // by a third or more; a late thread on a loaded machine, by a few blocks.
    EXPECT_NEAR(static_cast<double>(samples.size()) / 16000, took, 0.5) << "16 kHz, as fast as it is sung";
    // The tone's pitch survives the resampling: the strongest frequency
    // (a late tone player may leave short holes, which do not move it).
    ASSERT_GT(samples.size(), 16000u);
    double best = 0, bestHz = 0;
    for (double hz = 300; hz <= 600; hz += 2) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(2 * M_PI * hz * i / 16000);
            im += samples[i] * std::sin(2 * M_PI * hz * i / 16000);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            bestHz = hz;
        }
    }
    EXPECT_NEAR(bestHz, 440, 4);
    // The level: the median of the peaks of 20 ms blocks, so a hole the
    // tone player leaves, and the resampler's ring at its edges, count for
    // nothing.
    std::vector<float> peaks;
    for (std::size_t a = 0; a + 320 <= samples.size(); a += 320) {
        float peak = 0;
        for (std::size_t i = a; i < a + 320; ++i) peak = std::max(peak, std::fabs(samples[i]));
        peaks.push_back(peak);
    }
    std::nth_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(peaks.size() / 2), peaks.end());
    EXPECT_NEAR(peaks[peaks.size() / 2], 0.4f, 0.05f) << "the mean of two equal channels";
}

TEST(CaptureDevice, ARemovedDeviceEndsInTheMissingMicrophonePath) {
    const auto dir = vntest::scratchDir();
    vntest::PulseServer server;
    // The microphone's sink is the server's only device: once it goes, the
    // server has nowhere to move the recording.
    START_SERVER(server, dir, "mic");
    server.useInThisProcess("mic", "mic");
    const pid_t player = server.play("mic", toneWav(dir, 300, 8));
    voice::Capture capture;
    std::string error;
    ASSERT_TRUE(capture.startMicrophone(&error)) << error;
    std::vector<voice::Chunk> chunks;
    ASSERT_TRUE(firstChunk(capture, chunks));
    ASSERT_TRUE(collect(capture, 0.3, chunks));

    ASSERT_TRUE(server.removeSink("mic"));
    const auto t0 = Clock::now();
    while (capture.isRunning() && since(t0) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(capture.isRunning()) << "the game shows its missing-microphone notice";
    EXPECT_EQ(capture.errorText().rfind("the microphone's capture (0x", 0), 0u) << capture.errorText();
    // A stop that waits on the lost device hangs for good; a loaded machine
    // takes its time closing the stream.
    const auto stopAt = Clock::now();
    capture.stop();
    EXPECT_LT(since(stopAt), 5.0);
    vntest::PulseServer::waitPlayed(player);
}

TEST(CaptureDevice, AStartBeforeTheServerIsUpNeverWaitsOnIt) {
    const auto dir = vntest::scratchDir();
    vntest::PulseServer server;
    START_SERVER(server, dir, "mic");
    server.stop();  // the same addresses, nobody behind them
    server.useInThisProcess("mic", "mic");

    voice::Capture capture;
    std::string error;
    const auto t0 = Clock::now();
    const bool started = capture.startMicrophone(&error);
    // The start gives up on a device after a second; waiting on the server
    // would hang it for good.
    EXPECT_LT(since(t0), 5.0) << "never waits on a server that is not there";
    if (started) {
        // A machine with a sound card of its own records from it instead.
        EXPECT_TRUE(capture.isRunning());
    } else {
        EXPECT_NE(error.find(" (0x"), std::string::npos) << error;
        EXPECT_FALSE(capture.isRunning()) << "the game shows its missing-microphone notice";
    }
    const auto stopAt = Clock::now();
    capture.stop();
    EXPECT_LT(since(stopAt), 5.0);
}
