// The diver, the line, the hose, the items and the basket.

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using testing_support::item;
using Seam = GameTestSeam;

// The test wreck: depth 10, boat point (0, 4) outside the hull, which runs
// from x = 10 to the bow at x = 30 around y = 0.
class Diver : public DiveFixture {
protected:
    // Tests that loop over a table call this again for each case, so a case starts from a fresh
    // dive and inherits no item, stun or rope from the one before.
    void SetUp() override { startDive(3); }
    // The control stays in force until another replaces it, so one call drives the whole of a
    // following run(). A lambda without captures converts to the plain function pointer.
    void hold(int slot, void (*set)(Control&)) {
        Control c;
        set(c);
        control(slot, c);
    }
    // Sends a whole fresh Control, so hold, lamp and the rest fall back to their defaults along
    // with the new stick.
    void stick(float x, float y) {
        Control c;
        c.stick = {x, y};
        control(diver(), c);
    }
    // Goes in as a command at the current time and does not advance the clock. A test that wants a
    // second stroke to count must move now forward itself.
    void stroke(float value) { game->handleCommand(holder(WINCH), cmd(CMD_WINCH_STROKE, 0, value), now); }
    // Puts a new item straight into the diver's hands. The item's state and the carried index must
    // agree, so both are set here. The item takes the diver's position at the time of the call, so
    // place the diver first.
    void carry(uint8_t kind) {
        snap().items.push_back(item(kind, snap().diverPos));
        snap().items.back().state = ITEM_CARRIED;
        snap().carried = int8_t(snap().items.size() - 1);
    }
    // This is a reference into the live lobby. Tests that compare before and after copy the slot
    // by value, or both sides would show the new numbers.
    const PlayerSlot& slot(int i) { return game->lobby().players[size_t(i)]; }
};

// Follows the rope from the deck to the bottom: the diver stays on deck at height 1.5 until the
// rope passes 0.5, then hangs from it at a height of minus the rope.
TEST_F(Diver, DescentOnTheWinchLine) {
    const Vec2 boat = Seam::layout(*game).boatPoint;
    hold(holder(WINCH), [](Control& c) { c.lower = 1; });
    run(0.25);
    // 0.45 in a quarter of a second is a lowering speed of 1.8 per second.
    EXPECT_NEAR(snap().rope, 0.45f, 0.02f);
    EXPECT_EQ(snap().diverState, DIVER_ON_DECK);
    EXPECT_EQ(snap().diverHeight, 1.5f);
    while (snap().diverState == DIVER_ON_DECK) step();
    EXPECT_GT(snap().rope, 0.5f);
    EXPECT_EQ(snap().entered, 1);
    // Reading the events also empties the queue, so the list is kept for the several lookups
    // below.
    const std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_INTO_WATER));
    EXPECT_EQ(find(ev, EV_INTO_WATER)->slot, diver());
    EXPECT_EQ(find(ev, EV_INTO_WATER)->pos, boat);
    // The event carries the boat point itself. The position half a unit beside the line and the
    // height taken from the rope are checked after one more step.
    step();
    EXPECT_EQ(snap().diverPos, (boat + Vec2{0.5f, 0.0f}));
    EXPECT_EQ(snap().diverHeight, -snap().rope);
    // At 1.8 per second ten seconds would pay out 18, well past the depth of 10, so the limit is
    // what ends the descent.
    run(10.0);
    EXPECT_EQ(snap().rope, 10.0f);  // never beyond the depth
    // An unconscious diver is not lowered.
    snap().rope = 5.0f;
    // The winch holder's lower control from the start of the test is still held, so it is the
    // diver's state that keeps the rope at 5.
    snap().diverState = DIVER_UNCONSCIOUS;
    snap().air = 10.0f;
    // Time left on the rescue timer keeps this step from ending the dive as a loss.
    snap().rescueTimer = 22.0f;
    step();
    EXPECT_EQ(snap().rope, 5.0f);
}

// A rope of 0.25 leaves the diver on the line and 0.2 puts the diver on deck. Entering the water
// takes more than 0.5, so the gap between the two limits keeps a small rope movement from flipping
// the state back and forth.
TEST_F(Diver, BackOnDeckAtTheTopOfTheLine) {
    snap().diverState = DIVER_ON_LINE;
    snap().entered = 1;
    snap().rope = 0.25f;
    step();
    EXPECT_EQ(snap().diverState, DIVER_ON_LINE);
    snap().rope = 0.2f;
    step();
    EXPECT_EQ(snap().diverState, DIVER_ON_DECK);
    EXPECT_EQ(snap().diverHeight, 1.5f);
    // Being back on deck does not unclip the diver: onLine stays 1 and the winch can lower the
    // diver again.
    EXPECT_EQ(snap().onLine, 1);
    EXPECT_EQ(count(events(), EV_BACK_ON_DECK), 1);
}

TEST_F(Diver, HoseSlackAndTake) {
    const int hose = holder(HOSE);
    hold(hose, [](Control& c) { c.slack = 1; });
    run(1.0);
    EXPECT_NEAR(snap().hoseLength, 8.0f, 0.01f);
    run(20.0);
    EXPECT_EQ(snap().hoseLength, 30.0f);
    // Equipment is a bit mask indexed by the EQUIP_ values. With this bit set the hose limit rises
    // from 30 to 45, and the slack control held since the start pays out the difference.
    lobby().equipment = 1 << EQUIP_LONG_HOSE;
    run(10.0);
    EXPECT_EQ(snap().hoseLength, 45.0f);
    hold(hose, [](Control& c) { c.take = 1; });
    // Thirty seconds is enough to take in the whole hose, which stops at 2 and not at 0.
    run(30.0);
    EXPECT_EQ(snap().hoseLength, 2.0f);
    // Taking in hose helps bring up an unconscious diver.
    snap().diverState = DIVER_UNCONSCIOUS;
    snap().air = 0.0f;
    snap().rescueTimer = 22.0f;
    // The take control is still held. Two seconds of it give a progress of 3, or 1.5 per second.
    run(2.0);
    EXPECT_NEAR(snap().rescueProgress, 3.0f, 0.05f);
}

// The same command unclips and clips on, depending on the state. Both directions are tested just
// either side of their limit: a rope of 9.6 or 9.65 for unclipping, and 2.4 or 2.3 from the boat
// point for clipping on.
TEST_F(Diver, LeavingAndRejoiningTheLine) {
    const Vec2 boat = Seam::layout(*game).boatPoint;
    snap().diverState = DIVER_ON_LINE;
    snap().entered = 1;
    snap().rope = 9.6f;  // short of the bottom
    game->handleCommand(diver(), cmd(CMD_TOGGLE_LINE), now);
    EXPECT_EQ(snap().diverState, DIVER_ON_LINE);
    snap().rope = 9.65f;
    game->handleCommand(diver(), cmd(CMD_TOGGLE_LINE), now);
    EXPECT_EQ(snap().diverState, DIVER_ON_BOTTOM);
    EXPECT_EQ(snap().onLine, 0);
    // Unclipping sets the diver down 0.9 beside the boat point, which is well inside the reach for
    // clipping on again.
    EXPECT_EQ(snap().diverPos, (boat + Vec2{0.9f, 0.0f}));
    // Too far from the basket to clip on.
    snap().diverPos = boat + Vec2{2.4f, 0.0f};
    game->handleCommand(diver(), cmd(CMD_TOGGLE_LINE), now);
    EXPECT_EQ(snap().diverState, DIVER_ON_BOTTOM);
    snap().diverPos = boat + Vec2{2.3f, 0.0f};
    // The item is given just before clipping on, to show that the diver goes up the line with
    // empty hands.
    carry(CHALICE);
    game->handleCommand(diver(), cmd(CMD_TOGGLE_LINE), now);
    EXPECT_EQ(snap().diverState, DIVER_ON_LINE);
    EXPECT_EQ(snap().onLine, 1);
    EXPECT_EQ(snap().carried, -1);  // clipping on drops what was carried
    EXPECT_EQ(snap().items.back().state, ITEM_FREE);
    // The line hauled up off the bottom: nobody can unclip up there.
    snap().rope = 5.0f;
    game->handleCommand(diver(), cmd(CMD_TOGGLE_LINE), now);
    EXPECT_EQ(snap().diverState, DIVER_ON_LINE);
}

// Each case runs for one second, so the distance moved equals the speed: 1.7 normally and 1.0 with
// a chest. A stick longer than 1 is cut to length 1, so {0, 3} still moves 1.7. A shorter one
// scales the speed: 0.05 times 1.7 is 0.085. Headings are atan2(x, y), so 0 points along +y and a
// quarter turn points along +x.
TEST_F(Diver, MovementOnTheBottom) {
    struct Case {
        const char* name;
        Vec2 stick;
        bool heavy, holdFast, stunned, lamp;
        Vec2 moved;      // after one second
        float heading;
    };
    // A value that none of the sticks or the facing below can produce, so an untouched heading is
    // told apart from one that was set.
    const float kNoHeading = 123.0f;  // the heading stays as it was
    const Case cases[] = {
        {"east", {1, 0}, false, false, false, false, {1.7f, 0}, 1.5707964f},
        {"north, long stick", {0, 3}, false, false, false, false, {0, 1.7f}, 0.0f},
        {"diagonal", {0.6f, -0.8f}, false, false, false, false, {1.02f, -1.36f}, std::atan2(0.6f, -0.8f)},
        {"heavy", {1, 0}, true, false, false, false, {1.0f, 0}, 1.5707964f},
        // A stick inside the dead zone still drifts the diver, but does not count as moving.
        {"dead zone", {0.05f, 0.05f}, false, false, false, false, {0.085f, 0.085f}, kNoHeading},
        {"dead zone, lamp", {0.05f, 0}, false, false, false, true, {0.085f, 0}, 2.5f},
        {"holding fast", {1, 0}, false, true, false, false, {0, 0}, kNoHeading},
        {"stunned", {1, 0}, false, false, true, false, {0, 0}, kNoHeading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Well short of the hull at x = 10, so that a move of at most 1.7 meets no wall of the
        // wreck.
        const Vec2 start{3, 0};
        diverAt(start);
        snap().diverHeading = kNoHeading;
        if (c.heavy) carry(CHEST);
        Control ctl;
        ctl.stick = c.stick;
        ctl.hold = c.holdFast;
        ctl.lamp = c.lamp;
        // Sent in every case, but just the one with the lamp lit and the stick in the dead zone
        // expects it as the heading. The others show that facing is ignored when the lamp is out.
        ctl.facing = 2.5f;
        control(diver(), ctl);
        // Longer than the one second run, so the stun does not wear off halfway through the case.
        if (c.stunned) Seam::stunTime(*game) = 5.0f;
        run(1.0);
        EXPECT_NEAR(snap().diverPos.x - start.x, c.moved.x, 1e-3f);
        EXPECT_NEAR(snap().diverPos.y - start.y, c.moved.y, 1e-3f);
        EXPECT_NEAR(snap().diverHeading, c.heading, 1e-5f);
        EXPECT_EQ(snap().holding, c.holdFast ? 1 : 0);
        EXPECT_EQ(snap().lampOn, c.lamp ? 1 : 0);
        if (c.heavy) {
            EXPECT_EQ(snap().items.back().pos, snap().diverPos);  // carried along
        }
        // seabedHeight is measured up from the full depth, while diverHeight counts from the
        // surface, so the depth of 10 is taken off.
        const float seabed = Seam::layout(*game).seabedHeight(snap().diverPos) - 10.0f;
        EXPECT_NEAR(snap().diverHeight, seabed, 0.05f);
    }
}

TEST_F(Diver, WallsStopTheDiver) {
    Seam::layout(*game).walls = {{{5, -10}, {5, 10}, 2.0f}};
    diverAt({3, 0});
    stick(1, 0);
    run(3.0);
    // Three seconds at 1.7 would carry the diver from x = 3 to 8.1. The wall line is at x = 5 and
    // the diver is held 0.4 short of it.
    EXPECT_NEAR(snap().diverPos.x, 4.6f, 1e-3f);
}

// The hose limits the distance from the boat point, and the slack is the hose length less that
// distance.
TEST_F(Diver, TheHoseTethersTheDiver) {
    const Vec2 boat = Seam::layout(*game).boatPoint;
    diverAt(boat + Vec2{1, 0});
    snap().hoseLength = 6.0f;
    stick(1, 0);
    // Without the hose, five seconds at 1.7 from a distance of 1 would end at 9.5. The diver is
    // held at 6, where the slack is 0.
    run(5.0);
    EXPECT_NEAR(distance(snap().diverPos, boat), 6.0f, 1e-4f);
    EXPECT_NEAR(snap().diverPos.y, boat.y, 1e-4f);
    EXPECT_NEAR(snap().hoseSlack, 0.0f, 1e-4f);
    stick(-1, 0);
    // One second back towards the boat brings the distance to 4.3, and 6 less 4.3 leaves a slack
    // of 1.7.
    run(1.0);
    EXPECT_NEAR(snap().hoseSlack, 1.7f, 1e-3f);
    // Taking in hose pulls the diver in along the same line.
    stick(0, 0);
    snap().hoseLength = 3.0f;
    // The diver is 4.3 away with 3 of hose. A single step closes the whole gap, with no gradual
    // pull.
    step();
    EXPECT_NEAR(distance(snap().diverPos, boat), 3.0f, 1e-4f);
}

TEST_F(Diver, TakingTheNearestItem) {
    diverAt({3, 0});
    // From (3, 0) the purse is 1.5 away, the chalice and the chest 1.2 and the bell 0.5. The bell
    // would win on distance alone, and the tie at 1.2 goes to the lower index.
    snap().items = {item(PURSE, {4.5f, 0}), item(CHALICE, {3, 1.2f}), item(CHEST, {3, -1.2f}),
                    item(BELL, {3.5f, 0})};
    snap().items[3].state = ITEM_BROUGHT_UP;  // only items on the seabed count
    game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
    EXPECT_EQ(snap().carried, 1);  // 1.2 away, ahead of the chest at the same distance
    EXPECT_EQ(snap().items[1].state, ITEM_CARRIED);
    const std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_GRAB));
    // The argument is the item's index, and the position is the diver's, not the place where the
    // item lay.
    EXPECT_EQ(find(ev, EV_GRAB)->arg, 1);
    EXPECT_EQ(find(ev, EV_GRAB)->pos, (Vec2{3, 0}));
    // Away from the basket the item is dropped near the diver.
    game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
    EXPECT_EQ(snap().carried, -1);
    EXPECT_EQ(snap().items[1].state, ITEM_FREE);
    // The landing place may be off by up to 0.5 on each axis, so a range is checked and not an
    // exact point.
    EXPECT_LE(std::fabs(snap().items[1].pos.x - 3.0f), 0.5f);
    EXPECT_LE(std::fabs(snap().items[1].pos.y - 0.0f), 0.5f);
    EXPECT_EQ(count(events(), EV_DROPPED), 1);
    // Nothing within 1.8: nothing happens.
    snap().items = {item(PURSE, {4.8f, 0})};
    game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
    EXPECT_EQ(snap().carried, -1);
    // Stunned, or on the line: no grab.
    snap().items = {item(PURSE, {3.5f, 0})};
    Seam::stunTime(*game) = 1.0f;
    game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
    EXPECT_EQ(snap().carried, -1);
    // The stun is cleared so that the refusal that follows can come from the line alone.
    Seam::stunTime(*game) = 0.0f;
    snap().diverState = DIVER_ON_LINE;
    game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
    EXPECT_EQ(snap().carried, -1);
    EXPECT_TRUE(events().empty());
}

// The cases fit weights of 1 for the light items, 2 for a chest and 3 for the bell. A purse and a
// chest make 3 and fit, while two chests, or a purse and the bell, make 4 and do not. An item that
// does not fit is dropped on the seabed.
TEST_F(Diver, TheBasketHoldsAWeightOfThree) {
    struct Case {
        const char* name;
        std::vector<uint8_t> inBasket;
        uint8_t kind;
        bool fits;
    };
    const Case cases[] = {
        {"chest onto a purse", {PURSE}, CHEST, true},
        {"bell into an empty basket", {}, BELL, true},
        {"bell onto a purse", {PURSE}, BELL, false},
        {"second chest", {CHEST}, CHEST, false},
        {"third light item", {PURSE, CHALICE}, CHANDELIER, true},
        {"fourth light item", {PURSE, CHALICE, PURSE}, PURSE, false},
    };
    const Vec2 boat = Seam::layout(*game).boatPoint;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Both the distance of 2.3 and the rope of 9.65 are just inside their limits, the same
        // ones that apply to clipping on.
        diverAt(boat + Vec2{2.3f, 0});
        snap().rope = 9.65f;  // the basket is at the bottom
        for (uint8_t k : c.inBasket) {
            snap().items.push_back(item(k, boat));
            // An item in the basket is recorded twice, in its own state and as an index in the
            // basket list, and both must agree.
            snap().items.back().state = ITEM_IN_BASKET;
            snap().basket.push_back(uint8_t(snap().items.size() - 1));
        }
        carry(c.kind);
        // Read before the command, which resets carried to -1 whether or not the item fits.
        const int index = snap().carried;
        const int counter = game->lobby().changeCounter;
        const PlayerSlot before = slot(diver());
        // Discards what the setup raised, so that the events read after the command are its own.
        events();
        game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
        const std::vector<Event> ev = events();
        EXPECT_EQ(snap().carried, -1);
        if (c.fits) {
            EXPECT_EQ(snap().items[size_t(index)].state, ITEM_IN_BASKET);
            EXPECT_EQ(snap().items[size_t(index)].pos, boat);
            EXPECT_EQ(snap().basket.back(), index);
            EXPECT_EQ(slot(diver()).itemsBasketed, before.itemsBasketed + 1);
            EXPECT_EQ(slot(diver()).valueBasketed, before.valueBasketed + itemValue(c.kind));
            ASSERT_TRUE(find(ev, EV_BASKETED));
            EXPECT_EQ(find(ev, EV_BASKETED)->arg, index);
            EXPECT_EQ(find(ev, EV_BASKETED)->pos, boat);
            EXPECT_EQ(game->lobby().changeCounter, counter + 1);
        } else {
            EXPECT_EQ(snap().items[size_t(index)].state, ITEM_FREE);
            EXPECT_EQ(snap().basket.size(), c.inBasket.size());
            EXPECT_EQ(count(ev, EV_DROPPED), 1);
            EXPECT_EQ(slot(diver()).itemsBasketed, before.itemsBasketed);
        }
    }
    // The basket must be down and near.
    for (int where = 0; where < 2; ++where) {
        SetUp();
        // The first pass is too far away with the basket fully down. The second is near enough
        // with the basket too high. Each pass breaks one condition, and the item lands on the
        // seabed both times.
        diverAt(boat + Vec2{where == 0 ? 2.4f : 1.0f, 0});
        snap().rope = where == 0 ? 10.0f : 9.6f;
        carry(PURSE);
        game->handleCommand(diver(), cmd(CMD_TAKE_OR_DROP), now);
        EXPECT_TRUE(snap().basket.empty()) << where;
        EXPECT_EQ(snap().items.back().state, ITEM_FREE);
    }
}

// A full stroke lifts by 0.9 with the diver on the line, by 0.6 when the bell is also in the
// basket and by 1.6 with the basket alone. Half a stroke keeps three quarters of the lift: 5 -
// 0.675 = 4.325. A missed stroke lets the rope slip out by 0.35. Values above 1 count as 1, and
// with no song playing even 0 counts as a full stroke.
TEST_F(Diver, WinchStrokes) {
    struct Case {
        const char* name;
        uint8_t state;
        bool bellInBasket, song;
        float value;
        float rope;  // from 5
        int event;
    };
    const Case cases[] = {
        {"on the line", DIVER_ON_LINE, false, true, 1.0f, 4.1f, EV_GOOD_STROKE},
        {"half a stroke", DIVER_ON_LINE, false, true, 0.5f, 5.0f - 0.75f * 0.9f, EV_GOOD_STROKE},
        {"the bell aboard", DIVER_ON_LINE, true, true, 1.0f, 4.4f, EV_GOOD_STROKE},
        {"the basket alone", DIVER_ON_BOTTOM, false, true, 1.0f, 3.4f, EV_GOOD_STROKE},
        {"a missed stroke", DIVER_ON_LINE, false, true, 0.0f, 5.35f, EV_MISSED_STROKE},
        {"no song: full value", DIVER_ON_LINE, false, false, 0.0f, 4.1f, EV_GOOD_STROKE},
        {"over-long value", DIVER_ON_LINE, false, true, 7.0f, 4.1f, EV_GOOD_STROKE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        snap().diverState = c.state;
        // Set along with the state so that the two describe the same situation.
        snap().onLine = c.state == DIVER_ON_LINE;
        snap().entered = 1;
        snap().rope = 5.0f;
        if (c.bellInBasket) {
            snap().items = {item(BELL, {0, 4})};
            snap().items[0].state = ITEM_IN_BASKET;
            snap().basket = {0};
        }
        if (c.song) Seam::startSong(*game, now - 3.0);
        const int winch = holder(WINCH);
        const PlayerSlot before = slot(winch);
        events();
        stroke(c.value);
        // No step has run: the command itself moves the rope, and does not leave it to the next
        // tick.
        EXPECT_NEAR(snap().rope, c.rope, 1e-5f);
        const std::vector<Event> ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, c.event);
        EXPECT_EQ(ev[0].slot, winch);
        EXPECT_EQ(slot(winch).winchStrokes, before.winchStrokes + 1);
        // A missed stroke still counts among the strokes made, but not among the good ones.
        EXPECT_EQ(slot(winch).goodStrokes, before.goodStrokes + (c.event == EV_GOOD_STROKE ? 1 : 0));
    }
    // The rope never runs out beyond the depth nor in beyond 0.
    SetUp();
    snap().diverState = DIVER_ON_LINE;
    // The slip of 0.35 would take the rope to 10.25, so it stops at 10. The full stroke further
    // down would take 0.3 to -0.6, so it stops at 0.
    snap().rope = 9.9f;
    Seam::startSong(*game, now - 3.0);
    stroke(0.0f);
    EXPECT_EQ(snap().rope, 10.0f);
    // Moves past the shortest time allowed between strokes, or the next one would be ignored.
    now += 1.0;
    snap().rope = 0.3f;
    stroke(1.0f);
    EXPECT_EQ(snap().rope, 0.0f);
}

// A stroke less than 0.45 of a beat after the last accepted one is ignored: no movement, no count
// and no event.
TEST_F(Diver, StrokesTooCloseTogetherCountNothing) {
    snap().diverState = DIVER_ON_LINE;
    snap().rope = 8.0f;
    Seam::startSong(*game, now - 3.0);  // tempo 100 or 120: the beat is 0.6 or 0.5 s
    const double beat = 60.0 / double(songs[size_t(game->lobby().songIndex)].tempo);
    const int winch = holder(WINCH);
    stroke(1.0f);
    const float rope = snap().rope;
    const int strokes = slot(winch).winchStrokes;
    events();
    // 0.45 of a beat is 0.27 s or 0.225 s at the two tempos, so 0.2 s is too soon in both.
    now += 0.2;  // below 0.45 of a beat
    stroke(1.0f);
    EXPECT_EQ(snap().rope, rope);
    EXPECT_EQ(slot(winch).winchStrokes, strokes);
    EXPECT_TRUE(events().empty());
    // Brings the total to just over 0.45 of a beat since the first stroke. That is merely 0.071 s
    // or 0.026 s after the ignored one, so this stroke would fail if ignored strokes restarted the
    // wait.
    now += 0.45 * beat - 0.2 + 0.001;  // measured from the accepted stroke
    stroke(1.0f);
    EXPECT_LT(snap().rope, rope);
    EXPECT_EQ(slot(winch).winchStrokes, strokes + 1);
}

TEST_F(Diver, RescueAndLoss) {
    // Unconscious on the bottom: strokes, pulls and the hose bring the diver up.
    diverAt({3, 0});
    snap().diverState = DIVER_UNCONSCIOUS;
    snap().air = 0.0f;
    snap().rescueTimer = 22.0f;
    snap().rope = 6.0f;
    Seam::startSong(*game, now - 3.0);
    stroke(0.5f);
    // With the diver unconscious the stroke goes to the rescue progress, and half a stroke gives
    // 3.5.
    EXPECT_NEAR(snap().rescueProgress, 3.5f, 1e-5f);
    EXPECT_EQ(snap().rope, 6.0f);  // the rope does not move
    now += 1.0;
    // A missed stroke gives no progress but takes none away, and is still reported.
    stroke(0.0f);
    EXPECT_NEAR(snap().rescueProgress, 3.5f, 1e-5f);
    EXPECT_EQ(count(events(), EV_MISSED_STROKE), 1);
    game->handleCommand(diver(), cmd(CMD_RESCUE_PULL, 0, 0.5f), now);
    // The diver's own pull of 0.5 adds 2, from 3.5 to 5.5. A pull of 0 is not even counted.
    EXPECT_NEAR(snap().rescueProgress, 5.5f, 1e-5f);
    EXPECT_EQ(slot(diver()).rescuePulls, 1);
    EXPECT_EQ(count(events(), EV_OWN_PULL), 1);
    game->handleCommand(diver(), cmd(CMD_RESCUE_PULL, 0, 0.0f), now);  // a pull of nothing
    EXPECT_EQ(slot(diver()).rescuePulls, 1);
    // The rescue timer runs down; progress 100 brings the diver up.
    step();
    EXPECT_NEAR(snap().rescueTimer, 22.0f - 1.0f / 60.0f, 1e-4f);
    // Off the line the unconscious diver lies on the seabed, whatever the rope length. On the line
    // the height would follow the rope.
    EXPECT_NEAR(snap().diverHeight, Seam::layout(*game).seabedHeight(snap().diverPos) - 10.0f, 1e-5f);
    // Reaching 100 does nothing by itself. The next step notices it, raises the event and ends the
    // dive.
    snap().rescueProgress = 100.0f;
    const int done = game->lobby().divesDone;
    events();
    step();
    EXPECT_EQ(count(events(), EV_RESCUED), 1);
    EXPECT_EQ(game->lobby().phase, TALLY);
    EXPECT_EQ(game->lobby().divesDone, done + 1);
    EXPECT_EQ(game->lobby().resultText, "RETOUR SANS CONNAISSANCE\u00a0: RIEN");
    // A rescue leaves the curse alone, while losing the diver raises it by 1. The haul reads RIEN
    // because nothing was in the basket.
    EXPECT_EQ(game->lobby().curse, 0);
}

TEST_F(Diver, LostWhenTheRescueTimeRunsOut) {
    snap().diverState = DIVER_UNCONSCIOUS;
    snap().entered = 1;
    snap().onLine = 1;
    snap().rope = 7.0f;
    snap().air = 0.0f;
    // Less than one step of 1/60 s, so a single step uses it up.
    snap().rescueTimer = 0.01f;
    // What was still in the basket is unloaded and scored all the same.
    snap().items = {item(CHALICE, {0, 4}), item(CHEST, {0, 4}), item(PURSE, {3, 0})};
    snap().items[0].state = ITEM_IN_BASKET;
    snap().items[1].state = ITEM_IN_BASKET;
    snap().items[2].state = ITEM_CARRIED;
    snap().basket = {0, 1};
    // The carried purse is the contrast to the basket: it ends as ITEM_LOST and adds nothing to
    // the score.
    snap().carried = 2;
    const int d = diver();
    step();
    // The diver was still clipped on, so the height is minus the rope and not the seabed.
    EXPECT_EQ(snap().diverHeight, -7.0f);
    const std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, EV_DIVER_LOST), 1);
    EXPECT_EQ(count(ev, EV_TREASURE_UNLOADED), 2);
    const LobbyState& l = game->lobby();
    EXPECT_EQ(l.phase, TALLY);
    EXPECT_EQ(l.curse, 1);
    EXPECT_EQ(l.players[size_t(d)].lost, 1);
    // 45 for the chalice and 90 for the chest, both unloaded as the dive ended.
    EXPECT_EQ(l.score, 45 + 90);
    EXPECT_EQ(l.resultText, "DAVY JONES N'EN VEUT PAS\u00a0: CALICE, COFFRE");
    EXPECT_EQ(game->snapshot().items[2].state, ITEM_LOST);
    EXPECT_EQ(game->snapshot().diverState, DIVER_DIVE_OVER);
    EXPECT_TRUE(game->snapshot().basket.empty());
}

// What an item brings depends on its kind. Treasure adds its value, cursed gold adds 60 and a
// curse, a map piece adds to the pieces, and new equipment sets its bit without scoring. The
// event's argument varies too: the kind for treasure, the number of pieces held for the map, the
// equipment index for equipment.
TEST_F(Diver, UnloadingEachKind) {
    struct Case {
        const char* name;
        uint8_t kind, sub;
        int event, arg;
        int score, curse, pieces;
        const char* haul;
    };
    const Case cases[] = {
        {"purse", PURSE, 0, EV_TREASURE_UNLOADED, PURSE, 10, 0, 0, "BOURSE"},
        {"chest", CHEST, 0, EV_TREASURE_UNLOADED, CHEST, 90, 0, 0, "COFFRE"},
        {"cursed gold", CURSED_GOLD, 0, EV_CURSED_GOLD, 1, 60, 1, 0, "OR MAUDIT"},
        {"map piece", MAP_PIECE, 0, EV_MAP_PIECE, 1, 0, 0, 1, "CARTE"},
        {"lantern", EQUIPMENT, EQUIP_LANTERN, EV_EQUIPMENT, EQUIP_LANTERN, 0, 0, 0, "LANTERNE"},
        {"bell", BELL, 0, EV_BELL_UNLOADED, 0, 300, 0, 0, "CLOCHE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        snap().items = {item(c.kind, {0, 4}, c.sub)};
        snap().items[0].state = ITEM_IN_BASKET;
        snap().basket = {0};
        const int counter = game->lobby().changeCounter;
        events();
        // Takes one item out directly, without the rope, the timer or a bosun's command playing a
        // part.
        Seam::unloadBasketItem(*game);
        const std::vector<Event> ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, c.event);
        EXPECT_EQ(ev[0].arg, c.arg);
        EXPECT_EQ(ev[0].slot, diver());
        const LobbyState& l = game->lobby();
        EXPECT_EQ(l.score, c.score);
        EXPECT_EQ(l.curse, c.curse);
        EXPECT_EQ(l.mapPieces, c.pieces);
        // The 60 is also kept apart from the score, so the cursed share can be told from the rest.
        EXPECT_EQ(l.cursedGoldValue, c.kind == CURSED_GOLD ? 60 : 0);
        EXPECT_EQ(int(l.bellRaised), int(c.kind == BELL));
        EXPECT_EQ(int(l.equipment), c.kind == EQUIPMENT ? 1 << c.sub : 0);
        const PlayerSlot& p = l.players[size_t(diver())];
        EXPECT_EQ(p.cursedGoldFound, int(c.kind == CURSED_GOLD));
        EXPECT_EQ(p.mapPiecesFound, int(c.kind == MAP_PIECE));
        EXPECT_EQ(p.equipmentFound, int(c.kind == EQUIPMENT));
        EXPECT_EQ(snap().items[0].state, ITEM_BROUGHT_UP);
        EXPECT_TRUE(snap().basket.empty());
        EXPECT_EQ(Seam::haulNames(*game), (std::vector<std::string>{c.haul}));
        EXPECT_EQ(l.changeCounter, counter + 1);
    }
    // Owned equipment is worth 30 and raises nothing, yet is named in the haul;
    // a fourth map piece leaves three and still tells of three.
    SetUp();
    lobby().equipment = 1 << EQUIP_MEDAL;
    lobby().mapPieces = 3;
    snap().items = {item(EQUIPMENT, {0, 4}, EQUIP_MEDAL), item(MAP_PIECE, {0, 4})};
    snap().items[0].state = snap().items[1].state = ITEM_IN_BASKET;
    // The basket empties from the front: the medal comes out with the first call and the map piece
    // with the second. The haul names follow the same order.
    snap().basket = {0, 1};
    events();
    Seam::unloadBasketItem(*game);
    EXPECT_EQ(game->lobby().score, 30);
    EXPECT_TRUE(events().empty());
    Seam::unloadBasketItem(*game);
    EXPECT_EQ(game->lobby().mapPieces, 3);
    const std::vector<Event> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, EV_MAP_PIECE);
    EXPECT_EQ(ev[0].arg, 3);
    EXPECT_EQ(Seam::haulNames(*game), (std::vector<std::string>{"MÉDAILLE", "CARTE"}));
    // An empty basket unloads nothing.
    const int counter = game->lobby().changeCounter;
    Seam::unloadBasketItem(*game);
    EXPECT_EQ(game->lobby().changeCounter, counter);
}

// With three players the basket unloads one item at a time, and a rope of 0.35 counts as the
// surface while 0.4 does not. basketAtSurface is the number of items waiting there, not a flag.
TEST_F(Diver, WithoutABosunTheBasketEmptiesItselfAtTheSurface) {
    snap().rope = 0.35f;
    snap().items = {item(PURSE, {0, 4}), item(CHALICE, {0, 4})};
    snap().items[0].state = snap().items[1].state = ITEM_IN_BASKET;
    snap().basket = {0, 1};
    step();
    EXPECT_EQ(snap().basketAtSurface, 2);
    // With the step before it this makes about 0.77 s and nothing has come out yet. The next 0.1 s
    // takes out the first item, so the interval lies between the two.
    run(0.75);
    EXPECT_EQ(snap().basket.size(), 2u);
    run(0.1);
    EXPECT_EQ(snap().basket.size(), 1u);
    EXPECT_EQ(snap().basketAtSurface, 1);
    run(0.9);
    EXPECT_TRUE(snap().basket.empty());
    // 10 for the purse and 45 for the chalice.
    EXPECT_EQ(game->lobby().score, 55);
    // Down again, the count is 0.
    snap().rope = 0.4f;
    step();
    EXPECT_EQ(snap().basketAtSurface, 0);
    // Leaving the surface clears the timer, so a later return starts a full wait again.
    EXPECT_EQ(Seam::unloadTimer(*game), 0.0f);
}

TEST_F(Diver, WithABosunOnlyTheBosunUnloads) {
    // Replaces the three-player dive from SetUp with one of six players, which has a bosun.
    startDive(6);
    snap().rope = 0.2f;
    snap().items = {item(PURSE, {0, 4})};
    snap().items[0].state = ITEM_IN_BASKET;
    snap().basket = {0};
    // Three seconds is several times the automatic interval, so the purse would be out by now if
    // the basket still emptied itself.
    run(3.0);
    EXPECT_EQ(snap().basket.size(), 1u);
    EXPECT_EQ(snap().basketAtSurface, 1);
    const int bosun = holder(BOSUN);
    // The slot is used as an index below, and a negative value cast to size_t would read far
    // outside the players.
    ASSERT_GE(bosun, 0);
    game->handleCommand(bosun, cmd(CMD_UNLOAD), now);
    EXPECT_TRUE(snap().basket.empty());
    EXPECT_EQ(slot(bosun).basketUnloads, 1);
    EXPECT_EQ(game->lobby().score, 10);
}

TEST_F(Diver, TheHoseSnagsInsideTheHullAndWorksFree) {
    // A seed whose next float draw is tiny makes the snag certain on this tick.
    uint32_t seed = 0;
    for (;; ++seed) {
        Rng r(seed);
        if (r.nextFloat() < 0.0001f) break;
    }
    // With 30 of hose and 12.6 of distance there is about 17.4 of slack for the hose to catch on.
    diverAt({12, 0});  // inside the hull, 12.6 from the boat
    snap().hoseLength = 30.0f;
    // Seeded right before the step, because any draw in between would use up the tiny number the
    // snag depends on.
    Seam::rng(*game).seed(seed);
    step();
    ASSERT_EQ(snap().hoseSnagged, 1);
    const std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_HOSE_SNAGS));
    EXPECT_EQ(find(ev, EV_HOSE_SNAGS)->pos, snap().diverPos);
    // With little slack for more than 2 s the hose comes free.
    snap().hoseLength = distance(snap().diverPos, Seam::layout(*game).boatPoint) + 2.9f;
    run(1.5);
    snap().hoseLength += 0.2f;  // 3 or more of slack starts the count again
    step();
    EXPECT_EQ(Seam::snagFreeTime(*game), 0.0f);
    snap().hoseLength -= 0.2f;
    // Had the earlier 1.5 s still counted, the total would be about 3.5 s and the hose already
    // free. From 0 it is still short of 2 s, and the next 0.1 s takes it over.
    run(1.98);
    EXPECT_EQ(snap().hoseSnagged, 1);
    run(0.1);
    EXPECT_EQ(snap().hoseSnagged, 0);
    const int hose = holder(HOSE);
    // The hose holder is credited with the repair for keeping the slack low, without sending a
    // command for it.
    EXPECT_EQ(slot(hose).repairs, 1);
    // Kept in a variable because find returns a pointer into the list, which must outlive the
    // checks on it.
    const std::vector<Event> after = events();
    const Event* freed = find(after, EV_HOSE_FREED);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->slot, hose);
    // Outside the hull the hose never snags, however much slack.
    diverAt({3, 4});
    // The same seed gives the same tiny draw, and the slack is about 12.5, so being outside the
    // hull is what prevents the snag.
    Seam::rng(*game).seed(seed);
    step();
    EXPECT_EQ(snap().hoseSnagged, 0);
}

TEST_F(Diver, DamageDropsTheCarriedItem) {
    // Less than the 20 the collapse takes, so the air would go to -10 without the lower limit.
    snap().air = 10.0f;
    Seam::layout(*game).hazards = HAZARD_UNSTABLE;
    Seam::layout(*game).rooms[0].unstable = true;
    diverAt({15, 0});  // in room 0
    // After diverAt, so that the purse starts at the diver's place inside the room.
    carry(PURSE);
    snap().roomIndex = 0;
    snap().roomState = 1;
    // Shorter than one step, so the room comes down within the single step below.
    Seam::roomCountdown(*game) = 0.001f;
    events();
    step();
    const std::vector<Event> ev = events();
    const Event* hit = find(ev, EV_COLLAPSE_HITS);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->arg, 20);
    EXPECT_EQ(hit->pos, (Vec2{15, 0}));  // where the diver was struck
    EXPECT_EQ(snap().air, 0.0f);         // never below 0
    EXPECT_EQ(snap().carried, -1);
    EXPECT_EQ(count(ev, EV_DROPPED), 1);
}

}  // namespace
}  // namespace game
