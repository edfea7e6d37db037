#pragma once

// A synthetic singer that takes part through a link on its own: it sings the
// local player's part of the link's schedule with the voice synthesizer,
// listens to itself with an analyzer and a judge, and sends the judge's
// scores as the player's singing results.

#include <cstdint>
#include <vector>

#include "game/link.hpp"
#include "voice/analyzer.hpp"
#include "voice/judge.hpp"
#include "voice/synth.hpp"

namespace game {

class BotSinger {
public:
    // Every field of `settings` but the seed and the phase is copied.
    BotSinger(const voice::Synth::Settings& settings, uint32_t seed);

    // Once per frame; `now` is the local steady clock.
    void update(Link& link, double now);

    // 0..1: four times the latest block's peak.
    float level() const { return level_; }
    uint8_t part() const { return part_; }
    // Results sent so far (for tests and the log).
    int64_t beatScoresSent() const { return beatsSent_; }
    int64_t lineScoresSent() const { return linesSent_; }

private:
    void restart(const song::Schedule* schedule, double now);

    voice::Synth::Settings synth_;
    voice::Analyzer analyzer_;
    voice::Judge judge_;
    uint8_t part_ = 0;
    double scheduleStart_ = -1.0;
    double renderedUntil_ = 0.0;
    float level_ = 0.0f;
    int64_t beatsSent_ = 0;
    int64_t linesSent_ = 0;
    std::vector<float> samples_;
    std::vector<voice::AnalysisFrame> frames_;
    std::vector<voice::Onset> onsets_;
};

}  // namespace game
