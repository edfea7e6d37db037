/*
 * Decides which triangles or balls cannot be seen and filters vertex lists by that. Frustum takes
 * six planes from a matrix, and both filters ask hidden about each whole triangle, while
 * Hide::ball lets a builder skip work beforehand. The tests err towards keeping: a shape goes only
 * when it is wholly beyond a single plane or height limit, so one outside near a frustum corner
 * may stay.
 */
#include "render/mesh_cull.hpp"

#include <cmath>

namespace render {

Frustum::Frustum(const glm::mat4& m) {
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    planes[0] = row(3) + row(0);
    planes[1] = row(3) - row(0);
    planes[2] = row(3) + row(1);
    planes[3] = row(3) - row(1);
    planes[4] = row(2);  // depth 0 to 1
    planes[5] = row(3) - row(2);
    // The planes are not normalised, so the ball test scales its radius by these lengths instead.
    for (int i = 0; i < 6; ++i) lengths[i] = glm::length(glm::vec3(planes[i]));
}

bool Frustum::outside(const glm::vec3* p, int n) const {
    for (const glm::vec4& pl : planes) {
        // One point on the inner side (or NaN) clears this plane.
        int i = 0;
        while (i < n && glm::dot(glm::vec3(pl), p[i]) + pl.w < 0.0f) ++i;
        if (i == n) return true;
    }
    return false;
}

bool Frustum::outside(const glm::vec3& c, float r) const {
    for (int i = 0; i < 6; ++i)
        if (glm::dot(glm::vec3(planes[i]), c) + planes[i].w < -r * lengths[i]) return true;
    return false;
}

bool Hide::ball(const glm::vec3& c, float radius) const {
    const float r = radius * 1.001f + 0.001f;
    if (c.y + r < below || c.y - r > above) return true;
    return frustum && frustum->outside(c, r);
}

namespace {

bool hidden(const Vertex* t, const Frustum* frustum, float below, float above) {
    const float y0 = t[0].position.y, y1 = t[1].position.y, y2 = t[2].position.y;
    if (y0 < below && y1 < below && y2 < below) return true;
    if (y0 > above && y1 > above && y2 > above) return true;
    if (!frustum) return false;
    const glm::vec3 p[3] = {t[0].position, t[1].position, t[2].position};
    return frustum->outside(p, 3);
}

} // namespace

void appendVisible(VertexList& dst, const VertexList& src, size_t first, const Frustum* frustum, float below,
                   float above) {
    // One or two spare vertices at the end are not copied. dst must not be src, because inserting
    // may move the storage being read.
    for (size_t i = first; i + 3 <= src.size(); i += 3)
        if (!hidden(&src[i], frustum, below, above)) dst.insert(dst.end(), src.begin() + long(i), src.begin() + long(i) + 3);
}

void keepVisible(VertexList& list, size_t first, const Frustum* frustum, float below, float above) {
    size_t out = first;
    for (size_t i = first; i + 3 <= list.size(); i += 3) {
        if (hidden(&list[i], frustum, below, above)) continue;
        // out never passes i, so no triangle is overwritten before it has been read.
        if (out != i)
            for (int k = 0; k < 3; ++k) list[out + size_t(k)] = list[i + size_t(k)];
        out += 3;
    }
    list.resize(out);
}

} // namespace render
