/*
 * Gives callers static functions that reach straight into a running Game: the getters mostly
 * return references to its members, and the last four functions forward to its own methods. A
 * write through a reference changes the game at once, with no check and nothing else adjusted to
 * match, so a caller that alters one timer or list also has to set whatever depends on it. The
 * references live no longer than the Game they came from.
 */
#pragma once

// The narrow way into the game's host-only state, for the tests and the
// benchmarks: place the diver and the hazards directly instead of searching
// generated wrecks for a fitting moment.

#include <string>
#include <vector>

#include "game/game.hpp"

namespace game {

// Members that Game keeps private are reachable here only if Game names this struct a friend, so a
// rename has to be made in both places.
struct GameTestSeam {
    static Snapshot& snap(Game& g) { return g.snapshot_; }
    static LobbyState& lobby(Game& g) { return g.lobby_; }
    static Wreck& layout(Game& g) { return g.layout_; }
    static Rng& rng(Game& g) { return g.rng_; }
    static float& stunTime(Game& g) { return g.stunTime_; }
    static float& sharkAngle(Game& g) { return g.sharkAngle_; }
    static float& sharkTimer(Game& g) { return g.sharkTimer_; }
    static float& snagFreeTime(Game& g) { return g.snagFreeTime_; }
    static float& sharkCooldown(Game& g) { return g.sharkCooldown_; }
    static float& surgeTimer(Game& g) { return g.surgeTimer_; }
    static float& roomTimer(Game& g) { return g.roomTimer_; }
    static float& roomCountdown(Game& g) { return g.roomCountdown_; }
    static float& surpriseTimer(Game& g) { return g.surpriseTimer_; }
    static float& leakTimer(Game& g) { return g.leakTimer_; }
    static float& unloadTimer(Game& g) { return g.unloadTimer_; }
    static std::vector<float>& eelTimers(Game& g) { return g.eelTimers_; }
    static std::vector<float>& eelCharge(Game& g) { return g.eelCharge_; }
    static std::vector<Vec2>& ghostHomes(Game& g) { return g.ghostHomes_; }
    static std::vector<float>& ghostCooldowns(Game& g) { return g.ghostCooldowns_; }
    static int64_t& nextBeat(Game& g) { return g.nextBeat_; }
    static int64_t& nextSongBeat(Game& g) { return g.nextSongBeat_; }
    static int64_t& nextSongLine(Game& g) { return g.nextSongLine_; }
    // A count by value: the caller can see how many beat scores are held but cannot alter them.
    static size_t pendingBeats(Game& g) { return g.beatScores_.size(); }
    static std::vector<std::string>& haulNames(Game& g) { return g.haulNames_; }
    static void startSong(Game& g, double now) { g.startSong(now); }
    static void stopSong(Game& g, double now) { g.stopSong(now); }
    static void endDive(Game& g, double now, int reason) { g.endDive(now, reason); }
    static void unloadBasketItem(Game& g) { g.unloadBasketItem(); }
};

}  // namespace game
