// The network session over ENet on loopback, real sockets, ephemeral ports.
#include "net/session.hpp"
#include "net_test_util.hpp"
#include "rendezvous_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace net;

namespace {

constexpr uint32_t kVersion = 0x1234ABCD;

Session::Config config(int players = 6, uint32_t version = kVersion) {
    Session::Config c;
    c.maxPlayers = players;
    c.version = version;
    return c;
}

void startHost(Peer& host) {
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    ASSERT_EQ(host.session.state(), Session::Hosting);
    ASSERT_NE(host.session.localPort(), 0);
    EXPECT_EQ(host.session.address(), "port " + std::to_string(host.session.localPort()));
}

std::string target(const Peer& host) { return "127.0.0.1:" + std::to_string(host.session.localPort()); }

void joinAndWait(Peer& host, Peer& client) {
    std::string error;
    ASSERT_TRUE(client.session.join(target(host), 27155, error)) << error;
    EXPECT_EQ(client.session.state(), Session::Joining);
    const size_t before = host.events.size();
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] {
        return client.find(SessionEvent::Connected) && host.find(SessionEvent::Joined, before);
    }));
}

const SessionEvent* packetOf(const Peer& p, size_t size) {
    for (const auto& e : p.events)
        if (e.type == SessionEvent::Packet && e.data.size() == size) return &e;
    return nullptr;
}

} // namespace

TEST(Session, JoinByAddressAndDeliver) {
    Peer host(config()), a(config()), b(config());
    startHost(host);
    joinAndWait(host, a);
    joinAndWait(host, b);
    ASSERT_NE(host.find(SessionEvent::Joined), nullptr);
    const SessionEvent joined = *host.find(SessionEvent::Joined);   // events grows below
    const SessionEvent* ja = &joined;
    EXPECT_EQ(ja->player, 1);
    EXPECT_EQ(ja->text.rfind("127.0.0.1:", 0), 0u);
    EXPECT_FALSE(ja->viaRelay);
    EXPECT_EQ(a.find(SessionEvent::Connected)->text, target(host));
    EXPECT_EQ(a.session.state(), Session::ConnectedState);
    EXPECT_EQ(host.session.connectedCount(), 2);
    EXPECT_TRUE(a.session.joinCode().empty());

    // Reliable and unreliable both ways; broadcast leaves out the one asked.
    a.session.sendToHost(std::vector<uint8_t>(10, 1), true);
    a.session.sendToHost(std::vector<uint8_t>(11, 2), false);
    host.session.sendTo(1, std::vector<uint8_t>(12, 3), true);
    host.session.sendTo(1, std::vector<uint8_t>(13, 4), false);
    host.session.sendTo(0, std::vector<uint8_t>(14, 5), true);   // slot 0 is the host itself
    host.session.broadcast(std::vector<uint8_t>(15, 6), true, 2);
    host.session.broadcast(std::vector<uint8_t>(16, 7), false, -1);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &a, &b}), [&] {
        return packetOf(host, 10) && packetOf(host, 11) && packetOf(a, 12) && packetOf(a, 13) && packetOf(a, 15) &&
               packetOf(a, 16) && packetOf(b, 16);
    }));
    EXPECT_EQ(packetOf(host, 10)->player, 1);
    EXPECT_EQ(packetOf(host, 10)->data, std::vector<uint8_t>(10, 1));
    EXPECT_EQ(packetOf(b, 15), nullptr);
    EXPECT_EQ(packetOf(a, 14), nullptr);
    EXPECT_EQ(packetOf(b, 14), nullptr);

    const PeerStats st = host.session.peerStats(1);
    EXPECT_TRUE(st.valid);
    EXPECT_EQ(st.address, ja->text);
    EXPECT_EQ(st.throttle, 32u);
    EXPECT_FALSE(host.session.peerStats(0).valid);
    EXPECT_FALSE(host.session.peerStats(200).valid);
    EXPECT_TRUE(a.session.peerStats(0).valid);
    const TrafficCounters t = host.session.takeTrafficCounters();
    EXPECT_GT(t.bytesSent, 0u);
    EXPECT_GT(t.packetsReceived, 0u);
    EXPECT_EQ(host.session.takeTrafficCounters().bytesSent, 0u);
}

TEST(Session, LeaveAndCloseReasons) {
    Peer host(config()), a(config()), b(config());
    startHost(host);
    joinAndWait(host, a);
    joinAndWait(host, b);
    const std::string aText = host.find(SessionEvent::Joined)->text;
    a.session.close();
    EXPECT_EQ(a.session.state(), Session::Idle);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &b}), [&] { return host.find(SessionEvent::Left); }));
    const SessionEvent* left = host.find(SessionEvent::Left);
    EXPECT_EQ(left->player, 1);
    EXPECT_EQ(left->reason, Reason::Left);
    EXPECT_EQ(left->text, aText);
    EXPECT_EQ(host.session.connectedCount(), 1);

    const std::string hostText = target(host);
    host.session.close();
    EXPECT_EQ(host.session.state(), Session::Idle);
    ASSERT_TRUE(pumpUntil(pollAll({&b}), [&] { return b.find(SessionEvent::Closed); }));
    const SessionEvent* closed = b.find(SessionEvent::Closed);
    EXPECT_EQ(closed->reason, Reason::HostClosed);
    EXPECT_FALSE(closed->neverConnected);
    EXPECT_EQ(closed->text, hostText);
    EXPECT_EQ(b.session.state(), Session::Idle);

    // Closing an idle session is harmless, twice too.
    host.session.close();
    host.session.close();
    EXPECT_EQ(host.session.takeTrafficCounters().bytesSent, 0u);
}

TEST(Session, RefusalsCarryTheirReason) {
    struct Case {
        int hostPlayers;
        uint32_t clientVersion;
        Reason want;
    };
    // A wrong version to a full host is refused for being full.
    const Case cases[] = {{1, kVersion, Reason::ServerFull},
                          {6, kVersion + 1, Reason::DifferentVersion},
                          {1, kVersion + 1, Reason::ServerFull}};
    for (const Case& c : cases) {
        Peer host(config(c.hostPlayers)), client(config(6, c.clientVersion));
        startHost(host);
        std::string error;
        ASSERT_TRUE(client.session.join(target(host), 27155, error));
        bool sent = false;
        ASSERT_TRUE(pumpUntil(
            [&] {
                host.poll();
                client.poll();
                // A refused peer's packets must produce nothing on the host.
                if (!sent && client.session.state() == Session::ConnectedState) {
                    client.session.sendToHost({1, 2, 3}, true);
                    sent = true;
                }
            },
            [&] { return client.find(SessionEvent::Closed) != nullptr; }));
        const SessionEvent* refused = host.find(SessionEvent::Refused);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->reason, c.want);
        EXPECT_NE(client.find(SessionEvent::Connected), nullptr);
        const SessionEvent* closed = client.find(SessionEvent::Closed);
        EXPECT_EQ(closed->reason, c.want);
        EXPECT_FALSE(closed->neverConnected);
        for (int i = 0; i < 20; ++i) host.poll();
        EXPECT_EQ(host.count(SessionEvent::Packet), 0);
        EXPECT_EQ(host.count(SessionEvent::Left), 0);
        EXPECT_EQ(host.session.connectedCount(), 0);
    }
}

TEST(Session, SixthJoinedPlayerIsRefused) {
    Peer host(config(6));
    startHost(host);
    std::vector<std::unique_ptr<Peer>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<Peer>(config()));
        joinAndWait(host, *clients.back());
    }
    EXPECT_EQ(host.session.connectedCount(), 5);
    Peer extra(config());
    std::string error;
    ASSERT_TRUE(extra.session.join(target(host), 27155, error));
    ASSERT_TRUE(pumpUntil(pollAll({&host, &extra}), [&] { return extra.find(SessionEvent::Closed); }));
    EXPECT_EQ(extra.find(SessionEvent::Closed)->reason, Reason::ServerFull);
}

TEST(Session, DroppedPeerHearsTheReasonAndIsForgotten) {
    Peer host(config()), a(config());
    startHost(host);
    joinAndWait(host, a);
    host.session.drop(1, Reason::DifferentVersion);
    EXPECT_EQ(host.session.connectedCount(), 0);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &a}), [&] { return a.find(SessionEvent::Closed); }));
    EXPECT_EQ(a.find(SessionEvent::Closed)->reason, Reason::DifferentVersion);
    for (int i = 0; i < 20; ++i) host.poll();
    EXPECT_EQ(host.count(SessionEvent::Left), 0);
}

TEST(Session, DeadAddressTimesOut) {
    uint16_t port = 0;
    const int fd = openLoopbackUdp(port);   // a port where nobody will answer
    ASSERT_GE(fd, 0);
    ::close(fd);
    Peer client(config());
    std::string error;
    ASSERT_TRUE(client.session.join("127.0.0.1:" + std::to_string(port), 27155, error));
    ASSERT_TRUE(pumpUntil(pollAll({&client}), [&] { return client.find(SessionEvent::Closed); }, 15.0));
    const SessionEvent* closed = client.find(SessionEvent::Closed);
    EXPECT_TRUE(closed->neverConnected);
    EXPECT_EQ(closed->reason, Reason::ConnectionLost);
    EXPECT_EQ(closed->text, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(client.session.state(), Session::Idle);
}

TEST(Session, BadAddressesAndBusyPort) {
    Peer client(config());
    for (const char* t : {"", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:0", ":27155", "127.0.0.1:80x"}) {
        std::string error;
        EXPECT_FALSE(client.session.join(t, 27155, error)) << t;
        EXPECT_EQ(error, std::string("bad address '") + t + "'");
        EXPECT_EQ(client.session.state(), Session::Idle);
    }
    Peer a(config()), b(config());
    startHost(a);
    std::string error;
    EXPECT_FALSE(b.session.host(a.session.localPort(), error));
    EXPECT_EQ(error, "could not open UDP port " + std::to_string(a.session.localPort()) + " (already in use?)");
    EXPECT_EQ(b.session.state(), Session::Idle);
}

TEST(Session, OversizePacketsAreRefused) {
    Peer host(config());
    Session::Config big = config();
    big.maxPacketSize = 1 << 20;
    Peer client(big);
    startHost(host);
    joinAndWait(host, client);
    client.session.sendToHost(std::vector<uint8_t>(64 * 1024, 9), false);
    client.session.sendToHost(std::vector<uint8_t>(100, 8), true);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] { return packetOf(host, 100); }));
    for (int i = 0; i < 50; ++i) host.poll(), client.poll();
    EXPECT_EQ(packetOf(host, 64 * 1024), nullptr);
    EXPECT_EQ(host.count(SessionEvent::Packet), 1);
}
