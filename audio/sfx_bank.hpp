#pragma once
// Every sound effect of the game: 28 clips in numbered slots, all but the
// recorded creak (slot 2) synthesised at start-up from fixed recipes. The
// engine plays the slots in place, so the bank outlives its voices.

#include <array>

#include "audio/clip.hpp"

namespace audio {

class SfxBank {
public:
    static constexpr int kSlots = 28;
    static constexpr int kCreak = 2;       // loaded from "/sfx/creak.wav"
    static constexpr int kAmbience = 26;   // the sea bed, looped
    static constexpr int kUnderwater = 27; // the underwater bed, looped

    SfxBank() = default;
    // Slots are freed last first (the array's own order of destruction).
    ~SfxBank() = default;
    SfxBank(const SfxBank&) = delete;
    SfxBank& operator=(const SfxBank&) = delete;

    Clip& operator[](int slot) { return slots[static_cast<std::size_t>(slot)]; }
    const Clip& operator[](int slot) const { return slots[static_cast<std::size_t>(slot)]; }

    std::array<Clip, kSlots> slots;
};

// Fills every slot but the creak; the same bank on every run.
void synthesizeSfxBank(SfxBank& bank);

}  // namespace audio
