// The diver, the winch line, the air hose, the items and the basket.

#include <algorithm>
#include <cmath>

#include "game/game.hpp"
#include "text/texts.hpp"

namespace game {

namespace {
constexpr float kBasketReach = 0.35f;  // rope within this of the top or the bottom
constexpr float kDiverRadius = 0.4f;
}  // namespace

// A negative index means empty hands. The upper check guards against an index past the end of the
// item list.
bool Game::carryingHeavy() const {
    const Snapshot& s = snapshot_;
    return s.carried >= 0 && size_t(s.carried) < s.items.size() && isHeavyItem(s.items[size_t(s.carried)].kind);
}

// The rope value grows downwards from 0 at the top to the depth. At a depth of 20 the basket
// counts as down from 19.65.
bool Game::basketAtBottom() const { return snapshot_.rope >= layout_.depth - kBasketReach; }

// One step of the dive: inputs are read, then rope and hose are moved, then the diver's state is
// handled with those new lengths. Without a valid diver slot an empty Control stands in, so the
// rest runs as if no key were held.
void Game::tickAirAndDiver(double now, float dt) {
    Snapshot& s = snapshot_;
    const bool hasDiver = lobby_.diverSlot >= 0 && lobby_.diverSlot < kMaxPlayers;
    const Control c = hasDiver ? controls_[size_t(lobby_.diverSlot)] : Control{};
    const int diver = diverEventSlot();

    s.lampOn = c.lamp && s.diverState != DIVER_UNCONSCIOUS;
    s.holding = c.hold && s.diverState == DIVER_ON_BOTTOM;
    // Taken before the timer runs down, so the flag still shows in the tick where the stun ends,
    // although moveOnBottom already lets the diver walk.
    s.stunned = stunTime_ > 0.0f;
    // Cleared each tick; moveOnBottom sets it again when the stick is really used.
    diverMoving_ = false;
    stunTime_ = std::max(stunTime_ - dt, 0.0f);

    const int winch = firstSlotWithPost(WINCH);
    // Lowering runs steadily at 1.8 per second and stops at the seabed. It is barred while the
    // diver is unconscious; hauling goes through haulStroke instead.
    if (winch >= 0 && controls_[size_t(winch)].lower && s.diverState != DIVER_UNCONSCIOUS)
        s.rope = std::min(s.rope + 1.8f * dt, layout_.depth);
    const int hose = firstSlotWithPost(HOSE);
    if (hose >= 0) {
        const Control& h = controls_[size_t(hose)];
        if (h.slack) {
            // The long hose raises the limit from 30 to 45. If slack and take are both held, they
            // cancel out except at the limits.
            const float longest = (lobby_.equipment & (1u << EQUIP_LONG_HOSE)) ? 45.0f : 30.0f;
            s.hoseLength = std::min(s.hoseLength + 2.0f * dt, longest);
        }
        // Taking in hose also helps a rescue, at 1.5 points per second. Over the full 22 seconds
        // that makes 33 of the 100 needed, so it can't save the diver alone.
        if (h.take) {
            s.hoseLength = std::max(s.hoseLength - 2.0f * dt, 2.0f);
            if (s.diverState == DIVER_UNCONSCIOUS) s.rescueProgress += 1.5f * dt;
        }
    }

    switch (s.diverState) {
    case DIVER_ON_DECK:
        s.diverHeight = 1.5f;
        s.air = 100.0f;
        // Into the water above 0.5, back on deck at 0.2 or less. The gap keeps a rope hovering at,
        // say, 0.3 from flipping the state and sending events over and over.
        if (s.rope > 0.5f) {
            s.diverState = DIVER_ON_LINE;
            s.entered = 1;
            pushEvent(EV_INTO_WATER, diver, 0, layout_.boatPoint);
        }
        break;
    case DIVER_ON_LINE:
        // On the line the diver has no movement of their own: the position is fixed beside the
        // boat and the height follows the rope.
        s.diverPos = layout_.boatPoint + Vec2{0.5f, 0.0f};
        s.diverHeight = -s.rope;
        if (s.rope <= 0.2f) {
            s.diverState = DIVER_ON_DECK;
            s.diverHeight = 1.5f;
            // Stays set on deck, so the next descent starts with the diver on the line.
            s.onLine = 1;
            pushEvent(EV_BACK_ON_DECK, diver, 0, {});
            stopSong(now);
        }
        break;
    case DIVER_ON_BOTTOM:
        moveOnBottom(c, dt);
        break;
    case DIVER_UNCONSCIOUS:
        unconsciousFate(now, dt);
        if (lobby_.phase != DIVE) return;  // rescued or lost: the dive is over
        break;
    default:
        break;
    }
    // Comes last, after rope, hose and position have been brought up to date for this tick.
    airStep(now, dt);
}

// Order matters here: own movement and surge are added up, walls are applied, then the hose limit,
// and slack and snagging are worked out from the final position.
void Game::moveOnBottom(const Control& c, float dt) {
    Snapshot& s = snapshot_;
    const int diver = diverEventSlot();
    s.diverHeight = layout_.seabedHeight(s.diverPos) - layout_.depth;
    Vec2 stick = c.stick;
    const float len = length(stick);
    // readControl lets lengths up to 1.01 through; this trims them so no one walks faster than the
    // set speed. The test also avoids dividing by zero.
    if (len > 1.0f) stick = stick / len;
    // Holding on or being stunned stops the diver's own steps. A stunned diver can still be
    // carried by the surge, one who holds on can't.
    if (s.holding || stunTime_ > 0.0f) stick = Vec2{};
    const float speed = carryingHeavy() ? 1.0f : 1.7f;
    // The 0.1 threshold governs the moving flag and the heading, so slight stick noise doesn't
    // turn the diver.
    if (length(stick) > 0.1f) {
        diverMoving_ = true;
        // With x first, heading 0 points along +y and a stick of (1, 0) gives about 1.57.
        s.diverHeading = std::atan2(stick.x, stick.y);
    } else if (s.lampOn) {
        s.diverHeading = c.facing;
    }
    Vec2 velocity = stick * speed;
    // Either holding on or wearing lead boots cancels the push and keeps the carried item. The
    // item is dropped before the move, so it stays behind and isn't dragged along below.
    if (s.surgeState == 3 && !s.holding && !(lobby_.equipment & (1u << EQUIP_LEAD_BOOTS))) {
        velocity += layout_.surgeDir * 1.4f;
        if (s.carried >= 0) {
            dropCarriedItem();
            pushEvent(EV_SURGE_TEARS_ITEM, diver, 0, {});
        }
    }
    s.diverPos = layout_.pushOutOfWalls(s.diverPos, velocity * dt, kDiverRadius);
    const Vec2 off = s.diverPos - layout_.boatPoint;
    const float d = length(off);
    // A diver beyond the hose is pulled straight back towards the boat point. At offset (30, 40)
    // the distance is 50; with 30 of hose it becomes (18, 24).
    if (d > s.hoseLength) s.diverPos = layout_.boatPoint + off * (s.hoseLength / d);
    s.hoseSlack = s.hoseLength - distance(s.diverPos, layout_.boatPoint);
    if (s.carried >= 0 && size_t(s.carried) < s.items.size()) s.items[size_t(s.carried)].pos = s.diverPos;

    if (!s.hoseSnagged) {
        if (s.hoseSlack > 6.0f && layout_.insideHull(s.diverPos)) {
            const float r = rng_.nextFloat();
            // The chance grows with slack above 6 and is scaled by dt, which keeps it about the
            // same at any tick rate. Slack of 10 gives 4 * 0.05 = 0.2 per second. Outside the hull
            // no random number is drawn.
            if ((s.hoseSlack - 6.0f) * 0.05f * dt > r) {
                s.hoseSnagged = 1;
                snagFreeTime_ = 0.0f;
                pushEvent(EV_HOSE_SNAGS, diver, 0, s.diverPos);
            }
        }
    } else {
        // The slack must stay under 3 for more than 2 seconds without a break; one tick at 3 or
        // above starts the count again.
        snagFreeTime_ = s.hoseSlack < 3.0f ? snagFreeTime_ + dt : 0.0f;
        if (snagFreeTime_ > 2.0f) {
            s.hoseSnagged = 0;
            const int hose = firstSlotWithPost(HOSE);
            // Credit goes to whoever holds the hose post; with nobody there the hose still comes
            // free and the event carries a negative slot.
            if (hose >= 0) ++lobby_.players[size_t(hose)].repairs;
            pushEvent(EV_HOSE_FREED, hose, 0, {});
        }
    }
}

// The order of the tests decides ties: enough air wins over a finished rescue, and both win over a
// timer that runs out in the same tick. Coming to continues the dive, the other two outcomes end
// it.
void Game::unconsciousFate(double now, float dt) {
    Snapshot& s = snapshot_;
    const int diver = diverEventSlot();
    s.rescueTimer -= dt;
    s.diverHeight = s.onLine ? -s.rope : layout_.seabedHeight(s.diverPos) - layout_.depth;
    if (s.air >= 25.0f) {
        // onLine isn't touched by passing out, so it tells where the diver was and which state to
        // go back to.
        s.diverState = s.onLine ? DIVER_ON_LINE : DIVER_ON_BOTTOM;
        pushEvent(EV_CAME_TO, diver, 0, s.diverPos);
    } else if (s.rescueProgress >= 100.0f) {
        pushEvent(EV_RESCUED, diver, 0, {});
        endDive(now, END_RESCUED);
    } else if (s.rescueTimer <= 0.0f) {
        ++lobby_.curse;
        if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].lost;
        pushEvent(EV_DIVER_LOST, diver, 0, {});
        endDive(now, END_DIVER_LOST);
    }
}

// Starts a rescue afresh: 22 seconds, no progress carried over from an earlier one, and the
// carried item left near the diver.
void Game::passOut() {
    Snapshot& s = snapshot_;
    const int diver = diverEventSlot();
    s.diverState = DIVER_UNCONSCIOUS;
    s.rescueTimer = 22.0f;
    s.rescueProgress = 0.0f;
    if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].passedOut;
    dropCarriedItem();
    pushEvent(EV_PASSED_OUT, diver, 0, s.diverPos);
}

// A stroke counts towards the rescue while the diver is unconscious, and otherwise moves the rope.
// The value is how well the stroke was timed, from 0 to 1.
void Game::haulStroke(double now, float value) {
    Snapshot& s = snapshot_;
    song::Beat last;
    const double beat = schedule_.lastBeatAtOrBefore(now, last) ? last.secondsPerBeat : 0.6;
    // Strokes closer than 45% of a beat are ignored, which stops rapid pressing. With no beat to
    // go by, 0.6 seconds is assumed, so the gap is 0.27 seconds.
    if (now - lastStroke_ < 0.45 * beat) return;
    // Without a song there is no rhythm to miss, so any stroke counts in full.
    const float e = songPlaying() ? value : 1.0f;
    lastStroke_ = now;
    const int winch = firstSlotWithPost(WINCH);
    PlayerSlot* w = winch >= 0 ? &lobby_.players[size_t(winch)] : nullptr;
    if (w) ++w->winchStrokes;
    if (s.diverState == DIVER_UNCONSCIOUS) {
        if (e > 0.0f) {
            // At 7 points for a perfect stroke, 15 of them fill the 100 if nobody else helps. A
            // miss takes nothing away.
            s.rescueProgress += 7.0f * e;
            if (w) ++w->goodStrokes;
            pushEvent(EV_GOOD_STROKE, winch, 0, {});
        } else {
            pushEvent(EV_MISSED_STROKE, winch, 0, {});
        }
        return;
    }
    if (e > 0.0f) {
        bool bellInBasket = false;
        for (uint8_t i : s.basket)
            if (i < s.items.size() && s.items[i].kind == BELL) bellInBasket = true;
        // Rope gained by a full stroke. A bell in the basket slows it most and is tested first; a
        // diver on the line comes next.
        float factor = 1.6f;
        if (bellInBasket)
            factor = 0.6f;
        else if (s.onLine && s.diverState != DIVER_ON_BOTTOM)
            factor = 0.9f;
        // Even a poor stroke gains more than half of the factor: with 1.6, a value of 1 hauls 1.6
        // and a value of 0.5 hauls 1.2.
        s.rope = std::max(s.rope - (0.5f * e + 0.5f) * factor, 0.0f);
        if (w) ++w->goodStrokes;
        pushEvent(EV_GOOD_STROKE, winch, 0, {});
    } else {
        // A miss lets some rope slip back out, but not below the seabed.
        s.rope = std::min(s.rope + 0.35f, layout_.depth);
        pushEvent(EV_MISSED_STROKE, winch, 0, {});
    }
}

// The diver's own share of the rescue, up to 4 points a pull, added to the same total as winch
// strokes and hose work.
void Game::rescuePull(float value) {
    Snapshot& s = snapshot_;
    if (s.diverState != DIVER_UNCONSCIOUS || !(value > 0.0f)) return;
    const int diver = diverEventSlot();
    s.rescueProgress += 4.0f * value;
    if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].rescuePulls;
    pushEvent(EV_OWN_PULL, diver, 0, {});
}

void Game::takeOrDrop() {
    Snapshot& s = snapshot_;
    if (s.diverState != DIVER_ON_BOTTOM || stunTime_ > 0.0f) return;
    const int diver = diverEventSlot();
    if (s.carried < 0) {
        int best = -1;
        // Starting at the reach makes one comparison do both jobs: items at 1.8 or farther never
        // qualify, and each hit narrows the search. On a tie the lower index stays.
        float bestDist = 1.8f;
        // carried is a signed byte, so 127 is the highest index it can hold.
        for (size_t i = 0; i < s.items.size() && i < 128; ++i) {
            if (s.items[i].state != ITEM_FREE) continue;
            const float d = distance(s.items[i].pos, s.diverPos);
            if (d < bestDist) {
                bestDist = d;
                best = int(i);
            }
        }
        if (best < 0) return;
        s.carried = int8_t(best);
        s.items[size_t(best)].state = ITEM_CARRIED;
        pushEvent(EV_GRAB, diver, best, s.diverPos);
        return;
    }
    // An index past the list is simply forgotten, leaving the hands empty.
    if (size_t(s.carried) >= s.items.size()) {
        s.carried = -1;
        return;
    }
    Item& it = s.items[size_t(s.carried)];
    int load = 0;
    for (uint8_t i : s.basket)
        if (i < s.items.size()) load += itemWeight(s.items[i].kind);
    // The weight is summed from the basket each time, so there is no running total to keep in
    // step.
    const bool fits = float(load) + float(itemWeight(it.kind)) <= kBasketCapacity;
    // If the basket isn't down, is too far away or would be overloaded, the item falls to the
    // seabed instead.
    if (basketAtBottom() && distance(s.diverPos, layout_.boatPoint) < 2.4f && fits) {
        const int index = s.carried;
        it.state = ITEM_IN_BASKET;
        it.pos = layout_.boatPoint;
        s.basket.push_back(uint8_t(index));
        if (diver >= 0 && diver < kMaxPlayers) {
            ++lobby_.players[size_t(diver)].itemsBasketed;
            // Personal credit comes at the basket; the shared score waits until the item is
            // unloaded on deck.
            lobby_.players[size_t(diver)].valueBasketed += itemValue(it.kind);
        }
        pushEvent(EV_BASKETED, diver, index, layout_.boatPoint);
        touch();
        s.carried = -1;
    } else {
        dropCarriedItem();
    }
}

// Both directions need the basket at the bottom. Letting go steps the diver aside with walls
// respected; taking hold needs a distance under 2.4. Anything else is ignored.
void Game::toggleLine() {
    Snapshot& s = snapshot_;
    if (s.diverState == DIVER_ON_LINE && basketAtBottom()) {
        s.diverState = DIVER_ON_BOTTOM;
        s.onLine = 0;
        s.diverPos = layout_.pushOutOfWalls(layout_.boatPoint, Vec2{0.9f, 0.0f}, kDiverRadius);
    } else if (s.diverState == DIVER_ON_BOTTOM && basketAtBottom() &&
               distance(s.diverPos, layout_.boatPoint) < 2.4f) {
        s.diverState = DIVER_ON_LINE;
        s.onLine = 1;
        // Nothing is carried by hand on the way up; items travel in the basket.
        dropCarriedItem();
    }
}

void Game::dropCarriedItem() {
    Snapshot& s = snapshot_;
    if (s.carried < 0) return;
    const int index = s.carried;
    // Cleared before the index is checked, so the hands end up empty even when the index is bad.
    s.carried = -1;
    if (size_t(index) >= s.items.size()) return;
    // Two separate statements fix the order of the draws, so the same random sequence gives the
    // same spot. Draws of 0.5 and 0.5 put the item exactly at the diver.
    const float fy = rng_.nextFloat();
    const float fx = rng_.nextFloat();
    Item& it = s.items[size_t(index)];
    it.state = ITEM_FREE;
    it.pos = s.diverPos + Vec2{fx - 0.5f, fy - 0.5f};
    pushEvent(EV_DROPPED, diverEventSlot(), index, it.pos);
}

// With a bosun aboard nothing comes out by itself, as CMD_UNLOAD does that. Without one, an item
// is unloaded after each wait of more than 0.8 seconds. Lowering the basket resets the wait.
void Game::basketAtSurface(float dt) {
    Snapshot& s = snapshot_;
    if (s.rope <= kBasketReach) {
        s.basketAtSurface = uint8_t(std::min<size_t>(s.basket.size(), 255));
        if (s.basket.empty() || firstSlotWithPost(BOSUN) >= 0) {
            unloadTimer_ = 0.0f;
        } else {
            unloadTimer_ += dt;
            if (unloadTimer_ > 0.8f) {
                unloadTimer_ = 0.0f;
                unloadBasketItem();
            }
        }
    } else {
        s.basketAtSurface = 0;
        unloadTimer_ = 0.0f;
    }
}

// Takes out the item that went in first and books its effect on score, curse, map or equipment.
// Both the bosun's command and the timer end up here.
void Game::unloadBasketItem() {
    Snapshot& s = snapshot_;
    if (s.basket.empty()) return;
    const uint8_t index = s.basket.front();
    s.basket.erase(s.basket.begin());
    if (index >= s.items.size()) return;
    Item& it = s.items[index];
    it.state = ITEM_BROUGHT_UP;
    const int diver = diverEventSlot();
    // Null when there is no valid diver; the crew's gains below are still booked, just without
    // personal credit.
    PlayerSlot* d = diver >= 0 && diver < kMaxPlayers ? &lobby_.players[size_t(diver)] : nullptr;
    switch (it.kind) {
    case CURSED_GOLD:
        ++lobby_.curse;
        // The 60 is added to the score and also kept apart in cursedGoldValue, so that share stays
        // known.
        lobby_.score += 60;
        lobby_.cursedGoldValue += 60;
        if (d) ++d->cursedGoldFound;
        pushEvent(EV_CURSED_GOLD, diver, lobby_.curse, {});
        break;
    case MAP_PIECE:
        // The crew's total stops at 3, while the diver's own count keeps rising.
        lobby_.mapPieces = std::min(lobby_.mapPieces + 1, 3);
        if (d) ++d->mapPiecesFound;
        pushEvent(EV_MAP_PIECE, diver, lobby_.mapPieces, {});
        break;
    case EQUIPMENT: {
        // The remainder keeps the shift in range; whether sub is a known kind is tested next. A
        // sub of 2 gives bit 4.
        const uint8_t bit = uint8_t(1u << (it.sub % kEquipmentCount));
        if (it.sub < kEquipmentCount && !(lobby_.equipment & bit)) {
            lobby_.equipment |= bit;
            if (d) ++d->equipmentFound;
            pushEvent(EV_EQUIPMENT, diver, it.sub, {});
        } else {
            // Equipment the crew already owns, or of an unknown kind, is worth a flat 30 points
            // and sends no event.
            lobby_.score += 30;
        }
        break;
    }
    case BELL:
        lobby_.bellRaised = 1;
        lobby_.score += 300;
        pushEvent(EV_BELL_UNLOADED, diver, 0, {});
        break;
    default:
        lobby_.score += itemValue(it.kind);
        pushEvent(EV_TREASURE_UNLOADED, diver, it.kind, {});
        break;
    }
    // Equipment is named by its sub, everything else by its kind. Reached for each valid item,
    // whatever case it took.
    haulNames_.push_back(it.kind == EQUIPMENT ? text::equipmentName(it.sub) : text::treasureName(it.kind));
    touch();
}

}  // namespace game
