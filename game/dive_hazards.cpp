// The wreck's hazards (shark, eels, ghosts, surges, collapsing rooms) and the
// crew's (the curse's surprises, leaks), with the basket and the voice levels.

#include <algorithm>
#include <cmath>

#include "game/game.hpp"

namespace game {

namespace {

// Moves p toward target by at most step; returns the distance before the move.
float approach(Vec2& p, Vec2 target, float step) {
    const Vec2 off = target - p;
    const float d = length(off);
    // The step is capped at the remaining distance, so p lands on target and does not overshoot:
    // 0.2 away with a step of 0.5 scales off by 1. Below 0.001 the move is skipped, which also
    // avoids dividing by zero.
    if (d > 0.001f) p = p + off * (std::min(step, d) / d);
    return d;
}

// Headings are measured from the +y axis toward +x, hence x before y in atan2. tickEels turns a
// heading back into a direction with {sin, cos}, so the two must agree.
float headingToward(Vec2 from, Vec2 to) {
    const Vec2 off = to - from;
    return std::atan2(off.x, off.y);
}

}  // namespace

// A diver on the line counts only below 3 units of depth. Any other state, unconscious included,
// yields false, so the shark and the ghosts lose interest in him.
bool Game::diverInWater() const {
    const Snapshot& s = snapshot_;
    return s.diverState == DIVER_ON_BOTTOM || (s.diverState == DIVER_ON_LINE && s.diverHeight < -3.0f);
}

void Game::tickWreckHazards(double now, float dt) {
    if (layout_.hazards & HAZARD_SHARKS) tickShark(dt);
    tickEels(dt);
    tickGhosts(now, dt);
    if (layout_.hazards & HAZARD_CURRENTS) tickSurge(dt);
    if (layout_.hazards & HAZARD_UNSTABLE) tickRooms(dt);
}

void Game::tickShark(float dt) {
    Snapshot& s = snapshot_;
    const int diver = diverEventSlot();
    // The tooth raises the pump rate the shark puts up with from 0.6 to 0.8.
    const float threshold = (lobby_.equipment & (1u << EQUIP_SHARK_TOOTH)) ? 0.8f : 0.6f;
    const bool diverInHull = layout_.insideHull(s.diverPos);
    const bool loud = diverInWater() && !diverInHull && s.pumpRate > threshold;
    sharkCooldown_ = std::max(sharkCooldown_ - dt, 0.0f);
    auto onCircle = [&] {
        const float a = sharkAngle_;
        return layout_.sharkCenter + Vec2{std::cos(a), std::sin(a)} * layout_.sharkRadius;
    };
    switch (s.sharkState) {
    // Circling. Steady noise fills the interest from 0 to 1 in 5 seconds and quiet empties it in
    // 4. While the cooldown runs, interest falls even if the diver is loud.
    case 0: {
        sharkAngle_ += 0.25f * dt;
        s.sharkPos = onCircle();
        // The circle's tangent at this angle is (-sin, cos), given to atan2 as x, y so that the
        // shark faces the way it swims.
        s.sharkHeading = std::atan2(-std::sin(sharkAngle_), std::cos(sharkAngle_));
        if (loud && sharkCooldown_ <= 0.0f)
            s.sharkInterest += dt / 5.0f;
        else
            s.sharkInterest -= dt * 0.25f;
        s.sharkInterest = std::clamp(s.sharkInterest, 0.0f, 1.0f);
        if (s.sharkInterest >= 1.0f) {
            s.sharkState = 1;
            sharkTimer_ = 4.0f;
            pushEvent(EV_SHARK_STALKS, diver, 0, s.sharkPos);
        }
        break;
    }
    // Stalking lasts 4 seconds, and one quiet tick ends it. Interest then restarts at 0.3, so 3.5
    // seconds of noise bring the shark back.
    case 1:
        sharkAngle_ += 0.5f * dt;
        s.sharkPos = onCircle();
        s.sharkHeading = headingToward(s.sharkPos, s.diverPos);
        sharkTimer_ -= dt;
        if (!loud) {
            s.sharkState = 0;
            s.sharkInterest = 0.3f;
            pushEvent(EV_SHARK_GIVES_UP, diver, 0, s.sharkPos);
        } else if (sharkTimer_ <= 0.0f) {
            s.sharkState = 2;
            sharkTimer_ = 3.0f;
            pushEvent(EV_SHARK_ATTACKS, diver, 0, s.sharkPos);
        }
        break;
    case 2: {
        s.sharkHeading = headingToward(s.sharkPos, s.diverPos);
        // The chase covers at most about 27 units: 9 a second for 3 seconds. The bite test uses
        // the distance before this move, so a shark that closes in during this tick bites on the
        // next.
        const float before = approach(s.sharkPos, s.diverPos, 9.0f * dt);
        sharkTimer_ -= dt;
        // A diver hauled aboard during the attack is as safe as one in the hull.
        const bool shielded = diverInHull || s.diverState == DIVER_ON_DECK;
        bool retreat = false;
        if (before < 1.2f) {
            if (!shielded) {
                if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].sharkBites;
                damageDiver(25.0f, EV_SHARK_BITE);
            }
            // Coming close ends the attack whether or not it bit, so one attack gives at most one
            // bite.
            retreat = true;
        } else {
            retreat = sharkTimer_ <= 0.0f || shielded;
        }
        if (retreat) {
            s.sharkState = 3;
            sharkTimer_ = 5.0f;
        }
        break;
    }
    case 3: {
        // sharkAngle_ stands still during the attack and the retreat, so home is the point where
        // the shark left its circle.
        const Vec2 home = onCircle();
        s.sharkHeading = headingToward(s.sharkPos, home);
        const float before = approach(s.sharkPos, home, 5.0f * dt);
        sharkTimer_ -= dt;
        if (sharkTimer_ <= 0.0f || before < 0.5f) {
            s.sharkState = 0;
            s.sharkInterest = 0.0f;
            // The cooldown holds interest at zero for 12 seconds, so the next stalk starts 17
            // seconds from here at the earliest.
            sharkCooldown_ = 12.0f;
        }
        break;
    }
    default:
        s.sharkState = 0;
        break;
    }
}

void Game::tickEels(float dt) {
    Snapshot& s = snapshot_;
    const int diver = diverEventSlot();
    // Several parallel arrays are indexed by lair; the shortest one bounds the loop.
    const size_t n = std::min({layout_.eelLairs.size(), s.eelStates.size(), s.eelCalm.size(), eelTimers_.size(),
                               eelCharge_.size()});
    const float toCalm = (lobby_.equipment & (1u << EQUIP_LANTERN)) ? 1.0f : 2.0f;
    const Vec2 facing{std::sin(s.diverHeading), std::cos(s.diverHeading)};
    for (size_t i = 0; i < n; ++i) {
        const EelLair& lair = layout_.eelLairs[i];
        float& T = eelTimers_[i];
        float& C = eelCharge_[i];
        float& L = s.eelCalm[i];
        uint8_t& state = s.eelStates[i];
        const Vec2 toLair = lair.pos - s.diverPos;
        const float dist = length(toLair);
        bool faces = false;
        // A dot product above 0.75 means the lair lies within about 41 degrees of the diver's
        // heading. The test on dist avoids dividing by zero, and within 0.8 units the lamp works
        // in any direction.
        if (dist > 0.0f) faces = dot(toLair / dist, facing) > 0.75f;
        const bool lit = s.lampOn && dist < 7.0f && (dist < 0.8f || faces);
        T -= dt;
        if (state == 1 || state == 2) {
            // Darkness drains the charge at half the rate light adds it: one second lit and one
            // dark leave 0.5.
            C = lit ? C + dt : std::max(C - 0.5f * dt, 0.0f);
            L = std::min(C / toCalm, 1.0f);
            // Tested before the switch, so an eel calmed in the very tick its timer runs out does
            // not strike.
            if (C >= toCalm) {
                state = 3;
                T = 20.0f;
                C = 0.0f;
                L = 0.0f;
                if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].eelsCalmed;
                pushEvent(EV_EEL_CALMED, diver, int(i), lair.pos);
                continue;
            }
        }
        switch (state) {
        // Hidden. The timer may run far below zero here; it only has to have passed the rest left
        // by the last strike.
        case 0:
            if (s.diverState == DIVER_ON_BOTTOM && dist < 3.2f && T <= 0.0f) {
                state = 1;
                T = 1.6f;
                pushEvent(EV_EEL_SHOWS, diver, int(i), lair.pos);
            }
            break;
        // The diver has 1.6 seconds to calm the eel or get away. The strike reaches 3.6 units
        // against 3.2 for showing itself, so stepping just outside the trigger distance is not
        // enough.
        case 1:
            if (T <= 0.0f) {
                state = 2;
                T = 3.0f;
                if (s.diverState == DIVER_ON_BOTTOM && dist < 3.6f) {
                    if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].eelBites;
                    damageDiver(10.0f, EV_EEL_STRIKES);
                    const Vec2 away = s.diverPos - lair.pos;
                    const float d = length(away);
                    // A diver exactly on the lair has no direction away from it, so the lair's own
                    // direction is used rather than dividing by zero.
                    const Vec2 dir = d < 0.001f ? lair.dir : away / d;
                    // This moves the diver inside the loop, so lairs later in the list measure
                    // from the new position.
                    s.diverPos = layout_.pushOutOfWalls(s.diverPos, dir * 1.5f, 0.4f);
                }
            }
            break;
        case 2:
            if (T <= 0.0f) {
                state = 0;
                T = 6.0f;
            }
            break;
        case 3:
            if (T <= 0.0f) {
                state = 0;
                T = 0.0f;
            }
            break;
        default:
            state = 0;
            break;
        }
    }
}

void Game::tickGhosts(double now, float dt) {
    Snapshot& s = snapshot_;
    if (s.ghosts.empty()) return;
    uint8_t mood = 0;
    if (s.pumpRate < 0.45f)
        mood = 1;
    else if (s.pumpRate > 0.7f)
        mood = 2;
    // Must compare with the old mood before it is overwritten, so the event is sent on entering
    // the calm mood and not on every tick.
    if (mood == 2 && s.ghostMood != 2) pushEvent(EV_GHOSTS_CALMED, -1, 0, {});
    s.ghostMood = mood;
    const bool inWater = diverInWater();
    const int diver = diverEventSlot();
    const size_t n = std::min({s.ghosts.size(), ghostHomes_.size(), ghostCooldowns_.size()});
    for (size_t i = 0; i < n; ++i) {
        float& K = ghostCooldowns_[i];
        K = std::max(K - dt, 0.0f);
        Vec2 target = ghostHomes_[i];
        float speed = 0.5f;
        // Only a ghost whose cooldown has run out hunts; the others drift home at the slower
        // speed.
        if (mood == 1 && inWater && K <= 0.0f) {
            target = s.diverPos;
            speed = 0.75f;
        } else if (mood == 2) {
            // The angle comes from the clock, so no state is kept for it. The 2.1 radians per
            // index, about a third of a turn, keep neighbouring ghosts at different points of
            // their circles.
            const float t = float(2.1 * double(i) + 2.0 * now);
            target = ghostHomes_[i] + Vec2{std::cos(t), std::sin(t)} * 1.2f;
            speed = 2.0f;
        }
        approach(s.ghosts[i], target, speed * dt);
        // In the middle mood ghosts do not hunt, but a diver who swims up to one is still touched.
        if (inWater && distance(s.ghosts[i], s.diverPos) < 1.0f && K <= 0.0f && mood != 2) {
            K = 10.0f;
            const float damage = (lobby_.equipment & (1u << EQUIP_MEDAL)) ? 0.0f : 12.0f;
            if (diver >= 0 && diver < kMaxPlayers) ++lobby_.players[size_t(diver)].ghostTouches;
            // Air is taken here directly and not through damageDiver, so a touch does not make the
            // diver drop his load. With the medal the loss is 0, yet the touch is still counted
            // and announced.
            s.air = std::max(s.air - damage, 0.0f);
            pushEvent(EV_GHOST_TOUCH, diver, int(damage), s.diverPos);
            s.ghosts[i] = ghostHomes_[i];
        }
    }
}

void Game::tickSurge(float dt) {
    Snapshot& s = snapshot_;
    // One timer drives the whole cycle: quiet above 8, first warning down to 4, second down to 0,
    // then the surge until -4. Rearming at 38 to 55 gives 30 to 47 quiet seconds.
    surgeTimer_ -= dt;
    const float T = surgeTimer_;
    uint8_t state = 0;
    if (T > 8.0f)
        state = 0;
    else if (T > 4.0f)
        state = 1;
    else if (T > 0.0f)
        state = 2;
    else if (T > -4.0f)
        state = 3;
    else {
        state = 0;
        const float f = rng_.nextFloat();
        surgeTimer_ = 38.0f + 17.0f * f;
    }
    // Counted from the timer as it now stands, so a new quiet spell shows its full length.
    const float now = surgeTimer_;
    // Converts the timer to the seconds left in the current phase: a timer of 6 in state 1 gives
    // 2, and -1 in state 3 gives 3.
    switch (state) {
    case 1: s.surgeTime = now - 4.0f; break;
    case 2: s.surgeTime = now; break;
    case 3: s.surgeTime = now + 4.0f; break;
    default: s.surgeTime = now - 8.0f; break;
    }
    if (state != s.surgeState) {
        if (state == 1) pushEvent(EV_SURGE_WARN_8, -1, 0, {});
        if (state == 2) pushEvent(EV_SURGE_WARN_4, -1, 0, {});
        if (state == 3) pushEvent(EV_SURGE_RUNS, -1, 0, {});
    }
    s.surgeState = state;
}

// Room states run 0 waiting, 1 creaking for 4.5 seconds, 2 fallen for 2 seconds, then back to 0.
// roomTimer_ counts only while waiting, so one room at a time is in the cycle.
void Game::tickRooms(float dt) {
    Snapshot& s = snapshot_;
    if (s.roomState == 0) {
        roomTimer_ -= dt;
        if (roomTimer_ > 0.0f) return;
        std::vector<int> candidates;
        for (size_t r = 0; r < layout_.rooms.size(); ++r) {
            if (!layout_.rooms[r].unstable) continue;
            // Rooms that have already fallen are left out, so none collapses twice.
            if (std::find(s.collapsedRooms.begin(), s.collapsedRooms.end(), uint8_t(r)) != s.collapsedRooms.end())
                continue;
            candidates.push_back(int(r));
        }
        if (!candidates.empty()) {
            int pick = candidates[rng_.below(uint32_t(candidates.size()))];
            const int here = layout_.roomAt(s.diverPos);
            // Half the time the diver's own room replaces the random pick, if it can still fall.
            // With four candidates its chance is 0.5 + 0.5 / 4, or 62.5 percent.
            if (here >= 0 && std::find(candidates.begin(), candidates.end(), here) != candidates.end()) {
                const float f = rng_.nextFloat();
                if (f < 0.5f) pick = here;
            }
            s.roomIndex = int8_t(pick);
            s.roomState = 1;
            roomCountdown_ = 4.5f;
            pushEvent(EV_ROOM_CREAKS, -1, pick, layout_.rooms[size_t(pick)].center);
        }
        // Rearmed even when no room was left to pick.
        const float f = rng_.nextFloat();
        roomTimer_ = 28.0f + 14.0f * f;
        return;
    }
    roomCountdown_ -= dt;
    if (roomCountdown_ > 0.0f) return;
    if (s.roomState == 1) {
        const int room = s.roomIndex;
        s.roomState = 2;
        roomCountdown_ = 2.0f;
        if (room < 0 || size_t(room) >= layout_.rooms.size()) return;
        s.collapsedRooms.push_back(uint8_t(room));
        pushEvent(EV_ROOM_COLLAPSES, -1, room, layout_.rooms[size_t(room)].center);
        // The position is checked at the moment of the fall, so a diver who left during the
        // creaking is not hurt.
        if (s.diverState == DIVER_ON_BOTTOM && layout_.roomAt(s.diverPos) == room) {
            stunTime_ = 2.0f;
            damageDiver(20.0f, EV_COLLAPSE_HITS);
        }
    } else {
        s.roomIndex = -1;
        s.roomState = 0;
    }
}

void Game::tickHazards(float dt) {
    Snapshot& s = snapshot_;
    if (lobby_.curse > 0) {
        // The curse speeds up the timer, up to fourfold: an interval of 55 to 80 seconds shrinks
        // to about 14 to 20 at curse 4.
        surpriseTimer_ -= float(std::min(lobby_.curse, 4)) * dt;
        if (surpriseTimer_ <= 0.0f) {
            const float f = rng_.nextFloat();
            surpriseTimer_ = 55.0f + 25.0f * f;
            bool hand = false;
            // If one surprise is already active the other is chosen; if neither is, the hand comes
            // 55 percent of the time. With both active nothing happens, though the timer has
            // restarted.
            if (!s.handActive && s.fiddlerActive) {
                hand = true;
            } else if (!s.handActive && !s.fiddlerActive) {
                const float g = rng_.nextFloat();
                hand = g < 0.55f;
            }
            if (hand) {
                s.handActive = 1;
                s.handAnswers = 0;
                pushEvent(EV_SPECTRAL_HAND, -1, 0, {});
            } else if (!s.fiddlerActive) {
                s.fiddlerActive = 1;
                s.fiddlerAnswers = 0;
                pushEvent(EV_GHOST_FIDDLER, -1, 0, {});
            }
        }
    }
    const int bosun = firstSlotWithPost(BOSUN);
    // Without a bosun nobody could patch, so open leaks vanish and the leak timer stands still.
    if (bosun < 0) {
        s.leaks.clear();
        s.patchProgress = 0.0f;
    } else {
        leakTimer_ -= dt;
        if (leakTimer_ <= 0.0f) {
            const float f = rng_.nextFloat();
            // Each curse level adds a quarter to the leak rate: 30 to 45 seconds apart at curse 0,
            // 15 to 22.5 at curse 4.
            leakTimer_ = (30.0f + 15.0f * f) / (0.25f * float(std::max(lobby_.curse, 0)) + 1.0f);
            if (s.leaks.size() < size_t(kMaxLeaks)) {
                const uint8_t kind = uint8_t((rng_.next() >> 32) % 4);
                s.leaks.push_back(kind);
                pushEvent(EV_LEAK_OPENS, -1, kind, {});
            }
        }
        if (!s.leaks.empty() && controls_[size_t(bosun)].patch) {
            // A patch takes 2 seconds of holding the control, and letting go loses progress at
            // half that speed. Leaks are appended at the back and removed from the front, so the
            // oldest is closed first.
            s.patchProgress += 0.5f * dt;
            if (s.patchProgress >= 1.0f) {
                s.patchProgress = 0.0f;
                s.leaks.erase(s.leaks.begin());
                ++lobby_.players[size_t(bosun)].repairs;
                pushEvent(EV_LEAK_PATCHED, bosun, 0, {});
            }
        } else {
            s.patchProgress = std::max(s.patchProgress - 0.25f * dt, 0.0f);
        }
    }
    basketAtSurface(dt);
    for (int i = 0; i < kMaxPlayers; ++i)
        s.voiceLevels[size_t(i)] = lobby_.players[size_t(i)].present ? controls_[size_t(i)].voiceLevel : 0;
}

}  // namespace game
