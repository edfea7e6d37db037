#pragma once
// A TrueType or OpenType font baked at one pixel height into a square
// coverage bitmap, with each glyph's box, offsets and advance.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// The layout the rasteriser's baking fills.
struct BakedGlyph {
    uint16_t x0, y0, x1, y1; // box in the bitmap, x1 and y1 exclusive
    float xoff, yoff;        // pen on the baseline to the box's top-left
    float advance;
};
static_assert(sizeof(BakedGlyph) == 20);

struct FontAtlas {
    uint32_t size = 0;
    std::vector<uint8_t> bitmap; // size x size coverage, rows from the top
    float pixelHeight = 0.0f;
    float ascent = 0.0f;  // positive
    float descent = 0.0f; // negative
    float lineGap = 0.0f;
    int32_t firstCodepoint = 0;
    std::vector<BakedGlyph> glyphs;

    // Null below the first code point or past the end of the list.
    const BakedGlyph* glyph(uint32_t codepoint) const;
    // Sum of the advances of the text's bytes, each byte a code point.
    float textWidth(std::string_view text) const;
};

// A font file is read whole, so only a regular file up to this size is: the
// shipped fonts take under 1 MB, the largest families some 20 MB.
constexpr size_t kMaxFontFileBytes = size_t{32} << 20;

// Bakes count glyphs from firstCodepoint. On failure the error text (when
// given) says why; a missing or unreadable file leaves the atlas untouched,
// glyphs that do not fit leave it empty.
bool bakeFont(const std::string& path, float pixelHeight, uint32_t atlasSize, FontAtlas& out,
              std::string* error = nullptr, int32_t firstCodepoint = 32, int32_t count = 224);

} // namespace assets
