#include "game/bot_nav.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

namespace game {

float segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const float u = std::clamp(dot(p - a, d) / std::max(dot(d, d), 1e-9f), 0.0f, 1.0f);
    return distance(p, a + d * u);
}

const NavGrid& NavGrid::forWreck(const Wreck& w) {
    static NavGrid grid;
    if (!grid.built_ || grid.key_ != keyOf(w)) grid.build(w);
    return grid;
}

uint64_t NavGrid::keyOf(const Wreck& w) {
    // Seed and story flag side by side: no two wrecks share a key.
    return (static_cast<uint64_t>(static_cast<uint32_t>(w.seed)) << 8) | (w.story != 0 ? 1u : 0u);
}

void NavGrid::build(const Wreck& w) {
    built_ = true;
    key_ = keyOf(w);
    origin_ = w.boatPoint - Vec2{kHalfExtent, kHalfExtent};
    size_ = kSize;
    cells_.assign(static_cast<size_t>(kSize) * kSize, 0);
    // Only walls that come near the grid at all need testing per cell; each
    // wall is tested over the block of cells its clearance box touches.
    for (const WreckWall& wall : w.walls) {
        const float lo[2] = {std::min(wall.a.x, wall.b.x) - kClearance, std::min(wall.a.y, wall.b.y) - kClearance};
        const float hi[2] = {std::max(wall.a.x, wall.b.x) + kClearance, std::max(wall.a.y, wall.b.y) + kClearance};
        const int c0 = std::max(0, static_cast<int>(std::floor((lo[0] - origin_.x) / kCellSize)));
        const int r0 = std::max(0, static_cast<int>(std::floor((lo[1] - origin_.y) / kCellSize)));
        const int c1 = std::min(kSize - 1, static_cast<int>(std::floor((hi[0] - origin_.x) / kCellSize)));
        const int r1 = std::min(kSize - 1, static_cast<int>(std::floor((hi[1] - origin_.y) / kCellSize)));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const int i = r * kSize + c;
                uint8_t& cell = cells_[static_cast<size_t>(i)];
                if (cell == 2) continue;
                const float d = segmentDistance(cellCentre(i), wall.a, wall.b);
                if (d < kSolid)
                    cell = 2;
                else if (d < kClearance)
                    cell = 1;
            }
    }
}

int NavGrid::cellOf(Vec2 p) const {
    if (size_ == 0 || !isFinite(p)) return -1;
    // Floored, so points just below the low edges fall outside.
    const float cx = std::floor((p.x - origin_.x) / kCellSize);
    const float cy = std::floor((p.y - origin_.y) / kCellSize);
    if (!(cx >= 0.0f && cx < static_cast<float>(size_) && cy >= 0.0f && cy < static_cast<float>(size_))) return -1;
    return static_cast<int>(cy) * size_ + static_cast<int>(cx);
}

Vec2 NavGrid::cellCentre(int i) const {
    const int n = size_ > 0 ? size_ : kSize;
    return Vec2{(static_cast<float>(i % n) + 0.5f) * kCellSize + origin_.x,
                (static_cast<float>(i / n) + 0.5f) * kCellSize + origin_.y};
}

namespace {

// A* from cell `start` to cell `goal`: the reached cell and the parents, or
// -1. A tight search also crosses blocked cells that are not solid, each
// step into one costing three times as much.
int search(const NavGrid& grid, int start, int goal, bool tight, std::vector<int>& parent) {
    const int n = grid.size();
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<double> g(count, 1e30);
    parent.assign(count, -1);
    using Entry = std::pair<double, int>;  // (f, cell), smallest first
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    g[static_cast<size_t>(start)] = 0.0;
    open.push({0.0, start});
    const Vec2 goalCentre = grid.cellCentre(goal);

    int reached = -1;
    for (int removals = 0; removals < n * n && !open.empty(); ++removals) {
        const int cur = open.top().second;
        open.pop();
        if (cur == goal || distance(grid.cellCentre(cur), goalCentre) <= 0.8f) {
            reached = cur;
            break;
        }
        const int cx = cur % n;
        const int cy = cur / n;
        const double gc = g[static_cast<size_t>(cur)];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const int x = cx + dx;
                const int y = cy + dy;
                if (x < 0 || y < 0 || x >= n || y >= n) continue;
                const int nb = y * n + x;
                double step = (dx != 0 && dy != 0) ? 1.414 : 1.0;
                if (nb != goal && grid.blocked(nb)) {
                    if (!tight || grid.solid(nb)) continue;
                    step *= 3.0;
                }
                const double ng = gc + step;
                if (ng >= g[static_cast<size_t>(nb)]) continue;
                g[static_cast<size_t>(nb)] = ng;
                parent[static_cast<size_t>(nb)] = cur;
                open.push({ng + distance(grid.cellCentre(nb), goalCentre) / NavGrid::kCellSize, nb});
            }
    }
    return reached;
}

}  // namespace

std::vector<Vec2> findPath(const NavGrid& grid, Vec2 from, Vec2 to) {
    const int start = grid.cellOf(from);
    const int goal = grid.cellOf(to);
    if (start < 0 || goal < 0) return {to};
    std::vector<int> parent;
    int reached = search(grid, start, goal, false, parent);
    if (reached < 0) reached = search(grid, start, goal, true, parent);
    if (reached < 0) return {to};

    // The cells from the reached one back to the start, the start excluded.
    std::vector<int> chain;
    for (int c = reached; c != start && c >= 0; c = parent[static_cast<size_t>(c)]) chain.push_back(c);
    std::vector<Vec2> path;
    for (size_t k = chain.size(); k-- > 0;)
        if (k % 3 == 0 || k + 1 == chain.size()) path.push_back(grid.cellCentre(chain[k]));
    path.push_back(to);
    return path;
}

}  // namespace game
