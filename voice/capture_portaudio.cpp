// The default input device through PortAudio: a blocking stream read in
// 20 ms packets on the capture thread. A stream that reports an error, or
// stops by itself, has lost its device (the sound server removed it).
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/clock.hpp"
#include "audio/portaudio_host.hpp"
#include "voice/capture_device.hpp"

namespace voice {

namespace {

// Owns one share of PortAudio and one input stream, from open() to close(). The capture thread
// alternates wait() and next(); either can record a loss in lostCode_, after which both refuse and
// lost() reports the code.
class PortAudioCapture final : public CaptureDevice {
public:
    ~PortAudioCapture() override { close(); }

    bool open(CaptureFailure& failure) override {
        PaError e = audio::acquirePortAudio();
        if (e != paNoError) return fail(failure, "no audio devices", e);
        // Set only after a successful acquire, so that close() gives back exactly what was taken.
        initialized_ = true;

        const PaDeviceIndex device = Pa_GetDefaultInputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info || info->maxInputChannels < 1) return fail(failure, "no microphone", paInvalidDevice);
        name_ = info->name ? info->name : "";

        const double rate = std::round(info->defaultSampleRate);
        // The negated test refuses NaN as well as rates out of range.
        if (!(rate >= 1 && rate <= 1e6)) return fail(failure, "the microphone's format", paInvalidSampleRate);
        PaStreamParameters in{};
        in.device = device;
        in.channelCount = std::min(info->maxInputChannels, 2);
        in.suggestedLatency = info->defaultLowInputLatency;
        in.sampleFormat = paFloat32;
        format_.sample = SampleFormat::Float32;
        format_.bytesPerSample = 4;
        // Float is tried first, then 16-bit. format_ must change together with in.sampleFormat,
        // because packetToMono() reads the buffer by what format_ says.
        if (Pa_IsFormatSupported(&in, nullptr, rate) != paFormatIsSupported) {
            in.sampleFormat = paInt16;
            format_.sample = SampleFormat::Int16;
            format_.bytesPerSample = 2;
            e = Pa_IsFormatSupported(&in, nullptr, rate);
            if (e != paFormatIsSupported) return fail(failure, "the microphone's format", e);
        }
        format_.rate = static_cast<std::int32_t>(rate);
        format_.channels = in.channelCount;
        // At 48000 Hz this is 960 frames, at 44100 Hz 882; the lower bound of 1 matters for rates
        // under 50.
        period_ = std::max<long>(format_.rate / 50, 1);  // 20 ms

        // No callback is passed, which makes this a blocking stream, the kind that Pa_ReadStream
        // needs.
        e = Pa_OpenStream(&stream_, &in, nullptr, rate, static_cast<unsigned long>(period_), paClipOff, nullptr,
                          nullptr);
        if (e != paNoError) {
            // fail() calls close(), which must not stop or close a stream that never opened.
            stream_ = nullptr;
            return fail(failure, "the microphone won't open", e);
        }
        const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream_);
        latency_ = streamInfo && std::isfinite(streamInfo->inputLatency) ? streamInfo->inputLatency : 0.0;
        e = Pa_StartStream(stream_);
        if (e != paNoError) return fail(failure, "the microphone won't start", e);
        // Room for one packet: 960 stereo float frames take 960 x 2 x 4 = 7680 bytes. next()
        // reuses it, so each packet overwrites the one before.
        buffer_.resize(static_cast<std::size_t>(period_) * static_cast<std::size_t>(format_.channels) *
                       static_cast<std::size_t>(format_.bytesPerSample));
        return true;
    }

    std::string name() override { return name_; }
    CaptureFormat format() override { return format_; }

    bool wait(int timeoutMs) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            if (lostCode_ != 0) return false;  // seen by a read
            const long available = stream_ ? Pa_GetStreamReadAvailable(stream_) : -1;
            // Checked before the stream's activity, so a full packet already waiting is still
            // delivered after the stream has stopped.
            if (available >= period_) return true;
            if (available < 0 || (stream_ && Pa_IsStreamActive(stream_) != 1)) {
                // A negative count is itself a PortAudio error code; a stream that merely went
                // inactive has none, so it gets paStreamIsStopped.
                lostCode_ = available < 0 ? available : static_cast<long>(paStreamIsStopped);
                return false;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool next(CapturePacket& packet) override {
        if (!stream_ || lostCode_ != 0) return false;
        // An error here is the device going as much as one seen by wait():
        // PortAudio reports a failed restart once, then shows a stream that
        // is still active with nothing to read.
        const long available = Pa_GetStreamReadAvailable(stream_);
        if (available < 0) lostCode_ = available;
        // Also covers the negative error values. With a full period waiting, the read below has no
        // need to block.
        if (available < period_) return false;
        const PaError e = Pa_ReadStream(stream_, buffer_.data(), static_cast<unsigned long>(period_));
        // An overflow means that earlier input was lost, but the buffer has been filled, so the
        // packet is kept and only its time is marked unreliable.
        if (e != paNoError && e != paInputOverflowed) {
            lostCode_ = e;
            return false;
        }
        // The newest frame read reached us about one input latency ago; what
        // still waits in the device came after it.
        const long waiting = Pa_GetStreamReadAvailable(stream_);
        if (waiting < 0) lostCode_ = waiting;  // this packet is whole; the next wait reports the loss
        const long after = std::max<long>(waiting, 0);
        packet.data = buffer_.data();
        packet.frames = static_cast<std::size_t>(period_);
        packet.silent = false;
        packet.timeError = e == paInputOverflowed;
        // Steps back from now over the latency, the frames still waiting and this packet. At 48000
        // Hz with 10 ms latency and 480 frames waiting, the first frame dates from 10 + 30 = 40 ms
        // ago.
        packet.time = audio::nowSeconds() - latency_ - static_cast<double>(period_ + after) / format_.rate;
        return true;
    }

    bool lost(CaptureFailure& failure) override {
        if (lostCode_ == 0) return false;
        failure.step = "the microphone's capture";
        failure.code = lostCode_;
        return true;
    }

    // Can be called repeatedly, as fail(), the capture thread and the destructor may all do: each
    // part is released once and then marked as gone. The stream goes first, since it needs the
    // library.
    void close() override {
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        if (initialized_) {
            audio::releasePortAudio();
            initialized_ = false;
        }
    }

private:
    // Stores the code before closing, so cleaning up can't replace the reason, and returns false
    // for open() to pass on.
    bool fail(CaptureFailure& failure, const char* step, PaError code) {
        failure.step = step;
        failure.code = code;
        close();
        return false;
    }

    bool initialized_ = false;
    PaStream* stream_ = nullptr;
    std::string name_;
    CaptureFormat format_;
    long period_ = 320;
    double latency_ = 0;
    // 0 while the device works. Nothing sets it back to 0, so a loss is final for this object.
    long lostCode_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace

// Nothing is opened yet; a missing microphone shows only when open() is called.
std::unique_ptr<CaptureDevice> openDefaultCaptureDevice() { return std::make_unique<PortAudioCapture>(); }

}  // namespace voice
