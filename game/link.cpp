/*
 * Holds what both kinds of link share: a rate timer, the upkeep of schedule and wreck from each
 * lobby state, and the checks on received data. The checks change nothing and stop at the first
 * bad field. A snapshot is measured against the wreck, and an event against both, so the wreck
 * must already match the current lobby when they are called.
 */
#include "game/link.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "voice/codec.hpp"

namespace game {

// At 20 Hz the period is 0.05 s. A step of 0.12 s fires and leaves 0.07, capped to 0.05; a next
// step of 0.01 s makes 0.06, fires again and leaves 0.01.
bool RateTimer::step(float dt) {
    accumulated += dt;
    if (accumulated < period) return false;
    accumulated = std::min(period, accumulated - period);
    return true;
}

Link::Link(const std::vector<song::Song>& songs) : schedule(&songs), songs_(songs) {}

Link::~Link() = default;

void Link::onLobby(const LobbyState& l) {
    // Set before the early return, since songs start and stop while the wreck stays the same.
    schedule.setEntries(l.schedule);
    if (wreckBuilt_ && l.wreck.seed == wreckSeed_ && l.wreck.story == wreckStory_) return;
    wreckBuilt_ = true;
    wreckSeed_ = l.wreck.seed;
    wreckStory_ = l.wreck.story;
    wreck = Wreck(l.wreck);
}

bool wellFormedVoicePacket(const uint8_t* data, size_t size) {
    // The length is tested before the block count is read from data[2]. The size must then match
    // that count exactly, so cut-off packets and trailing bytes both fail.
    if (size < voice::kPacketHeadBytes) return false;
    const size_t blocks = data[2];
    return blocks >= 1 && blocks <= static_cast<size_t>(voice::kMaxPacketBlocks) &&
           size == voice::kPacketHeadBytes + blocks * voice::kBlockBytes;
}

}  // namespace game

namespace game {
namespace {

// NaN compares false with everything and would slip through a test such as v < 0 || v > 1, so
// floats are tested for being finite.
bool finite(float v) { return std::isfinite(v); }
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The cast turns a negative index into a huge one, so a single comparison covers both ends. An
// empty list passes even when the limit is 0.
template <class T>
bool allBelow(const std::vector<T>& v, size_t limit) {
    return std::all_of(v.begin(), v.end(), [&](T x) { return static_cast<size_t>(x) < limit; });
}

}  // namespace

bool validLobby(const LobbyState& l, size_t songCount) {
    if (l.phase > ENDING || !std::isfinite(l.deadline)) return false;
    if (l.diverSlot < -1 || l.diverSlot >= kMaxPlayers) return false;
    // Two values below zero are allowed here, one more than for diverSlot.
    if (l.diverChoice < -2 || l.diverChoice >= kMaxPlayers) return false;
    if (l.offerCount < 0 || l.offerCount > 2) return false;
    // With no songs loaded only index 0 passes, although it names no song; code that looks the
    // song up must still check the list.
    if (l.songIndex < 0 || (songCount == 0 ? l.songIndex != 0 : static_cast<size_t>(l.songIndex) >= songCount))
        return false;
    if (l.mapPieces < 0 || l.mapPieces > 3 || l.campaignLength < 0 || l.divesDone < 0) return false;
    for (const PlayerSlot& p : l.players)
        if (p.voice > VOICE_RESPONSE || p.vote < -1 || p.vote >= 2 || !finite(p.lineScoreSum)) return false;
    return true;
}

bool validSnapshot(const Snapshot& s, const Wreck& w) {
    const size_t items = s.items.size();
    // The sign is tested before the cast; -1 means nothing is carried.
    if (s.carried < -1 || (s.carried >= 0 && static_cast<size_t>(s.carried) >= items)) return false;
    if (!allBelow(s.basket, items)) return false;
    for (const Item& it : s.items)
        if (it.kind > BELL || it.state > ITEM_LOST || !finite(it.pos)) return false;
    // The eel lists may be shorter than the list of lairs, so loops over them must stop at their
    // own sizes.
    if (s.eelStates.size() > w.eelLairs.size() || s.eelCalm.size() > w.eelLairs.size()) return false;
    if (!allBelow(s.eelStates, 4)) return false;
    if (s.roomIndex < -1 || (s.roomIndex >= 0 && static_cast<size_t>(s.roomIndex) >= w.rooms.size())) return false;
    if (!allBelow(s.collapsedRooms, w.rooms.size())) return false;
    if (s.diverState > DIVER_DIVE_OVER || s.sharkState > 3 || s.ghostMood > 2 || s.surgeState > 3 ||
        s.roomState > 2)
        return false;
    if (s.leaks.size() > static_cast<size_t>(kMaxLeaks) || !allBelow(s.leaks, 4)) return false;
    if (s.markers.size() > static_cast<size_t>(kMaxMarkers)) return false;
    if (!std::isfinite(s.hostTime)) return false;
    // A float added to Snapshot needs an entry here, or a NaN in it goes unnoticed.
    const float scalars[] = {s.air,          s.pumpRate,     s.airSupply,      s.airUse,        s.rope,
                             s.hoseLength,   s.hoseSlack,    s.diveTime,       s.diverHeight,   s.diverHeading,
                             s.rescueTimer,  s.rescueProgress, s.sharkHeading, s.sharkInterest, s.surgeTime,
                             s.patchProgress};
    if (!std::all_of(std::begin(scalars), std::end(scalars), [](float v) { return finite(v); })) return false;
    if (!finite(s.diverPos) || !finite(s.sharkPos)) return false;
    if (!std::all_of(s.eelCalm.begin(), s.eelCalm.end(), [](float v) { return finite(v); })) return false;
    for (const std::vector<Vec2>* list : {&s.ghosts, &s.markers})
        if (!std::all_of(list->begin(), list->end(), [](Vec2 v) { return finite(v); })) return false;
    return true;
}

bool validEvent(const Event& e, const Snapshot& s, const Wreck& w) {
    if (e.type < 1 || e.type > kLastEventType) return false;
    if (e.slot >= kMaxPlayers && e.slot != kNoSlot) return false;
    if (!finite(e.pos)) return false;
    // startDive fills the snapshot's items from the wreck's, so either list can vouch for an
    // index, even when the event comes before the dive's first snapshot. An argument that passes
    // may still lie beyond s.items.
    const size_t items = std::max(s.items.size(), w.items.size());
    auto below = [&](size_t n) { return e.arg >= 0 && static_cast<size_t>(e.arg) < n; };
    switch (e.type) {
    case EV_ROPE_SIGNAL: return e.arg >= SIGNAL_ALL_WELL && e.arg <= SIGNAL_HAUL_UP;
    case EV_GRAB:
    case EV_BASKETED:
    case EV_DROPPED: return below(items);
    case EV_TREASURE_UNLOADED: return below(4);
    case EV_EEL_SHOWS:
    case EV_EEL_CALMED: return below(w.eelLairs.size());
    case EV_ROOM_CREAKS:
    case EV_ROOM_COLLAPSES: return below(w.rooms.size());
    case EV_SURPRISE_ANSWERED: return below(2);
    case EV_LEAK_OPENS: return below(4);
    case EV_EQUIPMENT: return below(kEquipmentCount);
    // The argument is unchecked for these types and must not be used as an index.
    default: return true;
    }
}

}  // namespace game
