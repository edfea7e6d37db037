#pragma once

// The game link's messages: a kind byte, then records written field by field,
// little-endian, unframed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/byte_reader.hpp"
#include "game/records.hpp"
#include "voice/judge.hpp"

namespace game {

constexpr int32_t kProtocolVersion = 6;

enum class MsgId : uint8_t {
    Hello = 1,        // client to host, reliable: int32 protocol, string name
    Welcome = 2,      // host to one client, reliable: uint8 slot
    Lobby = 3,        // host to clients, reliable
    Snapshot = 4,     // host to clients, unreliable
    Event = 5,        // host to clients, reliable
    Control = 6,      // client to host, unreliable
    Command = 7,      // client to host, reliable
    SingResults = 8,  // client to host, reliable
    Voice = 9,        // client to host, unreliable: the packet to the end
    VoiceRelay = 10,  // host to clients, unreliable: uint8 speaker, the packet
    Ping = 11,        // client to host, unreliable: float64 client time
    Pong = 12,        // host to one client, unreliable: float64 echoed, float64 host time
};

constexpr size_t kEventBytes = 12;
constexpr size_t kControlBytes = 14;
constexpr size_t kDeedBlockBytes = 92;
constexpr size_t kScheduleEntryBytes = 28;
constexpr size_t kMaxScheduleEntries = 64;
constexpr size_t kMaxBeatScores = 64;
constexpr size_t kMaxLineScores = 16;
constexpr size_t kMaxListCount = 255;
// Fixed fields and counts of a snapshot body.
constexpr size_t kSnapshotFixedBytes = 115;
// A snapshot message above this is logged: it no longer fits one datagram.
constexpr size_t kSnapshotWarnBytes = 1300;

// A fresh message holding just its kind byte.
inline Bytes message(MsgId id) { return Bytes{static_cast<uint8_t>(id)}; }
// A message of its kind byte, an optional byte and then raw bytes to the end.
Bytes messageWithBytes(MsgId id, const std::vector<uint8_t>& tail, int leadByte = -1);

void writeEvent(Bytes& out, const Event& e);
void writeControl(Bytes& out, const Control& c);
void writeCommand(Bytes& out, const Command& c);
// At most 64 beat scores and 16 line scores go out.
void writeSingResults(Bytes& out, const std::vector<voice::BeatScore>& beats,
                      const std::vector<voice::LineScore>& lines);
void writeWreckSpec(Bytes& out, const WreckSpec& w);
void writeLobbyState(Bytes& out, const LobbyState& l);
void writeSnapshot(Bytes& out, const Snapshot& s);

// Readers fill a default-constructed record and return whether every field
// was there; a false result means the record must be dropped.
bool readEvent(ByteReader& r, Event& e);
bool readControl(ByteReader& r, Control& c);
bool readCommand(ByteReader& r, Command& c);
bool readSingResults(ByteReader& r, std::vector<voice::BeatScore>& beats, std::vector<voice::LineScore>& lines);
bool readWreckSpec(ByteReader& r, WreckSpec& w);
bool readLobbyState(ByteReader& r, LobbyState& l);
bool readSnapshot(ByteReader& r, Snapshot& s);

// The size formula of a snapshot message, the kind byte included.
size_t snapshotMessageBytes(const Snapshot& s);

}  // namespace game
