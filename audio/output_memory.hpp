#pragma once
// An output device in memory: nothing mixes until the caller pulls frames,
// so tests and tools hear exactly what the engine makes, frame by frame.

#include <memory>
#include <mutex>
#include <vector>

#include "audio/output_device.hpp"

namespace audio {

class MemoryOutput : public OutputDevice {
public:
    explicit MemoryOutput(int channels = 2, int voiceLimit = 256);

    int channels() const override { return channels_; }
    int voiceLimit() const override { return voiceLimit_; }
    void attach(OutputEngine* engine) override;

    // Mixes `frames` frames now and returns them interleaved; silence while
    // no engine is attached.
    std::vector<float> pull(int frames);
    // The same into a caller's buffer of frames x channels floats.
    void pull(float* out, int frames);
    bool attached() const;

    static OutputOpener opener(std::shared_ptr<MemoryOutput> device);

private:
    const int channels_;
    const int voiceLimit_;
    mutable std::mutex mutex_;
    OutputEngine* engine_ = nullptr;
};

}  // namespace audio
