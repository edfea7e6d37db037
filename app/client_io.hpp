#pragma once
// What the in-game client plays and reads, as three small interfaces: the
// sound effects, the music and remote-voice mix, and the window's input. The
// App fills them with the real engines and the window; tests record and feed
// their own.

#include "audio/music_mixer.hpp"
#include "audio/sfx_bank.hpp"
#include "audio/sfx_engine.hpp"
#include "audio/stream_audio.hpp"
#include "song/schedule.hpp"
#include "window/window.hpp"

#include <vector>

class SoundSeam {
public:
    virtual ~SoundSeam() = default;
    // One sound-bank slot played once.
    virtual void playOneShot(int clip, float volume, float pan, float muffle, float pitch) = 0;
    virtual void setLoopTarget(int loop, float volume) = 0;
};

class MixSeam {
public:
    virtual ~MixSeam() = default;
    virtual void setSchedule(const std::vector<song::Schedule::Entry>& entries) = 0;
    virtual void setClockOffset(double seconds) = 0;
    virtual void setParams(const audio::MixParams& params) = 0;
    // A remote player's voice: volume, low-pass cut-off, pan, band centre (0 none), 1/Q.
    virtual void setStreamParams(int slot, float volume, float cutoff, float pan, float bandCentre,
                                 float bandOneOverQ) = 0;
    virtual void pushStream(int slot, const float* samples, int count) = 0;
};

class InputSeam {
public:
    virtual ~InputSeam() = default;
    virtual void cursorPos(double& x, double& y) const = 0;
    virtual bool keyDown(int key) const = 0;
    virtual bool mouseDown(int button) const = 0;
    // The button went down during this frame's events (a click too short to
    // be seen held counts).
    virtual bool mousePressed(int button) const = 0;
    virtual void setMouseCaptured(bool captured) = 0;
    // The name the keyboard layout prints on a key, or null.
    virtual const char* keyName(int key) const = 0;
};

// The real ones, over the App's own members.
class EngineSound final : public SoundSeam {
public:
    EngineSound(audio::SfxEngine& sfx, audio::SfxBank& bank) : sfx_(sfx), bank_(bank) {}
    void playOneShot(int clip, float volume, float pan, float muffle, float pitch) override;
    void setLoopTarget(int loop, float volume) override { sfx_.setLoopTarget(loop, volume); }

private:
    audio::SfxEngine& sfx_;
    audio::SfxBank& bank_;
};

class EngineMix final : public MixSeam {
public:
    EngineMix(audio::MusicMixer& mixer, audio::StreamAudio& stream) : mixer_(mixer), stream_(stream) {}
    void setSchedule(const std::vector<song::Schedule::Entry>& entries) override { mixer_.setSchedule(entries); }
    void setClockOffset(double seconds) override { mixer_.setClockOffset(seconds); }
    void setParams(const audio::MixParams& params) override { mixer_.setParams(params); }
    void setStreamParams(int slot, float volume, float cutoff, float pan, float bandCentre,
                         float bandOneOverQ) override {
        stream_.setStreamParams(slot, volume, cutoff, pan, bandCentre, bandOneOverQ);
    }
    void pushStream(int slot, const float* samples, int count) override { stream_.pushStream(slot, samples, count); }

private:
    audio::MusicMixer& mixer_;
    audio::StreamAudio& stream_;
};

class WindowInput final : public InputSeam {
public:
    explicit WindowInput(window::Window& window) : window_(window) {}
    void cursorPos(double& x, double& y) const override { window_.cursorPos(x, y); }
    bool keyDown(int key) const override { return window_.keyDown(key); }
    bool mouseDown(int button) const override { return window_.mouseDown(button); }
    bool mousePressed(int button) const override { return window_.mousePressed(button); }
    void setMouseCaptured(bool captured) override { window_.setMouseCaptured(captured); }
    const char* keyName(int key) const override;

private:
    window::Window& window_;
};
