// The client link's handling of each host message, fed as session events.
#include <gtest/gtest.h>

#include "codec_fixtures.hpp"
#include "game/codec.hpp"
#include "link_test_util.hpp"
#include "voice/codec.hpp"

#include <limits>

using namespace game;

namespace {

// A client link on a session that is never joined, so its input is just what a test delivers. The
// order of the members matters: songList and session are built before the link that is constructed
// from them. The clock is the plain number `now`, which stands still unless a test moves it, so
// the timing results are exact.
struct ClientMessages : ::testing::Test {
    std::vector<song::Song> songList = link_test::songs();
    net::Session session{link_test::sessionConfig()};
    ClientLink link{session, songList, "Anne"};
    double now = 50.0;

    // Hands the link one packet in an update of its own, so its effect can be checked as soon as
    // this returns.
    void deliver(const Bytes& m) {
        net::SessionEvent e;
        e.type = net::SessionEvent::Packet;
        e.data = m;
        link.update({e}, now, 0.016f);
    }
    void snapshot(double hostTime) {
        Snapshot s;
        s.hostTime = hostTime;
        Bytes m = message(MsgId::Snapshot);
        writeSnapshot(m, s);
        deliver(m);
    }
    // Builds a pong whose round trip and clock offset come out as asked, by putting the host's
    // time at the midpoint of the trip plus the offset. With now at 50, a round trip of 0.08 and
    // an offset of 1, the ping left at 49.92 and the host's clock read 50.96, which is 1 more than
    // the midpoint 49.96. A negative round trip puts the sending after now.
    void pong(double roundTrip, double offset) {
        Bytes m = message(MsgId::Pong);
        const double sent = now - roundTrip;
        put(m, sent);
        put(m, sent + roundTrip / 2 + offset);
        deliver(m);
    }
    void lobby(const LobbyState& l) {
        Bytes m = message(MsgId::Lobby);
        writeLobbyState(m, l);
        deliver(m);
    }
    void snapshot(const Snapshot& s) {
        Bytes m = message(MsgId::Snapshot);
        writeSnapshot(m, s);
        deliver(m);
    }
    // Three pongs: the host clock is now the local one plus offset.
    void sync(double offset) {
        for (int i = 0; i < 3; ++i) pong(0.02, offset);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(link.clockSynced());
    }
};

}  // namespace

TEST_F(ClientMessages, SnapshotsOutOfOrderAreDropped) {
    snapshot(10.00);
    snapshot(10.10);
    // Later than the first but older than the copy, so it is the copy's time that decides, not the
    // order of arrival.
    snapshot(10.05);
    EXPECT_EQ(link.snapshot().hostTime, 10.10);
    Snapshot s;
    s.hostTime = 10.10;
    s.air = 33.0f;
    Bytes m = message(MsgId::Snapshot);
    writeSnapshot(m, s);
    deliver(m);
    EXPECT_EQ(link.snapshot().air, 33.0f);   // an equal time is taken
}

// Follows the offset through five pongs. The numbers hang together: each step depends on the round
// trips and the offset left by the steps before it, so a pong cannot be moved or dropped alone.
TEST_F(ClientMessages, ClockJumpsUntilSyncedThenSlews) {
    pong(0.08, 1.0);
    EXPECT_DOUBLE_EQ(link.clockOffset, 1.0);
    EXPECT_FALSE(link.clockSynced());
    // A shorter round trip than 0.08 gives the better estimate, and before syncing the offset
    // jumps right to it.
    pong(0.02, 2.0);
    EXPECT_DOUBLE_EQ(link.clockOffset, 2.0);
    // This trip is slower than the best so far, 0.02, so its offset of 3 is not used, yet it still
    // counts as the third sample and completes the sync.
    pong(0.05, 3.0);
    EXPECT_DOUBLE_EQ(link.clockOffset, 2.0);
    EXPECT_TRUE(link.clockSynced());
    // Now the best trip, but the clock is synced and the new estimate is just 0.1 away, so the
    // offset creeps by 0.002 from 2.0 instead of jumping.
    pong(0.01, 2.1);
    EXPECT_NEAR(link.clockOffset, 2.002, 1e-9);
    // The estimate is almost 0.4 away from 2.002, too far to creep, so the offset jumps even
    // though the clock is synced.
    pong(0.005, 2.4);
    EXPECT_NEAR(link.clockOffset, 2.4, 1e-9);
    // A clock step backwards, a round trip of 3 s or more, a NaN host time.
    const size_t kept = link.clockSamples().size();
    pong(-0.01, 9.0);
    pong(3.0, 9.0);
    Bytes bad = message(MsgId::Pong);
    put(bad, now - 0.01);
    put(bad, std::numeric_limits<double>::quiet_NaN());
    deliver(bad);
    // An unchanged count shows that the three bad pongs were not even stored, so they cannot win a
    // later choice of the best sample.
    EXPECT_EQ(link.clockSamples().size(), kept);
    EXPECT_NEAR(link.clockOffset, 2.4, 1e-9);
    EXPECT_NEAR(link.hostTime(now), now + 2.4, 1e-9);
}

// Two limits are tested: 40 pongs a second apart fill the list to its cap, and then age empties
// it.
TEST_F(ClientMessages, ClockSamplesAreBounded) {
    for (int i = 0; i < 40; ++i) {
        pong(0.05, 0.0);
        now += 1.0;
    }
    EXPECT_EQ(link.clockSamples().size(), ClientLink::kMaxClockSamples);
    // The newest old sample was taken at 89 and the clock now reads 151, so the whole list has
    // expired and only the next pong remains.
    now += 61.0;
    pong(0.05, 0.0);
    EXPECT_EQ(link.clockSamples().size(), 1u);
}

TEST_F(ClientMessages, WelcomeNamesOnlyASlotOfTheSix) {
    // Slots run from 0 to 5, so 6 is the first bad one. The slot stays at -1, its value before any
    // welcome.
    deliver({static_cast<uint8_t>(MsgId::Welcome), 6});
    EXPECT_EQ(link.localSlot(), -1);
    deliver({static_cast<uint8_t>(MsgId::Welcome), 255});
    EXPECT_EQ(link.localSlot(), -1);
    deliver({static_cast<uint8_t>(MsgId::Welcome), 3});
    EXPECT_EQ(link.localSlot(), 3);
    // A welcome without its slot byte reads slot 0.
    deliver({static_cast<uint8_t>(MsgId::Welcome)});
    EXPECT_EQ(link.localSlot(), 0);
}

// The change counter tells which lobby the link holds: a refused one leaves the old number
// standing.
TEST_F(ClientMessages, LobbyNumbersAreCheckedBeforeUse) {
    LobbyState good;
    good.changeCounter = 4;
    good.songIndex = 1;
    good.schedule = {{1, 10.0, 0, 0}};
    lobby(good);
    EXPECT_EQ(link.lobby().changeCounter, 4);
    EXPECT_TRUE(link.hasWreck());
    EXPECT_EQ(link.schedule.entries.size(), 1u);

    // Each of these spoils one field of a lobby that was accepted above, so a refusal can only
    // come from that field. Several values sit just past the limit, such as songIndex 2 where 1
    // was accepted.
    const std::vector<std::function<void(LobbyState&)>> breakers = {
        [](LobbyState& l) { l.diverSlot = 6; },       [](LobbyState& l) { l.diverChoice = -3; },
        [](LobbyState& l) { l.offerCount = 3; },      [](LobbyState& l) { l.songIndex = 2; },
        [](LobbyState& l) { l.phase = 5; },           [](LobbyState& l) { l.players[2].voice = 3; },
        [](LobbyState& l) { l.players[1].vote = 2; }, [](LobbyState& l) { l.mapPieces = 4; },
    };
    for (size_t i = 0; i < breakers.size(); ++i) {
        LobbyState bad = good;
        // A number of its own for each case, so a lobby wrongly accepted would show up in the
        // counter.
        bad.changeCounter = 10 + static_cast<int>(i);
        breakers[i](bad);
        lobby(bad);
        EXPECT_EQ(link.lobby().changeCounter, 4) << i;
    }
    // Entries naming an unknown song are left out of the copy as well.
    LobbyState mixed = good;
    mixed.changeCounter = 5;
    // The second entry names song 8, which the list does not have. Unlike a bad songIndex, this
    // costs only the entry and not the whole lobby.
    mixed.schedule = {{1, 10.0, 0, 0}, {9, 20.0, 8, 2}};
    lobby(mixed);
    EXPECT_EQ(link.lobby().changeCounter, 5);
    // The lobby copy and the playing schedule have to agree, or code reading one would see an
    // entry the other has dropped.
    EXPECT_EQ(link.lobby().schedule, link.schedule.entries);
    EXPECT_EQ(link.schedule.entries.size(), 1u);

    // A lobby cut short is dropped whole.
    Bytes m = message(MsgId::Lobby);
    LobbyState later = good;
    later.changeCounter = 6;
    writeLobbyState(m, later);
    // Three bytes short, so the reader runs out near the end, after most fields have been read
    // well. Nothing of it may reach the copy.
    m.resize(m.size() - 3);
    deliver(m);
    EXPECT_EQ(link.lobby().changeCounter, 5);
}

// The wreck's name serves as the witness: it changes in link.wreck only when the wreck is built
// again.
TEST_F(ClientMessages, WreckKeyChangesRebuildOnlyOnSeedOrStory) {
    LobbyState l;
    l.changeCounter = 1;
    l.wreck = codec_fixtures::spec(42, "A");
    lobby(l);
    const size_t walls = link.wreck.walls.size();
    l.changeCounter = 2;
    l.wreck.name = "B";
    l.wreck.hazards = 0;
    lobby(l);
    EXPECT_EQ(link.wreck.name, "A");   // same seed and story: kept
    l.changeCounter = 3;
    // The seed is still 42, so the story alone has to trigger the rebuild, which then also brings
    // in the name set earlier.
    l.wreck.story = 0;
    lobby(l);
    EXPECT_EQ(link.wreck.name, "B");
    EXPECT_EQ(link.wreck.story, 0);
    (void)walls;
}

TEST_F(ClientMessages, FirstLobbyBuildsItsWreckWhateverTheSeed) {
    // -1 is a seed like any other: the first wreck must be built from it.
    LobbyState l;
    l.changeCounter = 1;
    l.wreck = codec_fixtures::spec(-1, "Moins un");
    l.wreck.story = 0;
    // Having no wreck is a state apart from every seed; if -1 also stood for nothing built, the
    // lobby below would look unchanged.
    EXPECT_FALSE(link.hasWreck());
    lobby(l);
    EXPECT_TRUE(link.hasWreck());
    EXPECT_EQ(link.wreck.name, "Moins un");
    EXPECT_EQ(link.wreck.seed, -1);
    EXPECT_FALSE(link.wreck.walls.empty());
}

TEST_F(ClientMessages, OldSnapshotNeverIndexesANewWreck) {
    LobbyState l;
    l.changeCounter = 1;
    l.wreck = codec_fixtures::spec(7, "Anguilles");
    l.wreck.hazards = HAZARD_EELS;
    lobby(l);
    // Without lairs in the first wreck the rest would prove nothing, so the test stops here.
    ASSERT_FALSE(link.wreck.eelLairs.empty());
    Snapshot s;
    s.hostTime = 4.0;
    // One entry for each lair, the most this wreck allows, and the last room below: valid now, but
    // out of range once a wreck with fewer of them takes its place.
    s.eelStates.assign(link.wreck.eelLairs.size(), 2);
    s.eelCalm.assign(link.wreck.eelLairs.size(), 0.5f);
    s.roomIndex = static_cast<int8_t>(link.wreck.rooms.size() - 1);
    Bytes m = message(MsgId::Snapshot);
    writeSnapshot(m, s);
    deliver(m);
    ASSERT_EQ(link.snapshot().eelStates.size(), link.wreck.eelLairs.size());

    // The next wreck has no lairs: the copy must not keep naming three.
    l.changeCounter = 2;
    // Another seed without hazards forces a rebuild while the snapshot copy still describes the
    // old wreck. Until the next snapshot arrives, readers would index the new lists with old
    // numbers.
    l.wreck = codec_fixtures::spec(8, "Calme");
    l.wreck.hazards = 0;
    lobby(l);
    ASSERT_TRUE(link.wreck.eelLairs.empty());
    EXPECT_TRUE(validSnapshot(link.snapshot(), link.wreck));
    EXPECT_TRUE(link.snapshot().eelStates.empty());
    // The time outlives the emptied lists, so a late snapshot of the old wreck is still refused as
    // older.
    EXPECT_EQ(link.snapshot().hostTime, 4.0);   // older snapshots still lose

    // The same wreck again keeps a valid copy as it is.
    Snapshot t;
    t.hostTime = 5.0;
    t.air = 42.0f;
    Bytes m2 = message(MsgId::Snapshot);
    writeSnapshot(m2, t);
    deliver(m2);
    l.changeCounter = 3;
    lobby(l);
    EXPECT_EQ(link.snapshot().air, 42.0f);
}

// Starts from a snapshot that uses the last valid index of several lists and breaks one field at a
// time. Infinity and NaN are refused here, whereas finite values out of range are brought into
// range, as a later test shows.
TEST_F(ClientMessages, SnapshotIndicesAreCheckedAgainstTheWreck) {
    LobbyState l;
    l.changeCounter = 1;
    l.wreck = codec_fixtures::spec(7, "A");
    l.wreck.hazards = HAZARD_EELS;
    lobby(l);
    const size_t lairs = link.wreck.eelLairs.size();
    const size_t rooms = link.wreck.rooms.size();
    Snapshot good;
    good.hostTime = 1.0;
    good.items.resize(3);
    good.basket = {0, 2};
    good.carried = 1;
    good.eelStates.assign(lairs, 1);
    good.eelCalm.assign(lairs, 0.5f);
    // A wreck without rooms has no last index, so -1 stands for being in no room.
    good.roomIndex = rooms > 0 ? static_cast<int8_t>(rooms - 1) : -1;
    const std::vector<std::function<void(Snapshot&)>> breakers = {
        [](Snapshot& s) { s.carried = 3; },
        [](Snapshot& s) { s.basket = {0, 3}; },
        [&](Snapshot& s) { s.eelStates.assign(lairs + 1, 0); },
        [&](Snapshot& s) { s.roomIndex = static_cast<int8_t>(rooms); },
        [&](Snapshot& s) { s.collapsedRooms = {static_cast<uint8_t>(rooms)}; },
        [](Snapshot& s) { s.items[0].kind = 8; },
        [](Snapshot& s) { s.air = std::numeric_limits<float>::infinity(); },
        [](Snapshot& s) { s.diverPos.x = std::numeric_limits<float>::quiet_NaN(); },
        [](Snapshot& s) { s.leaks = {0, 1, 2, 3}; },
    };
    for (size_t i = 0; i < breakers.size(); ++i) {
        Snapshot bad = good;
        // Later than the copy and than each case before, so none of these can be refused merely
        // for its age.
        bad.hostTime = 2.0 + static_cast<double>(i);
        breakers[i](bad);
        Bytes m = message(MsgId::Snapshot);
        writeSnapshot(m, bad);
        deliver(m);
        // Still the default time, as no snapshot has been taken yet.
        EXPECT_EQ(link.snapshot().hostTime, 0.0) << i;
    }
    Bytes m = message(MsgId::Snapshot);
    writeSnapshot(m, good);
    deliver(m);
    // Had one of the bad ones been taken, the copy would read 2.0 or more and this time of 1.0
    // would be dropped as old.
    EXPECT_EQ(link.snapshot().hostTime, 1.0);
}

// Mixes good events with bad ones and checks that just the first and the last case arrive, in
// order. Slot 255 passes for calmed ghosts, while slot 6 is refused for a bell.
TEST_F(ClientMessages, EventsAreCheckedAndKept) {
    const Event cases[] = {
        {EV_BELL, 2, 0, {}},         // kept
        {0, 2, 0, {}},               // no such type
        {48, 2, 0, {}},
        {EV_BELL, 6, 0, {}},         // no such slot
        {EV_ROPE_SIGNAL, 1, 5, {}},  // no such signal
        {EV_GRAB, 1, 0, {}},         // no item 0 in the default wreck and snapshot
        {EV_GHOSTS_CALMED, 255, 0, {}},  // kept
    };
    for (const Event& e : cases) {
        Bytes m = message(MsgId::Event);
        writeEvent(m, e);
        deliver(m);
    }
    Bytes cut = message(MsgId::Event);
    writeEvent(cut, cases[0]);
    // One byte short of an event that was accepted whole, so only its length can be the reason for
    // the refusal.
    cut.pop_back();
    deliver(cut);
    // Stops the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(link.events.size(), 2u);
    EXPECT_EQ(link.events[0], cases[0]);
    EXPECT_EQ(link.events[1], cases[6]);
}

TEST_F(ClientMessages, RelayedVoicesPassTheHostsOwnCheck) {
    std::vector<std::pair<int, Bytes>> heard;
    link.voiceCallback = [&](int slot, const Bytes& p) { heard.emplace_back(slot, p); };
    // A voice packet of so many blocks, as the host relays it for a speaker.
    auto relay = [&](uint8_t speaker, int blocks, size_t cut = 0) {
        // The message id and the speaker come first, then a three-byte head whose last byte is the
        // number of blocks. The callback gets the packet from the head on, so the sizes expected
        // below leave out the first two bytes.
        Bytes m = {static_cast<uint8_t>(MsgId::VoiceRelay), speaker, 7, 0, static_cast<uint8_t>(blocks)};
        m.resize(m.size() + static_cast<size_t>(blocks) * voice::kBlockBytes - cut, 0x11);
        deliver(m);
    };
    deliver({static_cast<uint8_t>(MsgId::VoiceRelay), 2});
    deliver({static_cast<uint8_t>(MsgId::VoiceRelay), 2, 9});
    relay(6, 1);      // no such speaker
    relay(2, 0);      // no block
    // Its length agrees with its count byte, so the number of blocks alone has to rule it out.
    relay(2, 99);     // two seconds in one packet: no client sends one
    relay(2, 2, 1);   // a block cut short
    relay(3, 1);
    relay(4, 2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, 3);
    EXPECT_EQ(heard[0].second.size(), voice::kPacketHeadBytes + voice::kBlockBytes);
    EXPECT_EQ(heard[1].first, 4);
    EXPECT_EQ(heard[1].second.size(), voice::kPacketHeadBytes + 2 * voice::kBlockBytes);
}

// Time order alone would let one absurd host time block every snapshot after it. The checks go
// through three defences: a plausibility test once the clock is synced, letting go of a time taken
// before that, and a fresh start with each new dive.
TEST_F(ClientMessages, ASnapshotFromTheFarFutureLeavesTheHonestOnesTheirPlace) {
    sync(100.0);  // the host clock reads now + 100
    const double host = now + 100.0;
    Snapshot honest;
    honest.hostTime = host;
    honest.air = 80.0f;
    snapshot(honest);
    ASSERT_EQ(link.snapshot().air, 80.0f);
    // An hour early is refused as an hour late is; since air would drop to 1, a wrongly taken one
    // shows at once.
    for (double future : {1e300, host + 3600.0, host - 3600.0}) {
        Snapshot bad;
        bad.hostTime = future;
        bad.air = 1.0f;
        snapshot(bad);
        EXPECT_EQ(link.snapshot().air, 80.0f) << future;
    }
    // Just 0.05 newer than the last good one: it is taken only if the bad times left no trace in
    // the order.
    honest.hostTime = host + 0.05;
    honest.air = 79.0f;
    snapshot(honest);
    EXPECT_EQ(link.snapshot().air, 79.0f);

    // Taken before the clock was synced, such a time does not hold back the
    // honest snapshots after it.
    ClientLink early(session, songList, "Bea");
    auto deliverTo = [&](ClientLink& l, const Snapshot& s) {
        Bytes m = message(MsgId::Snapshot);
        writeSnapshot(m, s);
        net::SessionEvent e;
        e.type = net::SessionEvent::Packet;
        e.data = m;
        l.update({e}, now, 0.016f);
    };
    Snapshot bad;
    bad.hostTime = 1e300;
    deliverTo(early, bad);
    // Without a synced clock there is nothing to compare the time with, so it is taken.
    EXPECT_EQ(early.snapshot().hostTime, 1e300);
    for (int i = 0; i < 3; ++i) {
        Bytes m = message(MsgId::Pong);
        put(m, now - 0.02);
        // The midpoint of the trip is now - 0.01, so these pongs give an offset of 100, and 1e300
        // becomes implausible.
        put(m, now - 0.01 + 100.0);
        net::SessionEvent e;
        e.type = net::SessionEvent::Packet;
        e.data = m;
        early.update({e}, now, 0.016f);
    }
    deliverTo(early, honest);
    EXPECT_EQ(early.snapshot().air, 79.0f);

    // A new dive takes its first snapshot whatever the time of the last.
    LobbyState l;
    l.changeCounter = 1;
    // The lobbies before this did not say DIVE; it is the change of phase that lifts the time
    // order for one snapshot.
    l.phase = DIVE;
    lobby(l);
    Snapshot first;
    first.hostTime = host - 1.0;  // older than the copy, and plausible
    first.air = 100.0f;
    snapshot(first);
    EXPECT_EQ(link.snapshot().air, 100.0f);
    first.hostTime = host - 2.0;
    first.air = 50.0f;
    snapshot(first);
    EXPECT_EQ(link.snapshot().air, 100.0f) << "then the order holds again";
    l.changeCounter = 2;
    lobby(l);  // still the same dive
    // A lobby repeating the same phase must not lift the order again, or any lobby change in
    // mid-dive would let an old snapshot in.
    snapshot(first);
    EXPECT_EQ(link.snapshot().air, 100.0f);
}

TEST_F(ClientMessages, NamesAreCleanedAndCutOnceOnReceipt) {
    LobbyState l;
    l.changeCounter = 1;
    const std::string huge(2300, 'A');
    const std::string controls = "\x1b[2J\x07\x7f\r\n";
    // The literals are split because B is a hex digit and would be read as part of the escape
    // before it. Taking out just the \x01 would join \xc2 and \x85 into the UTF-8 form of a
    // control character, so both have to go as well.
    const std::string stray = "\xff\xfe\x80" "Bob\xc2\x01\x85";
    const std::string names[] = {huge, controls, stray, "Anne", "\x1b[31mRED\x7f\xff\xfe", ""};
    for (size_t i = 0; i < 6; ++i) {
        // The last player is absent, so the empty name stays empty instead of getting a default.
        l.players[i].present = i != 5;
        l.players[i].name = names[i];
    }
    lobby(l);
    const std::string want[] = {std::string(16, 'A'), "[2J", "\xff\xfe\x80" "Bob", "Anne", "[31mRED\xff\xfe", ""};
    for (size_t i = 0; i < 6; ++i) {
        const std::string& got = link.lobby().players[i].name;
        EXPECT_EQ(got, want[i]) << i;
        EXPECT_LE(got.size(), static_cast<size_t>(kMaxNameBytes)) << i;
        // A name may be cleaned on both sides of the connection, so a second pass must not shorten
        // or change it.
        EXPECT_EQ(cleanPlayerName(got), got) << "cleaning twice changes nothing " << i;
    }
    // Nothing left of a present player's name: the host's own default.
    l.changeCounter = 2;
    // \xc2\x9b is a control character in UTF-8, so cleaning leaves nothing. The default counts
    // from 1, hence 2 for index 1.
    l.players[1].name = "\x01\x02\xc2\x9b";
    lobby(l);
    EXPECT_EQ(link.lobby().players[1].name, "MARIN 2");
}

TEST_F(ClientMessages, SnapshotNumbersAreBroughtIntoTheGamesRanges) {
    LobbyState l;
    l.changeCounter = 1;
    l.wreck = codec_fixtures::spec(7, "A");
    lobby(l);
    const game::Wreck& w = link.wreck;
    // The largest finite float: infinity would get the whole snapshot refused instead of brought
    // into range.
    const float big = std::numeric_limits<float>::max();
    Snapshot s;
    s.hostTime = 1.0;
    s.items.resize(3);
    // 255 entries name item 1, except for the fourth, which names item 0. Dropping repeats leaves
    // 1 and then 0, the order in which they were first loaded.
    s.basket.assign(255, 1);
    s.basket[3] = 0;
    s.ghosts.assign(200, Vec2{-big, big});
    s.markers = {Vec2{big, -big}};
    s.eelCalm = {};
    s.air = big;
    s.pumpRate = -big;
    s.airSupply = big;
    s.airUse = -big;
    s.rope = big;
    s.hoseLength = big;
    s.hoseSlack = big;
    s.diveTime = -big;
    s.diverHeight = -big;
    s.diverHeading = big;
    s.sharkHeading = -big;
    s.rescueTimer = big;
    s.rescueProgress = big;
    s.sharkInterest = big;
    s.surgeTime = big;
    s.patchProgress = big;
    s.diverPos = {big, big};
    s.sharkPos = {-big, -big};
    snapshot(s);
    const Snapshot& c = link.snapshot();
    ASSERT_EQ(c.hostTime, 1.0) << "taken, not dropped";
    struct Range {
        const char* name;
        float value, lo, hi;
    };
    // Equal bounds pin a value to the limit it must land on; the wider ones only require that it
    // lies within the range. Rope and height depend on the depth of the wreck built above.
    const Range ranges[] = {
        {"air", c.air, 100, 100},
        {"pump", c.pumpRate, 0, 0},
        {"supply", c.airSupply, 0, 25},
        {"use", c.airUse, 0, 0},
        {"rope", c.rope, w.depth, w.depth},
        {"hose", c.hoseLength, 45, 45},
        {"slack", c.hoseSlack, 45, 45},
        {"dive time", c.diveTime, 0, 0},
        {"height", c.diverHeight, -(w.depth + 0.5f), -(w.depth + 0.5f)},
        {"heading", c.diverHeading, -3.1416f, 3.1416f},
        {"shark heading", c.sharkHeading, -3.1416f, 3.1416f},
        {"rescue timer", c.rescueTimer, 22, 22},
        {"rescue", c.rescueProgress, 100, 100},
        {"interest", c.sharkInterest, 1, 1},
        {"surge", c.surgeTime, 0, 60},
        {"patch", c.patchProgress, 1, 1},
    };
    for (const Range& r : ranges) {
        EXPECT_GE(r.value, r.lo) << r.name;
        EXPECT_LE(r.value, r.hi) << r.name;
    }
    // Positions are held within 100 of the boat on each axis, for single points and for those
    // inside lists.
    for (Vec2 p : {c.diverPos, c.sharkPos, c.ghosts[0], c.markers[0], c.items[0].pos}) {
        EXPECT_LE(std::abs(p.x - w.boatPoint.x), 100.0f);
        EXPECT_LE(std::abs(p.y - w.boatPoint.y), 100.0f);
    }
    // The diver is bound tighter than that, by the hose length after it was limited to 45. The
    // small margin allows for float rounding.
    EXPECT_LE(length(c.diverPos - w.boatPoint), c.hoseLength + 1e-3f) << "the hose holds the diver";
    EXPECT_EQ(c.ghosts.size(), 5u);
    EXPECT_EQ(c.basket, (std::vector<uint8_t>{1, 0})) << "each item once, in loading order";

    // No more than the basket holds: three purses, or a chest and a purse.
    s.hostTime = 2.0;
    s.items.assign(8, Item{});
    s.items[2].kind = CHEST;
    // The chest takes the room of two purses, so after it and item 0 the basket is full and the
    // other three are left out.
    s.basket = {2, 0, 1, 3, 4};
    snapshot(s);
    EXPECT_EQ(link.snapshot().basket, (std::vector<uint8_t>{2, 0}));
    s.hostTime = 3.0;
    // Two purses are in when the chest comes up and no longer fits. It is skipped without ending
    // the loading, so item 3 still takes the last place and item 4 is left out.
    s.basket = {0, 1, 2, 3, 4};
    snapshot(s);
    EXPECT_EQ(link.snapshot().basket, (std::vector<uint8_t>{0, 1, 3}));
}

// Tries each way of sending, then an update of a full second so that anything sent on a timer
// would show in the packet count too.
TEST_F(ClientMessages, NothingGoesOutWhileNotConnected) {
    link.sendCommand(Command{});
    link.sendVoice({1, 2, 3});
    link.sendSingResults({{1, 0.5f}}, {});
    link.update({}, now, 1.0f);
    EXPECT_EQ(session.takeTrafficCounters().packetsSent, 0u);
}
