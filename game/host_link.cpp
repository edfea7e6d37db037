/*
 * Turns session events into calls on the one Game and sends the outcome back to the admitted
 * peers. A peer waits in pending_ from its join until its hello gives it a slot in peerToSlot_,
 * and that slot gates its controls, commands, scores and voice; a ping is answered without one. In
 * update the packets are handled before the game runs, so the events, lobby and snapshot that go
 * out already reflect this frame's input. Lobby states and events are sent reliably, snapshots and
 * voice are not.
 */
#include "game/host_link.hpp"

#include <algorithm>
#include <cstdio>

#include "game/codec.hpp"

namespace game {

HostLink::HostLink(net::Session& session, const std::vector<song::Song>& songs, const std::string& hostName,
                   const GameOptions& options)
    : Link(songs), session_(session), game_(&songs, options) {
    // The host joins before a peer can, because the local calls in the header address slot 0.
    game_.addPlayer(hostName, 0.0);
    // Gives the base link its schedule and an expanded wreck before the first update.
    onLobby(game_.lobby());
}

void HostLink::toAdmitted(const Bytes& m, bool reliable, int exceptPeer) {
    for (const auto& [peer, slot] : peerToSlot_)
        if (peer != exceptPeer) session_.sendTo(static_cast<uint8_t>(peer), m, reliable);
}

void HostLink::sendLobby(int peer) {
    if (!hosting()) return;
    Bytes m = message(MsgId::Lobby);
    writeLobbyState(m, game_.lobby());
    if (peer < 0)
        toAdmitted(m, true);
    else
        session_.sendTo(static_cast<uint8_t>(peer), m, true);
}

void HostLink::sendVoice(const std::vector<uint8_t>& packet) {
    if (!hosting() || packet.empty()) return;
    // The last argument names the speaker: the host is slot 0.
    toAdmitted(messageWithBytes(MsgId::VoiceRelay, packet, 0), false);
}

void HostLink::onHello(int peer, ByteReader& r, double now) {
    const int32_t version = r.i32();
    const std::string name = readString(r);
    if (peerToSlot_.count(peer)) return;   // a second hello changes nothing
    // A first hello ends the wait whichever way it goes: the peer is dropped or admitted below, so
    // the deadline no longer concerns it.
    pending_.erase(peer);
    if (version != kProtocolVersion) {
        session_.drop(static_cast<uint8_t>(peer), net::Reason::DifferentVersion);
        return;
    }
    const int slot = game_.addPlayer(name, now);
    if (slot < 0) {
        session_.drop(static_cast<uint8_t>(peer), net::Reason::ServerFull);
        return;
    }
    peerToSlot_[peer] = slot;
    voiceTokens_[peer] = kVoiceBurst;
    lobbyChanges_[peer] = ChangeBudget{kLobbyChangeBurst, now};
    // The welcome tells the peer its slot; the lobby that follows lists the players that slot
    // belongs among.
    Bytes w = message(MsgId::Welcome);
    put(w, static_cast<uint8_t>(slot));
    session_.sendTo(static_cast<uint8_t>(peer), w, true);
    sendLobby(peer);
}

void HostLink::onVoice(int peer, int slot, const std::vector<uint8_t>& data) {
    // Byte 0 is the message id, so anything shorter than two bytes holds no voice.
    if (data.size() < 2) return;
    const std::vector<uint8_t> packet(data.begin() + 1, data.end());
    // Only whole packets, and no more than a voice can produce.
    if (!wellFormedVoicePacket(packet.data(), packet.size())) return;
    float& tokens = voiceTokens_[peer];
    // One token pays for one packet. With less than a whole token left the packet is dropped, not
    // queued, so voice never arrives late in a lump.
    if (tokens < 1.0f) return;
    tokens -= 1.0f;
    // The slot comes from the peer's admission, not from the packet, so a peer can speak only as
    // itself.
    toAdmitted(messageWithBytes(MsgId::VoiceRelay, packet, slot), false, peer);
    if (voiceCallback) voiceCallback(slot, packet);
}

void HostLink::refillVoice(float dt) {
    // A tenth of a second earns 6 packets. Half a second without voice fills an empty budget to
    // its cap of 30, and longer silence saves up no more.
    for (auto& [peer, tokens] : voiceTokens_) tokens = std::min(kVoiceBurst, tokens + dt * kVoicePerSecond);
}

// From a full budget four changes pass at once; a fifth in the same instant is refused, and one
// more is earned after 0.25 s.
bool HostLink::takeLobbyChange(int peer, double now) {
    ChangeBudget& b = lobbyChanges_[peer];
    // A clock that went back refills nothing.
    if (now > b.at) b.tokens = std::min(kLobbyChangeBurst, b.tokens + (now - b.at) * kLobbyChangesPerSecond);
    // The later time is kept, so a clock that steps back and recovers does not earn the same
    // stretch twice.
    b.at = std::max(b.at, now);
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

void HostLink::onPacket(int peer, const std::vector<uint8_t>& data, double now) {
    ByteReader r(data);
    const MsgId id = static_cast<MsgId>(r.u8());
    const auto it = peerToSlot_.find(peer);
    const int slot = it == peerToSlot_.end() ? -1 : it->second;
    switch (id) {
    case MsgId::Hello:
        onHello(peer, r, now);
        break;
    case MsgId::Control: {
        Control c;
        if (slot >= 0 && readControl(r, c)) game_.setControl(slot, c);
        break;
    }
    case MsgId::Command: {
        Command c;
        // The tests run in this order so that nothing is read for a peer without a slot and the
        // kind is looked at only after a successful read.
        if (slot < 0 || !readCommand(r, c) || c.kind > CMD_WEIGH_ANCHOR) break;
        // A rename to the name already held changes nothing and costs nothing.
        const bool changes = c.kind == CMD_READY ||
                             (c.kind == CMD_RENAME &&
                              cleanPlayerName(c.text) != game_.lobby().players[static_cast<size_t>(slot)].name);
        if (changes && !takeLobbyChange(peer, now)) break;
        game_.handleCommand(slot, c, now);
        break;
    }
    case MsgId::SingResults: {
        std::vector<voice::BeatScore> beats;
        std::vector<voice::LineScore> lines;
        if (slot >= 0 && readSingResults(r, beats, lines)) game_.handleSingResults(slot, beats, lines);
        break;
    }
    case MsgId::Voice:
        if (slot >= 0) onVoice(peer, slot, data);
        break;
    case MsgId::Ping: {
        // The peer's own time is echoed beside the host's, which lets it work out both the round
        // trip and the clock offset.
        const double t = r.f64();
        Bytes m = message(MsgId::Pong);
        put(m, t);
        put(m, now);
        session_.sendTo(static_cast<uint8_t>(peer), m, false);
        break;
    }
    default:
        break;
    }
}

void HostLink::update(const std::vector<net::SessionEvent>& evs, double now, float dt) {
    // Kept for sendCommand, which gets no time of its own and uses that of the latest frame.
    lastNow_ = now;
    refillVoice(dt);
    for (const net::SessionEvent& e : evs) {
        const int peer = e.player;
        if (e.type == net::SessionEvent::Joined) {
            pending_[peer] = now;
        } else if (e.type == net::SessionEvent::Left) {
            pending_.erase(peer);
            voiceTokens_.erase(peer);
            lobbyChanges_.erase(peer);
            const auto it = peerToSlot_.find(peer);
            // A peer that left before its hello has no slot to free.
            if (it == peerToSlot_.end()) continue;
            const int slot = it->second;
            game_.removePlayer(slot, now);
            peerToSlot_.erase(it);
        } else if (e.type == net::SessionEvent::Packet && !e.data.empty()) {
            onPacket(peer, e.data, now);
        }
    }
    // Silent connections must not hold a place in the game.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (now - it->second >= kHelloDeadline) {
            session_.drop(static_cast<uint8_t>(it->first), net::Reason::ConnectionLost);
            // Erasing returns the next entry, which keeps the loop valid. A Left event for this
            // peer later finds nothing to remove, which is harmless.
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }

    game_.update(now, dt);
    const bool host = hosting();
    for (const Event& ev : game_.takeEvents()) {
        if (host) {
            Bytes m = message(MsgId::Event);
            writeEvent(m, ev);
            toAdmitted(m, true);
        }
        events.push_back(ev);
    }
    // However many changes a frame made, they go out as one lobby message.
    if (game_.lobby().changeCounter != lastLobbyCounter_) {
        lastLobbyCounter_ = game_.lobby().changeCounter;
        onLobby(game_.lobby());
        sendLobby(-1);
    }
    // The timer is stepped first in the condition, so it keeps its pace even while nobody is there
    // to receive a snapshot.
    if (snapshotTimer_.step(dt) && host && !peerToSlot_.empty()) {
        Bytes m = message(MsgId::Snapshot);
        writeSnapshot(m, game_.snapshot());
        if (m.size() > kSnapshotWarnBytes) std::fprintf(stderr, "snapshot %zu bytes\n", m.size());
        toAdmitted(m, false);
    }
}

}  // namespace game
