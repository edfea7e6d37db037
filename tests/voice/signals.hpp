#pragma once
// Test signals at 16 kHz.

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsig {

constexpr double kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// Amplitude of a sine whose mean square reads `db` dB.
inline float sineAmplitude(float db) { return std::sqrt(2.0f * std::pow(10.0f, db / 10.0f)); }

// Appends `hops` hops (160 samples each) of a sine, its phase continuing
// from the samples already in `out`.
inline void tone(std::vector<float>& out, int hops, double hz, float amplitude) {
    const std::size_t from = out.size();
    for (std::size_t i = 0; i < std::size_t(hops) * 160; ++i)
        out.push_back(amplitude * static_cast<float>(std::sin(2 * kPi * hz * double(from + i) / kRate)));
}

inline void silence(std::vector<float>& out, int hops) {
    for (std::size_t i = 0; i < std::size_t(hops) * 160; ++i) out.push_back(0.0f);
}

// Deterministic white noise, uniform in [-amplitude, amplitude].
inline void noise(std::vector<float>& out, int hops, float amplitude, std::uint64_t& state) {
    for (std::size_t i = 0; i < std::size_t(hops) * 160; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(amplitude * (static_cast<float>(state >> 40) / float(1 << 24) * 2.0f - 1.0f));
    }
}

}  // namespace testsig
