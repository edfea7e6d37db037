/*
 * Holds the small rules that go with the shared records: an options preset, lookups over player
 * slots, value and weight by item kind, the split of deck posts by crew size, and the cleaning of
 * player names. The functions work only on their arguments or their own record. Names go through
 * cleanPlayerName, which drops control characters and then has cutName limit the length;
 * shownPlayerName adds a fallback for an empty result.
 */
#include "game/records.hpp"

#include <utility>

namespace game {

GameOptions GameOptions::shortVoyage() {
    GameOptions o;
    o.diveSeconds = 150.0f;
    o.briefingSeconds = 15.0f;
    o.tallySeconds = 15.0f;
    o.shortGame = 1;
    return o;
}

// Carries the fields to keep into a fresh slot and moves that back, so a new counter is zeroed
// without being named here, while a new field that is not a deed must be copied or it resets.
void PlayerSlot::clearDeeds() {
    PlayerSlot fresh;
    fresh.present = present;
    fresh.name = std::move(name);
    fresh.posts = posts;
    fresh.voice = voice;
    fresh.ready = ready;
    fresh.vote = vote;
    *this = std::move(fresh);
}

int LobbyState::playerCount() const {
    int n = 0;
    for (const PlayerSlot& p : players) n += p.present ? 1 : 0;
    return n;
}

int LobbyState::crewCount() const {
    int n = 0;
    for (int i = 0; i < kMaxPlayers; ++i)
        if (players[i].present && i != diverSlot) ++n;
    return n;
}

// The diver's slot is skipped even if its posts include CAPTAIN.
int LobbyState::captainSlot() const {
    int firstCrew = -1;
    for (int i = 0; i < kMaxPlayers; ++i) {
        if (!players[i].present || i == diverSlot) continue;
        if (players[i].posts & CAPTAIN) return i;
        if (firstCrew < 0) firstCrew = i;
    }
    return firstCrew;
}

const char* phaseName(int phase) {
    switch (phase) {
    case LOBBY: return "LOBBY";
    case BRIEFING: return "BRIEFING";
    case DIVE: return "DIVE";
    case TALLY: return "TALLY";
    case ENDING: return "ENDING";
    default: return "?";
    }
}

int itemValue(int kind) {
    switch (kind) {
    case PURSE: return 10;
    case CHANDELIER: return 25;
    case CHALICE: return 45;
    case CHEST: return 90;
    case CURSED_GOLD: return 60;
    case BELL: return 300;
    default: return 0;  // map piece, equipment (its owned value is the rules'), other
    }
}

int itemWeight(int kind) {
    switch (kind) {
    case CHEST: return 2;
    case BELL: return 3;
    default: return 1;
    }
}

bool isHeavyItem(int kind) { return kind == CHEST || kind == BELL; }

// With two to four crew the position wraps: crew 2, position 3 gives 3 % 2 = 1, WINCH and HOSE.
uint8_t postMask(int crewCount, int position) {
    if (position < 0) position = 0;
    switch (crewCount) {
    case 1: return CAPTAIN | WINCH | HOSE | LOOKOUT;
    case 2: return position % 2 == 0 ? (CAPTAIN | LOOKOUT) : (WINCH | HOSE);
    case 3: {
        static constexpr uint8_t m[3] = {CAPTAIN | LOOKOUT, WINCH, HOSE};
        return m[position % 3];
    }
    case 4: {
        static constexpr uint8_t m[4] = {CAPTAIN, WINCH, HOSE, LOOKOUT};
        return m[position % 4];
    }
    default: {
        static constexpr uint8_t m[5] = {CAPTAIN, WINCH, HOSE, LOOKOUT, BOSUN};
        // Positions from 5 on share BOSUN instead of wrapping.
        return position < 5 ? m[position] : uint8_t(BOSUN);
    }
    }
}

std::string cutName(std::string name) {
    if (name.size() <= size_t(kMaxNameBytes)) return name;
    // name[cut] is the first byte to go. If a two-byte character fills bytes 15 and 16, the cut
    // backs up to 15 and drops it whole.
    size_t cut = kMaxNameBytes;
    // Never keep half a character: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

std::string cleanPlayerName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) continue;
        // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
        // Looked for in what is kept, so a control byte between the two
        // cannot leave one behind, and cleaning twice changes nothing.
        if (c >= 0x80 && c <= 0x9f && !out.empty() && static_cast<unsigned char>(out.back()) == 0xc2) {
            out.pop_back();
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    // Cut last, so removed bytes do not use up the limit.
    return cutName(std::move(out));
}

std::string shownPlayerName(const std::string& name, int slot) {
    std::string shown = cleanPlayerName(name);
    if (shown.empty()) shown = "MARIN " + std::to_string(slot + 1);
    return shown;
}

}  // namespace game
