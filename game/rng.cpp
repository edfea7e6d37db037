/*
 * Steps a 64-bit xorshift state and multiplies it for output; each public draw takes exactly one
 * step.
 */
#include "game/rng.hpp"

namespace game {

void Rng::seed(uint32_t s) {
    state_ = 0x632be59bd9b4e019ull + uint64_t(s) * 0x9e3779b97f4a7c15ull;
    step();
}

uint64_t Rng::step() {
    uint64_t x = state_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state_ = x;
    return x;
}

uint64_t Rng::next() { return step() * 0x2545f4914f6cdd1dull; }

// The top 24 bits fit a float exactly, so the result stays below 1.
float Rng::nextFloat() { return float(next() >> 40) * (1.0f / 16777216.0f); }

uint32_t Rng::below(uint32_t n) {
    uint32_t hi = uint32_t(next() >> 32);
    return n == 0 ? 0u : hi % n;
}

bool Rng::coin() { return ((next() >> 32) & 1u) != 0; }

}  // namespace game
