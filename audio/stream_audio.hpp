#pragma once
// The continuous sounds on an output engine of their own: the music bus,
// rendered 10 ms ahead by a pump thread, and the voices of up to six remote
// players, each queued behind a small jitter buffer. The pump thread also
// estimates when each music sample is heard on the steady clock, so the
// mixer places its sounds at the right song time. Every call comes from the
// main thread (streamLevel from any); without an output device each does
// nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/output_engine.hpp"
#include "audio/underrun_log.hpp"

namespace audio {

class StreamAudio {
public:
    static constexpr int kSlots = 6;
    static constexpr int kFrames = 480;        // one music buffer, 10 ms
    static constexpr int kMusicBuffers = 16;
    // Music buffers kept queued: 40 ms beyond what the device may take in
    // one go (it pulls up to its own latency at once), so a burst of mixing
    // never finds the music voice empty.
    static constexpr int kMusicQueued = 4;
    static int musicQueueFor(double deviceLatency);
    static constexpr int kRemoteRate = 16000;
    static constexpr std::size_t kMaxPending = 15;
    static constexpr std::uint32_t kMaxRemoteQueued = 24;
    // The same limits by length, as many packets of two 20 ms blocks (0.6 s
    // waiting, 0.96 s on the voice): a packet count alone lets long packets
    // hold a minute of one player's voice.
    static constexpr std::size_t kLongestPacket = 640;
    static constexpr std::size_t kMaxPendingSamples = kMaxPending * kLongestPacket;
    static constexpr std::size_t kMaxRemoteQueuedSamples = kMaxRemoteQueued * kLongestPacket;
    static constexpr std::size_t kRemoteRing = 48;
    static constexpr std::size_t kPrefill = 3;

    // (local time at which the first frame is heard, buffer, frames)
    using RenderCallback = std::function<void(double start, float* out, int frames)>;

    struct RemoteVoice {
        SourceVoice* voice = nullptr;
        std::deque<std::vector<float>> pending;          // decoded packets, oldest first
        std::size_t pendingSamples = 0;                  // in all of them
        std::array<std::vector<float>, kRemoteRing> ring; // what the voice plays from
        std::uint64_t submitted = 0;
        bool playing = false;
        float level = 0;
    };

    StreamAudio() = default;
    ~StreamAudio();
    StreamAudio(const StreamAudio&) = delete;
    StreamAudio& operator=(const StreamAudio&) = delete;

    // The engine and the six remote voices; true at once when already done.
    // False (after one line on stderr) when there is no output.
    bool init(const OutputOpener& open = openDefaultOutput);
    // Stops any running pump, makes the music voice and starts the pump
    // thread with `render` filling each music buffer.
    void start(RenderCallback render);
    // Ends and joins the pump thread and drops the music voice.
    void stopPump();
    // Queues one decoded 16 kHz packet for a remote player's slot (0..5).
    void pushStream(int slot, const float* samples, int count);
    // Hands queued packets to the remote voices; once per frame.
    void pumpStreams();
    // Volume (0..4), filter (a band-pass at `bandCentre` Hz when above 0,
    // else a low-pass at `cutoff` Hz) and pan (-1 left .. 1 right) of a slot.
    void setStreamParams(int slot, float volume, float cutoff, float pan, float bandCentre, float bandOneOverQ);
    // Plays at clamp(v, 0, 1) squared.
    void setMasterVolume(float volume);
    // Times the output ran dry since init: the device's own count plus the
    // music running out because the pump was late. pumpStreams logs them.
    std::uint64_t underruns() const;
    // Seconds from mix to ear that the device reports; 0 without one.
    double outputLatency() const { return engine_ ? engine_->latency() : 0.0; }
    // Peak meter of a slot's recent audio; 0 for a slot outside 0..5.
    float streamLevel(int slot) const;
    // Stops the pump and releases every voice and the engine.
    void shutdown();

    // For tests and tools.
    bool isAvailable() const { return engine_ != nullptr; }
    OutputEngine* output() const { return engine_.get(); }
    SourceVoice* remoteVoice(int slot) const;
    SourceVoice* musicVoice() const { return music_; }
    std::size_t pendingCount(int slot) const;
    bool remotePlaying(int slot) const;
    int buffersQueued() const { return buffersQueued_.load(); }
    int musicQueue() const { return musicQueue_; }
    bool pumping() const { return thread_.joinable(); }
    // The steady clock the pump reads; audio::nowSeconds unless replaced
    // (before start) by a test's own clock.
    void setClock(double (*clock)()) { clock_ = clock; }

private:
    void pumpThread();

    std::unique_ptr<OutputEngine> engine_;
    int outputChannels_ = 2;
    SourceVoice* music_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopFlag_{false};
    RenderCallback render_;
    std::array<std::vector<float>, kMusicBuffers> musicRing_;
    std::atomic<int> buffersQueued_{0};
    std::atomic<std::uint64_t> starved_{0};
    int musicQueue_ = kMusicQueued;
    double (*clock_)() = nullptr;
    UnderrunLog underrunLog_{"stream audio"};

    mutable std::mutex mutex_;  // guards remote_
    std::array<RemoteVoice, kSlots> remote_;
};

}  // namespace audio
