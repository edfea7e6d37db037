// The real-device loop, measured: the output latency PortAudio reports for
// each stream, the mouth-to-ear latency of voice chat, and the underruns
// (and exact-silence dropouts) of a host through a 60 s dive. It starts its
// own sound server and two programs on the game's port, so run it in a
// network namespace of its own:
//   tests/support/netns-exec.sh build/bench/audio/bench_sound_server
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <regex>

#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the X's in place, which is why the template is a writable array, and gives each
// call a fresh directory. If it fails, the folder lands directly under /tmp.
fs::path benchDir(const char* name) {
    char tmpl[] = "/tmp/vn-bench.XXXXXX";
    const char* base = ::mkdtemp(tmpl);
    fs::path dir = fs::path(base ? base : "/tmp") / name;
    fs::create_directories(dir);
    return dir;
}

// Takes the first match in the output: "sound effects: output latency 42 ms" gives 42, and no such
// line gives -1, which then shows up as the counter's value. The name goes into the pattern as it
// is, so it must hold no regex characters.
double latencyOf(const std::string& out, const std::string& name) {
    const std::regex line(name + R"(: output latency (\d+) ms)");
    std::smatch m;
    return std::regex_search(out, m, line) ? std::stod(m[1]) : -1;
}

// One pass has two stages, each with its own folder and its own start of the server: first the
// mouth-to-ear measurement, then the recorded dive of a host and a crew. A failure in either ends
// the benchmark before any counter is set.
void BM_SoundServerLoop(benchmark::State& state) {
    for (auto _ : state) {
        vntest::PulseServer server;
        std::string error;
        const fs::path voiceDir = benchDir("voice");
        if (!server.start(voiceDir, {"host", "crew", "crewmic"}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double mouthToEar = vntest::mouthToEar(server, voiceDir, error);
        server.stop();
        if (mouthToEar < 0) {
            state.SkipWithError(error.c_str());
            return;
        }

        const fs::path diveDir = benchDir("dive");
        if (!server.start(diveDir, {"host", "crew", "crewmic"}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const fs::path hostExe = vntest::installProgram(diveDir / "host");
        const fs::path crewExe = vntest::installProgram(diveDir / "crew");
        const pid_t recorder = server.record("host", diveDir / "host.wav");
        // Leaves about 63 s after the dive begins, enough for its 60 s.
        const int seconds = 68;  // the dive starts about 5 s in
        vntest::Program host = vntest::startProgram(
            server, hostExe, "host", "host",
            {"--windowed", "--size", "640x360", "--host", "--bot", "--bot-sing", "--short", "--auto-sail", "2",
             "--name", "Anne", "--quit-after", std::to_string(seconds)});
        if (!vntest::waitFor(host, "Hosting on UDP port", 30)) {
            vntest::waitProgram(host);
            vntest::PulseServer::stopRecording(recorder);
            state.SkipWithError("the host did not start (is the game port free?)");
            return;
        }
        // Started only once the host has printed that it is hosting, so there is something to
        // join. It gets 65 s to the host's 68, allowing for the later start.
        vntest::Program crew = vntest::startProgram(
            server, crewExe, "crew", "crewmic",
            {"--windowed", "--size", "640x360", "--join", "127.0.0.1:27155", "--bot", "--mute", "--name", "Mary",
             "--quit-after", std::to_string(seconds - 3)});
        vntest::waitProgram(crew);
        vntest::waitProgram(host);
        // The recorder outlasts both programs and has to stop before host.wav is read below.
        vntest::PulseServer::stopRecording(recorder);
        const std::string out = host.stdoutText();
        const vntest::Recording heard = vntest::readRecording(diveDir / "host.wav");
        const auto gaps = vntest::silencesWithin(heard, 0.05);

        state.counters["sfx_latency_ms"] = latencyOf(out, "sound effects");
        state.counters["stream_latency_ms"] = latencyOf(out, "stream audio");
        state.counters["mouth_to_ear_ms"] = mouthToEar * 1000;
        state.counters["underruns_stream"] = static_cast<double>(vntest::underrunsOf(out, "stream audio"));
        state.counters["underruns_sfx"] = static_cast<double>(vntest::underrunsOf(out, "sound effects"));
        state.counters["music_ran_out"] = static_cast<double>(vntest::musicRanOut(out));
        state.counters["dropouts_50ms"] = static_cast<double>(gaps.size());
        // Counts on a 48 kHz recording: 3,264,000 frames make 68 s.
        state.counters["recorded_s"] = static_cast<double>(heard.frames()) / 48000;
    }
}
// Real time, because the work happens in child processes while this one mostly waits, so its own
// CPU time would say little.
BENCHMARK(BM_SoundServerLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
