#pragma once
// The world vertex shared by the mesh files and the renderer: position,
// normal, colour.
#include <glm/glm.hpp>

#include <cstddef>

namespace assets {

struct Vertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 color{0.0f};
};
static_assert(sizeof(Vertex) == 36);
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, color) == 24);

} // namespace assets
