#pragma once

#include "net/address.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// Join-code datagrams share the game's UDP socket with ENet; they start with
// this magic (bytes 7A D2 52 5B) and a type byte.
constexpr uint32_t kJoinMagic = 0x5B52D27Au;
constexpr size_t kJoinHeaderBytes = 5;
constexpr uint16_t kJoinServerPort = 47800;
constexpr const char* kJoinAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

enum class JoinType : uint8_t {
    Register = 1,
    Registered = 2,
    Unregister = 3,
    Lookup = 4,
    LookupReply = 5,
    JoinNotify = 6,
    Punch = 7,
    RelayRequest = 8,
    RelayOffer = 9,
    RelayHello = 10,
    RelayReady = 11,
};

// Lookup reply status.
enum : uint8_t { kLookupFound = 0, kLookupNoGame = 1, kLookupVersion = 2, kLookupTooMany = 3 };

struct RegisterMsg { uint32_t version = 0; Address local; uint64_t token = 0; };
struct RegisteredMsg { uint64_t token = 0; char code[3] = {0, 0, 0}; };
struct UnregisterMsg { uint64_t token = 0; };
struct LookupMsg { char code[3] = {0, 0, 0}; uint32_t version = 0; Address local; uint32_t nonce = 0; };
struct LookupReplyMsg {
    uint32_t nonce = 0;
    uint8_t status = 0;
    uint32_t ticket = 0;
    Address hostPublic;
    Address hostLocal;
};
struct JoinNotifyMsg { uint32_t ticket = 0; Address joinerPublic; Address joinerLocal; };
struct PunchMsg { uint32_t ticket = 0; uint8_t reply = 0; };
struct RelayRequestMsg { uint32_t ticket = 0; };
struct RelayOfferMsg { uint32_t ticket = 0; uint16_t port = 0; uint64_t token = 0; };
struct RelayHelloMsg { uint64_t token = 0; };
struct RelayReadyMsg { uint64_t token = 0; };

// Whole datagrams, header included.
std::vector<uint8_t> encode(const RegisterMsg& m);
std::vector<uint8_t> encode(const RegisteredMsg& m);
std::vector<uint8_t> encode(const UnregisterMsg& m);
std::vector<uint8_t> encode(const LookupMsg& m);
std::vector<uint8_t> encode(const LookupReplyMsg& m);
std::vector<uint8_t> encode(const JoinNotifyMsg& m);
std::vector<uint8_t> encode(const PunchMsg& m);
std::vector<uint8_t> encode(const RelayRequestMsg& m);
std::vector<uint8_t> encode(const RelayOfferMsg& m);
std::vector<uint8_t> encode(const RelayHelloMsg& m);
std::vector<uint8_t> encode(const RelayReadyMsg& m);

// The type of a join-code datagram, or 0 when the bytes are ENet's own
// (too short, another magic, or type 0).
uint8_t joinDatagramType(const uint8_t* data, size_t size);

// Decoders read the body of a whole datagram (header included in data/size)
// and are true only when every field was there; extra bytes are ignored.
bool decode(const uint8_t* data, size_t size, RegisterMsg& m);
bool decode(const uint8_t* data, size_t size, RegisteredMsg& m);
bool decode(const uint8_t* data, size_t size, UnregisterMsg& m);
bool decode(const uint8_t* data, size_t size, LookupMsg& m);
bool decode(const uint8_t* data, size_t size, LookupReplyMsg& m);
bool decode(const uint8_t* data, size_t size, JoinNotifyMsg& m);
bool decode(const uint8_t* data, size_t size, PunchMsg& m);
bool decode(const uint8_t* data, size_t size, RelayRequestMsg& m);
bool decode(const uint8_t* data, size_t size, RelayOfferMsg& m);
bool decode(const uint8_t* data, size_t size, RelayHelloMsg& m);
bool decode(const uint8_t* data, size_t size, RelayReadyMsg& m);

// A typed code: blanks and dashes skipped, lower case raised; exactly three
// characters of the alphabet, else empty.
std::string normalizeJoinCode(const std::string& text);

} // namespace net
