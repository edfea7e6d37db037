#include "net/join_code.hpp"

#include <cstring>

namespace net {
namespace {

class Writer {
public:
    explicit Writer(JoinType t) { u32(kJoinMagic); u8(static_cast<uint8_t>(t)); }
    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void u64(uint64_t v) { for (int i = 0; i < 8; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    // The octets as stored: network order on the wire.
    void ip(uint32_t v) {
        uint8_t o[4];
        std::memcpy(o, &v, 4);
        b_.insert(b_.end(), o, o + 4);
    }
    void addr(const Address& a) { ip(a.ip); u16(a.port); }
    void code(const char* c) { for (int i = 0; i < 3; ++i) u8(static_cast<uint8_t>(c[i])); }
    std::vector<uint8_t> take() { return std::move(b_); }

private:
    std::vector<uint8_t> b_;
};

// A field beyond the end reads as 0 and fails the read.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n), pos_(kJoinHeaderBytes) {}
    uint64_t le(size_t bytes) {
        if (n_ < pos_ || n_ - pos_ < bytes) {
            ok_ = false;
            pos_ = n_ > pos_ ? n_ : pos_;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(d_[pos_ + i]) << (8 * i);
        pos_ += bytes;
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    uint32_t ip() {
        uint32_t v = 0;
        if (n_ >= pos_ && n_ - pos_ >= 4) {
            std::memcpy(&v, d_ + pos_, 4);
            pos_ += 4;
        } else {
            ok_ = false;
        }
        return v;
    }
    Address addr() {
        Address a;
        a.ip = ip();
        a.port = u16();
        return a;
    }
    void code(char* c) { for (int i = 0; i < 3; ++i) c[i] = static_cast<char>(u8()); }
    bool ok() const { return ok_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_;
    bool ok_ = true;
};

} // namespace

std::vector<uint8_t> encode(const RegisterMsg& m) {
    Writer w(JoinType::Register);
    w.u32(m.version);
    w.addr(m.local);
    w.u64(m.token);
    return w.take();
}

std::vector<uint8_t> encode(const RegisteredMsg& m) {
    Writer w(JoinType::Registered);
    w.u64(m.token);
    w.code(m.code);
    return w.take();
}

std::vector<uint8_t> encode(const UnregisterMsg& m) {
    Writer w(JoinType::Unregister);
    w.u64(m.token);
    return w.take();
}

std::vector<uint8_t> encode(const LookupMsg& m) {
    Writer w(JoinType::Lookup);
    w.code(m.code);
    w.u32(m.version);
    w.addr(m.local);
    w.u32(m.nonce);
    return w.take();
}

std::vector<uint8_t> encode(const LookupReplyMsg& m) {
    Writer w(JoinType::LookupReply);
    w.u32(m.nonce);
    w.u8(m.status);
    w.u32(m.ticket);
    w.addr(m.hostPublic);
    w.addr(m.hostLocal);
    return w.take();
}

std::vector<uint8_t> encode(const JoinNotifyMsg& m) {
    Writer w(JoinType::JoinNotify);
    w.u32(m.ticket);
    w.addr(m.joinerPublic);
    w.addr(m.joinerLocal);
    return w.take();
}

std::vector<uint8_t> encode(const PunchMsg& m) {
    Writer w(JoinType::Punch);
    w.u32(m.ticket);
    w.u8(m.reply);
    return w.take();
}

std::vector<uint8_t> encode(const RelayRequestMsg& m) {
    Writer w(JoinType::RelayRequest);
    w.u32(m.ticket);
    return w.take();
}

std::vector<uint8_t> encode(const RelayOfferMsg& m) {
    Writer w(JoinType::RelayOffer);
    w.u32(m.ticket);
    w.u16(m.port);
    w.u64(m.token);
    return w.take();
}

std::vector<uint8_t> encode(const RelayHelloMsg& m) {
    Writer w(JoinType::RelayHello);
    w.u64(m.token);
    return w.take();
}

std::vector<uint8_t> encode(const RelayReadyMsg& m) {
    Writer w(JoinType::RelayReady);
    w.u64(m.token);
    return w.take();
}

uint8_t joinDatagramType(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kJoinHeaderBytes) return 0;
    const uint32_t magic = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    if (magic != kJoinMagic) return 0;
    return data[4];
}

bool decode(const uint8_t* data, size_t size, RegisterMsg& m) {
    Reader r(data, size);
    m.version = r.u32();
    m.local = r.addr();
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RegisteredMsg& m) {
    Reader r(data, size);
    m.token = r.u64();
    r.code(m.code);
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, UnregisterMsg& m) {
    Reader r(data, size);
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, LookupMsg& m) {
    Reader r(data, size);
    r.code(m.code);
    m.version = r.u32();
    m.local = r.addr();
    m.nonce = r.u32();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, LookupReplyMsg& m) {
    Reader r(data, size);
    m.nonce = r.u32();
    m.status = r.u8();
    m.ticket = r.u32();
    m.hostPublic = r.addr();
    m.hostLocal = r.addr();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, JoinNotifyMsg& m) {
    Reader r(data, size);
    m.ticket = r.u32();
    m.joinerPublic = r.addr();
    m.joinerLocal = r.addr();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, PunchMsg& m) {
    Reader r(data, size);
    m.ticket = r.u32();
    m.reply = r.u8();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayRequestMsg& m) {
    Reader r(data, size);
    m.ticket = r.u32();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayOfferMsg& m) {
    Reader r(data, size);
    m.ticket = r.u32();
    m.port = r.u16();
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayHelloMsg& m) {
    Reader r(data, size);
    m.token = r.u64();
    return r.ok();
}

bool decode(const uint8_t* data, size_t size, RelayReadyMsg& m) {
    Reader r(data, size);
    m.token = r.u64();
    return r.ok();
}

std::string normalizeJoinCode(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' || ch == '-') continue;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch == '\0' || std::strchr(kJoinAlphabet, ch) == nullptr) return {};
        out.push_back(ch);
    }
    return out.size() == 3 ? out : std::string();
}

} // namespace net
