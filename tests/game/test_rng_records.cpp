/*
 * Pins the random generator and the small record types to exact results. The generator is checked
 * twice, against a reference stepped in lockstep with it and against fixed numbers, so an error
 * shared by both implementations still shows. The records part covers default values, lookups with
 * out-of-range arguments, the rules for choosing a captain, and name cleaning at its byte limit.
 * Each test builds its own objects, so none depends on the order of the others.
 */
#include <gtest/gtest.h>

#include "game/records.hpp"
#include "game/rng.hpp"

namespace game {
namespace {

// Reference xorshift64* written out from its definition.
struct RefRng {
    uint64_t x;
    // The seed times an odd constant is subtracted in unsigned 64-bit arithmetic, which wraps. One
    // step then runs at once, so the first output comes from the second step after the mixed seed.
    explicit RefRng(uint32_t s) : x(0x632be59bd9b4e019ull - uint64_t(s) * 0x61c8864680b583ebull) { step(); }
    uint64_t step() {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return x;
    }
    // The multiplication shapes the output alone; x keeps the unmultiplied value, which is what
    // state() is compared with.
    uint64_t out() { return step() * 0x2545f4914f6cdd1dull; }
};

TEST(Rng, SeedZeroIsOneStepFromTheConstant) {
    uint64_t x = 0x632be59bd9b4e019ull;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    EXPECT_EQ(Rng(0).state(), x);
}

TEST(Rng, DrawsMatchTheDefinition) {
    for (uint32_t seed : {0u, 1u, 7936u, 0xffffffffu}) {
        Rng r(seed);
        RefRng ref(seed);
        EXPECT_EQ(r.state(), ref.x);
        // Every kind of draw must use up exactly one step. If one used none or two, the reference
        // would fall out of step and all later comparisons would fail.
        for (int i = 0; i < 50; ++i) {
            uint64_t o = ref.out();
            switch (i % 4) {
            case 0: EXPECT_EQ(r.next(), o); break;
            // The top 24 bits fit a float's significand exactly, so the product is never rounded
            // up to 1.0. The integer draws below use the top 32 bits instead.
            case 1: EXPECT_EQ(r.nextFloat(), float(o >> 40) * 0x1p-24f); break;
            case 2: EXPECT_EQ(r.below(12), uint32_t(o >> 32) % 12u); break;
            case 3: EXPECT_EQ(r.coin(), ((o >> 32) & 1u) != 0); break;
            }
        }
    }
}

TEST(Rng, KnownVectors) {
    // First states and outputs, worked out apart from this code, so that any
    // change of the generator shows.
    struct Case { uint32_t seed; uint64_t state, out0, out1; };
    const Case cases[] = {
        {0, 0x282dc5d62bb1c132ull, 0x03bb498eedbaca9full, 0x2c90a7cdfde88899ull},
        {1, 0xc0381cdf1ca94b38ull, 0xca1c14a0ef386e49ull, 0xcf453bbd8faa0fe0ull},
        {7936, 0x3ad53f961a417287ull, 0xb72e7a7d4ceba668ull, 0x51673c01677a122dull},
    };
    for (const Case& c : cases) {
        Rng r(c.seed);
        EXPECT_EQ(r.state(), c.state) << c.seed;
        EXPECT_EQ(r.next(), c.out0) << c.seed;
        EXPECT_EQ(r.next(), c.out1) << c.seed;
    }
    EXPECT_EQ(Rng(0).nextFloat(), 0.014576494693756104f);
    // The first output for seed 1 starts with 0xca1c14a0, which is 3390837920, and that leaves 8
    // when divided by 12.
    EXPECT_EQ(Rng(1).below(12), 8u);
    // The first wreck of campaign 1 draws its name words 5 and 5.
    Rng w(7936);
    EXPECT_EQ(w.below(12), 5u);
    EXPECT_EQ(w.below(12), 5u);
    Rng r(1);
    RefRng ref(1);
    uint64_t first = ref.out();
    EXPECT_EQ(r.next(), first);
    EXPECT_LT(Rng(5).nextFloat(), 1.0f);
    Rng z(3);
    // A range of zero has to be caught before the remainder is taken, since dividing by zero is
    // undefined.
    EXPECT_EQ(z.below(0), 0u);
    EXPECT_NE(z.state(), Rng(3).state());  // below(0) still draws
}

TEST(Records, SmallFunctions) {
    EXPECT_STREQ(phaseName(0), "LOBBY");
    EXPECT_STREQ(phaseName(4), "ENDING");
    EXPECT_STREQ(phaseName(5), "?");
    EXPECT_STREQ(phaseName(-1), "?");
    const int values[] = {10, 25, 45, 90, 60, 0, 0, 300};
    const int weights[] = {1, 1, 1, 2, 1, 1, 1, 3};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(itemValue(k), values[k]);
        EXPECT_EQ(itemWeight(k), weights[k]);
        EXPECT_EQ(isHeavyItem(k), k == CHEST || k == BELL);
    }
    // A kind outside the table is worth nothing but still weighs 1, so it would take up room in a
    // load.
    EXPECT_EQ(itemValue(9), 0);
    EXPECT_EQ(itemWeight(9), 1);
}

TEST(Records, PostMaskTable) {
    struct Case { int crew, pos; uint8_t mask; };
    // A position past the end of the crew gets the last member's mask, as {2, 3} gives 12 just
    // like {2, 1}. The masks split the bits of 30 without overlap: 18 and 12 for two, or 2, 4, 8
    // and 16 for four. A fifth member gets the separate bit 32.
    const Case cases[] = {
        {1, 0, 30}, {1, 3, 30}, {2, 0, 18}, {2, 1, 12}, {2, 3, 12}, {3, 0, 18}, {3, 1, 4},
        {3, 5, 8}, {4, 0, 2}, {4, 1, 4}, {4, 2, 8}, {4, 3, 16}, {5, 0, 2}, {5, 4, 32},
        {5, 7, 32}, {6, 2, 8}, {0, 0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(postMask(c.crew, c.pos), c.mask) << c.crew << "/" << c.pos;
}

TEST(Records, Defaults) {
    LobbyState lobby;
    EXPECT_EQ(lobby.diverSlot, -1);
    EXPECT_EQ(lobby.diverChoice, -1);
    EXPECT_EQ(lobby.phase, LOBBY);
    for (const PlayerSlot& p : lobby.players) {
        EXPECT_EQ(p.vote, -1);
        EXPECT_EQ(p.ready, 0);
    }
    Snapshot snap;
    EXPECT_EQ(snap.pumpRate, 0.0f);
    EXPECT_EQ(snap.air, 100.0f);
    EXPECT_EQ(snap.carried, -1);
    EXPECT_EQ(snap.onLine, 1);
    EXPECT_EQ(snap.roomIndex, -1);
    Event e;
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.slot, 255);
    Control c;
    EXPECT_EQ(c, Control{});
    GameOptions o = GameOptions::shortVoyage();
    EXPECT_EQ(o.diveSeconds, 150.0f);
    EXPECT_EQ(o.briefingSeconds, 15.0f);
    EXPECT_EQ(o.tallySeconds, 15.0f);
    EXPECT_EQ(o.shortGame, 1);
}

TEST(Records, LobbyQueries) {
    LobbyState l;
    EXPECT_EQ(l.playerCount(), 0);
    EXPECT_EQ(l.captainSlot(), -1);
    l.players[1].present = 1;
    l.players[2].present = 1;
    l.players[4].present = 1;
    l.diverSlot = 1;
    // The diver counts as a player but not as crew, hence 3 here and 2 on the next line.
    EXPECT_EQ(l.playerCount(), 3);
    EXPECT_EQ(l.crewCount(), 2);
    EXPECT_EQ(l.captainSlot(), 2);  // nobody holds the post: first crew member
    l.players[4].posts = CAPTAIN;
    EXPECT_EQ(l.captainSlot(), 4);
    l.players[1].posts = CAPTAIN;  // the diver never counts
    EXPECT_EQ(l.captainSlot(), 4);
    l.players[4].present = 0;
    // Slot 4 still has the CAPTAIN post but is no longer present, so the choice falls back to the
    // first crew member.
    EXPECT_EQ(l.captainSlot(), 2);
}

TEST(Records, ClearDeedsKeepsTheRest) {
    PlayerSlot p;
    p.present = 1;
    p.name = "Anne";
    p.posts = HOSE;
    p.vote = 1;
    p.repairs = 4;
    p.lineScoreSum = 2.5f;
    p.clearDeeds();
    EXPECT_EQ(p.name, "Anne");
    EXPECT_EQ(p.posts, HOSE);
    EXPECT_EQ(p.vote, 1);
    EXPECT_EQ(p.repairs, 0);
    EXPECT_EQ(p.lineScoreSum, 0.0f);
}

TEST(Records, CleanPlayerName) {
    struct Case { std::string in, out; };
    // Control characters go first, then the name is cut to 16 bytes without splitting a UTF-8
    // character. Six euro signs take 18 bytes, and five take 15, so the last is dropped whole. The
    // literal before "d" is split because the hex escape would otherwise swallow that letter.
    const Case cases[] = {
        {"Anne", "Anne"},
        {"", ""},
        {"a\nb\tc\x7f" "d", "abcd"},
        {"x\xc2\x85y", "xy"},                                   // C1 control
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},           // 20 bytes -> 16
        {"abcdefghijklmno\xc3\xa9z", "abcdefghijklmno"},        // é would straddle byte 16
        {"abcdefghijklmn\xc3\xa9z", "abcdefghijklmn\xc3\xa9"},  // é ends at byte 16
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},  // five euros
    };
    for (const Case& c : cases) EXPECT_EQ(cleanPlayerName(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace game
