// What only the diver sees: the item in hand and the basket, the compass to
// the line at the bottom, the prompts within reach, the warnings, and the
// dark rescue screen while unconscious.

#include "ui/hud.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace ui {

namespace {

// Draws the diver's own layer over the dive screen, in one of two forms. While unconscious, a dark
// screen with the rescue bar and a beat pulse replaces everything else here. Otherwise the hand
// and basket lines stack upward-anchored at the left, the compass and reach prompts appear only on
// the bottom, and the warnings follow in any conscious state. Most texts are built in scratch slot
// 1 and drawn before it is cleared for the next. Item names come from the sub-kind for equipment
// and from the kind for treasure.
const char* itemName(const game::Item& item) {
    return item.kind == game::EQUIPMENT ? text::equipmentName(item.sub) : text::treasureName(item.kind);
}

void drawUnconscious(Hud& hud, const HudView& view) {
    HudCanvas& canvas = hud.canvas();
    const float s = hud.scale, W = hud.width(), H = hud.height();
    canvas.fillRect(0, 0, W, H, {0, 0, 0, 0.82f});
    hud.drawTextCentered(0.4f * H, "INCONSCIENT", colour::red, 52 * s);
    std::string& line = hud.scratch(1);
    line.clear();
    hud.appendKeyLabel(line, key::Space);
    line += " EN RYTHME";
    hud.drawTextCentered(0.4f * H + 64 * s, line, colour::cream, 27 * s);
    hud.drawBar(W / 2 - 220 * s, 0.4f * H + 110 * s, 440 * s, 18 * s, view.snapshot->rescueProgress / 100.0f,
                colour::green, "");
    song::Beat beat;
    // beat is read only after the lookup succeeds, and a positive beat length is required because
    // the pulse divides by it.
    if (!view.schedule->entries.empty() && view.schedule->lastBeatAtOrBefore(view.hostTime, beat) &&
        beat.secondsPerBeat > 0) {
        // k is 1 on the beat and reaches 0 a third of a beat later. With 0.6 s per beat, 0.1 s
        // after it k is 0.5 and the radius 19; the circle then rests at 8.
        const double k = std::max(1.0 - 3.0 * (view.hostTime - beat.time) / beat.secondsPerBeat, 0.0);
        canvas.fillCircle({W / 2, 0.4f * H + 170 * s}, (float(k) * 22 + 8) * s, {1.0f, 0.9f, 0.6f, 0.6f}, 20);
    }
}

}  // namespace

// The snapshot and the wreck must both be set, as they are dereferenced unchecked. lift is the
// height of the hint lines beyond the first, and moves the hand and basket lines up by as much.
void drawDiverPanel(Hud& hud, const HudView& view, float lift) {
    const game::Snapshot& snap = *view.snapshot;
    const game::Wreck& wreck = *view.wreck;
    if (snap.diverState == game::DIVER_UNCONSCIOUS) {
        drawUnconscious(hud, view);
        return;
    }
    HudCanvas& canvas = hud.canvas();
    const float s = hud.scale, W = hud.width(), H = hud.height();
    std::string& line = hud.scratch(1);
    const std::size_t itemCount = snap.items.size();

    float y = H - 140 * s - lift;
    // A negative index means empty hands, and one past the item list is treated the same way
    // instead of being read.
    const bool carrying = snap.carried >= 0 && static_cast<std::size_t>(snap.carried) < itemCount;
    if (carrying) y = hud.drawTextBox(20 * s, y, itemName(snap.items[static_cast<std::size_t>(snap.carried)]),
                                      colour::gold, 27 * s);
    // Each item weighs in once, however often a host names it.
    int load = 0;
    // Basket indices are single bytes, so 256 bits cover every value. A basket of 2, 2, 5 adds the
    // weight of item 2 once and of item 5 once.
    std::bitset<256> counted;
    for (std::uint8_t index : snap.basket) {
        if (index >= itemCount || counted[index]) continue;
        counted[index] = true;
        load += game::itemWeight(snap.items[index].kind);
    }
    line.clear();
    text::appendBasketCount(line, load, 3);
    if (load >= 3) {
        line += "   PLEIN\u00a0: ";
        // The key digit and the line state named after it are both 4 and must stay in step.
        hud.appendKeyLabel(line, key::Digit0 + 4);
        line += ' ';
        line += text::lineStateName(4);
    }
    y = hud.drawTextBox(20 * s, y, line, colour::cream, 23 * s);
    if (view.ropeSignalShown > 0 && view.ropeSignalShownAge < 3.0f) {
        line.clear();
        text::appendLineSignalLabel(line, view.ropeSignalShown);
        hud.drawTextBox(20 * s, y, line, colour::blue, 27 * s);
    }

    if (snap.diverState == game::DIVER_ON_BOTTOM) {
        const game::Vec2 d = wreck.boatPoint - snap.diverPos;
        const float dist = game::length(d);
        // The angle is taken from the +y axis, hence x before y in atan2, and made relative to the
        // camera. A bearing of 0 points straight up, since screen y grows downward.
        const float bearing = std::atan2(d.x, d.y) - view.cameraYaw;
        const glm::vec2 centre{W / 2, 140 * s};
        canvas.fillCircle(centre, 24 * s, {0, 0, 0, 0.45f}, 20);
        canvas.drawLine(centre, {W / 2 - std::sin(bearing) * 22 * s, 140 * s - std::cos(bearing) * 22 * s}, 5 * s,
                        colour::gold);
        line.clear();
        text::appendMetres(line, dist);
        hud.drawTextBox(W / 2 + 32 * s, 140 * s - 0.6f * 23 * s, line, colour::gold, 23 * s);

        if (snap.roomState == 1 && snap.roomIndex >= 0 && snap.roomIndex == wreck.roomAt(snap.diverPos))
            hud.drawTextCentered(0.3f * H, "ÇA CRAQUE\u00a0! SORS\u00a0!", colour::red, 34 * s);

        // E takes an item only with empty hands; holding one, it drops or baskets it.
        for (const game::Item& item : snap.items) {
            if (carrying) break;
            // The first free item within 1.8 in list order wins, not the nearest. The loop stops
            // there because all these prompts share one position.
            if (item.state != game::ITEM_FREE || game::distance(item.pos, snap.diverPos) > 1.8f) continue;
            line.clear();
            hud.appendKeyLabel(line, key::E);
            line += ' ';
            line += itemName(item);
            hud.drawTextCentered(0.62f * H, line, colour::gold, 27 * s);
            break;
        }

        // Being close to the boat point is not enough: the rope must also be out to within 0.4 of
        // the depth, so at depth 20 at least 19.6.
        const bool nearLine = dist < 2.4f && snap.rope >= wreck.depth - 0.4f;
        if (nearLine) {
            line.clear();
            if (carrying) {
                hud.appendKeyLabel(line, key::E);
                line += " PANIER";
                hud.drawTextCentered(0.62f * H, line, colour::gold, 27 * s);
            } else {
                // Sits lower than the item prompt, which can be on screen at the same time when
                // the hands are empty. The basket prompt can reuse the item prompt's place because
                // carrying suppresses the latter.
                hud.appendKeyLabel(line, key::C);
                line += " REMONTER";
                hud.drawTextCentered(0.67f * H, line, colour::cream, 27 * s);
            }
        }
    }

    if (snap.surgeState == 2) {
        line.clear();
        hud.appendKeyLabel(line, key::LeftShift);
        line += " TIENS BON\u00a0!";
        hud.drawTextCentered(0.34f * H, line, colour::red, 34 * s);
    } else if (snap.surgeState == 3 && !snap.holding) {
        // Shown only to a diver who is not holding on; it shares its height with the warning
        // above, and the two states exclude each other.
        hud.drawTextCentered(0.34f * H, "HOULE\u00a0!", colour::red, 52 * s);
    }
    if (view.bellFlash > 0)
        hud.drawTextCentered(0.26f * H, "CLOCHE\u00a0!", {1.0f, 0.85f, 0.4f, std::min(view.bellFlash, 1.0f)}, 34 * s);
    // This and the tide warning have their own heights, so both can show together.
    if (snap.hoseSnagged) hud.drawTextCentered(0.72f * H, "TUYAU ACCROCHÉ", colour::red, 27 * s);
    if (snap.timeUp && snap.diverState != game::DIVER_ON_DECK)
        hud.drawTextCentered(0.78f * H, "MARÉE\u00a0! AU PANIER", colour::red, 27 * s);
}

}  // namespace ui
