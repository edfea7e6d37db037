/*
 * Parses a set of models whose layout depends on the fourth tag character. Version 1 stores narrow
 * vertices that are widened on load, versions 2 and 3 store ModelVertex as it is in memory, and
 * version 3 adds a solid list after each model's parts. Array counts are compared with the
 * remaining bytes before allocation, which needs a seekable stream. Bytes after the last model are
 * not examined.
 */
#include "assets/model_set.hpp"

#include "assets/asset_io.hpp"
#include "assets/vertex.hpp"

#include <cstring>

namespace assets {

namespace {

// An FMS1 part's vertices: 36-byte records widened with the pair (-1, -1).
bool readNarrowVertices(std::istream& in, uint32_t count, std::vector<ModelVertex>& out) {
    // The records are copied raw, so Vertex must match the file's layout. Both copies exist until
    // the return.
    std::vector<Vertex> narrow;
    if (!readRecords(in, count, narrow)) return false;
    out.resize(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i)
        out[i] = ModelVertex{narrow[i].position, narrow[i].normal, narrow[i].color, {-1.0f, -1.0f}};
    return true;
}

} // namespace

bool readFms(std::istream& in, ModelSet& out, std::string* error) {
    out = ModelSet{};
    char tag[4];
    if (!in.read(tag, 4) || std::memcmp(tag, "FMS", 3) != 0 || tag[3] < '1' || tag[3] > '3')
        return setError(error, "not an FMS1/FMS2/FMS3 file");
    out.wideVertices = tag[3] != '1';
    out.solidList = tag[3] == '3';
    const uint64_t vertexBytes = out.wideVertices ? 44 : 36;
    uint32_t modelCount = 0;
    if (!readU32(in, modelCount)) return setError(error, "truncated header");

    for (uint32_t i = 0; i < modelCount; ++i) {
        const std::string truncated = "truncated in model " + std::to_string(i);
        Model model;
        uint32_t partCount = 0;
        if (!readName(in, 24, model.name) || !readF32(in, model.firstSize) ||
            !readF32(in, model.secondSize) || !readU32(in, partCount))
            return setError(error, truncated);
        // Parts grow one by one: a huge part count in a small file runs out
        // of bytes, not of memory.
        for (uint32_t p = 0; p < partCount; ++p) {
            uint32_t vertexCount = 0, indexCount = 0;
            if (!readU32(in, vertexCount) || !readU32(in, indexCount)) return setError(error, truncated);
            // Vertices and indices are checked together, before either is allocated, and in 64
            // bits so large counts cannot wrap. Three wide vertices and three indices need 132 +
            // 12 = 144 bytes.
            if (vertexCount * vertexBytes + uint64_t(indexCount) * 4 > bytesLeft(in))
                return setError(error, truncated);
            ModelPart part;
            // The && also fixes the file order: vertices first, then indices, which are skipped
            // when the vertices fail.
            const bool good = (out.wideVertices ? readRecords(in, vertexCount, part.vertices)
                                                : readNarrowVertices(in, vertexCount, part.vertices)) &&
                              readRecords(in, indexCount, part.indices);
            if (!good) return setError(error, truncated);
            model.parts.push_back(std::move(part));
        }
        if (out.solidList) {
            uint32_t solidCount = 0;
            if (!readU32(in, solidCount)) return setError(error, truncated);
            if (solidCount > kFmsMaxSolids)
                return setError(error, "too many solids in model " + std::to_string(i));
            if (!readRecords(in, solidCount, model.solids)) return setError(error, truncated);
        } else if (model.secondSize > 0.0f) {
            // Without a list, one solid at the origin is derived from the model, with the two
            // sizes swapped: model sizes 2 and 0.5 give a solid with firstSize 0.5 and secondSize
            // 2. A second size of zero or less gives none.
            model.solids.push_back(Solid{0.0f, 0.0f, 0.0f, model.secondSize, model.firstSize});
        }
        // A model joins the set only here, after its last field, so a later failure cannot leave a
        // partial one behind.
        out.models.push_back(std::move(model));
    }
    return true;
}

bool loadFms(const std::string& path, ModelSet& out, std::string* error) {
    return loadWith(path, out, error, readFms);
}

} // namespace assets
