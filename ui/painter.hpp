#pragma once
// What the menus draw through: text, its width, and filled rectangles in two
// layers. The App puts it over the renderer's 2D calls; tests record it.

#include <glm/vec3.hpp>

#include <string>

namespace ui {

using Rgb = glm::vec3;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

class Painter {
public:
    virtual ~Painter() = default;
    // Width in pixels of the text drawn at that size.
    virtual float textWidth(const std::string& text, float size) = 0;
    // One line of text anchored at its left end; every text of a row shares
    // one y. A verbatim text (what the player typed, a code, an address) is
    // drawn as it is, never translated.
    virtual void drawText(const std::string& text, float x, float y, float size, Rgb colour, bool verbatim) = 0;
    // Background layer: under everything drawText and fillSolid draw.
    virtual void fillPanel(const Rect& rect, Rgb colour) = 0;
    // Foreground layer, with the text, in call order.
    virtual void fillSolid(const Rect& rect, Rgb colour) = 0;
};

}  // namespace ui
