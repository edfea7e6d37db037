// The French display text of one menu text; every drawn and measured menu
// text goes through it each frame. Allocations are counted per call: only
// the result (and on a prefix the rest) may allocate.
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.hpp"
#include "text/to_french.hpp"

namespace {

void run(benchmark::State& state, const std::string& text) {
    benchmark::DoNotOptimize(ui::toFrench(text));  // the tables are built once
    const long before = benchsupport::allocations();
    for (auto _ : state) {
        std::string out = ui::toFrench(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(benchsupport::allocations() - before), benchmark::Counter::kAvgIterations);
}

void BM_Label(benchmark::State& state) { run(state, "MOUSE SENSITIVITY"); }
BENCHMARK(BM_Label);
void BM_Counter(benchmark::State& state) { run(state, "2 OF 3"); }
BENCHMARK(BM_Counter);
void BM_PrefixAndReason(benchmark::State& state) {
    run(state, "COULD NOT JOIN: COULD NOT REACH THE HOST, DIRECTLY OR THROUGH THE RELAY");
}
BENCHMARK(BM_PrefixAndReason);
void BM_Miss(benchmark::State& state) { run(state, "PAS DE MICRO : --NO-MIC AND A LONGER DEVICE NAME"); }
BENCHMARK(BM_Miss);

}  // namespace
