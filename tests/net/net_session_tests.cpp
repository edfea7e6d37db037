// The network session over ENet on loopback, real sockets, ephemeral ports.
#include "net/session.hpp"
#include "net_test_util.hpp"
#include "rendezvous_server.hpp"

#include "tests/platform/support.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace net;

namespace {

// Host and client must agree on this value; a client with kVersion + 1 is refused unless the host
// is full already.
constexpr uint32_t kVersion = 0x1234ABCD;

// The player count includes the host: 6 leaves room for five clients and 1 leaves room for none.
Session::Config config(int players = 6, uint32_t version = kVersion) {
    Session::Config c;
    c.maxPlayers = players;
    c.version = version;
    return c;
}

// Port 0 lets the system pick a free port, so tests do not collide. A failed ASSERT leaves only
// this helper; the calling test goes on.
void startHost(Peer& host) {
    std::string error;
    ASSERT_TRUE(host.session.host(0, error)) << error;
    ASSERT_EQ(host.session.state(), Session::Hosting);
    ASSERT_NE(host.session.localPort(), 0);
    EXPECT_EQ(host.session.address(), "port " + std::to_string(host.session.localPort()));
}

// Call it once the host is hosting, because the port is not known before.
std::string target(const Peer& host) { return "127.0.0.1:" + std::to_string(host.session.localPort()); }

void joinAndWait(Peer& host, Peer& client) {
    std::string error;
    ASSERT_TRUE(client.session.join(target(host), 27155, error)) << error;
    EXPECT_EQ(client.session.state(), Session::Joining);
    // The host may already hold a Joined event from an earlier client. Searching from here on
    // makes the wait end only for the new one.
    const size_t before = host.events.size();
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] {
        return client.find(SessionEvent::Connected) && host.find(SessionEvent::Joined, before);
    }));
}

// Tests give each packet a size of its own and recognise it by that. The pointer leads into the
// events and goes stale when another poll adds to them; null means no such packet yet.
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
    // rfind from position 0 tests for a prefix. The client's port is picked by the system, so only
    // the part before it can be compared.
    EXPECT_EQ(ja->text.rfind("127.0.0.1:", 0), 0u);
    EXPECT_FALSE(ja->viaRelay);
    EXPECT_EQ(a.find(SessionEvent::Connected)->text, target(host));
    EXPECT_EQ(a.session.state(), Session::ConnectedState);
    // Counts the two clients and not the host itself.
    EXPECT_EQ(host.session.connectedCount(), 2);
    EXPECT_TRUE(a.session.joinCode().empty());

    // Reliable and unreliable both ways; broadcast leaves out the one asked.
    a.session.sendToHost(std::vector<uint8_t>(10, 1), true);
    a.session.sendToHost(std::vector<uint8_t>(11, 2), false);
    host.session.sendTo(1, std::vector<uint8_t>(12, 3), true);
    host.session.sendTo(1, std::vector<uint8_t>(13, 4), false);
    host.session.sendTo(0, std::vector<uint8_t>(14, 5), true);   // slot 0 is the host itself
    // The last argument is the player left out: 2 is b, so only a gets the 15 bytes. With -1
    // below, nobody is left out.
    host.session.broadcast(std::vector<uint8_t>(15, 6), true, 2);
    host.session.broadcast(std::vector<uint8_t>(16, 7), false, -1);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &a, &b}), [&] {
        return packetOf(host, 10) && packetOf(host, 11) && packetOf(a, 12) && packetOf(a, 13) && packetOf(a, 15) &&
               packetOf(a, 16) && packetOf(b, 16);
    }));
    EXPECT_EQ(packetOf(host, 10)->player, 1);
    EXPECT_EQ(packetOf(host, 10)->data, std::vector<uint8_t>(10, 1));
    // Absence is checked after the wait, when the 16-byte packet sent later has already arrived,
    // so a wrongly sent packet had time to show up.
    EXPECT_EQ(packetOf(b, 15), nullptr);
    EXPECT_EQ(packetOf(a, 14), nullptr);
    EXPECT_EQ(packetOf(b, 14), nullptr);

    const PeerStats st = host.session.peerStats(1);
    EXPECT_TRUE(st.valid);
    EXPECT_EQ(st.address, ja->text);
    EXPECT_EQ(st.throttle, 32u);
    // On the host, player 0 is itself and has no peer behind it; 200 is beyond the players. Both
    // must come back as not valid. On a client, player 0 is the host and is valid.
    EXPECT_FALSE(host.session.peerStats(0).valid);
    EXPECT_FALSE(host.session.peerStats(200).valid);
    EXPECT_TRUE(a.session.peerStats(0).valid);
    const TrafficCounters t = host.session.takeTrafficCounters();
    EXPECT_GT(t.bytesSent, 0u);
    EXPECT_GT(t.packetsReceived, 0u);
    // Taking the counters sets them back to zero, and no poll lies between the two calls, so the
    // second one reads 0.
    EXPECT_EQ(host.session.takeTrafficCounters().bytesSent, 0u);
}

TEST(Session, LeaveAndCloseReasons) {
    Peer host(config()), a(config()), b(config());
    startHost(host);
    joinAndWait(host, a);
    joinAndWait(host, b);
    // Kept now as a copy, to compare with the text of the Left event later.
    const std::string aText = host.find(SessionEvent::Joined)->text;
    a.session.close();
    EXPECT_EQ(a.session.state(), Session::Idle);
    // The closed client is no longer polled, so close() itself must have sent its goodbye.
    ASSERT_TRUE(pumpUntil(pollAll({&host, &b}), [&] { return host.find(SessionEvent::Left); }));
    const SessionEvent* left = host.find(SessionEvent::Left);
    EXPECT_EQ(left->player, 1);
    EXPECT_EQ(left->reason, Reason::Left);
    EXPECT_EQ(left->text, aText);
    EXPECT_EQ(host.session.connectedCount(), 1);

    // Read before the close, since the text needs the port the host is listening on.
    const std::string hostText = target(host);
    host.session.close();
    EXPECT_EQ(host.session.state(), Session::Idle);
    // Only b is polled. The host's close() has to get the reason out without further polls of its
    // own.
    ASSERT_TRUE(pumpUntil(pollAll({&b}), [&] { return b.find(SessionEvent::Closed); }));
    const SessionEvent* closed = b.find(SessionEvent::Closed);
    EXPECT_EQ(closed->reason, Reason::HostClosed);
    // b had been connected, so this is the end of a game and not a failed join.
    EXPECT_FALSE(closed->neverConnected);
    EXPECT_EQ(closed->text, hostText);
    EXPECT_EQ(b.session.state(), Session::Idle);

    // Closing an idle session is harmless, twice too.
    host.session.close();
    host.session.close();
    // An idle session answers with zero counters.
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
    // Each case has its own host and client, so the event counts at the end belong to one refusal
    // alone.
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
                    // Sent once, in the short time when the client counts itself as connected but
                    // the refusal has not reached it.
                    client.session.sendToHost({1, 2, 3}, true);
                    sent = true;
                }
            },
            [&] { return client.find(SessionEvent::Closed) != nullptr; }));
        const SessionEvent* refused = host.find(SessionEvent::Refused);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->reason, c.want);
        // The refusal comes after the connection is made: the client first sees Connected, then
        // Closed with the reason. That is why neverConnected is false below.
        EXPECT_NE(client.find(SessionEvent::Connected), nullptr);
        const SessionEvent* closed = client.find(SessionEvent::Closed);
        EXPECT_EQ(closed->reason, c.want);
        EXPECT_FALSE(closed->neverConnected);
        // These extra polls give a late packet or disconnect the chance to appear before its
        // absence is checked.
        for (int i = 0; i < 20; ++i) host.poll();
        EXPECT_EQ(host.count(SessionEvent::Packet), 0);
        // A refused client did not join, so its going must not be reported as a player leaving.
        EXPECT_EQ(host.count(SessionEvent::Left), 0);
        EXPECT_EQ(host.session.connectedCount(), 0);
    }
}

TEST(Session, SixthJoinedPlayerIsRefused) {
    Peer host(config(6));
    startHost(host);
    // Held by pointer, so a Peer keeps its place in memory when the vector grows.
    std::vector<std::unique_ptr<Peer>> clients;
    // Five clients and the host fill the 6 places, so the next client is one too many.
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
    // The place is free as soon as drop() returns, before another poll.
    EXPECT_EQ(host.session.connectedCount(), 0);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &a}), [&] { return a.find(SessionEvent::Closed); }));
    EXPECT_EQ(a.find(SessionEvent::Closed)->reason, Reason::DifferentVersion);
    // The disconnect of the dropped client still arrives at the host; it must not turn into a Left
    // event, as the host ended that connection itself.
    for (int i = 0; i < 20; ++i) host.poll();
    EXPECT_EQ(host.count(SessionEvent::Left), 0);
}

TEST(Session, DeadAddressTimesOut) {
    uint16_t port = 0;
    // Binding and closing a socket yields a port that was free a moment ago, so the join is sent
    // to a real address without a listener.
    const int fd = openLoopbackUdp(port);   // a port where nobody will answer
    ASSERT_GE(fd, 0);
    ::close(fd);
    Peer client(config());
    std::string error;
    ASSERT_TRUE(client.session.join("127.0.0.1:" + std::to_string(port), 27155, error));
    // Nothing refuses the join here, so it ends only when the connection attempt runs out of time;
    // hence the longer limit of 15.0.
    ASSERT_TRUE(pumpUntil(pollAll({&client}), [&] { return client.find(SessionEvent::Closed); }, 15.0));
    const SessionEvent* closed = client.find(SessionEvent::Closed);
    EXPECT_TRUE(closed->neverConnected);
    EXPECT_EQ(closed->reason, Reason::ConnectionLost);
    EXPECT_EQ(closed->text, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(client.session.state(), Session::Idle);
}

TEST(Session, BadAddressesAndBusyPort) {
    Peer client(config());
    // Covers an empty text, a missing, zero, too large or malformed port, a missing host, an
    // unclosed bracket and a space in the name. All fail inside join(), so the session does not
    // leave Idle.
    for (const char* t : {"", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:0", ":27155", "127.0.0.1:80x", "[::1",
                          "two words:27155"}) {
        std::string error;
        EXPECT_FALSE(client.session.join(t, 27155, error)) << t;
        // The error repeats the text just as it was given.
        EXPECT_EQ(error, std::string("bad address '") + t + "'");
        EXPECT_EQ(client.session.state(), Session::Idle);
    }
    Peer a(config()), b(config());
    startHost(a);
    std::string error;
    // The port is held by a, so opening it again must fail with a text that names the port.
    EXPECT_FALSE(b.session.host(a.session.localPort(), error));
    EXPECT_EQ(error, "could not open UDP port " + std::to_string(a.session.localPort()) + " (already in use?)");
    EXPECT_EQ(b.session.state(), Session::Idle);
}

TEST(Session, OversizePacketsAreRefused) {
    Peer host(config());
    Session::Config big = config();
    // Raises the limit on the client alone to 1048576 bytes, so the client agrees to send 65536
    // bytes and it is the host, with its default limit, that has to turn them away.
    big.maxPacketSize = 1 << 20;
    Peer client(big);
    startHost(host);
    joinAndWait(host, client);
    client.session.sendToHost(std::vector<uint8_t>(64 * 1024, 9), false);
    // Its arrival shows that the connection outlived the oversize packet sent before it.
    client.session.sendToHost(std::vector<uint8_t>(100, 8), true);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] { return packetOf(host, 100); }));
    // Gives the parts of the large packet more time to arrive before it is declared missing.
    for (int i = 0; i < 50; ++i) host.poll(), client.poll();
    EXPECT_EQ(packetOf(host, 64 * 1024), nullptr);
    EXPECT_EQ(host.count(SessionEvent::Packet), 1);
}

namespace {

// Uses the steady clock, so a change of the system time does not disturb the measured spans.
double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(Session, AHostNameIsLookedUpBesideTheFrame) {
    Peer host(config());
    startHost(host);
    // Holds back its answer until answer() is called, which lets the test decide when the lookup
    // ends.
    GatedResolver nameServer;
    Session::Config c = config();
    c.resolver = nameServer.resolver();
    Peer client(c);
    const std::string target = "slowhost.example:" + std::to_string(host.session.localPort());
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.session.join(target, 27155, error)) << error;
    // The answer is still held back here, so a join that waited for the lookup could not have
    // returned this soon.
    EXPECT_LT(secondsSince(start), 1.0) << "the join waited for the name server";
    EXPECT_EQ(client.session.state(), Session::Joining);
    EXPECT_EQ(client.session.address(), target);
    // The frames go on while the name server says nothing.
    for (int i = 0; i < 100; ++i) {
        host.poll();
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client.session.state(), Session::Joining);
    EXPECT_TRUE(client.events.empty());
    // The name was asked for once, without its port, although the client was polled many times.
    EXPECT_EQ(nameServer.names(), std::vector<std::string>{"slowhost.example"});
    // Its late answer still connects.
    nameServer.answer(LookupResult::Found);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] { return client.find(SessionEvent::Connected); }));
    // The event carries the name as it was typed and not the address that was found for it.
    EXPECT_EQ(client.find(SessionEvent::Connected)->text, target);
    ASSERT_TRUE(pumpUntil(pollAll({&host, &client}), [&] { return host.find(SessionEvent::Joined); }));

    // The system's own resolver, for a name it knows.
    Peer local(config());
    ASSERT_TRUE(local.session.join("localhost:" + std::to_string(host.session.localPort()), 27155, error)) << error;
    ASSERT_TRUE(pumpUntil(pollAll({&host, &local}), [&] { return local.find(SessionEvent::Connected); }));
}

TEST(Session, ANameThatIsNotFoundEndsTheJoinWithItsReason) {
    struct Case {
        const char* what;
        bool answers;
        LookupResult answer;
        Reason want;
    };
    const Case cases[] = {
        {"no such name", true, LookupResult::NotFound, Reason::HostNotFound},
        {"the name server gives up", true, LookupResult::NoAnswer, Reason::NameServerSilent},
        {"past the deadline", false, LookupResult::NoAnswer, Reason::NameServerSilent},
    };
    // The third row gives no answer at all, so its answer value is unused and the wait ends at the
    // 300 ms deadline.
    for (const Case& k : cases) {
        GatedResolver nameServer;
        Session::Config c = config();
        c.resolver = nameServer.resolver();
        c.lookupMs = 300;
        Peer client(c);
        std::string error;
        ASSERT_TRUE(client.session.join("nowhere.example", 27155, error)) << error;
        if (k.answers) nameServer.answer(k.answer);
        ASSERT_TRUE(pumpUntil(pollAll({&client}), [&] { return client.find(SessionEvent::Closed); })) << k.what;
        const SessionEvent* closed = client.find(SessionEvent::Closed);
        EXPECT_EQ(closed->reason, k.want) << k.what;
        EXPECT_TRUE(closed->neverConnected);
        // The target had no port, so the default 27155 is added to the text.
        EXPECT_EQ(closed->text, "nowhere.example:27155");
        EXPECT_EQ(client.session.state(), Session::Idle);
    }

    // Given up (the join page left), a lookup's answer changes nothing.
    GatedResolver nameServer;
    Session::Config c = config();
    c.resolver = nameServer.resolver();
    Peer client(c);
    std::string error;
    ASSERT_TRUE(client.session.join("slowhost.example:27155", 27155, error));
    // Closed while the lookup is still open; the answer given afterwards belongs to a join that no
    // longer exists.
    client.session.close();
    EXPECT_EQ(client.session.state(), Session::Idle);
    nameServer.answer(LookupResult::Found);
    // Polls for at least 100 ms, so the late answer has time to do harm if it were still listened
    // to.
    for (int i = 0; i < 50; ++i) {
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(client.events.empty());
    EXPECT_EQ(client.session.state(), Session::Idle);
}

// The system's resolver against a name server that never answers: in a child
// process with user, mount and network namespaces of its own, where
// /etc/resolv.conf names a port on loopback that reads nothing. Skipped where
// the system allows no such namespaces.
TEST(Session, ASilentNameServerNeverHoldsTheFrame) {
    const std::filesystem::path dir = vntest::scratchDir();
    const std::string resolv = (dir / "resolv.conf").string(), nsswitch = (dir / "nsswitch.conf").string();
    // Two attempts of 5 s each make the resolver itself wait 10 s, far longer than the session's
    // deadline below.
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    // The hosts file is asked first and then the name server; the name used here has to get as far
    // as the second.
    std::ofstream(nsswitch) << "hosts: files dns\n";
    // Carries one line of text from the child to the parent: either the measurements or a reason
    // to skip.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        // Ends the child with _exit, so it does not run the parent's cleanup or go on with the
        // other tests. It does not return, so the checks below need no else branch.
        auto report = [&](const std::string& text) {
            (void)!::write(out[1], text.data(), text.size());
            ::_exit(0);
        };
        // A new user namespace can only be entered by a process with a single thread, which the
        // child is right after fork. It also gives the rights needed for the mounts and the
        // interface.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) report("skip: no namespaces");
        // The mounts are made private first, so the two files bound over /etc stay visible to this
        // child alone.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
            report("skip: no bind mounts");
        const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (::ioctl(sock, SIOCGIFFLAGS, &lo) != 0) report("skip: no loopback");
        // The flags are read first and IFF_UP is added to them, so the others stay as they were.
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        if (::ioctl(sock, SIOCSIFFLAGS, &lo) != 0) report("skip: no loopback");
        // The name server: a socket that takes the queries and never reads them.
        const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The child holds the rights over its own network namespace, so it may bind this low port,
        // and no other service there can hold it.
        if (::bind(dns, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) report("skip: no port 53");

        Session::Config c = config();
        // A deadline of 1 s against the resolver's 10 s makes it plain which of the two ended the
        // wait.
        c.lookupMs = 1000;
        Session session(c);
        std::vector<SessionEvent> events;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool started = session.join("slowhost.example:27155", 27155, error);
        const double joined = secondsSince(start);
        double worst = 0;
        // Stops at the first event; 30 s is the limit in case none comes.
        while (secondsSince(start) < 30 && events.empty()) {
            const auto poll = std::chrono::steady_clock::now();
            session.poll(events);
            // Keeps the longest single poll, since one blocked frame would vanish in an average.
            worst = std::max(worst, secondsSince(poll));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char line[160];
        // Six values in the order that sscanf reads them in the parent. Type and reason are -1
        // when no event came, so the parent's checks fail instead of reading an empty list.
        std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f %d %d", started ? 1 : 0, joined, worst,
                      secondsSince(start), events.empty() ? -1 : events[0].type,
                      events.empty() ? -1 : static_cast<int>(events[0].reason));
        report(line);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    // Reads until the pipe ends. That works only because the parent has closed its own writing
    // end; otherwise read would wait on after the child is gone.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child's reasons to skip start with "skip", while a measurement starts with a digit.
    if (text.rfind("skip", 0) == 0) GTEST_SKIP() << text;
    int started = 0, type = 0, reason = 0;
    double joined = 0, worst = 0, ended = 0;
    // Fewer than six values means the child died early or wrote something else; its text is
    // printed then.
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %lf %lf %lf %d %d", &started, &joined, &worst, &ended, &type, &reason), 6)
        << text;
    std::printf("join returned in %.3f s, the longest poll took %.3f s, the join ended after %.3f s\n", joined, worst,
                ended);
    EXPECT_EQ(started, 1);
    // Against the resolver's own wait of 10 s.
    EXPECT_LT(joined, 1.0) << "the join waited for the name server";
    EXPECT_LT(worst, 1.0) << "a frame waited for the name server";
    // 6 s lies between the 1 s deadline and the resolver's 10 s, so a slow machine passes but a
    // join that waited for the resolver does not.
    EXPECT_LT(ended, 6.0) << "the deadline of 1 s did not end the wait";
    EXPECT_EQ(type, SessionEvent::Closed);
    EXPECT_EQ(reason, static_cast<int>(Reason::NameServerSilent));
}
