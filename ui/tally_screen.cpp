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

    const float left = 90 * s;
    const float right = W / 2 + 20 * s;
    const float promptY = H - 110 * s;
    const int offers = std::min(std::max(lobby.offerCount, 0), 2);
    const game::PlayerSlot* me = view.localPlayer();

    // The vote lines: the key, the wreck's conditions, the voters' colours.
    const float voteSize = 27 * s;
    auto voteLine = [&](int i) -> std::string& {
        line.clear();
        hud.appendKeyLabel(line, kKeyOne + i);
        line += ' ';
        text::appendConditionsLine(line, lobby.offers[static_cast<std::size_t>(i)].hazards);
        return line;
    };
    float voteWidth = 0;
    if (!lobby.storyWreck)
        for (int i = 0; i < offers; ++i) voteWidth = std::max(voteWidth, hud.textWidth(voteLine(i), voteSize) + 16 * s + 6 * 24 * s);
    line.clear();
    text::appendVoyageSummary(line, lobby.score, lobby.mapPieces, lobby.curse);
    // A narrow window puts the vote under the dive's result, the full width
    // of the panel, instead of beside it.
    const bool stacked = voteWidth > W - 90 * s - right || hud.textWidth(line, 23 * s) > W / 2 - 120 * s;
    const float leftWidth = stacked ? W - 2 * left : W / 2 - 120 * s;

    // Left column: what the dive brought and the voyage so far. The result
    // comes from the host: its lines stop where the voyage line and the
    // crew still fit above the prompt.
    const float rowHeight = 1.35f * 23 * s;
    float after = 10 * s + 1.3f * 23 * s + 16 * s + float(lobby.playerCount()) * rowHeight;
    if (lobby.cursedGoldValue > 0) after += 1.3f * 23 * s;
    const float resultLast = promptY - 6 * s - after - 1.3f * 27 * s + 0.01f;
    float y = hud.drawWrapped(left, 140 * s, leftWidth, lobby.resultText, colour::cream, 27 * s,
                              std::max(resultLast, 140 * s + 0.01f));
    y = hud.drawHints(left, y + 10 * s, leftWidth, line, colour::gold, 23 * s);
    if (lobby.cursedGoldValue > 0) {
        line.clear();
        text::appendCursedShare(line, lobby.cursedGoldValue);
        y = hud.drawTextBox(left, y, line, colour::mint, 23 * s);
    }
    y = drawCrewList(hud, view, left, y + 16 * s);

    // Right column (or under it all): the map is complete, the vote, or the voyage's end.
    const float voteX = stacked ? left : right;
    y = stacked ? y + 16 * s : 140 * s;
    if (lobby.storyWreck) {
        hud.drawTextBox(voteX, y, "CARTE COMPLÈTE\u00a0!", colour::gold, 34 * s);
    } else if (offers > 0) {
        for (int i = 0; i < offers; ++i) {
            voteLine(i);
            const bool mine = me && me->vote == i;
            const float next = hud.drawTextBox(voteX, y, line, mine ? colour::green : colour::cream, voteSize);
            float x = voteX + hud.textWidth(line, voteSize) + 16 * s;
            for (int j = 0; j < game::kMaxPlayers; ++j) {
                const game::PlayerSlot& p = lobby.players[static_cast<std::size_t>(j)];
                if (!p.present || p.vote != i) continue;
                hud.canvas().fillRect(x, y + 8 * s, 18 * s, 18 * s, playerColour(j));
                x += 24 * s;
            }
            y = next + 12 * s;
        }
    } else {
        hud.drawTextBox(voteX, y, "FIN DU VOYAGE", colour::gold, 34 * s);
    }

    drawReadyPrompt(hud, me, promptY);
}

}  // namespace ui
