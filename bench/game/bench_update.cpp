/*
 * Times Game::update on a simulated clock that moves 1/60 s per iteration, in a dive forced
 * through GameTestSeam rather than played from the start. Setup has a fixed order: the players and
 * the start command come first, then the wreck, layout and curse are overwritten, and one update
 * past the briefing enters the dive. Each iteration sets the controls, hands in singing scores
 * when a new beat has come, updates and takes the events. The diver's state is written straight
 * into the live snapshot, and is written again with the timer paused whenever it drifts from the
 * intended load.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "game/game.hpp"
#include "tests/game/game_seam.hpp"

namespace {

using game::GameTestSeam;

std::vector<song::Song> benchSongs() {
    song::Song s;
    s.id = "heave_away";
    s.tempo = 112.0f;
    for (int i = 0; i < 4; ++i) {
        song::Line l;
        l.part = i % 2 == 0 ? song::Part::Solo : song::Part::Chorus;
        l.beats = 4;
        l.syllables = {"heave", "a-", "way"};
        l.notes = {song::Note{0, 1, 60, 0}, song::Note{1, 1, 62, 1}, song::Note{2, 1.5f, 64, 2}};
        l.firstNote = 0;
        // The last note starts at beat 2 and lasts 1.5, so it ends at 3.5, inside the line's 4
        // beats.
        l.lastNoteEnd = 3.5f;
        s.lines.push_back(l);
    }
    song::Song story = s;
    story.id = "calamitys_bell";
    return {s, story};
}

// The host's tick in its heaviest dive: six players, the story wreck with
// every hazard (shark, eels, five ghosts, surges, collapsing rooms), the curse
// at full strength, leaks, the song running and the whole crew singing.
void BM_GameUpdateHeaviestDive(benchmark::State& state) {
    const std::vector<song::Song> songs = benchSongs();
    game::GameOptions options;
    options.seed = 12345;
    auto g = std::make_unique<game::Game>(&songs, options);
    for (int i = 0; i < game::kMaxPlayers; ++i) g->addPlayer("Sailor " + std::to_string(i), 0.0);
    double now = 1.0;
    game::Command start;
    start.kind = game::CMD_START;
    g->handleCommand(0, start, now);

    game::WreckSpec spec = game::makeStoryWreck(7);
    spec.hazards = 0x7f;
    GameTestSeam::lobby(*g).wreck = spec;
    GameTestSeam::lobby(*g).storyWreck = 1;
    // The layout must be expanded from the same spec the lobby now names, or the two would
    // describe different wrecks.
    GameTestSeam::layout(*g) = game::Wreck(spec);
    GameTestSeam::lobby(*g).curse = 4;
    g->update(now + 100.0, 0.0);  // the briefing runs out: the dive starts
    now += 100.0;

    const int diver = g->lobby().diverSlot;
    const game::Wreck& w = g->layout();
    // A reference into the game, not a copy: placeDiver changes the state that the next update
    // works on.
    game::Snapshot& s = GameTestSeam::snap(*g);
    auto placeDiver = [&] {
        s.diverState = game::DIVER_ON_BOTTOM;
        s.onLine = 0;
        s.entered = 1;
        s.rope = w.depth;
        s.hoseLength = 30.0f;
        s.air = 100.0f;
        s.diverPos = w.rooms[1].center;
    };
    placeDiver();
    GameTestSeam::startSong(*g, now);

    game::Control diverCtl;
    diverCtl.lamp = 1;
    game::Control patch;
    patch.patch = 1;
    const int bosun = g->firstSlotWithPost(game::BOSUN);
    int64_t lastBeat = -1;
    int64_t ticks = 0;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        ++ticks;
        // The diver walks a slow circle through the rooms.
        const float a = float(ticks) * 0.01f;
        // The angle grows by 0.01 a tick, so one full turn takes about 628 ticks, or 10.5 s of
        // game time.
        diverCtl.stick = game::Vec2{std::cos(a), std::sin(a)};
        diverCtl.facing = a;
        g->setControl(diver, diverCtl);
        if (bosun >= 0) g->setControl(bosun, patch);
        song::Beat beat;
        // At 112 beats a minute a beat lasts about 32 ticks. Comparing numbers hands in each
        // beat's scores once instead of on every one of those ticks.
        if (g->schedule().lastBeatAtOrBefore(now, beat) && beat.number != lastBeat) {
            lastBeat = beat.number;
            for (int i = 0; i < game::kMaxPlayers; ++i)
                if (i != diver) g->handleSingResults(i, {{beat.number, 0.8f}}, {});
        }
        g->update(now, 1.0 / 60.0);
        benchmark::DoNotOptimize(g->takeEvents());
        // Keep the dive going whatever befell the diver.
        if (s.air < 30.0f || s.diverState != game::DIVER_ON_BOTTOM) {
            state.PauseTiming();
            placeDiver();
            if (g->lobby().phase != game::DIVE) state.SkipWithError("the dive ended");
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ghosts"] = double(s.ghosts.size());
    state.counters["eels"] = double(s.eelStates.size());
}
BENCHMARK(BM_GameUpdateHeaviestDive);

}  // namespace
