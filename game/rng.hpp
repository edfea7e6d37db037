#pragma once

#include <cstdint>

namespace game {

// The seeded xorshift64* generator of the rules, the wreck generator and the
// bot. Peers agree only when they draw in the same order: never make two draws
// inside one expression.
class Rng {
public:
    Rng() { seed(0); }
    explicit Rng(uint32_t s) { seed(s); }

    void seed(uint32_t s);
    // One step; returns the draw's output.
    uint64_t next();
    // [0, 1).
    float nextFloat();
    // (output >> 32) modulo n; 0 when n is 0 (the draw still happens).
    uint32_t below(uint32_t n);
    // Bit 0 of (output >> 32).
    bool coin();

    uint64_t state() const { return state_; }

private:
    uint64_t step();
    uint64_t state_ = 0;
};

}  // namespace game
