/*
 * Keeps the roster of a game: who sits in which slot, who dives, and which posts and singing voice
 * each player has. Players joining or leaving change the slots, after which posts are dealt afresh
 * or handed over depending on the phase, and voices are derived last from the result. The lobby
 * state and the control array share the slot number as index. Events are queued as things happen
 * and wait until takeEvents collects them.
 */
#include "game/game.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace game {

Game::Game(const std::vector<song::Song>* songs, const GameOptions& options)
    : songs_(songs), options_(options), schedule_(songs) {
    if (songs_) {
        for (size_t i = 0; i < songs_->size(); ++i) {
            // The story song stays out of the playable list. If it is missing, the first playable
            // song stands in for it below.
            if ((*songs_)[i].id == "calamitys_bell")
                storySong_ = int(i);
            else
                playableSongs_.push_back(int(i));
        }
    }
    if (storySong_ < 0 && !playableSongs_.empty()) storySong_ = playableSongs_.front();
    lobby_.songIndex = playableSongs_.empty() ? 0 : playableSongs_.front();
    lobby_.shortGame = options_.shortGame;
    uint32_t seed = options_.seed;
    // Seed 0 means a seed from the clock; any other value makes the random draws repeatable.
    if (seed == 0) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        seed = uint32_t(uint64_t(ns.count()));
    }
    rng_.seed(seed);
    touch();
}

std::vector<Event> Game::takeEvents() {
    std::vector<Event> out;
    // The swap leaves the queue empty, so each event is handed out once.
    out.swap(newEvents_);
    return out;
}

bool Game::slotHasPost(int slot, uint8_t mask) const {
    return slot >= 0 && slot < kMaxPlayers && lobby_.players[size_t(slot)].present &&
           (lobby_.players[size_t(slot)].posts & mask) != 0;
}

int Game::firstSlotWithPost(uint8_t mask) const {
    for (int i = 0; i < kMaxPlayers; ++i)
        if (slotHasPost(i, mask)) return i;
    return -1;
}

bool Game::isCrewSlot(int slot) const {
    return slot >= 0 && slot < kMaxPlayers && lobby_.players[size_t(slot)].present &&
           slot != lobby_.diverSlot;
}

void Game::pushEvent(int type, int slot, int arg, Vec2 pos) {
    Event e;
    e.type = uint8_t(type);
    // A slot of -1, used for events that belong to no player, is stored as 255.
    e.slot = uint8_t(slot);
    e.arg = int16_t(arg);
    e.pos = pos;
    newEvents_.push_back(e);
}

int Game::diverEventSlot() const { return lobby_.diverSlot; }

void Game::damageDiver(float amount, int eventType) {
    Vec2 at = snapshot_.diverPos;
    // Air stops at zero and the diver's state is left alone; airStep does the passing out. Every
    // hit also costs him what he carries.
    snapshot_.air = std::max(snapshot_.air - amount, 0.0f);
    pushEvent(eventType, diverEventSlot(), int(amount), at);
    dropCarriedItem();
}

// ---------------------------------------------------------------- players

int Game::addPlayer(const std::string& name, double) {
    int slot = -1;
    for (int i = 0; i < kMaxPlayers; ++i) {
        if (!lobby_.players[size_t(i)].present) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return -1;
    PlayerSlot& p = lobby_.players[size_t(slot)];
    // Clears the counters and posts of whoever held the slot before.
    p = PlayerSlot{};
    p.present = 1;
    p.name = shownPlayerName(name, slot);
    controls_[size_t(slot)] = Control{};
    if (lobby_.phase == LOBBY) {
        lobbyReassign();
    } else {
        // Someone joining after the lobby gets no post and sings the response until posts are
        // dealt again.
        p.posts = 0;
        p.voice = VOICE_RESPONSE;
    }
    touch();
    return slot;
}

void Game::removePlayer(int slot, double now) {
    if (slot < 0 || slot >= kMaxPlayers || !lobby_.players[size_t(slot)].present) return;
    // Must come first: the post helpers below read this flag, and the leaver would otherwise be
    // dealt posts again.
    lobby_.players[size_t(slot)].present = 0;
    controls_[size_t(slot)] = Control{};
    if (lobby_.diverChoice == slot) {
        lobby_.diverChoice = -1;
        touch();
    }
    const uint8_t phase = lobby_.phase;
    const bool running = phase == BRIEFING || phase == DIVE || phase == TALLY;
    if (running && lobby_.playerCount() < 2) {
        fallBackToLobby();
    } else if (phase == DIVE && slot == lobby_.diverSlot) {
        endDive(now, END_DIVER_LEFT);
        return;
    } else if (phase == BRIEFING && slot == lobby_.diverSlot) {
        // Without this the dive would start with nobody at the diver's controls.
        lobby_.players[size_t(slot)].posts = 0;
        assignPostsAfresh();
    } else if (phase != LOBBY) {
        handOverPosts(slot);
    } else {
        lobbyReassign();
    }
    touch();
}

void Game::setControl(int slot, const Control& control) {
    if (slot < 0 || slot >= kMaxPlayers) return;
    Control c = control;
    // Nothing non-finite may reach the rules, whoever sent it; each stick axis
    // is held to its range.
    if (!isFinite(c.stick)) c.stick = Vec2{};
    c.stick = Vec2{std::clamp(c.stick.x, -1.0f, 1.0f), std::clamp(c.stick.y, -1.0f, 1.0f)};
    if (!std::isfinite(c.facing)) c.facing = snapshot_.diverHeading;
    controls_[size_t(slot)] = c;
}

// ---------------------------------------------------------------- posts

void Game::assignPostsAfresh() {
    std::vector<int> present;
    for (int i = 0; i < kMaxPlayers; ++i) {
        lobby_.players[size_t(i)].posts = 0;
        if (lobby_.players[size_t(i)].present) present.push_back(i);
    }
    if (present.empty()) {
        lobby_.diverSlot = -1;
        deriveVoiceStates();
        return;
    }
    const uint32_t n = uint32_t(present.size());
    uint32_t pos = 0;
    // Without a chosen diver the pick is random; otherwise the turn goes round by dives done, so 4
    // dives among 3 players give position 1. The loop below overrides this if the chosen slot is
    // present.
    if (lobby_.diverChoice == -1)
        pos = rng_.below(n);
    else
        pos = uint32_t(std::max(lobby_.divesDone, 0)) % n;
    for (uint32_t k = 0; k < n; ++k)
        if (present[k] == lobby_.diverChoice) pos = k;
    const int diver = present[pos];
    lobby_.diverSlot = diver;
    lobby_.players[size_t(diver)].posts = DIVER;

    std::vector<int> crew;
    for (int s : present)
        if (s != diver) crew.push_back(s);
    // An unbiased shuffle from the back. postMask goes by position in the crew, so the order
    // decides who gets which posts.
    for (size_t j = crew.size(); j >= 2; --j) {
        uint32_t r = rng_.below(uint32_t(j));
        std::swap(crew[j - 1], crew[r]);
    }
    for (size_t k = 0; k < crew.size(); ++k)
        lobby_.players[size_t(crew[k])].posts = postMask(int(crew.size()), int(k));
    deriveVoiceStates();
}

void Game::handOverPosts(int leaver) {
    PlayerSlot& l = lobby_.players[size_t(leaver)];
    const uint8_t mask = l.posts;
    l.posts = 0;
    if (mask > DIVER) {
        int best = -1, bestCount = 0;
        for (int i = 0; i < kMaxPlayers; ++i) {
            if (!lobby_.players[size_t(i)].present || i == lobby_.diverSlot) continue;
            int count = std::popcount(unsigned(lobby_.players[size_t(i)].posts));
            // The present crew member with the fewest posts inherits them all; on a tie the lowest
            // slot wins. The leaver must already be marked absent, as removePlayer does.
            if (best < 0 || count < bestCount) {
                best = i;
                bestCount = count;
            }
        }
        if (best >= 0) lobby_.players[size_t(best)].posts |= uint8_t(mask & ~DIVER);
    }
    deriveVoiceStates();
}

// Depends on the posts, the diver's slot and the crew count, so it has to run after any of them
// changes. A captain who is the only crew member gets the response voice, as there is nobody to
// answer a call.
void Game::deriveVoiceStates() {
    const int crew = lobby_.crewCount();
    for (int i = 0; i < kMaxPlayers; ++i) {
        PlayerSlot& p = lobby_.players[size_t(i)];
        if (!p.present || i == lobby_.diverSlot)
            p.voice = VOICE_SILENT;
        else if (crew >= 2 && (p.posts & CAPTAIN))
            p.voice = VOICE_CALL;
        else
            p.voice = VOICE_RESPONSE;
    }
}

void Game::lobbyReassign() {
    if (lobby_.phase != LOBBY) return;
    // Starts the diver rotation over, since assignPostsAfresh takes the turn from this count.
    lobby_.divesDone = 0;
    assignPostsAfresh();
}

}  // namespace game
