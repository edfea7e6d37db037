// The LOBBY phase: the crew gathers, shares the join code and waits for the
// host to set sail.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

namespace ui {

void drawLobby(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    // 840 wide from 50 down to 840, or what a small window leaves of that.
    const float panelW = std::min(840 * s, W - 20 * s);
    const float panelX = (W - panelW) / 2;
    const float panelBottom = std::min(840 * s, H - 16 * s);
    hud.drawPanel(panelX, 50 * s, panelW, panelBottom - 50 * s, 0.72f);

    const float titleSize = 67.6f * s;
    const float titleWidth = hud.canvas().measureText("VARNOLET", titleSize, kFontDisplay);
    hud.drawTextOutlined((W - titleWidth) / 2, 66 * s, "VARNOLET", colour::gold, titleSize);

    const float x0 = panelX + 30 * s;
    const float inner = panelW - 60 * s;
    // The prompt stays at the panel's foot; nothing is drawn into it.
    const float promptY = std::min(780 * s, panelBottom - 56 * s);
    const float limit = promptY - 6 * s;
    const int n = lobby.playerCount();
    const game::PlayerSlot* me = view.localPlayer();
    std::string& line = hud.scratch(0);

    // What must show under the crew: the code, the microphone warning, the
    // diver choice and my posts.
    std::string& posts = hud.scratch(1);
    posts.assign("TON POSTE\u00a0: ");
    if (me) text::appendRoleSetLabel(posts, me->posts);
    const bool postsShown = me && n >= 2;
    float below = 24 * s + 8 * s + 1.3f * 27 * s;
    if (!view.hostLabel.empty()) below += 1.3f * 27 * s;
    if (noMicrophone(view.voiceLabel)) below += 1.3f * 23 * s;
    if (postsShown) below += 14 * s + 1.3f * 34 * s * (hud.textWidth(posts, 34 * s) > inner ? 2.0f : 1.0f);

    line.clear();
    text::appendNumber(line, n);
    line += "/6";
    float y = hud.drawTextBox(x0, 160 * s, line, colour::grey, 23 * s);
    // A window too low for one column of six sailors gets two.
    const float rowHeight = 1.35f * 23 * s;
    const bool twoColumns = n > 1 && y + 4 * s + float(n) * rowHeight + below > limit &&
                            crewListWidth(hud, view) <= inner / 2 - 10 * s;
    const int rows = twoColumns ? (n + 1) / 2 : n;
    drawCrewList(hud, view, x0, y + 4 * s, twoColumns ? 2 : 1, inner / 2);
    y += float(rows) * rowHeight + 24 * s;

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

    if (postsShown) {
        y += 14 * s;
        y = hud.drawWrapped(x0, y, inner, posts, colour::gold, 34 * s);
        // What each post means, and the notes under them, while there is room.
        const float last = limit - 1.3f * 23 * s + 0.01f;
        for (int bit = 0; bit < 6; ++bit) {
            if (!(me->posts & (1u << bit))) continue;
            y = hud.drawWrapped(x0, y, inner, text::roleDescription(bit), colour::cream, 23 * s, last) + 4 * s;
        }
        if (!(me->posts & game::DIVER))
            y = hud.drawWrapped(x0, y, inner, "Et tu chantes\u00a0: en mesure, le chant envoie l'air.", colour::cream,
                                23 * s, last);
        if (y + 6 * s < last) hud.drawTextBox(x0, y + 6 * s, "Les postes sont tirés au sort à chaque plongée.", colour::grey, 23 * s);
    }

    if (!view.isHost) {
        hud.drawTextCentered(promptY, "ATTENTE DE L'HÔTE", colour::grey, 27 * s);
    } else if (n >= 2) {
        line.clear();
        hud.appendKeyLabel(line, key::Enter);
        line += " PARTIR";
        hud.drawTextCentered(promptY, line, colour::green, 34 * s);
    } else {
        hud.drawTextCentered(promptY, "2 JOUEURS MINIMUM", colour::grey, 27 * s);
    }
}

}  // namespace ui
