#pragma once
// SMC1 / SMC2: one static mesh of world vertices and triangle indices with
// named markers; SMC2 adds named, non-overlapping index groups.
#include "assets/vertex.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

struct MeshMarker {
    std::string name; // at most 15 bytes survive a write
    uint32_t kind = 0; // 0, 1 or 2
    glm::vec3 first{0.0f};
    glm::vec3 second{0.0f};
};

struct IndexGroup {
    std::string name; // 1 to 15 characters
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

struct StaticMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices; // three per triangle
    std::vector<MeshMarker> markers;
    std::vector<IndexGroup> groups;

    bool validateGroups(std::string* error = nullptr) const;
};

// Limits of the file's counts.
constexpr uint32_t kSmcMaxVertices = 0x4000000;
constexpr uint32_t kSmcMaxIndices = 0x10000000;
constexpr uint32_t kSmcMaxMarkers = 0x10000;
constexpr uint32_t kSmcMaxGroups = 4096;

bool loadSmc(const std::string& path, StaticMesh& out, std::string* error = nullptr);
bool readSmc(std::istream& in, StaticMesh& out, std::string* error = nullptr);
// SMC1 without groups, SMC2 with. Refuses (and writes nothing for) a mesh
// the reader would refuse: counts over the limits, an index past the
// vertices, bad groups.
bool saveSmc(const std::string& path, const StaticMesh& mesh, std::string* error = nullptr);
bool validateSmc(const StaticMesh& mesh, std::string* error = nullptr);
std::vector<uint8_t> encodeSmc(const StaticMesh& mesh);

} // namespace assets
