/*
 * Puts mixing under the caller's control: pull() has the attached engine render on the calling
 * thread, and one mutex covers both the engine pointer and the whole render.
 */
#include "audio/output_memory.hpp"

#include <algorithm>

#include "audio/output_engine.hpp"

namespace audio {

MemoryOutput::MemoryOutput(int channels, int voiceLimit)
    : channels_(std::clamp(channels, 1, 8)), voiceLimit_(voiceLimit) {}

// Shares pull()'s mutex, so detaching with null waits for a render in progress, and no later pull
// reaches the old engine.
void MemoryOutput::attach(OutputEngine* engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
}

bool MemoryOutput::attached() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

void MemoryOutput::pull(float* out, int frames) {
    std::lock_guard lock(mutex_);
    if (engine_)
        engine_->render(out, frames);
    else
        std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * channels_, 0.0f);
}

// A negative count is treated as zero and gives an empty vector.
std::vector<float> MemoryOutput::pull(int frames) {
    std::vector<float> out(static_cast<std::size_t>(std::max(frames, 0)) * static_cast<std::size_t>(channels_));
    pull(out.data(), std::max(frames, 0));
    return out;
}

OutputOpener MemoryOutput::opener(std::shared_ptr<MemoryOutput> device) {
    return [device](OutputError& error) -> std::shared_ptr<OutputDevice> {
        error = OutputError::None;
        return device;
    };
}

OutputOpener failingOutput(OutputError error) {
    return [error](OutputError& why) -> std::shared_ptr<OutputDevice> {
        why = error;
        return nullptr;
    };
}

}  // namespace audio
