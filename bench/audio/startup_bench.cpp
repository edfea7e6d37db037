// Everything start-up synthesizes for sound, once, cold (no cached voice
// tables): the 27 sound-bank recipes and the guide stems of every shipped
// song. Target: under 1 s on one core.
#include <benchmark/benchmark.h>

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

void BM_SfxBankOnly(benchmark::State& state) {
    for (auto _ : state) {
        audio::SfxBank bank;
        audio::synthesizeSfxBank(bank);
        benchmark::DoNotOptimize(bank.slots.data());
    }
}
BENCHMARK(BM_SfxBankOnly)->Unit(benchmark::kMillisecond);

}  // namespace
