#include "game/client_link.hpp"

#include <algorithm>
#include <cmath>

#include "game/codec.hpp"

namespace game {

ClientLink::ClientLink(net::Session& session, const std::vector<song::Song>& songs, std::string playerName)
    : Link(songs), session_(session), name_(std::move(playerName)) {}

void ClientLink::sendCommand(const Command& c) {
    if (!connected()) return;
    Bytes m = message(MsgId::Command);
    writeCommand(m, c);
    session_.sendToHost(m, true);
}

void ClientLink::sendSingResults(const std::vector<voice::BeatScore>& beats,
                                 const std::vector<voice::LineScore>& lines) {
    if (!connected() || (beats.empty() && lines.empty())) return;
    Bytes m = message(MsgId::SingResults);
    writeSingResults(m, beats, lines);
    session_.sendToHost(m, true);
}

void ClientLink::sendVoice(const std::vector<uint8_t>& packet) {
    if (!connected() || packet.empty()) return;
    session_.sendToHost(messageWithBytes(MsgId::Voice, packet), false);
}

void ClientLink::onPacket(const std::vector<uint8_t>& data, double now) {
    ByteReader r(data);
    switch (static_cast<MsgId>(r.u8())) {
    case MsgId::Welcome: {
        // A short welcome reads slot 0; a slot outside the six is never used.
        const uint8_t slot = r.u8();
        if (slot < kMaxPlayers) slot_ = slot;
        break;
    }
    case MsgId::Lobby: {
        LobbyState l;
        if (readLobbyState(r, l) && validLobby(l, songs_.size())) onLobbyState(std::move(l));
        break;
    }
    case MsgId::Snapshot: {
        Snapshot s;
        if (readSnapshot(r, s) && validSnapshot(s, wreck)) onSnapshot(std::move(s), now);
        break;
    }
    case MsgId::Event: {
        Event e;
        if (readEvent(r, e) && validEvent(e, snapshot_, wreck)) events.push_back(e);
        break;
    }
    case MsgId::VoiceRelay: {
        // Only what the host itself would relay: one or two whole blocks.
        const uint8_t speaker = r.u8();
        if (data.size() >= 2 && speaker < kMaxPlayers && voiceCallback &&
            wellFormedVoicePacket(data.data() + 2, data.size() - 2))
            voiceCallback(speaker, std::vector<uint8_t>(data.begin() + 2, data.end()));
        break;
    }
    case MsgId::Pong: {
        const double t = r.f64();
        const double hostNow = r.f64();
        onPong(t, hostNow, now);
        break;
    }
    default:
        break;
    }
}

void ClientLink::onLobbyState(LobbyState l) {
    // Names are cleaned and cut here, once, by the host's own rule, so every
    // screen shows the same name.
    for (size_t i = 0; i < l.players.size(); ++i) {
        PlayerSlot& p = l.players[i];
        p.name = p.present ? shownPlayerName(p.name, static_cast<int>(i)) : cleanPlayerName(p.name);
    }
    if (l.phase == DIVE && lobby_.phase != DIVE) freshOrder_ = true;
    lobby_ = std::move(l);
    onLobby(lobby_);
    // The copy carries only the entries the schedule accepted, so every
    // reader of the lobby sees the same valid list.
    lobby_.schedule = schedule.entries;
    // A new wreck may have fewer rooms or lairs than the snapshot names:
    // the old dive's state must not index the new layout.
    if (!validSnapshot(snapshot_, wreck)) {
        const double kept = snapshot_.hostTime;
        snapshot_ = Snapshot{};
        snapshot_.hostTime = kept;
    } else {
        // The new wreck may be shallower than the old.
        clampToGameRanges(snapshot_, wreck);
    }
}

bool ClientLink::plausibleHostTime(double t, double now) const {
    return !synced_ || std::abs(t - hostTime(now)) <= kHostTimeSlack;
}

void ClientLink::onSnapshot(Snapshot s, double now) {
    if (!plausibleHostTime(s.hostTime, now)) return;
    // Older ones arrived out of order and are dropped, unless the copy's own
    // time is none the host keeps (taken before the clock was synced).
    const bool newer = s.hostTime >= snapshot_.hostTime || !plausibleHostTime(snapshot_.hostTime, now);
    if (!newer && !freshOrder_) return;
    clampToGameRanges(s, wreck);
    snapshot_ = std::move(s);
    freshOrder_ = false;
}

void ClientLink::onPong(double sent, double hostNow, double now) {
    const double roundTrip = now - sent;
    if (!(roundTrip >= 0.0 && roundTrip < 3.0) || !std::isfinite(hostNow)) return;
    samples_.push_back(ClockSample{roundTrip, hostNow - (sent + roundTrip / 2), now});
    while (samples_.size() > kMaxClockSamples || samples_.front().localTime < now - kClockSampleLife)
        samples_.pop_front();
    // The oldest of the smallest round trips wins.
    const ClockSample* best = &samples_.front();
    for (const ClockSample& s : samples_)
        if (s.roundTrip < best->roundTrip) best = &s;
    const double diff = best->offset - clockOffset;
    if (!synced_ || std::abs(diff) > 0.25)
        clockOffset = best->offset;
    else
        clockOffset += std::clamp(diff, -0.002, 0.002);
    synced_ = samples_.size() >= 3;
}

void ClientLink::update(const std::vector<net::SessionEvent>& evs, double now, float dt) {
    for (const net::SessionEvent& e : evs) {
        if (e.type == net::SessionEvent::Connected) helloSent_ = false;
        if (e.type == net::SessionEvent::Packet && !e.data.empty()) onPacket(e.data, now);
    }
    if (!connected()) return;
    if (!helloSent_) {
        Bytes m = message(MsgId::Hello);
        put(m, kProtocolVersion);
        writeString(m, name_);
        session_.sendToHost(m, true);
        helloSent_ = true;
    }
    pingTimer_ -= dt;
    if (pingTimer_ <= 0.0f) {
        pingTimer_ = pingCount_ < 10 ? 0.1f : 1.0f;
        ++pingCount_;
        Bytes m = message(MsgId::Ping);
        put(m, now);
        session_.sendToHost(m, false);
    }
    if (controlTimer_.step(dt)) {
        Bytes m = message(MsgId::Control);
        writeControl(m, control_);
        session_.sendToHost(m, false);
    }
}

}  // namespace game
