// Everything start-up synthesizes for sound, once, cold (no cached voice
// tables): the 27 sound-bank recipes and the guide stems of every shipped
// song. Target: under 1 s on one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "audio/music_mixer.hpp"
#include "audio/sfx_bank.hpp"
#include "song/song.hpp"

namespace {

void BM_StartupSynthesis(benchmark::State& state) {
    const std::vector<song::Song> songs = song::loadFolder(VN_SOURCE_DIR "/data/shanties", nullptr);
    if (songs.empty()) {
        state.SkipWithError("no shipped songs");
        return;
    }
    for (auto _ : state) {
        audio::SfxBank bank;
        audio::synthesizeSfxBank(bank);
        audio::GuideStems stems;
        for (int s = 0; s < static_cast<int>(songs.size()); ++s) stems.push_back(audio::buildGuideStems(songs, s));
        benchmark::DoNotOptimize(stems.data());
        benchmark::DoNotOptimize(bank.slots.data());
    }
    state.counters["songs"] = static_cast<double>(songs.size());
}
BENCHMARK(BM_StartupSynthesis)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up's song work against the number and the length of the songs:
// parsing, then the guide stems of every song, as the game does when no
// recorded voices lie beside it. Lines of 4 beats with 4 notes at tempo 100
// (2.4 s a line); lines = -1 is the largest song the caps accept (15 lines
// of 32 beats at tempo 60, 480 s a loop, 337 s sung). stems_MiB is what the
// stems hold afterwards; peak_MiB the process's peak so far.
std::string songText(int lines) {
    std::string text = "title: Bench\n";
    if (lines < 0) {
        text += "tempo: 60\n";
        std::string lyrics, notes;
        for (int k = 0; k < 45; ++k) {
            lyrics += "la ";
            notes += (k % 2 ? "D4:0.5 " : "C4:0.5 ");
        }
        for (int i = 0; i < 15; ++i) text += "all: 32 | " + lyrics + "| " + notes + "\n";
        return text;
    }
    for (int i = 0; i < lines; ++i)
        text += std::string(i % 2 ? "chorus" : "solo") + ": 4 | heave a- way ho | C4:1 D4:1 E4:0.5 G4:1\n";
    return text;
}

void BM_StartupSongs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(1));
    const std::string text = songText(lines);
    double stemBytes = 0;
    for (auto _ : state) {
        std::vector<song::Song> songs(static_cast<std::size_t>(count));
        for (song::Song& s : songs) {
            std::string error;
            if (!song::parse(text, s, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        audio::GuideStems stems;
        for (int s = 0; s < count; ++s) stems.push_back(audio::buildGuideStems(songs, s));
        stemBytes = 0;
        for (const auto& song : stems)
            for (const auto& line : song) stemBytes += static_cast<double>(line.size() * sizeof(float));
        benchmark::DoNotOptimize(stems.data());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["stems_MiB"] = stemBytes / 1048576.0;
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_StartupSongs)
    ->ArgNames({"songs", "lines"})
    ->Args({1, 16})
    ->Args({1, 64})
    ->Args({1, 128})
    ->Args({1, -1})
    ->Args({11, 16})
    ->Args({11, 64})
    ->Args({32, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SfxBankOnly(benchmark::State& state) {
    for (auto _ : state) {
        audio::SfxBank bank;
        audio::synthesizeSfxBank(bank);
        benchmark::DoNotOptimize(bank.slots.data());
    }
}
BENCHMARK(BM_SfxBankOnly)->Unit(benchmark::kMillisecond);

}  // namespace
