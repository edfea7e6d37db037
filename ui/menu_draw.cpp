// Laying out and drawing the current menu page through a painter, and
// recording where each row and control lies for the next input frame.

#include "ui/game_menus.hpp"

#include "text/to_french.hpp"

#include <algorithm>
#include <glm/common.hpp>

namespace ui {
namespace {

// Builds the current page anew, fits its rows to the window, and draws the panel, header, sections
// and items, all scaled by s. A first pass over the items counts rows and sections for the height;
// a second sets each row's y and draws the section bands; a third draws the items and appends
// their rectangles to hitRects. Focus and hover are only read here. The counting and placing
// passes must agree on what takes space, or the panel would not fit its rows.
Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return a * (1.0f - t) + b * t;
}

// The added 0.12 lets even black light up; 0.8 would reach 1.12 and is capped at 1.
Rgb brighten(const Rgb& c) {
    return glm::min(c * 1.25f + 0.12f, Rgb(1.0f));
}

// A section is a run of neighbours with the same number, and a negative number means none. The
// same number again after a gap opens a new band.
bool startsSection(const std::vector<Item>& items, std::size_t i) {
    const int sec = items[i].section;
    return sec >= 0 && (i == 0 || items[i - 1].section != sec);
}

bool endsSection(const std::vector<Item>& items, std::size_t i) {
    const int sec = items[i].section;
    return sec >= 0 && (i + 1 == items.size() || items[i + 1].section != sec);
}

// False for the last item of an inline run, which is the one that takes up the line's height.
bool sharesNextLine(const std::vector<Item>& items, std::size_t i) {
    return items[i].inlineRow && i + 1 < items.size() && items[i + 1].inlineRow;
}

// In UTF-8 the later bytes of a character have the form 10xxxxxx; a cut before one would split the
// character.
bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A text wider than `room`: its end behind "..." (a typed text, whose caret
// is at the end), or its start before "..." (a status line).
std::string fitTail(Painter& painter, const std::string& text, float room, float size) {
    if (painter.textWidth(text, size) <= room) return text;
    // One more character is dropped at a time, so the first text that fits is the longest one.
    for (std::size_t from = 1; from < text.size(); ++from) {
        if (continuationByte(text[from])) continue;
        std::string shown = "..." + text.substr(from);
        if (painter.textWidth(shown, size) <= room) return shown;
    }
    // Returned even when the dots alone are wider than the room.
    return "...";
}

std::string fitHead(Painter& painter, const std::string& text, float room, float size) {
    if (painter.textWidth(text, size) <= room) return text;
    // The test comes before the decrement: five bytes try lengths 4 to 1, and an empty text never
    // enters the loop.
    for (std::size_t end = text.size(); end-- > 1;) {
        // text[end] is the first byte dropped, so it must begin a character for the kept part to
        // be whole.
        if (continuationByte(text[end])) continue;
        std::string shown = text.substr(0, end) + "...";
        if (painter.textWidth(shown, size) <= room) return shown;
    }
    return "...";
}

}  // namespace

// The rectangles of the last draw are cleared before the page is looked up, so a closed menu
// leaves none behind to be hit.
void GameMenus::draw(Painter& painter, float width, float height, float s) {
    hitRects.clear();
    const PageDef* def = currentPage();
    if (!def) return;
    Page page = buildCurrent();
    // An unset callback and an empty result both mean no status, which also selects the lower
    // header.
    const std::optional<StatusLine> status = statusLine ? statusLine() : std::nullopt;
    const MenuStyle& st = style;
    std::vector<Item>& items = page.items;

    // Panel layout: the rows share what the header, footer and sections leave.
    int rows = 0;
    int sections = 0;
    float extras = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A run of inline items counts as one row.
        if (!sharesNextLine(items, i)) ++rows;
        if (startsSection(items, i)) ++sections;
        extras += std::max(items[i].extraHeight, 0.0f);
    }
    const float head = (status ? st.headerWithStatus : st.header) * s;
    // Each section takes a gap above, a gap below and its header; the cursor steps in the row pass
    // below add up to the same.
    const float sectionSpace = ((2 * st.sectionGap + st.sectionHeader) * static_cast<float>(sections) + extras) * s;
    // With 500 pixels left and 10 rows, each row gets 50 before the limits. An empty page divides
    // by 1.
    float rowH = (height - 2 * st.margin * s - head - st.footer * s - sectionSpace) / static_cast<float>(std::max(rows, 1));
    // With too many rows the minimum wins and the panel grows taller than the window.
    rowH = std::min(std::max(rowH, st.rowMin * s), st.rowMax * s);
    const float panelW = (def->wide ? st.widePanelWidth : st.panelWidth) * s;
    const float panelH = static_cast<float>(rows) * rowH + head + sectionSpace + st.footer * s;
    const float x = def->dockRight ? width - panelW - st.dockMargin * s : (width - panelW) / 2;
    // A panel that is too tall starts at the top margin and runs over at the foot.
    const float y = std::max(st.margin * s, (height - panelH) / 2);
    painter.fillPanel({x, y, panelW, panelH}, st.panel);
    painter.fillPanel({x, y, panelW, st.accentBar * s}, st.accent * 0.6f);

    // Header: the title, shrunk to fit beside the corner text; never cut.
    const bool corner = def->showCorner && def->showCorner();
    float titleSize = (corner ? st.bigTitleSize : st.titleSize) * s;
    const float cornerSize = st.cornerSize * s;
    const float cornerSpace =
        corner && !def->cornerText.empty() ? painter.textWidth(def->cornerText, cornerSize) + 16 * s : 0.0f;
    const std::string title = def->title ? def->title() : std::string();
    // The corner text takes its width and a gap of 16 from the title's room.
    const float room = panelW - 2 * st.sideInset * s - cornerSpace;
    if (room > 0 && titleSize > 0) {
        const float tw = painter.textWidth(title, titleSize);
        // Text width is taken to grow with its size: a title 600 wide at size 30 in a room of 400
        // is drawn at size 20.
        if (tw > room && tw > 0) titleSize = titleSize * room / tw;
        painter.drawText(title, x + st.sideInset * s, y + st.titleY * s, titleSize, st.text, false);
    }
    if (corner && !def->cornerText.empty())
        painter.drawText(def->cornerText, x + panelW - st.sideInset * s - painter.textWidth(def->cornerText, cornerSize),
                         y + (st.titleY + 4) * s, cornerSize, st.dim, false);
    if (status && !status->text.empty()) {
        const float statusX = x + st.sideInset * s, statusY = y + st.statusY * s;
        const float statusRoom = panelW - 2 * st.sideInset * s;
        const float statusSize = st.textSize * s;
        const float statusWidth = painter.textWidth(status->text, statusSize);
        if (statusWidth <= statusRoom) {
            painter.drawText(status->text, statusX, statusY, statusSize, status->colour, false);
        } else {
            // A line too long for the panel (a long address in it): a little
            // smaller, then cut, in French already.
            const float smaller = statusSize * std::max(statusRoom / statusWidth, 0.8f);
            // Translated before the cut, so that the French words are what gets measured and
            // shortened.
            const std::string shown = fitHead(painter, toFrench(status->text), statusRoom, smaller);
            // Half the lost size is added to y, which keeps the smaller line centred where the
            // full one would be.
            painter.drawText(shown, statusX, statusY + (statusSize - smaller) / 2, smaller, status->colour, true);
        }
    }

    // Row positions, with the section bands drawn behind them.
    std::vector<float> rowY(items.size());
    // A row's y is the top of its text; inset is half the row's spare height, so y - inset is the
    // top of the row's band.
    const float inset = std::max(rowH - st.textSize * s, 0.0f) / 2;
    float cursor = y + head;
    float top = cursor;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (startsSection(items, i)) {
            cursor += st.sectionGap * s;
            top = cursor - inset;
            const std::size_t sec = static_cast<std::size_t>(item.section);
            // A section number without a title still gets its header space and band, with an empty
            // text.
            painter.drawText(sec < page.sections.size() ? page.sections[sec] : std::string(),
                             x + (st.sectionInset + 10) * s,
                             top + (st.sectionHeader * s - st.sectionTitleSize * s) / 2 + inset / 2,
                             st.sectionTitleSize * s, mix(st.dim, st.accent, 0.5f), false);
            cursor += st.sectionHeader * s;
        }
        // An item's extra height goes above it, and a negative one counts as none, just as in the
        // sum above.
        cursor += std::max(item.extraHeight, 0.0f) * s;
        rowY[i] = cursor;
        // Inline neighbours leave the cursor where it is and so share one y.
        if (!sharesNextLine(items, i)) cursor += rowH;
        if (endsSection(items, i)) {
            // The cursor is already at the next row's text, so taking off inset gives the lower
            // edge of the section's last row.
            const float h = cursor - inset - top + 4 * s;
            painter.fillPanel({x + st.sectionInset * s, top, panelW - 2 * st.sectionInset * s, h}, st.sectionBand);
            painter.fillPanel({x + st.sectionInset * s, top, 2 * s, h}, st.accent * 0.45f);
            cursor += st.sectionGap * s;
        }
    }
    // Found for the whole page before drawing, since an inline item may come before the
    // highlighted item it follows.
    bool anyHighlighted = false;
    for (const Item& item : items)
        if (item.highlighted && item.highlighted()) {
            anyHighlighted = true;
            break;
        }

    const float size = st.textSize * s;
    // The reference holds only until the next hit() call, as push_back may move the vector's
    // storage; flags are therefore set in the same statement.
    auto hit = [&](float hx, float hy, float hw, float hh, int id) -> HitRect& {
        hitRects.push_back(HitRect{hx, hy, hw, hh, id, false, -1, false});
        return hitRects.back();
    };
    auto marker = [&](float textX, float ry) { painter.drawText(">", textX - st.markerGap * s, ry, size, st.accent, false); };

    int inlineRun = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const float labelX = x + (st.sideInset + (item.section >= 0 ? st.sectionIndent : 0.0f)) * s;
        const float ry = rowY[i];
        const float valueX = x + (item.labelWidth > 0 ? item.labelWidth : st.valueColumn) * s;
        const bool sec = item.hasSecondary();
        // Focus on the secondary control takes the accent and marker off the row's main part.
        const bool focused = item.id == focus && !(sec && secondarySelected);
        // Focus wins over hover, so an item under the pointer that has both is drawn as focused.
        const bool hov = item.id == hovered && !(sec && hoverSecondary) && !focused;
        const std::string shown = item.labelText ? item.labelText(focused) : item.label;

        if (item.inlineRow) {
            // Inline items stand at equal steps whatever their text widths; the count returns to
            // zero after the run's last item.
            const float bx = labelX + static_cast<float>(inlineRun) * st.inlineSpacing * s;
            inlineRun = sharesNextLine(items, i) ? inlineRun + 1 : 0;
            const Rgb colour = focused ? st.accent
                               : hov   ? mix(st.text, st.accent, 0.6f)
                               : item.followsHighlight && anyHighlighted ? st.link
                                                                         : st.text;
            if (focused) marker(bx, ry);
            painter.drawText(shown, bx, ry, size, colour, false);
            hit(bx, ry - 8 * s, st.inlineHitWidth * s, 30 * s, item.id);
            continue;
        }

        const bool hl = item.highlighted && item.highlighted();
        // A highlighted item keeps the link colour and is only tinted with it under focus or
        // hover, so it still stands out.
        const Rgb rowColour = hl ? (focused || hov ? mix(st.text, st.link, 0.65f) : st.link)
                              : focused ? st.accent
                              : hov     ? mix(st.text, st.accent, 0.6f)
                                        : st.text;
        if (focused) marker(labelX, ry);

        if (item.kind == Slider) {
            const float t = item.getValue ? item.getValue() : 0.0f;
            // Equal limits give an empty track instead of a division by zero. From 10 to 50, a
            // value of 20 fills 0.25; a value outside fills none or all, while its text shows it
            // unclamped.
            const float frac = item.minValue == item.maxValue
                                   ? 0.0f
                                   : std::clamp((t - item.minValue) / (item.maxValue - item.minValue), 0.0f, 1.0f);
            painter.drawText(shown, labelX, ry, size, rowColour, false);
            const float trackW = (item.sliderWidth > 0 ? item.sliderWidth : st.sliderWidth) * s;
            const float trackH = st.sliderHeight * s;
            const float trackY = ry + s;
            painter.fillPanel({valueX, trackY, trackW, trackH}, st.track);
            painter.fillSolid({valueX, trackY, trackW * frac, trackH}, focused ? st.accent * 0.8f : st.text * 0.6f);
            const std::string value = item.formatValue ? item.formatValue(t) : formatFixed(t, 2);
            painter.drawText(value, valueX + trackW + st.sliderValueGap * s, ry, size, rowColour, false);
            // Track and label get separate rectangles with the same id, and only the track's is
            // flagged as a slider, so a hit on the label can be told from one that sets a value.
            hit(valueX, trackY - 8 * s, trackW, 16 * s + trackH, item.id).slider = true;
            hit(labelX, ry - 8 * s, valueX - labelX, 16 * s + trackH, item.id);
            continue;
        }

        if (item.kind == Swatches) {
            painter.drawText(shown, labelX, ry, size, rowColour, false);
            const float sw = st.swatchSize * s;
            const float gap = st.swatchGap * s;
            const float border = st.swatchBorder * s;
            const float swTop = ry + size / 2 - sw / 2;
            // -1 matches no swatch, so no border is drawn.
            const int chosen = item.getSwatch ? item.getSwatch() : -1;
            for (std::size_t j = 0; j < item.swatchColours.size(); ++j) {
                const float sx = valueX + static_cast<float>(j) * (gap + sw);
                const Rgb& colour = item.swatchColours[j];
                // The border is a larger square, drawn first so that the swatch covers all but its
                // rim.
                if (static_cast<int>(j) == chosen)
                    painter.fillSolid({sx - border, swTop - border, sw + 2 * border, sw + 2 * border},
                                      focused ? st.accent : st.text);
                painter.fillSolid({sx, swTop, sw, sw}, colour);
                if (j < item.swatchNames.size() && !item.swatchNames[j].empty()) {
                    const std::string& name = item.swatchNames[j];
                    const float nameSize = size * 0.8f;
                    // Green weighs most and blue least: pure yellow gives about 0.93 and gets a
                    // dark name, pure blue 0.07 and gets a light one.
                    const float luma = 0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b;
                    const Rgb nameColour = luma > 0.4f ? Rgb(0.05f) : Rgb(0.95f);
                    painter.drawText(name, sx + (sw - painter.textWidth(name, nameSize)) / 2, swTop + (sw - nameSize) / 2,
                                     nameSize, nameColour, false);
                }
                // Half a gap is added on each side, so neighbouring swatches meet and a click
                // between them still lands on one.
                hit(sx - gap / 2, ry - 8 * s, sw + gap, 30 * s, item.id).swatch = static_cast<int>(j);
            }
            // Ends one gap before the first swatch, clear of that swatch's own rectangle, and
            // never has a negative width.
            hit(labelX, ry - 8 * s, std::max(0.0f, valueX - labelX - gap), 30 * s, item.id);
            continue;
        }

        // Buttons, text fields and key bindings.
        Rgb colour = item.back && !focused && !hov            ? st.dim * 1.6f
                     : item.kind == Text && !focused && !hov ? st.text * 0.7f
                                                              : rowColour;
        // An item's own label colour replaces the dimmed back and text-field colours, but not the
        // highlight.
        if (item.labelColour && !hl) colour = focused || hov ? brighten(*item.labelColour) : *item.labelColour;
        painter.drawText(shown, labelX, ry, size, colour, false);
        // The right edge still free in this row; a secondary control moves it left.
        float right = x + panelW - st.sideInset * s;
        const float sw = sec ? painter.textWidth(item.secondaryText, size) : 0.0f;
        // What the player typed is shown as typed; when it is longer than
        // the row, its end, where the typing goes on.
        if (item.valueText) {
            std::string value = item.valueText(focused);
            if (item.kind == Text)
                value = fitTail(painter, value, right - (sec ? sw + (st.markerGap + 6) * s : 0.0f) - valueX, size);
            // The last argument is true only for text fields, whose typed content must appear
            // unchanged.
            painter.drawText(value, valueX, ry, size, colour, item.kind == Text);
        }
        if (sec) {
            const bool sf = item.id == focus && secondarySelected;
            const bool sh = item.id == hovered && hoverSecondary && !sf;
            right -= sw;
            // The secondary's own colour comes first and is brightened under focus or hover;
            // without one it goes from dim to the accent like other controls.
            Rgb sc = item.secondaryColour ? (sf || sh ? brighten(*item.secondaryColour) : *item.secondaryColour)
                     : sf                 ? st.accent
                     : sh                 ? mix(st.text, st.accent, 0.6f)
                                          : st.dim * 1.6f;
            if (sf) marker(right, ry);
            painter.drawText(item.secondaryText, right, ry, size, sc, false);
            // The secondary's rectangle has the row's id and is told apart by its flag alone.
            hit(right - 6 * s, ry - 8 * s, sw + 12 * s, 30 * s, item.id).secondary = true;
            // Leaves room for the secondary's marker and ends the main rectangle before the
            // secondary's begins, so the two do not overlap.
            right -= (st.markerGap + 6) * s;
        }
        // The main part can be hit from the label to the free right edge, including the value and
        // the empty space after it.
        hit(labelX, ry - 8 * s, std::max(0.0f, right - labelX), 30 * s, item.id);
    }
}

}  // namespace ui
