/*
 * Sorts triangles by their size on screen: large ones go to the front of out, small ones behind
 * them, each group in its original order. A first pass flags and counts, because the second must
 * know where the small group begins; with 4 large triangles that is vertex 12. The result is the
 * vertex count of the front group. out needs room for list.size() vertices and must not overlap
 * list.
 */
#include "render/occluders.hpp"

#include <cmath>

namespace render {

uint32_t splitOccluders(const std::vector<Vertex>& list, const glm::mat4& viewProj, glm::vec2 screen,
                        float detailPixels, std::vector<uint8_t>& flags, Vertex* out) {
    const size_t triangles = list.size() / 3;
    flags.resize(triangles); // no allocation once it has grown
    const glm::vec2 half = screen * 0.5f;
    size_t occluders = 0;
    for (size_t t = 0; t < triangles; ++t) {
        glm::vec2 p[3];
        bool behind = false;
        for (int k = 0; k < 3; ++k) {
            const glm::vec4 c = viewProj * glm::vec4(list[3 * t + size_t(k)].position, 1.0f);
            behind = behind || !(c.w > 1e-3f);
            // Clip space spans 2 units across the screen, so half the screen size turns it into
            // pixels.
            p[k] = glm::vec2(c) / c.w * half;
        }
        const glm::vec2 a = p[1] - p[0], b = p[2] - p[0];
        const float area = 0.5f * std::abs(a.x * b.y - a.y * b.x);
        // NaN (from a vertex behind the eye) counts as large.
        const bool occluder = behind || !(area < detailPixels);
        flags[t] = occluder ? 1 : 0;
        occluders += occluder ? 1 : 0;
    }
    Vertex* front = out;
    Vertex* back = out + occluders * 3;
    for (size_t t = 0; t < triangles; ++t) {
        Vertex*& to = flags[t] ? front : back;
        for (size_t k = 0; k < 3; ++k)
            *to++ = list[3 * t + k];
    }
    for (size_t i = triangles * 3; i < list.size(); ++i)
        *back++ = list[i];
    return uint32_t(occluders * 3);
}

} // namespace render
