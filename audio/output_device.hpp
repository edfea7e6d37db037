#pragma once
// Where the output engine's mix goes: the system's default output device
// through PortAudio, or a memory device that a test pulls by hand.

#include <cstdint>
#include <functional>
#include <memory>

namespace audio {

class OutputEngine;

enum class OutputError {
    None,
    Unavailable,  // the audio library could not start
    NoDevice,     // no output device, or it would not open
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Channel count of the device's frames (1 to 8).
    virtual int channels() const = 0;
    // Most source voices an engine on this device may hold.
    virtual int voiceLimit() const { return 256; }
    // Starts taking mixed 48 kHz frames from `engine`; null stops, and
    // returns only once no mix of the old engine runs any more.
    virtual void attach(OutputEngine* engine) = 0;
    // Seconds from a frame being mixed to it being heard, as the device
    // reports it; 0 when it cannot say.
    virtual double latency() const { return 0; }
    // Times the device ran out of frames since it opened.
    virtual std::uint64_t underruns() const { return 0; }
};

// Opens a device for an engine, or gives null and says why.
using OutputOpener = std::function<std::shared_ptr<OutputDevice>(OutputError& error)>;

// The default output device at 48 kHz, mono or stereo, mixed on a thread of
// its own. Null with Unavailable or NoDevice when there is none.
std::shared_ptr<OutputDevice> openDefaultOutput(OutputError& error);

// An opener that always fails with `error`.
OutputOpener failingOutput(OutputError error);

}  // namespace audio
