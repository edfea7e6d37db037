#include "assets/sky_map_file.hpp"

#include "assets/asset_io.hpp"

#include <fstream>

namespace assets {

bool readSkm1(std::istream& in, SkyMap& out, std::string* error) {
    out = SkyMap{};
    if (!readMagic(in, "SKM1")) return setError(error, "not an SKM1 file");
    uint32_t width = 0, height = 0, mips = 0;
    if (!readU32(in, width) || !readU32(in, height) || !readU32(in, mips))
        return setError(error, "truncated header");
    if (width < 1 || width > 16384 || height < 1 || height > 16384) return setError(error, "bad size");
    if (mips < 1 || mips > fullMipCount(width, height)) return setError(error, "bad mip count");
    std::vector<uint8_t> texels;
    if (!readBytes(in, byteChainBytes(width, height, mips), texels))
        return setError(error, "truncated pixels");
    if (!atEnd(in)) return setError(error, "extra bytes after the pixels");
    out.width = width;
    out.height = height;
    out.mipCount = mips;
    out.texels = std::move(texels);
    return true;
}

bool loadSkm1(const std::string& path, SkyMap& out, std::string* error) {
    out = SkyMap{};
    std::ifstream in;
    if (!openInput(path, in)) return setError(error, "can't open");
    return readSkm1(in, out, error);
}

bool validateSkyMap(const SkyMap& map, std::string* error) {
    if (map.width < 1 || map.width > 16384 || map.height < 1 || map.height > 16384)
        return setError(error, "bad size");
    if (map.mipCount < 1 || map.mipCount > fullMipCount(map.width, map.height))
        return setError(error, "bad mip count");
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
    switch (writeFileWhole(path, encodeSkm1(map))) {
    case WriteResult::Ok: return true;
    case WriteResult::CantOpen: return setError(error, "can't write");
    case WriteResult::Failed: break;
    }
    return setError(error, "write failed");
}

} // namespace assets
