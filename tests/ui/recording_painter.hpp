/*
 * Stores each draw call twice: with exact values in texts or fills, and as a formatted line in
 * calls. Only calls keeps the order between texts and fills, so golden lists compare against it,
 * while layout checks read the typed lists. clear() empties all three before another draw.
 */
#pragma once
// A painter that records every call; text is k * size wide per byte.

#include "ui/painter.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace vntest {

struct RecordingPainter : ui::Painter {
    struct TextCall {
        std::string text;
        float x, y, size;
        ui::Rgb colour;
        bool verbatim;
    };
    struct FillCall {
        ui::Rect rect;
        ui::Rgb colour;
        bool panel;
    };
    float k = 0.5f;
    std::vector<TextCall> texts;
    std::vector<FillCall> fills;
    std::vector<std::string> calls;  // every call in order, as text

    float textWidth(const std::string& text, float size) override {
        // Bytes, not letters: six ASCII characters at size 14 are 42 wide, and an accented UTF-8
        // letter counts twice.
        return k * size * static_cast<float>(text.size());
    }
    void drawText(const std::string& text, float x, float y, float size, ui::Rgb c, bool verbatim) override {
        texts.push_back({text, x, y, size, c, verbatim});
        // Longer lines are cut at 255 characters; texts keeps the whole string.
        char line[256];
        std::snprintf(line, sizeof line, "text '%s' %.1f %.1f %.1f (%.3f %.3f %.3f)%s", text.c_str(), x, y, size, c.r, c.g,
                      c.b, verbatim ? " verbatim" : "");
        calls.push_back(line);
    }
    void fillPanel(const ui::Rect& r, ui::Rgb c) override { fill(r, c, true); }
    void fillSolid(const ui::Rect& r, ui::Rgb c) override { fill(r, c, false); }

    void fill(const ui::Rect& r, ui::Rgb c, bool panel) {
        fills.push_back({r, c, panel});
        char line[256];
        std::snprintf(line, sizeof line, "%s %.1f %.1f %.1f %.1f (%.3f %.3f %.3f)", panel ? "panel" : "solid", r.x, r.y,
                      r.w, r.h, c.r, c.g, c.b);
        calls.push_back(line);
    }
    // Returns the first match. The pointer goes stale with the next drawText() or clear().
    const TextCall* findText(const std::string& text) const {
        for (const TextCall& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    }
    void clear() {
        texts.clear();
        fills.clear();
        calls.clear();
    }
};

}  // namespace vntest
