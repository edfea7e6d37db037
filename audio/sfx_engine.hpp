#pragma once
// Short sound effects and the looping ambience beds, on an output engine of
// their own: a pool of 24 one-shot voices and any number of loops. Clips are
// played in place, so they must outlive the engine's voices. Main thread
// only; without an output device everything runs silent.

#include <atomic>
#include <memory>
#include <vector>

#include "audio/clip.hpp"
#include "audio/output_engine.hpp"
#include "audio/underrun_log.hpp"

namespace audio {

class SfxEngine {
public:
    static constexpr int kVoices = 24;

    struct Loop {
        SourceVoice* voice = nullptr;
        float volume = 0;  // as applied now
        float target = 0;  // 0..1
    };

    // A handle with its record allocated; nothing is opened.
    static SfxEngine create() { return SfxEngine(); }
    SfxEngine();
    ~SfxEngine();
    SfxEngine(SfxEngine&&) noexcept;
    SfxEngine& operator=(SfxEngine&&) noexcept;

    // Opens the output and makes the one-shot voices; false (running silent,
    // after one message on stderr) when there is no output.
    bool start(const OutputOpener& open = openDefaultOutput);
    // Allows playback and applies the master volume.
    void resume();
    bool isRunning() const;
    // An output engine exists (started and not silent).
    bool isAvailable() const;
    // Stores clamp(volume, 0, 1) squared; applied while running.
    void setMasterVolume(float volume);

    // Plays a clip once on an idle voice, or steals the next one.
    void playOneShot(const Clip& clip, float volume, float pan, float muffle, float pitch);
    // An endless loop of the clip at volume 0; its index, or -1.
    int startLoop(const Clip& clip);
    void setLoopTarget(int loop, float volume);
    void setLoopGain(float gain);
    // Moves every loop's volume toward its target: k = 1 - e^(-dt rate).
    // Once per frame; it also logs the output's underruns.
    void updateLoops(float dt, float rate);
    // Cuts every one-shot; the loops go on.
    void stopAll();
    // Releases every voice and the output; may run again.
    void shutdown();
    // shutdown, then frees the record.
    void destroy();

    // For tests and tools.
    OutputEngine* output() const;
    SourceVoice* oneShotVoice(int slot) const;
    int nextVoice() const;
    float masterGain() const;
    const std::vector<Loop>& loops() const;

private:
    struct Record {
        std::unique_ptr<OutputEngine> engine;
        SourceVoice* voices[kVoices] = {};
        int nextVoice = 0;
        std::atomic<bool> running{false};
        std::atomic<float> masterVolume{1.0f};
        int outputChannels = 2;
        std::vector<Loop> loops;
        float loopGain = 1.0f;
        UnderrunLog underrunLog{"sound effects"};
    };
    std::unique_ptr<Record> r_;
};

}  // namespace audio
