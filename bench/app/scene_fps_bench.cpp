// Frames per second of the generated world (built and drawn every frame) at
// 1280 x 720 on lavapipe, against vkcube run in the same process's run on the
// same display: the ratio counter is our rate over vkcube's. vkcube is timed
// over 60 and 660 frames, so its start-up cancels out. Per frame: build_ms
// is the scene building, cpu_ms the renderer's own CPU work, of which
// upload_ms copies the frame's vertices to the GPU, and process_ms the CPU
// time of every thread of the process, lavapipe's included (a measure of
// the work that a busy machine disturbs less than the rate); triangles
// counts what is drawn, kept_triangles the part of it kept on the GPU. More
// frames, drawn with passes left out, print where a frame goes
// (frame_breakdown.hpp).
#include "bench/app/frame_breakdown.hpp"
#include "tests/app/scene_fixture.hpp"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace {

using scene_test::Fixture;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;

void useLavapipe() {
    const char* icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (!std::getenv("VK_ICD_FILENAMES")) setenv("VK_ICD_FILENAMES", icd, 1);
    if (!std::getenv("VK_DRIVER_FILES")) setenv("VK_DRIVER_FILES", std::getenv("VK_ICD_FILENAMES"), 1);
}

// Seconds vkcube takes for that many frames; negative when it cannot run.
double vkcubeSeconds(int frames) {
    const std::string count = std::to_string(frames);
    const char* argv[] = {"vkcube", "--width", "1280", "--height", "720", "--c", count.c_str(),
                          "--present_mode", "0", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int rc = posix_spawnp(&pid, "vkcube", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// CPU seconds of all the process's threads so far.
double processSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double vkcubeFps() {
    static const double fps = [] {
        useLavapipe();
        const double a = vkcubeSeconds(60), b = vkcubeSeconds(660);
        const double rate = a > 0 && b > a ? 600.0 / (b - a) : 0.0;
        std::fprintf(stderr, "vkcube: %.1f fps\n", rate);
        return rate;
    }();
    return fps;
}

struct Bench {
    Fixture fx{true};
    bool ok = false;
    Bench() {
        useLavapipe();
        try {
            window::Config c;
            c.title = "scene bench";
            c.width = kWidth;
            c.height = kHeight;
            c.startHidden = false;
            c.resizable = false;
            fx.app.window.create(c);
            const std::string dir = VN_PROGRAM_DIR;
            fx.app.renderer.init(fx.app.window, dir + "/shaders", dir + "/assets/fonts/andika_bold.ttf",
                                 dir + "/assets/fonts/im_fell.ttf", false);
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "scene bench: %s\n", e.what());
        }
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

void BM_Vkcube(benchmark::State& state) {
    const double fps = vkcubeFps();
    if (!(fps > 0)) {
        state.SkipWithError("vkcube did not run (is DISPLAY set, vulkan-tools installed?)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fps);
    state.counters["fps"] = fps;
}

void runScene(benchmark::State& state, const char* view, void (*setUp)(Fixture&), bool world = true) {
    Bench& b = bench();
    const double cube = vkcubeFps();
    if (!b.ok) {
        state.SkipWithError("no renderer (is DISPLAY set?)");
        return;
    }
    Fixture& fx = b.fx;
    fx.newLink();
    setUp(fx);
    fx.app.frameClock = 10.0;
    auto frame = [&](double& build, double& cpu, double& upload) {
        glfwPollEvents();
        fx.app.runTime += 1.0f / 60.0f;
        fx.app.frameClock += 1.0 / 60.0;
        const auto t0 = Clock::now();
        render::Scene scene;
        fx.app.buildScene(scene);
        build += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!world)
            for (auto& stream : scene.streams) stream = nullptr;
        fx.app.renderer.drawFrame(fx.app.window, scene);
        cpu += fx.app.renderer.lastFrameCpuSeconds;
        upload += fx.app.renderer.lastUploadSeconds;
        fx.app.releaseScene(scene);
    };
    double build = 0, cpu = 0, upload = 0;
    for (int i = 0; i < 5; ++i) frame(build, cpu, upload);  // warm-up: buffers and caches grow
    build = cpu = upload = 0;
    const double process0 = processSeconds();
    const auto start = Clock::now();
    for (auto _ : state) frame(build, cpu, upload);
    const double process = processSeconds() - process0;
    const double n = double(state.iterations());
    const double fps = n / std::chrono::duration<double>(Clock::now() - start).count();
    size_t vertices = 0, kept = 0;
    for (int s = 0; s < render::StreamCount; ++s)
        if (s != render::StreamLightColumns || fx.app.world.streams[s].size()) vertices += fx.app.world.streams[s].size();
    if (world)
        for (const auto& ranges : fx.app.world.keptDraws.ranges)
            for (const render::KeptRange& r : ranges) kept += r.count;
    state.counters["fps"] = fps;
    state.counters["ratio"] = cube > 0 ? fps / cube : 0.0;
    state.counters["cpu_ms"] = cpu / n * 1000.0;
    state.counters["build_ms"] = build / n * 1000.0;
    state.counters["upload_ms"] = upload / n * 1000.0;
    state.counters["process_ms"] = process / n * 1000.0;
    state.counters["triangles"] = double((vertices + kept) / 3);
    state.counters["kept_triangles"] = double(kept / 3);

    if (n < 20) return;  // the benchmark's first short probes
    scene_bench::FrameBreakdown parts;
    parts.measure(fx.app.renderer, [&] {
        double b1 = 0, c1 = 0, u1 = 0;
        frame(b1, c1, u1);
        return b1;
    }, 40);
    parts.print(view);
}

// The floor: the title's sky alone, no world stream.
void BM_SkyOnlyFps(benchmark::State& s) { runScene(s, "sky only", [](Fixture& fx) { fx.app.link.reset(); }, false); }
void BM_TitleFps(benchmark::State& s) { runScene(s, "title", [](Fixture& fx) { fx.app.link.reset(); }); }
void BM_DeckFps(benchmark::State& s) {
    runScene(s, "deck", [](Fixture& fx) {
        fx.deck();
        fx.app.cameraYaw = 0.9f;
        fx.app.cameraPitch = 0.3f;
    });
}
void BM_DiveFps(benchmark::State& s) {
    runScene(s, "dive", [](Fixture& fx) {
        fx.dive();
        fx.app.ropeSignal = 3;
        fx.app.ropeSignalAge = 0.5f;
    });
}
BENCHMARK(BM_Vkcube)->Iterations(1);
BENCHMARK(BM_SkyOnlyFps)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TitleFps)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeckFps)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DiveFps)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
