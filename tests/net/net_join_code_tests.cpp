/*
 * Pins down the join-code datagrams, the typed codes, the address text and the close reasons by
 * calling their functions directly, with no session running. The encoders are held to bytes
 * written out by hand with header and cat, so a mistake made alike in encode and decode still
 * shows. The round trip then covers decode, and the remaining tests feed text or wire values at
 * the edges of what is accepted. The tests share no state and can run in any order.
 */
#include "net/address.hpp"
#include "net/join_code.hpp"
#include "net/name_lookup.hpp"
#include "net/reason.hpp"

#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace net;

namespace {

using Bytes = std::vector<uint8_t>;

// The four magic bytes and the type make five, the shortest datagram that joinDatagramType
// recognises.
Bytes header(uint8_t type) { return {0x7A, 0xD2, 0x52, 0x5B, type}; }

// Takes a by value, so the caller's header is extended as a copy or a moved temporary and b is
// left alone.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(JoinDatagrams, EncodeEveryTypeByteExact) {
    // The port goes out low byte first, so 0x6A13 is expected as 0x13, 0x6A, while the four parts
    // of the IP address keep their reading order.
    const Address pub = addr(192, 168, 1, 20, 27155);   // 0x6A13
    const Address loc = addr(10, 0, 0, 7, 0x1234);
    struct Case {
        const char* name;
        Bytes got;
        Bytes want;
    };
    RegisteredMsg reg;
    reg.token = 0x0102030405060708ull;
    // Copies the three characters without the literal's NUL; the datagram carries exactly three
    // bytes for a code.
    std::memcpy(reg.code, "AB7", 3);
    LookupMsg look;
    std::memcpy(look.code, "XY2", 3);
    look.version = 0xA1B2C3D4;
    look.local = loc;
    look.nonce = 0x11223344;
    // The order of the rows matters: row i must hold the message of type i + 1, because the loop
    // below compares joinDatagramType with i + 1.
    const Case cases[] = {
        {"register", encode(RegisterMsg{0xA1B2C3D4, pub, 0x0102030405060708ull}),
         cat(header(1), {0xD4, 0xC3, 0xB2, 0xA1, 192, 168, 1, 20, 0x13, 0x6A, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"registered", encode(reg), cat(header(2), {8, 7, 6, 5, 4, 3, 2, 1, 'A', 'B', '7'})},
        {"unregister", encode(UnregisterMsg{0x0102030405060708ull}), cat(header(3), {8, 7, 6, 5, 4, 3, 2, 1})},
        {"lookup", encode(look),
         cat(header(4), {'X', 'Y', '2', 0xD4, 0xC3, 0xB2, 0xA1, 10, 0, 0, 7, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11})},
        {"lookup reply", encode(LookupReplyMsg{0x11223344, 2, 0xCAFEBABE, pub, loc}),
         cat(header(5), {0x44, 0x33, 0x22, 0x11, 2, 0xBE, 0xBA, 0xFE, 0xCA, 192, 168, 1, 20, 0x13, 0x6A, 10, 0,
                         0, 7, 0x34, 0x12})},
        {"join notify", encode(JoinNotifyMsg{0xCAFEBABE, pub, loc}),
         cat(header(6), {0xBE, 0xBA, 0xFE, 0xCA, 192, 168, 1, 20, 0x13, 0x6A, 10, 0, 0, 7, 0x34, 0x12})},
        {"punch", encode(PunchMsg{0xCAFEBABE, 1}), cat(header(7), {0xBE, 0xBA, 0xFE, 0xCA, 1})},
        {"relay request", encode(RelayRequestMsg{0xCAFEBABE}), cat(header(8), {0xBE, 0xBA, 0xFE, 0xCA})},
        {"relay offer", encode(RelayOfferMsg{0xCAFEBABE, 0x4321, 0x0102030405060708ull}),
         cat(header(9), {0xBE, 0xBA, 0xFE, 0xCA, 0x21, 0x43, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"relay hello", encode(RelayHelloMsg{0x0102030405060708ull}), cat(header(10), {8, 7, 6, 5, 4, 3, 2, 1})},
        {"relay ready", encode(RelayReadyMsg{0x0102030405060708ull}), cat(header(11), {8, 7, 6, 5, 4, 3, 2, 1})},
    };
    // Whole lengths with the 5-byte header, one for each row above. Register is 5 + 4 version + 6
    // address + 8 token = 23; lookup reply is 5 + 4 + 1 + 4 + 6 + 6 = 26.
    const size_t sizes[] = {23, 16, 13, 22, 26, 21, 10, 9, 19, 13, 13};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << cases[i].name;
        EXPECT_EQ(cases[i].got.size(), sizes[i]) << cases[i].name;
        EXPECT_EQ(joinDatagramType(cases[i].got.data(), cases[i].got.size()), i + 1) << cases[i].name;
    }
}

TEST(JoinDatagrams, DecodeRoundTripAndShortFails) {
    const Address pub = addr(1, 2, 3, 4, 5);
    const Address loc = addr(6, 7, 8, 9, 10);
    // The fields hold different values, so two fields swapped in decode would fail the comparisons
    // below.
    const Bytes reply = encode(LookupReplyMsg{77, 0, 99, pub, loc});
    LookupReplyMsg m;
    ASSERT_TRUE(decode(reply.data(), reply.size(), m));
    EXPECT_EQ(m.nonce, 77u);
    EXPECT_EQ(m.ticket, 99u);
    EXPECT_EQ(m.hostPublic, pub);
    EXPECT_EQ(m.hostLocal, loc);
    // Every cut short of the whole datagram fails; extra bytes are ignored.
    for (size_t n = 0; n < reply.size(); ++n) {
        LookupReplyMsg cut;
        EXPECT_FALSE(decode(reply.data(), n, cut)) << n;
    }
    Bytes longer = reply;
    longer.push_back(0xEE);
    EXPECT_TRUE(decode(longer.data(), longer.size(), m));
    const Bytes offer = encode(RelayOfferMsg{5, 6, 7});
    for (size_t n = 0; n < offer.size(); ++n) {
        RelayOfferMsg cut;
        EXPECT_FALSE(decode(offer.data(), n, cut)) << n;
    }
}

TEST(JoinDatagrams, EnetTrafficIsNotJoinCode) {
    const Bytes ok = header(7);
    // Only the magic fits in 4 bytes; the type byte is cut off.
    EXPECT_EQ(joinDatagramType(ok.data(), 4), 0);          // too short
    EXPECT_EQ(joinDatagramType(ok.data(), 5), 7);
    // 0 is the answer for "not a join-code datagram", so a type byte of 0 cannot count as a
    // message.
    Bytes zero = header(0);
    EXPECT_EQ(joinDatagramType(zero.data(), zero.size()), 0);
    Bytes other = header(7);
    other[0] = 0x7B;
    EXPECT_EQ(joinDatagramType(other.data(), other.size()), 0);
}

TEST(JoinCodes, Normalise) {
    const std::pair<const char*, const char*> cases[] = {
        {"a b-7", "AB7"}, {"ab7", "AB7"}, {"XYZ", "XYZ"}, {" - 2 3 4 - ", "234"},
        {"AB0", ""},      {"AB1", ""},    {"ABI", ""},    {"ABO", ""},
        {"AB", ""},       {"ABCD", ""},   {"", ""},       {"A.B", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeJoinCode(in), out) << in;
    // The explicit length keeps the NUL inside the string. Were it skipped like a space, the
    // result would be "ABC".
    EXPECT_EQ(normalizeJoinCode(std::string("AB\0C", 4)), "");
}

TEST(Addresses, KeyTextAndEquality) {
    const Address a = addr(192, 168, 1, 20, 27155);
    EXPECT_EQ(addressText(a), "192.168.1.20:27155");
    EXPECT_EQ(addressFromKey(addressKey(a)), a);
    // The port sits in the key from bit 32 up.
    EXPECT_EQ(addressKey(a) >> 32, 27155u);
    EXPECT_FALSE((Address{0, 5}).valid());
    EXPECT_FALSE((Address{5, 0}).valid());
    EXPECT_NE(a, addr(192, 168, 1, 20, 27156));
}

TEST(Addresses, PortsMustBeDecimal1To65535) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // The last colon splits host from port, so "a:b:9" gives host "a:b" and port 9. The default
    // 27155 applies only without a colon: "h:" fails instead of taking it.
    const Case cases[] = {
        {"1.2.3.4", true, "1.2.3.4", 27155},   {"1.2.3.4:80", true, "1.2.3.4", 80},
        {"h:65535", true, "h", 65535},         {"a:b:9", true, "a:b", 9},
        {"h:", false, "", 0},                  {"h:0", false, "", 0},
        {"h:99999", false, "", 0},             {"h:65536", false, "", 0},
        {"h:12a", false, "", 0},               {"h: 12", false, "", 0},
        {"h:-1", false, "", 0},                {":27155", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        const bool ok = splitHostPort(c.text, 27155, host, port);
        EXPECT_EQ(ok, c.ok) << c.text;
        // After a refusal host and port are not compared, so the test makes no promise about what
        // they hold then.
        if (ok && c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    // Only a dotted address is taken without a lookup.
    Address out{0, 47800};
    // Only the ip is passed in, so the port 47800 set beforehand shows up unchanged in the text.
    EXPECT_TRUE(parseDottedAddress("127.0.0.1", out.ip));
    EXPECT_EQ(addressText(out), "127.0.0.1:47800");
    for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1 "), std::string("1.2.3.4\0", 8),
                                    std::string("")})
        EXPECT_FALSE(parseDottedAddress(name, out.ip)) << name;
}

TEST(Reasons, TextsAndWire) {
    EXPECT_STREQ(reasonText(Reason::ServerFull), "server full");
    EXPECT_STREQ(reasonText(Reason::TooManyTries), "too many tries, wait a minute");
    // A value outside the enum gets the connection-lost text, so a caller has something to print
    // for it.
    EXPECT_STREQ(reasonText(static_cast<Reason>(42)), "connection lost or timed out");
    EXPECT_EQ(reasonFromWire(3), Reason::HostClosed);
    EXPECT_EQ(reasonFromWire(5), Reason::ConnectionLost);   // join-code reasons never cross the wire
    EXPECT_EQ(reasonFromWire(0xFFFFFFFFu), Reason::ConnectionLost);
}

TEST(Addresses, LocalAddressTowardLoopback) {
    const Address server = addr(127, 0, 0, 1, 47800);
    // The port is handed through as given; only the IP address depends on the server, and toward
    // loopback it is loopback.
    const Address local = localAddressToward(server, 1234);
    EXPECT_EQ(addressText(local), "127.0.0.1:1234");
}
