// One 480-frame music buffer in the worst case: knocks, the fiddler, guide
// stems overlapping (recorded stems may ring past their line) and the
// muffling band-pass all at once. Target: under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/music_mixer.hpp"
#include "song/song.hpp"

namespace {

void BM_MixerRenderWorstCase(benchmark::State& state) {
    const int overlap = static_cast<int>(state.range(0));
    // Eight one-second lines; each stem lasts `overlap` seconds, so that
    // many sound at once.
    std::string text = "tempo: 120\n";
    for (int i = 0; i < 8; ++i) text += i % 2 ? "chorus: 2 | la la | C4:1 D4:1\n" : "solo: 2 | la la | E4:1 D4:1\n";
    std::vector<song::Song> songs(1);
    std::string error;
    if (!song::parse(text, songs[0], &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    audio::GuideStems stems(1);
    for (int l = 0; l < 8; ++l) {
        std::vector<float> s(static_cast<std::size_t>(overlap) * 48000);
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = 0.1f * static_cast<float>(std::sin(0.01 * static_cast<double>(k) * (l + 1)));
        stems[0].push_back(std::move(s));
    }
    audio::MusicMixer mixer;
    mixer.setSongs(&songs);
    mixer.setStems(std::move(stems));
    mixer.setSchedule({{0, 0, 0, 0}});
    audio::MixParams p;
    p.knocks = true;
    p.fiddle = true;
    p.stemGain[0] = 1;
    p.stemGain[1] = 0.35f;
    p.filterMix = 1;
    p.filterCentre = 600;
    p.gain = 0.6f;
    mixer.setParams(p);

    std::vector<float> out(480);
    double t = 20;  // well into the song: every stem window is full
    for (auto _ : state) {
        mixer.render(t, out.data(), 480);
        benchmark::DoNotOptimize(out.data());
        t += 0.01;
        if (t > 60) t = 20;
    }
}
BENCHMARK(BM_MixerRenderWorstCase)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
