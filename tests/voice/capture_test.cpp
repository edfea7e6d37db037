/*
 * Checks the capture path from its parts up to the whole. Resampling, mono conversion, packet
 * timing and queue trimming run first as direct calls with hand-computed results; then a Capture
 * runs its own thread against a scripted device or a looped WAV file. In the device tests a
 * fake::Script goes in through setDeviceFactory, which has to come before startMicrophone, and
 * drain collects the timed chunks. The test and the capture thread share a fake::Observer, whose
 * atomic counters tell when the packets are through and whether the device was closed.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/clip.hpp"
#include "audio/clock.hpp"
#include "tests/voice/fake_capture.hpp"
#include "voice/capture.hpp"
#include "voice/resampler.hpp"

namespace {

using voice::Capture;
using voice::Chunk;

// Waits (bounded) until the device has handed out `count` packets and the
// thread has queued the last one: it asks for the next only after that.
void waitDelivered(const fake::Observer& o, std::size_t count) {
    // Running out of time is not a failure here: the function just returns, and the caller's
    // checks on the chunk count catch it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With a count of 4, `delivered` turns 4 while the fourth packet is still being handed over.
    // Only the fifth request shows that the fourth has been queued, so both counters are needed.
    while (!(o.delivered >= count && o.asked > count) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Resampler, LengthsAndPassThrough) {
    std::vector<float> in(4800);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
    // A step is rate / 16000 input samples: 3 at 48 kHz gives 4800 / 3 + 1 = 1601, 2 at 32 kHz
    // gives 2401, and 0.5 at 8 kHz gives 9601. 16 kHz is copied through and has no extra sample.
    struct Case {
        int rate;
        std::size_t expected;
    };
    // One sample per step of the input, plus the one at phase 0.
    for (const Case& c : {Case{16000, 4800}, Case{48000, 1601}, Case{32000, 2401}, Case{8000, 9601}}) {
        // A new resampler for each rate, so no phase or earlier input carries over from the case
        // before.
        voice::Resampler r;
        ASSERT_TRUE(r.setRate(c.rate));
        std::vector<float> out;
        r.process(in.data(), in.size(), out);
        EXPECT_EQ(out.size(), c.expected) << c.rate;
        if (c.rate == 16000) {
            EXPECT_EQ(out, in);
        }
    }
    // 44.1 kHz: the length follows the rate, and slices agree with one call.
    voice::Resampler a, b;
    a.setRate(44100);
    b.setRate(44100);
    std::vector<float> whole, sliced;
    a.process(in.data(), in.size(), whole);
    // A step is 2.75625 samples here, so the cut at 1000 falls between two outputs. The results
    // match only if the resampler keeps its phase and past input between calls, and if process
    // appends to its output.
    b.process(in.data(), 1000, sliced);
    b.process(in.data() + 1000, in.size() - 1000, sliced);
    EXPECT_EQ(whole, sliced);
    // 4800 x 16000 / 44100 is about 1741.5, so 1741 and 1742 both pass.
    EXPECT_NEAR(double(whole.size()), 4800.0 * 16000 / 44100, 1.0);

    // A refused rate leaves the resampler unset, and process then adds nothing rather than
    // stepping by zero or backwards.
    voice::Resampler none;
    EXPECT_FALSE(none.setRate(0));
    EXPECT_FALSE(none.setRate(-48000));
    std::vector<float> out;
    none.process(in.data(), in.size(), out);
    EXPECT_TRUE(out.empty());
}

TEST(CaptureFormat, PacketsBecomeMono) {
    using voice::SampleFormat;
    // Reused without clearing: each conversion replaces what the last one left.
    std::vector<float> out;
    const std::vector<float> f32 = {0.5f, -0.5f, 0.25f, 0.75f};
    // Two stereo frames, each averaged: (0.5 - 0.5) / 2 = 0 and (0.25 + 0.75) / 2 = 0.5. The
    // packet counts frames, not samples, and the format's last number is the bytes of one sample.
    voice::packetToMono(voice::CapturePacket{f32.data(), 2}, {48000, 2, SampleFormat::Float32, 4}, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f}));
    // Scaled by 1 / 32768, so the lowest value gives exactly -1.
    const std::vector<std::int16_t> i16 = {16384, -32768};
    voice::packetToMono(voice::CapturePacket{i16.data(), 2}, {16000, 1, SampleFormat::Int16, 2}, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -1.0f}));
    // 2^30 is half of full scale. The same two values are read first as one stereo frame, which
    // averages to 0, then as two mono frames.
    const std::vector<std::int32_t> i32 = {1 << 30, -(1 << 30)};
    voice::packetToMono(voice::CapturePacket{i32.data(), 1}, {16000, 2, SampleFormat::Int32, 4}, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f}));
    voice::packetToMono(voice::CapturePacket{i32.data(), 2}, {16000, 1, SampleFormat::Int32, 4}, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f}));
    // Packed 24-bit is not read: silence of the right length.
    const std::vector<unsigned char> packed(9, 0x40);
    voice::packetToMono(voice::CapturePacket{packed.data(), 3}, {16000, 1, SampleFormat::Other, 3}, out);
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
    // A silent packet is zeros, whatever its bytes.
    voice::CapturePacket silent{f32.data(), 4};
    // The packet still points at four samples that are not zero, so the zeros can come only from
    // this flag.
    silent.silent = true;
    voice::packetToMono(silent, {16000, 1, SampleFormat::Float32, 4}, out);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(CaptureClock, FollowsSmoothsAndJumps) {
    voice::PacketClock clock;
    voice::CapturePacket p;
    p.frames = 480;  // 10 ms at 48 kHz
    p.time = 100.0;
    // The first device time is taken as it stands; the steady-clock argument, 555, plays no part
    // while the device gives times.
    EXPECT_DOUBLE_EQ(clock.onPacket(p, 48000, 555.0), 100.0);
    // Expected 100.01; the device says 100.03: 2 % of the 20 ms.
    p.time = 100.03;
    EXPECT_NEAR(clock.onPacket(p, 48000, 555.0), 100.01 + 0.02 * 0.02, 1e-12);
    // More than 50 ms off: the estimate jumps.
    p.time = 100.2;
    // The clock expected about 100.02, so 100.2 is some 180 ms away, too far to smooth.
    EXPECT_DOUBLE_EQ(clock.onPacket(p, 48000, 555.0), 100.2);
    // No time, or a time flagged unreliable: frames are counted on.
    p.time = 0;
    EXPECT_NEAR(clock.onPacket(p, 48000, 555.0), 100.21, 1e-12);
    // Without the error flag, 300 would count as a jump; with it the clock adds another 10 ms to
    // 100.21.
    p.time = 300;
    p.timeError = true;
    EXPECT_NEAR(clock.onPacket(p, 48000, 555.0), 100.22, 1e-12);

    // A device that never gives times starts from the steady clock.
    voice::PacketClock fresh;
    voice::CapturePacket none;
    none.frames = 160;
    // The steady time is when the packet arrived, so its first sample is one packet length older:
    // 50 - 160 / 16000 = 49.99.
    EXPECT_NEAR(fresh.onPacket(none, 16000, 50.0), 49.99, 1e-12);
    // The steady clock sets only the start. The second packet follows on by its frames, and 99 is
    // ignored.
    EXPECT_NEAR(fresh.onPacket(none, 16000, 99.0), 50.0, 1e-12);
}

TEST(CaptureQueue, LimitsAndLoopedFile) {
    std::vector<Chunk> q;
    // The times are the chunk numbers, so the ends of the queue show what was dropped: the oldest
    // 1000 of 2001, never the newest.
    for (int i = 0; i < 2001; ++i) voice::queueChunk(q, Chunk{double(i), {}}, Capture::kFileLimit, Capture::kFileDrop);
    ASSERT_EQ(q.size(), 1001u);
    EXPECT_EQ(q.front().time, 1000.0);
    EXPECT_EQ(q.back().time, 2000.0);

    // A one-second file: play time 2.5 s is sample 8000 of the third pass.
    std::vector<float> file(16000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = float(i);
    std::vector<float> slice;
    voice::loopedSlice(file, 40000, 40160, slice);
    ASSERT_EQ(slice.size(), 160u);
    EXPECT_EQ(slice.front(), 8000.0f);
    EXPECT_EQ(slice.back(), 8159.0f);
    // 31990 is sample 15990 of the second pass, so index 9 is the file's last sample and index 10
    // wraps to its first.
    voice::loopedSlice(file, 31990, 32010, slice);
    EXPECT_EQ(slice[9], 15999.0f);
    EXPECT_EQ(slice[10], 0.0f);
    // An empty file has no length to wrap by; the slice from the call before is emptied.
    voice::loopedSlice({}, 0, 10, slice);
    EXPECT_TRUE(slice.empty());
}

TEST(CaptureMicrophone, StreamsPacketsAsChunks) {
    fake::Script script;
    script.format = {48000, 2, voice::SampleFormat::Float32, 4};
    script.name = "Micro USB";
    // 960 stereo frames are 20 ms at 48 kHz, matching the 0.02 s between the packet times.
    std::vector<float> frames(960 * 2, 0.25f);
    for (int i = 0; i < 3; ++i) script.packets.push_back(fake::packetOf(frames, 2, 200.0 + 0.02 * i));
    script.packets.push_back(fake::packetOf(frames, 2, 200.06));
    // The bytes still hold 0.25, so the last chunk fades to zero only if the flag is obeyed.
    script.packets.back().silent = true;
    auto observer = std::make_shared<fake::Observer>();
    Capture capture;
    capture.setDeviceFactory(fake::factory(script, observer));
    std::string error = "stale";
    ASSERT_TRUE(capture.startMicrophone(&error));
    EXPECT_EQ(capture.sourceName(), "Micro USB");
    EXPECT_TRUE(capture.isRunning());
    waitDelivered(*observer, 4);
    std::vector<Chunk> chunks;
    capture.drain(chunks);
    ASSERT_EQ(chunks.size(), 4u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_NEAR(chunks[i].time, 200.0 + 0.02 * double(i), 1e-9);
        total += chunks[i].samples.size();
    }
    // Each packet gives 960 / 3 = 320 samples. The extra one comes once, not four times, because
    // one resampler runs on through all packets.
    EXPECT_EQ(total, 4u * 320u + 1);  // one sample per three, and the first
    EXPECT_NEAR(chunks[2].samples.back(), 0.25f, 0.01f);
    EXPECT_EQ(chunks[3].samples.back(), 0.0f);  // the silent packet, filtered down
    // drain appends, so an unchanged size means the queue was empty.
    capture.drain(chunks);
    EXPECT_EQ(chunks.size(), 4u);  // nothing new
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    // The fake counts only its first close, so an explicit close followed by the destructor still
    // gives 1.
    EXPECT_EQ(observer->closed, 1);
}

TEST(CaptureMicrophone, QueueKeepsTheNewest1501) {
    fake::Script script;
    std::vector<float> frames(320, 0.1f);
    // The script's default format is 16 kHz mono, so 320 samples are 20 ms.
    for (int i = 0; i < 3001; ++i) script.packets.push_back(fake::packetOf(frames, 1, 10.0 + 0.02 * i));
    auto observer = std::make_shared<fake::Observer>();
    Capture capture;
    capture.setDeviceFactory(fake::factory(script, observer));
    ASSERT_TRUE(capture.startMicrophone());
    // Draining earlier would take chunks out before the limit is reached and change the count
    // below.
    waitDelivered(*observer, 3001);
    std::vector<Chunk> chunks;
    capture.drain(chunks);
    ASSERT_EQ(chunks.size(), 1501u);
    // Packets 0 to 1499 are gone; the first one kept was stamped 10 + 30 = 40 s.
    EXPECT_NEAR(chunks.front().time, 10.0 + 0.02 * 1500, 1e-6);
    EXPECT_EQ(chunks.front().samples, frames);  // 16 kHz passes unchanged
}

TEST(CaptureMicrophone, EachFailedStepIsReported) {
    const char* steps[] = {"no audio devices",          "no microphone",          "the microphone won't open",
                           "the microphone's format",   "the microphone won't start", "the microphone's event",
                           "the microphone's capture"};
    for (const char* step : steps) {
        fake::Script script;
        script.failStep = step;
        // -9996 written as 32-bit two's complement is 0xffffd8f4.
        script.failCode = -9996;
        auto observer = std::make_shared<fake::Observer>();
        Capture capture;
        capture.setDeviceFactory(fake::factory(script, observer));
        std::string error;
        EXPECT_FALSE(capture.startMicrophone(&error)) << step;
        EXPECT_EQ(error, std::string(step) + " (0xffffd8f4)");
        EXPECT_EQ(capture.errorText(), error);
        EXPECT_EQ(capture.failureStep(), step) << "what the player is told, without the code";
        EXPECT_FALSE(capture.isRunning());
        EXPECT_EQ(capture.sourceName(), "");
    }
    // Rates of 0 or less can never yield audio: a format error.
    for (int rate : {0, -44100}) {
        fake::Script script;
        // The fake opens without complaint here, so the capture has to refuse the rate itself, and
        // the code stays 0.
        script.format.rate = rate;
        Capture capture;
        capture.setDeviceFactory(fake::factory(script, std::make_shared<fake::Observer>()));
        std::string error;
        EXPECT_FALSE(capture.startMicrophone(&error));
        EXPECT_EQ(error, "the microphone's format (0x00000000)");
        EXPECT_FALSE(capture.isRunning());
    }
    // No device at all.
    Capture capture;
    // The factory gives a null pointer, which is reported like a failed first step.
    capture.setDeviceFactory([] { return std::unique_ptr<voice::CaptureDevice>(); });
    std::string error;
    EXPECT_FALSE(capture.startMicrophone(&error));
    EXPECT_EQ(error, "no audio devices (0x00000000)");
    // A later start that works clears the error.
    auto observer = std::make_shared<fake::Observer>();
    // The same Capture is used again on purpose: a failed start must not block a later one.
    capture.setDeviceFactory(fake::factory(fake::Script{}, observer));
    EXPECT_TRUE(capture.startMicrophone(&error));
    EXPECT_EQ(capture.errorText(), "");
    EXPECT_EQ(capture.failureStep(), "");
    EXPECT_EQ(capture.sourceName(), "Fake Microphone");
}

TEST(CaptureMicrophone, ADeviceLostMidRunEndsTheThreadWithItsError) {
    fake::Script script;
    std::vector<float> frames(320, 0.25f);
    for (int i = 0; i < 2; ++i) script.packets.push_back(fake::packetOf(frames, 1, 10.0 + 0.02 * i));
    // The fake reports the loss only once both packets are out, so neither can be missed.
    script.lostCode = -9999;
    auto observer = std::make_shared<fake::Observer>();
    Capture capture;
    capture.setDeviceFactory(fake::factory(script, observer));
    capture.startMicrophone();  // the loss may come before the start returns
    // Waits up to 10 s for the thread to end by itself; stop is not called until the end, as it
    // would hide a thread that kept running.
    for (int i = 0; i < 2000 && capture.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(capture.isRunning()) << "the game shows the microphone as missing";
    EXPECT_EQ(capture.errorText(), "the microphone's capture (0xffffd8f1)");
    EXPECT_EQ(capture.failureStep(), "the microphone's capture");
    EXPECT_EQ(observer->closed, 1);
    std::vector<Chunk> chunks;
    capture.drain(chunks);
    EXPECT_EQ(chunks.size(), 2u) << "what came before the loss is kept";
    capture.stop();
}

TEST(CaptureMicrophone, DeviceThatNeverAnswers) {
    fake::Script script;
    script.hang = true;
    auto observer = std::make_shared<fake::Observer>();
    Capture capture;
    capture.setDeviceFactory(fake::factory(script, observer));
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    // The start succeeds although open has not returned, which is why the name is still empty
    // below.
    EXPECT_TRUE(capture.startMicrophone(&error));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // It waits its one second for the device, and no longer: the fault was
    // a start that hung with the device.
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 10.0);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(capture.isRunning());
    EXPECT_EQ(capture.sourceName(), "");
    // The fake's open loops until this is set, so it comes before stop to let the capture thread
    // get out and end.
    observer->release = true;
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

TEST(CaptureFile, PlaysTheFileLoopedOnTheSteadyClock) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VN_TEST_TMP) / "voice_capture";
    fs::create_directories(dir);
    const std::string path = (dir / "tone.wav").string();
    audio::Clip clip(4800);  // 0.1 s at 48 kHz
    // 300 Hz for 0.1 s is 30 whole cycles, so the loop joins smoothly.
    for (std::size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<std::int16_t>(8000.0 * std::sin(2 * 3.14159265 * 300 * double(i) / 48000));
    ASSERT_TRUE(audio::writeWav(path, clip, 48000));

    Capture capture;
    const double before = audio::nowSeconds();
    std::string error;
    ASSERT_TRUE(capture.startFile(path, &error)) << error;
    EXPECT_EQ(capture.sourceName(), "file: " + path);
    EXPECT_TRUE(capture.isRunning());
    // A quarter second of play or more, in five chunks or more (a starved
    // thread hands out what fell due in one go).
    std::vector<Chunk> chunks;
    std::size_t samples = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 4000 samples are 0.25 s at 16 kHz, and more than two passes of the 1601-sample file, so the
    // comparison below crosses the join.
    while ((chunks.size() < 5 || samples < 4000) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t had = chunks.size();
        capture.drain(chunks);
        // drain appends, so only the chunks added in this round are counted.
        for (std::size_t i = had; i < chunks.size(); ++i) samples += chunks[i].samples.size();
    }
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_GE(chunks[0].time, before);
    std::vector<float> all;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) {
            // Chunk times follow from the samples played, not from when the thread woke: each
            // chunk starts just where the last one ended.
            EXPECT_NEAR(chunks[i].time, chunks[i - 1].time + double(chunks[i - 1].samples.size()) / 16000.0, 1e-9);
        }
        all.insert(all.end(), chunks[i].samples.begin(), chunks[i].samples.end());
    }
    // The file as the capture decodes it, played from its start and looped.
    std::vector<float> floats(clip.size()), file;
    for (std::size_t i = 0; i < clip.size(); ++i) floats[i] = float(clip[i]) * 0x1p-15f;
    voice::Resampler resampler;
    resampler.setRate(48000);
    // The clip is resampled once and the result looped, so a pass is 1601 samples; resampling the
    // endless loop would give other values.
    resampler.process(floats.data(), floats.size(), file);
    ASSERT_GT(all.size(), 2 * file.size());
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], file[i % file.size()]) << i;

    // A file that cannot be read leaves nothing running.
    const std::string missing = (dir / "missing.wav").string();
    EXPECT_FALSE(capture.startFile(missing, &error));
    EXPECT_EQ(error, "can't read " + missing);
    EXPECT_FALSE(capture.isRunning());
}

}  // namespace
