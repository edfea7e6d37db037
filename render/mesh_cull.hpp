#pragma once
// Drawing less of the generated world where it cannot be seen: a view
// frustum test and a filtered copy of whole triangles.
#include "render/mesh_builders.hpp"

#include <cmath>

namespace render {

// The six planes of a view-projection with depth 0 to 1 (inside: >= 0).
struct Frustum {
    explicit Frustum(const glm::mat4& viewProj);
    // Whether all n points lie outside one plane (then their hull is unseen).
    bool outside(const glm::vec3* points, int n) const;
    // Whether the whole ball lies outside one plane.
    bool outside(const glm::vec3& centre, float radius) const;
    glm::vec4 planes[6];
    float lengths[6];  // of each plane's normal
};

// What a frame leaves out: what lies wholly outside the frustum (nothing
// without one), wholly below `below` or wholly above `above`.
struct Hide {
    const Frustum* frustum = nullptr;
    float below = -INFINITY;
    float above = INFINITY;
    // Whether all within `radius` of `centre` is left out, with a margin for
    // the rounding of points built about the centre: a builder may skip what
    // lies there, and the per-triangle filter below would have dropped it.
    bool ball(const glm::vec3& centre, float radius) const;
};

// Appends src's triangles from `first` to the end to dst, skipping those
// wholly outside the frustum and, when `hideBelow` is finite, those wholly
// below it, and when `hideAbove` is finite, those wholly above it.
void appendVisible(VertexList& dst, const VertexList& src, size_t first, const Frustum* frustum, float hideBelow,
                   float hideAbove);
// The same filter in place over list[first..end).
void keepVisible(VertexList& list, size_t first, const Frustum* frustum, float hideBelow, float hideAbove);

} // namespace render
