// The ENDING phase: the ballad the game made of the voyage, and its haul.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

namespace ui {

void drawEnding(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    hud.drawPanel(W / 2 - 500 * s, 40 * s, 1000 * s, H - 80 * s, 0.82f);

    const float titleSize = 52 * s;
    const float titleWidth = hud.canvas().measureText(lobby.balladTitle, titleSize, kFontDisplay);
    hud.drawTextOutlined((W - titleWidth) / 2, 54 * s, lobby.balladTitle, colour::gold, titleSize);

    std::string& line = hud.scratch(0);
    line.clear();
    text::appendHaulLabel(line, lobby.score);
    const float haulY = 54 * s + 1.25f * titleSize;
    hud.drawTextCentered(haulY, line, colour::cream, 27 * s);

    // The ballad is not scrolled: lines past the panel still show while on
    // screen, and nothing is drawn once below it (a host may send hundreds).
    float y = haulY + 1.6f * 27 * s;
    for (const std::string& verse : lobby.balladLines) {
        if (!(y < H)) break;
        if (verse.empty())
            y += 8 * s;
        else
            y = hud.drawWrapped(W / 2 - 470 * s, y, 940 * s, verse, colour::cream, 23 * s, H);
    }

    if (view.isHost) {
        line.clear();
        hud.appendKeyLabel(line, key::Enter);
        line += " NOUVEAU VOYAGE";
        hud.drawTextCentered(H - 96 * s, line, colour::green, 34 * s);
    } else {
        hud.drawTextCentered(H - 96 * s, "ATTENTE DE L'HÔTE", colour::grey, 27 * s);
    }
}

}  // namespace ui
