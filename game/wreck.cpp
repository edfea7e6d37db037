/*
 * Expands a short wreck description into a full layout and answers geometry questions about it.
 * The Wreck constructor copies the spec and runs Builder, which takes its draws from one generator
 * seeded by the spec, so the number and order of draws are part of the result. Later steps read
 * earlier ones: hull size and place first, then walls and rooms, then the items put into them.
 * Builder plans the hull in its own axes, x along the length, and world() turns points into wreck
 * coordinates. makeRandomWreck and makeStoryWreck produce the descriptions.
 */
#include "game/wreck.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game/rng.hpp"

namespace game {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Placed items must lie closer than this to the boat point.
constexpr float kPlaceReach = 28.0f;
// Steps a round body may take through the walls in one push.
constexpr int kMaxPushSteps = 256;

// makeRandomWreck draws indices into these tables, so reordering them renames wrecks, and their
// sizes must match its below() bounds.
const char* const kFirstWords[12] = {
    "The Pickled", "The Merry", "The Gilded", "The Saucy", "The Drowsy", "The Leaky",
    "The Duchess of", "The Pride of", "Saint Barnaby's", "The Blushing", "The Jolly",
    "The Wandering",
};
const char* const kSecondWords[12] = {
    "Herring", "Widow", "Turtle", "Mermaid", "Walrus", "Kettle",
    "Brine", "Portsmouth", "Folly", "Biscuit", "Albatross", "Parrot",
};
const char* const kBlurbs[8] = {
    "Went down with a cargo of sugar and the captain's wig collection.",
    "Her crew swore she was unsinkable. Her crew were wrong.",
    "Lost in a card game to a sea serpent, so the story goes.",
    "Carried the governor's silver and the governor's terrible poetry.",
    "Sank in a calm sea on a clear day. Nobody's explained it since.",
    "Ran aground on the only rock for forty miles. Twice.",
    "The harbourmaster's ledger says 'treasure'. Underlined. Three times.",
    "Her bosun's ghost is said to still be counting the spoons.",
};
const char* const kRoomNames[5] = {
    "the captain's cabin", "the gun deck", "the galley", "the hold", "the forepeak",
};

// a + f (b - a), with f drawn here.
float range(Rng& rng, float a, float b) {
    float f = rng.nextFloat();
    return a + f * (b - a);
}

// Builds the layout in the one order of draws every peer shares.
class Builder {
public:
    // Fills the wreck in place; hazards and story must be set before build() runs.
    Builder(Wreck& w, uint32_t seed) : w_(w), rng_(seed) {}

    void build() {
        const bool story = w_.story != 0;
        float& L = w_.halfLength;
        float& W = w_.halfWidth;

        if (story) {
            w_.depth = 34.0f;
        } else {
            // Random depth is 12 to 19, or 28 to 33 with HAZARD_DEEP; the story wreck takes no
            // draw for depth or size.
            float f = rng_.nextFloat();
            w_.depth = (w_.hazards & HAZARD_DEEP) ? 28.0f + 5.0f * f : 12.0f + 7.0f * f;
        }
        if (story) {
            L = 22.0f;
            W = 7.0f;
        } else {
            float a = rng_.nextFloat();
            float b = rng_.nextFloat();
            W = 4.5f + 1.5f * a;
            L = 12.0f + 4.0f * b;
        }
        w_.hullAngle = rng_.nextFloat() * kTwoPi;

        float phi = rng_.nextFloat() * kTwoPi;
        u_ = Vec2{std::cos(phi), std::sin(phi)};
        Vec2 v = rotate(-u_, -w_.hullAngle);
        // The hull's bounding box reaches |v.x| L + |v.y| W toward the boat; 7 more keeps it clear
        // of the boat point. With the boat straight off the end and L = 14, reach is 21.
        float reach = std::fabs(v.y) * W + std::fabs(v.x) * L + 7.0f;
        w_.hullCenter = w_.boatPoint + u_ * reach;

        buildOuterWalls(story ? 3.2f : 2.4f);
        buildRooms(story ? 3.2f : 2.4f);
        if (story) storyItems(); else randomItems();
        // Purses scattered outside the hull can land too far out. They keep their direction and
        // come in to 26: one at 40 is scaled by 0.65.
        for (WreckItem& it : w_.items) {
            if (it.kind != PURSE) continue;
            Vec2 off = it.pos - w_.boatPoint;
            float d = length(off);
            if (d > 29.0f) it.pos = w_.boatPoint + off * (26.0f / d);
        }
        if (w_.hazards & HAZARD_EELS) eelLairs();
        w_.sharkCenter = w_.boatPoint - u_ * 6.0f;
        w_.sharkRadius = 12.0f;
        // The last draw of the layout, so a draw added anywhere earlier changes the surge too.
        float alpha = rng_.nextFloat() * kTwoPi;
        w_.surgeDir = Vec2{std::cos(alpha), std::sin(alpha)};
    }

private:
    Vec2 world(Vec2 h) const { return rotate(h, w_.hullAngle) + w_.hullCenter; }

    void buildOuterWalls(float H) {
        const float L = w_.halfLength, W = w_.halfWidth;
        // Flat end at -L, parallel sides up to L / 2, then a taper to a point at L. insideHull
        // tests the same shape, so change both together.
        const Vec2 P[5] = {{-L, -W}, {L / 2.0f, -W}, {L, 0.0f}, {L / 2.0f, W}, {-L, W}};
        for (int i = 0; i < 5; ++i) {
            Vec2 a = P[i];
            Vec2 edge = P[(i + 1) % 5] - a;
            float K = length(edge);
            // Pieces of about 3 units, at least two: an edge of 14 gets 4 pieces.
            int n = std::max(2, int(K / 3.0f));
            for (int j = 0; j < n; ++j) {
                float t0 = float(j) / float(n);
                float t1 = float(j + 1) / float(n);
                // End pieces skip the breach draw, so no breach falls at a corner. A breached
                // piece draws no height.
                if (j > 0 && j < n - 1) {
                    float breach = rng_.nextFloat();
                    if (breach < 0.28f) continue;
                }
                float g = rng_.nextFloat();
                WreckWall wall;
                wall.a = world(a + edge * t0);
                wall.b = world(a + edge * (t1 - 0.04f));
                wall.height = (0.55f + 0.45f * g) * H;
                w_.walls.push_back(wall);
            }
        }
    }

    void buildRooms(float H) {
        const float L = w_.halfLength, W = w_.halfWidth;
        const int R = w_.story ? 5 : 3 + (rng_.coin() ? 1 : 0);
        std::vector<float> bounds;
        bounds.push_back(-L);
        // Inner bounds are 1.5 L / R apart and the last room takes the rest: L = 14 and R = 3 give
        // -14, -7, 0 and 11.9.
        for (int k = 1; k < R; ++k) bounds.push_back(float(k) * 1.5f * L / float(R) - L);
        bounds.push_back(0.85f * L);

        bool anyUnstable = false;
        for (int k = 0; k < R; ++k) {
            float left = bounds[k], right = bounds[k + 1];
            WreckRoom room;
            room.center = world(Vec2{(left + right) / 2.0f, 0.0f});
            room.halfLength = (right - left) / 2.0f;
            room.halfWidth = W;
            room.angle = w_.hullAngle;
            room.name = kRoomNames[std::min(k, 4)];
            if ((w_.hazards & HAZARD_UNSTABLE) && k > 0) {
                float f = rng_.nextFloat();
                room.unstable = f < 0.7f;
            }
            anyUnstable = anyUnstable || room.unstable;
            w_.rooms.push_back(room);
            if (k < R - 1) {
                float x = right;
                // The doorway is 1.8 wide, and this range leaves at least 0.7 of wall on either
                // side of it.
                float d = range(rng_, 1.6f - W, W - 1.6f);
                w_.walls.push_back({world({x, -W}), world({x, d - 0.9f}), 0.9f * H});
                w_.walls.push_back({world({x, d + 0.9f}), world({x, W}), 0.9f * H});
            }
        }
        // The hazard needs at least one unstable room. The last one stands in when all draws miss;
        // room 0 stays stable.
        if ((w_.hazards & HAZARD_UNSTABLE) && !anyUnstable) w_.rooms.back().unstable = true;
    }

    bool placeable(Vec2 p) const {
        return w_.insideHull(p) && distance(p, w_.boatPoint) < kPlaceReach;
    }

    // Up to 20 tries in the room; when all fail, the try nearest the boat.
    Vec2 placeIn(int roomIndex) {
        const WreckRoom& r = w_.rooms[size_t(roomIndex)];
        Vec2 best = r.center;
        float bestDist = INFINITY;
        for (int t = 0; t < 20; ++t) {
            float ox = range(rng_, 0.9f - r.halfLength, r.halfLength - 0.9f);
            float oy = range(rng_, 0.9f - r.halfWidth, r.halfWidth - 0.9f);
            Vec2 c = r.center + rotate(Vec2{ox, oy}, r.angle);
            // Stopping at the first success makes the number of draws depend on geometry, so a
            // change to placeable() or the room sizes moves everything placed later.
            if (placeable(c)) return c;
            float d = distance(c, w_.boatPoint);
            if (d < bestDist) {
                bestDist = d;
                best = c;
            }
        }
        return inReach(best);
    }

    // A place the diver can reach on the longest standard hose: p itself, else
    // the first point from p toward the boat that the tries would have taken,
    // else p pulled in to the purses' distance. Takes no draw.
    Vec2 inReach(Vec2 p) const {
        if (distance(p, w_.boatPoint) <= kItemReach) return p;
        const Vec2 toBoat = w_.boatPoint - p;
        // Walks toward the boat in fortieths of the distance: from 40 away, each step is 1.
        for (int k = 1; k <= 40; ++k) {
            Vec2 q = p + toBoat * (float(k) / 40.0f);
            if (placeable(q)) return q;
        }
        Vec2 off = p - w_.boatPoint;
        return w_.boatPoint + off * (26.0f / length(off));
    }

    void addItem(uint8_t kind, uint8_t sub, Vec2 pos) { w_.items.push_back({kind, sub, pos}); }

    void addPlaced(uint8_t kind, uint8_t sub = 0) {
        int room = int(rng_.below(uint32_t(w_.rooms.size())));
        addItem(kind, sub, placeIn(room));
    }

    void storyItems() {
        addItem(BELL, 0, inReach(w_.rooms[2].center));
        for (int i = 0; i < 6; ++i) addPlaced(CURSED_GOLD);
        for (int i = 0; i < 4; ++i) addPlaced(CHALICE);
    }

    void randomItems() {
        const float L = w_.halfLength, W = w_.halfWidth;
        // Room 0 is never unstable, so the map piece does not start in a room that can be marked
        // so.
        addItem(MAP_PIECE, 0, placeIn(0));
        int treasures = 6 + int(rng_.below(4));
        for (int i = 0; i < treasures; ++i) {
            float f = rng_.nextFloat();
            // The bounds are cumulative: 35% purses, 27% chandeliers, 20% chalices, 18% chests. A
            // draw of 0.7 is a chalice.
            uint8_t kind = f < 0.35f ? PURSE : f < 0.62f ? CHANDELIER : f < 0.82f ? CHALICE : CHEST;
            addPlaced(kind);
        }
        int gold = 0;
        if (w_.hazards & HAZARD_HAUNTED) {
            gold = 2;
        } else {
            float f = rng_.nextFloat();
            gold = f < 0.5f ? 1 : 0;
        }
        for (int i = 0; i < gold; ++i) addPlaced(CURSED_GOLD);
        float e = rng_.nextFloat();
        if (e < 0.75f) {
            uint8_t sub = uint8_t(rng_.below(6));
            addPlaced(EQUIPMENT, sub);
        }
        for (int i = 0; i < 2; ++i) {
            float alpha = rng_.nextFloat() * kTwoPi;
            float f = rng_.nextFloat();
            // Measured from the hull centre past its longer half, so the purse starts outside the
            // hull: L = 14 and f = 0.5 give 17.5. build() pulls in those too far from the boat.
            float rho = 2.0f + 3.0f * f + std::max(L, W);
            addItem(PURSE, 0, w_.hullCenter + Vec2{std::cos(alpha), std::sin(alpha)} * rho);
        }
    }

    void eelLairs() {
        const float L = w_.halfLength, W = w_.halfWidth;
        for (int i = 0; i < 3; ++i) {
            float f = rng_.nextFloat();
            // Runs from -0.8 L to 0.45 L, short of the taper at L / 2, so W is still the distance
            // to the side.
            float x = -0.8f * L + f * 1.25f * L;
            float s = rng_.nextFloat();
            float side = s < 0.5f ? -1.0f : 1.0f;
            EelLair lair;
            lair.pos = world(Vec2{x, (W - 0.4f) * side});
            // Points from the side across the hull, toward its middle line.
            Vec2 dir = rotate(Vec2{0.0f, -side}, w_.hullAngle);
            lair.dir = dir / length(dir);
            w_.eelLairs.push_back(lair);
        }
    }

    Wreck& w_;
    Rng rng_;
    // Unit direction from the boat point to the hull centre.
    Vec2 u_;
};

}  // namespace

// Turns x toward y by a radians; a call with -a undoes it.
Vec2 rotate(Vec2 v, float a) {
    float c = std::cos(a), s = std::sin(a);
    float xc = v.x * c, ys = v.y * s, xs = v.x * s, yc = v.y * c;
    return {xc - ys, xs + yc};
}

Vec2 closestPointOnSegment(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 d = b - a;
    float dd = dot(d, d);
    float t = 0.0f;
    // A segment of almost no length keeps t at 0 and yields a, avoiding a division by zero.
    if (dd > 1e-9f) t = std::clamp(dot(p - a, d) / dd, 0.0f, 1.0f);
    return a + d * t;
}

bool WreckRoom::contains(Vec2 p) const {
    Vec2 h = rotate(p - center, -angle);
    // Edges count as inside, so a point on a shared border is in both rooms and roomAt returns the
    // lower index.
    return std::fabs(h.x) <= halfLength && std::fabs(h.y) <= halfWidth;
}

Wreck::Wreck(const WreckSpec& spec)
    : seed(spec.seed), hazards(spec.hazards), story(spec.story), name(spec.name), blurb(spec.blurb) {
    Builder(*this, uint32_t(spec.seed)).build();
}

float Wreck::seabedHeight(Vec2 p) const {
    // The seed only shifts the phase of the first wave; the height stays within 0.25 + 0.12 = 0.37
    // of zero.
    float b = float(uint32_t(seed) % 1000u) * 0.01f;
    float s1 = std::sin(0.31f * p.x + b);
    float c1 = std::cos(0.27f * p.y - b);
    float s2 = std::sin(0.7f * p.y + 0.9f * p.x);
    float a = s1 * 0.25f * c1;
    float c = s2 * 0.12f;
    return a + c;
}

bool Wreck::insideHull(Vec2 p) const {
    Vec2 h = rotate(p - hullCenter, -hullAngle);
    const float L = halfLength, W = halfWidth;
    float ay = std::fabs(h.y);
    // Written as a negation so that NaN counts as outside.
    if (!(ay <= W - 0.2f)) return false;
    if (h.x > L / 2.0f) {
        // The half-width shrinks to nothing at the tip, less a 0.2 margin: L = 14, W = 5 and h.x =
        // 10.5 give 2.3.
        float taper = (1.0f - (h.x - L / 2.0f) / (L - L / 2.0f)) * W - 0.2f;
        return ay < taper && h.x < L;
    }
    return h.x > 0.2f - L;
}

int Wreck::roomAt(Vec2 p) const {
    // Needed first because the last room's rectangle sticks out past the tapering sides.
    if (!insideHull(p)) return -1;
    for (size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i].contains(p)) return int(i);
    return -1;
}

Vec2 Wreck::pushOutOfWalls(Vec2 from, Vec2 move, float radius) const {
    if (!isFinite(from)) return from;
    if (!isFinite(move)) move = Vec2{};
    if (!std::isfinite(radius) || radius < 0.0f) radius = 0.0f;
    int n = 1;
    if (radius > 0.0f) {
        // Steps of at most half a radius keep the body from jumping over a wall: a move of 3 at
        // radius 1 takes 6. Past kMaxPushSteps the steps grow longer.
        float steps = std::ceil(length(move) / (radius * 0.5f));
        // The minimum is taken as a float because converting a huge value to int is undefined.
        n = std::clamp(int(std::min(steps, float(kMaxPushSteps))), 1, kMaxPushSteps);
    }
    Vec2 step = move / float(n);
    Vec2 p = from;
    for (int i = 0; i < n; ++i) {
        p += step;
        if (radius <= 0.0f) continue;
        // Leaving one wall can push the body into another, so the walls are gone over again.
        for (int pass = 0; pass < 3; ++pass) {
            for (const WreckWall& wall : walls) {
                Vec2 q = closestPointOnSegment(p, wall.a, wall.b);
                Vec2 off = p - q;
                float e = length(off);
                if (e < radius) {
                    // A centre on the wall itself gives no direction to push, so +y is used.
                    Vec2 nrm = e > 0.00001f ? off / e : Vec2{0.0f, 1.0f};
                    p = q + nrm * radius;
                }
            }
        }
    }
    return p;
}

WreckSpec makeRandomWreck(uint32_t campaignSeed, int32_t dive, uint32_t variant, int32_t length) {
    WreckSpec spec;
    uint32_t s = variant * 1299709u + campaignSeed * 7919u + uint32_t(dive) * 104729u + 17u;
    spec.seed = int32_t(s);
    Rng rng(s);
    // The second word's index is drawn first; swapping these draws would change the names.
    uint32_t i1 = rng.below(12);
    uint32_t i2 = rng.below(12);
    spec.name = std::string(kFirstWords[i2]) + " " + kSecondWords[i1];
    spec.blurb = kBlurbs[rng.below(8)];
    float p = length > 1 ? float(dive) / float(length - 1) : 0.0f;
    float f = rng.nextFloat();
    // Dive indices past the voyage's length must not ask for more hazards than exist.
    float raw = std::clamp(f * 0.8f + 2.0f * p, 0.0f, 8.0f);
    // Progress p raises the count: the first dive gets 1 hazard, p = 0.5 gets 2, and the last dive
    // of a longer voyage 3.
    int target = std::min(int(raw) + 1, 3);
    while (std::popcount(unsigned(spec.hazards)) < target) {
        uint32_t h = rng.below(7);
        // The first dive is never haunted or deep; a refused or repeated bit costs another draw.
        if (dive == 0 && (h == 4 || h == 5)) continue;
        spec.hazards = uint16_t(spec.hazards | (1u << h));
    }
    spec.story = 0;
    return spec;
}

WreckSpec makeStoryWreck(int32_t n) {
    WreckSpec spec;
    // Only n varies the story layout: n = 2 gives seed 69.
    spec.seed = int32_t(uint32_t(n) * 31u + 7u);
    spec.hazards = HAZARD_HAUNTED | HAZARD_DEEP | HAZARD_UNSTABLE;
    spec.story = 1;
    spec.name = "The Contessa Calamity";
    spec.blurb = "A hundred years on the bottom, and her crew still waiting for someone to ring them home.";
    return spec;
}

}  // namespace game
