/*
 * Bakes one contiguous run of code points into a square bitmap and finds glyphs by plain index
 * arithmetic. bakeFont reads the file, checks the font and then the sizes, and bakes into local
 * buffers that reach the atlas only once the rasteriser succeeds. Slot i of the glyph list belongs
 * to firstCodepoint + i, which glyph and textWidth rely on.
 */
#include "assets/font_atlas.hpp"

#include "platform/read_file.hpp"

#include <stb_truetype.h>

namespace assets {

const BakedGlyph* FontAtlas::glyph(uint32_t codepoint) const {
    if (codepoint < uint32_t(firstCodepoint) || firstCodepoint < 0)
        return nullptr;
    // With firstCodepoint 32, 'A' (65) lands in slot 33. The test above keeps the subtraction from
    // wrapping.
    const uint64_t i = uint64_t(codepoint) - uint64_t(firstCodepoint);
    return i < glyphs.size() ? &glyphs[size_t(i)] : nullptr;
}

float FontAtlas::textWidth(std::string_view text) const {
    float w = 0.0f;
    // The cast keeps bytes from 128 up positive where char is signed. Bytes without a glyph add no
    // width, and a multi-byte UTF-8 character counts once per byte.
    for (char c : text)
        if (const BakedGlyph* g = glyph(static_cast<unsigned char>(c)))
            w += g->advance;
    return w;
}

bool bakeFont(const std::string& path, float pixelHeight, uint32_t atlasSize, FontAtlas& out,
              std::string* error, int32_t firstCodepoint, int32_t count) {
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    std::string bytes;
    std::string why;
    platform::ReadFailure failure{};
    if (!platform::readFile(path, kMaxFontFileBytes, bytes, why, &failure))
        return fail(failure == platform::ReadFailure::Missing ? "cannot open " + path : path + " " + why);
    const std::vector<unsigned char> data(bytes.begin(), bytes.end());
    stbtt_fontinfo info;
    // Index 0 picks the first font of a collection. Empty data takes the -1 path, so the parser
    // never reads from it.
    const int offset = data.empty() ? -1 : stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset))
        return fail(path + ": not a TrueType / OpenType font");
    // The rasteriser takes int sizes; refuse what it cannot address.
    if (atlasSize == 0 || atlasSize > 16384 || count <= 0 || firstCodepoint < 0 ||
        !(pixelHeight > 0.0f))
        return fail(path + ": the glyphs don't fit in " + std::to_string(atlasSize) + " x " +
                    std::to_string(atlasSize));

    std::vector<uint8_t> bitmap(size_t(atlasSize) * atlasSize, 0);
    std::vector<stbtt_bakedchar> baked(static_cast<size_t>(count));
    // A positive result is the first unused row. Zero or a negative one means that not every glyph
    // fitted, and a partial bake counts as failure.
    const int rows = stbtt_BakeFontBitmap(data.data(), offset, pixelHeight, bitmap.data(),
                                          int(atlasSize), int(atlasSize), firstCodepoint, count,
                                          baked.data());
    if (rows <= 0) {
        // A stale glyph list must never point into a bitmap it does not match.
        out = FontAtlas{};
        return fail(path + ": the glyphs don't fit in " + std::to_string(atlasSize) + " x " +
                    std::to_string(atlasSize));
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // Maps the font's ascent minus descent onto pixelHeight: 1500 and -500 units at 20 pixels give
    // a scale of 0.01, hence 15 and -5.
    const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
    out.size = atlasSize;
    out.bitmap = std::move(bitmap);
    out.pixelHeight = pixelHeight;
    out.ascent = ascent * scale;
    out.descent = descent * scale;
    out.lineGap = gap * scale;
    out.firstCodepoint = firstCodepoint;
    out.glyphs.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const stbtt_bakedchar& b = baked[size_t(i)];
        out.glyphs[size_t(i)] = {b.x0, b.y0, b.x1, b.y1, b.xoff, b.yoff, b.xadvance};
    }
    return true;
}

} // namespace assets
