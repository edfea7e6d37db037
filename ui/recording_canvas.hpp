#pragma once
// A canvas that records every call instead of drawing, for tests of the HUD
// screens: a text measures 0.5 x size per code point.

#include "ui/hud_canvas.hpp"

#include <string>
#include <vector>

namespace ui {

struct CanvasOp {
    enum Kind { Rect, Circle, Line, Text, TextOutlined, Clip };
    Kind kind = Rect;
    float x = 0, y = 0;    // rect corner, circle centre, line start, text position, clip x
    float w = 0, h = 0;    // rect size; line end (w, h)
    float radius = 0;      // circle radius, line width, text outline
    int segments = 0;      // circle segments; clip: the mark
    float size = 0;        // text size
    int font = 0;
    glm::vec4 colour{0.0f};
    std::string text;
};

class RecordingCanvas final : public HudCanvas {
public:
    explicit RecordingCanvas(glm::vec2 size = {1600.0f, 900.0f}) : size_(size) {}

    glm::vec2 size() const override { return size_; }
    void fillRect(float x, float y, float w, float h, const glm::vec4& colour) override;
    void fillCircle(glm::vec2 centre, float radius, const glm::vec4& colour, int segments) override;
    void drawLine(glm::vec2 a, glm::vec2 b, float width, const glm::vec4& colour) override;
    void drawText(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                  int font = kFontBody) override;
    void drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                          float outline, int font = kFontBody) override;
    float measureText(std::string_view text, float size, int font = kFontBody) const override;
    std::size_t mark() const override { return ops.size(); }
    void clipAtX(std::size_t mark, float x) override;

    void setSize(glm::vec2 size) { size_ = size; }
    void clear() { ops.clear(); }

    // The recorded texts (plain and outlined), in order.
    std::vector<const CanvasOp*> texts() const;
    // The first text op holding exactly `text`, or null.
    const CanvasOp* findText(std::string_view text) const;
    // The first text op whose text contains `part`, or null.
    const CanvasOp* findTextContaining(std::string_view part) const;
    std::vector<const CanvasOp*> ofKind(CanvasOp::Kind kind) const;

    std::vector<CanvasOp> ops;

private:
    glm::vec2 size_;
};

// Code points of a UTF-8 text (bytes that do not start one are not counted).
std::size_t codePointCount(std::string_view text);

}  // namespace ui
