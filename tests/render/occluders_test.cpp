// Which triangles of a stream the depth pass takes: large ones and those
// reaching behind the eye, in order, before the small ones, in order.
#include "render/occluders.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace render;

namespace {

// 100 x 100 pixels of screen, 90 degrees across, looking down -z from the
// origin: at distance 1, one unit is 50 pixels.
glm::mat4 viewProj() {
    glm::mat4 p = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    p[1][1] *= -1.0f;
    return p;
}

// A right triangle of legs `leg` at distance `z`, coloured `tag` to follow it.
void triangle(std::vector<Vertex>& out, float leg, float z, float tag) {
    const glm::vec3 a(0, 0, -z), n(0, 0, 1), c(tag, 0, 0);
    out.push_back({a, n, c});
    out.push_back({a + glm::vec3(leg, 0, 0), n, c});
    out.push_back({a + glm::vec3(0, leg, 0), n, c});
}

} // namespace

TEST(Occluders, LargeAndBehindFirstEachInOrder) {
    std::vector<Vertex> list;
    triangle(list, 0.2f, 1.0f, 1);   // 10 x 10 pixels: 50
    triangle(list, 1.0f, 1.0f, 2);   // 50 x 50: 1250
    triangle(list, 0.05f, 1.0f, 3);  // 3.1 pixels
    triangle(list, 1.0f, 2.0f, 4);   // 25 x 25 at twice the distance: 312.5
    triangle(list, 1.0f, -1.0f, 5);  // behind the eye
    triangle(list, 0.2f, 2.0f, 6);   // 12.5
    list.push_back(list.front());    // a vertex short of a triangle
    list.back().color.x = 7;
    std::vector<Vertex> out(list.size());
    std::vector<uint8_t> flags;

    const struct {
        float pixels;
        std::vector<float> order;
        uint32_t occluders;
    } cases[] = {
        {100.0f, {2, 4, 5, 1, 3, 6, 7}, 9},
        {1000.0f, {2, 5, 1, 3, 4, 6, 7}, 6},
        {0.0f, {1, 2, 3, 4, 5, 6, 7}, 18},
        {1e9f, {5, 1, 2, 3, 4, 6, 7}, 3},
    };
    for (const auto& c : cases) {
        const uint32_t n = splitOccluders(list, viewProj(), {100, 100}, c.pixels, flags, out.data());
        EXPECT_EQ(n, c.occluders) << c.pixels;
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(out[i * 3].color.x, c.order[i]) << c.pixels << " at " << i;
        // Whole triangles, nothing lost.
        for (size_t t = 0; t + 2 < out.size(); t += 3) {
            EXPECT_EQ(out[t].color.x, out[t + 1].color.x);
            EXPECT_EQ(out[t].color.x, out[t + 2].color.x);
        }
    }
    EXPECT_EQ(flags.size(), 6u);
}

TEST(Occluders, AnEmptyOrShortListHasNoOccluders) {
    std::vector<uint8_t> flags;
    std::vector<Vertex> out(2);
    EXPECT_EQ(splitOccluders({}, viewProj(), {100, 100}, 10.0f, flags, out.data()), 0u);
    const std::vector<Vertex> two(2, Vertex{{0, 0, -1}, {0, 0, 1}, {8, 0, 0}});
    EXPECT_EQ(splitOccluders(two, viewProj(), {100, 100}, 10.0f, flags, out.data()), 0u);
    EXPECT_EQ(out[1].color.x, 8.0f);
    // A vertex at NaN makes its triangle an occluder: never dropped from the depth pass.
    std::vector<Vertex> odd;
    triangle(odd, 0.01f, 1.0f, 9);
    odd[1].position.x = NAN;
    std::vector<Vertex> out3(3);
    EXPECT_EQ(splitOccluders(odd, viewProj(), {100, 100}, 10.0f, flags, out3.data()), 3u);
}
