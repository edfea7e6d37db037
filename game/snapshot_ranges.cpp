// What a client does to a host's snapshot after checking it: every number is
// brought into the range the game's own rules give it, so a value that is
// finite but absurd is drawn and heard as one the game could have made.

#include <algorithm>
#include <bitset>
#include <cmath>

#include "game/link.hpp"

namespace game {
namespace {

constexpr float kPi = 3.14159265358979f;

// The longest hose (the long-hose equipment; 30 m without it) and the
// shortest the hose post takes it in to: dive_diver.cpp.
constexpr float kLongestHose = 45.0f;
constexpr float kShortestHose = 2.0f;
// Air per second either way. Supply: a tempo of at most 240 (the song
// file's cap) x 5/96 x the pump's 1, x1.25 with the cylinder, x1.5 below a
// quarter of the air: 23.4. Use: at the deepest wreck, some 34.4 m down,
// (34.4/18 + 1) x 0.85, x1.15 moving, x1.35 carrying, x1.8 after the tide:
// 6.9. dive_singing.cpp.
constexpr float kMostAirFlow = 25.0f;
// The deck's height, where the diver stands out of the water, and how far
// the seabed lies above or below the wreck's depth (at most 0.37 m):
// dive_diver.cpp, wreck.cpp.
constexpr float kDeckHeight = 1.5f;
constexpr float kSeabedSwell = 0.5f;
// Everything of a dive lies near the boat point: the diver within the hose's
// length of it (dive_diver.cpp), items in the wreck and within the diver's reach, the shark
// on its 12 m circle about a point 6 m off it or going for the diver, the
// ghosts in the rooms, the lookout's markers inside +-80 m about the origin
// (commands.cpp). 100 m either way holds them all with room.
constexpr float kWorldReach = 100.0f;
// The rescue clock starts at 22 s and the dive ends when it runs out; the
// rescue is done at 100: dive_diver.cpp.
constexpr float kRescueSeconds = 22.0f;
constexpr float kRescueDone = 100.0f;
// The surge shows the seconds to its next change, a quiet spell of at most
// 55 s less the 8 s of warning: dive_hazards.cpp.
constexpr float kLongestSurgeWait = 60.0f;
// The phase timer makes the dive time; the tide ends a dive in minutes, so a
// day is far past any.
constexpr float kLongestDive = 86400.0f;
// Three ghosts haunt a wreck, five the story wreck: phases.cpp.
constexpr size_t kMostGhosts = 5;

float within(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// atan2 gives (-pi, pi]; the lamp's facing is any angle and means its wrap.
float wrapped(float a) { return std::remainder(a, 2.0f * kPi); }

Vec2 near(Vec2 p, Vec2 centre) {
    return {within(p.x, centre.x - kWorldReach, centre.x + kWorldReach),
            within(p.y, centre.y - kWorldReach, centre.y + kWorldReach)};
}

}  // namespace

void clampToGameRanges(Snapshot& s, const Wreck& w) {
    s.air = within(s.air, 0.0f, 100.0f);
    // Moves toward the crew's beat value (0 to 1) and falls to 0 in silence.
    s.pumpRate = within(s.pumpRate, 0.0f, 1.0f);
    s.airSupply = within(s.airSupply, 0.0f, kMostAirFlow);
    s.airUse = within(s.airUse, 0.0f, kMostAirFlow);
    // The winch lowers the line to the wreck's depth at most.
    s.rope = within(s.rope, 0.0f, w.depth);
    s.hoseLength = within(s.hoseLength, kShortestHose, kLongestHose);
    // The length less the diver's distance from the boat point, which the
    // hose bounds.
    s.hoseSlack = within(s.hoseSlack, 0.0f, s.hoseLength);
    s.diveTime = within(s.diveTime, 0.0f, kLongestDive);
    s.diverHeight = within(s.diverHeight, -(w.depth + kSeabedSwell), kDeckHeight);
    s.diverHeading = wrapped(s.diverHeading);
    s.sharkHeading = wrapped(s.sharkHeading);
    s.rescueTimer = within(s.rescueTimer, 0.0f, kRescueSeconds);
    s.rescueProgress = within(s.rescueProgress, 0.0f, kRescueDone);
    s.sharkInterest = within(s.sharkInterest, 0.0f, 1.0f);
    s.surgeTime = within(s.surgeTime, 0.0f, kLongestSurgeWait);
    s.patchProgress = within(s.patchProgress, 0.0f, 1.0f);
    for (float& calm : s.eelCalm) calm = within(calm, 0.0f, 1.0f);

    // The hose holds the diver within its length of the boat point.
    s.diverPos = near(s.diverPos, w.boatPoint);
    const Vec2 off = s.diverPos - w.boatPoint;
    const float d = length(off);
    if (d > s.hoseLength) s.diverPos = w.boatPoint + off * (s.hoseLength / d);
    s.sharkPos = near(s.sharkPos, w.boatPoint);
    for (Item& it : s.items) it.pos = near(it.pos, w.boatPoint);
    if (s.ghosts.size() > kMostGhosts) s.ghosts.resize(kMostGhosts);
    for (Vec2& g : s.ghosts) g = near(g, w.boatPoint);
    for (Vec2& m : s.markers) m = near(m, w.boatPoint);

    // An item goes into the basket once, and only while it fits its
    // capacity (dive_diver.cpp); the indices are bytes below the item count.
    std::bitset<256> seen;
    float load = 0.0f;
    size_t kept = 0;
    for (const uint8_t i : s.basket) {
        if (seen[i] || i >= s.items.size()) continue;
        seen[i] = true;
        const float weight = float(itemWeight(s.items[i].kind));
        if (load + weight > kBasketCapacity) continue;
        load += weight;
        s.basket[kept++] = i;
    }
    s.basket.resize(kept);
}

}  // namespace game
