#pragma once
// Small helpers shared by the clip loaders.

#include <cmath>
#include <cstdint>

namespace audio {

// A sample that is not a number or infinite becomes silence.
inline float finiteSample(float v) { return std::isfinite(v) ? v : 0.0f; }

// Intermediate samples stay far inside float range so that interpolating
// between two of them cannot overflow; anything past full scale is clipped
// by the resampler anyway.
inline float clampIntermediate(double v) {
    if (!(v == v)) return 0.0f;
    if (v > 1e6) return 1e6f;
    if (v < -1e6) return -1e6f;
    return static_cast<float>(v);
}

}  // namespace audio
