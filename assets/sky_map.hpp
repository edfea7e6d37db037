#pragma once
// The optional 8-bit sky map: one byte per texel, the mip levels one after
// another, level 0 first, each next level half the size (at least 1 x 1).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace assets {

struct SkyMap {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    std::vector<uint8_t> texels;

    // Byte offset of level min(level, mipCount).
    uint64_t levelOffset(uint32_t level) const {
        uint64_t offset = 0;
        uint64_t w = width, h = height;
        const uint32_t last = std::min(level, mipCount);
        for (uint32_t i = 0; i < last; ++i) {
            offset += w * h;
            w = std::max<uint64_t>(1, w / 2);
            h = std::max<uint64_t>(1, h / 2);
        }
        return offset;
    }
    // The texel count matches the whole mip chain.
    bool consistent() const { return texels.size() == levelOffset(mipCount); }
};

} // namespace assets
