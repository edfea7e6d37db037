// Joining by code on loopback against the test join-code server.
#include "net/join_code.hpp"
#include "net/name_lookup.hpp"
#include "net/session.hpp"
#include "net_test_util.hpp"
#include "rendezvous_server.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <set>

using namespace net;

namespace {

// The server and the peers use the same version unless a test passes another; a lookup with
// kVersion + 1 ends in DifferentVersion.
constexpr uint32_t kVersion = 0x600DF00D;

// The defaults describe a peer that matches the server and may connect directly; a test overrides
// only what it is about.
Session::Config config(const RendezvousServer& server, bool forceRelay = false, uint32_t version = kVersion) {
    Session::Config c;
    c.maxPlayers = 6;
    c.version = version;
    c.rendezvous = server.text();
    c.forceRelay = forceRelay;
    return c;
}

// Each test gets a new fixture. The server is declared before the host because the host's config
// reads the server's address, and it is destroyed after the host for the same reason of order.
struct JoinByCode : ::testing::Test {
    RendezvousServer server{kVersion};
    Peer host{config(server)};

    // The returned function holds a reference to the joiner, so it must not outlive it. One round
    // polls server, host and joiner once, all on the test's thread.
    std::function<void()> pump(Peer& joiner) {
        return [this, &joiner] {
            server.poll();
            host.poll();
            joiner.poll();
        };
    }

    // Starts hosting and polls until the server has handed out a code. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value; on failure it returns an empty
    // string, which the caller has to check.
    std::string hostAndGetCode() {
        std::string error;
        EXPECT_TRUE(host.session.host(0, error)) << error;
        EXPECT_TRUE(pumpUntil(
            [this] {
                server.poll();
                host.poll();
            },
            [this] { return host.find(SessionEvent::JoinCode) != nullptr; }));
        // The pointer leads into the host's events, so the text is copied out before another poll
        // can add to them.
        const SessionEvent* ev = host.find(SessionEvent::JoinCode);
        return ev ? ev->text : std::string();
    }

    // Lower case with a dash: the session normalises it.
    static std::string typed(const std::string& code) {
        // "AB7" becomes "a-b7": letters are lowered, digits stay, and the dash goes in after the
        // first character.
        std::string t;
        for (char c : code) t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The code must not be empty, since substr(1) throws on an empty string; DirectPath
        // asserts a length of 3 first.
        return t.substr(0, 1) + "-" + t.substr(1);
    }
};

} // namespace

TEST_F(JoinByCode, DirectPath) {
    const std::string code = hostAndGetCode();
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(host.session.joinCode(), code);
    Peer joiner(config(server));
    std::string error;
    ASSERT_TRUE(joiner.session.join(typed(code), 27155, error)) << error;
    EXPECT_EQ(joiner.session.state(), Session::Joining);
    // The address is the normalised code, not the text with lower case and dash that was passed
    // in.
    EXPECT_EQ(joiner.session.address(), code);
    // Waits for both sides, because each session reports the connection in its own event list and
    // either may come first.
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] {
        return joiner.find(SessionEvent::Connected) && host.find(SessionEvent::Joined);
    }));
    EXPECT_FALSE(joiner.find(SessionEvent::Connected)->viaRelay);
    EXPECT_EQ(joiner.find(SessionEvent::Connected)->text, code);
    EXPECT_FALSE(host.find(SessionEvent::Joined)->viaRelay);
    EXPECT_EQ(server.relaysOpened(), 0);
    // Only the hosting side has a join code to show; the joiner used one but owns none.
    EXPECT_TRUE(joiner.session.joinCode().empty());

    joiner.session.sendToHost({4, 5, 6}, true);
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] { return host.find(SessionEvent::Packet) != nullptr; }));

    // Closing the host withdraws its registration.
    EXPECT_EQ(server.registrations(), 1);
    host.session.close();
    // The server has to be polled on after the close, or it would not read the message that
    // withdraws the registration.
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] { return server.registrations() == 0; }));
}

TEST_F(JoinByCode, ForcedThroughTheRelay) {
    const std::string code = hostAndGetCode();
    // Only the joiner is told to use the relay. The host keeps its default config and still has to
    // end up on the relay with it.
    Peer joiner(config(server, true));
    std::string error;
    ASSERT_TRUE(joiner.session.join(code, 27155, error)) << error;
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] {
        return joiner.find(SessionEvent::Connected) && host.find(SessionEvent::Joined);
    }));
    EXPECT_TRUE(joiner.find(SessionEvent::Connected)->viaRelay);
    EXPECT_TRUE(host.find(SessionEvent::Joined)->viaRelay);
    // The first joiner is player 1 on the host, while the host is player 0 on the joiner.
    EXPECT_TRUE(host.session.peerStats(1).viaRelay);
    EXPECT_TRUE(joiner.session.peerStats(0).viaRelay);
    EXPECT_EQ(server.relaysOpened(), 1);

    // Game traffic goes through the relay both ways.
    const int before = server.datagramsForwarded();
    joiner.session.sendToHost({1, 2}, true);
    host.session.sendTo(1, {3, 4, 5}, false);
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] {
        return host.find(SessionEvent::Packet) && joiner.find(SessionEvent::Packet);
    }));
    EXPECT_GT(server.datagramsForwarded(), before);
}

TEST_F(JoinByCode, ThroughTheRelayAtTenPercentLoss) {
    // Everything that reaches the server and the relay, both ways, loses
    // one datagram in ten: registration, lookup, relay set-up and play.
    server.setLoss(0.10, 2024);
    const std::string code = hostAndGetCode();
    ASSERT_EQ(code.size(), 3u);
    Peer joiner(config(server, true));
    std::string error;
    ASSERT_TRUE(joiner.session.join(code, 27155, error)) << error;
    // The limit of 15.0 leaves time for lost datagrams to be sent again.
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] {
        return joiner.find(SessionEvent::Connected) && host.find(SessionEvent::Joined);
    }, 15.0)) << "lost " << server.lost();
    EXPECT_TRUE(joiner.find(SessionEvent::Connected)->viaRelay);
    EXPECT_EQ(joiner.find(SessionEvent::Closed), nullptr);
    // Reliable messages arrive, all of them and in order, both ways.
    for (uint8_t i = 0; i < 30; ++i) {
        // The first byte numbers the message and the size tells the direction: 2 bytes go to the
        // host, 3 bytes to the joiner.
        joiner.session.sendToHost({i, 1}, true);
        host.session.sendTo(1, {i, 2, 2}, true);
    }
    // Collects the first byte of the packets of one size in order of arrival, so a correct run
    // gives 0, 1, 2 up to 29.
    auto inOrder = [](const Peer& p, size_t size) {
        std::vector<uint8_t> seen;
        for (const auto& e : p.events)
            if (e.type == SessionEvent::Packet && e.data.size() == size) seen.push_back(e.data[0]);
        return seen;
    };
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] { return inOrder(host, 2).size() == 30 && inOrder(joiner, 3).size() == 30; },
                          15.0));
    for (uint8_t i = 0; i < 30; ++i) {
        EXPECT_EQ(inOrder(host, 2)[i], i);
        EXPECT_EQ(inOrder(joiner, 3)[i], i);
    }
    // Without a datagram really lost, the checks above would say nothing about loss.
    EXPECT_GT(server.lost(), 0);
    EXPECT_EQ(joiner.session.state(), Session::ConnectedState);
}

TEST_F(JoinByCode, FailuresEndTheJoin) {
    const std::string code = hostAndGetCode();
    // The host may have been given "222" itself; then "333" is the code that nobody holds.
    const std::string unknown = code == "222" ? "333" : "222";
    struct Case {
        std::string target;
        uint32_t version;
        int limit;
        Reason want;
    };
    // Each row spoils one thing in a join that would otherwise work: the code, the version, or the
    // number of lookups the server allows.
    const Case cases[] = {{unknown, kVersion, 20, Reason::NoSuchGame},
                          {code, kVersion + 1, 20, Reason::DifferentVersion},
                          {code, kVersion, 0, Reason::TooManyTries}};
    for (const Case& c : cases) {
        // The server lives through all the cases, so the limit is set again for each one.
        server.lookupLimit = c.limit;
        // A new Peer starts with an empty event list, so the Closed event found belongs to this
        // case.
        Peer joiner(config(server, false, c.version));
        std::string error;
        ASSERT_TRUE(joiner.session.join(c.target, 27155, error)) << error;
        ASSERT_TRUE(pumpUntil(pump(joiner), [&] { return joiner.find(SessionEvent::Closed) != nullptr; }));
        const SessionEvent* closed = joiner.find(SessionEvent::Closed);
        EXPECT_EQ(closed->reason, c.want) << c.target;
        // The join failed while the code was being looked up, before there was a connection to the
        // host.
        EXPECT_TRUE(closed->neverConnected);
        EXPECT_EQ(closed->text, c.target);
        EXPECT_EQ(joiner.session.state(), Session::Idle);
    }
}

TEST_F(JoinByCode, AddressesAndUnknownServers) {
    // With a server configured, a dotted address still joins directly.
    std::string error;
    ASSERT_TRUE(host.session.host(0, error));
    Peer joiner(config(server));
    // The text with dots and a port is taken as an address, even though this joiner has a
    // join-code server configured.
    ASSERT_TRUE(joiner.session.join("127.0.0.1:" + std::to_string(host.session.localPort()), 27155, error));
    ASSERT_TRUE(pumpUntil(pump(joiner), [&] { return joiner.find(SessionEvent::Connected) != nullptr; }));

    Session::Config none;
    none.version = kVersion;
    // Port 0 makes the server's address unusable from the start. A join by code then fails inside
    // join() with an error text, while host() succeeds and reports the loss as an event.
    none.rendezvous = "127.0.0.1:0";
    Peer lost(none);
    EXPECT_FALSE(lost.session.join("ABC", 27155, error));
    EXPECT_EQ(error, "join-code server '127.0.0.1:0' not found");
    ASSERT_TRUE(lost.session.host(0, error));   // hosting goes on by address
    lost.poll();
    const SessionEvent* ev = lost.find(SessionEvent::ServerLost);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->reason, Reason::ServerSilent);
    EXPECT_EQ(ev->text, "127.0.0.1:0");
    EXPECT_EQ(lost.session.state(), Session::Hosting);
    EXPECT_TRUE(lost.session.joinCode().empty());
}

TEST_F(JoinByCode, TheServersNameIsLookedUpBesideTheFrame) {
    // Host and joiner name the server; the system's resolver knows the name.
    const std::string named = "localhost:" + std::to_string(server.port());
    Session::Config c = config(server);
    c.rendezvous = named;
    // A host of its own, because the fixture's host names the server by server.text(); that one is
    // not started here.
    Peer namedHost(c);
    std::string error;
    ASSERT_TRUE(namedHost.session.host(0, error)) << error;
    ASSERT_TRUE(pumpUntil(
        [&] {
            server.poll();
            namedHost.poll();
        },
        [&] { return namedHost.find(SessionEvent::JoinCode) != nullptr; }));
    // Copied as a string, since later polls add to the events that the pointer leads into.
    const std::string code = namedHost.find(SessionEvent::JoinCode)->text;
    Peer joiner(c);
    ASSERT_TRUE(joiner.session.join(code, 27155, error)) << error;
    ASSERT_TRUE(pumpUntil(
        [&] {
            server.poll();
            namedHost.poll();
            joiner.poll();
        },
        [&] { return joiner.find(SessionEvent::Connected) != nullptr; }));

    // A server name that is not found: the join ends, hosting goes on by
    // address; a name server that never answers ends both at the deadline.
    struct Case {
        bool answers;
        Reason joinWant;
    };
    // The first case is answered with NotFound; in the second no answer comes, so the wait ends at
    // the 300 ms set in lookupMs.
    for (const Case& k : {Case{true, Reason::CodeServerNotFound}, Case{false, Reason::NameServerSilent}}) {
        // Declared before the peers, so it is destroyed after the sessions that use its resolver.
        GatedResolver nameServer;
        Session::Config lost = config(server);
        lost.rendezvous = "codes.example";
        lost.resolver = nameServer.resolver();
        lost.lookupMs = 300;
        if (k.answers) nameServer.answer(LookupResult::NotFound);
        // Joiner and host share one config, so the same failed lookup shows both outcomes: the
        // joiner goes back to Idle, the host stays in Hosting.
        Peer j(lost), h(lost);
        ASSERT_TRUE(j.session.join("ABC", 27155, error)) << error;
        ASSERT_TRUE(h.session.host(0, error)) << error;
        ASSERT_TRUE(pumpUntil(pollAll({&j, &h}), [&] {
            return j.find(SessionEvent::Closed) != nullptr && h.find(SessionEvent::ServerLost) != nullptr;
        }));
        EXPECT_EQ(j.find(SessionEvent::Closed)->reason, k.joinWant);
        EXPECT_EQ(j.find(SessionEvent::Closed)->text, "ABC");
        EXPECT_EQ(j.session.state(), Session::Idle);
        EXPECT_EQ(h.find(SessionEvent::ServerLost)->text, "codes.example");
        EXPECT_EQ(h.session.state(), Session::Hosting);
    }
}

TEST(JoinNonce, EveryJoinDrawsAFreshNonce) {
    // Joins started back to back, within the same millisecond and on a
    // reused socket, must still not be told apart by their nonce alone.
    uint16_t port = 0;
    // A bare socket stands in for the server. It gives no replies; the lookups wait in it until
    // they are read below.
    const int fd = openLoopbackUdp(port);
    ASSERT_GE(fd, 0);
    Session::Config c;
    c.version = kVersion;
    c.rendezvous = "127.0.0.1:" + std::to_string(port);
    // One session serves all the joins, so a nonce that was fixed per session would repeat.
    Session session(c);
    std::set<uint32_t> nonces;
    constexpr int kJoins = 16;
    for (int i = 0; i < kJoins; ++i) {
        std::string error;
        ASSERT_TRUE(session.join("AB7", 27155, error)) << error;
        std::vector<SessionEvent> events;
        session.poll(events);   // the first lookup goes out
        session.close();
    }
    std::vector<uint8_t> buf(256);
    int lookups = 0;
    // Stops at 16 lookups or after 200 reads. An empty read waits 1 ms, so a missing lookup fails
    // the test after a short time instead of hanging it.
    for (int tries = 0; tries < 200 && lookups < kJoins; ++tries) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        LookupMsg m;
        // Datagrams of another type are passed over, so only lookups are counted.
        if (joinDatagramType(buf.data(), static_cast<size_t>(n)) != static_cast<uint8_t>(JoinType::Lookup) ||
            !decode(buf.data(), static_cast<size_t>(n), m))
            continue;
        ++lookups;
        nonces.insert(m.nonce);
    }
    ::close(fd);
    EXPECT_EQ(lookups, kJoins);
    // The set drops duplicates, so 16 entries from 16 lookups mean that no nonce was drawn twice.
    EXPECT_EQ(nonces.size(), static_cast<size_t>(kJoins));
}
