// The crew list of the lobby, the briefing and the tally: one row per
// present player.

#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

#include <algorithm>

namespace ui {

// Lays out one row per present player: a colour square, a voice dot during the dive, the name,
// then the posts. Names pass through shownName, which limits them to kMaxNameBytes without
// splitting a UTF-8 character and returns a view into the caller's string. crewListWidth measures
// the same row that drawCrewList draws, so their offsets and text sizes must change together. Both
// build the posts in scratch slot 7, overwriting whatever it held. The ready prompt is separate
// and needs only the local player's slot.
std::string_view shownName(std::string_view name) {
    if (name.size() <= std::size_t(game::kMaxNameBytes)) return name;
    const std::size_t cut = game::kMaxNameBytes;
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xc0) == 0x80; };
    // Back up only over a character the cut would split; a run of stray
    // continuation bytes is cut where it stands.
    std::size_t start = cut;
    while (start > 0 && cut - start < 3 && continuation(start)) --start;
    // The lead byte gives the character's length. If a two-byte character starts one byte before
    // the cut, start + 2 passes the cut and the name ends at start. If a character starts exactly
    // at the cut, start equals cut and nothing more is lost.
    const auto lead = static_cast<unsigned char>(name[start]);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return name.substr(0, start + length > cut ? start : cut);
}

// Returns the y of the next line, 1.3 times the size further down. The outline is 5.5% of the size
// but at least 1: size 23 gives about 1.27, size 12 gives 1.
float drawPlainText(Hud& hud, float x, float y, std::string_view text, const glm::vec4& colour, float size) {
    hud.canvas().drawTextOutlined(x, y, text, colour, size, std::max(0.055f * size, 1.0f), kFontBody);
    return y + 1.3f * size;
}

namespace {

// The posts (and the ready mark) shown after a crew member's name; empty
// where the phase shows none.
void appendCrewPosts(std::string& posts, const game::LobbyState& lobby, const game::PlayerSlot& slot) {
    // A lobby with a single player shows no posts, and the ending shows none at all. The function
    // only appends, so the caller clears the string first.
    const bool postsShown =
        lobby.phase != game::ENDING && (lobby.phase != game::LOBBY || lobby.playerCount() >= 2);
    const bool readyShown = lobby.phase == game::BRIEFING || lobby.phase == game::TALLY;
    if (!postsShown) return;
    text::appendRoleSetLabel(posts, slot.posts);
    if (readyShown && slot.ready) posts += "  PRÊT";
}

}  // namespace

float crewListWidth(Hud& hud, const HudView& view) {
    if (!view.lobby) return 0;
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale, size = 23.0f * s;
    std::string& posts = hud.scratch(7);
    float widest = 0;
    for (const game::PlayerSlot& slot : lobby.players) {
        if (!slot.present) continue;
        posts.clear();
        appendCrewPosts(posts, lobby, slot);
        // 44 is where the name starts, past the square and the dot, and 12 is the gap before the
        // posts, as in drawCrewList.
        const float w = 44 * s + hud.canvas().measureText(shownName(slot.name), size, kFontBody) + 12 * s +
                        hud.textWidth(posts, size);
        widest = std::max(widest, w);
    }
    return widest;
}

// Returns the y below the longest column, or the given y when there is no lobby or no row was
// drawn.
float drawCrewList(Hud& hud, const HudView& view, float x, float y, int columns, float columnWidth) {
    if (!view.lobby) return y;
    const game::LobbyState& lobby = *view.lobby;
    const float s = hud.scale;
    const float size = 23.0f * s;
    const bool dive = lobby.phase == game::DIVE;
    // Rounds up: 5 players in 2 columns give (5 + 1) / 2 = 3, so rows of 3 and 2. A single column
    // gets the full player limit and therefore never wraps.
    const int perColumn = columns > 1 ? (lobby.playerCount() + columns - 1) / columns : game::kMaxPlayers;
    std::string& posts = hud.scratch(7);
    const float top = y;
    float bottom = y;
    int row = 0;
    for (int i = 0; i < game::kMaxPlayers; ++i) {
        const game::PlayerSlot& slot = lobby.players[static_cast<std::size_t>(i)];
        if (!slot.present) continue;
        // row counts drawn players while i counts slots, so absent players leave no gaps, yet
        // colour and voice level still follow the slot.
        if (row > 0 && row % perColumn == 0) {
            x += columnWidth;
            y = top;
        }
        ++row;
        const bool mine = i == view.localSlot;
        float level = mine ? view.voiceLevel
                           : (view.snapshot ? float(view.snapshot->voiceLevels[static_cast<std::size_t>(i)]) / 255.0f
                                            : 0.0f);
        level = level > 0.0f ? std::min(level, 1.0f) : 0.0f;  // NaN too
        // Drawn before the colour square, which covers its middle and leaves a white border 3
        // units wide around the local player's mark.
        if (mine) hud.canvas().fillRect(x - 3 * s, y + s, 22 * s, 22 * s, {1.0f, 1.0f, 1.0f, 0.95f});
        hud.canvas().fillRect(x, y + 4 * s, 16 * s, 16 * s, playerColour(i));
        if (dive && (slot.voice == game::VOICE_CALL || slot.voice == game::VOICE_RESPONSE)) {
            const glm::vec4 dot = slot.voice == game::VOICE_CALL ? glm::vec4(0.9f, 0.62f, 0.0f, 1.0f)
                                                                 : glm::vec4(0.34f, 0.71f, 0.91f, 1.0f);
            // Silence gives radius 3 at opacity 0.4, full level gives radius 9 at opacity 1.
            hud.canvas().fillCircle({x + 30 * s, y + 12 * s}, (level * 6 + 3) * s, fadeColour(dot, level * 0.6f + 0.4f),
                                    16);
        }
        posts.clear();
        appendCrewPosts(posts, lobby, slot);
        const std::string_view name = shownName(slot.name);
        const glm::vec4& nameColour = dive && i == lobby.diverSlot ? colour::gold : colour::cream;
        drawPlainText(hud, x + 44 * s, y, name, nameColour, size);
        const float nameWidth = hud.canvas().measureText(name, size, kFontBody);
        hud.drawTextBox(x + 44 * s + nameWidth + 12 * s, y, posts, colour::grey, size);
        y += 1.35f * size;
        // The last column may be shorter than the first, so the lowest point is kept rather than
        // the final y.
        bottom = std::max(bottom, y);
    }
    return bottom;
}

void drawReadyPrompt(Hud& hud, const game::PlayerSlot* me, float y) {
    constexpr int kKeyR = 82;
    const float size = 34 * hud.scale;
    if (me && me->ready) {
        hud.drawTextCentered(y, "PRÊT", colour::green, size);
        return;
    }
    std::string& line = hud.scratch(0);
    line.clear();
    hud.appendKeyLabel(line, kKeyR);
    line += " PRÊT";
    hud.drawTextCentered(y, line, colour::gold, size);
}

}  // namespace ui
