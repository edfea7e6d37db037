// The HUD of the ending (a six-player ballad) and of the tally (two offers,
// six voters) drawn into a kept draw list at 1920 x 1080: the time of a frame
// and its allocations once warm.
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.hpp"
#include "render/renderer.hpp"
#include "text/texts.hpp"
#include "tests/support/hand_glyphs.hpp"
#include "ui/hud.hpp"

namespace {

// Owns the data the HUD reads, while view points at it and schedule points at songs, so a Voyage
// has to stay where it was built; in a copy those pointers would still aim at the first one. songs
// stands before schedule because members are built in that order.
struct Voyage {
    game::LobbyState lobby;
    game::Snapshot snapshot;
    game::Wreck wreck;
    std::vector<song::Song> songs{1};
    song::Schedule schedule{&songs};
    ui::HudView view;

    Voyage() {
        const char* names[6] = {"Anne", "Bertrand", "Céline", "Dédé", "Émile", "Françoise"};
        for (int i = 0; i < 6; ++i) {
            game::PlayerSlot& p = lobby.players[std::size_t(i)];
            p.present = 1;
            p.name = names[i];
            // One post bit per slot: slot 0 gets 1, slot 3 gets 8 and slot 5 gets 32.
            p.posts = std::uint8_t(1u << i);
            // Votes alternate 0, 1, 0, 1, 0, 1, so both offers draw three.
            p.vote = std::int8_t(i % 2);
            p.ready = std::uint8_t(i % 3 == 0);
            p.itemsBasketed = 3 * i;
            p.winchStrokes = 20 + i;
            p.linesSung = 10 * i;
            p.bellsRung = i;
            p.repairs = 6 - i;
        }
        lobby.campaignLength = 4;
        lobby.divesDone = 4;
        lobby.score = 420;
        lobby.mapPieces = 2;
        lobby.curse = 3;
        lobby.cursedGoldValue = 60;
        lobby.bellRaised = 1;
        lobby.deadline = 1030.0;
        lobby.offerCount = 2;
        lobby.offers[0].hazards = game::HAZARD_MURKY | game::HAZARD_SHARKS;
        lobby.offers[1].hazards = game::HAZARD_HAUNTED | game::HAZARD_DEEP | game::HAZARD_UNSTABLE;
        lobby.resultText = text::diveOutcome(0, {"BOURSE", "CALICE", "COFFRE", "OR MAUDIT"}, false);
        // Reads the names, tallies, score and bell set above, so it comes after them. With the
        // bell raised the ending's gold is 420 + 2 * 60 = 540.
        lobby.composeBallad();
        view.lobby = &lobby;
        view.snapshot = &snapshot;
        view.wreck = &wreck;
        view.schedule = &schedule;
        view.songs = &songs;
        view.localSlot = 2;
        view.isHost = true;
        // Leaves 17.5 before the lobby's deadline of 1030.
        view.hostTime = 1012.5;
    }
};

void drawPhase(benchmark::State& state, std::uint8_t phase) {
    render::Renderer renderer;
    handglyphs::install(renderer);
    render::DrawList list;
    ui::RendererCanvas canvas(renderer, list);
    canvas.setSize({1920.0f, 1080.0f});
    ui::Hud hud(canvas);
    hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
    Voyage voyage;
    // The constructor fills in both the ballad and the offers, so the phase alone separates the
    // two benchmarks.
    voyage.lobby.phase = phase;
    for (int i = 0; i < 3; ++i) {  // warm-up: the list and the scratch texts grow
        list.clear();
        ui::drawHud(hud, voyage.view);
    }
    // Taken after the warm-up, so what the buffers allocated while growing stays out of the count.
    const long before = benchsupport::allocations();
    std::size_t vertices = 0;
    for (auto _ : state) {
        // Without the clear, vertices would pile up and list.size() would count earlier frames
        // again.
        list.clear();
        ui::drawHud(hud, voyage.view);
        vertices += list.size();
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(benchsupport::allocations() - before), benchmark::Counter::kAvgIterations);
    state.counters["vertices/frame"] = benchmark::Counter(double(vertices), benchmark::Counter::kAvgIterations);
}

void BM_EndingHud(benchmark::State& state) { drawPhase(state, game::ENDING); }
BENCHMARK(BM_EndingHud)->Unit(benchmark::kMicrosecond);

void BM_TallyHud(benchmark::State& state) { drawPhase(state, game::TALLY); }
BENCHMARK(BM_TallyHud)->Unit(benchmark::kMicrosecond);

}  // namespace
