/*
 * Runs a private PulseAudio daemon through child processes, and writes, reads and measures the WAV
 * files that pass through it. start makes the folders, launches the daemon and polls it with
 * pactl; players and recorders are then separate children whose pids the caller hands to
 * waitPlayed or stopRecording. start also sets the folders that serverEnv turns into each child's
 * environment, so the methods that launch a tool need it first. The measuring functions at the end
 * keep no state: they work on a Recording alone, with times in seconds from its first frame.
 */
#include "tests/support/pulse_fixture.hpp"

#include <dlfcn.h>
#include <sndfile.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "tests/platform/support.hpp"

namespace vntest {

namespace fs = std::filesystem;

namespace {

// Unix socket paths stop at 108 bytes; the server's socket lies three
// levels below its runtime folder.
constexpr std::size_t kSocketRoom = 80;

// Signal 0 delivers nothing and only asks whether the pid can be signalled. The test for a
// positive pid matters, because kill reads 0 and negative numbers as whole groups of processes.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// A pid that has exited (reaped when it is our child).
bool waitGone(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // An exited child that nobody has reaped still answers kill, so waitpid goes first. The
        // daemon is not our child: waitpid fails for it and alive decides.
        if (::waitpid(pid, &status, WNOHANG) == pid || !alive(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    // The last entry has no colon after it, so its end is clamped to the length. For
    // "/usr/bin:/bin" the ends are 8 and 13; then a becomes 14, past the size of 13, and the loop
    // stops. Empty entries are skipped.
    for (std::size_t a = 0; a <= p.size();) {
        const std::size_t b = std::min(p.find(':', a), p.size());
        if (b > a && ::access((p.substr(a, b - a) + "/" + program).c_str(), X_OK) == 0) return true;
        a = b + 1;
    }
    return false;
}

// Tries fixed folders without looking at PATH. A program found in none of them comes back as the
// bare name.
std::string which(const std::string& program) {
    for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (::access((std::string(d) + program).c_str(), X_OK) == 0) return d + program;
    return program;
}

// PortAudio opens every ALSA device while it lists them, and ALSA unloads
// each plugin again; libraries a plugin pulls in (the a52 encoder's codec
// stack) keep what they allocated when they started, and once unloaded that
// reads as a leak of an unknown module. Loaded for good, as in a program
// that keeps its devices, it stays reachable.
void keepAlsaPluginsLoaded() {
    // A static's initialiser runs once per process, even with several threads calling, so later
    // calls skip the folder scan.
    static const bool done = [] {
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                                "/usr/lib64/alsa-lib", "/usr/lib/alsa-lib"}) {
            std::error_code ec;
            // With an error code, a folder that does not exist gives an empty range instead of an
            // exception, so the list can name folders of several distributions.
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                // rfind with position 0 is a "starts with" test. The handle from dlopen is dropped
                // on purpose: RTLD_NODELETE keeps the library mapped whatever is closed later.
                if (name.rfind("libasound_module_pcm_", 0) == 0 && e.path().extension() == ".so")
                    ::dlopen(e.path().c_str(), RTLD_NOW | RTLD_NODELETE);
            }
        }
        return true;
    }();
    (void)done;
}

}  // namespace

PulseServer::~PulseServer() { stop(); }

std::vector<std::string> PulseServer::serverEnv() const {
    return {"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + home_, "PULSE_SERVER=unix:" + runtime_ + "/pulse/native",
            "JACK_NO_START_SERVER=1"};
}

// argv needs at least the program's name, since its first entry is replaced by a full path. Each
// call uses the same two output files in dir_, so calls must not overlap. -1 stands both for a
// tool that could not be launched and for one ended by a signal.
int PulseServer::tool(const std::vector<std::string>& argv, std::string* out) const {
    std::vector<std::string> args = argv;
    args[0] = which(args[0]);
    const fs::path o = dir_ / "tool.out", e = dir_ / "tool.err";
    const pid_t pid = spawnChild(args, o, e, serverEnv(), {"PULSE_SINK", "PULSE_SOURCE"});
    if (pid < 0) return -1;
    const int status = waitChild(pid);
    if (out) *out = readFile(o);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PulseServer::start(const fs::path& dir, const std::vector<std::string>& sinks, std::string& error) {
    // A second start on the same object replaces the daemon of the first, which must go before the
    // folders and the pid are overwritten.
    stop();
    // The second test covers a PATH without /usr/bin, where which would still find the program.
    if (!onPath("pulseaudio") && ::access("/usr/bin/pulseaudio", X_OK) != 0) {
        error = "pulseaudio is not installed (scripts/setup.sh installs it)";
        return false;
    }
    dir_ = dir;
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "home");
    // A runtime folder under XDG rules belongs to its owner alone. Replacing the mode gives
    // exactly that, whatever the umask left.
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    runtime_ = (dir_ / "run").string();
    home_ = (dir_ / "home").string();
    // "/pulse/native" adds 13 characters, so a folder of 80 gives a socket path of 93, still under
    // the limit.
    if (runtime_.size() > kSocketRoom) {
        // A short name for a deep scratch folder, so the socket path fits.
        char link[] = "/tmp/vn-pulse.XXXXXX";
        // mkdtemp writes the chosen letters over the X's, so link holds the real name from here
        // on.
        if (!::mkdtemp(link)) {
            error = "cannot make a folder in /tmp";
            return false;
        }
        fs::create_directory_symlink(runtime_, fs::path(link) / "r");
        // Only the path given to children changes, to 22 characters; the files still lie in dir_ /
        // "run". It must be settled before serverEnv is first used below.
        runtime_ = std::string(link) + "/r";
    }
    // -n skips the default startup script, so the daemon has just the modules loaded here. An idle
    // time of -1 keeps it up while no client is connected.
    std::vector<std::string> args = {which("pulseaudio"), "--daemonize=yes", "--exit-idle-time=-1", "-n",
                                     "--log-target=file:" + (dir_ / "pulse.log").string()};
    for (const std::string& s : sinks) args.push_back("--load=module-null-sink sink_name=" + s);
    args.push_back("--load=module-native-protocol-unix");
    const pid_t starter = spawnChild(args, dir_ / "daemon.out", dir_ / "daemon.err", serverEnv(),
                                     {"PULSE_SINK", "PULSE_SOURCE", "PULSE_SERVER"});
    // With --daemonize the launched process exits once the daemon is up or has failed. Its exit
    // code gives the result, and the daemon's own pid has to come from the pid file.
    const int status = starter > 0 ? waitChild(starter) : -1;
    const std::string pidText = readFile(dir_ / "run" / "pulse" / "pid");
    pid_ = pidText.empty() ? -1 : static_cast<pid_t>(std::atol(pidText.c_str()));
    if (starter < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !alive(pid_)) {
        error = "the PulseAudio daemon did not start: " + readFile(dir_ / "daemon.err") + readFile(dir_ / "pulse.log");
        // A pid that failed the check must not stay, since running() reports it and stop would
        // signal it.
        pid_ = -1;
        return false;
    }
    // Ready once it answers.
    for (int i = 0; i < 100; ++i) {
        // Up to 100 tries with 20 ms between them: at least two seconds before giving up.
        if (tool({"pactl", "info"}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "the PulseAudio daemon does not answer: " + readFile(dir_ / "pulse.log");
    // The daemon is alive here but mute, so it is stopped, and a failed start leaves running()
    // false.
    stop();
    return false;
}

std::vector<std::string> PulseServer::env(const std::string& sink, const std::string& microphone) const {
    std::vector<std::string> e = serverEnv();
    e.push_back("PULSE_SINK=" + sink);
    // PulseAudio names a sink's monitor after the sink: env("spk", "mic") gives PULSE_SINK=spk and
    // PULSE_SOURCE=mic.monitor. Without a microphone the program records what it plays itself.
    e.push_back("PULSE_SOURCE=" + (microphone.empty() ? sink : microphone) + ".monitor");
    return e;
}

// setenv is not safe beside threads that read the environment, so call this before any are
// started.
void PulseServer::useInThisProcess(const std::string& sink, const std::string& microphone) const {
    keepAlsaPluginsLoaded();
    for (const std::string& entry : env(sink, microphone)) {
        const std::size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

pid_t PulseServer::record(const std::string& sink, const fs::path& wav) const {
    const pid_t pid = spawnChild({which("parec"), "-d", sink + ".monitor", "--rate=48000", "--channels=2", "--format=s16le",
                       "--file-format=wav", "--latency-msec=20", wav.string()},
                      wav.string() + ".out", wav.string() + ".err", serverEnv(), {"PULSE_SINK", "PULSE_SOURCE"});
    // A null sink with nothing playing renders two seconds at a time: wait
    // until the recording really runs, so nothing after this call is missed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::error_code ec;
    // After four seconds the pid is returned even if the file has not grown enough.
    while (pid > 0 && std::chrono::steady_clock::now() < until) {
        const auto size = fs::file_size(wav, ec);
        // 44 bytes of WAV header plus a tenth of a second: 4800 frames of 4 bytes, so the file
        // must pass 19244 bytes. Until parec creates it, file_size only sets ec and the loop goes
        // on.
        if (!ec && size > 44 + 48000 / 10 * 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

void PulseServer::stopRecording(pid_t recorder) {
    if (recorder <= 0) return;
    // parec closes its file properly on SIGINT.
    ::kill(recorder, SIGINT);
    // waitGone reaps a recorder that ends in time; only one that had to be killed is left for
    // waitChild.
    if (!waitGone(recorder, 5)) {
        ::kill(recorder, SIGKILL);
        waitChild(recorder);
    }
}

pid_t PulseServer::play(const std::string& sink, const fs::path& wav, int latencyMs) const {
    return spawnChild({which("paplay"), "-d", sink, "--latency-msec=" + std::to_string(latencyMs), wav.string()},
                      wav.string() + ".play.out",
                      wav.string() + ".play.err", serverEnv(), {"PULSE_SINK", "PULSE_SOURCE"});
}

pid_t PulseServer::keepAwake(const std::string& sink, int seconds) const {
    const fs::path wav = dir_ / ("quiet-" + sink + ".wav");
    // Writes the whole silence before playing it: 2 seconds are 96000 zero samples. The casts come
    // before the product so that it is not computed in int. seconds must not be negative.
    if (!writeWav(wav, std::vector<float>(static_cast<std::size_t>(48000) * static_cast<std::size_t>(seconds), 0.0f), 48000))
        return -1;
    return play(sink, wav);
}

bool PulseServer::waitPlayed(pid_t player) {
    // A failed keepAwake hands over -1, which counts as not played.
    if (player <= 0) return false;
    const int status = waitChild(player);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PulseServer::removeSink(const std::string& sink) const {
    std::string modules;
    if (tool({"pactl", "list", "short", "modules"}, &modules) != 0) return false;
    // "<index>\tmodule-null-sink\tsink_name=<sink>"
    const std::string key = "sink_name=" + sink;
    for (std::size_t a = 0; a < modules.size();) {
        const std::size_t b = std::min(modules.find('\n', a), modules.size());
        const std::string line = modules.substr(a, b - a);
        const std::size_t at = line.find(key);
        const std::size_t after = at + key.size();
        // The name must end where the key ends, or removing "mic" would also match
        // "sink_name=mic2". at is tested first because after means nothing without a match. The
        // text before the first tab is the module's index, which is what unload-module takes.
        if (at != std::string::npos && (after == line.size() || line[after] == '\t' || line[after] == ' '))
            return tool({"pactl", "unload-module", line.substr(0, line.find('\t'))}) == 0;
        a = b + 1;
    }
    return false;
}

void PulseServer::stop() {
    if (pid_ <= 0) return;
    // Asks the daemon to leave, and kills it only if it is still there after five seconds. The
    // request travels through runtime_, so the short link has to outlast it.
    tool({"pulseaudio", "--kill"});
    if (!waitGone(pid_, 5)) {
        ::kill(pid_, SIGKILL);
        waitGone(pid_, 2);
    }
    pid_ = -1;
    if (runtime_.rfind("/tmp/vn-pulse.", 0) == 0) {
        std::error_code ec;
        // The prefix marks a link folder made by start. remove_all deletes the link itself without
        // following it, so the logs in dir_ stay.
        fs::remove_all(fs::path(runtime_).parent_path(), ec);
    }
}

Recording readRecording(const fs::path& wav) {
    Recording r;
    // libsndfile wants this struct zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return r;
    // The frame count comes from the file's header, so it is bounded before memory is reserved for
    // it.
    if (info.channels > 0 && info.frames > 0 && info.frames < (1LL << 31)) {
        r.rate = info.samplerate;
        r.channels = info.channels;
        r.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        const sf_count_t got = sf_readf_float(f, r.samples.data(), info.frames);
        // The read counts frames, not samples. Cutting to what really arrived keeps a short file
        // from ending in zeros that would look like silence.
        r.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * static_cast<std::size_t>(info.channels));
    }
    sf_close(f);
    return r;
}

bool writeWav(const fs::path& wav, const std::vector<float>& mono, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // Each sample is repeated once per channel: {a, b} in stereo becomes a a b b. channels must be
    // at least 1.
    std::vector<float> frames(mono.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c) frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = mono[i];
    const sf_count_t n = static_cast<sf_count_t>(mono.size());
    const bool ok = sf_writef_float(f, frames.data(), n) == n;
    // sf_close stands first so that the file is closed after a short write too; closing also
    // completes the header.
    return sf_close(f) == 0 && ok;
}

std::vector<Silence> silencesWithin(const Recording& r, double minSeconds) {
    std::vector<Silence> out;
    const std::size_t ch = static_cast<std::size_t>(r.channels);
    const std::size_t n = r.frames();
    // The comparison is exact, so the faintest noise in one channel ends a silent run.
    auto silent = [&](std::size_t i) {
        for (std::size_t c = 0; c < ch; ++c)
            if (r.samples[i * ch + c] != 0.0f) return false;
        return true;
    };
    // If all is silent, first runs up to n and meets last, and nothing is reported. An empty
    // recording ends the same way, before any division by its rate of 0.
    std::size_t first = 0, last = n;
    while (first < n && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    const std::size_t need = static_cast<std::size_t>(minSeconds * r.rate);
    for (std::size_t i = first; i < last;) {
        if (!silent(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < last && silent(j)) ++j;
        // At 48 kHz, zeros in frames 24000 to 35999 give a start of 0.5 and a length of 0.25.
        if (j - i >= need) out.push_back({static_cast<double>(i) / r.rate, static_cast<double>(j - i) / r.rate});
        i = j;
    }
    return out;
}

namespace {

// Amplitude of `hz` in the first channel over [t, t + window).
double toneLevel(const Recording& r, double hz, double t, double window) {
    const std::size_t ch = static_cast<std::size_t>(r.channels);
    const long a = static_cast<long>(t * r.rate), len = static_cast<long>(window * r.rate);
    // A window that does not lie wholly inside the recording has level 0.
    if (a < 0 || len <= 0 || static_cast<std::size_t>(a + len) > r.frames()) return 0;
    const double w = 2 * M_PI * hz / r.rate;
    double re = 0, im = 0;
    for (long k = 0; k < len; ++k) {
        const double x = r.samples[static_cast<std::size_t>(a + k) * ch];
        re += x * std::cos(w * k);
        im -= x * std::sin(w * k);
    }
    // Correlating with a tone of amplitude A sums to A * len / 2, and the factor undoes that. For
    // 1000 Hz at 48 kHz over 0.02 s, len is 960, or 20 whole cycles: amplitude 0.5 sums to 240,
    // and 2 * 240 / 960 is 0.5 again.
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(len);
}

}  // namespace

double toneOnset(const Recording& r, double hz, double from, double window, double ratio) {
    if (r.rate <= 0 || r.channels <= 0) return -1;
    // Windows overlap by three quarters, so the default 0.02 s finds an onset in steps of 5 ms.
    const double step = window / 4;
    // The loudest earlier window sets the bar. With `from` near the start no window fits before
    // it, this stays 0, and the fixed floor decides alone.
    double before = 0;
    for (double t = std::max(0.0, from - 0.35); t + window <= from - 0.05; t += step)
        before = std::max(before, toneLevel(r, hz, t, window));
    const double end = static_cast<double>(r.frames()) / r.rate - window;
    // With ratio 8, an earlier level of 0.001 asks for more than 0.008, while 0.0002 would ask for
    // 0.0016 and the floor of 0.004 takes over. The result is the start of the window, and the
    // tone may set in later within it.
    for (double t = from; t <= end; t += step)
        if (toneLevel(r, hz, t, window) > std::max(ratio * before, 0.004)) return t;
    return -1;
}

double firstAbove(const Recording& r, double level, double from) {
    if (r.rate <= 0 || r.channels <= 0) return -1;
    const std::size_t ch = static_cast<std::size_t>(r.channels);
    // A negative `from` counts as 0. One channel above the level is enough, and -1 means none was.
    for (std::size_t i = static_cast<std::size_t>(std::max(0.0, from) * r.rate); i < r.frames(); ++i)
        for (std::size_t c = 0; c < ch; ++c)
            if (std::fabs(r.samples[i * ch + c]) > level) return static_cast<double>(i) / r.rate;
    return -1;
}

}  // namespace vntest
