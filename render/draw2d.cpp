/*
 * Turns shapes and text into plain triangle lists, appended to the caller's DrawList in drawing
 * order. Solid shapes take their texture coordinates from whiteTexel, so they share one vertex
 * format with glyphs. Text is decoded one character at a time and looked up in the table fontFor
 * picks; drawing and measuring walk it alike, so their widths agree when that table is usable.
 * Coordinates grow downward, with y at the top of a text line.
 */
#include "render/renderer.hpp"

#include <cmath>

namespace render {

namespace {

// Two triangles share the diagonal from tl to br; (u0, v0) belongs to the corner (x0, y0).
void quad(DrawList& list, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
          float v1, const glm::vec4& c) {
    const UiVertex tl{x0, y0, u0, v0, c.r, c.g, c.b, c.a};
    const UiVertex tr{x1, y0, u1, v0, c.r, c.g, c.b, c.a};
    const UiVertex br{x1, y1, u1, v1, c.r, c.g, c.b, c.a};
    const UiVertex bl{x0, y1, u0, v1, c.r, c.g, c.b, c.a};
    list.push(tl);
    list.push(tr);
    list.push(br);
    list.push(tl);
    list.push(br);
    list.push(bl);
}

} // namespace

// Decodes one UTF-8 character and moves pos past it. pos must be below text.size(); at least one
// byte is consumed, so callers' loops end. The bytes E2 80 99 give 2, then 0x80, then 0x2019,
// which is returned as a plain apostrophe.
uint32_t nextCodepoint(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos++);
    if (lead < 0x80)
        return lead;
    if (lead < 0xC0)
        return '?'; // a stray continuation byte
    int more;
    uint32_t cp;
    if (lead < 0xE0) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        more = 2;
        cp = lead & 0x0F;
    } else {
        more = 3;
        cp = lead & 0x07;
    }
    for (int i = 0; i < more; ++i) {
        if (pos >= text.size())
            break; // cut short: what was gathered
        const uint8_t b = byte(pos);
        if ((b & 0xC0) != 0x80)
            return '?'; // left unread: it starts the next character
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp == 0x2019 ? uint32_t('\'') : cp;
}

// The display font ignores size; otherwise a size of exactly 44 still uses table 0 and anything
// larger uses table 1.
const GlyphTable& Renderer::fontFor(int font, float size) const {
    if (font == kFontDisplay)
        return glyphTables[2];
    return size > 44.0f ? glyphTables[1] : glyphTables[0];
}

void Renderer::fillRect(DrawList& list, float x, float y, float w, float h, const glm::vec4& c) const {
    quad(list, x, y, x + w, y + h, whiteTexel.x, whiteTexel.y, whiteTexel.x, whiteTexel.y, c);
}

void Renderer::fillCircle(DrawList& list, const glm::vec2& centre, float radius, const glm::vec4& c,
                          int segments) const {
    if (segments <= 0)
        return;
    const float u = whiteTexel.x, v = whiteTexel.y;
    // Point k on the rim. The last triangle asks for k = segments, a full turn, which closes the
    // circle on its first point.
    auto at = [&](int k) {
        const float a = float(k) * 6.2831855f / float(segments);
        return UiVertex{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), u, v,
                        c.r, c.g, c.b, c.a};
    };
    for (int i = 0; i < segments; ++i) {
        list.push({centre.x, centre.y, u, v, c.r, c.g, c.b, c.a});
        list.push(at(i));
        list.push(at(i + 1));
    }
}

void Renderer::drawLine(DrawList& list, const glm::vec2& a, const glm::vec2& b, float thickness,
                        const glm::vec4& c) const {
    const glm::vec2 d = b - a;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // Points this close give no usable direction, and dividing by a zero length would put NaN into
    // the vertices.
    if (len < 0.0001f)
        return;
    // Half the thickness at right angles to the line: from (0, 0) to (10, 0) with thickness 4, n
    // is (0, 2), so the bar spans y from -2 to 2.
    const glm::vec2 n = glm::vec2(-d.y, d.x) / len * thickness / 2.0f;
    const float u = whiteTexel.x, v = whiteTexel.y;
    auto vert = [&](const glm::vec2& p) { return UiVertex{p.x, p.y, u, v, c.r, c.g, c.b, c.a}; };
    list.push(vert(a + n));
    list.push(vert(b + n));
    list.push(vert(b - n));
    list.push(vert(a + n));
    list.push(vert(b - n));
    list.push(vert(a - n));
}

void Renderer::drawText(DrawList& list, float x, float y, std::string_view text, const glm::vec4& c,
                        float size, int font) const {
    const GlyphTable& t = fontFor(font, size);
    if (t.glyphs.empty() || t.pixelHeight <= 0.0f)
        return;
    // Glyph metrics are in the table's own pixels; a table 32 high drawn at size 16 halves them
    // all.
    const float scale = size / t.pixelHeight;
    const float baseline = y + scale * t.ascent;
    float pen = x;
    size_t pos = 0;
    while (pos < text.size()) {
        const uint32_t cp = nextCodepoint(text, pos);
        // Entry 0 is the space, code 32, so 'A' (65) is entry 33. Characters outside the table are
        // dropped without moving the pen.
        if (cp < 32 || cp - 32 >= t.glyphs.size())
            continue;
        const Glyph& g = t.glyphs[cp - 32];
        // An empty glyph such as a space draws nothing but still advances.
        if (g.width > 0 && g.height > 0) {
            const float x0 = pen + scale * g.xoff;
            const float y0 = baseline + scale * g.yoff;
            quad(list, x0, y0, x0 + scale * g.width, y0 + scale * g.height, g.u0, g.v0, g.u1, g.v1, c);
        }
        pen += scale * g.advance;
    }
}

void Renderer::drawTextOutlined(DrawList& list, float x, float y, std::string_view text,
                                const glm::vec4& c, float size, float outline, int font) const {
    // 0.71 is about 1 / sqrt(2), which keeps the diagonal copies as far out as the straight ones.
    static const glm::vec2 offsets[8] = {{1, 0},        {-1, 0},      {0, 1},        {0, -1},
                                         {0.71f, 0.71f}, {-0.71f, 0.71f}, {0.71f, -0.71f}, {-0.71f, -0.71f}};
    const glm::vec4 black(0.0f, 0.0f, 0.0f, c.a);
    for (const glm::vec2& o : offsets)
        drawText(list, x + o.x * outline, y + o.y * outline, text, black, size, font);
    // Added last so that it lies over the eight black copies.
    drawText(list, x, y, text, c, size, font);
}

float Renderer::measureText(std::string_view text, float size, int font) const {
    const GlyphTable& t = fontFor(font, size);
    // Without a usable table this is an estimate of half the size per byte, not per character: 10
    // bytes at size 20 give 100.
    if (t.glyphs.empty() || t.pixelHeight <= 0.0f)
        return float(text.size()) * size * 0.5f;
    const float scale = size / t.pixelHeight;
    float w = 0.0f;
    size_t pos = 0;
    while (pos < text.size()) {
        // Must skip the same characters as drawText, or centred and right-aligned text would
        // drift.
        const uint32_t cp = nextCodepoint(text, pos);
        if (cp >= 32 && cp - 32 < t.glyphs.size())
            w += scale * t.glyphs[cp - 32].advance;
    }
    return w;
}

} // namespace render
