#include "render/kept_mesh.hpp"

#include "render/renderer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace render {
namespace {

// Shared by every mesh of the process, so no two contents share a number.
std::atomic<uint64_t> generations{0};

// A square grid over the meshes' x and z, at most this many squares a side
// (a mesh spread wider gets wider squares).
constexpr int kMaxCells = 64;

} // namespace

void buildKeptMesh(const VertexList& triangles, float cell, int stream, KeptMesh& out) {
    out.vertices.clear();
    out.chunks.clear();
    out.generation = ++generations;
    const size_t count = triangles.size() / 3;
    if (count == 0)
        return;
    glm::vec2 lo(INFINITY), hi(-INFINITY);
    auto centre = [&](size_t t) {
        const Vertex* v = &triangles[t * 3];
        return (glm::vec2(v[0].position.x, v[0].position.z) + glm::vec2(v[1].position.x, v[1].position.z) +
                glm::vec2(v[2].position.x, v[2].position.z)) /
               3.0f;
    };
    for (size_t t = 0; t < count; ++t) {
        const glm::vec2 c = centre(t);
        if (std::isfinite(c.x) && std::isfinite(c.y))
            lo = glm::min(lo, c), hi = glm::max(hi, c);
    }
    if (!(lo.x <= hi.x && lo.y <= hi.y))
        lo = hi = glm::vec2(0.0f);
    const glm::vec2 span = hi - lo;
    const float size = std::max({cell > 0.0f ? cell : 1.0f, span.x / float(kMaxCells), span.y / float(kMaxCells)});
    const int nx = std::min(kMaxCells, int(span.x / size) + 1), nz = std::min(kMaxCells, int(span.y / size) + 1);
    auto cellOf = [&](size_t t) {
        const glm::vec2 c = (centre(t) - lo) / size;
        // A triangle with a point at infinity or NaN goes to the first square.
        const int x = std::isfinite(c.x) ? std::clamp(int(c.x), 0, nx - 1) : 0;
        const int z = std::isfinite(c.y) ? std::clamp(int(c.y), 0, nz - 1) : 0;
        return size_t(x) * size_t(nz) + size_t(z);
    };
    // A counting sort keeps the build order inside each square.
    std::vector<uint32_t> start(size_t(nx) * size_t(nz) + 1, 0);
    std::vector<uint32_t> cells(count);
    for (size_t t = 0; t < count; ++t) {
        cells[t] = uint32_t(cellOf(t));
        ++start[cells[t] + 1];
    }
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    out.vertices.resize(count * 3);
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t t = 0; t < count; ++t) {
        const uint32_t to = next[cells[t]]++;
        std::copy_n(&triangles[t * 3], 3, &out.vertices[size_t(to) * 3]);
    }
    for (size_t c = 0; c + 1 < start.size(); ++c) {
        if (start[c] == start[c + 1])
            continue;
        KeptChunk chunk;
        chunk.range = {start[c] * 3, (start[c + 1] - start[c]) * 3};
        chunk.stream = stream;
        chunk.lo = glm::vec3(INFINITY);
        chunk.hi = glm::vec3(-INFINITY);
        for (uint32_t i = chunk.range.first; i < chunk.range.first + chunk.range.count; ++i) {
            chunk.lo = glm::min(chunk.lo, out.vertices[i].position);
            chunk.hi = glm::max(chunk.hi, out.vertices[i].position);
        }
        out.chunks.push_back(chunk);
    }
}

void KeptDraws::clear() {
    mesh = nullptr;
    for (auto& r : ranges)
        r.clear();
}

bool KeptDraws::empty() const {
    if (!mesh)
        return true;
    for (const auto& r : ranges)
        if (!r.empty())
            return false;
    return true;
}

void selectKept(const KeptMesh& mesh, const Frustum* frustum, float below, float above, KeptDraws& out) {
    out.clear();
    out.mesh = &mesh;
    for (const KeptChunk& c : mesh.chunks) {
        if (c.stream < 0 || c.stream >= StreamCount)
            continue;
        // A chunk whose box holds a NaN fails these tests and stays drawn.
        if (c.hi.y < below || c.lo.y > above)
            continue;
        if (frustum) {
            const glm::vec3 box[8] = {{c.lo.x, c.lo.y, c.lo.z}, {c.hi.x, c.lo.y, c.lo.z}, {c.lo.x, c.hi.y, c.lo.z},
                                      {c.hi.x, c.hi.y, c.lo.z}, {c.lo.x, c.lo.y, c.hi.z}, {c.hi.x, c.lo.y, c.hi.z},
                                      {c.lo.x, c.hi.y, c.hi.z}, {c.hi.x, c.hi.y, c.hi.z}};
            if (frustum->outside(box, 8))
                continue;
        }
        std::vector<KeptRange>& list = out.ranges[c.stream];
        if (!list.empty() && list.back().first + list.back().count == c.range.first)
            list.back().count += c.range.count;
        else
            list.push_back(c.range);
    }
}

// The renderer's side: one device-local buffer with the last mesh it was
// shown, replaced when a scene brings another generation.

void Renderer::prepareKept(const Scene& scene) {
    const KeptMesh* mesh = scene.kept ? scene.kept->mesh : nullptr;
    if (!mesh || mesh->generation == keptGeneration || mesh->vertices.empty())
        return;
    // Frames in flight may still draw the old one.
    retireBuffer(keptBuffer);
    keptBuffer = HostBuffer{};
    keptGeneration = 0;
    keptVertices = 0;
    const uint64_t bytes = mesh->vertices.size() * sizeof(Vertex);
    context.uploadBuffer(mesh->vertices.data(), bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, keptBuffer.buffer,
                         keptBuffer.allocation);
    keptBuffer.size = bytes;
    keptGeneration = mesh->generation;
    keptVertices = uint32_t(std::min<size_t>(mesh->vertices.size(), UINT32_MAX));
}

bool Renderer::keptDrawn(const Scene& scene, int stream) const {
    return scene.kept && scene.kept->mesh && keptBuffer.buffer && scene.kept->mesh->generation == keptGeneration &&
           stream >= 0 && stream < StreamCount && !scene.kept->ranges[stream].empty();
}

void Renderer::recordKept(VkCommandBuffer cmd, const Scene& scene, int stream) const {
    if (!keptDrawn(scene, stream))
        return;
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &keptBuffer.buffer, &zero);
    for (const KeptRange& r : scene.kept->ranges[stream]) {
        // Never past the uploaded vertices, whatever the ranges say.
        if (r.first >= keptVertices)
            continue;
        const uint32_t n = std::min(r.count, keptVertices - r.first) / 3 * 3;
        if (n)
            vkCmdDraw(cmd, n, 1, r.first, 0);
    }
}

} // namespace render
