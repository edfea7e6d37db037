// The default output device through PortAudio: a blocking 48 kHz float
// stream, fed by a mixing thread of our own.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/output_device.hpp"
#include "audio/output_engine.hpp"
#include "audio/portaudio_host.hpp"
#include "platform/crash.hpp"

namespace audio {

namespace {

constexpr int kFramesPerWrite = 480;  // 10 ms

class PortAudioOutput final : public OutputDevice {
public:
    PortAudioOutput(PaStream* stream, int channels) : stream_(stream), channels_(channels) {}

    ~PortAudioOutput() override {
        attach(nullptr);
        Pa_CloseStream(stream_);
        releasePortAudio();
    }

    int channels() const override { return channels_; }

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
            run(*engine);
        });
    }

private:
    void run(OutputEngine& engine) {
        std::vector<float> frames(static_cast<std::size_t>(kFramesPerWrite) * static_cast<std::size_t>(channels_));
        while (!stop_) {
            engine.render(frames.data(), kFramesPerWrite);
            // The write blocks until the device has room: it paces the mix.
            const PaError e = Pa_WriteStream(stream_, frames.data(), kFramesPerWrite);
            if (e != paNoError && e != paOutputUnderflowed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a device gone away
        }
    }

    PaStream* stream_;
    const int channels_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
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
    out.suggestedLatency = info->defaultLowOutputLatency;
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
