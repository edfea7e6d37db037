#pragma once
// The screens between dives: the lobby, the briefing, the tally and the
// ending, and the crew list three of them share.

#include "ui/hud.hpp"

#include <string_view>

namespace ui {

// The LOBBY phase: title, crew, join code, microphone warning, diver choice,
// my posts and the host's start prompt.
void drawLobby(Hud& hud, const HudView& view);
// The BRIEFING phase: the dive to come, its hazards, my posts and the song.
void drawBriefing(Hud& hud, const HudView& view);
// The TALLY phase: the dive's result, the voyage so far and the vote.
void drawTally(Hud& hud, const HudView& view);
// The ENDING phase: the ballad of the voyage and the haul.
void drawEnding(Hud& hud, const HudView& view);

// One row per present player from (x, y): colour, voice dot in a dive, name
// and posts; in `columns` columns `columnWidth` apart when more than one,
// filled top to bottom. Returns the y below the lowest row.
float drawCrewList(Hud& hud, const HudView& view, float x, float y, int columns = 1, float columnWidth = 0);
// The width of the crew list's widest row.
float crewListWidth(Hud& hud, const HudView& view);

// A player name as shown: at most its first 16 bytes, never ending inside a
// character.
std::string_view shownName(std::string_view name);
// Text drawn as it is, with no key caps (names and titles from peers and
// files); returns y + 1.3 x size like drawTextBox.
float drawPlainText(Hud& hud, float x, float y, std::string_view text, const glm::vec4& colour, float size);
// The briefing's and tally's ready line, centred at y: "PRÊT" in green once
// I am ready, else the key to press, in gold. Uses hud.scratch(0).
void drawReadyPrompt(Hud& hud, const game::PlayerSlot* me, float y);

}  // namespace ui
