// The join-code client driven by synthetic time through a fake wire.
#include "net/join_code.hpp"
#include "net/join_code_client.hpp"

#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace net;

namespace {

using Bytes = std::vector<uint8_t>;

const Address kServer = addr(127, 0, 0, 1, 47800);
const Address kHostPub = addr(203, 0, 113, 5, 27155);
const Address kHostLocal = addr(192, 168, 1, 5, 27155);
const Address kStranger = addr(198, 51, 100, 9, 4000);
constexpr uint32_t kVersion = 0xABCDEF01;

// Stands in for the socket, so a test decides what arrives and reads back what the client did.
// Nothing empties these lists by itself: a test that counts datagrams clears sent or takes a type
// first, and clients sharing one wire add to the same lists.
struct FakeWire : JoinCodeClient::Wire {
    struct Sent {
        Address to;
        Bytes bytes;
        uint8_t type() const { return joinDatagramType(bytes.data(), bytes.size()); }
    };
    std::vector<Sent> sent;
    std::vector<SessionEvent> events;
    std::vector<Address> connects;
    bool connectOk = true;
    Address local = addr(10, 0, 0, 2, 5555);

    void sendDatagram(const Address& to, const Bytes& bytes) override { sent.push_back({to, bytes}); }
    Address localAddressToward(const Address&) override { return local; }
    // The attempt is recorded before the result is given, so connects also grows when connectOk is
    // false.
    bool connect(const Address& to) override {
        connects.push_back(to);
        return connectOk;
    }
    void queueEvent(SessionEvent ev) override { events.push_back(std::move(ev)); }

    // Leaves the datagrams in place, unlike take, so a second count over a later span includes the
    // earlier ones.
    int count(JoinType t) const {
        int n = 0;
        for (const Sent& s : sent) n += s.type() == static_cast<uint8_t>(t);
        return n;
    }
    // Splits sent by type: the matches are returned in sending order and removed, the others stay
    // for a later check. Tests rely on that order when they expect the public address before the
    // local one.
    std::vector<Sent> take(JoinType t) {
        std::vector<Sent> r, rest;
        for (Sent& s : sent) (s.type() == static_cast<uint8_t>(t) ? r : rest).push_back(std::move(s));
        sent = std::move(rest);
        return r;
    }
};

// The client has no clock of its own here; each call gets the time in milliseconds. The wire is
// declared before the client because members are built in that order and the client's constructor
// takes the wire. The final false lets a join try punching first; true sends it straight to the
// relay.
struct JoinClientTest : ::testing::Test {
    FakeWire wire;
    JoinCodeClient client{wire, kVersion, "127.0.0.1", false};

    void deliver(const Bytes& b, const Address& from, uint32_t now) { client.handle(b.data(), b.size(), from, now); }

    // Copies exactly three bytes with no terminator, so code must point to at least three
    // characters.
    void registered(const char* code, uint64_t token, uint32_t now) {
        RegisteredMsg m;
        m.token = token;
        std::memcpy(m.code, code, 3);
        deliver(encode(m), kServer, now);
    }

    // Runs the tick every 10 ms over [from, to).
    void run(uint32_t from, uint32_t to) {
        // The end is left out: run(10, 1000) ticks last at 990. Tests use this to show silence
        // just before a limit, then call tick with the limit itself.
        for (uint32_t t = from; t < to; t += 10) client.tick(t);
    }

    uint32_t nonce = 0x5151;
    // A failed ASSERT in here leaves just this helper, not the test that called it. The nonce
    // given here has to match the one in reply, or the client drops the answer.
    void startJoin(JoinCodeClient& c, uint32_t now = 0) {
        ASSERT_TRUE(c.resolveServer());
        c.startJoin("AB7", nonce, now);
    }
    // Ticket 42 is fixed here, so the tests below use 42 for messages that belong to this join and
    // 41 for ones that must be ignored.
    void reply(JoinCodeClient& c, uint8_t status, const Address& local, uint32_t now, uint32_t withNonce = 0x5151) {
        const Bytes b = encode(LookupReplyMsg{withNonce, status, 42, kHostPub, local});
        c.handle(b.data(), b.size(), kServer, now);
    }
};

} // namespace

TEST_F(JoinClientTest, HostRegistersAndKeepsItsCode) {
    ASSERT_TRUE(client.startHosting(0));
    client.tick(0);
    auto regs = wire.take(JoinType::Register);
    ASSERT_EQ(regs.size(), 1u);
    RegisterMsg r;
    ASSERT_TRUE(decode(regs[0].bytes.data(), regs[0].bytes.size(), r));
    EXPECT_EQ(regs[0].to, kServer);
    EXPECT_EQ(r.version, kVersion);
    EXPECT_EQ(r.local, wire.local);
    // No token has been handed out yet, so the first registration carries 0. Later ones carry the
    // token from the server's answer.
    EXPECT_EQ(r.token, 0u);
    run(10, 1000);
    EXPECT_EQ(wire.count(JoinType::Register), 0);   // once a second without a code
    client.tick(1000);
    EXPECT_EQ(wire.take(JoinType::Register).size(), 1u);

    // From anyone but the server, or with a code outside the alphabet: dropped.
    RegisteredMsg fake;
    fake.token = 9;
    std::memcpy(fake.code, "ZZZ", 3);
    deliver(encode(fake), kStranger, 1100);
    registered("AB0", 9, 1100);
    EXPECT_TRUE(wire.events.empty());

    registered("AB7", 9, 1200);
    ASSERT_EQ(wire.events.size(), 1u);
    EXPECT_EQ(wire.events[0].type, SessionEvent::JoinCode);
    EXPECT_EQ(wire.events[0].text, "AB7");
    EXPECT_EQ(client.code(), "AB7");
    registered("AB7", 9, 1300);   // the same code again says nothing
    EXPECT_EQ(wire.events.size(), 1u);

    // The 5 s count from 1200, when the code arrived, not from the last send at 1000 or the
    // repeated answer at 1300. The last tick here is at 6190, so the next registration falls on
    // 6200.
    run(1010, 6200);
    EXPECT_EQ(wire.count(JoinType::Register), 0);   // every 5 s while a code is held
    client.tick(6200);
    regs = wire.take(JoinType::Register);
    ASSERT_EQ(regs.size(), 1u);
    ASSERT_TRUE(decode(regs[0].bytes.data(), regs[0].bytes.size(), r));
    EXPECT_EQ(r.token, 9u);

    // Closing tells the server.
    client.close();
    auto un = wire.take(JoinType::Unregister);
    ASSERT_EQ(un.size(), 1u);
    UnregisterMsg u;
    ASSERT_TRUE(decode(un[0].bytes.data(), un[0].bytes.size(), u));
    EXPECT_EQ(u.token, 9u);
    EXPECT_FALSE(client.active());
    EXPECT_TRUE(client.code().empty());
}

TEST_F(JoinClientTest, ServerLostAndRegained) {
    ASSERT_TRUE(client.startHosting(0));
    // A server that has never answered is given 5 s. The last tick here is at 4980, and the loss
    // is reported at 5000.
    run(0, 4990);
    EXPECT_TRUE(wire.events.empty());
    client.tick(5000);
    ASSERT_EQ(wire.events.size(), 1u);
    EXPECT_EQ(wire.events[0].type, SessionEvent::ServerLost);
    EXPECT_EQ(wire.events[0].reason, Reason::ServerSilent);
    EXPECT_EQ(wire.events[0].text, "127.0.0.1");
    EXPECT_TRUE(client.serverLost());
    wire.sent.clear();
    run(5010, 8000);
    // Sends fall on 6000 and 7000; the one at 5000 was cleared above and 8000 lies outside the
    // run.
    EXPECT_EQ(wire.count(JoinType::Register), 2);   // registration goes on every second
    EXPECT_EQ(wire.events.size(), 1u);

    registered("QRS", 4, 8000);
    ASSERT_EQ(wire.events.size(), 2u);
    EXPECT_EQ(wire.events[1].type, SessionEvent::JoinCode);
    EXPECT_FALSE(client.serverLost());
    // A repeated code raises no event but still counts as a sign of life: the 16 s of silence now
    // run from 9000, so the loss comes at 25000 and not at 24000.
    registered("QRS", 4, 9000);
    run(9000, 25000);
    EXPECT_EQ(wire.events.size(), 2u);
    client.tick(25000);
    ASSERT_EQ(wire.events.size(), 3u);   // 16 s after the last answer
    EXPECT_EQ(wire.events[2].type, SessionEvent::ServerLost);
    // The held code is dropped with the server. That is why the same code counts as new at 26000
    // and raises an event, while a repeat during normal hosting does not.
    EXPECT_TRUE(client.code().empty());

    // The same code coming back is reported again.
    registered("QRS", 4, 26000);
    ASSERT_EQ(wire.events.size(), 4u);
    EXPECT_EQ(wire.events[3].text, "QRS");
}

TEST_F(JoinClientTest, UnresolvedServerMeansAddressOnly) {
    // Port 0 makes the server unusable. Hosting then reports the loss at once instead of after 5 s
    // of silence, and later ticks send nothing.
    JoinCodeClient c(wire, kVersion, "127.0.0.1:0", false);
    EXPECT_FALSE(c.startHosting(0));
    ASSERT_EQ(wire.events.size(), 1u);
    EXPECT_EQ(wire.events[0].type, SessionEvent::ServerLost);
    c.tick(0);
    EXPECT_TRUE(wire.sent.empty());
}

TEST_F(JoinClientTest, HostPunchesTowardAnnouncedJoiners) {
    ASSERT_TRUE(client.startHosting(0));
    registered("AB7", 9, 0);
    wire.sent.clear();
    const Address joinerPub = addr(198, 51, 100, 1, 6000);
    const Address joinerLocal = addr(192, 168, 0, 3, 6000);
    deliver(encode(JoinNotifyMsg{77, joinerPub, joinerLocal}), kServer, 100);
    deliver(encode(JoinNotifyMsg{77, joinerPub, joinerLocal}), kServer, 120);   // same ticket
    deliver(encode(JoinNotifyMsg{78, joinerPub, joinerLocal}), kStranger, 120); // not the server
    EXPECT_EQ(client.punchEntryCount(), 1u);
    run(100, 400);
    auto punches = wire.take(JoinType::Punch);
    ASSERT_EQ(punches.size(), 6u);   // at 100, 200, 300 to both targets
    EXPECT_EQ(punches[0].to, joinerPub);
    EXPECT_EQ(punches[1].to, joinerLocal);
    // The entry lives 3 s from the first notice: 100 + 3000 = 3100, the last tick of this run. Had
    // the repeated notice at 120 renewed it, it would still be there.
    run(400, 3110);
    EXPECT_EQ(client.punchEntryCount(), 0u);

    // Only probes with an announced ticket are answered, and never an answer.
    wire.sent.clear();
    // The ticket is remembered after its punch entry has expired, and the answer goes to the
    // address the probe came from, even though that is neither announced address. Answering an
    // answer would let two peers echo each other without end.
    deliver(encode(PunchMsg{77, 0}), kStranger, 3200);
    deliver(encode(PunchMsg{77, 1}), kStranger, 3200);
    deliver(encode(PunchMsg{1234, 0}), kStranger, 3200);
    punches = wire.take(JoinType::Punch);
    ASSERT_EQ(punches.size(), 1u);
    EXPECT_EQ(punches[0].to, kStranger);
    PunchMsg p;
    ASSERT_TRUE(decode(punches[0].bytes.data(), punches[0].bytes.size(), p));
    EXPECT_EQ(p.ticket, 77u);
    EXPECT_EQ(p.reply, 1);

    // The 257th distinct ticket pushes out the oldest.
    for (uint32_t t = 1000; t < 1256; ++t) deliver(encode(JoinNotifyMsg{t, joinerPub, {}}), kServer, 4000);
    // Ticket 77 came first and 1000 to 1255 are 256 more, so the limit of 256 drops 77. Of the two
    // probes below, the one for 1000 alone gets an answer.
    EXPECT_EQ(client.recentTicketCount(), 256u);
    wire.sent.clear();
    deliver(encode(PunchMsg{77, 0}), kStranger, 4000);
    deliver(encode(PunchMsg{1000, 0}), kStranger, 4000);
    EXPECT_EQ(wire.count(JoinType::Punch), 1);
}

TEST_F(JoinClientTest, HostRelayEntries) {
    ASSERT_TRUE(client.startHosting(0));
    // An offer carries a port but no address: the relay is taken to be on the server's own IP.
    const Address relay{kServer.ip, 9100};
    deliver(encode(RelayOfferMsg{5, 9100, 0xAA}), kServer, 0);
    deliver(encode(RelayOfferMsg{5, 9200, 0xBB}), kServer, 0);   // same ticket: ignored
    deliver(encode(RelayOfferMsg{6, 9300, 0xCC}), kStranger, 0); // not the server
    EXPECT_EQ(client.relayEntryCount(), 1u);
    EXPECT_TRUE(client.isRelayAddress(relay));
    wire.sent.clear();
    run(0, 450);
    auto hellos = wire.take(JoinType::RelayHello);
    ASSERT_EQ(hellos.size(), 3u);   // 0, 200, 400
    EXPECT_EQ(hellos[0].to, relay);
    // The token is right but the sender is not the relay, so the entry stays unready and expires 5
    // s after its offer, at the tick at 5000.
    deliver(encode(RelayReadyMsg{0xAA}), kStranger, 450);   // wrong sender
    run(450, 5010);
    EXPECT_EQ(client.relayEntryCount(), 0u);   // never ready: gone after 5 s

    deliver(encode(RelayOfferMsg{7, 9100, 0xAB}), kServer, 6000);
    deliver(encode(RelayReadyMsg{0xAB}), relay, 6010);
    wire.sent.clear();
    // Runs almost 14 s past the offer, well over the 5 s limit, to show that a ready entry is
    // exempt from it.
    run(6010, 20000);
    EXPECT_EQ(client.relayEntryCount(), 1u);   // ready entries stay, and say no more hellos
    EXPECT_EQ(wire.count(JoinType::RelayHello), 0);
}

TEST_F(JoinClientTest, JoinDirectByPunch) {
    startJoin(client);
    client.tick(0);
    auto looks = wire.take(JoinType::Lookup);
    ASSERT_EQ(looks.size(), 1u);
    LookupMsg l;
    ASSERT_TRUE(decode(looks[0].bytes.data(), looks[0].bytes.size(), l));
    EXPECT_EQ(std::string(l.code, 3), "AB7");
    EXPECT_EQ(l.version, kVersion);
    EXPECT_EQ(l.nonce, nonce);
    EXPECT_EQ(l.local, wire.local);
    run(10, 1010);
    EXPECT_EQ(wire.take(JoinType::Lookup).size(), 2u);   // every 500 ms

    reply(client, 0, kHostLocal, 1010, 999);   // wrong nonce
    // The step numbers follow the join: 1 waits for the lookup answer, 2 punches, 3 asks for a
    // relay, 4 greets the relay, and 0 means no join is in progress.
    EXPECT_EQ(client.step(), 1);
    reply(client, 0, kHostLocal, 1020);
    EXPECT_EQ(client.step(), 2);
    ASSERT_EQ(client.punchTargets().size(), 2u);
    reply(client, 1, kHostLocal, 1030);   // after step 1: ignored
    // ConnectionLost is also what failure gives while no failure has been recorded, so here it
    // means the late refusal had no effect.
    EXPECT_EQ(client.failure(), Reason::ConnectionLost);
    // Rounds at 1020, 1120 and 1220 to two targets make six punches; the next round would be at
    // 1320, just outside the run.
    run(1020, 1320);
    auto punches = wire.take(JoinType::Punch);
    ASSERT_EQ(punches.size(), 6u);
    EXPECT_EQ(punches[0].to, kHostPub);
    EXPECT_EQ(punches[1].to, kHostLocal);

    deliver(encode(PunchMsg{41, 1}), kHostPub, 1330);   // another ticket
    client.tick(1330);
    EXPECT_TRUE(wire.connects.empty());
    // The connect goes to the address that answered, here the local one, although the public one
    // is punched first. A known target needs no grace period: this is 320 ms after punching began.
    deliver(encode(PunchMsg{42, 1}), kHostLocal, 1340);
    client.tick(1340);
    ASSERT_EQ(wire.connects.size(), 1u);
    EXPECT_EQ(wire.connects[0], kHostLocal);
    EXPECT_EQ(client.step(), 0);
    EXPECT_FALSE(client.joinedThroughRelay());
    wire.sent.clear();
    run(1350, 3000);
    EXPECT_TRUE(wire.sent.empty());
}

TEST_F(JoinClientTest, PunchTargetsSkipDuplicateAndInvalidLocal) {
    startJoin(client);
    // The local address equals the public one, so it is kept once. Below, port 0 is dropped as
    // invalid, while the same IP with another port counts as a second target.
    reply(client, 0, kHostPub, 0);
    EXPECT_EQ(client.punchTargets().size(), 1u);
    JoinCodeClient c2(wire, kVersion, "127.0.0.1", false);
    startJoin(c2);
    reply(c2, 0, Address{kHostLocal.ip, 0}, 0);
    EXPECT_EQ(c2.punchTargets().size(), 1u);
    JoinCodeClient c3(wire, kVersion, "127.0.0.1", false);
    startJoin(c3);
    reply(c3, 0, Address{kHostPub.ip, 27156}, 0);
    EXPECT_EQ(c3.punchTargets().size(), 2u);
}

TEST_F(JoinClientTest, StrangerPunchOnlyAfterGrace) {
    startJoin(client);
    reply(client, 0, kHostLocal, 0);
    // The ticket is right but the address is not a punch target, as can happen when a NAT maps the
    // host to another port for each destination. Such a sender is ignored until the grace period
    // is over, which leaves the known addresses time to answer first. The test needs kPunchGraceMs
    // to be above 500.
    deliver(encode(PunchMsg{42, 0}), kStranger, 500);
    client.tick(500);
    EXPECT_TRUE(wire.connects.empty());
    deliver(encode(PunchMsg{42, 0}), kStranger, JoinCodeClient::kPunchGraceMs);
    client.tick(JoinCodeClient::kPunchGraceMs);
    ASSERT_EQ(wire.connects.size(), 1u);
    EXPECT_EQ(wire.connects[0], kStranger);
}

TEST_F(JoinClientTest, LookupFailures) {
    // Status 200 has no meaning of its own and stands for any unknown refusal, which is treated
    // like 3.
    const std::pair<uint8_t, Reason> cases[] = {
        {1, Reason::NoSuchGame}, {2, Reason::DifferentVersion}, {3, Reason::TooManyTries}, {200, Reason::TooManyTries}};
    for (const auto& [status, reason] : cases) {
        JoinCodeClient c(wire, kVersion, "127.0.0.1", false);
        startJoin(c);
        reply(c, status, kHostLocal, 100);
        EXPECT_EQ(c.failure(), reason) << int(status);
        reply(c, 2, kHostLocal, 100);   // only the first failure counts
        EXPECT_EQ(c.failure(), reason) << int(status);
    }
    JoinCodeClient silent(wire, kVersion, "127.0.0.1", false);
    startJoin(silent);
    // Without an answer the lookup gives up after 5 s: the last tick here is at 4990 and still
    // shows no failure.
    for (uint32_t t = 0; t < 5000; t += 10) silent.tick(t);
    EXPECT_EQ(silent.failure(), Reason::ConnectionLost);
    silent.tick(5000);
    EXPECT_EQ(silent.failure(), Reason::ServerSilent);
}

TEST_F(JoinClientTest, NoPathThenRelayRequestTimesOut) {
    startJoin(client);
    reply(client, 0, kHostLocal, 0);
    // Punching lasts 3 s from the lookup answer. The tick at 2990 is still in step 2, the one at
    // 3000 moves on to the relay request.
    run(0, 3000);
    EXPECT_EQ(client.step(), 2);
    wire.sent.clear();
    client.tick(3000);
    EXPECT_EQ(client.step(), 3);
    client.tick(3010);
    auto reqs = wire.take(JoinType::RelayRequest);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].to, kServer);
    // Seven requests fit between 3020 and 6990, whether the first one left at 3000 or at 3010. The
    // 4 s limit runs from entering step 3, so 7000 is the first tick that fails.
    run(3020, 7000);
    EXPECT_EQ(wire.count(JoinType::RelayRequest), 7);   // every 500 ms
    EXPECT_EQ(client.failure(), Reason::ConnectionLost);
    client.tick(7000);
    EXPECT_EQ(client.failure(), Reason::Unreachable);
}

TEST_F(JoinClientTest, ForcedRelayPath) {
    JoinCodeClient c(wire, kVersion, "127.0.0.1", true);
    startJoin(c);
    reply(c, 0, kHostLocal, 0);
    EXPECT_EQ(c.step(), 3);
    for (uint32_t t = 0; t < 600; t += 10) c.tick(t);
    EXPECT_EQ(wire.count(JoinType::Punch), 0);   // no punch at all
    // Sent at 0 and 500; the last tick is at 590.
    EXPECT_EQ(wire.count(JoinType::RelayRequest), 2);

    const Address relay{kServer.ip, 9400};
    Bytes offer = encode(RelayOfferMsg{41, 9400, 0x77});   // another ticket
    c.handle(offer.data(), offer.size(), kServer, 600);
    EXPECT_EQ(c.step(), 3);
    offer = encode(RelayOfferMsg{42, 9400, 0x77});
    c.handle(offer.data(), offer.size(), kServer, 600);
    EXPECT_EQ(c.step(), 4);
    wire.sent.clear();
    for (uint32_t t = 600; t < 1100; t += 10) c.tick(t);
    // Greetings go out every 200 ms from the offer: 600, 800 and 1000.
    EXPECT_EQ(wire.count(JoinType::RelayHello), 3);
    Bytes ready = encode(RelayReadyMsg{0x77});
    c.handle(ready.data(), ready.size(), kStranger, 1100);   // not the relay
    c.tick(1100);
    EXPECT_TRUE(wire.connects.empty());
    // The same bytes that were ignored from the stranger are accepted from the relay's address, so
    // the sender matters as well as the token.
    c.handle(ready.data(), ready.size(), relay, 1110);
    c.tick(1110);
    ASSERT_EQ(wire.connects.size(), 1u);
    EXPECT_EQ(wire.connects[0], relay);
    EXPECT_TRUE(c.joinedThroughRelay());
}

TEST_F(JoinClientTest, RelayNeverReadyOrConnectFails) {
    JoinCodeClient c(wire, kVersion, "127.0.0.1", true);
    startJoin(c);
    reply(c, 0, kHostLocal, 0);
    Bytes offer = encode(RelayOfferMsg{42, 9400, 0x77});
    c.handle(offer.data(), offer.size(), kServer, 100);
    // The joiner waits 3 s for the relay, counted from the offer at 100, so it fails at 3100. This
    // is shorter than the 5 s a host keeps an unready entry.
    for (uint32_t t = 100; t < 3100; t += 10) c.tick(t);
    EXPECT_EQ(c.failure(), Reason::ConnectionLost);
    c.tick(3100);
    EXPECT_EQ(c.failure(), Reason::Unreachable);

    wire.connectOk = false;
    JoinCodeClient d(wire, kVersion, "127.0.0.1", false);
    startJoin(d);
    reply(d, 0, kHostLocal, 0);
    // A probe works as well as an answer to show that the path is open. The connect it leads to is
    // refused by the wire, and the join then fails at once rather than going on to the relay.
    Bytes punch = encode(PunchMsg{42, 0});
    d.handle(punch.data(), punch.size(), kHostPub, 10);
    d.tick(10);
    EXPECT_EQ(d.failure(), Reason::Unreachable);
}
