// Star generation from a sky map, the cell grid and the culling of cells.
#include "render/sky.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace render;

namespace {

constexpr float kPi = 3.14159265358979f;

std::vector<uint8_t> flatMap(uint32_t w, uint32_t h, uint8_t v) { return std::vector<uint8_t>(size_t(w) * h, v); }

} // namespace

TEST(StarCells, Grid) {
    const int want[18] = {3, 9, 15, 21, 25, 29, 33, 35, 36, 36, 35, 33, 29, 25, 21, 15, 9, 3};
    int total = 0;
    for (int b = 0; b < 18; ++b) {
        EXPECT_EQ(starCellsInBand(b), want[b]) << b;
        total += starCellsInBand(b);
    }
    EXPECT_EQ(total, 412);
    EXPECT_EQ(starCellIndex(0.0f, kPi / 2), 17 * 36);
    EXPECT_EQ(starCellIndex(0.0f, -kPi / 2), 0);
    EXPECT_EQ(starCellIndex(0.0f, 0.01f), 9 * 36);
    EXPECT_EQ(starCellIndex(2 * kPi - 1e-4f, 0.01f), 9 * 36 + 35);
    EXPECT_EQ(starCellIndex(-0.01f, 0.01f), 9 * 36 + 35); // right ascension wraps
    EXPECT_EQ(starCellIndex(2 * kPi + 0.01f, 0.01f), 9 * 36);
    // Values from a damaged file still land in a cell.
    EXPECT_EQ(starCellIndex(NAN, NAN), 0);
    EXPECT_EQ(starCellIndex(INFINITY, 100.0f), 17 * 36);
    EXPECT_LT(starCellIndex(-1e30f, -INFINITY), 3);
    EXPECT_FLOAT_EQ(starDensity(0), 0.0f);
    EXPECT_FLOAT_EQ(starDensity(255), 1.0f);
    EXPECT_FLOAT_EQ(starDensity(57), 0.0f); // (57/255)^2 < 0.05
}

TEST(StarGeneration, FollowsTheMap) {
    EXPECT_TRUE(Sky::generateStars(8, 4, nullptr, 10, 1).empty());
    const auto zero = flatMap(8, 4, 0);
    EXPECT_TRUE(Sky::generateStars(8, 4, zero.data(), 10, 1).empty()); // no weight at all
    EXPECT_TRUE(Sky::generateStars(0, 4, zero.data(), 10, 1).empty());
    const auto bright = flatMap(8, 4, 255);
    EXPECT_TRUE(Sky::generateStars(8, 4, bright.data(), 0, 1).empty());

    // Only texel (row 1, column 2) of a 8 x 4 map has weight.
    auto one = flatMap(8, 4, 0);
    one[1 * 8 + 2] = 255;
    const auto stars = Sky::generateStars(8, 4, one.data(), 50, 1);
    ASSERT_EQ(stars.size(), 50u);
    for (const Star& s : stars) {
        // Row 1 of 4 covers declinations 0 to 45 degrees; column 2 of 8 the
        // right ascensions (0.5 - 3/8) to (0.5 - 2/8) turns.
        EXPECT_GE(s.declination, 0.0f - 1e-5f);
        EXPECT_LE(s.declination, kPi / 4 + 1e-5f);
        EXPECT_GE(s.rightAscension, 0.125f * 2 * kPi - 1e-5f);
        EXPECT_LE(s.rightAscension, 0.25f * 2 * kPi + 1e-5f);
        EXPECT_GE(s.magnitude, 106.0f);
        EXPECT_LE(s.magnitude, 109.0f);
        EXPECT_GE(s.tint, 0.2f);
        EXPECT_LE(s.tint, 0.8f);
    }

    // Deterministic for a seed, different for another.
    const auto a = Sky::generateStars(8, 4, bright.data(), 100, 1);
    const auto b = Sky::generateStars(8, 4, bright.data(), 100, 1);
    const auto c = Sky::generateStars(8, 4, bright.data(), 100, 2);
    ASSERT_EQ(a.size(), 100u);
    ASSERT_EQ(b.size(), 100u);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Star)));
    EXPECT_NE(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(Star)));
    for (const Star& s : a) {
        EXPECT_GE(s.rightAscension, 0.0f);
        EXPECT_LT(s.rightAscension, 2 * kPi + 1e-5f);
        EXPECT_LE(std::abs(s.declination), kPi / 2 + 1e-5f);
    }
}

TEST(StarGeneration, PolesAreThinnedOut) {
    // A uniformly bright map: the rows near the poles weigh less.
    const uint32_t w = 64, h = 32;
    const auto map = flatMap(w, h, 255);
    const auto stars = Sky::generateStars(w, h, map.data(), 4000, 7);
    ASSERT_EQ(stars.size(), 4000u);
    int polar = 0, equatorial = 0;
    for (const Star& s : stars) {
        if (std::abs(s.declination) > 60.0f * kPi / 180.0f)
            ++polar;
        if (std::abs(s.declination) < 30.0f * kPi / 180.0f)
            ++equatorial;
    }
    // Equal areas of the sphere hold equal shares: 13.4% above 60 degrees, 50% below 30.
    EXPECT_NEAR(polar / 4000.0, 0.134, 0.03);
    EXPECT_NEAR(equatorial / 4000.0, 0.5, 0.04);
}

TEST(StarCells, SortedStableAndCovering) {
    std::vector<Star> stars;
    for (int i = 0; i < 300; ++i) {
        const float ra = std::fmod(i * 2.399963f, 2 * kPi);
        const float dec = std::asin(std::fmod(i * 0.618034f, 2.0f) - 1.0f);
        stars.push_back({ra, dec, float(i), 0.5f}); // the magnitude keeps the original order
    }
    const auto cells = Sky::buildCells(stars);
    ASSERT_EQ(stars.size(), 300u);
    uint32_t covered = 0;
    int lastIndex = -1;
    for (const StarCell& cell : cells) {
        ASSERT_GT(cell.count, 0u);
        EXPECT_EQ(cell.first, covered); // contiguous and in order
        covered += cell.count;
        const int index = starCellIndex(stars[cell.first].rightAscension, stars[cell.first].declination);
        EXPECT_GT(index, lastIndex);
        lastIndex = index;
        EXPECT_NEAR(glm::length(cell.centre), 1.0f, 1e-5f);
        for (uint32_t k = cell.first; k < cell.first + cell.count; ++k) {
            const Star& s = stars[k];
            EXPECT_EQ(starCellIndex(s.rightAscension, s.declination), index);
            if (k > cell.first) { // the sort is stable
                EXPECT_GT(s.magnitude, stars[k - 1].magnitude);
            }
            const float angle = std::acos(std::clamp(
                glm::dot(cell.centre, starDirection(s.rightAscension, s.declination)), -1.0f, 1.0f));
            EXPECT_LE(angle, cell.radius);
        }
    }
    EXPECT_EQ(covered, 300u);
    EXPECT_EQ(matrixRow(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), 0), glm::vec4(1, 0, 0, 5));
}

TEST(StarCells, CullingKeepsWhatTheCameraSees) {
    // One star at the middle of every cell.
    std::vector<Star> stars;
    for (int b = 0; b < 18; ++b)
        for (int c = 0; c < starCellsInBand(b); ++c)
            stars.push_back({(c + 0.5f) / starCellsInBand(b) * 2 * kPi, ((b + 0.5f) / 18 - 0.5f) * kPi, 1, 1});
    Sky sky;
    sky.cells = Sky::buildCells(stars);
    ASSERT_EQ(sky.cells.size(), 412u);

    // Celestial axes = world axes; the camera looks along +x at the horizon.
    const CelestialFrame frame;
    const glm::vec3 eye(0, 2, 0);
    glm::mat4 proj = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 2500.0f);
    proj[1][1] *= -1.0f;
    PushConstants push;
    push.matrix = proj * glm::lookAt(eye, eye + glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));

    std::vector<StarRange> ranges;
    sky.visibleCells(frame, push, eye, ranges, 0.02f);
    ASSERT_FALSE(ranges.empty());
    uint32_t kept = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        kept += ranges[i].count;
        if (i > 0) { // touching runs are merged
            EXPECT_LT(ranges[i - 1].first + ranges[i - 1].count, ranges[i].first);
        }
    }
    EXPECT_LT(kept, 412u / 3);
    auto visible = [&](const glm::vec3& d) {
        const Star* best = nullptr;
        float bestDot = -2;
        for (const Star& s : stars) // the cell star nearest the direction
            if (float dd = glm::dot(starDirection(s.rightAscension, s.declination), d); dd > bestDot) {
                bestDot = dd;
                best = &s;
            }
        const uint32_t k = uint32_t(best - stars.data());
        for (const StarRange& r : ranges)
            if (k >= r.first && k < r.first + r.count)
                return true;
        return false;
    };
    EXPECT_TRUE(visible(glm::normalize(glm::vec3(1, 0.1f, 0))));   // straight ahead
    EXPECT_TRUE(visible(glm::normalize(glm::vec3(1, 0.4f, 0.3f)))); // up and to the side
    EXPECT_FALSE(visible(glm::vec3(-1, 0.1f, 0)));                 // behind
    EXPECT_FALSE(visible(glm::normalize(glm::vec3(1, -0.6f, 0)))); // below the horizon
    EXPECT_FALSE(visible(glm::vec3(0, 1, 0)));                      // the zenith is out of view

    // Cells wider than 1.5 radians are always kept: one run of everything.
    sky.visibleCells(frame, push, eye, ranges, 2.0f);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 0u);
    EXPECT_EQ(ranges[0].count, 412u);
}
