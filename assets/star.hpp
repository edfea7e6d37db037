#pragma once
// One catalogue star and a whole field, shared by the star files and the sky.
#include <vector>

namespace assets {

struct Star {
    float rightAscension = 0.0f; // radians, 0 to 2 pi
    float declination = 0.0f;    // radians
    float magnitude = 0.0f;
    float tint = 0.0f;
};
static_assert(sizeof(Star) == 16);

struct StarField {
    float radius = 2000.0f;
    std::vector<Star> stars;
};

} // namespace assets
