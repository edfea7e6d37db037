#include <benchmark/benchmark.h>

#include <vector>

#include "game/bot_nav.hpp"
#include "game/wreck.hpp"

namespace {

std::vector<game::Wreck> wrecks() {
    std::vector<game::Wreck> list;
    for (uint32_t c = 1; c < 16; c += 2) list.emplace_back(game::makeRandomWreck(c, int32_t(c % 6), c % 2, 6));
    list.emplace_back(game::makeStoryWreck(1));
    return list;
}

// Once per wreck that a bot's diver steers in (target: under 5 ms).
void BM_NavGridBuild(benchmark::State& state) {
    const std::vector<game::Wreck> list = wrecks();
    game::NavGrid grid;
    size_t i = 0;
    for (auto _ : state) {
        grid.build(list[i++ % list.size()]);
        benchmark::DoNotOptimize(grid.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavGridBuild)->Unit(benchmark::kMillisecond);

// Across the whole wreck, from the boat point to its far corner.
void BM_PathAcrossWreck(benchmark::State& state) {
    const game::Wreck w(game::makeStoryWreck(1));
    game::NavGrid grid;
    grid.build(w);
    const game::Vec2 from = w.boatPoint;
    const game::Vec2 to = w.boatPoint + game::Vec2{-40.0f, 40.0f};
    for (auto _ : state) benchmark::DoNotOptimize(game::findPath(grid, from, to).size());
}
BENCHMARK(BM_PathAcrossWreck)->Unit(benchmark::kMillisecond);

// The worst case: a walled-in goal, so the search visits every cell it can
// reach before giving up.
void BM_PathUnreachable(benchmark::State& state) {
    game::Wreck w(game::makeStoryWreck(1));
    const game::Vec2 c = w.boatPoint + game::Vec2{30.0f, 30.0f};
    const game::Vec2 corners[4] = {{c.x - 2, c.y - 2}, {c.x + 2, c.y - 2}, {c.x + 2, c.y + 2}, {c.x - 2, c.y + 2}};
    for (int k = 0; k < 4; ++k) w.walls.push_back({corners[k], corners[(k + 1) % 4], 1.0f});
    game::NavGrid grid;
    grid.build(w);
    for (auto _ : state) benchmark::DoNotOptimize(game::findPath(grid, w.boatPoint, c).size());
}
BENCHMARK(BM_PathUnreachable)->Unit(benchmark::kMillisecond);

}  // namespace
