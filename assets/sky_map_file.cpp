/*
 * Reads and writes SKM1 files: a tag, width, height and mip count, then the texels of the whole
 * mip chain. Reader and validator apply the same limits on sides and mips, so a map that passes
 * validateSkyMap meets the reader's size rules too. Saving runs validation, then encoding, then
 * the write.
 */
#include "assets/sky_map_file.hpp"

#include "assets/asset_io.hpp"

namespace assets {

bool readSkm1(std::istream& in, SkyMap& out, std::string* error) {
    out = SkyMap{};
    if (!readMagic(in, "SKM1")) return setError(error, "not an SKM1 file");
    uint32_t width = 0, height = 0, mips = 0;
    if (!readU32(in, width) || !readU32(in, height) || !readU32(in, mips))
        return setError(error, "truncated header");
    if (!sidesWithin(width, height, kMaxTextureSide)) return setError(error, "bad size");
    if (mips < 1 || mips > fullMipCount(width, height)) return setError(error, "bad mip count");
    std::vector<uint8_t> texels;
    // The byte count follows from the header alone: a 4 x 2 map with 3 mips needs 8 + 2 + 1 = 11
    // bytes.
    if (!readBytes(in, byteChainBytes(width, height, mips), texels))
        return setError(error, "truncated pixels");
    if (!atEnd(in)) return setError(error, "extra bytes after the pixels");
    // The output is filled only after the last check, so a failed read leaves it an empty map.
    out.width = width;
    out.height = height;
    out.mipCount = mips;
    out.texels = std::move(texels);
    return true;
}

bool loadSkm1(const std::string& path, SkyMap& out, std::string* error) {
    return loadWith(path, out, error, readSkm1);
}

bool validateSkyMap(const SkyMap& map, std::string* error) {
    if (!sidesWithin(map.width, map.height, kMaxTextureSide)) return setError(error, "bad size");
    if (map.mipCount < 1 || map.mipCount > fullMipCount(map.width, map.height))
        return setError(error, "bad mip count");
    // Keeps the header and the texels in step; the file stores no separate texel count.
    if (map.texels.size() != byteChainBytes(map.width, map.height, map.mipCount))
        return setError(error, "byte count doesn't match its size and mips");
    return true;
}

std::vector<uint8_t> encodeSkm1(const SkyMap& map) {
    ByteWriter w;
    w.tag("SKM1");
    w.u32(map.width);
    w.u32(map.height);
    w.u32(map.mipCount);
    w.records(map.texels);
    return w.data();
}

bool saveSkm1(const std::string& path, const SkyMap& map, std::string* error) {
    if (!validateSkyMap(map, error)) return false;
    return saveWhole(path, encodeSkm1(map), error);
}

} // namespace assets
