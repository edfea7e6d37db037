// Seconds from spawning the real program, from a copy of its own folder, to
// its first "screenshot: " line: window, Vulkan, songs, sound and the first
// frames. With the microphone muted ("--no-mic") and with the default one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the program folder, so settings and logs of these runs stay apart.
const fs::path& programCopy() {
    static const fs::path dir = [] {
        const fs::path to = fs::temp_directory_path() / ("vn-startup-" + std::to_string(getpid()));
        fs::remove_all(to);
        fs::copy(VN_PROGRAM_DIR, to, fs::copy_options::recursive);
        // Calibrated, so no welcome pages; windowed.
        FILE* f = std::fopen((to / "settings.txt").c_str(), "w");
        if (f) {
            std::fputs("calibrated = 1\nfullscreen = 0\nrendezvous = \n", f);
            std::fclose(f);
        }
        return to;
    }();
    return dir;
}

// Seconds to the first screenshot line, or a negative value on failure.
double timeToFirstShot(bool mic, std::string& micLine) {
    const fs::path program = programCopy() / "varnolet";
    const std::string shots = (programCopy() / "shots").string();
    std::vector<std::string> args = {program.string(), "--windowed", "--size", "1600x900", "--mute",
                                     "--screenshots", shots, "0.001", "--quit-after", "0.3"};
    if (!mic) args.push_back("--no-mic");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    FILE* in = fdopen(out[0], "r");
    double seconds = -1;
    char line[4096];
    while (in && std::fgets(line, sizeof line, in)) {
        const std::string l(line);
        if (l.rfind("microphone", 0) == 0 || l.rfind("MICRO", 0) == 0 || l.rfind("PAS DE MICRO", 0) == 0)
            micLine = l.substr(0, l.size() - 1);
        if (l.rfind("screenshot: ", 0) == 0 && seconds < 0) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void startup(benchmark::State& state, bool mic) {
    std::string micLine;
    double total = 0, worst = 0;
    int runs = 0;
    for (auto _ : state) {
        const double s = timeToFirstShot(mic, micLine);
        if (s < 0) {
            state.SkipWithError("the program did not take a screenshot");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        worst = std::max(worst, s);
        ++runs;
    }
    if (runs > 0) {
        state.counters["mean_s"] = total / runs;
        state.counters["worst_s"] = worst;
        state.counters["target_s"] = 1.5;
    }
    if (!micLine.empty()) state.SetLabel(micLine);
}

BENCHMARK_CAPTURE(startup, no_mic, false)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startup, default_mic, true)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
