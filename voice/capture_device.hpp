#pragma once
// The microphone as the capture thread sees it: open the default input in
// steps (each with its own error text), its name and format, then packets of
// interleaved samples with their capture times. The real device sits on
// PortAudio; tests script a fake one behind the same interface.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voice {

enum class SampleFormat : std::uint8_t { Float32, Int16, Int32, Other };

struct CaptureFormat {
    std::int32_t rate = 0;       // frames per second
    std::int32_t channels = 0;
    SampleFormat sample = SampleFormat::Float32;
    std::int32_t bytesPerSample = 4;  // of one channel's sample (3 for packed 24-bit)
};

// One packet of captured frames. `data` stays valid until the next call on
// the device.
struct CapturePacket {
    const void* data = nullptr;
    std::size_t frames = 0;
    bool silent = false;       // the device says: treat as zeros
    bool timeError = false;    // the device says: the time is unreliable
    double time = 0;           // capture time of the first frame on the
                               // steady clock's base; 0 = none
};

// A failed open step: the text shown to the player and the device's code.
struct CaptureFailure {
    std::string step;
    long code = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // Opens and starts the default input. On failure fills `failure` with the
    // failed step ("no audio devices", "no microphone", "the microphone won't
    // open", "the microphone's format", "the microphone won't start",
    // "the microphone's event", "the microphone's capture").
    virtual bool open(CaptureFailure& failure) = 0;
    // The device's name for the player; empty when it has none.
    virtual std::string name() = 0;
    virtual CaptureFormat format() = 0;
    // Waits at most `timeoutMs` for captured audio; false when none came.
    virtual bool wait(int timeoutMs) = 0;
    // The next waiting packet; false when none is waiting or reading failed.
    virtual bool next(CapturePacket& packet) = 0;
    // True once the device has stopped for good (unplugged, its sound server
    // gone), with the failed step ("the microphone's capture") and code.
    virtual bool lost(CaptureFailure& failure) {
        (void)failure;
        return false;
    }
    // Stops the device; the destructor does too.
    virtual void close() = 0;
};

using CaptureDeviceFactory = std::function<std::unique_ptr<CaptureDevice>()>;

// The system's default input through PortAudio.
std::unique_ptr<CaptureDevice> openDefaultCaptureDevice();

// One packet to mono floats: each frame the mean of its channels; 32-bit
// float as is, 16-bit integer x 2^-15, 32-bit integer x 2^-31, any other
// format (or a silent packet) as zeros. Replaces `out`.
void packetToMono(const CapturePacket& packet, const CaptureFormat& format, std::vector<float>& out);

// The running capture-time estimate of one microphone: follows the device's
// packet times, smoothing small wander and jumping on large errors, or
// counts frames on from the steady clock when the device gives no time.
class PacketClock {
public:
    // The time of the packet's first frame; then advances by its frames.
    double onPacket(const CapturePacket& packet, std::int32_t rate, double now);
    bool started() const { return started_; }

private:
    bool started_ = false;
    double estimate_ = 0;
};

}  // namespace voice
