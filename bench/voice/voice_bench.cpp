// Analyzer throughput (target: a second of 16 kHz audio in under 1 ms), the
// judge's work per frame, the synthesizer's real-time factor (target above
// 200x) and ADPCM encoding and decoding per 320-sample block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "song/schedule.hpp"
#include "song/song.hpp"
#include "voice/analyzer.hpp"
#include "voice/codec.hpp"
#include "voice/judge.hpp"
#include "voice/synth.hpp"

namespace {

// The voice tests' song; without it every benchmark would time silence.
std::vector<song::Song> makeSongs() {
    song::Song s;
    std::string error;
    if (!song::loadFile(VN_SOURCE_DIR "/tests/voice/data/down_to_the_wreck.shanty", s, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return {s};
}

// Ten seconds of a sung part: voice, breaths, pauses and room noise.
std::vector<float> sungAudio(const song::Schedule& schedule, double seconds) {
    std::vector<float> out;
    voice::Synth::Settings singer;
    voice::Synth::render(singer, &schedule, 1, 0, seconds, out);
    return out;
}

void BM_AnalyzerOneSecond(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.5);
    const std::vector<float> audio = sungAudio(schedule, 10.0);
    voice::Analyzer analyzer;
    std::vector<voice::AnalysisFrame> frames;
    std::vector<voice::Onset> onsets;
    double t = 0;
    std::size_t at = 0;
    for (auto _ : state) {
        // One second in 20 ms chunks, as a microphone delivers it.
        for (int c = 0; c < 50; ++c) {
            if (at + 320 > audio.size()) at = 0;
            analyzer.feed(audio.data() + at, 320, t);
            at += 320;
            t += 0.02;
        }
        frames.clear();
        onsets.clear();
        analyzer.takeEvents(frames, onsets);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetItemsProcessed(state.iterations() * 16000);
}
BENCHMARK(BM_AnalyzerOneSecond)->Unit(benchmark::kMicrosecond);

// One 60 fps frame of judging: 1.7 hops of frames, then the update with its
// schedule look-ups and line tracking.
void BM_JudgeUpdatePerFrame(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    voice::Judge judge;
    judge.schedule = &schedule;
    judge.part = 1;
    std::vector<voice::AnalysisFrame> frames;
    std::vector<voice::Onset> onsets;
    std::int64_t hop = 0;
    std::size_t scores = 0;
    for (auto _ : state) {
        frames.clear();
        onsets.clear();
        // About 1.67 hops per 16.7 ms frame.
        const int count = (hop % 3 == 0) ? 1 : 2;
        for (int k = 0; k < count; ++k, ++hop) {
            const double t = static_cast<double>(hop) * 0.01;
            frames.push_back({t, -30, -70, 0.9f, (hop % 240) < 160});
            if (hop % 240 == 0) onsets.push_back({t, 20});
        }
        judge.feed(frames, onsets);
        judge.update();
        scores += judge.takeBeatScores().size();
        scores += judge.takeLineResults().size();
    }
    benchmark::DoNotOptimize(scores);
}
BENCHMARK(BM_JudgeUpdatePerFrame);

// Real-time factor: seconds of voice rendered per second of work, in the
// synthetic singer's 0.1 s slices.
void BM_SynthRealTimeFactor(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    voice::Synth::Settings singer;
    singer.pitchWobble = 0.3f;
    singer.fillGaps = state.range(0) != 0;
    std::vector<float> out;
    double t = 0;
    for (auto _ : state) {
        out.clear();
        voice::Synth::render(singer, &schedule, 1, t, t + 0.1, out);
        t += 0.1;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(0.1 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthRealTimeFactor)->Arg(0)->Arg(1);

void BM_AdpcmEncodeBlock(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    const std::vector<float> audio = sungAudio(schedule, 2.0);
    std::vector<std::uint8_t> out;
    out.reserve(voice::kBlockBytes);
    std::size_t at = 0;
    for (auto _ : state) {
        out.clear();
        if (at + voice::kBlockSamples > audio.size()) at = 0;
        voice::adpcmEncode(audio.data() + at, voice::kBlockSamples, out);
        at += voice::kBlockSamples;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AdpcmEncodeBlock);

void BM_AdpcmDecodeBlock(benchmark::State& state) {
    const std::vector<song::Song> songs = makeSongs();
    song::Schedule schedule(&songs);
    schedule.reset(0, 0.0);
    const std::vector<float> audio = sungAudio(schedule, 1.0);
    std::vector<std::uint8_t> block;
    voice::adpcmEncode(audio.data() + 8000, voice::kBlockSamples, block);
    std::vector<float> out;
    out.reserve(voice::kBlockSamples);
    for (auto _ : state) {
        out.clear();
        voice::adpcmDecode(block.data(), block.size(), voice::kBlockSamples, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AdpcmDecodeBlock);

}  // namespace
