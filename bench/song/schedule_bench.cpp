// beatsIn and linesIn over a two-minute window, the widest any reader asks
// for; they run every frame for several readers and every 10 ms in the mixer.
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.hpp"
#include "song/schedule.hpp"

namespace {

// A call-and-response song of 16 lines with 6 notes each at 112 bpm.
std::vector<song::Song> makeSongs() {
    std::vector<song::Song> songs(2);
    for (std::size_t s = 0; s < songs.size(); ++s) {
        songs[s].tempo = s == 0 ? 112.0f : 84.0f;
        for (int i = 0; i < 16; ++i) {
            song::Line line;
            line.part = i % 2 ? song::Part::Chorus : song::Part::Solo;
            // Every fourth line is half a beat short, so a song has 12 x 4 + 4 x 3.5 = 62 beats:
            // about 33 s at 112 beats a minute and 44 s at 84. A two-minute window thus covers
            // several rounds.
            line.beats = i % 4 == 3 ? 3.5f : 4.0f;
            for (int k = 0; k < 6; ++k) {
                line.syllables.push_back("la");
                line.notes.push_back(song::Note{0.5f * static_cast<float>(k), 0.5f, 60.0f + static_cast<float>(k), k});
            }
            line.firstNote = 0;
            // The sixth note starts at 2.5 and lasts 0.5, so the line's notes end at beat 3.
            line.lastNoteEnd = 3;
            songs[s].lines.push_back(line);
        }
    }
    return songs;
}

// Shared body of the window benchmarks: Out is the result vector and query fills it for the window
// starting at t. One vector serves all iterations, so only allocations beyond its warm capacity
// show up in the count.
template <class Out, class Query>
void runWindow(benchmark::State& state, Query query) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 1000.0);
    // With the switch asked for at 1090, windows that start early reach across both songs, and
    // late ones see the second song alone.
    schedule.switchTo(1, 1090.0);
    Out out;
    double t = 1000.0;
    query(schedule, t, out);  // warm-up: the vector reaches its size
    const long before = benchsupport::allocations();
    std::size_t items = 0;
    for (auto _ : state) {
        out.clear();
        query(schedule, t, out);
        items += out.size();
        benchmark::DoNotOptimize(out.data());
        t += 0.01;
        // Goes back after 200 s, about 20,000 iterations, so long runs keep measuring the same
        // range of windows.
        if (t > 1200.0) t = 1000.0;
    }
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(benchsupport::allocations() - before), benchmark::Counter::kAvgIterations);
    state.counters["items/iter"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kAvgIterations);
}

void BM_BeatsInTwoMinutes(benchmark::State& state) {
    runWindow<std::vector<song::Beat>>(state, [](const song::Schedule& s, double t, std::vector<song::Beat>& out) {
        // After the first call the capacity is already there, and clear() keeps it, so this
        // reserve does nothing in the timed loop.
        out.reserve(512);
        s.beatsIn(t, t + 120.0, out);
    });
}
BENCHMARK(BM_BeatsInTwoMinutes);

void BM_LinesInTwoMinutes(benchmark::State& state) {
    runWindow<std::vector<song::LineOccurrence>>(
        state, [](const song::Schedule& s, double t, std::vector<song::LineOccurrence>& out) {
            out.reserve(128);
            s.linesIn(t, t + 120.0, out);
        });
}
BENCHMARK(BM_LinesInTwoMinutes);

void BM_LastBeatAtOrBefore(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 1000.0);
    double t = 1000.0;
    song::Beat beat;
    for (auto _ : state) {
        benchmark::DoNotOptimize(schedule.lastBeatAtOrBefore(t, beat));
        // Unlike in runWindow, t does not go back, so long runs ask for beats ever further from
        // the reset.
        t += 0.01;
    }
}
BENCHMARK(BM_LastBeatAtOrBefore);

}  // namespace
