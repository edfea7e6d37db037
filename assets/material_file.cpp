/*
 * Reads, checks and writes a material as a tag, a tile size and three maps in the fixed order
 * color, normal, roughness. readMat1 fills a local record: readMap settles the sizes before
 * allocating blocks, then validateMaterial applies the rules of each slot. The caller's record is
 * reset first and filled only after the last check. saveMat1 runs the same validator before
 * encoding, so its files meet the reader's rules.
 */
#include "assets/material_file.hpp"

#include "assets/asset_io.hpp"

namespace assets {

namespace {

bool readMap(std::istream& in, MaterialMap& map, std::string* error) {
    uint32_t count = 0;
    if (!readU32(in, map.format) || !readU32(in, map.width) || !readU32(in, map.height) ||
        !readU32(in, map.mipCount) || !readU32(in, count))
        return setError(error, "truncated map header");
    if (map.format != 1 && map.format != 4 && map.format != 5)
        return setError(error, "unknown block format");
    // The order matters: sides and level count are bounded before blockChainBytes loops over them.
    // A side of 16384 is 2^14, so its full chain has 15 levels. For BC1 at 8 x 8 with 4 levels,
    // count must be 32 + 8 + 8 + 8 = 56.
    if (!sidesWithin(map.width, map.height, kMaxTextureSide) || map.mipCount < 1 || map.mipCount > 15 ||
        count != blockChainBytes(map.format, map.width, map.height, map.mipCount))
        return setError(error, "bad map size");
    if (!readBytes(in, count, map.blocks)) return setError(error, "truncated blocks");
    return true;
}

bool validateMap(const MaterialMap& map, const char* name, uint32_t format, std::string* error) {
    const std::string prefix = name;
    // readMap accepts any known format in any slot; this ties each slot to its own, so a BC5 map
    // in the color slot is refused here.
    if (map.format != format)
        return setError(error, prefix + ": wrong format (color BC1, normal BC5, roughness BC4)");
    if (!sidesWithin(map.width, map.height, kMaxTextureSide)) return setError(error, prefix + ": bad size");
    const uint32_t full = fullMipCount(map.width, map.height);
    // At 256 x 256 the full chain is 9 levels: normal and roughness may carry 1 to 9, color
    // exactly 9.
    if (map.mipCount < 1 || map.mipCount > full) return setError(error, prefix + ": bad mip count");
    // The color map is seen at every distance, so it keeps every level.
    if (format == 1 && map.mipCount != full)
        return setError(error, "color: needs its full mip chain (down to 1x1)");
    if (map.blocks.size() != blockChainBytes(map.format, map.width, map.height, map.mipCount))
        return setError(error, prefix + ": byte count doesn't match its size and mips");
    return true;
}

void writeMap(ByteWriter& w, const MaterialMap& map) {
    w.u32(map.format);
    w.u32(map.width);
    w.u32(map.height);
    w.u32(map.mipCount);
    // The cast loses nothing for a validated map: the largest, BC5 at 16384 a side, takes about
    // 358 million bytes.
    w.u32(static_cast<uint32_t>(map.blocks.size()));
    w.records(map.blocks);
}

} // namespace

bool validateMaterial(const Material& m, std::string* error) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(m.tileSize > 0.0f && m.tileSize <= 1000.0f))
        return setError(error, "tile size must be > 0 m (and <= 1000)");
    return validateMap(m.color, "color", 1, error) && validateMap(m.normal, "normal", 5, error) &&
           validateMap(m.roughness, "roughness", 4, error);
}

bool readMat1(std::istream& in, Material& out, std::string* error) {
    out = Material{};
    if (!readMagic(in, "MAT1")) return setError(error, "not a MAT1 file");
    Material m;
    if (!readF32(in, m.tileSize)) return setError(error, "truncated header");
    if (!readMap(in, m.color, error) || !readMap(in, m.normal, error) || !readMap(in, m.roughness, error))
        return false;
    if (!validateMaterial(m, error)) return false;
    // Meaningful only once all three maps are consumed, as the format stores no total length.
    if (!atEnd(in)) return setError(error, "extra bytes after the maps");
    out = std::move(m);
    return true;
}

bool loadMat1(const std::string& path, Material& out, std::string* error) {
    return loadWith(path, out, error, readMat1);
}

std::vector<uint8_t> encodeMat1(const Material& m) {
    ByteWriter w;
    w.tag("MAT1");
    w.f32(m.tileSize);
    writeMap(w, m.color);
    writeMap(w, m.normal);
    writeMap(w, m.roughness);
    return w.data();
}

bool saveMat1(const std::string& path, const Material& m, std::string* error) {
    if (!validateMaterial(m, error)) return false;
    return saveWhole(path, encodeMat1(m), error);
}

} // namespace assets
