// The synthesised sound effects. Formulas run in double precision and are
// stored as float unless noted; one noise generator serves the whole bank in
// build order, so every run makes the same samples.
#include "audio/sfx_bank.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/music_mixer.hpp"

namespace audio {

namespace {

using Buf = std::vector<float>;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kPiLiteral = 3.14159;  // the recipes' own rounded constant

Buf make(double seconds) { return Buf(static_cast<std::size_t>(std::floor(seconds * kRate)), 0.0f); }
double timeOf(std::size_t i) { return static_cast<double>(i) / kRate; }
// Takes x in cycles, not radians, and climbs from -1 towards 1 in each. fmod keeps the sign of x,
// so that range holds only for x >= 0; -0.5 would give -2.
double saw(double x) { return 2.0 * std::fmod(x, 1.0) - 1.0; }

struct Noise {
    std::uint32_t s = 387276924u;
    float draw() { return nextNoise(s); }
};

// First-order low-pass in place.
void lowPass(Buf& x, double fc) {
    // The share of the gap to the input that y closes per sample: 600 Hz gives about 0.076, and
    // higher cutoffs move it towards 1.
    const float a = 1.0f - static_cast<float>(std::exp(-kTwoPi * fc / kRate));
    float y = 0;
    for (float& v : x) {
        y += (v - y) * a;
        v = y;
    }
}

// Each partial is a damped rotating phasor: one complex multiply per sample
// instead of a sine and an exponential, set back on the exact formula every
// 1024 samples so that rounding cannot build up.
Buf bell(double f, double seconds, double decay) {
    // R holds the partials' frequencies relative to f and A their levels. For f = 520 the lowest
    // is at 260 Hz and the loudest at 520 Hz.
    static constexpr double R[8] = {0.5, 1.0, 1.183, 1.506, 2.0, 2.514, 2.662, 3.011};
    static constexpr double A[8] = {0.4, 1.0, 0.6, 0.45, 0.35, 0.25, 0.2, 0.12};
    constexpr std::size_t kAnchor = 1024;
    Buf b = make(seconds);
    double stepRe[8], stepIm[8], re[8] = {}, im[8] = {};
    for (int j = 0; j < 8; ++j) {
        // Later partials die faster: with decay 1.2 the rates run from 0.72 per second for j = 0
        // to 2.82 for j = 7.
        const double d = std::exp(-(0.6 + 0.25 * j) * decay / kRate);
        const double w = kTwoPi * f * R[j] / kRate;
        stepRe[j] = d * std::cos(w);
        stepIm[j] = d * std::sin(w);
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double t = timeOf(i);
        // Sample 0 is an anchor too, which gives the phasors their first value. Decay and
        // frequency here must agree with stepRe and stepIm, or the sound would jump every 1024
        // samples. The added j staggers the starting phases.
        if (i % kAnchor == 0) {
            for (int j = 0; j < 8; ++j) {
                const double a = A[j] * std::exp(-(0.6 + 0.25 * j) * decay * t);
                const double th = kTwoPi * f * R[j] * t + j;
                re[j] = a * std::cos(th);
                im[j] = a * std::sin(th);
            }
        }
        double sum = 0;
        for (int j = 0; j < 8; ++j) {
            // The imaginary part is the damped sine, read before the rotation so that it belongs
            // to sample i. The new real part waits in r because the next line still needs the old
            // one.
            sum += im[j];
            const double r = re[j] * stepRe[j] - im[j] * stepIm[j];
            im[j] = re[j] * stepIm[j] + im[j] * stepRe[j];
            re[j] = r;
        }
        // The ramp reaches full level after 1.25 ms (60 samples). Without it the staggered phases
        // would start the bell on a step, heard as a click.
        b[i] = static_cast<float>(std::min(800.0 * t, 1.0) * sum);
    }
    return b;
}

// Calls fn(i, tau) for the samples of a window [start, start + length),
// never past the buffer's end.
template <class Fn> void window(const Buf& b, double start, double length, Fn&& fn) {
    // start must not be negative, since it becomes an unsigned index. Rounding down can make the
    // first tau negative by less than one sample. A window starting past the end makes no calls.
    const auto first = static_cast<std::size_t>(std::floor(start * kRate));
    const auto last = std::min(static_cast<std::size_t>(std::floor((start + length) * kRate)), b.size());
    for (std::size_t i = first; i < last; ++i) fn(i, timeOf(i) - start);
}

// Adds a note to b: 20 ms of attack, then a 0.1 s release after `length`, hence the longer window.
// With length 0.1, tau = 0.15 gives half level. The second saw is 0.5 % sharp, so the two beat
// slowly.
void fiddleNote(Buf& b, double start, double length, double f, double gain) {
    window(b, start, length + 0.1, [&](std::size_t i, double tau) {
        double env = std::min(tau / 0.02, 1.0);
        if (tau > length) env *= std::max(1.0 - (tau - length) / 0.1, 0.0);
        const double v = 0.4 * std::sin(kTwoPi * f * tau) + 0.5 * saw(f * tau) + 0.5 * saw(1.005 * f * tau);
        b[i] += static_cast<float>(v * env * gain);
    });
}

// Folds the last c seconds into the head so that the clip loops seamlessly.
void loopCrossfade(Buf& x, double c) {
    // For 8 s and c = 1, e is 48000 and the result 336000 samples. The new x[0] is the old
    // x[336000], the direct successor of the last sample kept, so the wrap is continuous. Keep c
    // within half the clip so the fade can finish.
    const std::size_t n = x.size();
    const auto e = static_cast<std::size_t>(std::floor(c * kRate));
    for (std::size_t i = 0; i < e && i < n / 2; ++i) {
        const float w = static_cast<float>(i) / static_cast<float>(e);
        x[i] = w * x[i] + (1.0f - w) * x[n - e + i];
    }
    x.resize(n - std::min(e, n));
}

// Scales the loudest sample to `level`, so gains inside a recipe matter only relative to each
// other; level 0.8 peaks near 26213. The tiny starting peak keeps a silent buffer from dividing by
// zero.
Clip toClip(const Buf& x, float level) {
    float peak = 1e-6f;
    for (float v : x) peak = std::max(peak, std::abs(v));
    Clip c(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        c[i] = static_cast<std::int16_t>(std::clamp(x[i] * level / peak, -1.0f, 1.0f) * 32767.0f);
    return c;
}

// Calls fn(i, t) for every sample of the buffer.
template <class Fn> void each(Buf& b, Fn&& fn) {
    // Overwrites each sample in ascending order. Recipes that carry filter state, phase or noise
    // from one call to the next depend on that order.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>(fn(i, timeOf(i)));
}

}  // namespace

// Blocks are not in slot order. Adding, removing or moving a noise draw changes the noisy effects
// built after it, so keep the sequence when editing a recipe.
void synthesizeSfxBank(SfxBank& bank) {
    Noise noise;

    // 0: a deep bell.
    bank[0] = toClip(bell(520, 3, 1.2), 0.8f);

    // 1: a splash.
    {
        Buf b = make(1.4);
        float n = 0;
        each(b, [&](std::size_t, double t) {
            const float r = noise.draw();
            // The low-pass coefficient falls from 0.68 at the start to about 0.11 after 1 s, so
            // the splash grows duller as it fades.
            const float k = static_cast<float>(0.6 * std::exp(-3 * t) + 0.08);
            n += (r - n) * k;
            return static_cast<float>(std::exp(-2.5 * t) * std::min(60 * t, 1.0)) * n;
        });
        bank[1] = toClip(b, 0.7f);
    }

    // 23: one rising chirp.
    {
        Buf b = make(0.12);
        // The bracket is a phase in cycles; its slope, 8000 t + 500, is the pitch in Hz, from 500
        // up to 1460 at the end.
        each(b, [](std::size_t, double t) { return std::sin(kTwoPi * (4000 * t * t + 500 * t)) * std::exp(-35 * t); });
        bank[23] = toClip(b, 0.5f);
    }

    // 3: hull knocks over a rumble; its first 0.3 s is also slot 25.
    {
        Buf b = make(2.2);
        float n = 0;
        each(b, [&](std::size_t, double t) {
            n += (noise.draw() - n) * 0.02f;
            double knocks = 0;
            for (double tk : {0.0, 0.18, 0.41, 0.7})
                if (t >= tk) knocks += std::exp(-14 * (t - tk)) * std::sin(kTwoPi * 48 * (t - tk));
            return 6 * n * std::exp(-1.5 * t) + 0.8 * knocks;
        });
        // toClip() leaves b unchanged, so the cut below is scaled by its own peak and not by this
        // clip's.
        bank[3] = toClip(b, 0.9f);
        // 25: a single knock.
        bank[25] = toClip(Buf(b.begin(), b.begin() + 14400), 0.8f);
    }

    // 4: a swelling 38 Hz rumble.
    {
        Buf b = make(3.5);
        float n = 0;
        each(b, [&](std::size_t, double t) {
            n += (noise.draw() - n) * 0.008f;
            // Half a sine over the clip: silent at the start, loudest at 1.75 s and practically
            // silent again at the end. The factor 12 makes up for the level the heavy low-pass
            // takes from the noise.
            return (0.3 * std::sin(kTwoPi * 38 * t) + 12 * n) * std::sin(kPiLiteral * t / 3.5);
        });
        bank[4] = toClip(b, 0.9f);
    }

    // 5: noise trembling at 9 Hz, high-passed.
    {
        Buf b = make(1.3);
        each(b, [&](std::size_t, double t) {
            const float r = noise.draw();
            return r * static_cast<float>(std::exp(-1.2 * t) * std::min(8 * t, 1.0) *
                                          (0.3 * std::sin(kTwoPi * 9 * t) + 0.7));
        });
        // lowPass() works in place, so it needs a copy; subtracting the lows from the original
        // leaves the highs.
        Buf low = b;
        lowPass(low, 2500);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] -= low[i];
        bank[5] = toClip(b, 0.6f);
    }

    // 6: a thump with two clicks.
    {
        Buf b = make(0.5);
        each(b, [&](std::size_t, double t) {
            double x = std::exp(-12 * t) * std::sin(kTwoPi * 90 * t);
            // From 0.11 s on both clicks draw, two values per sample instead of one. Moving the
            // second click therefore also shifts the noise of later effects.
            for (double tk : {0.0, 0.11})
                if (t >= tk) x += noise.draw() * std::exp(-60 * (t - tk));
            return x;
        });
        bank[6] = toClip(b, 0.85f);
    }

    // 7: six quickening 41.2 Hz saw pulses.
    {
        Buf b = make(3);
        // The gaps shrink from 0.9 s to 0.25 s. The last two pulses overlap, so the samples are
        // added, and the final one is cut off by the buffer's end at 3 s.
        for (double s : {0.0, 0.9, 1.6, 2.1, 2.45, 2.7})
            window(b, s, 0.35, [&](std::size_t i, double tau) {
                b[i] += static_cast<float>(std::exp(-4 * tau) * saw(41.2 * tau) * std::min(30 * tau, 1.0));
            });
        lowPass(b, 600);
        bank[7] = toClip(b, 0.9f);
    }

    // 8: a wavering, sinking tone.
    {
        Buf b = make(2);
        each(b, [](std::size_t, double t) {
            // f is multiplied by t, so the pitch heard is the slope of f * t and sinks twice as
            // fast as f: leaving out the waver, 154 Hz at 2 s where f is 187.
            const double f = 220 * (1 + 0.06 * std::sin(kTwoPi * 0.7 * t)) * (1 - 0.075 * t);
            return (0.4 * std::sin(kTwoPi * 2 * f * t + 1) + std::sin(kTwoPi * f * t)) * std::sin(kPiLiteral * 0.5 * t);
        });
        bank[8] = toClip(b, 0.5f);
    }

    // 9: a short tune.
    {
        Buf b = make(2.4);
        const int notes[12] = {74, 76, 78, 79, 81, 79, 78, 76, 74, 81, 78, 74};
        for (int k = 0; k < 12; ++k) {
            const double f = midiToHz(notes[k]);
            // Notes start 0.18 s apart and last 0.17 s, which leaves a 10 ms gap. The last one
            // ends at 2.15 s.
            window(b, 0.18 * k, 0.17, [&](std::size_t i, double tau) {
                b[i] += static_cast<float>(std::sin(kTwoPi * f * tau) * std::min(80 * tau, 1.0) * std::exp(-6 * tau));
            });
        }
        bank[9] = toClip(b, 0.45f);
    }

    // 10: ratchet ticks.
    {
        Buf b = make(0.35);
        for (double s : {0.0, 0.07, 0.14, 0.21})
            window(b, s, 0.04, [&](std::size_t i, double tau) {
                const float r = noise.draw();
                b[i] += static_cast<float>((std::sin(kTwoPi * 1800 * tau) + 0.6 * r) * std::exp(-120 * tau));
            });
        bank[10] = toClip(b, 0.7f);
    }

    // 11: a falling buzz.
    {
        Buf b = make(0.5);
        // Summing frequency / kRate makes the pitch follow the formula exactly, from 900 down to
        // 300 Hz. It stays positive, as saw() needs.
        double phase = 0;
        each(b, [&](std::size_t, double t) {
            phase += (900 - 1200 * t) / kRate;
            const float r = noise.draw();
            return 0.3 * r * std::exp(-6 * t) + 0.3 * saw(phase) * std::exp(-4 * t);
        });
        lowPass(b, 3000);
        bank[11] = toClip(b, 0.6f);
    }

    // 12: a low struck tone.
    {
        Buf b = make(0.6);
        each(b, [](std::size_t, double t) {
            // The pitch starts at 132 Hz and settles to 110 within a fraction of a second. The
            // factors 2.01 and 3.02 keep the overtones slightly out of tune.
            const double f = 110 * (1 + 0.2 * std::exp(-20 * t));
            return (0.5 * std::sin(kTwoPi * 2.01 * f * t) + std::sin(kTwoPi * f * t) +
                    0.3 * std::sin(kTwoPi * 3.02 * f * t)) * std::exp(-7 * t);
        });
        bank[12] = toClip(b, 0.8f);
    }

    // 13: a small bright bell.
    bank[13] = toClip(bell(1800, 0.5, 9), 0.5f);

    // 14: a rising cascade of small bells.
    {
        Buf b = make(0.9);
        for (int k = 0; k < 6; ++k) {
            // Bells at 2200 to 3700 Hz enter 60 ms apart; the last runs from 0.3 to 0.8 s and so
            // fits the buffer.
            const Buf one = bell(2200 + 300 * k, 0.5, 10);
            const auto at = static_cast<std::size_t>(std::floor(0.06 * k * kRate));
            for (std::size_t i = 0; i < one.size() && at + i < b.size(); ++i) b[at + i] += one[i] * 0.5f;
        }
        bank[14] = toClip(b, 0.5f);
    }

    // 15: a wobbling whistle.
    {
        Buf b = make(0.6);
        double phase = 0;
        each(b, [&](std::size_t, double t) {
            // The frequency swings between -80 and 440 Hz. Below zero the phase merely runs
            // backwards, which a sine tolerates but saw() would not.
            phase += (180 + 260 * std::sin(kTwoPi * 3 * t)) / kRate;
            const float r = noise.draw();
            return (std::sin(kTwoPi * phase) + 0.5 * r) * std::sin(kPiLiteral * t / 0.6);
        });
        lowPass(b, 900);
        bank[15] = toClip(b, 0.7f);
    }

    // 16: a burst, then a falling tone.
    {
        Buf b = make(0.7);
        each(b, [&](std::size_t, double t) {
            const float r = noise.draw();
            // z stays at 0 for the first 80 ms, which keeps the tone silent until the burst has
            // almost died away.
            const double z = t > 0.08 ? t - 0.08 : 0.0;
            const double s = std::sin(kTwoPi * (700 - 500 * z) * z) * std::exp(-4 * z);
            return r * std::exp(-50 * t) + 0.5 * s;
        });
        bank[16] = toClip(b, 0.7f);
    }

    // 17: a rising arpeggio.
    {
        Buf b = make(1.3);
        const int notes[4] = {67, 71, 74, 79};
        const double lengths[4] = {0.1, 0.1, 0.1, 0.6};
        // Each note's release runs on under the next, as they start only 0.11 s apart; the last
        // ends at 1.03 s.
        for (int k = 0; k < 4; ++k) fiddleNote(b, 0.11 * k, lengths[k], midiToHz(notes[k]), 0.5);
        bank[17] = toClip(b, 0.6f);
    }

    // 18: a sagging diminished chord.
    {
        Buf b = make(1.8);
        for (int m : {57, 60, 63}) {
            const double f = midiToHz(m);
            for (std::size_t i = 0; i < b.size(); ++i) {
                const double t = timeOf(i);
                // The effective pitch is f * (1 - 0.1 t), 18 % flat by the end. Every chord note
                // sags by the same ratio, so the intervals hold.
                b[i] += static_cast<float>(0.4 * std::sin(kTwoPi * f * (1 - 0.05 * t) * t) * std::sin(kPiLiteral * t / 1.8));
            }
        }
        bank[18] = toClip(b, 0.55f);
    }

    // 19: a big bell with a major chord.
    {
        Buf b = bell(330, 5, 0.6);
        const int notes[4] = {60, 64, 67, 72};
        for (int k = 0; k < 4; ++k) fiddleNote(b, 0.4 + 0.08 * k, 3, midiToHz(notes[k]), 0.12);
        bank[19] = toClip(b, 0.8f);
    }

    // 20: a 98 Hz drone.
    {
        Buf b = make(2);
        // Fades in over the first sixth of a second and out over the last third, so neither end
        // clicks.
        each(b, [](std::size_t, double t) { return saw(98 * t) * std::min(6 * t, 1.0) * std::min(3 * (2 - t), 1.0); });
        lowPass(b, 700);
        bank[20] = toClip(b, 0.7f);
    }

    // 21: a short rustle.
    {
        Buf b = make(0.3);
        float n = 0;
        each(b, [&](std::size_t, double t) {
            n += (noise.draw() - n) * 0.1f;
            return static_cast<float>(std::exp(-15 * t)) * n;
        });
        bank[21] = toClip(b, 0.6f);
    }

    // 22: three chirps.
    {
        Buf b = make(0.9);
        for (double s : {0.0, 0.25, 0.5})
            window(b, s, 0.22, [&](std::size_t i, double tau) {
                const float r = noise.draw();
                // e rises and falls once per chirp and drives both loudness and pitch.
                const double e = std::sin(kPiLiteral * tau / 0.22);
                b[i] += static_cast<float>(e * std::sin(kTwoPi * (1400 + 900 * e - 600 * tau) * tau) * (0.8 + 0.2 * r));
            });
        bank[22] = toClip(b, 0.35f);
    }

    // 24: a warbling hiss.
    {
        Buf b = make(0.8);
        each(b, [&](std::size_t, double t) {
            const float r = noise.draw();
            // Because the wobble is multiplied by t, its swing in pitch widens as the clip runs,
            // to about 3.8 kHz either way at 0.5 s.
            const auto tone = static_cast<float>(std::sin(kTwoPi * (300 + 100 * std::sin(kTwoPi * 12 * t)) * t));
            const auto swell = static_cast<float>(std::sin(kPiLiteral * t / 0.8));
            return 0.2f * tone + 0.6f * r * swell;
        });
        bank[24] = toClip(b, 0.5f);
    }

    // 26: the sea ambience bed.
    {
        Buf b = make(8);
        float slow = 0, fast = 0;
        each(b, [&](std::size_t, double t) {
            const float r1 = noise.draw();
            const float r2 = noise.draw();
            slow += (r1 - slow) * 0.05f;
            fast += (r2 - fast) * 0.3f;
            // y stays within 0 and 1. Squaring it for the bright noise keeps the hiss to the wave
            // crests: at y = 0.5 the hiss is at a quarter, the low noise at half.
            const double y = 0.5 + 0.5 * std::sin(kTwoPi * t / 2.7 + 1) * std::sin(kTwoPi * 0.25 * t);
            return 0.15 * fast * y * y + 2 * slow * y;
        });
        // Must come before toClip(), so that the peak is measured on the 7 s that remain.
        loopCrossfade(b, 1);
        bank[26] = toClip(b, 0.5f);
    }

    // 27: the underwater ambience bed.
    {
        Buf b = make(8);
        float n = 0;
        each(b, [&](std::size_t, double t) {
            n += (noise.draw() - n) * 0.004f;
            // The 55 Hz hum makes 385 whole cycles in the 7 s loop, so the crossfade blends it in
            // phase. Another pitch or loop length could make it dip at the seam.
            return 25 * n * (0.7 + 0.3 * std::sin(kTwoPi * 0.125 * t)) + 0.05 * std::sin(kTwoPi * 55 * t);
        });
        loopCrossfade(b, 1);
        bank[27] = toClip(b, 0.45f);
    }
}

}  // namespace audio
