#pragma once
// A private sound server for tests that go through the real sound stack:
// a PulseAudio daemon of its own, its runtime folder and home in the test's
// scratch folder, one null sink per name. A program given env(sink, mic)
// plays into `sink` and records the monitor of `mic`, as a desktop's
// default speaker and microphone. Recording a sink's monitor is what the
// sink "heard".

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vntest {

class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the daemon under `dir` with a null sink for every name. False,
    // with the reason, when the daemon is not installed or will not start:
    // the caller skips, naming it.
    bool start(const std::filesystem::path& dir, const std::vector<std::string>& sinks, std::string& error);
    bool running() const { return pid_ > 0; }

    // NAME=value entries for a child: the server, its default sink and
    // microphone (the monitor of `microphone`, or of `sink` when empty), and
    // no JACK server started behind PortAudio's back.
    std::vector<std::string> env(const std::string& sink, const std::string& microphone = "") const;
    // The same entries set in this process, before PortAudio starts in it.
    void useInThisProcess(const std::string& sink, const std::string& microphone = "") const;

    // Records what `sink` plays into a 48 kHz stereo 16-bit WAV; the pid,
    // once the recording runs.
    pid_t record(const std::string& sink, const std::filesystem::path& wav) const;
    // Ends a recording and waits until its file is complete.
    static void stopRecording(pid_t recorder);
    // Plays a WAV into `sink`; the pid (see waitPlayed). The player's own
    // buffer: short, so the sound starts when asked; longer where a player
    // starved on a loaded machine would leave holes that shift the rest.
    pid_t play(const std::string& sink, const std::filesystem::path& wav, int latencyMs = 20) const;
    // Plays `seconds` of digital silence into `sink`; the pid. A null sink
    // with nothing playing renders two seconds at a time, and a short sound
    // played into it then may never reach its monitor.
    pid_t keepAwake(const std::string& sink, int seconds) const;
    // Waits for a player; true when it played to the end.
    static bool waitPlayed(pid_t player);
    // Removes a sink (and its monitor) as unplugging the device would.
    bool removeSink(const std::string& sink) const;
    // Runs a pulse tool (pactl, parec, ...) against this server and waits;
    // its exit code, its standard output in *out.
    int tool(const std::vector<std::string>& argv, std::string* out = nullptr) const;

    // Stops the daemon and waits until it has gone; safe to call twice.
    void stop();

    const std::filesystem::path& folder() const { return dir_; }

private:
    std::vector<std::string> serverEnv() const;

    std::filesystem::path dir_;
    std::string runtime_;  // XDG_RUNTIME_DIR (a short link to it when the path is long)
    std::string home_;
    pid_t pid_ = -1;
};

// A WAV's samples as floats, interleaved, with its rate and channel count;
// empty when it cannot be read.
struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};
Recording readRecording(const std::filesystem::path& wav);
// Writes mono 16-bit samples as a WAV of `channels` equal channels.
bool writeWav(const std::filesystem::path& wav, const std::vector<float>& mono, int rate, int channels = 1);

// A run of exact digital silence (every channel 0) of at least the given
// length, in seconds from the start of the recording.
struct Silence {
    double start = 0;
    double length = 0;
};
// The silent runs of at least `minSeconds` between the first and the last
// sound of the recording (the lead-in and the tail are not counted).
std::vector<Silence> silencesWithin(const Recording& r, double minSeconds);
// The first time at or after `from` where `hz` is present in the first
// channel: its level over `window` seconds exceeds `ratio` times its level
// over the 0.3 s that end 50 ms before `from`, and a floor. -1 when it
// never is.
double toneOnset(const Recording& r, double hz, double from, double window = 0.02, double ratio = 8.0);
// The first sample at or after `from` whose magnitude exceeds `level`.
double firstAbove(const Recording& r, double level, double from);

}  // namespace vntest
