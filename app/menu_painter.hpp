#pragma once
// The menus' painter over the renderer's 2D calls: panels into a back list,
// text and solid fills into a front list. Every text but a verbatim one is
// shown in French; the menus' title is set in the display font.

#include "render/renderer.hpp"
#include "ui/painter.hpp"

#include <string>

class MenuPainter : public ui::Painter {
public:
    MenuPainter(const render::Renderer& renderer, render::DrawList& back, render::DrawList& front, std::string title)
        : renderer_(&renderer), back_(&back), front_(&front), title_(std::move(title)) {}

    float textWidth(const std::string& text, float size) override;
    void drawText(const std::string& text, float x, float y, float size, ui::Rgb colour, bool verbatim) override;
    void fillPanel(const ui::Rect& rect, ui::Rgb colour) override;
    void fillSolid(const ui::Rect& rect, ui::Rgb colour) override;

private:
    const render::Renderer* renderer_;
    render::DrawList* back_;
    render::DrawList* front_;
    std::string title_;
};
