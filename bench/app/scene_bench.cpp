// Time of App::buildScene, the vertices and triangles of each world stream
// and the triangles drawn from those kept on the GPU, for the title view, a
// crew on deck and a deep, haunted shark dive on the story wreck with the
// line and the hose out.
#include "tests/app/scene_fixture.hpp"

#include <benchmark/benchmark.h>

namespace {

using scene_test::Fixture;

void run(benchmark::State& state, void (*setUp)(Fixture&)) {
    Fixture fx(true);
    setUp(fx);
    fx.app.frameClock = 10.0;
    render::Scene counted;
    for (int i = 0; i < 10; ++i) {  // warm-up: storage grows, the wreck is cached
        render::Scene scene;
        fx.app.buildScene(scene);
        fx.app.releaseScene(scene);
    }
    for (auto _ : state) {
        fx.app.runTime += 1.0f / 60.0f;
        fx.app.frameClock += 1.0 / 60.0;
        render::Scene scene;
        fx.app.buildScene(scene);
        benchmark::DoNotOptimize(scene.streams[0]);
        fx.app.releaseScene(scene);
    }
    static const char* names[render::StreamCount] = {"solid", "glow", "sea", "ghost", "columns"};
    double total = 0;
    for (int s = 0; s < render::StreamCount; ++s) {
        const double v = double(fx.app.world.streams[s].size());
        state.counters[names[s]] = v;
        total += v;
    }
    state.counters["triangles"] = total / 3;
    double kept = 0;
    for (const auto& ranges : fx.app.world.keptDraws.ranges)
        for (const render::KeptRange& r : ranges) kept += double(r.count);
    state.counters["kept_triangles"] = kept / 3;
}

void BM_BuildTitle(benchmark::State& s) { run(s, [](Fixture& fx) { fx.app.link.reset(); }); }
void BM_BuildDeck(benchmark::State& s) { run(s, [](Fixture& fx) { fx.deck(); }); }
void BM_BuildDive(benchmark::State& s) {
    run(s, [](Fixture& fx) {
        fx.dive();
        fx.app.ropeSignal = 3;
        fx.app.ropeSignalAge = 0.5f;
    });
}
BENCHMARK(BM_BuildTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildDeck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildDive)->Unit(benchmark::kMicrosecond);

}  // namespace
