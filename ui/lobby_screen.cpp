// The LOBBY phase: the crew gathers, shares the join code and waits for the
// host to set sail.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

namespace ui {

void drawLobby(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width();
    hud.drawPanel(W / 2 - 420 * s, 50 * s, 840 * s, 790 * s, 0.72f);

    const float titleSize = 67.6f * s;
    const float titleWidth = hud.canvas().measureText("VARNOLET", titleSize, kFontDisplay);
    hud.drawTextOutlined((W - titleWidth) / 2, 66 * s, "VARNOLET", colour::gold, titleSize);

    const float x0 = W / 2 - 390 * s;
    const int n = lobby.playerCount();
    std::string& line = hud.scratch(0);
    line.clear();
    text::appendNumber(line, n);
    line += "/6";
    float y = hud.drawTextBox(x0, 160 * s, line, colour::grey, 23 * s);
    drawCrewList(hud, view, x0, y + 4 * s);
    y += float(n) * 1.35f * 23 * s + 24 * s;

    if (!view.hostLabel.empty()) {
        line.clear();
        text::appendJoinCodeLabel(line, view.hostLabel);
        y = drawPlainText(hud, x0, y, line, colour::blue, 27 * s);
    }
    if (noMicrophone(view.voiceLabel)) y = hud.drawTextBox(x0, y, "PAS DE MICRO", colour::red, 23 * s);

    // The diver: in turn, at random, or the slot the host picked.
    std::string_view choice = "AU HASARD À CHAQUE PLONGÉE";
    if (lobby.diverChoice == -2)
        choice = "CHACUN SON TOUR";
    else if (lobby.diverChoice >= 0 && lobby.diverChoice < game::kMaxPlayers)
        choice = shownName(lobby.players[static_cast<std::size_t>(lobby.diverChoice)].name);
    y += 8 * s;
    line.assign("PLONGEUR\u00a0: ");
    line += choice;
    const float size = 27 * s;
    drawPlainText(hud, x0, y, line, colour::cream, size);
    // The host changes it with the arrow keys.
    if (view.isHost) hud.drawTextBox(x0 + hud.canvas().measureText(line, size, kFontBody), y, "   [<>]", colour::cream, size);
    y += 1.3f * size;

    const game::PlayerSlot* me = view.localPlayer();
    if (me && n >= 2) {
        y += 14 * s;
        line.assign("TON POSTE\u00a0: ");
        text::appendRoleSetLabel(line, me->posts);
        y = hud.drawTextBox(x0, y, line, colour::gold, 34 * s);
        for (int bit = 0; bit < 6; ++bit) {
            if (!(me->posts & (1u << bit))) continue;
            y = hud.drawWrapped(x0, y, 780 * s, text::roleDescription(bit), colour::cream, 23 * s) + 4 * s;
        }
        if (!(me->posts & game::DIVER))
            y = hud.drawWrapped(x0, y, 780 * s, "Et tu chantes\u00a0: en mesure, le chant envoie l'air.", colour::cream,
                                23 * s);
        hud.drawTextBox(x0, y + 6 * s, "Les postes sont tirés au sort à chaque plongée.", colour::grey, 23 * s);
    }

    if (!view.isHost) {
        hud.drawTextCentered(780 * s, "ATTENTE DE L'HÔTE", colour::grey, 27 * s);
    } else if (n >= 2) {
        line.clear();
        hud.appendKeyLabel(line, key::Enter);
        line += " PARTIR";
        hud.drawTextCentered(780 * s, line, colour::green, 34 * s);
    } else {
        hud.drawTextCentered(780 * s, "2 JOUEURS MINIMUM", colour::grey, 27 * s);
    }
}

}  // namespace ui
