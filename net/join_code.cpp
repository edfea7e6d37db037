/*
 * Writes and reads the small datagrams by which hosts, joiners and the join-code server find each
 * other. Each encoder starts with the five-byte header and appends its fields one at a time, so
 * struct padding stays off the wire; the decoder for the same message reads them back in that
 * order. Decoders skip the header without checking it, so joinDatagramType has to pick the right
 * one first.
 */
#include "net/join_code.hpp"

#include "net/byte_io.hpp"

#include <cstring>

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// The four magic bytes and the type byte make up kJoinHeaderBytes, which body skips; the two must
// change together.
Bytes start(JoinType t) {
    Bytes b;
    put(b, kJoinMagic);
    put(b, static_cast<uint8_t>(t));
    return b;
}
// The address octets as stored are network order on the wire already.
void putAddr(Bytes& b, const Address& a) {
    put(b, a.ip);
    put(b, a.port);
}
// No terminator or length goes out: a code is exactly three bytes.
void putCode(Bytes& b, const char* c) { b.insert(b.end(), c, c + 3); }

// Positioned on the body; a datagram shorter than the header fails at once.
ByteReader body(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    r.skip(kJoinHeaderBytes);
    return r;
}
Address readAddr(ByteReader& r) {
    Address a;
    a.ip = r.u32();
    a.port = r.u16();
    return a;
}
void readCode(ByteReader& r, char* c) { r.take(c, 3); }

} // namespace

// Each value's width comes from its field's type, so changing a type in the struct changes the
// datagram. Here it is 5 + 4 + 6 + 8 = 23 bytes.
std::vector<uint8_t> encode(const RegisterMsg& m) {
    Bytes b = start(JoinType::Register);
    put(b, m.version);
    putAddr(b, m.local);
    put(b, m.token);
    return b;
}

std::vector<uint8_t> encode(const RegisteredMsg& m) {
    Bytes b = start(JoinType::Registered);
    put(b, m.token);
    putCode(b, m.code);
    return b;
}

std::vector<uint8_t> encode(const UnregisterMsg& m) {
    Bytes b = start(JoinType::Unregister);
    put(b, m.token);
    return b;
}

std::vector<uint8_t> encode(const LookupMsg& m) {
    Bytes b = start(JoinType::Lookup);
    putCode(b, m.code);
    put(b, m.version);
    putAddr(b, m.local);
    put(b, m.nonce);
    return b;
}

// All fields go out whatever the status, so the datagram has 5 + 4 + 1 + 4 + 6 + 6 = 26 bytes even
// when no game was found.
std::vector<uint8_t> encode(const LookupReplyMsg& m) {
    Bytes b = start(JoinType::LookupReply);
    put(b, m.nonce);
    put(b, m.status);
    put(b, m.ticket);
    putAddr(b, m.hostPublic);
    putAddr(b, m.hostLocal);
    return b;
}

std::vector<uint8_t> encode(const JoinNotifyMsg& m) {
    Bytes b = start(JoinType::JoinNotify);
    put(b, m.ticket);
    putAddr(b, m.joinerPublic);
    putAddr(b, m.joinerLocal);
    return b;
}

std::vector<uint8_t> encode(const PunchMsg& m) {
    Bytes b = start(JoinType::Punch);
    put(b, m.ticket);
    put(b, m.reply);
    return b;
}

std::vector<uint8_t> encode(const RelayRequestMsg& m) {
    Bytes b = start(JoinType::RelayRequest);
    put(b, m.ticket);
    return b;
}

std::vector<uint8_t> encode(const RelayOfferMsg& m) {
    Bytes b = start(JoinType::RelayOffer);
    put(b, m.ticket);
    put(b, m.port);
    put(b, m.token);
    return b;
}

// The body has the same form as RelayReady's and Unregister's; only the type byte tells them
// apart.
std::vector<uint8_t> encode(const RelayHelloMsg& m) {
    Bytes b = start(JoinType::RelayHello);
    put(b, m.token);
    return b;
}

std::vector<uint8_t> encode(const RelayReadyMsg& m) {
    Bytes b = start(JoinType::RelayReady);
    put(b, m.token);
    return b;
}

// Reads past a short end give 0 and clear ok, so one test covers both length and magic. Numbers
// outside JoinType are returned as they are, and the caller has to cope with them.
uint8_t joinDatagramType(const uint8_t* data, size_t size) {
    if (data == nullptr) return 0;
    ByteReader r(data, size);
    const uint32_t magic = r.u32();
    const uint8_t type = r.u8();
    return r.ok() && magic == kJoinMagic ? type : 0;
}

// A false result can leave m partly filled, with zeros for values that didn't fit, so m must not
// be used then.
bool decode(const uint8_t* data, size_t size, RegisterMsg& m) {
    ByteReader r = body(data, size);
    m.version = r.u32();
    m.local = readAddr(r);
    m.token = r.u64();
    return r.ok();
}

// The three characters land in m.code without a terminator; a string made from it needs an
// explicit length.
bool decode(const uint8_t* data, size_t size, RegisteredMsg& m) {
    ByteReader r = body(data, size);
    m.token = r.u64();
    readCode(r, m.code);
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, UnregisterMsg& m) {
    ByteReader r = body(data, size);
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, LookupMsg& m) {
    ByteReader r = body(data, size);
    readCode(r, m.code);
    m.version = r.u32();
    m.local = readAddr(r);
    m.nonce = r.u32();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, LookupReplyMsg& m) {
    ByteReader r = body(data, size);
    m.nonce = r.u32();
    m.status = r.u8();
    m.ticket = r.u32();
    m.hostPublic = readAddr(r);
    m.hostLocal = readAddr(r);
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, JoinNotifyMsg& m) {
    ByteReader r = body(data, size);
    m.ticket = r.u32();
    m.joinerPublic = readAddr(r);
    m.joinerLocal = readAddr(r);
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, PunchMsg& m) {
    ByteReader r = body(data, size);
    m.ticket = r.u32();
    m.reply = r.u8();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayRequestMsg& m) {
    ByteReader r = body(data, size);
    m.ticket = r.u32();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayOfferMsg& m) {
    ByteReader r = body(data, size);
    m.ticket = r.u32();
    m.port = r.u16();
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayHelloMsg& m) {
    ByteReader r = body(data, size);
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayReadyMsg& m) {
    ByteReader r = body(data, size);
    m.token = r.u64();
    return r.ok();
}

// The length is tested after the separators are gone: "ab-7" gives "AB7", while "ab1" gives an
// empty string because 1 isn't in the alphabet.
std::string normalizeJoinCode(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' || ch == '-') continue;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        // strchr also matches the string's terminator, so a zero byte has to be refused
        // separately.
        if (ch == '\0' || std::strchr(kJoinAlphabet, ch) == nullptr) return {};
        out.push_back(ch);
    }
    return out.size() == 3 ? out : std::string();
}

} // namespace net
