// Sound through a private sound server, as players have it: the output
// streams' latency and their continuity, a two-program bot voyage whose host
// output is recorded through a dive, and a voice sung into the crew's
// microphone heard from the host's speaker. The whole mix is silent only
// before the first frame and after the shutdown (or with "--mute"), so any
// exact silence in between is a dropout, unless the machine itself stood
// still at the time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "audio/clock.hpp"
#include "audio/sfx_engine.hpp"
#include "audio/stream_audio.hpp"
#include "tests/platform/support.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/pulse_fixture.hpp"
#include "tests/support/stall_watch.hpp"

namespace {

namespace fs = std::filesystem;

#define START_SERVER(server, dir, ...)                                         \
    do {                                                                       \
        std::string why_;                                                      \
        if (!(server).start((dir), {__VA_ARGS__}, why_)) GTEST_SKIP() << why_; \
    } while (0)

std::vector<float> tone(double hz, double seconds, float level, int rate = 48000) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = level * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    return s;
}

std::string describe(const std::vector<vntest::Silence>& gaps) {
    std::string s;
    for (const auto& g : gaps)
        s += "  silent " + std::to_string(g.length) + " s at " + std::to_string(g.start) + " s\n";
    return s;
}

// The silences of a recording from `from` s on that are dropouts of the
// program. The recording began between `begun` and `running` on the steady
// clock. A short silence while the machine itself stood still (this
// process's own thread woke far too late, so every thread starved alike)
// is the machine's, and only reported; a long one never is.
std::vector<vntest::Silence> dropouts(const vntest::Recording& heard, double from, double begun, double running,
                                      const vntest::StallWatch& machine) {
    std::vector<vntest::Silence> gaps;
    for (const vntest::Silence& g : vntest::silencesWithin(heard, 0.05)) {
        if (g.start < from) continue;
        const double stall = machine.longestWithin(begun + g.start - 1.0, running + g.start + g.length + 0.5);
        if (g.length < 0.5 && stall > 0) {
            std::printf("silent %.3f s at %.3f s while the machine stalled (this process %.0f ms late)\n", g.length,
                        g.start, stall * 1000);
            continue;
        }
        gaps.push_back(g);
    }
    return gaps;
}

}  // namespace

TEST(SoundServer, BothOutputsHoldAGameLatencyAndPlayWithoutGaps) {
    const fs::path dir = vntest::scratchDir();
    vntest::PulseServer server;
    START_SERVER(server, dir, "speaker");
    server.useInThisProcess("speaker");
    const vntest::StallWatch machine;
    const double begun = audio::nowSeconds();
    const pid_t recorder = server.record("speaker", dir / "heard.wav");
    const double running = audio::nowSeconds();

    audio::SfxEngine sfx;
    ASSERT_TRUE(sfx.start());
    sfx.resume();
    audio::StreamAudio stream;
    ASSERT_TRUE(stream.init());
    // Tens of milliseconds: enough for a late thread, short enough to play to.
    for (double latency : {sfx.output()->latency(), stream.outputLatency()}) {
        EXPECT_GE(latency, 0.02);
        EXPECT_LE(latency, 0.1);
    }
    const std::vector<float> music = tone(440, 1.0, 0.3f);
    std::size_t at = 0;
    stream.start([&](double, float* out, int frames) {
        for (int i = 0; i < frames; ++i) out[i] = music[(at + static_cast<std::size_t>(i)) % music.size()];
        at += static_cast<std::size_t>(frames);
    });
    // The music stays queued past what the device takes in one go.
    EXPECT_GE(stream.musicQueue(), 4 + static_cast<int>(stream.outputLatency() * 100 - 0.5));
    const audio::Clip bed(48000, 3000);  // a steady level on the other output
    sfx.setLoopTarget(sfx.startLoop(bed), 1.0f);
    for (int i = 0; i < 300; ++i) {  // 3 s of frames
        sfx.updateLoops(0.01f, 50.0f);
        stream.pumpStreams();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::uint64_t streamUnderruns = stream.underruns(), sfxUnderruns = sfx.output()->underruns();
    stream.shutdown();
    sfx.shutdown();
    vntest::PulseServer::stopRecording(recorder);

    // Reported, not held to 0 (see the voyage below); the gaps are what count.
    std::printf("underruns: stream audio %llu, sound effects %llu\n", static_cast<unsigned long long>(streamUnderruns),
                static_cast<unsigned long long>(sfxUnderruns));
    const vntest::Recording heard = vntest::readRecording(dir / "heard.wav");
    ASSERT_GT(heard.frames(), 48000u);
    const auto gaps = dropouts(heard, 0, begun, running, machine);
    EXPECT_TRUE(gaps.empty()) << describe(gaps);
    EXPECT_GE(vntest::firstAbove(heard, 0.2, 0), 0) << "the music was heard";
}

TEST(SoundServer, ABotVoyageThroughADiveHasNoDropouts) {
    const fs::path dir = vntest::scratchDir();
    vntest::PulseServer server;
    START_SERVER(server, dir, "host", "crew", "crewmic");
    const fs::path hostExe = vntest::installProgram(dir / "host");
    const fs::path crewExe = vntest::installProgram(dir / "crew");
    const vntest::StallWatch machine;
    const double recordedFrom = audio::nowSeconds();  // at or before the recording's first sample
    const pid_t recorder = server.record("host", dir / "host.wav");
    const double recording = audio::nowSeconds();

    // The host sings with the synthetic singer; the crew bot is muted and
    // dives. Both draw every frame, as in a real game.
    const int seconds = 24;
    vntest::Program host = vntest::startProgram(server, hostExe, "host", "host",
                                {"--windowed", "--size", "640x360", "--host", "--bot", "--bot-sing", "--short",
                                 "--auto-sail", "2", "--name", "Anne", "--quit-after", std::to_string(seconds)});
    ASSERT_GT(host.pid, 0);
    if (!vntest::waitFor(host, "Hosting on UDP port", 30)) {
        vntest::waitProgram(host);
        vntest::PulseServer::stopRecording(recorder);
        if (vntest::readFile(host.err).find("host: ") != std::string::npos)
            GTEST_SKIP() << "the game port is taken on this machine: " << vntest::readFile(host.err);
        FAIL() << "the host did not start: " << vntest::readFile(host.err);
    }
    // The host listens at the end of its start-up, and its first frame
    // follows; until then its two outputs open one after the other, the
    // sound bed is still silent, and a loaded machine may take seconds.
    // From here the mix is never silent.
    const double checkFrom = audio::nowSeconds() - recordedFrom;
    vntest::Program crew = vntest::startProgram(server, crewExe, "crew", "crewmic",
                                {"--windowed", "--size", "640x360", "--join", "127.0.0.1:27155", "--bot", "--mute",
                                 "--name", "Mary", "--quit-after", std::to_string(seconds - 4)});
    ASSERT_GT(crew.pid, 0);
    // A loaded machine, made repeatable: in the dive the whole host stops
    // for 30 ms, a few times. Its buffers must carry it through; an empty
    // one used to cost up to two seconds of silence.
    if (vntest::waitFor(host, "phase=DIVE", 30)) {
        const pid_t game = vntest::gameProcess(host);
        for (int i = 0; i < 5 && game > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            ::kill(game, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ::kill(game, SIGCONT);
        }
    }
    EXPECT_EQ(vntest::waitProgram(crew), 0) << vntest::readFile(crew.err);
    EXPECT_EQ(vntest::waitProgram(host), 0) << vntest::readFile(host.err);
    vntest::PulseServer::stopRecording(recorder);

    const std::string out = host.stdoutText();
    EXPECT_NE(out.find("phase=DIVE"), std::string::npos) << "the voyage reached a dive\n" << out;
    EXPECT_NE(out.find("stream audio: output latency"), std::string::npos) << out;
    const vntest::Recording heard = vntest::readRecording(dir / "host.wav");
    ASSERT_GT(heard.frames(), static_cast<std::size_t>(10 * 48000));
    const auto gaps = dropouts(heard, checkFrom, recordedFrom, recording, machine);
    EXPECT_TRUE(gaps.empty()) << "dropouts in the host's output:\n" << describe(gaps);

    // The counters are reported, not held to 0: on a loaded machine a late
    // thread may still cost one buffer, which the check above shows never
    // turns into a dropout any more.
    const long streamRuns = vntest::underrunsOf(out, "stream audio"), sfxRuns = vntest::underrunsOf(out, "sound effects");
    ASSERT_GE(streamRuns, 0) << out;
    ASSERT_GE(sfxRuns, 0) << out;
    const long music = vntest::musicRanOut(out);
    RecordProperty("host_underruns", static_cast<int>(streamRuns + sfxRuns));
    std::printf("host underruns: stream audio %ld (music queue %ld), sound effects %ld\n", streamRuns, music, sfxRuns);
}

TEST(SoundServer, AVoiceSungIntoTheCrewMicrophoneIsHeardFromTheHost) {
    const fs::path dir = vntest::scratchDir();
    vntest::PulseServer server;
    START_SERVER(server, dir, "host", "crew", "crewmic");
    std::string error;
    const double latency = vntest::mouthToEar(server, dir, error);
    if (error.find("port is taken") != std::string::npos) GTEST_SKIP() << error;
    ASSERT_GT(latency, 0) << error;
    std::printf("mouth-to-ear latency: %.0f ms\n", latency * 1000);
    RecordProperty("mouth_to_ear_ms", static_cast<int>(latency * 1000));
    // The figure itself (a few hundred milliseconds, more in a sanitizer
    // build, whose frames are slower) is the sound-server benchmark's; the
    // fault to catch is a voice held back by seconds.
    EXPECT_GT(latency, 0.02);
    EXPECT_LT(latency, 2.0) << "the voice came through seconds late";
}
