#pragma once
// Turns 16 kHz mono audio into one frame per 10 ms hop (level, noise floor,
// periodicity, voiced) and sung attacks (onsets). Output is held back 24 hops
// so that later evidence can still confirm or undo a voice.

#include <cstdint>
#include <deque>
#include <vector>

#include "voice/biquad.hpp"

namespace voice {

struct AnalysisFrame {
    double time = 0;         // capture clock, first sample of the hop
    float level = -120;      // dB of the high-passed hop
    float floor = -70;       // noise floor after this hop, dB
    float periodicity = 0;   // 0..1
    bool voiced = false;
};

struct Onset {
    double time = 0;         // capture clock
    float strength = 0;      // dB
};

class Analyzer {
public:
    struct Settings {
        float onMargin = 10;               // dB above the floor to start a voice
        float offMargin = 6;               // dB above the floor to keep it
        float minLevel = -62;              // absolute dB a starting voice must pass
        float periodicityThreshold = 0.4f;
        std::int32_t minOnHops = 3;
        std::int32_t hangoverHops = 14;
        float accentRise = 6;              // dB rise that makes an accent
    };

    enum class State : std::int32_t { Quiet = 0, Attack = 1, Voiced = 2, Release = 3 };

    struct Candidate {
        double time = 0;
        float strength = 0;
        std::uint64_t hop = 0;
    };

    static constexpr int kSampleRate = 16000;
    static constexpr int kHop = 160;
    static constexpr int kKeepPending = 24;

    Analyzer() : Analyzer(Settings{}) {}
    explicit Analyzer(const Settings& settings);

    void reset();
    // One chunk stamped with the capture time of its first sample.
    void feed(const float* samples, std::size_t count, double time);
    // Appends the released frames and onsets and empties the analyzer's own.
    void takeEvents(std::vector<AnalysisFrame>& frames, std::vector<Onset>& onsets);

    State state() const { return state_; }
    float level() const { return level_; }
    float noiseFloor() const { return floor_; }
    const Settings& settings() const { return settings_; }

private:
    void analyzeHop(const float* hop, double time);
    void flush(std::size_t keep);
    void mark(std::uint64_t from, std::uint64_t to, bool voiced);
    AnalysisFrame* pending(std::uint64_t hop);

    State state_ = State::Quiet;
    Settings settings_;
    Biquad hp1_, hp2_;
    std::vector<float> input_;
    double inputTime_ = 0;
    std::vector<float> window_;             // 320 values at 8 kHz, oldest first
    std::deque<AnalysisFrame> pending_;     // hop i at i - released_
    std::deque<float> lastLevels_;          // newest 4
    std::deque<float> history_;             // smoothed levels, at most 800
    bool steady_ = false;
    float steadyLevel_ = -120;
    std::int32_t voicedRun_ = 0;
    std::deque<float> energies_;            // newest 4 mean squares
    std::vector<AnalysisFrame> outFrames_;
    std::vector<Onset> outOnsets_;
    std::vector<Candidate> candidates_;
    std::uint64_t hops_ = 0;
    std::uint64_t released_ = 0;
    float floor_ = -70;
    float level_ = -120;
    std::int32_t stateHops_ = 0;
    std::uint64_t stateBegin_ = 0;
    bool rising_ = false;
    double lastOnset_ = -1e9;
    std::vector<float> filtered_;           // scratch for one hop
};

// States in which a voice counts as sounding (meter, HUD, voice hold).
inline bool isVoiceState(Analyzer::State s) {
    return s == Analyzer::State::Voiced || s == Analyzer::State::Release;
}

}  // namespace voice
