// The ENDING phase: the ballad the game made of the voyage, and its haul.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Seconds each page of a ballad too long for the panel stays up.
constexpr float kPageSeconds = 12.0f;

}  // namespace

void drawEnding(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    const float panelW = std::min(1000 * s, W - 20 * s);
    hud.drawPanel((W - panelW) / 2, 40 * s, panelW, H - 80 * s, 0.82f);

    const float titleSize = 52 * s;
    const float titleWidth = hud.canvas().measureText(lobby.balladTitle, titleSize, kFontDisplay);
    hud.drawTextOutlined((W - titleWidth) / 2, 54 * s, lobby.balladTitle, colour::gold, titleSize);

    std::string& line = hud.scratch(0);
    line.clear();
    text::appendHaulLabel(line, lobby.score);
    const float haulY = 54 * s + 1.25f * titleSize;
    hud.drawTextCentered(haulY, line, colour::cream, 27 * s);

    // The verses between the haul and the prompt. A ballad a little too
    // long is set a little smaller; a longer one is shown a page at a time,
    // each page ending at a blank line where it can, turning every few
    // seconds. A host may send hundreds of lines: pages are counted, not kept.
    const float verseLeft = (W - panelW) / 2 + 30 * s;
    const float verseWidth = panelW - 60 * s;
    const float top = haulY + 1.6f * 27 * s;
    const std::vector<std::string>& verses = lobby.balladLines;
    float verseSize = 23 * s;
    // The last line's letters end above the prompt; the gap under them may not.
    const float bottom = H - 96 * s + 0.3f * 23 * s;
    // Where the page from verse `first` ends (one past its last verse).
    auto pageEnd = [&](std::size_t first) {
        float h = 0;
        std::size_t end = first, lastBlank = first;
        for (std::size_t i = first; i < verses.size(); ++i) {
            const float vh = verses[i].empty() ? 8 * s
                                               : float(hud.wrappedLines(verses[i], verseWidth, verseSize)) * 1.3f * verseSize;
            if (h + vh > bottom - top && i > first) break;
            h += vh;
            end = i + 1;
            if (verses[i].empty()) lastBlank = i + 1;
        }
        // Past the room: break after the last blank line, when there was one.
        if (end < verses.size() && lastBlank > first) end = lastBlank;
        return end;
    };
    std::size_t firstEnd = pageEnd(0);
    for (const float k : {0.92f, 0.85f}) {
        if (firstEnd >= verses.size()) break;
        verseSize = 23 * s * k;
        firstEnd = pageEnd(0);
    }
    if (firstEnd < verses.size()) {
        verseSize = 23 * s;
        firstEnd = pageEnd(0);
    }
    constexpr std::size_t kMaxPages = 64;
    std::size_t starts[kMaxPages], ends[kMaxPages];
    std::size_t pages = 0;
    for (std::size_t first = 0; first < verses.size() && pages < kMaxPages; first = ends[pages++]) {
        starts[pages] = first;
        ends[pages] = first == 0 ? firstEnd : pageEnd(first);
    }
    std::size_t page = 0;
    if (pages > 1) {
        const float turn = view.runTime > 0 ? view.runTime / kPageSeconds : 0.0f;
        page = std::min(static_cast<std::size_t>(std::fmod(turn, float(pages))), pages - 1);
        // The page number at the haul line's right end.
        line.clear();
        text::appendNumber(line, static_cast<std::int32_t>(page + 1));
        line += '/';
        text::appendNumber(line, static_cast<std::int32_t>(pages));
        hud.drawTextBox(verseLeft + verseWidth - hud.textWidth(line, 23 * s), haulY + 2 * s, line, colour::grey,
                        23 * s);
    }
    if (pages > 0) {
        float y = top;
        const float last = bottom - 1.3f * verseSize + 0.01f;
        for (std::size_t i = starts[page]; i < ends[page]; ++i) {
            if (verses[i].empty())
                y += 8 * s;
            else
                y = hud.drawWrapped(verseLeft, y, verseWidth, verses[i], colour::cream, verseSize, last);
        }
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
