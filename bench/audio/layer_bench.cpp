// Our voice mixer under a full game's load for 10 ms of output: the
// sound-effect engine with 24 one-shots (pitched and muffled) and the two
// loops, and the stream engine with the music and six remote voices
// (16 kHz, band-passed and panned). Target: under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/output_engine.hpp"
#include "audio/output_memory.hpp"

namespace {

template <class T> std::vector<T> tone(std::size_t n, double hz, double rate, double scale) {
    std::vector<T> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<T>(scale * std::sin(6.283185307179586 * hz * static_cast<double>(i) / rate));
    return s;
}

void BM_LayerMix10ms(benchmark::State& state) {
    auto sfxDevice = std::make_shared<audio::MemoryOutput>(2);
    auto streamDevice = std::make_shared<audio::MemoryOutput>(2);
    auto sfx = audio::OutputEngine::create(audio::MemoryOutput::opener(sfxDevice));
    auto stream = audio::OutputEngine::create(audio::MemoryOutput::opener(streamDevice));

    const auto clip = tone<std::int16_t>(48000, 440, 48000, 8000);
    const auto music = tone<float>(48000, 220, 48000, 0.2);
    const auto voice = tone<float>(16000, 180, 16000, 0.2);
    const float pan[2] = {0.8f, 0.6f};
    // Every buffer loops, so the load stays the same however long it runs.
    for (int i = 0; i < 24; ++i) {
        auto* v = sfx->createSourceVoice({audio::SampleType::Int16, 48000}, 1.1f, true);
        v->setFrequencyRatio(0.95f + 0.005f * static_cast<float>(i));
        v->setFilter({audio::FilterType::LowPass, 0.4f, 1.0f});
        v->setOutputMatrix(2, pan);
        v->submit({clip.data(), static_cast<std::uint32_t>(clip.size() * 2), audio::kLoopInfinite});
        v->start();
    }
    for (int i = 0; i < 2; ++i) {
        auto* v = sfx->createSourceVoice({audio::SampleType::Int16, 48000}, 2.0f, false);
        v->setVolume(0.5f);
        v->submit({clip.data(), static_cast<std::uint32_t>(clip.size() * 2), audio::kLoopInfinite});
        v->start();
    }
    auto* m = stream->createSourceVoice({audio::SampleType::Float32, 48000}, 2.0f, false);
    m->submit({music.data(), static_cast<std::uint32_t>(music.size() * 4), audio::kLoopInfinite});
    m->start();
    for (int i = 0; i < 6; ++i) {
        auto* v = stream->createSourceVoice({audio::SampleType::Float32, 16000}, 2.0f, true);
        v->setFilter({audio::FilterType::BandPass, 0.6f, 1.2f});
        v->setOutputMatrix(2, pan);
        v->submit({voice.data(), static_cast<std::uint32_t>(voice.size() * 4), audio::kLoopInfinite});
        v->start();
    }

    std::vector<float> out(480 * 2);
    for (auto _ : state) {
        sfxDevice->pull(out.data(), 480);
        streamDevice->pull(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LayerMix10ms)->Unit(benchmark::kMicrosecond);

}  // namespace
