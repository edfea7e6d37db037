#pragma once
// FMS1 / FMS2 / FMS3: a set of named models, each made of mesh parts and
// collision solids. FMS2 and FMS3 carry a 44-byte vertex, FMS3 lists the
// solids. Read-only format.
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

struct ModelVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 color{0.0f};
    glm::vec2 extra{-1.0f, -1.0f}; // (-1, -1) when the file has none
};
static_assert(sizeof(ModelVertex) == 44);
static_assert(offsetof(ModelVertex, extra) == 36);

struct Solid {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float firstSize = 0.0f;
    float secondSize = 0.0f;
};
static_assert(sizeof(Solid) == 20);

struct ModelPart {
    std::vector<ModelVertex> vertices;
    std::vector<uint32_t> indices;
};

struct Model {
    std::string name;
    float firstSize = 0.0f;
    float secondSize = 0.0f;
    std::vector<ModelPart> parts;
    std::vector<Solid> solids;
};

struct ModelSet {
    std::vector<Model> models;
    bool wideVertices = true; // FMS2, FMS3
    bool solidList = true;    // FMS3
};

constexpr uint32_t kFmsMaxSolids = 4096;

// On failure the set keeps the models completed before the failing one.
bool loadFms(const std::string& path, ModelSet& out, std::string* error = nullptr);
bool readFms(std::istream& in, ModelSet& out, std::string* error = nullptr);

} // namespace assets
