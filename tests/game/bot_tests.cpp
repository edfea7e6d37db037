// The bot's path search and its decisions, against a stand-in link.
#include <gtest/gtest.h>

#include <cmath>

#include "game/bot.hpp"
#include "game/bot_nav.hpp"
#include "game/bot_singer.hpp"
#include "link_test_util.hpp"

using namespace game;

namespace {

// A link whose state the test writes and whose output it records.
class FakeLink : public Link {
public:
    explicit FakeLink(const std::vector<song::Song>& songs) : Link(songs) {}

    bool isHost() const override { return false; }
    int localSlot() const override { return slot; }
    const LobbyState& lobby() const override { return lobbyState; }
    const Snapshot& snapshot() const override { return snap; }
    // Host time is local time plus a fixed offset. At the default of 0 both clocks agree; the
    // singer test also uses 5 to tell them apart.
    double hostTime(double localTime) const override { return localTime + offset; }
    bool clockSynced() const override { return true; }
    void setControl(const Control& c) override { controls.push_back(c); }
    // Commands are recorded but not applied: the lobby and snapshot stay as they are until the
    // test changes them. A bot therefore keeps seeing the state it tried to change, which is how
    // the tests show that it spaces out its repeats.
    void sendCommand(const Command& c) override {
        commands.push_back(c);
        sentAt.push_back(clock);
    }
    void sendSingResults(const std::vector<voice::BeatScore>& b, const std::vector<voice::LineScore>& l) override {
        beats.insert(beats.end(), b.begin(), b.end());
        // One stamp per score keeps this list parallel to the scores, even when several arrive in
        // one call. The singer test pairs them by index.
        beatsSentAt.insert(beatsSentAt.end(), b.size(), clock);
        lines.insert(lines.end(), l.begin(), l.end());
    }
    void sendVoice(const std::vector<uint8_t>&) override {}
    void update(const std::vector<net::SessionEvent>&, double, float) override {}

    int count(uint8_t kind) const {
        int n = 0;
        for (const Command& c : commands) n += c.kind == kind;
        return n;
    }

    int slot = 1;
    double offset = 0.0;
    LobbyState lobbyState;
    Snapshot snap;
    std::vector<Control> controls;
    std::vector<Command> commands;
    std::vector<double> sentAt;
    double clock = 0.0;
    std::vector<voice::BeatScore> beats;
    std::vector<double> beatsSentAt;
    std::vector<voice::LineScore> lines;
};

// An open seabed with a boat point at the origin and the line down.
struct BotTest : ::testing::Test {
    std::vector<song::Song> songs = link_test::songs();
    FakeLink link{songs};
    Bot bot{7};
    double now = 100.0;

    // The rope equals the wreck's depth, 15, so the line starts fully down. Slots 0 and 1 are both
    // present; the link's own slot is 1, leaving 0 for the other player.
    void SetUp() override {
        link.wreck = Wreck();
        link.wreck.seed = 4242;
        link.wreck.boatPoint = {0.0f, 0.0f};
        link.wreck.depth = 15.0f;
        link.lobbyState.phase = DIVE;
        link.lobbyState.players[0].present = 1;
        link.lobbyState.players[1].present = 1;
        link.snap.rope = 15.0f;
        link.snap.onLine = 0;
    }
    // Uses the link's slot as an index, so the slot must be valid when this is called.
    void makeDiver() {
        link.lobbyState.diverSlot = link.slot;
        link.lobbyState.players[size_t(link.slot)].posts = DIVER;
        link.snap.diverState = DIVER_ON_BOTTOM;
    }
    // Slot 0 becomes the diver, so the bot holds the given posts without diving. The posts are bit
    // flags and may be combined.
    void crew(uint8_t posts) {
        link.lobbyState.diverSlot = 0;
        link.lobbyState.players[0].posts = DIVER;
        link.lobbyState.players[size_t(link.slot)].posts = posts;
    }
    // An item's index is its place in the order of these calls. The basket, the carried index and
    // the bot's goal all refer to items by that number.
    void item(uint8_t kind, Vec2 pos, uint8_t state = ITEM_FREE) {
        Item it;
        it.kind = kind;
        it.pos = pos;
        it.state = state;
        link.snap.items.push_back(it);
    }
    void tick(float dt = 1.0f / 60.0f) {
        now += dt;
        // Set before the bot runs, because the link stamps outgoing commands with it.
        link.clock = now;
        bot.tick(link, now, dt);
    }
    void run(double seconds, float dt = 1.0f / 60.0f) {
        // Time left over at the end gets a whole step, so a run may last slightly longer than
        // asked. The tests leave margins for this around their time limits.
        for (double t = 0; t < seconds; t += dt) tick(dt);
    }
    // A song from host time 0 at 120 beats a minute: a beat every 0.5 s.
    void playSong() { link.schedule.entries = {song::Schedule::Entry{0, 0.0, 0, 0}}; }
};

// Each segment's ends must lie strictly on opposite sides of the other's line. For (0,1) to (0,9)
// against the wall (-6,5) to (6,5), the sides are 48 and -48, then -48 and 48: both products are
// negative, so they cross. Touching an end or running along the wall gives zero and does not
// count.
bool crossesWall(Vec2 p, Vec2 q, const WreckWall& w) {
    auto side = [](Vec2 a, Vec2 b, Vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    return side(p, q, w.a) * side(p, q, w.b) < 0 && side(w.a, w.b, p) * side(w.a, w.b, q) < 0;
}

}  // namespace

TEST(NavGrid, CellsFloorAtTheLowEdgesAndKeyOnSeedAndStory) {
    Wreck w;
    w.boatPoint = {10.0f, 20.0f};
    NavGrid g;
    g.build(w);
    // 200 cells of 0.5 span 100 units centred on the boat point, so x runs from -40 to 60 and y
    // from -30 to 70. A point 0.2 below the low edge is at -0.4 cells, which truncation would turn
    // into 0.
    EXPECT_EQ(g.size(), 200);
    EXPECT_EQ(g.cellOf({-40.0f + 0.1f, -30.0f + 0.1f}), 0);
    EXPECT_EQ(g.cellOf({-40.0f - 0.2f, -30.0f + 0.1f}), -1);  // not folded into column 0
    EXPECT_EQ(g.cellOf({-40.0f + 0.1f, -30.0f - 0.2f}), -1);
    EXPECT_EQ(g.cellOf({60.0f + 0.01f, 0.0f}), -1);
    EXPECT_EQ(g.cellOf({NAN, 0.0f}), -1);
    // Cells are numbered row by row: this is column 5, row 3, with its centre at (-37.25, -28.25).
    const int i = 3 * 200 + 5;
    EXPECT_FLOAT_EQ(g.cellCentre(i).x, 5.5f * 0.5f - 40.0f);
    EXPECT_FLOAT_EQ(g.cellCentre(i).y, 3.5f * 0.5f - 30.0f);
    EXPECT_EQ(g.cellOf(g.cellCentre(i)), i);

    Wreck a, b, c;
    a.seed = 5, a.story = 1;
    b.seed = 6, b.story = 0;
    c.seed = -1, c.story = 1;
    // Seed plus story is 6 for both wrecks, so a key that merely added the two would confuse them.
    EXPECT_NE(NavGrid::keyOf(a), NavGrid::keyOf(b));
    EXPECT_NE(NavGrid::keyOf(c), NavGrid::keyOf(Wreck{}));
    b.walls.push_back({{-5.0f, 5.0f}, {5.0f, 5.0f}, 1.0f});
    // The first grid is read before the second is requested, so the check does not depend on the
    // first reference outliving that request.
    const NavGrid& first = NavGrid::forWreck(a);
    EXPECT_FALSE(first.blocked(first.cellOf({0.0f, 5.0f})));
    const NavGrid& second = NavGrid::forWreck(b);
    EXPECT_TRUE(second.blocked(second.cellOf({0.0f, 5.0f})));
    EXPECT_FALSE(second.blocked(second.cellOf({0.0f, 6.0f})));  // 0.75 from the wall
}

TEST(NavGrid, SegmentDistance) {
    EXPECT_FLOAT_EQ(segmentDistance({0, 1}, {-1, 0}, {1, 0}), 1.0f);
    // The nearest point on the endless line would be (3,0) itself, at distance 0. Clamping to the
    // segment's end (1,0) gives 2.
    EXPECT_FLOAT_EQ(segmentDistance({3, 0}, {-1, 0}, {1, 0}), 2.0f);
    // A segment of zero length has no direction to project on, so the distance is taken to its
    // single point.
    EXPECT_FLOAT_EQ(segmentDistance({0, 2}, {1, 1}, {1, 1}), std::sqrt(2.0f));  // a point segment
}

TEST(PathSearch, GoesAroundWalls) {
    Wreck w;
    w.seed = 77;
    w.boatPoint = {0.0f, 0.0f};
    const WreckWall wall{{-6.0f, 5.0f}, {6.0f, 5.0f}, 1.0f};
    w.walls.push_back(wall);
    NavGrid g;
    g.build(w);
    const Vec2 from{0.0f, 1.0f}, to{0.0f, 9.0f};
    const std::vector<Vec2> path = findPath(g, from, to);
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path.back(), to);
    Vec2 prev = from;
    float widest = 0.0f;
    for (const Vec2& p : path) {
        EXPECT_FALSE(crossesWall(prev, p, wall)) << p.x << "," << p.y;
        // The last point is the exact goal, not a grid waypoint, so its cell is not checked.
        // Comparing addresses picks out that one element even if an earlier point had equal
        // coordinates.
        if (&p != &path.back()) {
            EXPECT_FALSE(g.blocked(g.cellOf(p)));
        }
        widest = std::max(widest, std::abs(p.x));
        prev = p;
    }
    // The wall ends at x = -6 and x = 6, so a way round it must go wider than that on one side.
    EXPECT_GT(widest, 6.0f);
    // Waypoints are about 1.5 apart: every third cell.
    for (size_t k = 1; k + 1 < path.size(); ++k) EXPECT_LE(distance(path[k - 1], path[k]), 2.2f);
}

// A room whose door (1.5 wide) lets a diver through but not the full
// clearance: the way found squeezes through the door, never into a wall.
TEST(PathSearch, ANarrowDoorIsTakenWhenNothingWiderLeadsIn) {
    Wreck w;
    w.seed = 79;
    w.boatPoint = {0.0f, 0.0f};
    const std::vector<WreckWall> room = {{{-4, 5}, {-0.75f, 5}, 1}, {{0.75f, 5}, {4, 5}, 1}, {{4, 5}, {4, 12}, 1},
                                         {{4, 12}, {-4, 12}, 1}, {{-4, 12}, {-4, 5}, 1}};
    w.walls = room;
    NavGrid g;
    g.build(w);
    // The door's cell centre (0.25, 4.75) is about 0.56 from the wall's end at (0.75, 5): too
    // close for full clearance, but still passable. The centre of the cell at (0.9, 5.1) is only
    // 0.25 from the wall, which counts as solid.
    EXPECT_TRUE(g.blocked(g.cellOf({0.25f, 4.75f})));
    EXPECT_FALSE(g.solid(g.cellOf({0.25f, 4.75f})));
    EXPECT_TRUE(g.solid(g.cellOf({0.9f, 5.1f})));
    // One route leads in through the door and the other leads out, so the squeeze must work in
    // both directions.
    for (const auto& [from, to] : {std::pair{Vec2{0, 1}, Vec2{0, 9}}, std::pair{Vec2{-2, 10}, Vec2{3, -2}}}) {
        const std::vector<Vec2> path = findPath(g, from, to);
        ASSERT_GE(path.size(), 3u) << "a way through the door";
        EXPECT_EQ(path.back(), to);
        Vec2 prev = from;
        for (const Vec2& p : path) {
            for (const WreckWall& wall : room) {
                EXPECT_FALSE(crossesWall(prev, p, wall)) << p.x << "," << p.y;
            }
            if (&p != &path.back()) {
                EXPECT_FALSE(g.solid(g.cellOf(p))) << p.x << "," << p.y;
            }
            prev = p;
        }
    }
}

TEST(PathSearch, UnreachableOrOutsideGoalsGoStraight) {
    Wreck w;
    w.seed = 78;
    w.boatPoint = {0.0f, 0.0f};
    const Vec2 c{20.0f, 20.0f};
    const Vec2 corners[4] = {{c.x - 3, c.y - 3}, {c.x + 3, c.y - 3}, {c.x + 3, c.y + 3}, {c.x - 3, c.y + 3}};
    // The remainder joins the last corner to the first. Without that wall the square would be open
    // and the goal reachable.
    for (int i = 0; i < 4; ++i) w.walls.push_back({corners[i], corners[(i + 1) % 4], 1.0f});
    NavGrid g;
    g.build(w);
    using Path = std::vector<Vec2>;
    EXPECT_EQ(findPath(g, {0.0f, 0.0f}, c), Path{c});  // walled in
    // The grid reaches 50 each way from the boat point, so x = 70 and x = -60 are both outside.
    // The two close points share one cell, leaving nothing to search.
    const Vec2 off{70.0f, 0.0f}, near{1.0f, 1.0f}, there{1.2f, 1.1f};
    EXPECT_EQ(findPath(g, {0.0f, 0.0f}, off), Path{off});  // off the grid
    EXPECT_EQ(findPath(g, {-60.0f, 0.0f}, near), Path{near});
    EXPECT_EQ(findPath(g, near, there), Path{there});  // already there
}

TEST_F(BotTest, NothingBeforeTheWelcome) {
    makeDiver();
    // Set after the diver is made, since that call indexes the players by slot and -1 would be out
    // of range.
    link.slot = -1;
    run(1.0);
    EXPECT_TRUE(link.controls.empty());
    EXPECT_TRUE(link.commands.empty());
}

TEST_F(BotTest, TallyVoteAndReadyOncePerPhase) {
    link.slot = 2;
    link.lobbyState.phase = TALLY;
    link.lobbyState.offerCount = 2;
    tick();  // sees the phase begin
    const double begin = link.hostTime(now);
    while (link.commands.empty()) tick(0.01f);
    // The wait counts from the tick that first saw the phase. Steps of 0.01 s keep the overshoot
    // past 2.6 s inside this narrow window.
    EXPECT_GT(link.hostTime(now) - begin, 2.6);
    EXPECT_LT(link.hostTime(now) - begin, 2.62);
    // The loop stops at the first tick that sends anything, so two commands here mean that the
    // vote and the ready went out together, vote first.
    ASSERT_EQ(link.commands.size(), 2u);
    EXPECT_EQ(link.commands[0].kind, CMD_VOTE);
    EXPECT_TRUE(link.commands[0].arg == 0 || link.commands[0].arg == 1);
    EXPECT_EQ(link.commands[1].kind, CMD_READY);
    run(5.0);
    EXPECT_EQ(link.commands.size(), 2u);

    link.lobbyState.phase = BRIEFING;  // a new phase without offers: only ready
    link.commands.clear();
    run(3.0);
    ASSERT_EQ(link.commands.size(), 1u);
    EXPECT_EQ(link.commands[0].kind, CMD_READY);
}

TEST_F(BotTest, DiverTargetsWhatFitsTheBasket) {
    makeDiver();
    item(CHEST, {0.0f, 1.0f}, ITEM_IN_BASKET);
    link.snap.basket = {0};
    // At about 1.4 from the diver this chest is much nearer than the purse at 7, so picking the
    // purse shows that fit comes before distance.
    item(CHEST, {1.0f, 3.0f});  // 1: too heavy for the room left
    item(PURSE, {0.0f, 9.0f});  // 2
    link.snap.diverPos = {0.0f, 2.0f};
    tick();
    EXPECT_EQ(bot.goal(), 2);
    // The bell is about 18.7 away. Less 40 it counts as -21.3, ahead of the purse's 7.
    item(BELL, {5.0f, 20.0f});  // 3: the bell always fits, and counts 40 nearer
    tick();
    EXPECT_EQ(bot.goal(), 3);
    ASSERT_FALSE(bot.path().empty());
    EXPECT_EQ(bot.path().back(), (Vec2{5.0f, 20.0f}));
    EXPECT_GT(link.controls.back().stick.y, 0.5f);

    // A bad basket or carried index from the host is no item.
    link.snap.basket = {0, 200};
    // There are four items, so 200 and 100 both point past the end. Looking either up would read
    // outside the list, and treating 100 as carried would change the goal to the basket.
    link.snap.carried = 100;
    tick();
    EXPECT_EQ(bot.goal(), 3);
}

TEST_F(BotTest, CarriedItemGoesInOnlyWithTheLineDown) {
    makeDiver();
    item(PURSE, {0.0f, 0.5f}, ITEM_CARRIED);
    link.snap.carried = 0;
    link.snap.diverPos = {0.3f, 0.3f};
    link.snap.rope = 10.0f;  // line still coming down
    run(2.0);
    EXPECT_EQ(bot.goal(), Bot::kGoalBasket);
    EXPECT_EQ(link.count(CMD_TAKE_OR_DROP), 0);
    // The line is 0.3 short of the depth of 15 here, which already counts as down.
    link.snap.rope = 14.7f;
    tick();
    EXPECT_EQ(link.count(CMD_TAKE_OR_DROP), 1);
    // The item still shows as carried, because the link applies nothing, so only the bot's own
    // wait holds back a second command.
    run(0.5);
    EXPECT_EQ(link.count(CMD_TAKE_OR_DROP), 1);  // not again within 0.6 s
}

TEST_F(BotTest, StuckDiverTurnsAsideThenPlansAgain) {
    makeDiver();
    item(PURSE, {0.0f, 20.0f});
    link.snap.diverPos = {0.0f, 2.0f};
    run(1.0);
    const Vec2 ahead = link.controls.back().stick;
    EXPECT_GT(ahead.y, 0.9f);
    // The fixture never moves the diver by itself, so steering without progress adds up: 1.0 s and
    // 0.3 s pass the 1.2 s limit.
    run(0.3);  // past 1.2 s without moving
    const Vec2 aside = link.controls.back().stick;
    EXPECT_GT(distance(aside, ahead), 0.01f);
    // The turn aside starts shortly after 1.2 s and lasts 0.8 s. This run ends near 2.0 s, just
    // inside it, and the next ends near 2.2 s, past it.
    run(0.7);
    EXPECT_EQ(link.controls.back().stick, aside);  // held for 0.8 s
    run(0.2);
    EXPECT_GT(link.controls.back().stick.y, 0.9f);
    EXPECT_FALSE(bot.path().empty());
}

// Walks the diver along `route`, a few frames at each point.
void walk(BotTest& t, const std::vector<Vec2>& route) {
    // The diver is placed at each point whatever the bot steers, even through walls. Each stop
    // lasts 0.05 s, well short of the 1.2 s that counts as stuck.
    for (const Vec2& p : route) {
        t.link.snap.diverPos = p;
        t.run(0.05);
    }
}

TEST_F(BotTest, ADiverWithNoWayHomeOnTheGridWalksBackTheWayItCame) {
    makeDiver();
    const Vec2 c{10.0f, 10.0f};
    const Vec2 corners[4] = {{c.x - 3, c.y - 3}, {c.x + 3, c.y - 3}, {c.x + 3, c.y + 3}, {c.x - 3, c.y + 3}};
    for (int i = 0; i < 4; ++i) link.wreck.walls.push_back({corners[i], corners[(i + 1) % 4], 1.0f});
    // Shared grids are keyed on seed and story. Keeping the fixture's seed could bring back an
    // open grid made for another test, without these walls.
    link.wreck.seed = 4243;  // a grid of its own
    item(PURSE, {10.0f, 10.5f});
    // Six points are walked but five are kept: (0.3, 1.2) is only about 0.36 from (0, 1), less
    // than the metre needed for a new trail point.
    walk(*this, {{0, 1}, {0.3f, 1.2f}, {3, 4}, {6, 7}, {9, 9}, {10, 10}});
    ASSERT_EQ(bot.trail().size(), 5u) << "a point a metre at most";

    link.snap.items[0].state = ITEM_CARRIED;
    link.snap.carried = 0;
    tick();
    EXPECT_EQ(bot.goal(), Bot::kGoalBasket);
    using Path = std::vector<Vec2>;
    // The trail is taken backwards and ends at the boat point. Its newest point, (10, 10), is left
    // out because the diver is standing on it.
    EXPECT_EQ(bot.path(), (Path{{9, 9}, {6, 7}, {3, 4}, {0, 1}, {0, 0}}));
    EXPECT_LT(link.controls.back().stick.x, -0.5f);

    // Held where it is, it gives up on the nearest point and aims at the next.
    run(1.3);
    // 1.3 s without moving counts as stuck, which drops (9, 9) from the front and leaves the rest
    // of the way unchanged.
    EXPECT_EQ(bot.path(), (Path{{6, 7}, {3, 4}, {0, 1}, {0, 0}}));
    // Home again, the trail starts afresh.
    walk(*this, {{6, 7}, {3, 4}, {0, 1}, {0.2f, 0.2f}});
    // One point is allowed, since the position near the boat may already have begun the new trail.
    EXPECT_LE(bot.trail().size(), 1u);
}

TEST_F(BotTest, ADiverThatKeepsStickingOnTheWayHomeTakesItsTrail) {
    makeDiver();
    item(PURSE, {0.0f, 8.0f}, ITEM_CARRIED);
    link.snap.carried = 0;
    walk(*this, {{0, 9}, {3, 9}, {6, 9}});
    ASSERT_EQ(bot.trail().size(), 3u);
    using Path = std::vector<Vec2>;
    const Path trail{{3, 9}, {0, 9}, {0, 0}};
    EXPECT_NE(bot.path(), trail) << "open water: the grid's way";
    double held = 0;
    // The six-second cap ends the loop even if the bot never changes its path; the comparison
    // after it then fails instead of the test hanging.
    for (; held < 6 && bot.path() != trail; held += 1.0 / 60) tick();
    EXPECT_EQ(bot.path(), trail);
    // Each stuck spell takes 1.2 s, and half a spell is allowed as slack. For three spells the
    // bound is 1.2 * 2.5 = 3.0 s.
    EXPECT_GT(held, 1.2 * (Bot::kStuckTurns - 0.5)) << "only once stuck three times over";
}

TEST_F(BotTest, DiverHoldsInSurgesAndLightsEels) {
    makeDiver();
    link.wreck.eelLairs.push_back({{3.0f, 2.0f}, {-1.0f, 0.0f}});
    link.snap.eelStates = {1};
    link.snap.diverPos = {0.0f, 2.0f};
    item(PURSE, {0.0f, 9.0f});
    // The eel is already active too, so this first tick shows the surge being dealt with by
    // holding on. The lamp is checked once the surge is over.
    link.snap.surgeState = 2;
    tick();
    EXPECT_TRUE(link.controls.back().hold);
    link.snap.surgeState = 0;
    tick();
    EXPECT_TRUE(link.controls.back().lamp);
    // The lair is 3 to the side of the diver at the same y. With x as the first argument, the
    // angle is measured from the +y axis, so this is a quarter turn.
    EXPECT_NEAR(link.controls.back().facing, std::atan2(3.0f, 0.0f), 1e-5);
    EXPECT_EQ(link.controls.back().stick, (Vec2{}));
    link.snap.eelStates = {3};
    tick();
    EXPECT_FALSE(link.controls.back().lamp);
}

TEST_F(BotTest, DiverOnTheLineLeavesItThenSignalsWhenGoingUp) {
    makeDiver();
    link.snap.diverState = DIVER_ON_LINE;
    link.snap.onLine = 1;
    tick();
    ASSERT_EQ(link.count(CMD_TOGGLE_LINE), 1);
    // The diver still shows as on the line, so a bot without a wait would toggle again here and
    // clip itself back on.
    run(0.5);
    EXPECT_EQ(link.count(CMD_TOGGLE_LINE), 1);

    // On the bottom with nothing to fetch it heads up, then signals from the line.
    link.snap.diverState = DIVER_ON_BOTTOM;
    link.snap.onLine = 0;
    link.snap.diverPos = {0.2f, 0.2f};
    // No items were added, so there is nothing to fetch, and the diver is already about 0.28 from
    // the boat point.
    run(1.0);
    EXPECT_TRUE(bot.leaving());
    EXPECT_EQ(link.count(CMD_TOGGLE_LINE), 2);  // clips on at the boat point
    link.snap.diverState = DIVER_ON_LINE;
    link.snap.onLine = 1;
    run(1.0);
    EXPECT_EQ(link.count(CMD_ROPE_SIGNAL), 1);
    EXPECT_EQ(link.commands.back().arg, SIGNAL_HAUL_UP);
}

TEST_F(BotTest, UnconsciousDiverPullsOnBeats) {
    makeDiver();
    playSong();
    link.snap.diverState = DIVER_UNCONSCIOUS;
    bot.skill = 1.0f;
    now = 10.0;
    run(4.9);
    // The run goes from 10.0 to about 14.9 and so covers the beats at 10.0 to 14.5, ten in all. It
    // stops short of 15.0 so that an eleventh cannot slip in.
    EXPECT_EQ(link.count(CMD_RESCUE_PULL), 10);
    for (const Command& c : link.commands) EXPECT_EQ(c.value, 1.0f);
}

TEST_F(BotTest, WinchHaulsOnSignalsAndOnEveryBeat) {
    crew(WINCH);
    playSong();
    link.snap.diverState = DIVER_ON_BOTTOM;
    link.snap.rope = 5.0f;
    now = 10.0;
    tick();
    EXPECT_TRUE(link.controls.back().lower);  // line not down, no signal
    // Of the two signals only the haul-up one counts, so the total is 1.
    bot.countHaulSignals({Event{EV_ROPE_SIGNAL, 1, SIGNAL_ALL_WELL, {}}, Event{EV_ROPE_SIGNAL, 1, SIGNAL_HAUL_UP, {}}});
    EXPECT_EQ(bot.haulSignals(), 1);
    bot.skill = 0.0f;
    run(2.9);
    EXPECT_FALSE(link.controls.back().lower);
    // The six strokes belong to the beats from 10.0 to 12.5, with the run ending before 13.0. All
    // of them carry 0 although the skill was set after the first tick, so that lowering tick sent
    // no stroke.
    EXPECT_EQ(link.count(CMD_WINCH_STROKE), 6);
    for (const Command& c : link.commands) EXPECT_EQ(c.value, 0.0f);

    // Basket up and empty: the signal is spent and the line goes down again.
    link.snap.rope = 0.2f;
    // The signal has to be used up once the basket is up, or the winch would go on hauling instead
    // of lowering for the next load.
    tick();
    EXPECT_EQ(bot.haulSignals(), 0);
    EXPECT_TRUE(link.controls.back().lower);
}

TEST_F(BotTest, HoseBosunLookoutAndAnswers) {
    crew(HOSE | BOSUN | LOOKOUT);
    link.snap.diverState = DIVER_ON_BOTTOM;
    link.snap.hoseSlack = 1.0f;
    link.snap.leaks = {2};
    link.snap.diveTime = 10.0f;
    item(PURSE, {3.0f, 3.0f});
    item(CHEST, {5.0f, 5.0f});
    tick();
    EXPECT_TRUE(link.controls.back().slack);
    EXPECT_TRUE(link.controls.back().patch);
    EXPECT_EQ(link.count(CMD_BELL), 1);  // the first bell at once
    link.snap.hoseSlack = 5.0f;
    tick();
    EXPECT_TRUE(link.controls.back().take);
    // The slack of 3.0 lies between the two values tried above, so it is tested here together with
    // the snag and the diver on the line.
    link.snap.hoseSnagged = 1;
    link.snap.diverState = DIVER_ON_LINE;
    link.snap.hoseSlack = 3.0f;
    tick();
    EXPECT_TRUE(link.controls.back().take);

    run(10.0);
    EXPECT_EQ(link.count(CMD_MARKER), 2);  // two a phase
    EXPECT_EQ(link.count(CMD_BELL), 1);    // the next only 20 s or more later
    link.snap.handActive = 1;
    // The answer comes after a delay: none within 1.4 s, but at least one by 4.4 s. The exact
    // count is left open.
    run(1.4);
    EXPECT_EQ(link.count(CMD_ANSWER), 0);
    run(3.0);
    EXPECT_GE(link.count(CMD_ANSWER), 1);
}

TEST_F(BotTest, CaptainWeighsAnchorAfterTheDive) {
    crew(CAPTAIN);
    link.snap.diverState = DIVER_ON_DECK;
    link.snap.entered = 1;
    run(1.4);
    EXPECT_EQ(link.count(CMD_WEIGH_ANCHOR), 0);
    run(1.7);
    // The number of repeats is not fixed, so it is stored. After the dive ends the count must stay
    // exactly there.
    const int weighed = link.count(CMD_WEIGH_ANCHOR);
    EXPECT_GE(weighed, 1);  // and once a second while the game has not ended the dive
    link.snap.entered = 0;
    run(5.0);
    EXPECT_EQ(link.count(CMD_WEIGH_ANCHOR), weighed);
}

TEST_F(BotTest, SilenceIsOrderedOnceAgainstALaggingLobby) {
    crew(CAPTAIN);
    link.snap.diverState = DIVER_ON_BOTTOM;
    // Far from the wreck's empty hull, the diver counts as outside it when the shark shows up.
    link.snap.diverPos = {0.0f, 30.0f};  // outside the (empty) hull
    link.snap.sharkState = 1;
    run(0.9);
    EXPECT_EQ(link.count(CMD_SILENCE), 1);
    // This brings the total to 1.1 s. The lobby still shows no silence, so the bot has to repeat
    // the order instead of assuming that it arrived.
    run(0.2);  // the order was lost: once more after a second
    EXPECT_EQ(link.count(CMD_SILENCE), 2);
    link.lobbyState.silence = 1;  // now shown; the shark circles again
    link.snap.sharkState = 0;
    run(30.0);
    EXPECT_GE(link.count(CMD_SILENCE), 3);  // lifted now and then, the lobby never following
    // The limit of 0.99 leaves room for tick rounding around one second. The stamps cover commands
    // of every kind, and the check starts with the fourth against the third.
    for (size_t i = 3; i < link.sentAt.size(); ++i) EXPECT_GE(link.sentAt[i] - link.sentAt[i - 1], 0.99);
}

TEST_F(BotTest, SingerSingsItsPartOnTheHostClock) {
    for (double offset : {0.0, 5.0}) {
        FakeLink l{songs};
        l.offset = offset;  // the host's clock runs ahead of ours
        l.lobbyState.phase = DIVE;
        l.lobbyState.diverSlot = 0;
        l.lobbyState.players[1].present = 1;
        l.lobbyState.players[1].voice = VOICE_RESPONSE;
        // The song starts at local time 102 in both rounds, because the offset is added to its
        // host time. Only a singer that mixes up the clocks would behave differently in the second
        // round.
        l.schedule.entries = {song::Schedule::Entry{0, 102.0 + offset, 0, 0}};
        BotSinger singer(voice::Synth::Settings{}, 99);
        for (double t = 100.0; t < 130.0; t += 1.0 / 30.0) {
            l.clock = t;
            singer.update(l, t);
        }
        EXPECT_EQ(singer.part(), VOICE_RESPONSE);
        // Each score reaches the host soon enough after its beat on the host's clock.
        for (size_t i = 0; i < l.beats.size(); ++i) {
            // Both terms are host times. Without converting the send time, an offset of 5 would
            // make each score appear five seconds too early.
            const double late = l.hostTime(l.beatsSentAt[i]) - l.schedule.beatToTime(l.beats[i].beat).time;
            EXPECT_GT(late, 0.0) << offset;
            EXPECT_LT(late, 1.4) << offset;  // the host waits that long for late singers
        }
        // The loop above passes when there are no scores at all, so this check is needed for it to
        // mean anything. It also keeps the average below from dividing by zero.
        ASSERT_GT(l.beats.size(), 10u) << offset;
        ASSERT_FALSE(l.lines.empty()) << offset;
        float sum = 0.0f;
        for (const voice::BeatScore& b : l.beats) sum += b.score;
        // Beats are judged by their average, so a few weak ones are tolerated, while each line
        // must pass its own lower mark.
        EXPECT_GT(sum / float(l.beats.size()), 0.6f) << offset;
        for (const voice::LineScore& s : l.lines) EXPECT_GT(s.score, 0.3f) << offset << " line " << s.counter;

        // The diver does not sing.
        l.lobbyState.diverSlot = 1;
        // Cleared so that the final check sees only scores sent after the singer became the diver.
        // The loop below carries on from 130 s, so time does not run backwards for the singer.
        l.beats.clear();
        for (double t = 130.0; t < 135.0; t += 1.0 / 30.0) singer.update(l, t);
        EXPECT_EQ(singer.part(), 0);
        EXPECT_EQ(singer.level(), 0.0f);
        EXPECT_TRUE(l.beats.empty());
    }
}
