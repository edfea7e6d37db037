#pragma once

// Which deed each player's ballad verse sings.

#include <cstdint>
#include <vector>

#include "game/records.hpp"

namespace game {

struct BalladTheme {
    float score = 0.0f;
    int32_t theme = 16;  // the verse number, 0 to 16
    int32_t count = 0;   // the number a verse quotes; 0 for the themes that quote none
};

// A slot's candidate themes, in theme order; theme 16 is always one.
std::vector<BalladTheme> scoreBalladThemes(const PlayerSlot& slot);

}  // namespace game
