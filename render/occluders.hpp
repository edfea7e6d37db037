#pragma once
// Which of a stream's triangles the depth pass takes. lavapipe sets up and
// bins every triangle of every pass one by one on one thread, so a triangle
// that hides little (a figure's limb, a rope, a small fitting) costs the
// depth pass more than it saves the shading pass; such details are shaded
// testing and writing depth themselves instead.
#include "render/scene.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace render {

// Copies `list` into `out` (room for all of it): first the occluders, the
// triangles covering at least `detailPixels` of a `screen`-sized view or
// reaching behind the eye, then the details and any vertices short of a
// whole triangle, each part in the list's order. Gives the occluders'
// vertex count. `flags` is scratch, kept by the caller.
uint32_t splitOccluders(const std::vector<Vertex>& list, const glm::mat4& viewProj, glm::vec2 screen,
                        float detailPixels, std::vector<uint8_t>& flags, Vertex* out);

} // namespace render
