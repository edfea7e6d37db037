// Frames per second at 1280 x 720 with a 200,000-triangle world and 5,000
// glyphs of text, on whatever Vulkan driver the environment selects (set
// VK_ICD_FILENAMES to lavapipe's to measure the CPU driver). The counters
// give the frame rate and the CPU time of the renderer's own work per frame
// (uploads, uniforms, recording; the fence wait excluded).
#include "render/renderer.hpp"
#include "window/window.hpp"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kTriangles = 200000;
constexpr int kGlyphs = 5000;

// A rolling sea of small triangles in front of the camera.
std::vector<render::Vertex> worldMesh() {
    std::vector<render::Vertex> v;
    v.reserve(size_t(kTriangles) * 3);
    // Gives 200000 / 1000 = 200 rows: 500 x 200 cells with two triangles each make up kTriangles.
    // The sheet spans x from -100 to 100 and z from -2 to -82.
    const int cols = 500, rows = kTriangles / (2 * cols); // two triangles per cell
    const float cell = 0.4f;
    // The height depends only on the grid position, so neighbouring cells compute the same corners
    // and the surface has no gaps.
    auto at = [&](int i, int j) {
        const float x = (i - cols / 2) * cell, z = -2.0f - j * cell;
        return glm::vec3(x, 0.3f * std::sin(x * 0.7f) * std::cos(z * 0.5f) - 2.0f, z);
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const glm::vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // One normal per cell, used for both triangles. The edges run along +x and -z, and
            // their cross product in this order points up.
            const glm::vec3 n = glm::normalize(glm::cross(b - a, d - a));
            const glm::vec3 col(0.1f, 0.3f + 0.2f * ((i + j) & 1), 0.4f);
            for (const glm::vec3& p : {a, b, c, a, c, d})
                v.push_back({p, n, col});
        }
    return v;
}

// Repeats the line until there are kGlyphs glyphs. Rows wrap after 30, which keeps y between 10
// and 677 and so inside the 720-pixel frame.
void fillText(const render::Renderer& r, render::DrawList& list) {
    const char* line = "Hissez haut, matelots ! La pompe chante et le scaphandrier descend.";
    int glyphs = 0;
    for (int row = 0; glyphs < kGlyphs; ++row) {
        const size_t before = list.size();
        r.drawText(list, 10.0f, 10.0f + float(row % 30) * 23.0f, line, {1, 1, 1, 0.9f}, 20.0f);
        // A glyph is two triangles, hence six vertices.
        glyphs += int(list.size() - before) / 6;
        if (list.size() == before)
            break; // no font: nothing to count
    }
    // The last line usually overshoots, so the list is cut to exactly 30,000 vertices.
    list.vertices.resize(size_t(kGlyphs) * 6);
}

// The window, renderer and test content that all benchmarks here share. The scene points at this
// object's own world and text, so a Bench must stay where it was built.
struct Bench {
    window::Window window;
    render::Renderer renderer;
    std::vector<render::Vertex> world;
    render::DrawList text;
    render::Scene scene;
    bool ok = false;

    // Failures are caught and printed, and ok stays false, so each benchmark can skip with an
    // error instead of the whole program ending.
    Bench() {
        try {
            window::Config c;
            c.title = "render bench";
            c.width = kWidth;
            c.height = kHeight;
            c.startHidden = false;
            window.create(c);
            const std::string dir = VN_PROGRAM_DIR;
            renderer.init(window, dir + "/shaders", dir + "/assets/fonts/andika_bold.ttf",
                          dir + "/assets/fonts/im_fell.ttf", std::getenv("VN_BENCH_VALIDATION") != nullptr);
            world = worldMesh();
            fillText(renderer, text);
            scene.eye = {0, 3, 4};
            scene.view = glm::lookAt(scene.eye, glm::vec3(0, -1, -20), glm::vec3(0, 1, 0));
            scene.projection = glm::perspective(glm::radians(60.0f), float(kWidth) / kHeight, 0.1f, 2500.0f);
            // glm's projection follows OpenGL, where clip-space y points up; in Vulkan it points
            // down. Without the flip the picture would be upside down.
            scene.projection[1][1] *= -1.0f;
            scene.streams[render::StreamSea] = &world;
            scene.drawList = &text;
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "render bench: %s\n", e.what());
        }
    }
    // The renderer was set up on the window, so it has to shut down first.
    ~Bench() {
        renderer.shutdown();
        window.destroy();
    }
};

Bench& bench() {
    // Built on first use and kept until the program exits, so a run that selects none of these
    // benchmarks opens no window.
    static Bench b;
    return b;
}

void runFrames(benchmark::State& state, bool withWorld, bool withText) {
    Bench& b = bench();
    if (!b.ok) {
        state.SkipWithError("no renderer (is DISPLAY set?)");
        return;
    }
    // Works on a copy, so the streams switched off and the time advanced here don't carry over
    // into the next benchmark. The vertices themselves are still shared.
    render::Scene scene = b.scene;
    if (!withWorld)
        scene.streams[render::StreamSea] = nullptr;
    if (!withText)
        scene.drawList = nullptr;
    for (int i = 0; i < 3; ++i) // warm up: buffers grow to their size
        b.renderer.drawFrame(b.window, scene);
    double cpu = 0.0;
    for (auto _ : state) {
        glfwPollEvents();
        // Animation time moves a fixed step per frame, so the content drawn does not depend on the
        // speed of the driver.
        scene.time += 1.0f / 60.0f;
        b.renderer.drawFrame(b.window, scene);
        cpu += b.renderer.lastFrameCpuSeconds;
    }
    const double n = double(state.iterations());
    // kIsRate divides the frame count by the measured time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = n > 0 ? cpu / n * 1000.0 : 0.0;
    state.counters["triangles"] = withWorld ? double(b.world.size() / 3) : 0.0;
    state.counters["glyphs"] = withText ? double(b.text.size() / 6) : 0.0;
}

void BM_FullFrame(benchmark::State& state) { runFrames(state, true, true); }
void BM_WorldOnly(benchmark::State& state) { runFrames(state, true, false); }
void BM_TextOnly(benchmark::State& state) { runFrames(state, false, true); }

// The CPU side of the HUD: laying out 5,000 glyphs into a fresh list.
void BM_LayoutGlyphs(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ok) {
        state.SkipWithError("no renderer (is DISPLAY set?)");
        return;
    }
    for (auto _ : state) {
        // A new list each time, so the cost of growing its storage is part of the result.
        render::DrawList list;
        fillText(b.renderer, list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
}

} // namespace

// UseRealTime matters for the rate: with CPU time, the time spent waiting for the fence would not
// count and fps would come out too high.
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_WorldOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TextOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LayoutGlyphs)->Unit(benchmark::kMicrosecond);
