/*
 * Reads two image formats, each a tag and a small header followed by raw pixels. Both readers
 * clear the output, check the header, load the pixels into a local buffer and fill the output
 * last, so a failure leaves a default image. Neither looks at bytes after the pixels.
 */
#include "assets/texture_file.hpp"

#include "assets/asset_io.hpp"

#include <algorithm>

namespace assets {

uint64_t rgbaChainBytes(uint32_t width, uint32_t height, uint32_t levels) {
    // For 4 x 4 with 3 levels: (16 + 4 + 1) x 4 = 84 bytes.
    return byteChainBytes(width, height, levels) * 4;
}

bool readFat1(std::istream& in, Texture& out, std::string* error) {
    out = Texture{};
    if (!readMagic(in, "FAT1")) return setError(error, "not a FAT1 file");
    uint32_t width = 0, height = 0, mips = 0;
    if (!readU32(in, width) || !readU32(in, height) || !readU32(in, mips))
        return setError(error, "truncated header");
    // The mip count has a fixed range of 1 to 16 here, whatever the sides are.
    if (!sidesWithin(width, height, kMaxTextureSide) || mips < 1 || mips > 16)
        return setError(error, "bad size");
    std::vector<uint8_t> pixels;
    if (!readBytes(in, rgbaChainBytes(width, height, mips), pixels))
        return setError(error, "truncated pixels");
    out.width = width;
    out.height = height;
    out.mipCount = mips;
    out.pixels = std::move(pixels);
    return true;
}

bool loadFat1(const std::string& path, Texture& out, std::string* error) {
    return loadWith(path, out, error, readFat1);
}

bool readFxsh(std::istream& in, GridImage& out, std::string* error) {
    out = GridImage{};
    if (!readMagic(in, "FXSH")) return setError(error, "not an FXSH file");
    uint32_t width = 0, height = 0, first = 0, second = 0;
    if (!readU32(in, width) || !readU32(in, height) || !readU32(in, first) || !readU32(in, second))
        return setError(error, "truncated header");
    if (!sidesWithin(width, height, 8192)) return setError(error, "bad size");
    std::vector<uint8_t> texels;
    if (!readBytes(in, uint64_t(width) * height, texels)) return setError(error, "truncated pixels");
    out.width = width;
    out.height = height;
    // A stored 0 is raised to 1 rather than refused, which keeps GridImage's rule that both grid
    // counts are at least 1.
    out.firstGridCount = std::max(first, 1u);
    out.secondGridCount = std::max(second, 1u);
    out.texels = std::move(texels);
    return true;
}

bool loadFxsh(const std::string& path, GridImage& out, std::string* error) {
    return loadWith(path, out, error, readFxsh);
}

} // namespace assets
