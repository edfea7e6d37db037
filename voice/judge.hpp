#pragma once
// Scores how the local player sings his part: the attack of every line, the
// voiced fraction of every beat and the release, in song time. Also tunes the
// voice latency from the timing of good attacks.

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "song/schedule.hpp"
#include "voice/analyzer.hpp"

namespace voice {

struct BeatScore {
    std::int64_t beat = 0;
    float score = 0;  // 0..1
};

struct LineResult {
    std::int64_t counter = 0;
    std::uint8_t part = 0;      // the line's song::Part
    bool onsetFound = false;
    float offset = 0;           // onset minus first note, seconds
    float attack = 0;
    float voicedFraction = 0;
    float release = 1;          // 0.75..1
    bool noBreath = false;
};

struct LineScore {
    std::int64_t counter = 0;
    float score = 0;            // attack x voiced fraction x release
    float offset = 0;
    bool onsetFound = false;
};

inline LineScore toLineScore(const LineResult& r) {
    return LineScore{r.counter, r.attack * r.voicedFraction * r.release, r.offset, r.onsetFound};
}

// A score as one byte on the wire: clamped to [0, 1] first, NaN as 0.
std::uint8_t scoreByte(float score);

class Judge {
public:
    struct Settings {
        float timingTolerance = 0.1f;
        float timingSoftness = 0.11f;
        float earlyWindow = 0.3f;
        float lateWindow = 0.4f;
        float heldOverScore = 0.25f;
        float lateAttackScore = 0.2f;
        float releaseGrace = 0.25f;
        float releaseWindow = 0.6f;
        float releaseFloor = 0.75f;
        float breathThreshold = 0.35f;
        float breathPenalty = 0.4f;
        float heldLookback = 0.22f;
        float heldFactor = 0.5f;
        float minBreathGap = 1.6f;
        float fullVoicedFraction = 0.7f;
    };

    struct TrackedLine {
        song::LineOccurrence occ;
        bool attackDone = false;
        bool releaseDone = false;
        LineResult result;
        std::int64_t nextBeat = 0;
        std::int64_t lastBeat = 0;
    };

    Judge() = default;
    explicit Judge(const Settings& s) : settings(s) {}

    Settings settings;
    // Written directly by the owner.
    const song::Schedule* schedule = nullptr;  // not owned
    std::uint8_t part = 0;                     // 0 none, 1 solo singer, 2 chorus singer
    double clockOffset = 0;                    // song time minus capture time
    double judgeFrom = -1e18;                  // lines whose first note is earlier are not judged
    float latency = 0.06f;
    float configuredLatency = 0.06f;
    float autoLatencyRange = 0.12f;
    bool autoLatency = true;

    void reset();
    // This frame's analyzer output, capture-clock times.
    void feed(const std::vector<AnalysisFrame>& frames, const std::vector<Onset>& onsets);
    void update();
    std::vector<BeatScore> takeBeatScores();
    std::vector<LineResult> takeLineResults();

    // Fraction of voiced frames in the song-time interval [a, b).
    float voicedFraction(double a, double b) const;
    bool isVoicedAt(double t) const;
    // Spans [first voiced time, last voiced time + 0.01) of each voiced run
    // from the first frame at or after t.
    void voicedRuns(double t, std::vector<std::pair<double, double>>& out) const;

    double judgedUntil() const { return judgedUntil_; }
    std::size_t frameCount() const { return frames_.size(); }

private:
    bool finished(std::int64_t counter) const;
    void track(const song::LineOccurrence& occ);
    void scoreAttack(TrackedLine& line);
    void scoreRelease(TrackedLine& line);
    std::size_t firstFrameAtOrAfter(double t) const;

    std::deque<AnalysisFrame> frames_;  // song time
    std::deque<Onset> onsets_;          // song time
    double judgedUntil_ = -1e18;
    std::map<std::int64_t, TrackedLine> tracked_;
    std::set<std::int64_t> finished_;   // newest 16 counters
    std::int64_t finishedBelow_ = std::numeric_limits<std::int64_t>::min();
    std::vector<BeatScore> beatScores_;
    std::vector<LineResult> lineResults_;
    std::deque<float> latencyOffsets_;  // newest 5
    std::vector<song::LineOccurrence> scratch_;
    std::vector<song::LineOccurrence> breathScratch_;
};

}  // namespace voice
