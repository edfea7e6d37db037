#pragma once
// ZMB1: one skinned mesh with its animations and the optional NAME, HEAD and
// REGN chunks. Read-only format.
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

// The renderer's 60-byte skinned vertex.
struct SkinnedVertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 color{0.0f};
    uint8_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t region = 0;
};
static_assert(sizeof(SkinnedVertex) == 60);
static_assert(offsetof(SkinnedVertex, bones) == 36 && offsetof(SkinnedVertex, weights) == 40 &&
              offsetof(SkinnedVertex, region) == 56);

struct Animation {
    std::string name;
    uint32_t frameCount = 0;
    float timing = 0.0f;
    bool loops = false;
    std::vector<float> transforms; // frameCount x bone count x 12
};

struct SkinnedMesh {
    std::vector<SkinnedVertex> vertices;
    std::vector<uint32_t> indices;
    uint32_t boneCount = 0;
    std::vector<Animation> animations;
    std::vector<std::string> names; // NAME chunk
    std::vector<glm::vec3> heads;   // HEAD chunk, one per name
    bool hasRegions = false;        // REGN chunk read
};

bool loadZmb1(const std::string& path, SkinnedMesh& out, std::string* error = nullptr);
bool readZmb1(std::istream& in, SkinnedMesh& out, std::string* error = nullptr);

} // namespace assets
