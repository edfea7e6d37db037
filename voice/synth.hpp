#pragma once
// A singing voice: renders one part of the scheduled song (or babble) as
// 16 kHz mono, with the flaws of a real singer on request. Every random
// choice is hashed from the seed and a time, slot or line counter, so any
// span rendered in any number of slices sings the same notes.

#include <array>
#include <cstdint>
#include <vector>

#include "song/schedule.hpp"

namespace voice {

constexpr int kWavetableSize = 2048;
using Wavetable = std::array<float, kWavetableSize>;

struct Formants {
    float f[3];  // Hz
    float b[3];  // bandwidths, Hz
    float a[3];  // relative amplitudes
};

// Vowels 0..3 are sung, 4 is the closed-mouth hum between notes.
inline constexpr Formants formantTable[5] = {
    {{730, 1090, 2440}, {90, 110, 160}, {1.0f, 0.5f, 0.2f}},
    {{570, 840, 2410}, {80, 100, 160}, {1.0f, 0.45f, 0.15f}},
    {{530, 1840, 2480}, {80, 120, 160}, {1.0f, 0.4f, 0.25f}},
    {{300, 870, 2240}, {70, 100, 150}, {1.0f, 0.3f, 0.1f}},
    {{250, 1000, 2600}, {60, 200, 250}, {1.0f, 0.08f, 0.04f}},
};

// splitmix64's output function of x + golden gamma.
std::uint64_t hashMix(std::uint64_t x);
// [0, 1) from the top 53 bits of hashMix(x).
double hashUniform(std::uint64_t x);
// Standard normal (Box-Muller over two hashes).
double hashGaussian(std::uint64_t x);

class Synth {
public:
    struct Settings {
        float levelDb = -18;
        float timingMean = 0;      // seconds, positive = late
        float timingSpread = 0.02f;
        float pitchOffset = 0;     // semitones
        float pitchWobble = 0;     // semitones
        float lastNoteExtra = 0;   // seconds
        float cutFraction = 0;
        float skipChance = 0;
        bool fillGaps = false;
        bool chatter = false;
        float noiseDb = -75;
        float humDb = -120;
        float clickRate = 0;       // per second
        float formantScale = 1.0f;
        std::uint32_t seed = 1;
        double phase = 0;          // oscillator phase in cycles, carried between renders
    };

    struct Segment {
        double start = 0;
        double end = 0;
        float pitch = 69;
        float gain = 1;
        bool breath = false;
        std::uint32_t vowel = 0;
        const Wavetable* table = nullptr;
    };

    static constexpr int kSampleRate = 16000;

    // Appends max(round((t1 - t0) * 16000), 0) samples for [t0, t1) of song
    // time; part 0 none, 1 solo (solo and all lines), 2 chorus (chorus and
    // all lines). The schedule may be null only for babble. Updates
    // settings.phase.
    static void render(Synth::Settings& settings, const song::Schedule* schedule, std::uint8_t part,
                       double t0, double t1, std::vector<float>& out);
    // Renders with a copy of the settings whose seed is `seed` and phase 0.
    static void renderWith(const song::Schedule* schedule, std::uint8_t part, const Settings& settings,
                           double t0, double t1, std::vector<float>& out, std::uint32_t seed);
    // The segments render() would play for [t0, t1), in start order.
    static void plan(const Settings& settings, const song::Schedule* schedule, std::uint8_t part,
                     double t0, double t1, std::vector<Segment>& out);
    // One period of a vowel at f0, cached for the life of the process.
    // Main thread only.
    static const Wavetable& wavetable(int vowel, float f0, float formantScale);
};

}  // namespace voice
