/*
 * Reads the steady clock, which never runs backwards, as seconds in a double.
 */
#include "audio/clock.hpp"

#include <chrono>

namespace audio {

double nowSeconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

}  // namespace audio
