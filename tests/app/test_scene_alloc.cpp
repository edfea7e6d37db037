// Building the world allocates nothing once a scene has warmed up: the
// streams, the light lists and the schedule buffers keep their storage.

#include "tests/app/scene_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// Every new below goes to malloc, so free is the matching release; GCC cannot
// see that across the replaced operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using scene_test::Fixture;

long framesAllocations(Fixture& fx, int warmUp, int frames) {
    auto frame = [&] {
        fx.app.runTime += 1.0f / 60.0f;
        fx.app.frameClock += 1.0 / 60.0;
        render::Scene scene;
        fx.app.buildScene(scene);
        fx.app.releaseScene(scene);
    };
    for (int i = 0; i < warmUp; ++i) frame();
    const long before = allocations.load();
    for (int i = 0; i < frames; ++i) frame();
    return allocations.load() - before;
}

TEST(SceneAllocations, NoneAfterWarmUp) {
    struct Case {
        const char* name;
        void (*setUp)(Fixture&);
    };
    const Case cases[] = {
        {"title", [](Fixture& fx) { fx.app.link.reset(); }},
        {"deck", [](Fixture& fx) { fx.deck(); }},
        {"dive", [](Fixture& fx) {
             fx.dive();
             fx.app.ropeSignal = 3;
             fx.app.ropeSignalAge = 0.5f;
         }},
    };
    for (const Case& c : cases) {
        Fixture fx(true);
        c.setUp(fx);
        fx.app.frameClock = 10.0;  // inside the song
        EXPECT_GT(framesAllocations(fx, 0, 1), 0) << c.name << ": the first frame fills the streams";
        // Warm-up covers a whole sparkle and bubble cycle.
        EXPECT_EQ(framesAllocations(fx, 400, 100), 0) << c.name;
    }
}

}  // namespace
