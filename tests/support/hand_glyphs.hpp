#pragma once
// Glyph tables made by hand, so 2D drawing runs without a GPU or a font:
// every glyph 10 x 12 with advance 11 at the given bake size, the space
// invisible; u0 carries the code point (over 1000), so a quad tells which
// glyph it is.

#include "render/renderer.hpp"

#include <cstdint>

namespace handglyphs {

inline render::GlyphTable table(float pixelHeight) {
    render::GlyphTable t;
    t.pixelHeight = pixelHeight;
    t.ascent = 30.0f;
    t.glyphs.resize(224);
    for (std::uint32_t i = 0; i < 224; ++i) {
        render::Glyph& g = t.glyphs[i];
        g.u0 = float(i + 32) / 1000.0f;
        g.v0 = 0.5f;
        g.u1 = g.u0 + 0.001f;
        g.v1 = 0.6f;
        g.xoff = 1.0f;
        g.yoff = -10.0f;
        g.width = (i + 32 == ' ') ? 0.0f : 10.0f;
        g.height = (i + 32 == ' ') ? 0.0f : 12.0f;
        g.advance = 11.0f;
    }
    return t;
}

// The body, display and title tables at their usual bake sizes.
inline void install(render::Renderer& r) {
    r.glyphTables[0] = table(40);
    r.glyphTables[1] = table(96);
    r.glyphTables[2] = table(64);
}

}  // namespace handglyphs
