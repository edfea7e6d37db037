// The widgets every HUD screen shares: key-cap text, wrapping, bars, panels,
// markers, the colours of parts and players, joined lyrics, the posts' hint
// lines and the lookout map's icons and legend.

#include "ui/hud.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Draws the pieces the HUD screens share, from text with key caps to icons, through the canvas.
// textWidth and drawTextBox walk the same segments with the same spacing, so wrapping and centring
// agree with what is drawn. Text drawing takes a y and returns the y below, which lets callers
// chain blocks down a screen. Wrapping works in buffers the Hud keeps between calls, so its lines
// hold only until the next wrap of the same sort.
constexpr float kTwoPi = 6.2831853f;
const glm::vec4 kIconOutline{0.04f, 0.06f, 0.07f, 0.9f};

// The inner width of a key cap.
float keyInnerWidth(const HudCanvas& canvas, std::string_view key, float size) {
    // These two are drawn as arrows made of lines, so their width is fixed. Other labels are
    // measured at 0.82 of the size, the size drawTextBox writes them in.
    if (key == "<>" || key == "^v") return 1.1f * size;
    return canvas.measureText(key, 0.82f * size, kFontBody);
}

// Stays in 0 to 1 for negative values too: -0.25 gives 0.75.
float fractionOf(float x) { return x - std::floor(x); }

}  // namespace

glm::vec4 partColour(int part) {
    if (part == 0) return {0.9f, 0.62f, 0.0f, 1.0f};
    if (part == 2) return {0.3f, 0.8f, 0.6f, 1.0f};
    // Every other part number ends here, including ones out of range.
    return {0.34f, 0.71f, 0.91f, 1.0f};
}

glm::vec4 playerColour(int slot) {
    static const glm::vec3 rows[6] = {{0.9f, 0.3f, 0.26f},  {0.35f, 0.55f, 0.95f}, {0.36f, 0.8f, 0.42f},
                                      {0.98f, 0.84f, 0.3f}, {0.75f, 0.45f, 0.88f}, {1.0f, 0.62f, 0.25f}};
    // A slot out of range takes the nearest row instead of reading past the table: -1 uses row 0
    // and 9 uses row 5.
    const glm::vec3& c = rows[std::clamp(slot, 0, 5)];
    return {c.r, c.g, c.b, 1.0f};
}

std::vector<KeySegment> splitKeyMarkup(std::string_view text) {
    std::vector<KeySegment> out;
    forEachKeySegment(text, [&](const KeySegment& s) { out.push_back(s); });
    return out;
}

// A syllable ending in '-' joins the next one directly, '=' joins it with a visible hyphen, and
// anything else gets a space. Spans are byte offsets into the text, end excluded, without the
// marker. "sa-", "lut" gives "salut" with spans 0 to 2 and 2 to 5; "grand=", "mat" gives
// "grand-mat" with 0 to 5 and 6 to 9.
void joinLyricSyllables(const song::Line& line, LyricLine& out) {
    std::string& text = out.text;
    text.clear();
    out.spans.clear();
    for (const std::string& syllable : line.syllables) {
        // Settles the marker the previous syllable left. This has to come before begin is taken,
        // because it changes the length of the text.
        if (!text.empty() && text.back() == '-')
            text.pop_back();
        else if (!text.empty() && text.back() == '=')
            text.back() = '-';
        else if (!text.empty())
            text += ' ';
        const auto begin = static_cast<std::int64_t>(text.size());
        text += syllable;
        auto end = static_cast<std::int64_t>(text.size());
        if (!syllable.empty() && (syllable.back() == '-' || syllable.back() == '=')) --end;
        out.spans.push_back({begin, end});
    }
    // A marker at the end of the line has nothing to join and is dropped.
    if (!text.empty() && (text.back() == '-' || text.back() == '=')) text.pop_back();
    const auto size = static_cast<std::int64_t>(text.size());
    // The drop above can leave a span past the end. "a=" followed by an empty syllable puts that
    // span at 2 to 2 in "a-"; the text shrinks to "a" and the span becomes 1 to 1.
    for (SyllableSpan& s : out.spans) {
        s.end = std::min(s.end, size);
        s.begin = std::min(s.begin, s.end);
    }
}

LyricLine joinLyricSyllables(const song::Line& line) {
    LyricLine out;
    joinLyricSyllables(line, out);
    return out;
}

// Scales both axes by the map's width, so distances keep their proportions. With centre 0,
// halfSize 50, width 200 and map.x 0, a point at x 25 lands at (25 / 100 + 0.5) x 200 = 150.
// Points outside the area are not clamped; mapContains tells them apart.
glm::vec2 worldToMap(const LookoutMap& map, game::Vec2 p) {
    const float side = map.width;
    const float span = 2.0f * map.halfSize;
    // Written as a negation so that NaN is caught along with zero and negative spans; the point
    // then goes to the middle of the map.
    if (!(span > 0.0f)) return {map.x + side / 2, map.y + side / 2};
    return {((p.x - map.centreX) / span + 0.5f) * side + map.x, ((p.y - map.centreY) / span + 0.5f) * side + map.y};
}

// The edges count as inside. A map without a positive size contains nothing, and a NaN coordinate
// fails the comparisons.
bool mapContains(const LookoutMap& map, glm::vec2 p) {
    if (!(map.width > 0.0f) || !(map.height > 0.0f)) return false;
    return p.x >= map.x && p.x <= map.x + map.width && p.y >= map.y && p.y <= map.y + map.height;
}

// ---------------------------------------------------------------- Hud

std::string Hud::keyLabel(int key) const {
    // Without a keyName callback every key gets the same empty label.
    if (keyName) return keyName(key);
    return "[]";
}

void Hud::appendKeyLabel(std::string& out, int key) const {
    // Key labels are short: the returned text lives in its small buffer.
    out += keyLabel(key);
}

float Hud::textWidth(std::string_view text, float size) const {
    float w = 0.0f;
    forEachKeySegment(text, [&](const KeySegment& s) {
        // The 0.55 is the cap's padding of 0.45 plus the gap of 0.1 after it, which drawTextBox
        // adds separately. An arrow key at size 20 takes 22 + 11 = 33 in both. Change the two
        // methods together, or text will wrap and centre wrongly.
        if (s.isKey)
            w += 0.55f * size + keyInnerWidth(*canvas_, s.text, size);
        else
            w += canvas_->measureText(s.text, size, kFontBody);
    });
    return w;
}

float Hud::drawTextBox(float x, float y, std::string_view text, const glm::vec4& colour, float size) {
    HudCanvas& c = *canvas_;
    forEachKeySegment(text, [&](const KeySegment& s) {
        if (!s.isKey) {
            c.drawTextOutlined(x, y, s.text, colour, size, std::max(0.055f * size, 1.0f), kFontBody);
            x += c.measureText(s.text, size, kFontBody);
            return;
        }
        const float w = keyInnerWidth(c, s.text, size);
        const float bx = x, by = y + 0.02f * size;
        const float bw = w + 0.45f * size, bh = 1.08f * size;
        c.fillRect(bx, by, bw, bh, fadeColour(colour, 0.9f));
        const float m = std::max(0.06f * size, 1.0f);
        // A dark rectangle smaller by m on each side covers the first one and leaves a border at
        // least one pixel wide.
        c.fillRect(bx + m, by + m, bw - 2 * m, bh - 2 * m, {0.05f, 0.05f, 0.06f, 0.92f * colour.a});
        const glm::vec2 centre{bx + bw / 2, by + bh / 2};
        const float a = 0.2f * size;
        const float stroke = std::max(0.09f * size, 1.5f);
        if (s.text == "<>") {
            // The sign o mirrors one arrowhead into two. At size 20 the tips lie 8.4 to either
            // side of the centre, and their strokes run 4 back towards it.
            for (float o : {-1.0f, 1.0f}) {
                const glm::vec2 tip{centre.x + 0.42f * o * size, centre.y};
                c.drawLine(tip, {tip.x - o * a, centre.y - a}, stroke, colour);
                c.drawLine(tip, {tip.x - o * a, centre.y + a}, stroke, colour);
            }
        } else if (s.text == "^v") {
            // The same mirroring for up and down, side by side: the up arrow is on the left. The
            // tip sits half of a beyond the centre line and the strokes end half of a behind it,
            // which centres each arrow in height.
            for (float o : {-1.0f, 1.0f}) {
                const glm::vec2 tip{centre.x + 0.28f * o * size, centre.y + 0.5f * o * a};
                c.drawLine(tip, {tip.x - a, tip.y - o * a}, stroke, colour);
                c.drawLine(tip, {tip.x + a, tip.y - o * a}, stroke, colour);
            }
        } else {
            // The offset 0.225 is half of the 0.45 padding, so the label stands in the middle of
            // its cap.
            c.drawText(x + 0.225f * size, by + (bh - 0.82f * size * 1.15f) / 2, s.text, colour, 0.82f * size,
                       kFontBody);
        }
        x += bw + 0.1f * size;
    });
    return y + 1.3f * size;
}

float Hud::drawTextCentered(float y, std::string_view text, const glm::vec4& colour, float size) {
    const float x = (width() - textWidth(text, size)) / 2;
    return drawTextBox(x, y, text, colour, size);
}

// Fills lines greedily: each word is added to the line and measured, and on overflow the line is
// cut back, handed to fn, and started again with that word. Runs of blanks become one. Returning
// false from fn stops the walk. The view fn gets points into wrapLine_, so fn must not wrap text
// by this method itself.
template <class Fn>
void Hud::forEachWrappedLine(std::string_view text, float maxWidth, float size, Fn&& fn) {
    std::string& line = wrapLine_;
    line.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        const std::size_t kept = line.size();
        if (!line.empty()) line += ' ';
        line += word;
        // The test on kept lets a word wider than maxWidth stand alone on its line; it is not
        // split.
        if (kept > 0 && textWidth(line, size) > maxWidth) {
            line.resize(kept);
            if (!fn(std::string_view(line))) return;
            line.assign(word);
        }
    }
    if (!line.empty()) fn(std::string_view(line));
}

float Hud::drawWrapped(float x, float y, float maxWidth, std::string_view text, const glm::vec4& colour,
                       float size, float bottom) {
    forEachWrappedLine(text, maxWidth, size, [&](std::string_view line) {
        // The limit applies to where a line starts, not where it ends, so a caller that needs the
        // whole line above a mark must take its height off first.
        if (!(y < bottom)) return false;
        y = drawTextBox(x, y, line, colour, size);
        return true;
    });
    return y;
}

int Hud::wrappedLines(std::string_view text, float maxWidth, float size) {
    int n = 0;
    // Uses the same walk as drawWrapped, so the count matches the lines drawn there when no bottom
    // limit cuts them short.
    forEachWrappedLine(text, maxWidth, size, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

// Breaks only between items, which are parted by two or more blanks, so a key stays with its
// action. "[E] A  [F] B  [H] C" with room for two items gives "[E] A  [F] B" and "[H] C". An item
// too wide for a line is kept whole. The returned span covers the lines filled by this call; the
// next call overwrites them.
std::span<const std::string> Hud::wrapHints(std::string_view text, float maxWidth, float size) {
    std::size_t count = 0;
    auto line = [&]() -> std::string& {
        // Strings from earlier calls are cleared and used again, which keeps their memory; the
        // vector grows only when a text needs more lines than before.
        if (count == hintLines_.size()) hintLines_.emplace_back();
        std::string& l = hintLines_[count++];
        l.clear();
        return l;
    };
    std::string* current = nullptr;
    std::size_t pos = text.find_first_not_of(' ');
    while (pos != std::string_view::npos) {
        // The item runs to the next two blanks; the blanks before it part it from the last.
        std::size_t end = text.find("  ", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(pos, end - pos);
        const std::size_t next = text.find_first_not_of(' ', end);
        if (current) {
            const std::size_t kept = current->size();
            // Walks back over the blanks before the item, so the gap keeps the width it has in the
            // text. An item that opens a new line gets no gap.
            std::size_t gapFrom = pos;
            while (gapFrom > 0 && text[gapFrom - 1] == ' ') --gapFrom;
            current->append(text.substr(gapFrom, pos - gapFrom));
            current->append(item);
            if (textWidth(*current, size) > maxWidth) {
                current->resize(kept);
                // line() may grow the vector and move its strings, so current must be replaced
                // with the reference it returns.
                current = &line();
                current->assign(item);
            }
        } else {
            current = &line();
            current->assign(item);
        }
        pos = next;
    }
    return {hintLines_.data(), count};
}

float Hud::drawHints(float x, float y, float maxWidth, std::string_view text, const glm::vec4& colour, float size) {
    for (const std::string& l : wrapHints(text, maxWidth, size)) y = drawTextBox(x, y, l, colour, size);
    return y;
}

void Hud::drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour, float size) {
    canvas_->drawTextOutlined(x, y, text, colour, size, std::max(0.05f * size, 1.0f), kFontDisplay);
}

void Hud::drawPanel(float x, float y, float w, float h, float alpha) {
    canvas_->fillRect(x, y, w, h, {0.04f, 0.05f, 0.07f, alpha});
    // Drawn after the background, so the strip lies over the panel's top edge.
    canvas_->fillRect(x, y, w, 2.0f * scale, {0.95f, 0.72f, 0.3f, alpha});
}

void Hud::drawBar(float x, float y, float w, float h, float fraction, const glm::vec4& colour,
                  std::string_view label) {
    canvas_->fillRect(x, y, w, h, {0.0f, 0.0f, 0.0f, 0.55f});
    // NaN fills nothing.
    const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    // The fill is inset by 2 on each side: a bar 104 wide at 0.25 fills 25. The outer max keeps
    // the width from going negative on bars narrower than 4.
    canvas_->fillRect(x + 2, y + 2, std::max((w - 4) * f, 0.0f), h - 4, colour);
    if (!label.empty()) {
        const float size = 23.0f * scale;
        drawTextBox(x + 8.0f * scale, y + (h - 1.2f * size) / 2, label, colour::cream, size);
    }
}

// Style 0 is a filled disc, 2 a ring with a dot in the middle, and any other value a plain ring.
void Hud::drawMarker(glm::vec2 centre, float radius, int style, const glm::vec4& colour) {
    const glm::vec4 shadow{0.0f, 0.0f, 0.0f, colour.a};
    if (style == 0) {
        canvas_->fillCircle(centre, radius + 2.0f * scale, shadow, 20);
        canvas_->fillCircle(centre, radius, colour, 20);
        return;
    }
    if (style == 2) {
        canvas_->fillCircle(centre, 0.5f * radius + 1.5f * scale, shadow, 16);
        canvas_->fillCircle(centre, 0.5f * radius, colour, 16);
    }
    // The ring is made of 24 short lines, and the last one ends at the full turn, where the first
    // began. Each shadow line is wider than its coloured line and goes under it, which leaves a
    // dark rim.
    for (int k = 0; k < 24; ++k) {
        const float a0 = float(k) * kTwoPi / 24.0f, a1 = float(k + 1) * kTwoPi / 24.0f;
        const glm::vec2 p0 = centre + radius * glm::vec2(std::cos(a0), std::sin(a0));
        const glm::vec2 p1 = centre + radius * glm::vec2(std::cos(a1), std::sin(a1));
        canvas_->drawLine(p0, p1, 0.55f * radius, shadow);
        canvas_->drawLine(p0, p1, 0.32f * radius, colour);
    }
}

namespace {

// Appends the line of one post bit.
void appendPostLine(const Hud& hud, std::string& out, int bit, bool ridingLine) {
    // Puts two blanks between items and one between a key and its action, the spacing wrapHints
    // relies on to break lines. The first item of a line gets no gap before it.
    auto item = [&](int key, const char* what, bool first = false) {
        if (!first) out += "  ";
        hud.appendKeyLabel(out, key);
        out += ' ';
        out += what;
    };
    switch (bit) {
    case 0:
        item(key::E, "PRENDRE", true);
        item(key::C, ridingLine ? "DESCENDRE" : "S'ACCROCHER");
        item(key::F, "LAMPE");
        item(key::LeftShift, "TENIR BON");
        // Relies on the digit keys having consecutive codes: n = 3 is key Digit0 + 3, shown with
        // the name of line state 3.
        for (int n = 1; n <= 4; ++n) item(key::Digit0 + n, text::lineStateName(n));
        break;
    case 1:
        item(key::H, "SILENCE", true);
        item(key::Enter, "LEVER L'ANCRE");
        break;
    case 2:
        item(key::L, "DESCENDRE", true);
        item(key::Space, "HISSER EN RYTHME");
        break;
    case 3:
        item(key::Q, "DONNER DU MOU", true);
        item(key::E, "REPRENDRE");
        break;
    case 4:
        item(key::B, "CLOCHE", true);
        // A literal label, as this action is not on a key that appendKeyLabel is asked to name.
        out += "  [CLIC] BOUÉE";
        break;
    case 5:
        item(key::P, "COLMATER", true);
        item(key::U, "DÉCHARGER");
        break;
    default: break;
    }
}

}  // namespace

std::vector<std::string> Hud::postHints(std::uint8_t posts, bool ridingLine) const {
    std::vector<std::string> lines;
    for (int bit = 0; bit < 6; ++bit) {
        // Posts are taken from the lowest bit up: 0b101 gives the lines of posts 0 and 2, in that
        // order. Bits 6 and 7 are ignored.
        if (!(posts & (1u << bit))) continue;
        std::string line;
        appendPostLine(*this, line, bit, ridingLine);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Gives the same lines as postHints, but adds them to the caller's string without clearing it. The
// separator goes only between two lines, so no posts leave the string unchanged.
void Hud::appendPostHints(std::string& out, std::uint8_t posts, bool ridingLine, std::string_view between) const {
    bool first = true;
    for (int bit = 0; bit < 6; ++bit) {
        if (!(posts & (1u << bit))) continue;
        if (!first) out += between;
        first = false;
        appendPostLine(*this, out, bit, ridingLine);
    }
}

void Hud::drawDiverIcon(glm::vec2 c, bool animated) {
    const float s = scale;
    canvas_->fillCircle(c, 8 * s, kIconOutline, 16);
    canvas_->fillCircle(c, 6 * s, {1.0f, 0.97f, 0.7f, 1.0f}, 16);
    canvas_->fillCircle(c, 2.6f * s, {0.25f, 0.35f, 0.4f, 1.0f}, 12);
    if (!animated) return;
    for (int i = 0; i < 3; ++i) {
        // The three bubbles run a third of a cycle apart, and each cycle lasts 1 / 0.8 = 1.25 of
        // runTime. As p goes from 0 to 1 a bubble rises by 14, grows from 1.5 to 3 and fades out,
        // so its jump back to the start is not seen.
        const float p = fractionOf(0.8f * runTime + float(i) / 3.0f);
        const glm::vec2 b{c.x + 5 * s + 3 * s * std::sin(9 * p), c.y - 8 * s - 14 * s * p};
        canvas_->fillCircle(b, (1.5f * p + 1.5f) * s, {1.0f, 1.0f, 1.0f, 0.9f * (1 - p)}, 8);
    }
}

void Hud::drawBasketIcon(glm::vec2 c) {
    const float s = scale;
    canvas_->fillRect(c.x - 7 * s, c.y - 7 * s, 14 * s, 14 * s, kIconOutline);
    canvas_->fillRect(c.x - 5 * s, c.y - 5 * s, 10 * s, 10 * s, {0.62f, 0.42f, 0.22f, 1.0f});
    canvas_->drawLine({c.x - 5 * s, c.y}, {c.x + 5 * s, c.y}, 1.5f * s, kIconOutline);
}

void Hud::drawBuoyIcon(glm::vec2 b) {
    const float s = scale;
    canvas_->drawLine(b, {b.x, b.y - 15 * s}, 2 * s, kIconOutline);
    // A circle of three segments is a triangle, which serves as the flag on the pole.
    canvas_->fillCircle({b.x + 4.5f * s, b.y - 11 * s}, 6.5f * s, kIconOutline, 3);
    canvas_->fillCircle({b.x + 4 * s, b.y - 11 * s}, 4.8f * s, {0.95f, 0.25f, 0.15f, 1.0f}, 3);
    canvas_->fillCircle(b, 2.5f * s, kIconOutline, 8);
}

void Hud::drawLootIcon(glm::vec2 c, const glm::vec4& fill) {
    // Four segments make a four-cornered shape, set apart from the round icons.
    canvas_->fillCircle(c, 6 * scale, kIconOutline, 4);
    canvas_->fillCircle(c, 4.2f * scale, fill, 4);
}

void Hud::drawMapPieceIcon(glm::vec2 c) {
    const float s = scale;
    canvas_->fillRect(c.x - 5.5f * s, c.y - 4.5f * s, 11 * s, 9 * s, kIconOutline);
    canvas_->fillRect(c.x - 4 * s, c.y - 3 * s, 8 * s, 6 * s, {0.93f, 0.86f, 0.68f, 1.0f});
}

void Hud::drawSharkIcon(glm::vec2 c) {
    canvas_->drawLine({c.x, c.y - 8 * scale}, {c.x, c.y + 8 * scale}, 6 * scale, {0.5f, 0.55f, 0.6f, 1.0f});
}

// Places entries left to right and moves row on for the next call. The 34 is 20 before the label,
// where the icon sits, and 14 after it. With left 0, width 300 and cursorX 220, an entry 100 wide
// would end at 320, so it starts the next row.
void Hud::drawLegendEntry(LegendRow& row, IconPainter icon, std::string_view label) {
    const float s = scale;
    const float w = canvas_->measureText(label, row.labelSize, kFontBody) + 34 * s;
    // The first test keeps an entry too wide for a whole row from leaving an empty row behind it.
    if (row.cursorX > row.left && row.cursorX + w > row.left + row.width) {
        row.cursorX = row.left;
        row.y += row.rowHeight;
    }
    if (icon) icon(*this, {row.cursorX + 8 * s, row.y + row.rowHeight / 2});
    drawTextBox(row.cursorX + 20 * s, row.y + (row.rowHeight - row.labelSize) / 2 - 2 * s, label, colour::cream,
                row.labelSize);
    row.cursorX += w;
}

float Hud::drawPanelHeading(float x, float y, std::string_view text) {
    return drawTextBox(x, y, text, colour::gold, 27.0f * scale);
}

void Hud::flushHintLine(std::string& line, float x, float& y, const glm::vec4& colour, float size) {
    // An empty line draws nothing and leaves y alone, so no blank row appears. The string is
    // cleared either way, ready for the caller's next line.
    if (!line.empty()) y = drawTextBox(x, y, line, colour, size);
    line.clear();
}

}  // namespace ui
