// The TALLY phase after each dive: the result, the voyage so far, and the
// vote for the next wreck.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

#include <algorithm>

namespace ui {

namespace {

constexpr int kKeyOne = 49;

}  // namespace

void drawTally(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    hud.drawPanel(60 * s, 50 * s, W - 120 * s, H - 100 * s, 0.82f);
    hud.drawTextOutlined(90 * s, 64 * s, "BILAN", colour::gold, 52 * s);

    std::string& line = hud.scratch(0);
    line.clear();
    appendMinSec(line, lobby.deadline - view.hostTime);
    hud.drawTextBox(W - 90 * s - hud.textWidth(line, 27 * s), 76 * s, line, colour::grey, 27 * s);

    // Left column: what the dive brought and the voyage so far. The result
    // comes from the host: lines below the screen are not drawn.
    const float left = 90 * s;
    float y = hud.drawWrapped(left, 140 * s, W / 2 - 120 * s, lobby.resultText, colour::cream, 27 * s, H);
    line.clear();
    text::appendVoyageSummary(line, lobby.score, lobby.mapPieces, lobby.curse);
    y = hud.drawTextBox(left, y + 10 * s, line, colour::gold, 23 * s);
    if (lobby.cursedGoldValue > 0) {
        line.clear();
        text::appendCursedShare(line, lobby.cursedGoldValue);
        y = hud.drawTextBox(left, y, line, colour::mint, 23 * s);
    }
    drawCrewList(hud, view, left, y + 16 * s);

    // Right column: the map is complete, the vote, or the voyage's end.
    const float right = W / 2 + 20 * s;
    y = 140 * s;
    const int offers = std::min(std::max(lobby.offerCount, 0), 2);
    if (lobby.storyWreck) {
        hud.drawTextBox(right, y, "CARTE COMPLÈTE\u00a0!", colour::gold, 34 * s);
    } else if (offers > 0) {
        const game::PlayerSlot* me = view.localPlayer();
        const float size = 27 * s;
        for (int i = 0; i < offers; ++i) {
            line.clear();
            hud.appendKeyLabel(line, kKeyOne + i);
            line += ' ';
            text::appendConditionsLine(line, lobby.offers[static_cast<std::size_t>(i)].hazards);
            const bool mine = me && me->vote == i;
            const float next = hud.drawTextBox(right, y, line, mine ? colour::green : colour::cream, size);
            float x = right + hud.textWidth(line, size) + 16 * s;
            for (int j = 0; j < game::kMaxPlayers; ++j) {
                const game::PlayerSlot& p = lobby.players[static_cast<std::size_t>(j)];
                if (!p.present || p.vote != i) continue;
                hud.canvas().fillRect(x, y + 8 * s, 18 * s, 18 * s, playerColour(j));
                x += 24 * s;
            }
            y = next + 12 * s;
        }
    } else {
        hud.drawTextBox(right, y, "FIN DU VOYAGE", colour::gold, 34 * s);
    }

    const game::PlayerSlot* me = view.localPlayer();
    drawReadyPrompt(hud, me, H - 110 * s);
}

}  // namespace ui
