/*
 * Checks how wrecks are described, laid out and queried. A short description with a seed and
 * hazard bits is expanded into a full layout, and the tests demand that the same description gives
 * the same layout every time. Fixed vectors pin a few known wrecks, while loops over many seeds
 * check rules that hold for all of them, mostly in hull coordinates, where the ship lies along the
 * x axis. The last tests probe the queries at their edges and with degenerate or non-finite
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/rng.hpp"
#include "game/wreck.hpp"

namespace game {
namespace {

// Floats are compared exactly, because two builds from one description must agree to the last bit.
// The list sizes are compared first, which keeps the loops below from reading past the end of the
// shorter list.
bool sameLayout(const Wreck& a, const Wreck& b) {
    auto eq = [](Vec2 p, Vec2 q) { return p.x == q.x && p.y == q.y; };
    if (a.depth != b.depth || !eq(a.hullCenter, b.hullCenter) || a.hullAngle != b.hullAngle ||
        a.halfLength != b.halfLength || a.halfWidth != b.halfWidth || a.walls.size() != b.walls.size() ||
        a.rooms.size() != b.rooms.size() || a.items.size() != b.items.size() ||
        a.eelLairs.size() != b.eelLairs.size() || !eq(a.sharkCenter, b.sharkCenter) ||
        a.sharkRadius != b.sharkRadius || !eq(a.surgeDir, b.surgeDir))
        return false;
    for (size_t i = 0; i < a.walls.size(); ++i)
        if (!eq(a.walls[i].a, b.walls[i].a) || !eq(a.walls[i].b, b.walls[i].b) ||
            a.walls[i].height != b.walls[i].height)
            return false;
    for (size_t i = 0; i < a.rooms.size(); ++i)
        if (!eq(a.rooms[i].center, b.rooms[i].center) || a.rooms[i].unstable != b.rooms[i].unstable)
            return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (a.items[i].kind != b.items[i].kind || a.items[i].sub != b.items[i].sub ||
            !eq(a.items[i].pos, b.items[i].pos))
            return false;
    for (size_t i = 0; i < a.eelLairs.size(); ++i)
        if (!eq(a.eelLairs[i].pos, b.eelLairs[i].pos) || !eq(a.eelLairs[i].dir, b.eelLairs[i].dir))
            return false;
    return true;
}

// Hull coordinates of a world point.
Vec2 toHull(const Wreck& w, Vec2 p) { return rotate(p - w.hullCenter, -w.hullAngle); }

TEST(WreckSpecs, CampaignVectors) {
    WreckSpec a = makeRandomWreck(1, 0, 0, 4);
    EXPECT_EQ(a.seed, 7936);
    EXPECT_EQ(a.name, "The Leaky Kettle");
    EXPECT_EQ(a.blurb, "Went down with a cargo of sugar and the captain's wig collection.");
    EXPECT_EQ(a.hazards, 8);
    EXPECT_EQ(a.story, 0);
    // Only the third argument differs from the call above. It changes the seed and the name, while
    // blurb and hazards happen to come out the same.
    WreckSpec b = makeRandomWreck(1, 0, 1, 4);
    EXPECT_EQ(b.seed, 1307645);
    EXPECT_EQ(b.name, "The Pride of Parrot");
    EXPECT_EQ(b.blurb, a.blurb);
    EXPECT_EQ(b.hazards, 8);
}

TEST(WreckSpecs, HazardCounts) {
    // Counts set bits: h & (h - 1) clears the lowest one, so 0x70 goes to 0x60, 0x40 and 0 in
    // three rounds. The cast is needed because the arithmetic is done in int.
    auto bits = [](uint16_t h) { int n = 0; for (; h; h &= uint16_t(h - 1)) ++n; return n; };
    for (uint32_t c = 1; c < 2000; c += 2) {
        WreckSpec first = makeRandomWreck(c, 0, c % 2, 6);
        EXPECT_EQ(bits(first.hazards), 1);
        // The first dive of a voyage has a single hazard, and it is never one of these two.
        EXPECT_EQ(first.hazards & (HAZARD_HAUNTED | HAZARD_DEEP), 0);
        for (int d = 1; d < 6; ++d) {
            WreckSpec s = makeRandomWreck(c, d, 0, 6);
            EXPECT_GE(bits(s.hazards), 1);
            EXPECT_LE(bits(s.hazards), 3);
            // Hazards use the low seven bits only.
            EXPECT_EQ(s.hazards & ~0x7f, 0);
        }
        // A one-dive voyage has progress 0; a dive index far past the voyage stays bounded.
        EXPECT_EQ(bits(makeRandomWreck(c, 3, 0, 1).hazards), 1);
        EXPECT_LE(bits(makeRandomWreck(c, 1000000, 0, 2).hazards), 3);
        // A negative dive index must still leave at least one hazard.
        EXPECT_GE(bits(makeRandomWreck(c, -1000000, 0, 2).hazards), 1);
    }
}

TEST(WreckSpecs, Story) {
    WreckSpec s = makeStoryWreck(1);
    EXPECT_EQ(s.seed, 38);
    EXPECT_EQ(s.hazards, 0x70);
    EXPECT_EQ(s.story, 1);
    EXPECT_EQ(s.name, "The Contessa Calamity");
    EXPECT_EQ(s.blurb, "A hundred years on the bottom, and her crew still waiting for someone to ring them home.");
}

TEST(WreckLayout, Defaults) {
    Wreck w;
    EXPECT_EQ(w.sharkRadius, 14.0f);
    EXPECT_EQ(w.surgeDir, (Vec2{1, 0}));
    EXPECT_EQ(w.boatPoint, (Vec2{0, 4}));
    EXPECT_EQ(w.depth, 15.0f);
    // With no rooms in the layout, every point is outside them, and -1 says so.
    EXPECT_EQ(w.roomAt({0, 0}), -1);
}

TEST(WreckLayout, FirstCampaignWreck) {
    Wreck w(makeRandomWreck(1, 0, 0, 4));
    EXPECT_EQ(w.seed, 7936);
    EXPECT_EQ(w.name, "The Leaky Kettle");
    EXPECT_EQ(w.eelLairs.size(), 3u);
    EXPECT_GE(w.depth, 12.0f);
    EXPECT_LT(w.depth, 19.0f);
    ASSERT_FALSE(w.items.empty());
    // The map piece comes first in the item list and lies in room 0, the room at the stern.
    EXPECT_EQ(w.items[0].kind, MAP_PIECE);
    EXPECT_EQ(w.roomAt(w.items[0].pos), 0);
}

// The same description gives the same layout; items are in reach; the rooms
// and the hull are what the generator promises.
TEST(WreckLayout, InvariantsOverAThousandSeeds) {
    int bellsMoved = 0;
    for (uint32_t c = 1; c <= 2000; c += 2) {
        // c is odd here, so c % 4 is 1 or 3 and the second description covers later dives of the
        // four.
        const WreckSpec specs[3] = {makeRandomWreck(c, 0, 0, 4), makeRandomWreck(c, int(c % 4), 1, 4),
                                    makeStoryWreck(int32_t(c))};
        for (const WreckSpec& spec : specs) {
            SCOPED_TRACE(spec.seed);
            // Built twice from one description, so anything left over from an earlier build or
            // taken from outside would show as a difference.
            Wreck w(spec), again(spec);
            ASSERT_TRUE(sameLayout(w, again));
            const bool story = spec.story != 0;
            const float L = w.halfLength, W = w.halfWidth;
            EXPECT_EQ(w.sharkRadius, 12.0f);
            EXPECT_NEAR(length(w.surgeDir), 1.0f, 1e-5f);
            EXPECT_EQ(w.boatPoint, (Vec2{0, 4}));
            EXPECT_FALSE(w.insideHull(w.boatPoint));
            const size_t R = w.rooms.size();
            if (story) {
                EXPECT_EQ(w.depth, 34.0f);
                EXPECT_EQ(L, 22.0f);
                EXPECT_EQ(W, 7.0f);
                EXPECT_EQ(R, 5u);
            } else {
                EXPECT_TRUE(R == 3 || R == 4);
                EXPECT_GE(W, 4.5f);
                EXPECT_LE(W, 6.0f);
                EXPECT_GE(L, 12.0f);
                EXPECT_LE(L, 16.0f);
                if (spec.hazards & HAZARD_DEEP) {
                    EXPECT_GE(w.depth, 28.0f);
                    EXPECT_LE(w.depth, 33.0f);
                } else {
                    EXPECT_GE(w.depth, 12.0f);
                    EXPECT_LE(w.depth, 19.0f);
                }
            }
            // Rooms tile the hull from the stern to 0.85 L.
            float edge = -L;
            bool anyUnstable = false;
            const char* names[] = {"the captain's cabin", "the gun deck", "the galley", "the hold", "the forepeak"};
            for (size_t k = 0; k < R; ++k) {
                const WreckRoom& r = w.rooms[k];
                Vec2 h = toHull(w, r.center);
                EXPECT_NEAR(h.x - r.halfLength, edge, 1e-3f);
                EXPECT_NEAR(h.y, 0.0f, 1e-3f);
                EXPECT_EQ(r.halfWidth, W);
                EXPECT_EQ(r.name, names[k]);
                edge = h.x + r.halfLength;
                anyUnstable = anyUnstable || r.unstable;
                if (k == 0) {
                    // The first room stays stable even on a wreck with the unstable hazard; one of
                    // the others has to carry it.
                    EXPECT_FALSE(r.unstable);
                }
            }
            EXPECT_NEAR(edge, 0.85f * L, 1e-3f);
            EXPECT_EQ(anyUnstable, (spec.hazards & HAZARD_UNSTABLE) != 0);
            // Walls: at least the two end pieces of each of the five edges, plus two per bulkhead.
            EXPECT_GE(w.walls.size(), 10 + 2 * (R - 1));
            const float H = story ? 3.2f : 2.4f;
            for (const WreckWall& wall : w.walls) {
                // The lowest piece may be 1.76 high for a base of 3.2, and 1.32 for a base of 2.4.
                // The small margin allows for float rounding.
                EXPECT_GE(wall.height, 0.55f * H - 1e-4f);
                EXPECT_LE(wall.height, H + 1e-4f);
            }
            // Items.
            int bells = 0, gold = 0, chalices = 0, maps = 0, equipment = 0;
            for (const WreckItem& it : w.items) {
                EXPECT_LE(distance(it.pos, w.boatPoint), kItemReach) << int(it.kind);
                if (it.kind == EQUIPMENT) {
                    // The sub number means something only for equipment, where it picks one of
                    // six; other items must leave it at 0.
                    EXPECT_LT(it.sub, 6);
                    ++equipment;
                } else {
                    EXPECT_EQ(it.sub, 0);
                }
                bells += it.kind == BELL;
                gold += it.kind == CURSED_GOLD;
                chalices += it.kind == CHALICE;
                maps += it.kind == MAP_PIECE;
                EXPECT_LE(it.kind, BELL);
            }
            if (story) {
                // These are one bell, six pieces of gold and four chalices, as counted below.
                EXPECT_EQ(w.items.size(), 11u);
                EXPECT_EQ(w.items[0].kind, BELL);
                EXPECT_EQ(bells, 1);
                EXPECT_EQ(gold, 6);
                EXPECT_EQ(chalices, 4);
                EXPECT_EQ(maps + equipment, 0);
                EXPECT_TRUE(w.eelLairs.empty());
                EXPECT_TRUE(w.insideHull(w.items[0].pos));
                // The bell lies at room 2's centre unless that is out of reach.
                if (distance(w.rooms[2].center, w.boatPoint) <= kItemReach) {
                    EXPECT_EQ(w.items[0].pos, w.rooms[2].center);
                } else {
                    // A bell that was out of reach at the room's centre has been moved closer, to
                    // less than 28 from the boat point.
                    EXPECT_LT(distance(w.items[0].pos, w.boatPoint), 28.0f);
                    ++bellsMoved;
                }
            } else {
                EXPECT_EQ(maps, 1);
                EXPECT_EQ(bells, 0);
                EXPECT_LE(equipment, 1);
                // Two pieces of gold occur only on a haunted wreck, and a haunted wreck that has
                // gold has exactly two.
                EXPECT_EQ(gold > 0 && (spec.hazards & HAZARD_HAUNTED), gold == 2);
                // Without gold or equipment this is 3, so the wreck holds 9 to 12 items. With two
                // pieces of gold and one of equipment it is 6, giving 12 to 15.
                size_t expected = 1 + 2 + size_t(gold) + size_t(equipment);
                EXPECT_GE(w.items.size(), expected + 6);
                EXPECT_LE(w.items.size(), expected + 9);
                EXPECT_EQ(w.eelLairs.size(), (spec.hazards & HAZARD_EELS) ? 3u : 0u);
            }
            for (const EelLair& lair : w.eelLairs) {
                Vec2 h = toHull(w, lair.pos);
                // Lairs sit 0.4 inside one of the two long sides; fabs accepts either side.
                EXPECT_NEAR(std::fabs(h.y), W - 0.4f, 1e-3f);
                EXPECT_GE(h.x, -0.8f * L - 1e-3f);
                EXPECT_LE(h.x, 0.45f * L + 1e-3f);
                EXPECT_NEAR(length(lair.dir), 1.0f, 1e-5f);
                // The strike direction points into the hull.
                EXPECT_TRUE(w.insideHull(lair.pos + lair.dir * 1.0f));
            }
        }
    }
    // The reach check moves some bells, not all.
    EXPECT_GT(bellsMoved, 0);
    // One story wreck is built for each of the 1000 odd values of c, so reaching 1000 would mean
    // that every bell was moved.
    EXPECT_LT(bellsMoved, 1000);
}

// Whatever description arrives from a peer, the layout is built in bounded
// work and holds only finite numbers.
TEST(WreckLayout, AnyDescriptionBuilds) {
    const int32_t seeds[] = {0, 1, -1, INT32_MIN, INT32_MAX, 7936};
    // The last two values set bits above the seven that the generator uses, which must be
    // tolerated as well.
    const uint16_t hazards[] = {0, 0x7f, 0xffff, 0x8000};
    for (int32_t seed : seeds) {
        for (uint16_t h : hazards) {
            for (uint8_t story : {uint8_t(0), uint8_t(1), uint8_t(255)}) {
                WreckSpec spec;
                spec.seed = seed;
                spec.hazards = h;
                spec.story = story;
                spec.name = std::string(5000, 'x');
                Wreck w(spec);
                SCOPED_TRACE(seed);
                // These limits hold whatever the seed, hazards and story value are, so the size of
                // a layout cannot be driven up by its description.
                EXPECT_LE(w.walls.size(), 64u);
                EXPECT_LE(w.items.size(), 20u);
                EXPECT_LE(w.eelLairs.size(), 3u);
                EXPECT_TRUE(std::isfinite(w.depth));
                for (const WreckWall& wall : w.walls) EXPECT_TRUE(isFinite(wall.a) && isFinite(wall.b));
                for (const WreckItem& it : w.items) EXPECT_LE(distance(it.pos, w.boatPoint), kItemReach);
                EXPECT_TRUE(isFinite(w.pushOutOfWalls(w.boatPoint, {50, 50}, 0.4f)));
            }
        }
    }
}

TEST(WreckLayout, StoryLayoutFacts) {
    Wreck w(makeStoryWreck(1));
    EXPECT_EQ(w.seed, 38);
    EXPECT_EQ(w.depth, 34.0f);
    ASSERT_EQ(w.rooms.size(), 5u);
    EXPECT_EQ(w.rooms[4].name, "the forepeak");
    // Every wall piece reaches at least 0.55 of the 3.2 base.
    for (const WreckWall& wall : w.walls) EXPECT_GE(wall.height, 0.55f * 3.2f - 1e-4f);
}

TEST(WreckQueries, HullAndRoomsAtTheirEdges) {
    Wreck w(makeRandomWreck(1, 0, 0, 4));
    const float L = w.halfLength, W = w.halfWidth;
    // The inverse of toHull: it rotates first and then shifts, turning hull coordinates into a
    // world point.
    auto at = [&](float x, float y) { return rotate(Vec2{x, y}, w.hullAngle) + w.hullCenter; };
    EXPECT_TRUE(w.insideHull(at(0, 0)));
    // The inside ends a little short of the side itself: 0.25 from it still counts, 0.15 does not.
    // The stern behaves the same way.
    EXPECT_TRUE(w.insideHull(at(0, W - 0.25f)));
    EXPECT_FALSE(w.insideHull(at(0, W - 0.15f)));
    EXPECT_TRUE(w.insideHull(at(-L + 0.25f, 0)));
    EXPECT_FALSE(w.insideHull(at(-L + 0.15f, 0)));
    EXPECT_TRUE(w.insideHull(at(L - 0.5f, 0)));
    EXPECT_FALSE(w.insideHull(at(L + 0.1f, 0)));
    EXPECT_FALSE(w.insideHull(at(0.75f * L, W * 0.5f)));  // outside the taper
    // Between 0.85 L and the bow: inside the hull, in no room.
    EXPECT_TRUE(w.insideHull(at(0.9f * L, 0)));
    EXPECT_EQ(w.roomAt(at(0.9f * L, 0)), -1);
    EXPECT_EQ(w.roomAt(at(-L + 0.5f, 0)), 0);
    EXPECT_EQ(w.roomAt(at(0.8f * L, 0)), int(w.rooms.size()) - 1);
    EXPECT_EQ(w.roomAt(w.boatPoint), -1);
    for (size_t k = 0; k < w.rooms.size(); ++k) EXPECT_EQ(w.roomAt(w.rooms[k].center), int(k));
}

TEST(WreckQueries, SeabedDependsOnSeedModThousand) {
    WreckSpec a, b, c;
    a.seed = 7;
    b.seed = 1007;
    c.seed = 8;
    Wreck wa(a), wb(b), wc(c);
    bool differs = false;
    for (float x = -20; x < 20; x += 1.7f) {
        for (float y = -20; y < 20; y += 2.3f) {
            EXPECT_EQ(wa.seabedHeight({x, y}), wb.seabedHeight({x, y}));
            // The two waves have heights of 0.25 and 0.12, so their sum stays within 0.37; the
            // rest is room for rounding.
            EXPECT_LE(std::fabs(wa.seabedHeight({x, y})), 0.371f);
            differs = differs || wa.seabedHeight({x, y}) != wc.seabedHeight({x, y});
        }
    }
    EXPECT_TRUE(differs);
    WreckSpec neg;
    neg.seed = -1;  // read as 4294967295: b = 2.95
    Wreck wn(neg);
    // The phase is the seed modulo 1000 in hundredths: 4294967295 leaves 295, hence 2.95. Taking
    // the remainder of a signed -1 would give a different seabed.
    float expect = std::sin(0.31f * 1.0f + 2.95f) * 0.25f * std::cos(0.27f * 2.0f - 2.95f) +
                   std::sin(0.7f * 2.0f + 0.9f * 1.0f) * 0.12f;
    EXPECT_NEAR(wn.seabedHeight({1, 2}), expect, 1e-6f);
}

TEST(WreckQueries, SegmentsAndRotation) {
    // A quarter turn takes +x to +y, which fixes the direction of positive angles.
    Vec2 r = rotate({1, 0}, 1.5707964f);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_EQ(closestPointOnSegment({5, 5}, {0, 0}, {2, 0}), (Vec2{2, 0}));
    EXPECT_EQ(closestPointOnSegment({-5, 5}, {0, 0}, {2, 0}), (Vec2{0, 0}));
    EXPECT_EQ(closestPointOnSegment({1, 5}, {0, 0}, {2, 0}), (Vec2{1, 0}));
    EXPECT_EQ(closestPointOnSegment({1, 5}, {3, 3}, {3, 3}), (Vec2{3, 3}));  // degenerate
    WreckRoom room{{0, 0}, 2, 1, 0.0f, "r", false};
    // The corner itself belongs to the room, so the limits are inclusive.
    EXPECT_TRUE(room.contains({2, 1}));
    EXPECT_FALSE(room.contains({2.01f, 0}));
}

TEST(WreckQueries, PushOutOfWalls) {
    Wreck w;
    // A single wall on the x axis, from -5 to 5, added to a wreck that has no others, so the
    // expected points can be worked out by hand.
    w.walls.push_back({{-5, 0}, {5, 0}, 2});
    // Exactly on a wall: pushed by the radius along +y.
    Vec2 p = w.pushOutOfWalls({1, 0}, {0, 0}, 0.4f);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.4f, 1e-6f);
    // Walking into the wall stops at the radius.
    p = w.pushOutOfWalls({0, 2}, {0, -3}, 0.4f);
    // The full move would end at y = -1, beyond the wall. Stopping at 0.4 on the near side shows
    // that a long step does not jump across.
    EXPECT_NEAR(p.y, 0.4f, 1e-5f);
    // Free movement is untouched; walking around the end works.
    p = w.pushOutOfWalls({0, 2}, {1, 1}, 0.4f);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 3.0f, 1e-5f);
    // Degenerate radii and moves stay bounded and finite.
    p = w.pushOutOfWalls({0, 2}, {0, -3}, 0.0f);
    // With a radius of zero the wall holds nothing back, and the move is made in full, from 2 to
    // -1.
    EXPECT_EQ(p, (Vec2{0, -1}));
    p = w.pushOutOfWalls({0, 2}, {1e30f, 0}, 0.4f);
    EXPECT_TRUE(isFinite(p));
    p = w.pushOutOfWalls({0, 2}, {NAN, 0}, 0.4f);
    // A move that is not a number is dropped whole, leaving the point where it started.
    EXPECT_EQ(p, (Vec2{0, 2}));
    p = w.pushOutOfWalls({0, 2}, {0, -3}, NAN);
    EXPECT_TRUE(isFinite(p));
}

}  // namespace
}  // namespace game
