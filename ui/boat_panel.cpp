// What every player on the boat sees: the lyric strip, my voice meter, the
// captain's silence, one panel per post I hold in the column on the right,
// the ghost surprises and the alarm over an unconscious diver.

#include "ui/hud.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct Column {
    float x = 0;
    float y = 0;
};

void textLine(Hud& hud, Column& col, std::string_view text, const glm::vec4& colour) {
    col.y = hud.drawTextBox(col.x, col.y, text, colour, 23 * hud.scale);
}

void drawWinchPanel(Hud& hud, const HudView& view, Column& col, std::string& line) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale;
    const float depth = view.wreck->depth;
    col.y = hud.drawPanelHeading(col.x, col.y, "TREUIL");
    line.clear();
    // The rope length comes from the host: clamp before making it whole.
    double paid = std::isfinite(snap.rope) ? double(snap.rope) + 0.5 : 0.0;
    paid = std::clamp(paid, -2147483648.0, 2147483647.0);
    text::appendNumber(line, static_cast<std::int32_t>(paid));
    line += " / ";
    text::appendMetres(line, depth);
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
    const glm::vec4& c = snap.hoseSlack > 4.8f ? colour::red : snap.hoseSlack < 1.0f ? colour::amber : colour::green;
    hud.drawBar(col.x, col.y, 360 * s, 30 * s, snap.hoseSlack * 0.125f, c, line);
    col.y += 36 * s;
    if (snap.hoseSnagged) {
        line.assign("ACCROCHÉ\u00a0! ");
        hud.appendKeyLabel(line, key::E);
        line += " REPRENDRE";
        textLine(hud, col, line, colour::red);
    }
    if (view.ropeSignalShown > 0 && view.ropeSignalShownAge < 6.0f) {
        line.clear();
        text::appendLineSignalLabel(line, view.ropeSignalShown);
        const glm::vec4 signal = fadeColour({1.0f, 0.9f, 0.5f, 1.0f}, std::clamp(6.0f - view.ropeSignalShownAge, 0.0f, 1.0f));
        col.y = hud.drawTextBox(col.x, col.y, line, signal, 34 * s);
    }
    col.y += 8 * s;
}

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
    if (!snap.basket.empty() && snap.rope < 0.5f) {
        line.clear();
        text::appendBasketLoad(line, static_cast<std::int32_t>(snap.basket.size()));
        line += "  ";
        hud.appendKeyLabel(line, key::U);
        textLine(hud, col, line, colour::gold);
    }
    col.y += 8 * s;
}

}  // namespace

float drawBoatPanel(Hud& hud, const HudView& view) {
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    const std::uint8_t part = view.localPart();
    const float top = drawLyrics(hud, *view.schedule, view.hostTime, part, view.lyricsSize, view.beatScores);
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

    Column col{W - 360 * s - 20 * s, 120 * s};
    const std::uint8_t posts = view.posts;
    if (posts & game::WINCH) drawWinchPanel(hud, view, col, line);
    if (posts & game::HOSE) drawHosePanel(hud, view, col, line);
    if (posts & game::CAPTAIN) drawCaptainPanel(hud, view, col, line);
    if (posts & game::BOSUN) drawBosunPanel(hud, view, col, line);
    if (snap.handActive) {
        line.clear();
        text::appendSpectralHandProgress(line, snap.handAnswers);
        line += "  ";
        hud.appendKeyLabel(line, key::X);
        textLine(hud, col, line, colour::mint);
        col.y += 6 * s;
    }
    if (snap.fiddlerActive) {
        line.clear();
        text::appendFiddlerProgress(line, snap.fiddlerAnswers);
        line += "  ";
        hud.appendKeyLabel(line, key::X);
        textLine(hud, col, line, colour::mint);
        col.y += 6 * s;
    }
    if (posts & game::LOOKOUT) col.y = drawLookoutMap(hud, view, col.x, col.y, top);

    if (snap.diverState == game::DIVER_UNCONSCIOUS) {
        hud.drawTextCentered(0.36f * H, "PLONGEUR INCONSCIENT\u00a0!", colour::red, 34 * s);
        hud.drawBar(W / 2 - 200 * s, 0.36f * H + 48 * s, 400 * s, 16 * s, snap.rescueProgress / 100.0f, colour::green,
                    "");
    }
    return top;
}

}  // namespace ui
