#pragma once

// Wreck descriptions and the layout every peer expands from one, draw for draw.

#include <cstdint>
#include <string>
#include <vector>

#include "game/records.hpp"
#include "game/vec2.hpp"

namespace game {

// (v.x cos a - v.y sin a, v.x sin a + v.y cos a).
Vec2 rotate(Vec2 v, float a);
Vec2 closestPointOnSegment(Vec2 p, Vec2 a, Vec2 b);

struct WreckWall {
    Vec2 a;
    Vec2 b;
    float height = 0.0f;  // above the seabed; collisions ignore it
};

// A rotated rectangle.
struct WreckRoom {
    Vec2 center;
    float halfLength = 0.0f;  // along the hull
    float halfWidth = 0.0f;   // across the hull
    float angle = 0.0f;       // the hull angle
    std::string name;
    bool unstable = false;    // may collapse

    bool contains(Vec2 p) const;
};

struct WreckItem {
    uint8_t kind = PURSE;
    uint8_t sub = 0;  // equipment index for EQUIPMENT, else 0
    Vec2 pos;
};

struct EelLair {
    Vec2 pos;  // on a side wall
    Vec2 dir;  // unit direction into the hull, in which the eel strikes
};

class Wreck {
public:
    // A default layout (no walls, rooms or items).
    Wreck() = default;
    // Expands a description; the same description always gives the same layout.
    explicit Wreck(const WreckSpec& spec);

    float seabedHeight(Vec2 p) const;
    bool insideHull(Vec2 p) const;
    // A room index, or -1.
    int roomAt(Vec2 p) const;
    // Moves a round body by a displacement, pushing it out of the walls.
    Vec2 pushOutOfWalls(Vec2 from, Vec2 move, float radius) const;

    int32_t seed = 0;
    uint16_t hazards = 0;
    uint8_t story = 0;
    std::string name;
    std::string blurb;

    float depth = 15.0f;
    Vec2 boatPoint{0.0f, 4.0f};  // never moved by the generator
    Vec2 hullCenter;
    float hullAngle = 0.0f;
    float halfLength = 16.0f;  // stern at hull x = -L, bow point at x = L
    float halfWidth = 5.0f;
    std::vector<WreckWall> walls;
    std::vector<WreckRoom> rooms;  // stern to bow
    std::vector<WreckItem> items;
    std::vector<EelLair> eelLairs;
    Vec2 sharkCenter;
    float sharkRadius = 14.0f;
    Vec2 surgeDir{1.0f, 0.0f};
};

// The campaign's random wrecks: dive index d of a voyage of n dives, variant v.
WreckSpec makeRandomWreck(uint32_t campaignSeed, int32_t dive, uint32_t variant, int32_t length);
// The final story wreck of campaign n.
WreckSpec makeStoryWreck(int32_t n);

// Furthest an item may lie from the boat point and still be grabbed: the
// standard hose paid out in full plus the grab distance.
constexpr float kItemReach = 30.0f + 1.8f;

}  // namespace game
