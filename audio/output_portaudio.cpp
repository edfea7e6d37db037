// The default output device through PortAudio: a blocking 48 kHz float
// stream, fed by a mixing thread of our own.
//
// The buffer is sized for a busy desktop, not for the lowest figure the
// device offers. Behind the sound server's ALSA plugin an emptied buffer is
// not one lost buffer: the plugin reconnects its stream, and until the
// server schedules it again (up to its idle latency, about two seconds on
// a sink with nothing else playing) everything goes silent. So the buffer
// must ride out the stalls a loaded machine has (a few tens of ms), and the
// thread that fills it waits on nothing but the device and the engine.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/output_device.hpp"
#include "audio/output_engine.hpp"
#include "audio/portaudio_host.hpp"
#include "platform/crash.hpp"
#include "platform/thread_priority.hpp"

namespace audio {

namespace {

constexpr int kFramesPerWrite = 480;  // 10 ms
// What we ask for: enough to cover a late wake-up of the mixing thread on a
// loaded machine, still short enough for sound effects to follow the game.
constexpr double kLatency = 0.05;

class PortAudioOutput final : public OutputDevice {
public:
    PortAudioOutput(PaStream* stream, int channels) : stream_(stream), channels_(channels) {
        const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
        latency_ = info && std::isfinite(info->outputLatency) && info->outputLatency > 0 ? info->outputLatency : 0;
    }

    ~PortAudioOutput() override {
        attach(nullptr);
        Pa_CloseStream(stream_);
        releasePortAudio();
    }

    int channels() const override { return channels_; }
    double latency() const override { return latency_; }
    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }

    void attach(OutputEngine* engine) override {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            Pa_AbortStream(stream_);
        }
        if (!engine) return;
        if (Pa_StartStream(stream_) != paNoError) return;
        stop_ = false;
        thread_ = std::thread([this, engine] {
            platform::installCrashStack();
            platform::raiseToSoundPriority();
            run(*engine);
        });
    }

private:
    void run(OutputEngine& engine) {
        std::vector<float> frames(static_cast<std::size_t>(kFramesPerWrite) * static_cast<std::size_t>(channels_));
        // Room in the buffer right after the start: all of it is free.
        const long capacity = Pa_GetStreamWriteAvailable(stream_);
        bool first = true;
        while (!stop_) {
            engine.render(frames.data(), kFramesPerWrite);
            // A whole free buffer means it ran dry while we were away, even
            // when the library does not flag it.
            const long room = Pa_GetStreamWriteAvailable(stream_);
            const bool empty = !first && capacity > kFramesPerWrite && room >= capacity;
            // The write blocks until the device has room: it paces the mix.
            const PaError e = Pa_WriteStream(stream_, frames.data(), kFramesPerWrite);
            if (empty || e == paOutputUnderflowed) underruns_.fetch_add(1, std::memory_order_relaxed);
            if (e != paNoError && e != paOutputUnderflowed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a device gone away
            first = false;
        }
    }

    PaStream* stream_;
    const int channels_;
    double latency_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace

std::shared_ptr<OutputDevice> openDefaultOutput(OutputError& error) {
    if (acquirePortAudio() != paNoError) {
        error = OutputError::Unavailable;
        return nullptr;
    }
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (!info || info->maxOutputChannels < 1) {
        releasePortAudio();
        error = OutputError::NoDevice;
        return nullptr;
    }
    PaStreamParameters out{};
    out.device = index;
    out.channelCount = std::min(info->maxOutputChannels, 2);
    out.sampleFormat = paFloat32;
    out.suggestedLatency = std::max(kLatency, info->defaultLowOutputLatency);
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &out, OutputEngine::kRate, kFramesPerWrite, paClipOff, nullptr,
                      nullptr) != paNoError) {
        releasePortAudio();
        error = OutputError::NoDevice;
        return nullptr;
    }
    error = OutputError::None;
    return std::make_shared<PortAudioOutput>(stream, out.channelCount);
}

}  // namespace audio
