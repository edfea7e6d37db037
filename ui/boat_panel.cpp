// What every player on the boat sees: the lyric strip, my voice meter, the
// captain's silence, one panel per post I hold in the column on the right,
// the ghost surprises and the alarm over an unconscious diver.

#include "ui/hud.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Stacks the boat's panels in a column, each drawn at a shared pen position that it moves down by
// its own height. The lyric strip is drawn first, because its top edge places the voice meter, the
// silence notice and the lower limit of the column. The panels share one signature and sit in a
// table; from the second one on, each is first run on a canvas that draws nothing, to learn
// whether it fits or must open a second column. The edges reached are returned to the caller as a
// layout.
struct Column {
    float x = 0;
    float y = 0;
};

void textLine(Hud& hud, Column& col, std::string_view text, const glm::vec4& colour) {
    col.y = hud.drawTextBox(col.x, col.y, text, colour, 23 * hud.scale);
}

// Expects view.wreck to be set, as its depth is read without a test. The panel's height varies
// with the diver's state, since some states have no prompt.
void drawWinchPanel(Hud& hud, const HudView& view, Column& col, std::string& line) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale;
    const float depth = view.wreck->depth;
    col.y = hud.drawPanelHeading(col.x, col.y, "TREUIL");
    line.clear();
    // The rope length comes from the host: clamp before making it whole.
    double paid = std::isfinite(snap.rope) ? double(snap.rope) + 0.5 : 0.0;
    // Converting a double outside the 32-bit range is undefined, and a double holds both bounds
    // exactly. The half added above makes the later truncation round: 12.6 becomes 13.1 and then
    // 13.
    paid = std::clamp(paid, -2147483648.0, 2147483647.0);
    text::appendNumber(line, static_cast<std::int32_t>(paid));
    line += " / ";
    text::appendMetres(line, depth);
    // A depth of zero gives an empty bar instead of a division by zero.
    hud.drawBar(col.x, col.y, 360 * s, 30 * s, depth > 0 ? snap.rope / depth : 0.0f, colour::blue, line);
    col.y += 36 * s;
    if (view.winchTaps) {
        float i = 0;
        for (const WinchTap& tap : *view.winchTaps) {
            const glm::vec4 c = tap.grade == 2   ? colour::green
                                : tap.grade == 1 ? glm::vec4{1.0f, 0.8f, 0.3f, 1.0f}
                                                 : colour::red;
            hud.canvas().fillCircle({col.x + 10 * s + 20 * s * i, col.y + 8 * s}, 7 * s, c, 10);
            i += 1;
        }
    }
    // The tap row's height is added even without taps, so the prompt below doesn't jump when the
    // first one appears.
    col.y += 22 * s;
    line.clear();
    switch (snap.diverState) {
    case game::DIVER_ON_DECK:
        hud.appendKeyLabel(line, key::L);
        line += " DESCENDRE";
        textLine(hud, col, line, colour::cream);
        break;
    case game::DIVER_ON_LINE:
        hud.appendKeyLabel(line, key::Space);
        line += " HISSER EN RYTHME";
        textLine(hud, col, line, colour::cream);
        break;
    case game::DIVER_UNCONSCIOUS: textLine(hud, col, "HISSEZ EN RYTHME\u00a0!", colour::red); break;
    default: break;
    }
    col.y += 8 * s;
}

void drawHosePanel(Hud& hud, const HudView& view, Column& col, std::string& line) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale;
    col.y = hud.drawPanelHeading(col.x, col.y, "TUYAU");
    line.clear();
    text::appendSlackLabel(line, snap.hoseSlack);
    // Red above 4.8, amber below 1, green between, both limits included. The bar is full at a
    // slack of 8, as 0.125 is one eighth: a slack of 4 fills half of it.
    const glm::vec4& c = snap.hoseSlack > 4.8f ? colour::red : snap.hoseSlack < 1.0f ? colour::amber : colour::green;
    hud.drawBar(col.x, col.y, 360 * s, 30 * s, snap.hoseSlack * 0.125f, c, line);
    col.y += 36 * s;
    if (snap.hoseSnagged) {
        line.assign("ACCROCHÉ\u00a0! ");
        hud.appendKeyLabel(line, key::E);
        line += " REPRENDRE";
        textLine(hud, col, line, colour::red);
    }
    // The signal stays at full strength until age 5 and fades over the last unit: age 5.5 gives 6
    // - 5.5 = 0.5. At 6 the line goes and the panel gets shorter.
    if (view.ropeSignalShown > 0 && view.ropeSignalShownAge < 6.0f) {
        line.clear();
        text::appendLineSignalLabel(line, view.ropeSignalShown);
        const glm::vec4 signal = fadeColour({1.0f, 0.9f, 0.5f, 1.0f}, std::clamp(6.0f - view.ropeSignalShownAge, 0.0f, 1.0f));
        col.y = hud.drawTextBox(col.x, col.y, line, signal, 34 * s);
    }
    col.y += 8 * s;
}

// Expects the schedule and the lobby to be set. songAt may give null, in which case the title line
// is left out.
void drawCaptainPanel(Hud& hud, const HudView& view, Column& col, std::string& line) {
    const game::Snapshot& snap = *view.snapshot;
    col.y = hud.drawPanelHeading(col.x, col.y, "CHANT");
    if (const song::Song* playing = view.schedule->songAt(view.hostTime)) textLine(hud, col, playing->title, colour::cream);
    if (view.lobby->silence) {
        line.assign("SILENCE  ");
        hud.appendKeyLabel(line, key::H);
        line += " REPRENDRE";
        textLine(hud, col, line, colour::grey);
    }
    if (snap.sharkState == 1 || snap.sharkState == 2) {
        line.assign("REQUIN\u00a0! ");
        hud.appendKeyLabel(line, key::H);
        line += " SILENCE";
        textLine(hud, col, line, colour::red);
    }
    col.y += 8 * hud.scale;
}

void drawBosunPanel(Hud& hud, const HudView& view, Column& col, std::string& line) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale;
    col.y = hud.drawPanelHeading(col.x, col.y, "POMPE");
    if (!snap.leaks.empty()) {
        line.clear();
        text::appendLeakCount(line, static_cast<std::int32_t>(snap.leaks.size()));
        line += "  ";
        hud.appendKeyLabel(line, key::P);
        textLine(hud, col, line, colour::red);
        hud.drawBar(col.x, col.y, 360 * s, 14 * s, snap.patchProgress, colour::green, "");
        col.y += 20 * s;
    }
    // The basket line needs both a load and less than 0.5 of rope out, so it stays hidden while
    // the rope is down.
    if (!snap.basket.empty() && snap.rope < 0.5f) {
        line.clear();
        text::appendBasketLoad(line, static_cast<std::int32_t>(snap.basket.size()));
        line += "  ";
        hud.appendKeyLabel(line, key::U);
        textLine(hud, col, line, colour::gold);
    }
    col.y += 8 * s;
}

// Draws nothing and measures like the real canvas: a panel's height before
// it is placed.
class MeasuringCanvas final : public HudCanvas {
public:
    // Keeps a reference to the real canvas without owning it, so it must not outlive it.
    explicit MeasuringCanvas(const HudCanvas& real) : real_(real) {}
    glm::vec2 size() const override { return real_.size(); }
    void fillRect(float, float, float, float, const glm::vec4&) override {}
    void fillCircle(glm::vec2, float, const glm::vec4&, int) override {}
    void drawLine(glm::vec2, glm::vec2, float, const glm::vec4&) override {}
    void drawText(float, float, std::string_view, const glm::vec4&, float, int) override {}
    void drawTextOutlined(float, float, std::string_view, const glm::vec4&, float, float, int) override {}
    // Passed on to the real canvas, as are the size above, so that widths and line breaks come out
    // the same in the trial run as in the drawing.
    float measureText(std::string_view text, float size, int font) const override {
        return real_.measureText(text, size, font);
    }
    // Nothing is recorded here, so there are no positions to tell apart and clipping has nothing
    // to cut.
    std::size_t mark() const override { return 0; }
    void clipAtX(std::size_t, float) override {}

private:
    const HudCanvas& real_;
};

// A visitor's answers so far, and the key that answers it.
void drawAnswerLine(Hud& hud, Column& col, std::string& line, void (*progress)(std::string&, int32_t), int answers) {
    line.clear();
    progress(line, answers);
    line += "  ";
    hud.appendKeyLabel(line, key::X);
    textLine(hud, col, line, colour::mint);
    col.y += 6 * hud.scale;
}

// Binds the text and the counter, which gives the shared answer line the signature the panel table
// needs; the fiddler's version does the same.
void drawHandLine(Hud& hud, const HudView& view, Column& col, std::string& line) {
    drawAnswerLine(hud, col, line, text::appendSpectralHandProgress, view.snapshot->handAnswers);
}

void drawFiddlerLine(Hud& hud, const HudView& view, Column& col, std::string& line) {
    drawAnswerLine(hud, col, line, text::appendFiddlerProgress, view.snapshot->fiddlerAnswers);
}

using PanelFn = void (*)(Hud&, const HudView&, Column&, std::string&);

}  // namespace

// Left edge of the space taken by the voice meter and, without an input, the warning beside it;
// the full width when the player has no singing part. The 190, the 16, the warning text and its
// size repeat those in drawBoatPanel and must change together with them.
float boatMeterLeft(Hud& hud, const HudView& view) {
    const float s = hud.scale, W = hud.width();
    if (view.localPart() == 0) return W;
    float left = W - 190 * s;
    if (!view.hasInput) left -= hud.textWidth("PAS DE MICRO\u00a0!", 27 * s) + 16 * s;
    return left;
}

// reserve is the height kept free above the lyrics, and secondTop the highest place a second
// column may start. The snapshot, the lobby and the schedule must be set.
BoatPanelLayout drawBoatPanel(Hud& hud, const HudView& view, float reserve, float secondTop) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    const std::uint8_t part = view.localPart();
    const float top = drawLyrics(hud, *view.schedule, view.hostTime, part, view.lyricsSize, view.beatScores);
    // The panels take turns with this one string; each clears or assigns it before use, so nothing
    // carries over from the one before.
    std::string& line = hud.scratch(2);

    if (part != 0) {
        hud.drawBar(W - 160 * s - 30 * s, top - 22 * s, 160 * s, 14 * s, view.voiceLevel,
                    view.voiceActive ? colour::green : glm::vec4{0.6f, 0.6f, 0.6f, 1.0f}, "");
        if (!view.hasInput) {
            constexpr std::string_view kNoMic = "PAS DE MICRO\u00a0!";
            hud.drawTextBox(W - 190 * s - hud.textWidth(kNoMic, 27 * s) - 16 * s, top - 36 * s, kNoMic, colour::red,
                            27 * s);
        }
    }
    if (view.lobby->silence) hud.drawTextCentered(top - 64 * s, "SILENCE", colour::cream, 34 * s);

    // One column of post panels on the right; in a window too low for them
    // all, the ones that would run into the lyric band (or the key hints
    // over it) go on in a second column to its left.
    const float bottom = top - reserve;
    Column col{W - 360 * s - 20 * s, 120 * s};
    bool spilled = false;
    float firstBottom = col.y;
    const std::uint8_t posts = view.posts;
    // The table order is the order on screen, from top to bottom, with the two visitors after the
    // posts.
    const std::pair<bool, PanelFn> panels[] = {
        {(posts & game::WINCH) != 0, drawWinchPanel},  {(posts & game::HOSE) != 0, drawHosePanel},
        {(posts & game::CAPTAIN) != 0, drawCaptainPanel}, {(posts & game::BOSUN) != 0, drawBosunPanel},
        {snap.handActive != 0, drawHandLine},           {snap.fiddlerActive != 0, drawFiddlerLine},
    };
    for (const auto& [shown, draw] : panels) {
        if (!shown) continue;
        // The first panel shown isn't measured, since moving it would gain nothing. After a spill
        // the test is off for good: there is no third column.
        if (!spilled && col.y > 120 * s) {
            HudCanvas& real = hud.canvas();
            MeasuringCanvas measuring(real);
            // The panel code runs unchanged on the measuring canvas with a copy of the pen. It
            // therefore runs twice in a frame and must change nothing but the canvas, the pen and
            // the string. The real canvas has to be back before the actual draw.
            hud.setCanvas(measuring);
            Column probe = col;
            draw(hud, view, probe, line);
            hud.setCanvas(real);
            const float left = col.x - 380 * s;
            // A second column opens only if it keeps a margin of 20 on the left. At scale 1 a
            // width of 1280 puts the columns at 900 and 520; at 700 the second would start at -60,
            // so the panel stays in the first and runs past the limit.
            if (probe.y > bottom && left >= 20 * s) {
                spilled = true;
                // The pen is about to leave this column, and the layout needs its end later.
                firstBottom = col.y;
                col = Column{left, std::max(secondTop, 120 * s)};
            }
        }
        draw(hud, view, col, line);
    }
    // Kept out of the table because it also takes the lower limit. It goes below the last panel,
    // in whichever column is current, and isn't measured first.
    if (posts & game::LOOKOUT) col.y = drawLookoutMap(hud, view, col.x, col.y, bottom);

    if (snap.diverState == game::DIVER_UNCONSCIOUS) {
        hud.drawTextCentered(0.36f * H, "PLONGEUR INCONSCIENT\u00a0!", colour::red, 34 * s);
        // The rescue counts in hundredths, so 45 fills 0.45 of the bar.
        hud.drawBar(W / 2 - 200 * s, 0.36f * H + 48 * s, 400 * s, 16 * s, snap.rescueProgress / 100.0f, colour::green,
                    "");
    }
    BoatPanelLayout layout;
    layout.lyricsTop = top;
    layout.columnsLeft = col.x;
    // The lower end of the two columns, as the first may reach further down than the second.
    layout.columnsBottom = std::max(col.y, spilled ? firstBottom : col.y);
    return layout;
}

}  // namespace ui
