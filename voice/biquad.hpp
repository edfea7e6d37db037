#pragma once
// One second-order filter section (transposed direct form II) and its
// Audio-EQ-Cookbook designs.

namespace voice {

struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised by a0
    float z1 = 0, z2 = 0;

    float process(float x) {
        float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void clearState() { z1 = z2 = 0; }

    // Each design replaces the coefficients and clears the state.
    void highPass(float cutoff, float sampleRate, float q);
    void lowPass(float cutoff, float sampleRate, float q);
    // Unity gain at the centre; stable for any centre, rate and Q (the
    // centre is kept strictly between 0 and Nyquist).
    void bandPass(float centre, float sampleRate, float q);
};

// 10 log10(meanSquare + 1e-12) in single precision: silence reads -120 dB.
float toDecibels(float meanSquare);

}  // namespace voice
