// One frame of an open menu page of twelve rows: the input handler builds
// it, then the draw builds and lays it out again through a painter that
// only counts. Target: well under 0.1 ms per frame.
#include <benchmark/benchmark.h>

#include "text/to_french.hpp"
#include "ui/game_menus.hpp"

namespace {

// Measures and translates like the program's painter, without a GPU.
struct CountingPainter : ui::Painter {
    std::size_t calls = 0;
    float textWidth(const std::string& text, float size) override {
        ++calls;
        return 0.5f * size * static_cast<float>(ui::toFrench(text).size());
    }
    void drawText(const std::string& text, float, float, float, ui::Rgb, bool verbatim) override {
        ++calls;
        if (!verbatim) benchmark::DoNotOptimize(ui::toFrench(text).size());
    }
    void fillPanel(const ui::Rect&, ui::Rgb) override { ++calls; }
    void fillSolid(const ui::Rect&, ui::Rgb) override { ++calls; }
};

void BM_TwelveRowPageFrame(benchmark::State& state) {
    ui::GameMenus menus;
    menus.clock = [] { return 10.25; };
    float sliders[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    bool toggles[3] = {true, false, true};
    std::string name = "ANNE BONNY";
    int screen = 0;
    menus.setPage(1, ui::PageDef{[] { return std::string("SETTINGS"); },
                                 [&](ui::Page& p) {
                                     p.text(1, "DISPLAY NAME", &name, 16, nullptr, nullptr);
                                     p.section("MULTIPLAYER");
                                     for (int i = 0; i < 4; ++i)
                                         p.slider(10 + i, "MASTER VOLUME", &sliders[i], 0, 1, 0.05f, 2, nullptr);
                                     p.endSection();
                                     for (int i = 0; i < 3; ++i) p.toggle(20 + i, "GUIDE", &toggles[i], nullptr);
                                     p.screen(30, &screen, nullptr);
                                     p.button(31, "AUDIO", [] {});
                                     p.button(32, "HOST GAME", [] {});
                                     p.button(33, "BACK", [] {}).back = true;
                                 },
                                 true, false, nullptr, "", nullptr});
    menus.open(1, -1);
    CountingPainter painter;
    ui::MenuInput in;
    in.cursorX = 640;
    in.cursorY = 300;
    for (auto _ : state) {
        in.cursorX = in.cursorX == 640 ? 641 : 640;  // the pointer moves: hover is looked up
        menus.handleInput(in);
        menus.draw(painter, 1920, 1080, 1.5f);
    }
    state.counters["painter calls/frame"] =
        benchmark::Counter(static_cast<double>(painter.calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwelveRowPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
