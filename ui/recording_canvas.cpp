// The recording canvas of the HUD tests.

#include "ui/recording_canvas.hpp"

namespace ui {

// Records each drawing call as one CanvasOp appended to ops, so call order is kept and the query
// methods can search it from the front. The pointers those methods return point into ops and hold
// only until the next recorded call or clear. Text widths rest on this count of code points
// instead of a font, which makes them predictable. Bytes of the form 10xxxxxx continue a UTF-8
// character and are skipped, so "é", two bytes, counts as one.
std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void RecordingCanvas::fillRect(float x, float y, float w, float h, const glm::vec4& colour) {
    CanvasOp op;
    op.kind = CanvasOp::Rect;
    op.x = x, op.y = y, op.w = w, op.h = h, op.colour = colour;
    ops.push_back(std::move(op));
}

void RecordingCanvas::fillCircle(glm::vec2 centre, float radius, const glm::vec4& colour, int segments) {
    CanvasOp op;
    op.kind = CanvasOp::Circle;
    op.x = centre.x, op.y = centre.y, op.radius = radius, op.segments = segments, op.colour = colour;
    ops.push_back(std::move(op));
}

void RecordingCanvas::drawLine(glm::vec2 a, glm::vec2 b, float width, const glm::vec4& colour) {
    CanvasOp op;
    op.kind = CanvasOp::Line;
    // The end point is stored as it is, not as an offset: a line from (10, 20) to (30, 20) records
    // w 30 and h 20.
    op.x = a.x, op.y = a.y, op.w = b.x, op.h = b.y, op.radius = width, op.colour = colour;
    ops.push_back(std::move(op));
}

void RecordingCanvas::drawText(float x, float y, std::string_view text, const glm::vec4& colour, float size,
                               int font) {
    CanvasOp op;
    op.kind = CanvasOp::Text;
    // Copied, because the view may point into a buffer the caller fills again for its next text.
    op.x = x, op.y = y, op.size = size, op.font = font, op.colour = colour, op.text = std::string(text);
    ops.push_back(std::move(op));
}

void RecordingCanvas::drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour,
                                       float size, float outline, int font) {
    CanvasOp op;
    op.kind = CanvasOp::TextOutlined;
    op.x = x, op.y = y, op.size = size, op.font = font, op.radius = outline, op.colour = colour;
    op.text = std::string(text);
    ops.push_back(std::move(op));
}

// The font is ignored: "PRÊT" has four code points, so at size 20 it measures 0.5 x 20 x 4 = 40.
float RecordingCanvas::measureText(std::string_view text, float size, int) const {
    return 0.5f * size * float(codePointCount(text));
}

// Nothing already recorded is cut. The clip is an op too, so later marks count it.
void RecordingCanvas::clipAtX(std::size_t mark, float x) {
    CanvasOp op;
    op.kind = CanvasOp::Clip;
    op.x = x, op.segments = int(mark);
    ops.push_back(std::move(op));
}

std::vector<const CanvasOp*> RecordingCanvas::texts() const {
    std::vector<const CanvasOp*> out;
    for (const CanvasOp& op : ops)
        if (op.kind == CanvasOp::Text || op.kind == CanvasOp::TextOutlined) out.push_back(&op);
    return out;
}

const CanvasOp* RecordingCanvas::findText(std::string_view text) const {
    for (const CanvasOp& op : ops)
        if ((op.kind == CanvasOp::Text || op.kind == CanvasOp::TextOutlined) && op.text == text) return &op;
    return nullptr;
}

// An empty part matches the first text op, since find returns 0 for it.
const CanvasOp* RecordingCanvas::findTextContaining(std::string_view part) const {
    for (const CanvasOp& op : ops)
        if ((op.kind == CanvasOp::Text || op.kind == CanvasOp::TextOutlined) &&
            op.text.find(part) != std::string::npos)
            return &op;
    return nullptr;
}

std::vector<const CanvasOp*> RecordingCanvas::ofKind(CanvasOp::Kind kind) const {
    std::vector<const CanvasOp*> out;
    for (const CanvasOp& op : ops)
        if (op.kind == kind) out.push_back(&op);
    return out;
}

}  // namespace ui
