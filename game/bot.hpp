#pragma once

// The automatic player: decides, once per frame, the held controls and the
// commands of whatever posts the local player holds, and hands them to the
// link exactly as a human player's input would go.

#include <cstdint>
#include <vector>

#include "game/link.hpp"
#include "game/records.hpp"
#include "game/rng.hpp"
#include "game/vec2.hpp"
#include "song/schedule.hpp"

namespace game {

class Bot {
public:
    // Goals of the diver besides an item index.
    static constexpr int32_t kNoGoal = -2;
    static constexpr int32_t kGoalBasket = -10;  // the boat point, to put the carried item in
    static constexpr int32_t kGoalLeave = -20;   // the boat point, to go up
    // A toggling order is not repeated until the lobby shows it, or this long.
    static constexpr double kToggleWait = 1.0;

    explicit Bot(uint32_t seed);

    void tick(Link& link, double now, float dt);
    // Haul-up rope signals among the link's new events.
    void countHaulSignals(const std::vector<Event>& events);

    // True once per beat, within 0.06 s after it; `memory` holds the last beat acted on.
    static bool onNewBeat(const song::Schedule& schedule, double t, int64_t& memory);
    static float headingTo(Vec2 from, Vec2 to);
    void planPath(const Wreck& wreck, Vec2 from, Vec2 to);

    float skill = 0.9f;
    uint8_t voiceLevel = 0;

    // Read by tests and the HUD's debug line.
    const std::vector<Vec2>& path() const { return path_; }
    int32_t goal() const { return goal_; }
    int32_t haulSignals() const { return haulSignals_; }
    bool leaving() const { return leaving_; }
    const std::vector<Vec2>& trail() const { return trail_; }

    // The diver's own way since it left the boat point, a point every metre
    // at most this many: walked back when the grid finds no way home.
    static constexpr size_t kTrailPoints = 2000;
    // Unstick turns without reaching the boat point before the trail is taken.
    static constexpr int kStuckTurns = 3;

private:
    struct Frame;  // what one tick reads

    void send(Link& link, uint8_t kind, int16_t arg = 0, float value = 0.0f, Vec2 pos = {});
    void diverStep(Link& link, const Frame& f, Control& c, float dt);
    void bottomStep(Link& link, const Frame& f, Control& c, float dt);
    void crewStep(Link& link, const Frame& f, Control& c);
    void captainStep(Link& link, const Frame& f);

    Rng rng_;
    int64_t winchBeat_ = -1;
    int64_t pullBeat_ = -1;
    double actionTime_ = 0.0;
    int32_t haulSignals_ = 0;
    bool acted_ = false;
    uint8_t lastPhase_ = LOBBY;
    double phaseStart_ = 0.0;
    double answerTime_ = -1.0;
    double anchorTime_ = -1.0;
    double bellTime_ = 0.0;
    double signalTime_ = 0.0;
    int32_t markersSet_ = 0;
    std::vector<Vec2> path_;
    Vec2 lastPos_;
    float stuckTime_ = 0.0f;
    float unstickTime_ = 0.0f;
    Vec2 unstickDir_;
    std::vector<Vec2> trail_;
    int stuckTurns_ = 0;
    bool retracing_ = false;
    bool leaving_ = false;
    bool haulSignalSent_ = false;
    int32_t goal_ = kNoGoal;
    // The silence order last sent and when, until the lobby shows it.
    int silenceWanted_ = -1;
    double silenceSentAt_ = 0.0;
};

}  // namespace game
