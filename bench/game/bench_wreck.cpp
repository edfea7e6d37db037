/*
 * Times the expansion of a wreck spec into its full layout, for random and for story wrecks, with
 * a new campaign number on each iteration.
 */
#include <benchmark/benchmark.h>

#include "game/wreck.hpp"

namespace {

// Every peer expands a wreck when the lobby names a new one.
void BM_RandomWreckLayout(benchmark::State& state) {
    uint32_t campaign = 1;
    for (auto _ : state) {
        game::Wreck w(game::makeRandomWreck(campaign, int32_t(campaign % 6), campaign % 2, 6));
        benchmark::DoNotOptimize(w.items.data());
        // Steps of two keep the campaign odd, so campaign % 2 stays 1 and campaign % 6 goes
        // through 1, 3 and 5.
        campaign += 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomWreckLayout);

void BM_StoryWreckLayout(benchmark::State& state) {
    int32_t campaign = 1;
    for (auto _ : state) {
        game::Wreck w(game::makeStoryWreck(campaign));
        benchmark::DoNotOptimize(w.items.data());
        campaign += 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoryWreckLayout);

}  // namespace
