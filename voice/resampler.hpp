#pragma once
// Any input rate to the analyzer's 16 kHz: a fourth-order low-pass, then
// linear interpolation. Filter state and phase carry over between calls.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voice/biquad.hpp"

namespace voice {

class Resampler {
public:
    static constexpr int kOutputRate = 16000;

    // Nothing when the rate is unchanged; otherwise restarts phase and
    // filters for the new rate. Rates of 0 or less are refused (false).
    bool setRate(std::int32_t rate);
    // Appends the 16 kHz samples for `count` input samples. Without a rate
    // nothing is appended.
    void process(const float* samples, std::size_t count, std::vector<float>& out);

    std::int32_t rate() const { return rate_; }

private:
    std::int32_t rate_ = 0;
    double step_ = 1;
    double phase_ = 0;
    float previous_ = 0;
    Biquad lp1_, lp2_;
};

}  // namespace voice
