#pragma once
// The small canvas every HUD screen draws through: the renderer's 2D calls
// over the frame's kept draw list, or a recording of the calls in tests.

#include "render/scene.hpp"

#include <glm/glm.hpp>

#include <cstddef>
#include <string_view>

namespace render {
class Renderer;
}

namespace ui {

constexpr int kFontBody = 0;
constexpr int kFontDisplay = 1;

class HudCanvas {
public:
    virtual ~HudCanvas() = default;

    // Framebuffer width and height in pixels.
    virtual glm::vec2 size() const = 0;

    virtual void fillRect(float x, float y, float w, float h, const glm::vec4& colour) = 0;
    virtual void fillCircle(glm::vec2 centre, float radius, const glm::vec4& colour, int segments) = 0;
    virtual void drawLine(glm::vec2 a, glm::vec2 b, float width, const glm::vec4& colour) = 0;
    virtual void drawText(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                          int font = kFontBody) = 0;
    virtual void drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour,
                                  float size, float outline, int font = kFontBody) = 0;
    virtual float measureText(std::string_view text, float size, int font = kFontBody) const = 0;

    // Where the drawing stands now, and a cut at the vertical line x of every
    // glyph drawn since that mark (the karaoke wipe).
    virtual std::size_t mark() const = 0;
    virtual void clipAtX(std::size_t mark, float x) = 0;
};

// The canvas of a frame: the renderer's 2D calls appending to one list.
class RendererCanvas final : public HudCanvas {
public:
    RendererCanvas(const render::Renderer& renderer, render::DrawList& list) : renderer_(renderer), list_(list) {}

    glm::vec2 size() const override;
    void fillRect(float x, float y, float w, float h, const glm::vec4& colour) override;
    void fillCircle(glm::vec2 centre, float radius, const glm::vec4& colour, int segments) override;
    void drawLine(glm::vec2 a, glm::vec2 b, float width, const glm::vec4& colour) override;
    void drawText(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                  int font = kFontBody) override;
    void drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                          float outline, int font = kFontBody) override;
    float measureText(std::string_view text, float size, int font = kFontBody) const override;
    std::size_t mark() const override { return list_.size(); }
    void clipAtX(std::size_t mark, float x) override;

    // The framebuffer size the screens see; the renderer's own size unless set.
    void setSize(glm::vec2 size) { size_ = size; }

private:
    const render::Renderer& renderer_;
    render::DrawList& list_;
    glm::vec2 size_{-1.0f, -1.0f};
};

// Cuts every glyph quad appended to the list from vertex `start` on at the
// vertical line x: quads right of it go, a quad across it keeps its left part
// with the texture coordinate taken at the cut, vertices after the last whole
// quad go.
void clipDrawListAtX(render::DrawList& list, std::size_t start, float x);

}  // namespace ui
