// One frame of the HUD of a boat player holding every post, with the map
// (room left for it: no alarm lines above it),
// the lyrics, toasts and popups, and the diver at the bottom; 1920 x 1080,
// into the frame's kept draw list, over hand-made glyph tables. Counts the
// allocations after the warm-up frame.
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.hpp"
#include "game/wreck.hpp"
#include "render/renderer.hpp"
#include "song/song.hpp"
#include "tests/support/hand_glyphs.hpp"
#include "ui/hud.hpp"

namespace {

// One song of eight lines, each with 15 syllables and 15 notes matched by index; the parts take
// turns through three values.
std::vector<song::Song> makeSongs() {
    song::Song s;
    s.title = "Haul Away Joe";
    s.tempo = 96;
    for (int i = 0; i < 8; ++i) {
        song::Line line;
        line.part = static_cast<song::Part>(i % 3);
        line.beats = 8;
        for (const char* w : {"Oh,", "when", "I", "was", "a", "lit-", "tle", "lad,", "or", "so", "me", "mo-", "ther",
                              "told", "me,"})
            line.syllables.push_back(w);
        for (int k = 0; k < 15; ++k) line.notes.push_back({0.5f * float(k), 0.5f, 60, k});
        line.firstNote = 0;
        // The last of the 15 notes starts at 14 x 0.5 = 7 and lasts half a beat.
        line.lastNoteEnd = 7.5f;
        s.lines.push_back(line);
    }
    return {s};
}

void BM_DrawHudBoatPlayerEveryPost(benchmark::State& state) {
    render::Renderer renderer;
    // The text is laid out from these tables, so no window or graphics device is set up here.
    handglyphs::install(renderer);
    render::DrawList list;
    ui::RendererCanvas canvas(renderer, list);
    canvas.setSize({1920, 1080});
    ui::Hud hud(canvas);
    hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };

    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 100.0);
    game::LobbyState lobby;
    lobby.phase = game::DIVE;
    lobby.wreck = game::WreckSpec{12345, game::HAZARD_SHARKS, 0, "", ""};
    lobby.diverSlot = 1;
    // Compared with the view's hostTime of 200, this leaves 200 s on the clock.
    lobby.deadline = 400;
    // Three players are present: slot 0 is the local one and holds every post, and slot 1 is the
    // diver.
    for (int i = 0; i < 3; ++i) lobby.players[std::size_t(i)].present = 1;
    lobby.players[0].posts = game::CAPTAIN | game::WINCH | game::HOSE | game::BOSUN | game::LOOKOUT;
    lobby.players[0].voice = 2;
    const game::Wreck wreck(lobby.wreck);
    game::Snapshot snap;
    snap.diverState = game::DIVER_ON_BOTTOM;
    snap.rope = wreck.depth;
    snap.diverPos = wreck.boatPoint;
    snap.sharkInterest = 0.5f;  // on the map, without the captain's alarm lines
    snap.sharkPos = wreck.boatPoint;
    snap.surgeState = 1;
    snap.basket = {0};
    snap.markers = {{1, 2}, {3, 4}, {5, 6}};
    // Copies every item of the layout into the snapshot, so the two agree in kind, position and
    // order.
    for (const game::WreckItem& w : wreck.items) {
        game::Item item;
        item.kind = w.kind;
        item.pos = w.pos;
        snap.items.push_back(item);
    }
    std::deque<ui::Toast> toasts;
    // The text is too long for a string's inline buffer, so a copy made while drawing would
    // allocate and show in the count.
    for (int i = 0; i < 4; ++i) toasts.push_back({float(i), "ANNE À BORD, ET UN TEXTE ASSEZ LONG POUR LE TAS"});
    std::deque<ui::Popup> popups;
    for (int i = 0; i < 3; ++i) popups.push_back({0.5f * float(i), "BIEN JOUÉ, UN COUP DE TREUIL PARFAIT", {0, 1, 0, 1}});
    std::vector<ui::WinchTap> taps(16);
    std::deque<voice::BeatScore> beats;
    // The scores cover beats 150 to 213. At hostTime 200, 100 s after the reset and at 96 beats a
    // minute, 160 beats have passed, which lies within that range.
    for (int i = 0; i < 64; ++i) beats.push_back({i + 150, 0.5f});
    ui::LookoutMap map;

    // The view holds plain pointers to the locals above, so they must outlive every drawHud call.
    ui::HudView view;
    view.mode = 1;
    view.lobby = &lobby;
    view.snapshot = &snap;
    view.wreck = &wreck;
    view.schedule = &schedule;
    view.songs = &songs;
    view.localSlot = 0;
    view.posts = lobby.players[0].posts;
    view.hasInput = true;
    view.voiceLevel = 0.6f;
    view.toasts = &toasts;
    view.popups = &popups;
    view.winchTaps = &taps;
    view.beatScores = &beats;
    view.lookoutMap = &map;
    view.hostTime = 200.0;

    list.clear();
    ui::drawHud(hud, view);  // warm-up: the list and the scratch texts reach their size
    // drawHud reports the map's size through view.lookoutMap. Without a width no map was drawn,
    // and the figures would describe a lighter frame than intended.
    if (map.width <= 0) state.SkipWithError("the map did not fit");
    // Read after the warm-up frame, so the first growth of the buffers is not counted.
    const long before = benchsupport::allocations();
    std::size_t vertices = 0;
    for (auto _ : state) {
        list.clear();
        ui::drawHud(hud, view);
        vertices += list.size();
        benchmark::DoNotOptimize(list.vertices.data());
        // Time moves 1 ms per frame, so the parts that depend on it change a little from one
        // iteration to the next.
        view.hostTime += 0.001;
    }
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(benchsupport::allocations() - before), benchmark::Counter::kAvgIterations);
    state.counters["vertices/iter"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawHudBoatPlayerEveryPost)->Unit(benchmark::kMicrosecond);

}  // namespace
