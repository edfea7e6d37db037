// The frame's canvas over the renderer's 2D calls, and the glyph clip of the
// karaoke wipe.

#include "ui/hud_canvas.hpp"

#include "render/renderer.hpp"

#include <algorithm>

namespace ui {

// Forwards every 2D call to the renderer together with the frame's draw list, keeping only a size
// override, where a negative width means unset. The wipe edits that list afterwards: a caller
// takes mark(), draws text, then calls clipAtX, which rewrites the vertices appended since and
// shortens the list. Only glyphs may be drawn between the two, as everything after the mark is cut
// as quads.
glm::vec2 RendererCanvas::size() const { return size_.x >= 0.0f ? size_ : renderer_.screenSize(); }

void RendererCanvas::fillRect(float x, float y, float w, float h, const glm::vec4& colour) {
    renderer_.fillRect(list_, x, y, w, h, colour);
}

void RendererCanvas::fillCircle(glm::vec2 centre, float radius, const glm::vec4& colour, int segments) {
    renderer_.fillCircle(list_, centre, radius, colour, segments);
}

void RendererCanvas::drawLine(glm::vec2 a, glm::vec2 b, float width, const glm::vec4& colour) {
    renderer_.drawLine(list_, a, b, width, colour);
}

void RendererCanvas::drawText(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                              int font) {
    renderer_.drawText(list_, x, y, text, colour, size, font);
}

void RendererCanvas::drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour,
                                      float size, float outline, int font) {
    renderer_.drawTextOutlined(list_, x, y, text, colour, size, outline, font);
}

float RendererCanvas::measureText(std::string_view text, float size, int font) const {
    return renderer_.measureText(text, size, font);
}

void RendererCanvas::clipAtX(std::size_t mark, float x) { clipDrawListAtX(list_, mark, x); }

void clipDrawListAtX(render::DrawList& list, std::size_t start, float x) {
    std::vector<render::UiVertex>& v = list.vertices;
    // With nothing drawn since the mark there is nothing to cut; a mark past the end would make
    // the resize below grow the list.
    if (start >= v.size()) return;
    std::size_t out = start;
    for (std::size_t g = start; g + 6 <= v.size(); g += 6) {
        // The first vertex must lie on the quad's left edge and the second on its right.
        const float x0 = v[g].x, x1 = v[g + 1].x;
        if (x0 >= x) continue;  // wholly right of the cut
        if (x1 > x) {
            const float u0 = v[g].u, u1 = v[g + 1].u;
            // A quad from 10 to 20 with u from 0.2 to 0.4, cut at 15, gets u 0.3.
            const float u = u0 + (x - x0) / std::max(x1 - x0, 0.001f) * (u1 - u0);
            for (std::size_t k = g; k < g + 6; ++k) {
                if (v[k].x > x) {
                    v[k].x = x;
                    v[k].u = u;
                }
            }
        }
        // Once a quad is dropped, out trails g and later quads move down in their order.
        if (out != g) std::copy(v.begin() + std::ptrdiff_t(g), v.begin() + std::ptrdiff_t(g + 6),
                                v.begin() + std::ptrdiff_t(out));
        out += 6;
    }
    v.resize(out);
}

}  // namespace ui
