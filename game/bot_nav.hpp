#pragma once

// Where the bot's diver can swim: a walkability grid around the boat point of
// one wreck, and the path search over it.

#include <cstdint>
#include <vector>

#include "game/vec2.hpp"
#include "game/wreck.hpp"

namespace game {

// Distance from p to the segment a-b.
float segmentDistance(Vec2 p, Vec2 a, Vec2 b);

class NavGrid {
public:
    static constexpr int kSize = 200;            // cells a side
    static constexpr float kCellSize = 0.5f;     // 100 x 100 units
    static constexpr float kHalfExtent = 50.0f;  // from the boat point
    static constexpr float kClearance = 0.6f;    // cell centres nearer a wall are blocked
    // Nearer than this no diver fits (its radius is 0.4), and no diagonal
    // step between two such cells can cross a wall (0.707 / 2 < 0.42).
    static constexpr float kSolid = 0.42f;

    // The program's one grid, rebuilt when a wreck of another (seed, story)
    // is asked for. Main thread only.
    static const NavGrid& forWreck(const Wreck& w);

    // Builds this grid for a wreck, whatever it held before.
    void build(const Wreck& w);
    // The (seed, story) pair a grid serves.
    static uint64_t keyOf(const Wreck& w);

    // Cell index, or -1 outside the grid.
    int cellOf(Vec2 p) const;
    Vec2 cellCentre(int i) const;
    bool blocked(int i) const { return cells_[static_cast<size_t>(i)] != 0; }
    // Blocked, and too near a wall even for a tight squeeze.
    bool solid(int i) const { return cells_[static_cast<size_t>(i)] == 2; }
    int size() const { return size_; }

private:
    bool built_ = false;
    uint64_t key_ = 0;
    Vec2 origin_;
    int size_ = 0;
    std::vector<uint8_t> cells_;  // row by row, 1 blocked, 2 solid
};

// A* from `from` to `to`: waypoints (every third cell of the way and the last
// one before the start), ending with `to` itself. When the free cells hold no
// way (a door narrower than the clearance, a diver pressed into a corner) the
// search runs again through blocked cells that are not solid, at a higher
// cost. Just [to] when either end lies outside the grid or neither search
// finds a way within its bound.
std::vector<Vec2> findPath(const NavGrid& grid, Vec2 from, Vec2 to);

}  // namespace game
