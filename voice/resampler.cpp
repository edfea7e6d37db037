/*
 * Converts samples of a set rate to 16 kHz by filtering them and then interpolating between
 * neighbouring filtered samples, with setRate() needed before process() gives output.
 */
#include "voice/resampler.hpp"

#include <algorithm>

namespace voice {

bool Resampler::setRate(std::int32_t rate) {
    if (rate <= 0) return false;
    if (rate == rate_) return true;
    rate_ = rate;
    phase_ = 0;
    previous_ = 0;
    step_ = static_cast<double>(rate) / kOutputRate;
    // A fourth-order Butterworth low-pass in two sections below the new
    // Nyquist frequency.
    const float cutoff = std::min(0.45f * static_cast<float>(rate), 7000.0f);
    lp1_.lowPass(cutoff, static_cast<float>(rate), 0.54f);
    lp2_.lowPass(cutoff, static_cast<float>(rate), 1.31f);
    return true;
}

void Resampler::process(const float* samples, std::size_t count, std::vector<float>& out) {
    if (rate_ <= 0 || !samples) return;
    if (rate_ == kOutputRate) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float y = lp2_.process(lp1_.process(samples[i]));
        // phase_ is the next output's place between previous_ (0) and the current sample (1). At
        // 48000 step_ is 3, so one output comes per three inputs.
        while (phase_ <= 1.0) {
            out.push_back(previous_ + (y - previous_) * static_cast<float>(phase_));
            phase_ += step_;
        }
        previous_ = y;
        phase_ -= 1.0;
    }
}

}  // namespace voice
