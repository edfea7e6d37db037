// Host link and client links over real sessions on loopback.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/codec.hpp"
#include "link_test_util.hpp"

using namespace game;
using link_test::Crew;
using link_test::Member;

namespace {

// Equality is judged on the encoded form: two lobbies match when writeLobbyState writes the same
// bytes for both, so whatever the codec leaves out is not compared.
Bytes lobbyBytes(const LobbyState& l) {
    Bytes b;
    writeLobbyState(b, l);
    return b;
}

// A spot check rather than full equality. Depth, seed and the four list sizes must agree, then one
// coordinate of each wall end and each item's kind and x. Rooms and eel lairs are compared by
// count alone. The sizes go first because the loops below index b with a's range.
bool sameLayout(const Wreck& a, const Wreck& b) {
    if (a.walls.size() != b.walls.size() || a.rooms.size() != b.rooms.size() || a.items.size() != b.items.size() ||
        a.eelLairs.size() != b.eelLairs.size() || a.depth != b.depth || a.seed != b.seed)
        return false;
    for (size_t i = 0; i < a.walls.size(); ++i)
        if (a.walls[i].a.x != b.walls[i].a.x || a.walls[i].b.y != b.walls[i].b.y) return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (a.items[i].kind != b.items[i].kind || a.items[i].pos.x != b.items[i].pos.x) return false;
    return true;
}

// One voice block's worth of packet: sequence, block count, the blocks.
Bytes voicePacket(int blocks, uint8_t fill = 0x11) {
    // Three header bytes, the last one the block count, then 164 bytes a block: one block makes
    // 167 bytes, two make 331. The resize puts fill only into the bytes it adds, so the header
    // stays as written.
    Bytes p = {7, 0, static_cast<uint8_t>(blocks)};
    p.resize(3 + 164 * static_cast<size_t>(blocks), fill);
    return p;
}

// Counts over the whole history in seen, so it needs keepSeen on and a member that is being
// polled. The first byte of a packet is its message id; the empty check must come before data[0]
// is read.
int packetsOf(const Member& m, MsgId id) {
    int n = 0;
    for (const auto& e : m.seen)
        n += e.type == net::SessionEvent::Packet && !e.data.empty() && e.data[0] == static_cast<uint8_t>(id);
    return n;
}

bool connected(const Member& m) { return m.session.state() == net::Session::ConnectedState; }

// Slot 0 belongs to the host, so a local slot of 1 or more means the client was admitted. Waiting
// for three players on both sides makes sure each client has also heard of the other before a test
// goes on. The function returns void because ASSERT_TRUE needs that.
void admitBoth(Crew& crew) {
    crew.startHost();
    crew.addClient("Anne");
    crew.addClient("Bertrand");
    ASSERT_TRUE(crew.runUntil([&] {
        return crew.client(0).localSlot() >= 1 && crew.client(1).localSlot() >= 1 &&
               crew.client(0).lobby().playerCount() == 3 && crew.client(1).lobby().playerCount() == 3;
    }));
}

}  // namespace

TEST(RateTimer, FiresOnceAndCapsTheRemainder) {
    // At 20 Hz the period is 0.05 s. Starting from 0.01, a step of 0.1 makes 0.11: it fires once,
    // and the 0.06 left over is cut to one period. That remainder fires on the next step even with
    // no time passed, and then 0.01 is too little.
    RateTimer t(20.0f);
    EXPECT_FLOAT_EQ(t.period, 0.05f);
    t.accumulated = 0.01f;
    EXPECT_TRUE(t.step(0.1f));
    EXPECT_FLOAT_EQ(t.accumulated, 0.05f);
    EXPECT_TRUE(t.step(0.0f));
    EXPECT_FALSE(t.step(0.01f));
}

TEST(Links, CrewReachesBriefingWithEqualStatesAndWrecks) {
    Crew crew;
    admitBoth(crew);
    EXPECT_NE(crew.client(0).localSlot(), crew.client(1).localSlot());
    // Anne is looked up through her own slot, so the test does not depend on which of the two
    // joins the host admits first.
    EXPECT_EQ(crew.client(0).lobby().players[static_cast<size_t>(crew.client(0).localSlot())].name, "Anne");
    EXPECT_EQ(crew.hostLink().admitted().size(), 2u);

    Command start;
    start.kind = CMD_START;
    crew.hostLink().sendCommand(start);
    // A reference, so each pass of the wait below compares against the host's current counter. The
    // phase alone would not do: a client could already be in the briefing with an older lobby than
    // the host's.
    const LobbyState& host = crew.hostLink().lobby();
    ASSERT_TRUE(crew.runUntil([&] {
        for (size_t i = 0; i < 2; ++i)
            if (crew.client(i).lobby().phase != BRIEFING || crew.client(i).lobby().changeCounter != host.changeCounter)
                return false;
        return true;
    }));
    EXPECT_EQ(host.phase, BRIEFING);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lobbyBytes(crew.client(i).lobby()), lobbyBytes(host)) << i;
        EXPECT_TRUE(crew.client(i).hasWreck());
        // The wreck is checked at both ends of its way: against the copy the host link holds and
        // against the layout inside the host's game.
        EXPECT_TRUE(sameLayout(crew.client(i).wreck, crew.hostLink().wreck)) << i;
        EXPECT_TRUE(sameLayout(crew.client(i).wreck, crew.hostLink().game().layout())) << i;
    }
}

TEST(Links, ClientClockSyncs) {
    Crew crew;
    crew.startHost();
    crew.addClient("Anne");
    ASSERT_TRUE(crew.runUntil([&] { return crew.client(0).clockSynced(); }));
    EXPECT_GE(crew.client(0).clockSamples().size(), 3u);
    // Both ends run on this machine's steady clock.
    EXPECT_LT(std::abs(crew.client(0).clockOffset), 0.02);
    // With both ends on one clock, turning local time into host time must give back nearly the
    // same number, whatever the size of the clock value itself.
    EXPECT_NEAR(crew.client(0).hostTime(crew.now), crew.now, 0.02);
}

TEST(Links, SilentPeerIsDroppedAndHearsNothing) {
    Crew crew;
    crew.startHost();
    crew.addClient("Anne");
    // A session without a link: it connects but nothing ever sends a Hello for it. Crew::step does
    // not know it either, so each wait and loop has to poll it by hand.
    Member silent;
    std::string error;
    ASSERT_TRUE(silent.session.join(crew.hostAddress(), 27155, error));
    // Anne must be admitted first, so that the one pending peer can only be the silent one.
    ASSERT_TRUE(crew.runUntil([&] {
        silent.poll();
        return connected(silent) && crew.client(0).localSlot() >= 1 && crew.hostLink().pendingPeers() == 1;
    }));
    // Broadcasts go on: lobby changes, events, snapshots while someone is admitted.
    Command rename;
    rename.kind = CMD_RENAME;
    rename.text = "Le Vieux";
    crew.hostLink().sendCommand(rename);
    // Each step sleeps at least 2 ms, so this gives the broadcasts 0.2 s or more of real time.
    for (int i = 0; i < 100; ++i) {
        crew.step();
        silent.poll();
    }
    EXPECT_GT(packetsOf(*crew.clients[0], MsgId::Snapshot), 0);
    EXPECT_EQ(crew.client(0).lobby().players[0].name, "Le Vieux");
    EXPECT_EQ(silent.seen.size(), 1u);   // the connected event alone

    // Moves the links' clock past the deadline without waiting for it. Crew::step takes dt from
    // the unskewed clock, so the jump does not turn into one huge frame.
    crew.skew += HostLink::kHelloDeadline;
    ASSERT_TRUE(crew.runUntil([&] {
        silent.poll();
        for (const auto& e : silent.seen)
            if (e.type == net::SessionEvent::Closed) return true;
        return false;
    }));
    EXPECT_EQ(silent.seen.back().reason, net::Reason::ConnectionLost);
    // Covers the whole life of the connection, up to and including the drop.
    EXPECT_EQ(packetsOf(silent, MsgId::Lobby) + packetsOf(silent, MsgId::Snapshot), 0);
    EXPECT_TRUE(connected(*crew.clients[0]));
    // The host and Anne; the dropped peer never took a seat.
    EXPECT_EQ(crew.hostLink().lobby().playerCount(), 2);
}

TEST(Links, SilentPeerHearsNoEvents) {
    Crew crew;
    GameOptions quick;
    // Briefing and dive together last a quarter of a second, so an event comes soon after the
    // start, well within the wait below.
    quick.briefingSeconds = 0.05f;
    quick.diveSeconds = 0.2f;
    crew.startHost(quick);
    crew.addClient("Anne");
    Member silent;
    std::string error;
    ASSERT_TRUE(silent.session.join(crew.hostAddress(), 27155, error));
    ASSERT_TRUE(crew.runUntil([&] {
        silent.poll();
        // Anne has to be admitted before the start command, since a host alone in the lobby is
        // refused.
        return connected(silent) && crew.client(0).localSlot() >= 1;
    }));
    Command start;
    start.kind = CMD_START;
    crew.hostLink().sendCommand(start);
    // The dive runs out at once: the time-up event goes to the crew.
    ASSERT_TRUE(crew.runUntil([&] {
        silent.poll();
        return packetsOf(*crew.clients[0], MsgId::Event) > 0;
    }));
    // Thirty more frames give a stray event time to arrive before the zero is checked. The comma
    // keeps both calls in the loop body.
    for (int i = 0; i < 30; ++i) crew.step(), silent.poll();
    // Without this, a peer that had been dropped would pass the next check for the wrong reason.
    EXPECT_TRUE(connected(silent));
    EXPECT_EQ(packetsOf(silent, MsgId::Event), 0);
    EXPECT_EQ(silent.seen.size(), 1u);   // the connected event alone
}

TEST(Links, HelloWithAnotherProtocolIsDropped) {
    Crew crew;
    crew.startHost();
    Member old;
    std::string error;
    ASSERT_TRUE(old.session.join(crew.hostAddress(), 27155, error));
    ASSERT_TRUE(crew.runUntil([&] {
        old.poll();
        return connected(old);
    }));
    // A Hello built by hand in the order a client writes it: protocol number, then name. The
    // number has to stay different from kProtocolVersion, and its type fixes the four bytes that
    // go out.
    Bytes hello = message(MsgId::Hello);
    put(hello, int32_t{5});
    writeString(hello, "Ancien");
    old.session.sendToHost(hello, true);
    ASSERT_TRUE(crew.runUntil([&] {
        old.poll();
        return old.session.state() == net::Session::Idle;
    }));
    EXPECT_EQ(old.seen.back().reason, net::Reason::DifferentVersion);
    EXPECT_EQ(packetsOf(old, MsgId::Welcome), 0);
    EXPECT_EQ(crew.hostLink().lobby().playerCount(), 1);
}

TEST(Links, UnadmittedPeerGetsOnlyPongs) {
    Crew crew;
    crew.startHost();
    // The callback is set on the link, so this must come after startHost.
    crew.host.listenForVoices();
    Member raw;
    std::string error;
    ASSERT_TRUE(raw.session.join(crew.hostAddress(), 27155, error));
    ASSERT_TRUE(crew.runUntil([&] {
        raw.poll();
        return connected(raw);
    }));
    // Three messages from a peer that never said Hello: a ping, a well-formed voice packet and a
    // rename. Only the ping may have an effect.
    Bytes ping = message(MsgId::Ping);
    put(ping, 12.5);
    raw.session.sendToHost(ping, false);
    raw.session.sendToHost(messageWithBytes(MsgId::Voice, voicePacket(1)), false);
    Bytes start = message(MsgId::Command);
    Command c;
    c.kind = CMD_RENAME;
    c.text = "Intrus";
    writeCommand(start, c);
    raw.session.sendToHost(start, true);
    ASSERT_TRUE(crew.runUntil([&] {
        raw.poll();
        return packetsOf(raw, MsgId::Pong) > 0;
    }));
    // The pong shows only that the ping got through; these frames leave time for the voice packet
    // and the command to arrive as well.
    for (int i = 0; i < 30; ++i) crew.step(), raw.poll();
    EXPECT_TRUE(crew.host.voices.empty());
    EXPECT_EQ(crew.hostLink().lobby().players[1].present, 0);
    for (const auto& e : raw.seen) {
        if (e.type != net::SessionEvent::Packet) continue;
        ASSERT_EQ(e.data[0], static_cast<uint8_t>(MsgId::Pong));
        // One id byte and two eight-byte halves. The first half echoes the ping's number, and 12.5
        // is exact in binary, so it can be compared with EXPECT_EQ.
        ASSERT_EQ(e.data.size(), 17u);
        ByteReader r(e.data);
        r.u8();
        EXPECT_EQ(r.f64(), 12.5);
    }
}

TEST(Links, VoiceRelayOnlyWholePacketsAtAVoicesRate) {
    Crew crew;
    admitBoth(crew);
    crew.host.listenForVoices();
    for (auto& c : crew.clients) c->listenForVoices();
    const int speaker = crew.client(0).localSlot();

    // One block's 167 bytes under a header that claims two, which would need 331. The 100-byte
    // packet below fails the same way, as its count byte says 1.
    Bytes badCount = voicePacket(1);
    badCount[2] = 2;
    crew.client(0).sendVoice(voicePacket(1));
    crew.client(0).sendVoice(voicePacket(2));
    crew.client(0).sendVoice(Bytes(100, 1));
    crew.client(0).sendVoice(badCount);
    crew.hostLink().sendVoice(voicePacket(2, 0x22));
    // Client 1 should hear three packets: the speaker's two whole ones and the host's. The frames
    // after the wait let anything relayed by mistake arrive before the exact counts are taken.
    ASSERT_TRUE(crew.runUntil([&] { return crew.clients[1]->voices.size() >= 3 && crew.clients[0]->voices.size() >= 1; }));
    for (int i = 0; i < 30; ++i) crew.step();
    const auto& heard = crew.clients[1]->voices;
    ASSERT_EQ(heard.size(), 3u);
    int fromSpeaker = 0;
    for (const auto& [slot, p] : heard) {
        // The fill of 0x22 sets the host's packet apart from the speaker's, which use the default
        // 0x11.
        if (slot == 0) {
            EXPECT_EQ(p, voicePacket(2, 0x22));
        } else {
            EXPECT_EQ(slot, speaker);
            ++fromSpeaker;
        }
    }
    EXPECT_EQ(fromSpeaker, 2);
    // The speaker hears the host, never itself; the host hears the speaker, never itself.
    ASSERT_EQ(crew.clients[0]->voices.size(), 1u);
    EXPECT_EQ(crew.clients[0]->voices[0].first, 0);
    ASSERT_EQ(crew.host.voices.size(), 2u);
    EXPECT_EQ(crew.host.voices[0].first, speaker);

    // A flood in one frame is cut to the burst.
    crew.host.voices.clear();
    // All hundred are sent before the next step, so hardly any time passes in which the budget
    // could refill.
    for (int i = 0; i < 100; ++i) crew.client(0).sendVoice(voicePacket(1));
    for (int i = 0; i < 60; ++i) crew.step();
    // The extra 10 leaves room for what the budget regains during the 60 frames. The lower bound
    // shows that the flood is cut down, not silenced altogether.
    EXPECT_LE(crew.host.voices.size(), static_cast<size_t>(HostLink::kVoiceBurst) + 10);
    EXPECT_GE(crew.host.voices.size(), 20u);
}

TEST(Links, ClientPingsControlsAndHelloOnTheirSchedule) {
    // A bare session as host, so every message the client sends can be read.
    Member host;
    std::string error;
    ASSERT_TRUE(host.session.host(0, error));
    Member client;
    const auto songList = link_test::songs();
    // Kept outside client.link so that Member::step cannot drive it: this test chooses the clock
    // and the dt of every update.
    ClientLink link(client.session, songList, "Anne");
    ASSERT_TRUE(client.session.join("127.0.0.1:" + std::to_string(host.session.localPort()), 27155, error));
    double now = 100.0;
    const float dt = 0.05f;
    // Not connected yet: nothing is sent and the timers stand still.
    while (!connected(client)) {
        host.poll();
        client.poll();
        // The update belongs inside the wait: the pass that connects holds the connected event in
        // frame, and the next poll clears it. A dt of zero keeps the timers still.
        link.update(client.frame, now, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Pings carry the time they were sent, so taking this off gives their place in the schedule.
    const double start = now;
    for (int i = 0; i < 70; ++i) {   // 3.5 s of synthetic frames
        client.poll();
        link.update(client.frame, now, dt);
        host.poll();
        now += dt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The link is no longer updated, so nothing new is sent while the last packets come in.
    for (int i = 0; i < 50; ++i) client.poll(), host.poll(), std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> pings;
    int hellos = 0, controls = 0;
    for (const auto& e : host.seen) {
        if (e.type != net::SessionEvent::Packet) continue;
        ByteReader r(e.data);
        const auto id = static_cast<MsgId>(r.u8());
        if (id == MsgId::Ping) pings.push_back(r.f64() - start);
        if (id == MsgId::Hello) {
            ++hellos;
            EXPECT_EQ(r.i32(), kProtocolVersion);
            EXPECT_EQ(readString(r), "Anne");
        }
        controls += id == MsgId::Control;
    }
    EXPECT_EQ(hellos, 1);
    // 0, 0.1, ..., 1.0, then once a second.
    ASSERT_GE(pings.size(), 13u);
    // A ping can go out only on a frame, and frames are 0.05 s apart, so the tolerance is just
    // over one frame.
    for (size_t i = 0; i <= 10; ++i) EXPECT_NEAR(pings[i], 0.1 * static_cast<double>(i), 0.051) << i;
    EXPECT_NEAR(pings[11], 2.0, 0.051);
    EXPECT_NEAR(pings[12], 3.0, 0.051);
    // At 20 frames a second the 30 Hz timer fires every frame.
    EXPECT_EQ(controls, 70);
}

TEST(Links, RenameFloodMakesOnlyAFewLobbySends) {
    Crew crew;
    admitBoth(crew);
    // Let the join's own lobby sends land first.
    for (int i = 0; i < 50; ++i) crew.step();
    // A baseline, so the lobbies sent for the joins are not counted against the renames.
    const int lobbiesBefore = packetsOf(*crew.clients[1], MsgId::Lobby);
    // 1,000 alternating renames from one slot within a second.
    const double start = link_test::clockNow();
    for (int i = 0; i < 1000; ++i) {
        Command c;
        c.kind = CMD_RENAME;
        // The two names alternate so that consecutive renames differ. The last one, for i = 999,
        // is Anne again.
        c.text = i % 2 ? "Anne" : "Annette";
        crew.client(0).sendCommand(c);
        if (i % 4 == 3) crew.step();
    }
    while (link_test::clockNow() < start + 1.0) crew.step();
    for (int i = 0; i < 50; ++i) crew.step();
    const int lobbies = packetsOf(*crew.clients[1], MsgId::Lobby) - lobbiesBefore;
    std::printf("1,000 renames in a second: %d lobby sends\n", lobbies);
    // The burst, then the rate for the rest of the second (and its tail).
    EXPECT_GE(lobbies, 1);
    // The burst plus two seconds at the sustained rate, and one more for rounding.
    EXPECT_LE(lobbies, static_cast<int>(HostLink::kLobbyChangeBurst + 2 * HostLink::kLobbyChangesPerSecond) + 1);
    // Both clients end up with the host's own lobby.
    EXPECT_EQ(lobbyBytes(crew.client(0).lobby()), lobbyBytes(crew.hostLink().lobby()));
    EXPECT_EQ(lobbyBytes(crew.client(1).lobby()), lobbyBytes(crew.hostLink().lobby()));
}
