/*
 * Turns a ZMB1 stream into a SkinnedMesh in file order: header counts, vertices, indices,
 * animations, then the optional chunks. The mesh is built in a local and moved to the caller's
 * object at the end, so a truncated required part leaves that object empty. The chunks are treated
 * more loosely: readChunks reports nothing, and what it got before stopping stays in a mesh that
 * still loads.
 */
#include "assets/skinned_mesh.hpp"

#include "assets/asset_io.hpp"

#include <cstring>

namespace assets {

namespace {

// Sizes in the file, not in memory: a vertex is three 12-byte vectors, 4 bone bytes and four
// floats, 36 + 4 + 16 = 56, while SkinnedVertex adds a 4-byte region.
constexpr uint64_t kFileVertexBytes = 56;
constexpr uint64_t kAnimationHeaderBytes = 28;
constexpr uint64_t kTransformBytes = 48;

// Reads the NAME, HEAD and REGN chunks that follow each other; anything else
// simply ends the list.
void readChunks(std::istream& in, SkinnedMesh& mesh) {
    if (!readMagic(in, "NAME")) return;
    uint32_t count = 0;
    if (!readU32(in, count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!readName(in, 32, name)) return;
        mesh.names.push_back(std::move(name));
    }
    if (!readMagic(in, "HEAD")) return;
    // Only whole points that are in the file are kept.
    const uint64_t whole = std::min<uint64_t>(count, bytesLeft(in) / 12);
    mesh.heads.resize(static_cast<size_t>(whole));
    for (glm::vec3& h : mesh.heads)
        if (!readVec3(in, h)) return;
    // With a count of 5 and 40 bytes left, 3 heads are kept and reading ends here.
    if (whole < count) return;
    if (!readMagic(in, "REGN")) return;
    std::vector<uint8_t> regions;
    // Read into a buffer first, so a short chunk leaves each vertex at region 0 and hasRegions
    // false.
    if (!readBytes(in, mesh.vertices.size(), regions)) return;
    for (size_t i = 0; i < regions.size(); ++i) mesh.vertices[i].region = regions[i];
    mesh.hasRegions = true;
}

} // namespace

bool readZmb1(std::istream& in, SkinnedMesh& out, std::string* error) {
    out = SkinnedMesh{};
    if (!readMagic(in, "ZMB1")) return setError(error, "not a ZMB1 file");
    uint32_t vertexCount = 0, indexCount = 0, boneCount = 0, animationCount = 0;
    if (!readU32(in, vertexCount) || !readU32(in, indexCount) || !readU32(in, boneCount) ||
        !readU32(in, animationCount))
        return setError(error, "truncated header");
    // The fixed-size parts must be in the file before anything is sized.
    if (vertexCount * kFileVertexBytes + uint64_t(indexCount) * 4 +
            animationCount * kAnimationHeaderBytes >
        bytesLeft(in))
        return setError(error, "truncated");

    SkinnedMesh mesh;
    mesh.boneCount = boneCount;
    mesh.vertices.resize(vertexCount);
    bool good = true;
    for (SkinnedVertex& v : mesh.vertices) {
        good = readVec3(in, v.position) && readVec3(in, v.normal) && readVec3(in, v.color) &&
               in.read(reinterpret_cast<char*>(v.bones), 4) && readF32(in, v.weights[0]) &&
               readF32(in, v.weights[1]) && readF32(in, v.weights[2]) && readF32(in, v.weights[3]);
        if (!good) break;
    }
    good = good && readRecords(in, indexCount, mesh.indices);
    mesh.animations.resize(good ? animationCount : 0);
    for (Animation& a : mesh.animations) {
        uint32_t loops = 0;
        good = readName(in, 16, a.name) && readU32(in, a.frameCount) && readF32(in, a.timing) &&
               readU32(in, loops);
        if (!good) break;
        a.loops = loops != 0;
        // frames x bones x 48 can wrap 64 bits: divide instead of multiplying.
        const uint64_t left = bytesLeft(in);
        // With 4800 bytes left and 10 bones, at most 4800 / 48 / 10 = 10 frames pass. Zero bones
        // skip the division and give zero floats below.
        if (boneCount != 0 && a.frameCount > left / kTransformBytes / boneCount) {
            good = false;
            break;
        }
        const uint64_t floats = uint64_t(a.frameCount) * boneCount * 12;
        good = readRecords(in, floats, a.transforms);
        if (!good) break;
    }
    if (!good) return setError(error, "truncated");
    readChunks(in, mesh);
    out = std::move(mesh);
    return true;
}

bool loadZmb1(const std::string& path, SkinnedMesh& out, std::string* error) {
    return loadWith(path, out, error, readZmb1);
}

} // namespace assets
