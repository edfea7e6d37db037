#pragma once

// The host's authoritative game of a voyage: players and posts, the phases,
// the dive (singing, pump and air, diver, items, hazards) and the commands.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/records.hpp"
#include "game/rng.hpp"
#include "game/wreck.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"
#include "voice/judge.hpp"

namespace game {

class Game {
public:
    // The song list is not owned and must outlive the game; it may be null.
    Game(const std::vector<song::Song>* songs, const GameOptions& options);
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Players. addPlayer returns the slot, or -1 when all six are taken.
    int addPlayer(const std::string& name, double now);
    void removePlayer(int slot, double now);
    void setControl(int slot, const Control& control);

    // Runs the phase machine and the dive; once per frame.
    void update(double now, double dt);
    void handleCommand(int slot, const Command& command, double now);
    void handleSingResults(int slot, const std::vector<voice::BeatScore>& beats,
                           const std::vector<voice::LineScore>& lines);

    const LobbyState& lobby() const { return lobby_; }
    const Snapshot& snapshot() const { return snapshot_; }
    // The expanded wreck of the current briefing or dive.
    const Wreck& layout() const { return layout_; }
    const song::Schedule& schedule() const { return schedule_; }
    // The events raised since the last call; the list is left empty.
    std::vector<Event> takeEvents();

    // Small queries every rule uses.
    bool slotHasPost(int slot, uint8_t mask) const;
    int firstSlotWithPost(uint8_t mask) const;
    bool isCrewSlot(int slot) const;

    // Whether a beat of the running schedule is sung, and by which part
    // (0 call, 1 response, 2 all).
    bool beatIsSung(int64_t beat, int* part) const;

private:
    friend struct GameTestSeam;

    void touch() { ++lobby_.changeCounter; }
    void pushEvent(int type, int slot, int arg, Vec2 pos);
    void damageDiver(float amount, int eventType);
    int diverEventSlot() const;

    // Posts.
    void assignPostsAfresh();
    void handOverPosts(int leaver);
    void deriveVoiceStates();
    void lobbyReassign();

    // Phases.
    void newGame(double now);
    // keepPosts: the lobby's posts carry into a new voyage's first briefing.
    void startBriefing(double now, bool keepPosts);
    void startDive(double now);
    void endDive(double now, int reason);
    void enterTally(double now);
    void enterEnding(double now);
    void tickDive(double now, double dt);
    void fallBackToLobby();
    float diveLength() const;

    // Singing, pump and air.
    void tickBeats(double now, float dt);
    void startSong(double now);
    void stopSong(double now);
    // The counter of the newest line of the song playing that has begun by now (0.5 s of grace).
    int64_t newestLineBegun(double now) const;
    void airStep(double now, float dt);
    bool songPlaying() const { return !schedule_.entries.empty(); }

    // Diver, line, items and basket.
    void tickAirAndDiver(double now, float dt);
    void moveOnBottom(const Control& c, float dt);
    void unconsciousFate(double now, float dt);
    void passOut();
    void haulStroke(double now, float value);
    void rescuePull(float value);
    void takeOrDrop();
    void toggleLine();
    void unloadBasketItem();
    void dropCarriedItem();
    void basketAtSurface(float dt);
    bool carryingHeavy() const;
    bool basketAtBottom() const;

    // Hazards.
    void tickWreckHazards(double now, float dt);
    void tickHazards(float dt);
    void tickShark(float dt);
    void tickEels(float dt);
    void tickGhosts(double now, float dt);
    void tickSurge(float dt);
    void tickRooms(float dt);
    bool diverInWater() const;

    // Commands.
    void answerSurprise(int slot);

    const std::vector<song::Song>* songs_ = nullptr;
    GameOptions options_;
    LobbyState lobby_;
    Snapshot snapshot_;
    Wreck layout_;
    song::Schedule schedule_;
    std::vector<int> playableSongs_;
    int storySong_ = -1;
    std::vector<Event> newEvents_;
    std::array<Control, kMaxPlayers> controls_{};
    Rng rng_;
    // The scores sent for one beat, by slot.
    struct BeatScores {
        std::array<float, kMaxPlayers> score{};
        uint8_t sent = 0;  // bit s: slot s sent a score
    };
    std::map<int64_t, BeatScores> beatScores_;
    // Reused by the line queries, so the per-tick beat checks allocate nothing.
    mutable std::vector<song::LineOccurrence> lineScratch_;
    int64_t nextBeat_ = 0;
    int64_t nextSongBeat_ = 0;
    int64_t nextSongLine_ = 0;
    // The last line counter credited to each slot: a line counts once per singer.
    std::array<int64_t, kMaxPlayers> lineCredited_{};
    int64_t linesBegunBefore_ = -1;  // newest line begun in the songs already stopped
    double diveStart_ = 0.0;
    double lastStroke_ = -10.0;
    double lastBell_ = -10.0;
    float snagFreeTime_ = 0.0f;
    float unloadTimer_ = 0.0f;
    float stunTime_ = 0.0f;
    float sharkAngle_ = 0.0f;
    float sharkTimer_ = 0.0f;
    float sharkCooldown_ = 0.0f;
    std::vector<float> eelTimers_;
    std::vector<float> eelCharge_;
    std::vector<float> ghostCooldowns_;
    std::vector<Vec2> ghostHomes_;
    float surgeTimer_ = 0.0f;
    float roomTimer_ = 0.0f;
    float roomCountdown_ = 0.0f;
    float surpriseTimer_ = 0.0f;
    float leakTimer_ = 0.0f;
    bool diverMoving_ = false;
    std::vector<std::string> haulNames_;
    int storyAttempts_ = 0;
};

}  // namespace game
