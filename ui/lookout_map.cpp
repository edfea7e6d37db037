// The lookout's top-down map of the wreck in the post column: walls, loose
// treasure, the line and basket, the buoys, the shark and the diver, the
// swell fronts, a legend and the lookout's alarms. The map's frame is kept
// for the click that sets a buoy.

#include "ui/hud.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Draws a square map between y and top, then a legend and the alarms, and returns the y below
// them. The map's frame is worked out first and stored in hud.map, and only then are world
// positions converted and tested against the map. Layers go from the ground up: walls, line,
// treasure, basket, buoys, shark, diver and swell. What was really drawn on the way decides which
// optional legend entries appear.
const glm::vec4 kOutline{0.04f, 0.06f, 0.07f, 0.9f};
const glm::vec4 kMurky{0.12f, 0.16f, 0.1f, 0.9f};
const glm::vec4 kClear{0.05f, 0.28f, 0.33f, 0.9f};
const glm::vec4 kWall{0.1f, 0.12f, 0.12f, 0.55f};
const glm::vec4 kLine{1.0f, 0.95f, 0.7f, 0.45f};
const glm::vec4 kTreasure{1.0f, 0.82f, 0.3f, 1.0f};
const glm::vec4 kCalmShark{0.5f, 0.55f, 0.6f, 1.0f};
const glm::vec4 kSwell{1.0f, 1.0f, 1.0f, 0.7f};

// These adapters share one signature, so drawLegendEntry can take any of them as the icon to draw
// at a point.
void diverLegend(Hud& hud, glm::vec2 c) { hud.drawDiverIcon(c, false); }
void basketLegend(Hud& hud, glm::vec2 c) { hud.drawBasketIcon(c); }
void buoyLegend(Hud& hud, glm::vec2 c) { hud.drawBuoyIcon({c.x - 3 * hud.scale, c.y + 7 * hud.scale}); }
void treasureLegend(Hud& hud, glm::vec2 c) { hud.drawLootIcon(c, kTreasure); }
void cursedLegend(Hud& hud, glm::vec2 c) { hud.drawLootIcon(c, colour::mint); }
void mapPieceLegend(Hud& hud, glm::vec2 c) { hud.drawMapPieceIcon(c); }
void sharkLegend(Hud& hud, glm::vec2 c) { hud.drawSharkIcon(c); }

}  // namespace

// Reads the snapshot, wreck and lobby without a test, so the caller must have checked them, as
// drawHud does.
float drawLookoutMap(Hud& hud, const HudView& view, float x, float y, float top) {
    HudCanvas& canvas = hud.canvas();
    const game::Snapshot& snap = *view.snapshot;
    const game::Wreck& wreck = *view.wreck;
    const float s = hud.scale;
    const float ls = 0.78f * 23 * s;
    const float lh = 1.35f * ls;
    // Room is kept for two legend rows and 80 units of alarms. At scale 1 a gap of 500 leaves
    // about 372, capped to 360; a gap of 240 leaves about 112, too little for a map.
    const float side = std::min(top - y - 80 * s - 2 * lh, 360 * s);
    // Leaving here keeps the zero-sized frame that drawHud set, so no map is on record for a
    // click.
    if (!(side > 120 * s)) return y;

    // The bounds start at the boat, so it counts even for a wreck without walls.
    float minX = wreck.boatPoint.x, maxX = minX, minY = wreck.boatPoint.y, maxY = minY;
    for (const game::WreckWall& w : wreck.walls) {
        for (const game::Vec2& p : {w.a, w.b}) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
    }
    LookoutMap frame;
    frame.x = x, frame.y = y, frame.width = frame.height = side;
    frame.centreX = (minX + maxX) / 2, frame.centreY = (minY + maxY) / 2;
    // Half the longer extent plus a margin of 8: an extent of 30 gives 23. An extent of 60 would
    // give 38 and is held to 26, so its far walls fall outside the map.
    frame.halfSize = std::clamp(std::max(maxX - minX, maxY - minY) / 2 + 8, 14.0f, 26.0f);
    hud.map = frame;
    if (view.lookoutMap) *view.lookoutMap = frame;

    const std::uint16_t hazards = view.lobby->wreck.hazards;
    // Murky water hides the walls and the loose items; the basket, buoys, diver and shark are
    // still drawn.
    const bool murky = hazards & game::HAZARD_MURKY;
    canvas.fillRect(x, y, side, side, murky ? kMurky : kClear);
    if (!murky) {
        for (const game::WreckWall& w : wreck.walls) {
            const glm::vec2 a = hud.worldToMap(w.a), b = hud.worldToMap(w.b);
            // A wall with one end off the map is left out whole, not shortened at the edge.
            if (hud.mapContains(a) && hud.mapContains(b)) canvas.drawLine(a, b, 2.5f * s, kWall);
        }
    }
    const glm::vec2 boat = hud.worldToMap(wreck.boatPoint);
    glm::vec2 diver = hud.worldToMap(view.diverShown.pos);
    // A diver beyond the frame is shown 6 units inside its edge, and the line to the boat ends at
    // that same point.
    diver.x = std::clamp(diver.x, x + 6 * s, x + side - 6 * s);
    diver.y = std::clamp(diver.y, y + 6 * s, y + side - 6 * s);
    // The range test depends on the order of the diver states in their enum.
    const bool inWater = snap.diverState >= game::DIVER_ON_LINE && snap.diverState <= game::DIVER_UNCONSCIOUS;
    if (inWater) canvas.drawLine(boat, diver, 1.5f * s, kLine);

    bool treasure = false, cursed = false, mapPiece = false;
    if (!murky) {
        for (const game::Item& item : snap.items) {
            if (item.state != game::ITEM_FREE) continue;
            const glm::vec2 p = hud.worldToMap(item.pos);
            if (!hud.mapContains(p)) continue;
            if (item.kind == game::MAP_PIECE) {
                hud.drawMapPieceIcon(p);
                mapPiece = true;
            } else if (item.kind == game::CURSED_GOLD) {
                hud.drawLootIcon(p, colour::mint);
                cursed = true;
            } else {
                hud.drawLootIcon(p, kTreasure);
                treasure = true;
            }
        }
    }
    hud.drawBasketIcon(boat);
    for (const game::Vec2& m : snap.markers) hud.drawBuoyIcon(hud.worldToMap(m));

    bool shark = false;
    // The hazard alone does not show the shark: it must also be interested enough or in a state
    // above zero.
    if ((hazards & game::HAZARD_SHARKS) && (snap.sharkInterest > 0.25f || snap.sharkState > 0)) {
        const glm::vec2 p = hud.worldToMap(snap.sharkPos);
        if (hud.mapContains(p)) {
            // The body is a bar of 16 units centred on the shark; heading 0 lies along the
            // vertical.
            const glm::vec2 d{std::sin(snap.sharkHeading) * 8 * s, std::cos(snap.sharkHeading) * 8 * s};
            canvas.drawLine(p - d, p + d, 6 * s, snap.sharkState >= 1 ? colour::red : kCalmShark);
            shark = true;
        }
    }
    if (inWater) hud.drawDiverIcon(diver, true);

    if (snap.surgeState == 1) {
        const game::Vec2 dir = wreck.surgeDir;
        // The swell's direction turned by a quarter, along which each front is drawn.
        const game::Vec2 n{-dir.y, dir.x};
        const game::Vec2 centre{frame.centreX, frame.centreY};
        for (int i = 0; i < 3; ++i) {
            const float v = float(i) / 3.0f + view.runTime * 0.25f;
            // k falls from 1 to 0 in four seconds, so a front runs from the upstream side to the
            // centre and starts again. At runTime 1 the first front has k 0.75, the others
            // following a third of a cycle apart.
            const float k = 1 - (v - std::floor(v));
            const game::Vec2 c = centre - dir * (frame.halfSize * k);
            const game::Vec2 e = n * (frame.halfSize * 0.8f);
            canvas.drawLine(hud.worldToMap(c - e), hud.worldToMap(c + e), 3 * s, kSwell);
        }
    }

    y += side + 6 * s;
    LegendRow row{ls, x, x, side, y, lh};
    if (inWater) hud.drawLegendEntry(row, diverLegend, "PLONGEUR");
    hud.drawLegendEntry(row, basketLegend, "PANIER");
    hud.drawLegendEntry(row, buoyLegend, "BOUÉE");
    if (treasure) hud.drawLegendEntry(row, treasureLegend, "TRÉSOR");
    if (cursed) hud.drawLegendEntry(row, cursedLegend, "MAUDIT");
    if (mapPiece) hud.drawLegendEntry(row, mapPieceLegend, "CARTE");
    if (shark) hud.drawLegendEntry(row, sharkLegend, "REQUIN");
    // The entries share row, so its y read back here puts the alarms under the last legend row
    // used.
    y = row.y + 4 * s + lh;

    if (snap.surgeState == 1) {
        std::string& line = hud.scratch(3);
        line.assign("HOULE\u00a0!  ");
        hud.appendKeyLabel(line, key::B);
        y = hud.drawTextBox(x, y, line, colour::red, 23 * s);
    }
    // The text shows in state 1 only, while the bar on the map stays red in higher states too.
    if (snap.sharkState == 1) y = hud.drawTextBox(x, y, "REQUIN\u00a0!", colour::red, 23 * s);
    return y;
}

}  // namespace ui
