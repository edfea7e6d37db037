/*
 * Plays one slot of the crew through a Link. tick clears the memory of the last phase, then votes
 * and reports ready between dives, or in a dive passes a Frame to diverStep or crewStep, and ends
 * by setting one Control. On the bottom the diver chooses an item, follows a planned path to it
 * and brings it to the basket, while the others act on the posts they hold. Stored times and beat
 * numbers carry over between ticks to pace the commands, and draws from the seeded rng_ vary them.
 */
#include "game/bot.hpp"

#include <cmath>

#include "game/bot_nav.hpp"

namespace game {

// What one tick reads from the link.
struct Bot::Frame {
    // The references lead into the link, so a Frame is built anew each tick and not kept.
    const LobbyState& lobby;
    const Snapshot& snap;
    const Wreck& wreck;
    const song::Schedule& schedule;
    int slot;
    double t;
    // Both flags allow 0.35 of slack: at a depth of 20 the line counts as down from 19.65, and the
    // basket as up at 0.35 or less.
    bool lineDown;
    bool basketUp;
    int room;  // weight the basket still takes
};

namespace {

// Basket entries and the carried index both go through this test before they are used on items; a
// negative index counts as nothing.
bool validItem(const Snapshot& s, int index) { return index >= 0 && static_cast<size_t>(index) < s.items.size(); }

int basketWeight(const Snapshot& s) {
    int w = 0;
    for (uint8_t i : s.basket)
        if (validItem(s, i)) w += itemWeight(s.items[i].kind);
    return w;
}

bool bellInBasket(const Snapshot& s) {
    for (uint8_t i : s.basket)
        if (validItem(s, i) && s.items[i].kind == BELL) return true;
    return false;
}

}  // namespace

Bot::Bot(uint32_t seed) : rng_(seed) {}

void Bot::send(Link& link, uint8_t kind, int16_t arg, float value, Vec2 pos) {
    Command c;
    c.kind = kind;
    c.arg = arg;
    c.value = value;
    c.pos = pos;
    link.sendCommand(c);
}

// The tally outlives the events: crewStep clears it once the basket is up and empty, and tick
// clears it at a phase change.
void Bot::countHaulSignals(const std::vector<Event>& events) {
    for (const Event& e : events)
        if (e.type == EV_ROPE_SIGNAL && e.arg == SIGNAL_HAUL_UP) ++haulSignals_;
}

// True once per beat, and only within 0.06 s of it: for a beat at 10.00 a tick at 10.05 may act,
// one at 10.07 is too late. Each caller passes its own memory, so the rescue pull and the winch do
// not use up each other's beats.
bool Bot::onNewBeat(const song::Schedule& schedule, double t, int64_t& memory) {
    song::Beat b;
    if (!schedule.lastBeatAtOrBefore(t, b) || b.number == memory || !(t - b.time < 0.06)) return false;
    memory = b.number;
    return true;
}

// x comes first, so heading 0 points along +y and a target straight along +x gives about 1.57.
float Bot::headingTo(Vec2 from, Vec2 to) { return std::atan2(to.x - from.x, to.y - from.y); }

void Bot::planPath(const Wreck& wreck, Vec2 from, Vec2 to) {
    path_ = findPath(NavGrid::forWreck(wreck), from, to);
}

void Bot::tick(Link& link, double now, float dt) {
    const int slot = link.localSlot();
    if (slot < 0 || slot >= kMaxPlayers) return;
    const LobbyState& lobby = link.lobby();
    const Snapshot& snap = link.snapshot();
    const double t = link.hostTime(now);
    Control control;

    // What is cleared here belongs to one phase. A haul signal left from the last dive, for
    // instance, would have the winch hauling as soon as the next diver is on the line.
    if (lobby.phase != lastPhase_) {
        lastPhase_ = lobby.phase;
        phaseStart_ = t;
        acted_ = false;
        path_.clear();
        trail_.clear();
        stuckTurns_ = 0;
        retracing_ = false;
        leaving_ = false;
        haulSignalSent_ = false;
        haulSignals_ = 0;
        markersSet_ = 0;
    }

    if (lobby.phase == BRIEFING || lobby.phase == TALLY) {
        // Slots are staggered: slot 0 acts after 2.0 s, slot 3 after 2.9 s. acted_ keeps it to one
        // vote and one ready per phase.
        if (!acted_ && t - phaseStart_ > slot * 0.3 + 2.0) {
            acted_ = true;
            if (lobby.phase == TALLY && lobby.offerCount >= 1) {
                const uint32_t offers = static_cast<uint32_t>(std::min(lobby.offerCount, 2));
                send(link, CMD_VOTE, static_cast<int16_t>(rng_.below(offers)));
            }
            send(link, CMD_READY);
        }
    } else if (lobby.phase == DIVE) {
        const float depth = link.wreck.depth;
        const Frame f{lobby,
                      snap,
                      link.wreck,
                      link.schedule,
                      slot,
                      t,
                      snap.rope >= depth - 0.35f,
                      snap.rope <= 0.35f,
                      3 - basketWeight(snap)};
        if (slot == lobby.diverSlot)
            diverStep(link, f, control, dt);
        else
            crewStep(link, f, control);
    }

    // Sent outside dives too, where the Control is as built apart from the voice level.
    control.voiceLevel = voiceLevel;
    link.setControl(control);
}

void Bot::diverStep(Link& link, const Frame& f, Control& c, float dt) {
    const Snapshot& s = f.snap;
    c.lamp = (f.lobby.wreck.hazards & HAZARD_MURKY) ? 1 : 0;
    switch (s.diverState) {
    case DIVER_UNCONSCIOUS:
        // The beat is spent whether or not the draw succeeds, so a lower skill shows as missed
        // pulls.
        if (onNewBeat(f.schedule, f.t, pullBeat_)) {
            const float r = rng_.nextFloat();
            if (skill > r) send(link, CMD_RESCUE_PULL, 0, 1.0f);
        }
        break;
    case DIVER_ON_LINE:
        // On the line at the bottom, a diver with work to do lets go, trying again once a second,
        // while one that bottomStep marked as leaving signals for the haul a single time per dive.
        if (f.lineDown && s.onLine) {
            if (!leaving_ && f.t > actionTime_) {
                actionTime_ = f.t + 1.0;
                send(link, CMD_TOGGLE_LINE);
            }
            if (leaving_ && !haulSignalSent_) {
                haulSignalSent_ = true;
                send(link, CMD_ROPE_SIGNAL, SIGNAL_HAUL_UP);
            }
        }
        break;
    case DIVER_ON_BOTTOM: bottomStep(link, f, c, dt); break;
    default: break;
    }
    // The trail covers one stay on the bottom; kept longer, a retrace could follow points from an
    // earlier descent.
    if (s.diverState != DIVER_ON_BOTTOM) {
        trail_.clear();
        stuckTurns_ = 0;
        retracing_ = false;
    }
}

// Order matters: a surge or a near eel returns before the goal is looked at, leaving the path in
// place to be resumed. After that come the goal, the path, the action on arrival and, if still
// under way, the steering.
void Bot::bottomStep(Link& link, const Frame& f, Control& c, float dt) {
    const Snapshot& s = f.snap;
    const Wreck& w = f.wreck;
    const Vec2 diver = s.diverPos;

    if (s.surgeState >= 2) {
        c.hold = 1;
        return;
    }
    // Facing the eel with the lamp on, the diver gets no stick input and waits until the eel's
    // state or distance changes.
    for (size_t i = 0; i < w.eelLairs.size() && i < s.eelStates.size(); ++i) {
        const uint8_t e = s.eelStates[i];
        if ((e == 1 || e == 2) && distance(diver, w.eelLairs[i].pos) < 6.0f) {
            c.lamp = 1;
            c.facing = headingTo(diver, w.eelLairs[i].pos);
            return;
        }
    }
    const bool dangerousRoom = s.roomState == 1 && s.roomIndex >= 0 && w.roomAt(diver) == s.roomIndex;
    const float reach = (f.lobby.equipment & (1u << EQUIP_LONG_HOSE)) ? 45.0f : 30.0f;

    int target = -1;
    float best = 0.0f;
    for (size_t i = 0; i < s.items.size(); ++i) {
        const Item& it = s.items[i];
        if (it.state != ITEM_FREE || distance(it.pos, w.boatPoint) > reach - 1.0f) continue;
        if (itemWeight(it.kind) > f.room && it.kind != BELL) continue;
        // The lowest score wins. A map piece 45 away scores 5 and beats a plain item 6 away; the
        // bell gets the same bonus and is also exempt from the room test above.
        float score = distance(it.pos, diver);
        if (it.kind == MAP_PIECE || it.kind == BELL) score -= 40.0f;
        if (it.kind == EQUIPMENT) score -= 15.0f;
        if (target < 0 || score < best) {
            target = static_cast<int>(i);
            best = score;
        }
    }

    const bool carrying = validItem(s, s.carried);
    const bool bellAboard = f.lobby.storyWreck && bellInBasket(s);
    // Having neither a target nor a load is one of the reasons to go up, so a diver who is not
    // going up and carries nothing has a valid target index to use below.
    const bool up = s.air < 40.0f || s.timeUp || (target < 0 && !carrying) || bellAboard ||
                    (f.room <= 0 && !carrying);

    int32_t goal = kNoGoal;
    Vec2 goalPos = w.boatPoint;
    // Checked before the reasons to leave: a load in hand goes to the basket first, even when air
    // is short.
    if (carrying) {
        goal = kGoalBasket;
    } else if (up || dangerousRoom) {
        goal = kGoalLeave;
    } else {
        goal = target;
        goalPos = s.items[static_cast<size_t>(target)].pos;
    }
    leaving_ = up && !carrying;

    // Points lie at least 1 apart, up to kTrailPoints of them. Nothing is added during a retrace,
    // which is using the trail up.
    if (!retracing_ && (trail_.empty() || distance(trail_.back(), diver) >= 1.0f) && trail_.size() < kTrailPoints)
        trail_.push_back(diver);

    const bool arrived = distance(diver, goalPos) < 1.4f;
    const bool home = goal == kGoalBasket || goal == kGoalLeave;
    // Item goals are indices, so a switch to another item also replans. A path that has run out
    // short of the goal does too.
    if (goal != goal_ || path_.empty()) {
        retracing_ = false;
        goal_ = goal;
        // A path planned on arrival would be dropped at once.
        if (!arrived) {
            planPath(w, diver, goalPos);
            // No way home on the grid, or one the diver keeps sticking on:
            // the way it came is one it fits through.
            const bool noWay = path_.size() == 1 && distance(diver, goalPos) > 2.0f;
            if (home && trail_.size() > 1 && (noWay || stuckTurns_ >= kStuckTurns)) {
                // Newest point first: a trail A, B, C becomes the path C, B, A, goal. The path is
                // thus one longer than the trail, which the resize further down relies on.
                path_.assign(trail_.rbegin(), trail_.rend());
                path_.push_back(goalPos);
                retracing_ = true;
                stuckTurns_ = 0;
            }
        }
    }

    if (arrived) {
        path_.clear();
        // The next outing starts its trail here, at the point it will have to come back to.
        if (home) {
            trail_.clear();
            stuckTurns_ = 0;
            retracing_ = false;
        }
        if (goal == kGoalBasket) {
            if (f.lineDown) {
                // On the host the command acts at once and the snapshot changes
                // under us: read what is carried first.
                const int weight = itemWeight(s.items[static_cast<size_t>(s.carried)].kind);
                if (f.t > actionTime_) {
                    actionTime_ = f.t + 0.6;
                    send(link, CMD_TAKE_OR_DROP);
                }
                // room dates from the start of the tick, so the load being dropped is subtracted:
                // room 2 and weight 2 leave 0 and call for a haul, repeated after 8 s at the
                // earliest.
                if (f.room - weight <= 0 && f.t > signalTime_) {
                    signalTime_ = f.t + 8.0;
                    send(link, CMD_ROPE_SIGNAL, SIGNAL_HAUL_UP);
                }
            }
        } else if (goal == kGoalLeave) {
            if (f.lineDown && f.t > actionTime_) {
                actionTime_ = f.t + 1.0;
                // With air and time left and something still to fetch, the diver stays down and
                // has just the basket hauled; otherwise it takes the line itself.
                if (!s.basket.empty() && s.air >= 40.0f && !s.timeUp && !bellAboard && target >= 0) {
                    if (f.t > signalTime_) {
                        signalTime_ = f.t + 8.0;
                        send(link, CMD_ROPE_SIGNAL, SIGNAL_HAUL_UP);
                    }
                } else {
                    send(link, CMD_TOGGLE_LINE);
                }
            }
        } else if (f.t > actionTime_) {
            actionTime_ = f.t + 0.5;
            send(link, CMD_TAKE_OR_DROP);
            goal_ = kNoGoal;
        }
        return;
    }

    while (!path_.empty() && distance(path_.front(), diver) < 0.45f) path_.erase(path_.begin());
    // The trail keeps only the way still to walk back.
    if (retracing_ && !path_.empty()) trail_.resize(path_.size() - 1);
    Vec2 dir = (path_.empty() ? goalPos : path_.front()) - diver;
    // For 0.8 s after getting stuck, the random direction overrides the path.
    if (unstickTime_ > 0.0f) {
        unstickTime_ -= dt;
        dir = unstickDir_;
    }
    const float len = length(dir);
    if (len > 0.001f) c.stick = dir / len;

    const float moved = distance(diver, lastPos_);
    // Expects at least 0.02 per tick at 60 ticks a second, or 0.12 when dt is 0.1. Progress drains
    // stuckTime_ gradually, so one good tick does not wipe out a long jam.
    if (moved < std::max(dt * 60.0f, 1.0f) * 0.02f && length(c.stick) > 0.5f)
        stuckTime_ += dt;
    else
        stuckTime_ = std::max(stuckTime_ - dt, 0.0f);
    lastPos_ = diver;
    if (stuckTime_ > 1.2f) {
        stuckTime_ = 0.0f;
        unstickTime_ = 0.8f;
        // Counts jams on a planned way home; at kStuckTurns the next replanning switches to the
        // trail. Clearing the path below is what brings that replanning about.
        if (home && !retracing_) ++stuckTurns_;
        // A trail point it cannot get back to is passed over.
        if (retracing_ && !trail_.empty()) trail_.pop_back();
        const float a = rng_.nextFloat() * 6.283f;
        unstickDir_ = Vec2{std::cos(a), std::sin(a)};
        path_.clear();
    }
    if (c.lamp) c.facing = std::atan2(c.stick.x, c.stick.y);
}

void Bot::crewStep(Link& link, const Frame& f, Control& c) {
    const Snapshot& s = f.snap;
    const uint8_t posts = f.lobby.players[static_cast<size_t>(f.slot)].posts;

    // posts is a set of bits and one slot may hold several, so the posts are tested one after
    // another, not as alternatives.
    if (posts & WINCH) {
        bool haul = false;
        bool lower = false;
        switch (s.diverState) {
        case DIVER_ON_DECK: lower = !s.entered; break;
        case DIVER_ON_LINE:
            if (s.onLine && (haulSignals_ > 0 || s.timeUp || s.air < 30.0f))
                haul = true;
            else
                lower = !f.lineDown;
            break;
        case DIVER_ON_BOTTOM:
            // A signal brings the basket up while the diver stays below. It then waits there until
            // unloaded; only an empty basket clears the signals and goes down again.
            if (haulSignals_ > 0 && !f.basketUp) {
                haul = true;
            } else if (f.basketUp && s.basket.empty()) {
                haulSignals_ = 0;
                lower = true;
            } else {
                lower = !f.lineDown && haulSignals_ == 0;
            }
            break;
        case DIVER_UNCONSCIOUS: haul = true; break;
        default: break;
        }
        c.lower = lower ? 1 : 0;
        // The beat is looked up only while hauling. Unlike the rescue pull, a failed draw still
        // sends a stroke, with value 0.
        if (haul && onNewBeat(f.schedule, f.t, winchBeat_)) {
            const float r = rng_.nextFloat();
            send(link, CMD_WINCH_STROKE, 0, skill > r ? 1.0f : 0.0f);
        }
    }

    if (posts & HOSE) {
        if (s.diverState == DIVER_UNCONSCIOUS || (s.hoseSnagged && s.hoseSlack > 2.0f)) {
            c.take = 1;
        } else if (s.diverState == DIVER_ON_BOTTOM) {
            // Slack from 2.0 to 4.5 is left alone, so the hose is not paid out and taken in by
            // turns.
            if (s.hoseSlack < 2.0f) c.slack = 1;
            if (s.hoseSlack > 4.5f) c.take = 1;
        }
    }

    if (posts & LOOKOUT) {
        if (f.t > bellTime_) {
            const float r = rng_.nextFloat();
            bellTime_ = f.t + 20.0 + 20.0 * r;
            send(link, CMD_BELL);
        }
        if (markersSet_ < 2 && s.diveTime > 8.0f) {
            // Each free item gets its own draw, and the break allows one marker per tick; if none
            // is drawn, the next tick tries again.
            for (const Item& it : s.items) {
                if (it.state != ITEM_FREE) continue;
                const float r = rng_.nextFloat();
                if (r < 0.3f) {
                    send(link, CMD_MARKER, 0, 0.0f, it.pos);
                    ++markersSet_;
                    break;
                }
            }
        }
    }

    if (posts & BOSUN) {
        c.patch = s.leaks.empty() ? 0 : 1;
        if (f.basketUp && !s.basket.empty()) {
            const float r = rng_.nextFloat();
            // Drawn every tick, so the wait depends on the tick rate: about 20 ticks on average, a
            // third of a second at 60 a second.
            if (r < 0.05f) send(link, CMD_UNLOAD);
        }
    }

    if (f.slot == f.lobby.captainSlot()) {
        // The diver has been down and is back on deck with nothing left to unload. A negative
        // anchorTime_ means no wait is running; once the wait is over the order repeats every
        // second while this holds.
        if (s.diverState == DIVER_ON_DECK && s.entered && s.basket.empty()) {
            if (anchorTime_ < 0.0) {
                const float r = rng_.nextFloat();
                anchorTime_ = f.t + 1.5 + 1.5 * r;
            } else if (f.t > anchorTime_) {
                send(link, CMD_WEIGH_ANCHOR);
                anchorTime_ = f.t + 1.0;
            }
        } else {
            anchorTime_ = -1.0;
        }
    }

    if (posts & CAPTAIN) captainStep(link, f);

    // Works like the anchor wait: a random delay first, then an answer every 0.4 s until neither
    // is active.
    if (s.handActive || s.fiddlerActive) {
        if (answerTime_ < 0.0) {
            const float r = rng_.nextFloat();
            answerTime_ = f.t + 1.5 + 2.5 * r;
        } else if (f.t > answerTime_) {
            send(link, CMD_ANSWER);
            answerTime_ = f.t + 0.4;
        }
    } else {
        answerTime_ = -1.0;
    }
}

void Bot::captainStep(Link& link, const Frame& f) {
    const Snapshot& s = f.snap;
    const int shown = f.lobby.silence ? 1 : 0;
    // The silence toggles: one order, then wait for the lobby to show it
    // (or for a lost order's time to pass), never one per frame.
    if (silenceWanted_ >= 0) {
        // The last test covers a host time that has moved back, which would otherwise stretch the
        // wait.
        if (shown == silenceWanted_ || f.t - silenceSentAt_ >= kToggleWait || f.t < silenceSentAt_)
            silenceWanted_ = -1;
        else
            return;
    }
    if (!shown) {
        // Silence is ordered only while the diver is on the bottom outside the hull.
        if (s.sharkState == 1 && s.diverState == DIVER_ON_BOTTOM && !f.wreck.insideHull(s.diverPos)) {
            send(link, CMD_SILENCE);
            silenceWanted_ = 1;
            silenceSentAt_ = f.t;
        }
    } else if (s.sharkState == 0) {
        const float r = rng_.nextFloat();
        // A 1% draw per tick lifts the silence after about 100 ticks on average once the shark
        // state is back to 0.
        if (r < 0.01f) {
            send(link, CMD_SILENCE);
            silenceWanted_ = 0;
            silenceSentAt_ = f.t;
        }
    }
}

}  // namespace game
