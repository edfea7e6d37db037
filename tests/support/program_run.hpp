#pragma once
// The varnolet program run by tests and benchmarks through a private sound
// server: its own folder, its own X server, its sound on a chosen sink.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio/clock.hpp"
#include "tests/platform/support.hpp"
#include "tests/support/program_folder.hpp"
#include "tests/support/pulse_fixture.hpp"

namespace vntest {

struct Program {
    pid_t pid = -1;
    std::filesystem::path out, err;
    std::string stdoutText() const { return readFile(out); }
};

// Runs the program under an X server of its own, its sound on `sink`, its
// microphone the monitor of `mic`. The leak check stays off (and with it the
// slow unwinding of the sound leak rules): the CPU Vulkan driver keeps
// buffers of its generated code.
inline Program startProgram(const PulseServer& server, const std::filesystem::path& exe, const std::string& sink,
                     const std::string& mic, std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(VN_SOURCE_DIR) + "/scripts/xvfb-exec.sh", exe.string()});
    Program p;
    p.out = exe.parent_path() / "run.out";
    p.err = exe.parent_path() / "run.err";
    std::vector<std::string> env = server.env(sink, mic);
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=0");
    env.push_back("LSAN_OPTIONS=");
    p.pid = spawnChild(args, p.out, p.err, env, {});
    return p;
}

// The game process itself (a child of the X server script); -1 when gone.
inline pid_t gameProcess(const Program& p) {
    const std::string children =
        readFile("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
    for (std::size_t a = 0; a < children.size();) {
        const std::size_t b = std::min(children.find(' ', a), children.size());
        const std::string pid = children.substr(a, b - a);
        if (!pid.empty() && readFile("/proc/" + pid + "/comm").rfind("varnolet", 0) == 0)
            return static_cast<pid_t>(std::stol(pid));
        a = b + 1;
    }
    return -1;
}

inline int waitProgram(const Program& p) {
    const int status = waitChild(p.pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the program's output holds `text`; false after `seconds`.
inline bool waitFor(const Program& p, const std::string& text, double seconds) {
    const double until = audio::nowSeconds() + seconds;
    while (audio::nowSeconds() < until) {
        if (p.stdoutText().find(text) != std::string::npos) return true;
        if (readFile(p.err).find("host: ") != std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// "<name>: N underruns in all" from a program's output; -1 when missing.
inline long underrunsOf(const std::string& out, const std::string& name) {
    const std::regex line(name + R"(: (\d+) underruns in all)");
    std::smatch m;
    return std::regex_search(out, m, line) ? std::stol(m[1]) : -1;
}

inline long musicRanOut(const std::string& out) {
    static const std::regex line(R"(stream audio: the music ran out (\d+) times)");
    std::smatch m;
    return std::regex_search(out, m, line) ? std::stol(m[1]) : 0;
}

// Mouth to ear on loopback: a host in its lobby (no music, only the sea
// bed) and a joined crew whose microphone is the monitor of sink "crewmic".
// A steady tone goes into that microphone and, at the same moment, a click
// into the host's sink "host"; the time between the two in the host's output
// is the latency. Seconds, or -1 with the reason. The runs last long enough
// for a slow start (a sanitizer build takes ten seconds to its first frame).
inline double mouthToEar(const PulseServer& server, const std::filesystem::path& dir, std::string& error) {
    const std::filesystem::path hostExe = installProgram(dir / "host"), crewExe = installProgram(dir / "crew");
    // Silence keeps both sinks awake, so neither the tone nor the click is
    // held back or lost by a sink waking from idle.
    const pid_t awakeMic = server.keepAwake("crewmic", 60), awakeHost = server.keepAwake("host", 60);
    const pid_t recorder = server.record("host", dir / "host.wav");
    auto cleanUp = [&] {
        for (pid_t p : {awakeMic, awakeHost}) {
            ::kill(p, SIGTERM);
            PulseServer::waitPlayed(p);
        }
        PulseServer::stopRecording(recorder);
    };
    Program host = startProgram(server, hostExe, "host", "host",
                                {"--windowed", "--size", "320x200", "--host", "--no-mic", "--name", "Anne",
                                 "--quit-after", "30"});
    if (!waitFor(host, "Hosting on UDP port", 30)) {
        waitProgram(host);
        cleanUp();
        const std::string err = readFile(host.err);
        error = err.find("host: ") != std::string::npos ? "the game port is taken on this machine: " + err
                                                        : "the host did not start: " + err;
        return -1;
    }
    Program crew = startProgram(server, crewExe, "crew", "crewmic",
                                {"--windowed", "--size", "320x200", "--join", "127.0.0.1:27155", "--mute", "--name",
                                 "Mary", "--quit-after", "25"});
    const bool ready = waitFor(crew, "microphone: ", 20) && waitFor(host, "joined", 20);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Both files open with the same 0.3 s of silence: the first moments of a
    // new stream may not reach a sink's monitor.
    const double hz = 233;
    const std::size_t lead = 48000 * 3 / 10;
    std::vector<float> sung(lead + 48000 * 2, 0.0f);
    for (std::size_t i = lead; i < sung.size(); ++i)
        sung[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i - lead) / 48000));
    writeWav(dir / "sung.wav", sung, 48000);
    std::vector<float> click(lead + 48000 / 10, 0.0f);
    for (std::size_t i = lead; i < lead + 240; ++i) click[i] = 0.95f;
    writeWav(dir / "click.wav", click, 48000);
    const pid_t sang = server.play("crewmic", dir / "sung.wav");
    const pid_t clicked = server.play("host", dir / "click.wav");
    PulseServer::waitPlayed(sang);
    PulseServer::waitPlayed(clicked);
    const int crewCode = waitProgram(crew), hostCode = waitProgram(host);
    cleanUp();
    if (!ready || crewCode != 0 || hostCode != 0) {
        error = "the programs did not run: " + readFile(crew.err) + readFile(host.err) + crew.stdoutText();
        return -1;
    }
    const Recording heard = readRecording(dir / "host.wav");
    const double clickAt = firstAbove(heard, 0.8, 0);
    if (clickAt < 0) {
        error = "the click was not heard";
        return -1;
    }
    // Searched from just after the click, whose own spectrum holds every tone.
    const double toneAt = toneOnset(heard, hz, clickAt + 0.025);
    if (toneAt < 0) {
        error = "the sung tone never reached the host's speaker";
        return -1;
    }
    return toneAt - clickAt;
}

}  // namespace vntest
