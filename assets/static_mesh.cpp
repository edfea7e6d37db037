/*
 * Reads, checks and writes static meshes in both SMC versions, which differ only in the tag, the
 * group count in the header and the group records at the end. The reader bounds the counts,
 * compares them with the bytes left, fills a local mesh and checks its groups and indices before
 * handing it over. Saving goes through validateSmc, which applies the same group, count and index
 * rules, before encodeSmc builds the bytes.
 */
#include "assets/static_mesh.hpp"

#include "assets/asset_io.hpp"

#include <algorithm>

namespace assets {

namespace {

// Record sizes in the file: nine floats for a vertex; 16 + 4 + 12 + 12 for a marker; 16 + 4 + 4
// for a group.
constexpr uint64_t kVertexBytes = 36, kMarkerBytes = 44, kGroupBytes = 24;

bool fail(StaticMesh& mesh, std::string* error, const std::string& message) {
    mesh = StaticMesh{};
    return setError(error, message);
}

bool indicesInRange(const StaticMesh& mesh) {
    // Without vertices any index fails, while an empty index list passes.
    const uint64_t n = mesh.vertices.size();
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [n](uint32_t i) { return i < n; });
}

} // namespace

bool StaticMesh::validateGroups(std::string* error) const {
    for (size_t g = 0; g < groups.size(); ++g) {
        // The limit of 15 leaves room for a closing zero in the 16-byte name field.
        const IndexGroup& group = groups[g];
        // A zero byte would end the name early in the file.
        if (group.name.empty() || group.name.size() > 15 || group.name.find('\0') != std::string::npos)
            return setError(error, "group name must be 1-15 characters");
        if (group.firstIndex % 3 != 0 || group.indexCount % 3 != 0)
            return setError(error, "group " + group.name + ": not whole triangles");
        // Added in 64 bits: first index 4294967295 with count 3 would wrap to 2 in 32 bits and
        // seem to fit.
        if (uint64_t(group.firstIndex) + group.indexCount > indices.size())
            return setError(error, "group " + group.name + ": past the indices");
        for (size_t e = 0; e < g; ++e) {
            const IndexGroup& earlier = groups[e];
            if (earlier.name == group.name) return setError(error, "group " + group.name + " named twice");
            const uint64_t a0 = earlier.firstIndex, a1 = a0 + earlier.indexCount;
            const uint64_t b0 = group.firstIndex, b1 = b0 + group.indexCount;
            // The ranges are half-open: 0-6 and 6-9 only touch and are accepted, while 0-6 and 3-9
            // overlap because 0 < 9 and 3 < 6. An empty group covers nothing, so it can't overlap.
            if (earlier.indexCount != 0 && group.indexCount != 0 && a0 < b1 && b0 < a1)
                return setError(error, "group " + earlier.name + " and " + group.name + " overlap");
        }
    }
    return true;
}

bool readSmc(std::istream& in, StaticMesh& out, std::string* error) {
    out = StaticMesh{};
    char tag[4];
    if (!in.read(tag, 4) || !(std::string_view(tag, 4) == "SMC1" || std::string_view(tag, 4) == "SMC2"))
        return setError(error, "not an SMC1/SMC2 file");
    const bool v2 = tag[3] == '2';
    uint32_t vertexCount = 0, indexCount = 0, markerCount = 0, groupCount = 0;
    // The fourth count is read only for SMC2; for SMC1 it stays 0, so the size sum and the group
    // loop below need no version test.
    if (!readU32(in, vertexCount) || !readU32(in, indexCount) || !readU32(in, markerCount) ||
        (v2 && !readU32(in, groupCount)))
        return setError(error, "truncated header");
    if (vertexCount > kSmcMaxVertices || indexCount > kSmcMaxIndices || markerCount > kSmcMaxMarkers ||
        groupCount > kSmcMaxGroups)
        return setError(error, "bad counts");
    // Every record must be in the file before any list is sized.
    const uint64_t needed = vertexCount * kVertexBytes + uint64_t(indexCount) * 4 +
                            markerCount * kMarkerBytes + groupCount * kGroupBytes;
    if (needed > bytesLeft(in)) return fail(out, error, "truncated");

    StaticMesh mesh;
    bool good = readRecords(in, vertexCount, mesh.vertices) && readRecords(in, indexCount, mesh.indices);
    for (uint32_t i = 0; good && i < markerCount; ++i) {
        MeshMarker m;
        good = readName(in, 16, m.name) && readU32(in, m.kind) && readVec3(in, m.first) &&
               readVec3(in, m.second);
        // Unknown kinds become 0 instead of failing the file, which keeps MeshMarker's range of 0
        // to 2.
        if (m.kind != 1 && m.kind != 2) m.kind = 0;
        if (good) mesh.markers.push_back(std::move(m));
    }
    for (uint32_t i = 0; good && i < groupCount; ++i) {
        IndexGroup g;
        good = readName(in, 16, g.name) && readU32(in, g.firstIndex) && readU32(in, g.indexCount);
        if (good) mesh.groups.push_back(std::move(g));
    }
    if (!good) return fail(out, error, "truncated");
    // The group error is caught in a local string so that fail can clear the mesh and pass on the
    // exact reason.
    std::string message;
    if (!mesh.validateGroups(&message)) return fail(out, error, message);
    if (!indicesInRange(mesh)) return fail(out, error, "index out of range");
    out = std::move(mesh);
    return true;
}

bool loadSmc(const std::string& path, StaticMesh& out, std::string* error) {
    return loadWith(path, out, error, readSmc);
}

bool validateSmc(const StaticMesh& mesh, std::string* error) {
    if (!mesh.validateGroups(error)) return false;
    if (mesh.vertices.size() > kSmcMaxVertices || mesh.indices.size() > kSmcMaxIndices ||
        mesh.markers.size() > kSmcMaxMarkers || mesh.groups.size() > kSmcMaxGroups)
        return setError(error, "bad counts");
    if (!indicesInRange(mesh)) return setError(error, "index out of range");
    return true;
}

std::vector<uint8_t> encodeSmc(const StaticMesh& mesh) {
    ByteWriter w;
    // The groups alone pick the version. SMC1 must leave out the group count, since the reader
    // would take those four bytes as vertex data.
    const bool v2 = !mesh.groups.empty();
    w.tag(v2 ? "SMC2" : "SMC1");
    w.u32(static_cast<uint32_t>(mesh.vertices.size()));
    w.u32(static_cast<uint32_t>(mesh.indices.size()));
    w.u32(static_cast<uint32_t>(mesh.markers.size()));
    if (v2) w.u32(static_cast<uint32_t>(mesh.groups.size()));
    w.records(mesh.vertices);
    w.records(mesh.indices);
    for (const MeshMarker& m : mesh.markers) {
        // Marker names and kinds are not validated before a save: a longer name is cut, and a kind
        // above 2 reads back as 0.
        w.name(m.name, 16);
        w.u32(m.kind);
        w.vec3(m.first);
        w.vec3(m.second);
    }
    for (const IndexGroup& g : mesh.groups) {
        w.name(g.name, 16);
        w.u32(g.firstIndex);
        w.u32(g.indexCount);
    }
    return w.data();
}

bool saveSmc(const std::string& path, const StaticMesh& mesh, std::string* error) {
    if (!validateSmc(mesh, error)) return false;
    return saveWhole(path, encodeSmc(mesh), error, "can't write " + path, "write failed: " + path);
}

} // namespace assets
