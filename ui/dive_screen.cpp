// The DIVE phase: air and pump gauges, the tide and the depth, the departure
// prompts, the wreck's conditions and the voyage line; then the diver's or
// the boat's panel, the popups and the key hints of my posts.

#include "ui/hud.hpp"

#include "text/texts.hpp"

#include <algorithm>

namespace ui {

namespace {

void drawAirTrend(Hud& hud, float ax, float ay, bool up) {
    const float s = hud.scale;
    const float d = up ? -1.0f : 1.0f;
    const glm::vec4& c = up ? colour::green : colour::red;
    const glm::vec2 tip{ax, ay + 10 * s * d};
    hud.canvas().drawLine({ax, ay - 10 * s * d}, tip, 4 * s, c);
    hud.canvas().drawLine(tip, {ax - 8 * s, ay + d * s}, 4 * s, c);
    hud.canvas().drawLine(tip, {ax + 8 * s, ay + d * s}, 4 * s, c);
}

}  // namespace

void drawDive(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const game::Snapshot& snap = *view.snapshot;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    const float barLeft = (W - 460 * s) / 2;

    const float air = snap.air / 100.0f;
    const glm::vec4 airColour = air > 0.5f ? glm::vec4{0.35f, 0.75f, 1.0f, 1.0f} : air > 0.25f ? colour::amber : colour::red;
    hud.drawBar(barLeft, 14 * s, 460 * s, 34 * s, air, airColour, "AIR");
    drawAirTrend(hud, barLeft + 460 * s + 22 * s, 31 * s, !(snap.airSupply - snap.airUse < 0));

    hud.drawBar(barLeft, 52 * s, 460 * s, 30 * s, snap.pumpRate,
                snap.handActive ? colour::mint : glm::vec4{0.95f, 0.7f, 0.3f, 1.0f},
                lobby.silence ? "POMPE   SILENCE" : "POMPE");

    std::string& line = hud.scratch(0);
    if (snap.timeUp) {
        hud.drawTextBox(barLeft, 86 * s, "MARÉE\u00a0!", colour::red, 23 * s);
    } else {
        std::string& time = hud.scratch(4);
        time.clear();
        appendMinSec(time, lobby.deadline - view.hostTime);
        line.clear();
        text::appendTideLabel(line, time);
        hud.drawTextBox(barLeft, 86 * s, line, colour::grey, 23 * s);
    }
    line.clear();
    text::appendMetres(line, std::max(-snap.diverHeight, 0.0f));
    hud.drawTextBox(barLeft + 460 * s - hud.textWidth(line, 23 * s), 86 * s, line, colour::grey, 23 * s);

    // Under the gauges' block: the tide line, then the song's notice.
    float below = 116 * s;
    if (view.schedule->entries.empty()) {
        hud.drawTextCentered(116 * s, "LE CHANT COMMENCE À\u00a03\u00a0M", colour::grey, 27 * s);
        below += 1.3f * 27 * s;
    }

    if (snap.diverState == game::DIVER_ON_DECK && snap.entered) {
        if (view.localSlot >= 0 && view.localSlot == lobby.captainSlot()) {
            line.clear();
            hud.appendKeyLabel(line, key::Enter);
            line += " LEVER L'ANCRE";
            hud.drawTextCentered(0.42f * H, line, colour::green, 34 * s);
        } else {
            hud.drawTextCentered(0.42f * H, "À BORD\u00a0: LE CAPITAINE DÉCIDE DU DÉPART", colour::cream, 27 * s);
        }
    }

    // The wreck's conditions and the voyage line: beside the gauges when
    // they fit there, else under them, clear of the compass or the posts.
    const std::uint16_t hazards = lobby.wreck.hazards;
    const glm::vec4 conditionsColour = (hazards & 0x7f) ? colour::red : colour::grey;
    line.clear();
    text::appendConditionsLine(line, hazards);
    std::string& voyage = hud.scratch(5);
    voyage.clear();
    text::appendVoyageSummary(voyage, lobby.score, lobby.mapPieces, lobby.curse);
    const float beside = barLeft - 40 * s;
    float leftBottom = 0;
    if (std::max(hud.textWidth(line, 23 * s), hud.textWidth(voyage, 23 * s)) <= beside) {
        const float y = hud.drawTextBox(20 * s, 14 * s, line, conditionsColour, 23 * s);
        leftBottom = hud.drawTextBox(20 * s, y, voyage, colour::gold, 23 * s);
    } else {
        const float room = view.localDiver ? W / 2 - 64 * s : W - 420 * s;
        const float y = hud.drawWrapped(20 * s, below + 6 * s, room, line, conditionsColour, 23 * s);
        leftBottom = hud.drawHints(20 * s, y, room, voyage, colour::gold, 23 * s);
    }

    // My posts' keys, on as many lines as they take above the lyric band
    // (or the screen's foot), clear of the voice meter. The lines live in
    // the HUD's wrap scratch: nothing may wrap hints again until they are drawn.
    std::span<const std::string> hints;
    const float hintSize = 23 * s;
    if (view.localSlot >= 0 && !(view.localDiver && snap.diverState == game::DIVER_UNCONSCIOUS)) {
        const bool riding = lobby.phase == game::DIVE && snap.onLine;
        line.clear();
        if (view.localDiver)
            hud.appendPostHints(line, game::DIVER, riding, "   ");
        else
            hud.appendPostHints(line, view.posts, riding, "   ");
        const float right = view.localDiver ? W - 20 * s : std::min(W - 20 * s, boatMeterLeft(hud, view) - 16 * s);
        if (!line.empty()) hints = hud.wrapHints(line, right - 20 * s, hintSize);
    }
    const float hintLift = hints.empty() ? 0.0f : float(hints.size() - 1) * 1.3f * hintSize;
    float hintsRight = 0;
    for (const std::string& l : hints) hintsRight = std::max(hintsRight, 20 * s + hud.textWidth(l, hintSize));

    float hintBase = H;
    std::size_t hintCount = hints.size();
    if (view.localDiver) {
        drawDiverPanel(hud, view, hintLift);
    } else {
        // The post column keeps clear of hint lines that reach under it; in
        // a window too low for both, the panels come first and the hint
        // lines that would run into them are left out.
        const bool underColumn = hintsRight > W - 390 * s;
        const float reserve = underColumn ? 1.45f * hintSize + hintLift + 8 * s : 0.0f;
        const BoatPanelLayout layout = drawBoatPanel(hud, view, reserve, leftBottom + 8 * s);
        hintBase = layout.lyricsTop;
        if (hintsRight > layout.columnsLeft - 10 * s) {
            while (hintCount > 0 &&
                   hintBase - 1.45f * hintSize - float(hintCount - 1) * 1.3f * hintSize < layout.columnsBottom + 4 * s)
                --hintCount;
        }
    }

    if (view.popups) {
        float py = 0.56f * H;
        for (const Popup& p : *view.popups) {
            const glm::vec4 c{p.colour[0], p.colour[1], p.colour[2], p.colour[3]};
            const float y = py - 30 * s * p.age;
            py -= 40 * s;
            // One that has risen past the top is not drawn at all.
            if (y + 1.2f * 34 * s <= 0 || y >= H) continue;
            hud.drawTextCentered(y, p.text, fadeColour(c, std::clamp(2.5f - p.age, 0.0f, 1.0f)), 34 * s);
        }
    }

    float y = hintBase - 1.45f * hintSize - (hintCount > 0 ? float(hintCount - 1) * 1.3f * hintSize : 0.0f);
    for (const std::string& l : hints.first(hintCount))
        y = hud.drawTextBox(20 * s, y, l, fadeColour(colour::cream, 0.9f), hintSize);
}

}  // namespace ui
