/*
 * Computes filter coefficients for three responses of one second-order section, plus the decibel
 * conversion of a mean square. Each design turns its frequency into an angle w, sets the width
 * through alpha and divides by a0, so that process() needs no division.
 */
#include "voice/biquad.hpp"

#include <cmath>

namespace voice {

namespace {
constexpr float kTwoPi = 6.2831855f;
}

void Biquad::highPass(float cutoff, float sampleRate, float q) {
    float w = kTwoPi * cutoff / sampleRate;
    float c = std::cos(w), s = std::sin(w);
    float alpha = s / (2.0f * q);
    float a0 = 1.0f + alpha;
    // The three b values sum to zero, so a constant offset in the input dies away.
    b0 = (1.0f + c) / 2.0f / a0;
    b1 = -(1.0f + c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
    clearState();
}

void Biquad::lowPass(float cutoff, float sampleRate, float q) {
    float w = kTwoPi * cutoff / sampleRate;
    float c = std::cos(w), s = std::sin(w);
    float alpha = s / (2.0f * q);
    float a0 = 1.0f + alpha;
    // Here the b values sum to 1 + a1 + a2, which gives a constant input a gain of 1.
    b0 = (1.0f - c) / 2.0f / a0;
    b1 = (1.0f - c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
    clearState();
}

void Biquad::bandPass(float centre, float sampleRate, float q) {
    clearState();
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        b0 = b1 = b2 = a1 = a2 = 0;  // no rate, no passband: silence
        return;
    }
    // sin(w) must stay positive or the poles leave the unit circle: keep the
    // centre strictly inside (0, Nyquist) and Q positive.
    float w = kTwoPi * centre / sampleRate;
    const float lo = 1e-4f, hi = 3.1415927f - 1e-3f;
    // The negated comparisons also catch NaN: it fails every comparison and so becomes the lower
    // bound.
    if (!(w >= lo)) w = lo;
    if (!(w <= hi)) w = hi;
    if (!(q >= 1e-3f)) q = 1e-3f;
    if (!(q <= 1e4f)) q = 1e4f;
    float c = std::cos(w), s = std::sin(w);
    float alpha = s / (2.0f * q);
    float a0 = 1.0f + alpha;
    b0 = alpha / a0;
    b1 = 0;
    b2 = -alpha / a0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

float toDecibels(float meanSquare) { return 10.0f * std::log10(meanSquare + 1e-12f); }

}  // namespace voice
