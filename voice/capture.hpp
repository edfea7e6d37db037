#pragma once
// The local singer's audio source: a worker thread records the default
// microphone (or plays an audio file as if it were one) and queues 16 kHz
// mono chunks stamped with the steady-clock time of their first sample. The
// main thread drains the queue once per frame.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "voice/capture_device.hpp"

namespace voice {

struct Chunk {
    double time = 0;             // steady clock, first sample
    std::vector<float> samples;  // mono, 16 kHz
};

// Appends a chunk; past `limit` queued chunks the oldest `drop` go.
void queueChunk(std::vector<Chunk>& queue, Chunk&& chunk, std::size_t limit, std::size_t drop);

// The file samples at positions from .. to-1, each modulo the file length
// (the file loops for ever). Replaces `out`.
void loopedSlice(const std::vector<float>& file, std::int64_t from, std::int64_t to, std::vector<float>& out);

class Capture {
public:
    static constexpr std::size_t kMicrophoneLimit = 3000, kMicrophoneDrop = 1500;
    static constexpr std::size_t kFileLimit = 2000, kFileDrop = 1000;

    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The microphone's maker (tests give a scripted device); the default
    // opens the system's default input.
    void setDeviceFactory(CaptureDeviceFactory factory);

    // Starts the microphone thread and waits up to one second for its name
    // or its error. False with the error text ("<step> (0x%08lx)") when the
    // device failed; true also while it is still opening.
    bool startMicrophone(std::string* error = nullptr);
    // Plays a WAV, FLAC or MP3 file, looped, as the microphone would.
    // "can't read <path>" or "empty file" on failure.
    bool startFile(const std::string& path, std::string* error = nullptr);
    // Ends the worker and joins it; safe when nothing runs.
    void stop();
    // Moves every queued chunk, oldest first, to the end of `out`.
    void drain(std::vector<Chunk>& out);

    std::string sourceName() const;
    std::string errorText() const;
    // The failed step of the last error (a CaptureDevice step text), empty
    // without one: what the player is told, without the device's code.
    std::string failureStep() const;
    bool isRunning() const { return running_.load(); }

private:
    void microphoneThread();
    void fileThread();
    void setError(const CaptureFailure& failure);

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    mutable std::mutex mutex_;
    std::vector<Chunk> queue_;      // guarded
    std::string sourceName_;        // guarded
    std::string error_;             // guarded
    std::string failureStep_;       // guarded
    std::vector<float> fileSamples_;  // written before the file thread starts
    CaptureDeviceFactory factory_;  // main thread; copied into the thread
};

}  // namespace voice
