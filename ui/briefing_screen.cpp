// The BRIEFING phase: the pause before a dive, with what awaits the crew
// and what each player is to do.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

#include <limits>

namespace ui {

// Fills the screen with a panel of two columns, the wreck's dangers and gear on the left and the
// player's own posts, part and song on the right. Each drawing call returns the height where the
// next line starts, so both columns grow with their content. Their ends then decide where the crew
// list goes, and the ready prompt sits at a fixed height near the bottom. The text is built in one
// scratch string, refilled for each line.
void drawBriefing(Hud& hud, const HudView& view) {
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    hud.drawPanel(40 * s, 40 * s, W - 80 * s, H - 80 * s, 0.8f);

    std::string& line = hud.scratch(0);
    line.clear();
    // The story dive has a title instead of a number. Otherwise the count is widened to 64 bits
    // before one is added, so the sum can't overflow; two dives done give number 3.
    if (lobby.storyWreck)
        line = "DERNIÈRE PLONGÉE";
    else
        text::appendDiveNumber(line, std::int64_t(lobby.divesDone) + 1, lobby.campaignLength);
    hud.drawTextOutlined(70 * s, 56 * s, line, colour::gold, 52 * s);

    line.clear();
    appendMinSec(line, lobby.deadline - view.hostTime);
    // Aligned to the right by subtracting the measured width, which must be taken at the size the
    // text is drawn in.
    hud.drawTextBox(W - 70 * s - hud.textWidth(line, 27 * s), 66 * s, line, colour::grey, 27 * s);

    // Left column: the wreck.
    const float left = 70 * s;
    const float leftWidth = W / 2 - 110 * s;
    line.clear();
    text::appendMetres(line, view.wreck ? view.wreck->depth : 0.0f);
    float y = hud.drawTextBox(left, 130 * s, line, colour::cream, 27 * s);
    // The bit number is also the index into the name and hint tables, so a mask of 5 lists hazards
    // 0 and 2. The limit of 7 matches those tables.
    for (int bit = 0; bit < 7; ++bit) {
        if (!(lobby.wreck.hazards & (1u << bit))) continue;
        line.assign(text::hazardName(bit));
        line += "\u00a0: ";
        line += text::hazardHint(bit);
        y = hud.drawWrapped(left, y, leftWidth, line, colour::red, 23 * s);
    }
    for (int bit = 0; bit < game::kEquipmentCount; ++bit) {
        if (!(lobby.equipment & (1u << bit))) continue;
        line.assign(text::equipmentName(bit));
        line += "\u00a0: ";
        line += text::equipmentEffect(bit);
        y = hud.drawWrapped(left, y, leftWidth, line, colour::gold, 23 * s);
    }
    if (lobby.curse > 0) {
        line.clear();
        text::appendCurseCount(line, lobby.curse);
        y = hud.drawTextBox(left, y, line, colour::mint, 23 * s);
    }
    // Saved because y starts again at the top for the right column, while the crew list needs both
    // ends.
    const float wreckEnd = y;

    // Right column: my posts, my part and the song.
    const float right = W / 2 + 20 * s;
    y = 130 * s;
    const game::PlayerSlot* me = view.localPlayer();
    const float rightWidth = W / 2 - 90 * s;
    // Without a local player the posts, the part and the key hints are skipped, but the song is
    // still shown.
    if (me) {
        line.clear();
        text::appendRoleSetLabel(line, me->posts);
        y = hud.drawWrapped(right, y, rightWidth, line, colour::gold, 34 * s);
        if (me->voice == game::VOICE_CALL || me->voice == game::VOICE_RESPONSE) {
            const bool call = me->voice == game::VOICE_CALL;
            const glm::vec4 c = partColour(call ? 0 : 1);
            const float g = 27 * s;
            // The marker ends at 0.4 + 0.32 = 0.72 of the text size, which leaves a gap before the
            // text starts at 1.
            hud.drawMarker({right + 0.4f * g, y + 0.62f * g}, 0.32f * g, call ? 0 : 1, c);
            y = hud.drawTextBox(right + g, y, text::partName(call), c, g);
        }
        y += 6 * s;
        for (int bit = 0; bit < 6; ++bit) {
            // Hints are requested for one post at a time, so each post begins on its own line.
            if (!(me->posts & (1u << bit))) continue;
            line.clear();
            hud.appendPostHints(line, std::uint8_t(1u << bit), false, "");
            y = hud.drawHints(right, y, rightWidth, line, colour::cream, 23 * s);
        }
    }
    y += 14 * s;
    // The index is tested for negative values before the unsigned cast, which would turn them into
    // huge numbers.
    if (view.songs && lobby.songIndex >= 0 && std::size_t(lobby.songIndex) < view.songs->size()) {
        const song::Song& song = (*view.songs)[std::size_t(lobby.songIndex)];
        line.assign(song.title);
        line += ", ";
        line += text::paceName(int(song.pace));
        y = drawPlainText(hud, right, y, line, colour::cream, 23 * s);
    }

    // The crew under the wreck while it fits there; under both columns when
    // its rows are wider than the left one or it would reach the prompt, in
    // two columns if one is too tall.
    const float promptY = H - 100 * s;
    const float rowHeight = 1.35f * 23 * s;
    const int n = lobby.playerCount();
    const float crewWidth = crewListWidth(hud, view);
    const float fullWidth = W - 2 * left;
    const float underBoth = std::max(wreckEnd, y) + 16 * s;
    // At scale 1 and height 720 the prompt is at 620 and a row takes 31.05. Eight players below a
    // wreck text ending at 300 reach 316 + 248.4 = 564.4 and fit; from 400 they would reach 664.4
    // and go under both columns. Rows too wide for half the width stay in one column there, even
    // if they pass the prompt.
    if (crewWidth <= leftWidth && wreckEnd + 16 * s + float(n) * rowHeight <= promptY)
        drawCrewList(hud, view, left, wreckEnd + 16 * s);
    else if (underBoth + float(n) * rowHeight <= promptY || crewWidth > fullWidth / 2 - 10 * s)
        drawCrewList(hud, view, left, underBoth);
    else
        drawCrewList(hud, view, left, underBoth, 2, fullWidth / 2);

    drawReadyPrompt(hud, me, promptY);
}

}  // namespace ui
