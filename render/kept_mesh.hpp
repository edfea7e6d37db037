#pragma once
// World triangles built once and kept on the GPU (the wreck and its sea
// floor): the scene sorts them into chunks with bounds when they change, and
// each frame names the chunks in view; the renderer uploads a mesh it has not
// seen yet and draws those ranges with the pipelines of their streams.
#include "render/mesh_cull.hpp"

#include <cstdint>
#include <vector>

namespace render {

// A run of vertices of a kept mesh.
struct KeptRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// Triangles of one stream lying together, and the box around them.
struct KeptChunk {
    KeptRange range;
    int stream = StreamSolid;
    glm::vec3 lo{0.0f}, hi{0.0f};
};

struct KeptMesh {
    VertexList vertices;            // chunk after chunk
    std::vector<KeptChunk> chunks;  // in the order of their vertices
    uint64_t generation = 0;        // 0 while empty; new contents get a new number
};

// Sorts a triangle list into `out` (stably), by the square of `cell` metres
// that holds each triangle's centre in x and z, one chunk per square in row
// order, all of one stream; gives `out` a new generation.
void buildKeptMesh(const VertexList& triangles, float cell, int stream, KeptMesh& out);

// What a frame draws of a kept mesh: runs of chunks per stream.
struct KeptDraws {
    const KeptMesh* mesh = nullptr;
    std::vector<KeptRange> ranges[StreamCount];
    void clear();
    bool empty() const;
};

// The chunks of `mesh` that may show: not wholly outside the frustum (all
// of them without one), nor wholly below `hideBelow` or above `hideAbove`.
// Neighbouring chunks of a stream become one range.
void selectKept(const KeptMesh& mesh, const Frustum* frustum, float hideBelow, float hideAbove, KeptDraws& out);

} // namespace render
