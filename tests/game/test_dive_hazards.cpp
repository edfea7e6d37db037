// The hazards of the wreck and of the crew.

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::cmd;
using testing_support::DiveFixture;
using testing_support::item;
using Seam = GameTestSeam;

// The test wreck (hull from x = 10 to 30 around y = 0, boat point (0, 4)) with
// the hazards each test places on it.
class Hazards : public DiveFixture {
protected:
    void SetUp() override {
        startDive(3);
        quiet();
    }
    // No song will play, so no beat moves the pump from where a test puts it.
    void quiet() { lobby().songIndex = -1; }
    void hazards(uint16_t bits) { Seam::layout(*game).hazards = bits; }
    void lampToward(Vec2 target, bool lamp = true) {
        Control c;
        c.lamp = lamp;
        const Vec2 off = target - snap().diverPos;
        c.facing = std::atan2(off.x, off.y);
        control(diver(), c);
    }
    const PlayerSlot& slot(int i) { return game->lobby().players[size_t(i)]; }
    void pump(float rate) { snap().pumpRate = rate; }
};

// ---------------------------------------------------------------- the shark

class Shark : public Hazards {
protected:
    void SetUp() override {
        Hazards::SetUp();
        hazards(HAZARD_SHARKS);
        diverAt({3, 4});  // in open water, outside the hull
    }
    uint8_t state() { return game->snapshot().sharkState; }
    float interest() { return game->snapshot().sharkInterest; }
};

TEST_F(Shark, CirclesOnItsPatrol) {
    run(1.0);
    const Wreck& w = game->layout();
    const float a = Seam::sharkAngle(*game);
    EXPECT_NEAR(a, 0.25f, 1e-4f);
    EXPECT_NEAR(snap().sharkPos.x, w.sharkCenter.x + 12.0f * std::cos(a), 1e-4f);
    EXPECT_NEAR(snap().sharkPos.y, w.sharkCenter.y + 12.0f * std::sin(a), 1e-4f);
    EXPECT_NEAR(snap().sharkHeading, std::atan2(-std::sin(a), std::cos(a)), 1e-5f);
    EXPECT_EQ(state(), 0);
}

TEST_F(Shark, LoudPumpingDrawsItAndItBites) {
    pump(0.7f);
    run(4.9);
    EXPECT_EQ(state(), 0);
    EXPECT_NEAR(interest(), 0.98f, 0.01f);
    for (int i = 0; i < 12 && state() == 0; ++i) step();
    ASSERT_EQ(state(), 1);  // 5 s of loud pumping
    EXPECT_NEAR(game->snapshot().diveTime, 5.0f, 0.05f);
    std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_SHARK_STALKS));
    EXPECT_EQ(find(ev, EV_SHARK_STALKS)->slot, diver());
    EXPECT_EQ(Seam::sharkTimer(*game), 4.0f);
    // Stalking heads for the diver, then attacks.
    step();
    const Vec2 off = snap().diverPos - snap().sharkPos;
    EXPECT_NEAR(snap().sharkHeading, std::atan2(off.x, off.y), 1e-5f);
    run(4.0);
    ASSERT_EQ(state(), 2);
    EXPECT_EQ(count(events(), EV_SHARK_ATTACKS), 1);
    // It closes at 9 a second and bites below 1.2.
    const int bites = slot(diver()).sharkBites;
    const float air = snap().air;
    for (int i = 0; i < 300 && state() == 2; ++i) step();
    ASSERT_EQ(state(), 3);
    ev = events();
    const Event* bite = find(ev, EV_SHARK_BITE);
    ASSERT_TRUE(bite);
    EXPECT_EQ(bite->arg, 25);
    EXPECT_EQ(slot(diver()).sharkBites, bites + 1);
    EXPECT_LE(snap().air, air - 25.0f);
    EXPECT_GT(snap().air, air - 25.0f - 3.0f);  // and the breathing of the chase
    EXPECT_EQ(Seam::sharkTimer(*game), 5.0f);
    // It goes back to its circle, then stays indifferent for 12 s.
    for (int i = 0; i < 600 && state() == 3; ++i) step();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(interest(), 0.0f);
    EXPECT_NEAR(Seam::sharkCooldown(*game), 12.0f, 0.02f);
    run(11.9);
    EXPECT_EQ(interest(), 0.0f);
    run(0.3);
    EXPECT_GT(interest(), 0.0f);
}

TEST_F(Shark, ThresholdsAndQuietPumping) {
    struct Case { float pump; bool tooth; bool drawn; };
    const Case cases[] = {{0.7f, false, true}, {0.6f, false, false}, {0.7f, true, false}, {0.85f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pump);
        SetUp();
        if (c.tooth) lobby().equipment = 1 << EQUIP_SHARK_TOOTH;
        pump(c.pump);
        run(5.5);
        EXPECT_EQ(state() == 1, c.drawn);
    }
    // With the diver inside the hull the pump is never loud.
    SetUp();
    diverAt({15, 0});
    pump(1.0f);
    run(6.0);
    EXPECT_EQ(interest(), 0.0f);
    // Quieting the pump while it stalks: it gives up, keeping some interest.
    SetUp();
    pump(0.9f);
    run(5.5);
    ASSERT_EQ(state(), 1);
    events();
    pump(0.6f);
    step();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(interest(), 0.3f);
    EXPECT_EQ(count(events(), EV_SHARK_GIVES_UP), 1);
    // Interest falls by a quarter a second when quiet.
    run(1.0);
    EXPECT_NEAR(interest(), 0.05f, 0.01f);
}

TEST_F(Shark, TheHullShieldsTheDiverDuringAnAttack) {
    pump(1.0f);
    run(5.1);
    run(4.1);
    ASSERT_EQ(state(), 2);
    snap().sharkPos = Vec2{15.5f, 0.0f};
    diverAt({15, 0});  // the diver reached the hull
    events();
    step();
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(count(events(), EV_SHARK_BITE), 0);
    // An attack that never reaches the diver gives up after 3 s.
    SetUp();
    pump(1.0f);
    run(9.2);
    ASSERT_EQ(state(), 2);
    snap().diverPos = Vec2{3, 4};
    snap().sharkPos = Vec2{-200, 4};
    Seam::sharkTimer(*game) = 3.0f;
    run(2.9);
    EXPECT_EQ(state(), 2);
    run(0.2);
    EXPECT_EQ(state(), 3);
}

// A diver hauled aboard while the shark is already attacking is out of reach:
// the shark turns away as from the hull, with no bite and no deed.
TEST_F(Shark, ADiverBackOnDeckIsNotBitten) {
    struct Case { const char* name; uint8_t state; float rope; bool bitten; };
    const Case cases[] = {
        {"on the line below", DIVER_ON_LINE, 5.0f, true},
        {"back on deck", DIVER_ON_DECK, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pump(1.0f);
        run(9.2);
        ASSERT_EQ(state(), 2);
        snap().diverState = c.state;
        snap().onLine = 1;
        snap().rope = c.rope;
        snap().diverPos = game->layout().boatPoint + Vec2{0.5f, 0.0f};
        snap().sharkPos = snap().diverPos + Vec2{0.0f, 1.0f};
        const int bites = slot(diver()).sharkBites;
        events();
        step();
        EXPECT_EQ(state(), 3);
        EXPECT_EQ(count(events(), EV_SHARK_BITE), c.bitten ? 1 : 0);
        EXPECT_EQ(slot(diver()).sharkBites, bites + (c.bitten ? 1 : 0));
    }
}

// ---------------------------------------------------------------- the eels

class Eels : public Hazards {
protected:
    // One lair on the hull's south wall at x = 14, striking north.
    void SetUp() override {
        Hazards::SetUp();
        hazards(HAZARD_EELS);
        Seam::layout(*game).eelLairs = {EelLair{{14.0f, -4.6f}, {0.0f, 1.0f}}};
        snap().eelStates = {0};
        snap().eelCalm = {0.0f};
        Seam::eelTimers(*game) = {0.0f};
        Seam::eelCharge(*game) = {0.0f};
    }
    Vec2 lair() { return game->layout().eelLairs[0].pos; }
    uint8_t state() { return game->snapshot().eelStates[0]; }
};

TEST_F(Eels, ShowsStrikesAndHides) {
    diverAt({14, -1.5f});  // 3.1 from the lair
    step();
    ASSERT_EQ(state(), 1);
    std::vector<Event> ev = events();
    const Event* shows = find(ev, EV_EEL_SHOWS);
    ASSERT_TRUE(shows);
    EXPECT_EQ(shows->arg, 0);
    EXPECT_EQ(shows->pos, lair());
    EXPECT_NEAR(Seam::eelTimers(*game)[0], 1.6f, 1e-5f);
    run(1.55);
    EXPECT_EQ(state(), 1);
    const float air = snap().air;
    run(0.1);
    ASSERT_EQ(state(), 2);  // the warning is over: it strikes
    ev = events();
    const Event* strike = find(ev, EV_EEL_STRIKES);
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->arg, 10);
    EXPECT_EQ(strike->pos, (Vec2{14, -1.5f}));
    EXPECT_EQ(slot(diver()).eelBites, 1);
    EXPECT_NEAR(snap().air, air - 10.0f, 0.2f);
    EXPECT_NEAR(snap().diverPos.y, 0.0f, 1e-4f);  // thrown 1.5 away from the lair
    EXPECT_NEAR(snap().diverPos.x, 14.0f, 1e-4f);
    // Out for 3 s, then hidden for at least 6 s, even with the diver close.
    run(2.9);
    EXPECT_EQ(state(), 2);
    run(0.2);
    EXPECT_EQ(state(), 0);
    snap().diverPos = Vec2{14, -2};
    run(5.8);
    EXPECT_EQ(state(), 0);
    run(0.3);
    EXPECT_EQ(state(), 1);
}

TEST_F(Eels, AWarningIsOnlyAWarningWhenTheDiverLeaves) {
    diverAt({14, -1.5f});
    step();
    ASSERT_EQ(state(), 1);
    snap().diverPos = Vec2{14, -0.9f};  // 3.7 away when the warning ends
    run(1.7);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(count(events(), EV_EEL_STRIKES), 0);
    EXPECT_EQ(slot(diver()).eelBites, 0);
    // Nobody near, or not on the bottom: it stays hidden.
    SetUp();
    diverAt({14, 0});
    run(1.0);
    EXPECT_EQ(state(), 0);
    snap().diverState = DIVER_ON_LINE;
    snap().diverPos = Vec2{14, -2};
    snap().rope = 9.0f;
    step();
    EXPECT_EQ(state(), 0);
}

TEST_F(Eels, TheLampCalmsAShowingEel) {
    struct Case { bool lantern; float calmAfter; };
    for (const Case& c : {Case{false, 2.0f}, Case{true, 1.0f}}) {
        SCOPED_TRACE(c.lantern);
        SetUp();
        if (c.lantern) lobby().equipment = 1 << EQUIP_LANTERN;
        diverAt({14, -1.5f});
        lampToward(lair());
        step();
        ASSERT_EQ(state(), 1);
        run(c.calmAfter - 0.1);
        EXPECT_NE(state(), 3);
        EXPECT_NEAR(game->snapshot().eelCalm[0], (c.calmAfter - 0.1f) / c.calmAfter, 0.02f);
        run(0.15);
        ASSERT_EQ(state(), 3);
        const std::vector<Event> ev = events();
        const Event* calmed = find(ev, EV_EEL_CALMED);
        ASSERT_TRUE(calmed);
        EXPECT_EQ(calmed->pos, lair());
        EXPECT_EQ(slot(diver()).eelsCalmed, 1);
        EXPECT_EQ(game->snapshot().eelCalm[0], 0.0f);
        EXPECT_EQ(Seam::eelCharge(*game)[0], 0.0f);
        // Calm for 20 s, then it may show again at once.
        snap().diverPos = Vec2{14, -1.5f};
        run(19.9);
        EXPECT_EQ(state(), 3);
        run(0.2);
        EXPECT_EQ(state(), 1);
    }
}

TEST_F(Eels, TheChargeDrainsAtHalfSpeedAndNeedsTheBeam) {
    diverAt({14, -1.5f});
    lampToward(lair());
    step();
    ASSERT_EQ(state(), 1);
    run(0.5);
    const float charge = Seam::eelCharge(*game)[0];
    EXPECT_NEAR(charge, 0.5f, 0.02f);
    // Facing away, the lamp does not reach the eel.
    lampToward(snap().diverPos + Vec2{0, 5});
    run(0.4);
    EXPECT_NEAR(Seam::eelCharge(*game)[0], charge - 0.2f, 0.01f);
    EXPECT_NEAR(game->snapshot().eelCalm[0], Seam::eelCharge(*game)[0] / 2.0f, 1e-5f);
    // Within 0.8 the lamp works whichever way the diver faces.
    snap().diverPos = lair() + Vec2{0, 0.7f};
    const float before = Seam::eelCharge(*game)[0];
    step();
    EXPECT_GT(Seam::eelCharge(*game)[0], before);
}

// ---------------------------------------------------------------- the ghosts

class Ghosts : public Hazards {
protected:
    void SetUp() override {
        Hazards::SetUp();
        hazards(HAZARD_HAUNTED);
        Seam::ghostHomes(*game) = {{15, 0}, {24, 0}};
        Seam::ghostCooldowns(*game) = {0.0f, 0.0f};
        snap().ghosts = {{15, 0}, {24, 0}};
    }
};

TEST_F(Ghosts, MoodFollowsThePump) {
    struct Case { float pump; uint8_t mood; };
    for (const Case& c : {Case{0.44f, 1}, Case{0.45f, 0}, Case{0.7f, 0}, Case{0.71f, 2}}) {
        SetUp();
        pump(c.pump);
        step();
        EXPECT_EQ(game->snapshot().ghostMood, c.mood) << c.pump;
        EXPECT_EQ(count(events(), EV_GHOSTS_CALMED), c.mood == 2 ? 1 : 0) << c.pump;
        step();
        EXPECT_EQ(count(events(), EV_GHOSTS_CALMED), 0);  // only on the turn
    }
}

TEST_F(Ghosts, AngryGhostsChaseAndTouch) {
    diverAt({18, 0});
    snap().items = {item(CHALICE, {18, 0})};
    snap().items[0].state = ITEM_CARRIED;
    snap().carried = 0;
    pump(0.3f);
    step();
    // The nearer ghost closes at 0.75 a second.
    EXPECT_NEAR(snap().ghosts[0].x, 15.0f + 0.75f / 60.0f, 1e-4f);
    const float air = snap().air;
    const double start = now;
    for (int i = 0; i < 600 && slot(diver()).ghostTouches == 0; ++i) step();
    ASSERT_EQ(slot(diver()).ghostTouches, 1);
    const std::vector<Event> ev = events();
    const Event* touch = find(ev, EV_GHOST_TOUCH);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->arg, 12);
    EXPECT_GE(air - snap().air, 12.0f);
    EXPECT_LT(air - snap().air, 12.0f + 1.5f * float(now - start));  // the touch and the breathing
    EXPECT_EQ(snap().ghosts[0], (Vec2{15, 0}));  // back home
    EXPECT_NEAR(Seam::ghostCooldowns(*game)[0], 10.0f, 1e-4f);
    EXPECT_EQ(snap().carried, 0);  // a touch does not make the diver drop anything
    // While it cools down it drifts home and cannot touch.
    snap().ghosts[0] = Vec2{18, 0};
    run(1.0);
    EXPECT_EQ(slot(diver()).ghostTouches, 1);
}

TEST_F(Ghosts, TheMedalAndCalmGhosts) {
    lobby().equipment = 1 << EQUIP_MEDAL;
    diverAt({15.5f, 0});
    pump(0.3f);
    const float air = snap().air;
    step();
    ASSERT_EQ(slot(diver()).ghostTouches, 1);
    const std::vector<Event> ev = events();
    EXPECT_EQ(find(ev, EV_GHOST_TOUCH)->arg, 0);
    EXPECT_NEAR(snap().air, air, 0.1f);
    // Calmed ghosts circle their homes at 1.2 and never touch.
    SetUp();
    diverAt({15.5f, 0});
    pump(0.9f);
    run(5.0);
    EXPECT_EQ(slot(diver()).ghostTouches, 0);
    // The point they follow runs faster than they fly: they circle just inside it.
    EXPECT_GT(distance(snap().ghosts[1], Vec2{24, 0}), 0.8f);
    EXPECT_LT(distance(snap().ghosts[1], Vec2{24, 0}), 1.25f);
    // Restless ghosts go home at 0.5 a second and still touch a diver at hand.
    SetUp();
    snap().ghosts[1] = Vec2{26, 0};
    pump(0.6f);
    step();
    EXPECT_NEAR(snap().ghosts[1].x, 26.0f - 0.5f / 60.0f, 1e-4f);
    diverAt({15.5f, 0});
    step();
    EXPECT_EQ(slot(diver()).ghostTouches, 1);
    // A diver on deck is never touched.
    SetUp();
    snap().diverPos = Vec2{15, 0};
    pump(0.3f);
    run(1.0);
    EXPECT_EQ(slot(diver()).ghostTouches, 0);
}

// ---------------------------------------------------------------- the current

TEST_F(Hazards, CurrentSurgesWarnRunAndReturn) {
    hazards(HAZARD_CURRENTS);
    Seam::surgeTimer(*game) = 8.05f;
    diverAt({3, 0});
    step();
    EXPECT_EQ(snap().surgeState, 0);
    EXPECT_TRUE(events().empty());
    run(0.05);
    EXPECT_EQ(snap().surgeState, 1);
    EXPECT_NEAR(snap().surgeTime, Seam::surgeTimer(*game) - 4.0f, 1e-5f);
    EXPECT_EQ(count(events(), EV_SURGE_WARN_8), 1);
    run(4.0);
    EXPECT_EQ(snap().surgeState, 2);
    EXPECT_NEAR(snap().surgeTime, Seam::surgeTimer(*game), 1e-5f);
    EXPECT_EQ(count(events(), EV_SURGE_WARN_4), 1);
    // The running surge pushes the diver along its direction at 1.4 a second.
    snap().items = {item(PURSE, {3, 0})};
    snap().items[0].state = ITEM_CARRIED;
    snap().carried = 0;
    run(4.0);
    step();
    ASSERT_EQ(snap().surgeState, 3);
    EXPECT_NEAR(snap().surgeTime, Seam::surgeTimer(*game) + 4.0f, 1e-5f);
    std::vector<Event> ev = events();
    EXPECT_EQ(count(ev, EV_SURGE_RUNS), 1);
    EXPECT_EQ(count(ev, EV_SURGE_TEARS_ITEM), 1);
    EXPECT_EQ(snap().carried, -1);
    const float x = snap().diverPos.x;
    run(1.0);
    EXPECT_NEAR(snap().diverPos.x - x, 1.4f, 0.01f);
    // Then quiet again, 38 to 55 s before the next surge.
    run(3.1);
    EXPECT_EQ(snap().surgeState, 0);
    EXPECT_GE(Seam::surgeTimer(*game), 38.0f - 3.1f);
    EXPECT_LT(Seam::surgeTimer(*game), 55.0f);
    EXPECT_NEAR(snap().surgeTime, Seam::surgeTimer(*game) - 8.0f, 1e-5f);
}

TEST_F(Hazards, HoldingFastOrLeadBootsResistTheSurge) {
    for (int way = 0; way < 2; ++way) {
        SetUp();
        hazards(HAZARD_CURRENTS);
        diverAt({3, 0});
        snap().items = {item(PURSE, {3, 0})};
        snap().items[0].state = ITEM_CARRIED;
        snap().carried = 0;
        Control c;
        c.hold = way == 0;
        if (way == 1) lobby().equipment = 1 << EQUIP_LEAD_BOOTS;
        control(diver(), c);
        Seam::surgeTimer(*game) = -0.5f;
        run(1.0);
        EXPECT_EQ(snap().surgeState, 3);
        EXPECT_NEAR(snap().diverPos.x, 3.0f, 1e-4f) << way;
        EXPECT_EQ(snap().carried, 0) << way;
    }
}

// ---------------------------------------------------------------- the rooms

TEST_F(Hazards, UnstableRoomsCreakThenCollapse) {
    hazards(HAZARD_UNSTABLE);  // room 1 of the test wreck is unstable
    diverAt({24, 0});          // in room 1
    Seam::roomTimer(*game) = 0.01f;
    Rng mirror = Seam::rng(*game);
    step();
    ASSERT_EQ(snap().roomState, 1);
    EXPECT_EQ(snap().roomIndex, 1);
    EXPECT_EQ(Seam::roomCountdown(*game), 4.5f);
    mirror.below(1);
    mirror.nextFloat();  // the diver's room draw
    const float f = mirror.nextFloat();
    EXPECT_EQ(Seam::roomTimer(*game), 28.0f + 14.0f * f);
    std::vector<Event> ev = events();
    const Event* creak = find(ev, EV_ROOM_CREAKS);
    ASSERT_TRUE(creak);
    EXPECT_EQ(creak->arg, 1);
    EXPECT_EQ(creak->pos, game->layout().rooms[1].center);
    run(4.45);
    EXPECT_EQ(snap().roomState, 1);
    const float air = snap().air;
    run(0.1);
    ASSERT_EQ(snap().roomState, 2);
    EXPECT_EQ(snap().collapsedRooms, (std::vector<uint8_t>{1}));
    ev = events();
    EXPECT_EQ(count(ev, EV_ROOM_COLLAPSES), 1);
    ASSERT_TRUE(find(ev, EV_COLLAPSE_HITS));
    EXPECT_EQ(find(ev, EV_COLLAPSE_HITS)->arg, 20);
    EXPECT_NEAR(snap().air, air - 20.0f, 0.2f);
    EXPECT_NEAR(Seam::stunTime(*game), 2.0f, 0.1f);
    EXPECT_EQ(game->snapshot().stunned, 1);
    run(2.0);
    EXPECT_EQ(snap().roomState, 0);
    EXPECT_EQ(snap().roomIndex, -1);
    // Every unstable room is down: no more creaks.
    Seam::roomTimer(*game) = 0.01f;
    run(1.0);
    EXPECT_EQ(snap().roomState, 0);
    EXPECT_EQ(count(events(), EV_ROOM_CREAKS), 0);
    EXPECT_GE(Seam::roomTimer(*game), 27.0f);  // the timer still starts again
}

TEST_F(Hazards, TheCreakPicksTheDiversRoomHalfTheTime) {
    for (int trial = 0; trial < 8; ++trial) {
        SetUp();
        hazards(HAZARD_UNSTABLE);
        Seam::layout(*game).rooms[0].unstable = true;  // both rooms may go
        diverAt({15, 0});                               // in room 0
        snap().hoseLength = 16.0f;                      // too little slack to snag: no draw
        Seam::roomTimer(*game) = 0.01f;
        Seam::rng(*game).seed(uint32_t(trial));
        Rng mirror{uint32_t(trial)};
        const int drawn = int(mirror.below(2));
        const float f = mirror.nextFloat();
        step();
        EXPECT_EQ(snap().roomIndex, f < 0.5f ? 0 : drawn) << trial;
    }
    // A diver outside every candidate room makes no second draw.
    SetUp();
    hazards(HAZARD_UNSTABLE);
    diverAt({3, 0});
    Seam::roomTimer(*game) = 0.01f;
    Seam::rng(*game).seed(5);
    Rng mirror(5);
    mirror.below(1);
    const float f = mirror.nextFloat();
    step();
    EXPECT_EQ(Seam::roomTimer(*game), 28.0f + 14.0f * f);
    // A diver elsewhere is not hurt by the collapse.
    run(4.6);
    EXPECT_EQ(snap().roomState, 2);
    EXPECT_EQ(count(events(), EV_COLLAPSE_HITS), 0);
}

// ---------------------------------------------------------------- the curse

TEST_F(Hazards, NoCurseNoSurprise) {
    Seam::surpriseTimer(*game) = 0.01f;
    run(100.0, 0.1);
    EXPECT_EQ(snap().handActive + snap().fiddlerActive, 0);
    EXPECT_EQ(Seam::surpriseTimer(*game), 0.01f);
}

TEST_F(Hazards, SurprisesComeFasterWithTheCurse) {
    struct Case { int curse; float seconds; };  // a timer of 4 runs out after
    for (const Case& c : {Case{1, 4.0f}, Case{2, 2.0f}, Case{4, 1.0f}, Case{9, 1.0f}}) {
        SetUp();
        lobby().curse = c.curse;
        Seam::surpriseTimer(*game) = 4.0f;
        run(c.seconds - 0.05);
        EXPECT_EQ(snap().handActive + snap().fiddlerActive, 0) << c.curse;
        run(0.1);
        EXPECT_EQ(snap().handActive + snap().fiddlerActive, 1) << c.curse;
        EXPECT_GE(Seam::surpriseTimer(*game), 54.0f);
        EXPECT_LT(Seam::surpriseTimer(*game), 80.0f);
    }
}

TEST_F(Hazards, WhichSurpriseBegins) {
    struct Case { bool hand, fiddler; bool handAfter, fiddlerAfter; int event; };
    const Case cases[] = {
        {false, true, true, true, EV_SPECTRAL_HAND},  // the fiddler plays: the hand comes
        {true, false, true, true, EV_GHOST_FIDDLER},  // the hand grips: the fiddler comes
        {true, true, true, true, 0},                  // both at once: nothing more
    };
    for (const Case& c : cases) {
        SetUp();
        lobby().curse = 1;
        snap().handActive = c.hand;
        snap().fiddlerActive = c.fiddler;
        Seam::surpriseTimer(*game) = 0.001f;
        step();
        EXPECT_EQ(snap().handActive, int(c.handAfter));
        EXPECT_EQ(snap().fiddlerActive, int(c.fiddlerAfter));
        const std::vector<Event> ev = events();
        EXPECT_EQ(ev.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(ev[0].type, c.event);
        }
    }
    // Neither active: the hand below 0.55 of a second draw, else the fiddler.
    for (uint32_t seed = 0; seed < 8; ++seed) {
        SetUp();
        lobby().curse = 1;
        Seam::surpriseTimer(*game) = 0.001f;
        Seam::rng(*game).seed(seed);
        Rng mirror(seed);
        mirror.nextFloat();
        const bool hand = mirror.nextFloat() < 0.55f;
        step();
        EXPECT_EQ(snap().handActive, hand ? 1 : 0) << seed;
        EXPECT_EQ(snap().fiddlerActive, hand ? 0 : 1) << seed;
    }
}

TEST_F(Hazards, AnsweringSurprises) {
    lobby().curse = 1;
    snap().handActive = 1;
    snap().fiddlerActive = 1;
    int crew[2] = {-1, -1};
    for (int i = 0, k = 0; i < kMaxPlayers; ++i)
        if (game->isCrewSlot(i)) crew[k++] = i;
    game->handleCommand(diver(), cmd(CMD_ANSWER), now);  // the diver cannot answer
    EXPECT_EQ(snap().handAnswers, 0);
    game->handleCommand(crew[0], cmd(CMD_ANSWER), now);
    game->handleCommand(crew[1], cmd(CMD_ANSWER), now);
    EXPECT_EQ(snap().handAnswers, 2);
    EXPECT_EQ(snap().fiddlerAnswers, 0);  // one answer never works on both
    events();
    game->handleCommand(crew[1], cmd(CMD_ANSWER), now);
    EXPECT_EQ(snap().handActive, 0);
    EXPECT_EQ(snap().handAnswers, 0);
    EXPECT_EQ(slot(crew[1]).surprisesAnswered, 1);
    EXPECT_EQ(slot(crew[0]).surprisesAnswered, 0);
    std::vector<Event> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, EV_SURPRISE_ANSWERED);
    EXPECT_EQ(ev[0].slot, crew[1]);
    EXPECT_EQ(ev[0].arg, 0);
    // Three from one player are as good.
    for (int i = 0; i < 3; ++i) game->handleCommand(crew[0], cmd(CMD_ANSWER), now);
    EXPECT_EQ(snap().fiddlerActive, 0);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].arg, 1);
    // Nothing to answer: nothing happens.
    game->handleCommand(crew[0], cmd(CMD_ANSWER), now);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(slot(crew[0]).surprisesAnswered, 1);
}

TEST_F(Hazards, TheBosunAnswersThreeTimesAsStrongly) {
    startDive(6);
    snap().fiddlerActive = 1;
    const int bosun = holder(BOSUN);
    game->handleCommand(bosun, cmd(CMD_ANSWER), now);
    EXPECT_EQ(snap().fiddlerActive, 0);
    EXPECT_EQ(slot(bosun).surprisesAnswered, 1);
}

// ---------------------------------------------------------------- the leaks

TEST_F(Hazards, LeaksOpenAndTheBosunPatchesThem) {
    startDive(6);
    const int bosun = holder(BOSUN);
    ASSERT_GE(bosun, 0);
    lobby().curse = 2;
    Seam::leakTimer(*game) = 0.001f;
    Rng mirror = Seam::rng(*game);
    step();
    const float f = mirror.nextFloat();
    const uint8_t kind = uint8_t((mirror.next() >> 32) % 4);
    ASSERT_EQ(snap().leaks, (std::vector<uint8_t>{kind}));
    EXPECT_NEAR(Seam::leakTimer(*game), (30.0f + 15.0f * f) / 1.5f, 1e-4f);
    std::vector<Event> ev = events();
    ASSERT_TRUE(find(ev, EV_LEAK_OPENS));
    EXPECT_EQ(find(ev, EV_LEAK_OPENS)->arg, kind);
    EXPECT_EQ(find(ev, EV_LEAK_OPENS)->slot, kNoSlot);
    // Three at most.
    snap().leaks = {1, 2, 3};
    Seam::leakTimer(*game) = 0.001f;
    step();
    EXPECT_EQ(snap().leaks.size(), 3u);
    EXPECT_EQ(count(events(), EV_LEAK_OPENS), 0);
    // Patching: 2 s of holding; letting go loses a quarter a second.
    Control patch;
    patch.patch = 1;
    control(bosun, patch);
    run(1.0);
    EXPECT_NEAR(snap().patchProgress, 0.5f, 0.01f);
    control(bosun, Control{});
    run(1.0);
    EXPECT_NEAR(snap().patchProgress, 0.25f, 0.01f);
    control(bosun, patch);
    run(1.55);
    EXPECT_EQ(snap().leaks, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(slot(bosun).repairs, 1);
    ev = events();
    ASSERT_TRUE(find(ev, EV_LEAK_PATCHED));
    EXPECT_EQ(find(ev, EV_LEAK_PATCHED)->slot, bosun);
    // Only the bosun's own controls patch.
    control(bosun, Control{});
    for (int i = 0; i < kMaxPlayers; ++i)
        if (i != bosun) control(i, patch);
    run(3.0);
    EXPECT_EQ(snap().leaks.size(), 2u);
}

TEST_F(Hazards, WithoutABosunNoLeaks) {
    snap().leaks = {0, 1};
    snap().patchProgress = 0.5f;
    Seam::leakTimer(*game) = 0.001f;
    step();
    EXPECT_TRUE(snap().leaks.empty());
    EXPECT_EQ(snap().patchProgress, 0.0f);
    run(100.0, 0.1);
    EXPECT_TRUE(snap().leaks.empty());
}

TEST_F(Hazards, VoiceLevelsOfPresentSlots) {
    for (int i = 0; i < kMaxPlayers; ++i) {
        Control c;
        c.voiceLevel = uint8_t(10 + i);
        control(i, c);  // slots 3 to 5 are empty
    }
    step();
    EXPECT_EQ(game->snapshot().voiceLevels, (std::array<uint8_t, kMaxPlayers>{10, 11, 12, 0, 0, 0}));
}

TEST_F(Hazards, WreckHazardsNeedTheirBits) {
    // The layout's lairs, ghosts and timers are all set, but no bit asks for
    // the shark, the surge or the rooms.
    Seam::layout(*game).rooms[1].unstable = true;
    Seam::surgeTimer(*game) = 0.1f;
    Seam::roomTimer(*game) = 0.1f;
    diverAt({3, 4});
    pump(1.0f);
    run(10.0);
    EXPECT_EQ(snap().sharkState, 0);
    EXPECT_EQ(snap().sharkInterest, 0.0f);
    EXPECT_EQ(snap().surgeState, 0);
    EXPECT_EQ(snap().roomState, 0);
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace game
