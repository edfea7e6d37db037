#pragma once
// What the rest of the program hands the renderer each frame: camera, time,
// fog, lights, the five world triangle lists and the 2D triangle list.
#include "assets/vertex.hpp"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

struct KeptDraws;

// World vertex: position, normal, colour. Streams are plain triangle lists.
using Vertex = assets::Vertex;

// 2D vertex: framebuffer pixels from the top-left, atlas coordinates and a
// straight (not premultiplied) colour.
struct UiVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(UiVertex) == 32);
static_assert(offsetof(UiVertex, u) == 8 && offsetof(UiVertex, r) == 16);

// A triangle list of 2D vertices; the 2D calls only append to it.
struct DrawList {
    std::vector<UiVertex> vertices;

    size_t size() const { return vertices.size(); }
    bool empty() const { return vertices.empty(); }
    void clear() { vertices.clear(); }
    void push(const UiVertex& v) { vertices.push_back(v); }
    void append(const DrawList& other) {
        vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    }
    UiVertex& operator[](size_t i) { return vertices[i]; }
    const UiVertex& operator[](size_t i) const { return vertices[i]; }
};

struct PointLight {
    glm::vec3 position{0.0f};
    glm::vec3 color{1.0f};
    float intensity = 0.0f;
    float radius = 0.0f;
};
static_assert(sizeof(PointLight) == 32);
static_assert(offsetof(PointLight, intensity) == 24);

struct SpotLight {
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f, -1.0f, 0.0f}; // any non-zero length
    glm::vec3 color{1.0f};
    float range = 0.0f;
    float cone = 0.0f; // cosine of the half-angle
};
static_assert(sizeof(SpotLight) == 44);
static_assert(offsetof(SpotLight, range) == 36);

// Pushed to the vertex and fragment stages of every draw.
struct PushConstants {
    glm::mat4 matrix{1.0f};
    glm::vec4 eye{0.0f};
    float time = 0.0f;
    float stream = 0.0f;
    float width = 0.0f;  // the sky's framebuffer width
    float height = 0.0f; // and height
    glm::vec4 extra{0.0f};
};
static_assert(sizeof(PushConstants) == 112);
static_assert(offsetof(PushConstants, eye) == 64);
static_assert(offsetof(PushConstants, time) == 80);
static_assert(offsetof(PushConstants, stream) == 84);
static_assert(offsetof(PushConstants, width) == 88);
static_assert(offsetof(PushConstants, height) == 92);
static_assert(offsetof(PushConstants, extra) == 96);

// World streams with fixed roles.
enum Stream : int {
    StreamSolid = 0,
    StreamGlow = 1,
    StreamSea = 2,
    StreamGhost = 3,
    StreamLightColumns = 4,
    StreamCount = 5,
};

struct Scene {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec3 eye{0.0f};
    float time = 0.0f;
    float hour = 15.5f;
    bool underwater = false;
    glm::vec3 fogColor{0.03f, 0.16f, 0.17f};
    float fogDensity = 0.05f;
    float lightA = 1.0f;
    float lightB = 0.0f;
    std::vector<PointLight> pointLights;
    std::vector<SpotLight> spotLights;
    const std::vector<Vertex>* streams[StreamCount] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // Triangles kept on the GPU, drawn with their streams ahead of the lists
    // above (render/kept_mesh.hpp); null for none.
    const KeptDraws* kept = nullptr;
    const DrawList* drawList = nullptr;
};

} // namespace render
