#pragma once

// The one interface through which the local player takes part in a crew game,
// hosted here (HostLink) or joined (ClientLink).

#include <cstdint>
#include <functional>
#include <vector>

#include "game/records.hpp"
#include "game/wreck.hpp"
#include "net/session.hpp"
#include "song/schedule.hpp"
#include "voice/judge.hpp"

namespace game {

// Fires at most once per step; after a long frame the remainder is capped at
// one period, so it fires again next step and then falls back to its rate.
class RateTimer {
public:
    explicit RateTimer(float rateHz) : period(1.0f / rateHz) {}
    bool step(float dt);

    float period;
    float accumulated = 0.0f;
};

class Link {
public:
    using VoiceCallback = std::function<void(int slot, const std::vector<uint8_t>& packet)>;

    // The song list is not owned and outlives the link.
    explicit Link(const std::vector<song::Song>& songs);
    virtual ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    virtual bool isHost() const = 0;
    // 0..5, or -1 before the host has named it.
    virtual int localSlot() const = 0;
    virtual const LobbyState& lobby() const = 0;
    virtual const Snapshot& snapshot() const = 0;
    // A local steady-clock time on the host's clock.
    virtual double hostTime(double localTime) const = 0;
    virtual bool clockSynced() const = 0;
    virtual void setControl(const Control& c) = 0;
    virtual void sendCommand(const Command& c) = 0;
    virtual void sendSingResults(const std::vector<voice::BeatScore>& beats,
                                 const std::vector<voice::LineScore>& lines) = 0;
    virtual void sendVoice(const std::vector<uint8_t>& packet) = 0;
    // Once per frame with every session event of the frame; now is the frame
    // clock (local steady clock, seconds).
    virtual void update(const std::vector<net::SessionEvent>& events, double now, float dt) = 0;

    // Whether `wreck` has been expanded from a lobby state yet.
    bool hasWreck() const { return wreckBuilt_; }

    VoiceCallback voiceCallback;
    // Received or produced since the App last moved them out.
    std::vector<Event> events;
    song::Schedule schedule;
    Wreck wreck;

protected:
    // A new lobby state is in place: schedule entries replaced, wreck rebuilt
    // when the wreck description's seed or story flag changed (or none was built yet).
    void onLobby(const LobbyState& l);

    const std::vector<song::Song>& songs_;

private:
    bool wreckBuilt_ = false;
    int32_t wreckSeed_ = -1;
    uint8_t wreckStory_ = 0;
};

// A voice packet the host will relay: one or two whole blocks.
bool wellFormedVoicePacket(const uint8_t* data, size_t size);

}  // namespace game

namespace game {

// What a client takes from the host is checked before any of it is used as an
// index, a count or a loop bound; a state that fails is dropped whole.
bool validLobby(const LobbyState& l, size_t songCount);
// Indices against the snapshot's own lists and the wreck's rooms and lairs;
// every float finite.
bool validSnapshot(const Snapshot& s, const Wreck& w);
// Type, slot and the argument where it names an item, lair, room or kind.
bool validEvent(const Event& e, const Snapshot& s, const Wreck& w);
// After validSnapshot: every number of the snapshot brought into the range
// the game's own rules give it (each range and its source beside the code),
// so a value that is finite but absurd draws and sounds as one the game
// could have made; the basket names each item once and holds no more than
// its capacity.
void clampToGameRanges(Snapshot& s, const Wreck& w);

}  // namespace game
