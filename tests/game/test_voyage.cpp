// Whole voyages played by a scripted crew: two games fed the same inputs stay
// equal tick for tick, and a long soak with hostile inputs keeps the state sound.

#include <cmath>
#include <limits>
#include <sstream>

#include "game_fixture.hpp"

namespace game {
namespace {

using testing_support::makeSongs;
using Seam = GameTestSeam;

// Everything the players do in one tick, applied alike to every game.
struct Inputs {
    // Length of the tick in seconds. The caller adds the same value to its clock before calling
    // apply, so now and dt agree.
    double dt = 1.0 / 60.0;
    std::vector<std::string> joins;
    std::vector<int> leaves;
    std::vector<std::pair<int, Control>> controls;
    std::vector<std::pair<int, Command>> commands;
    struct Sing {
        int slot = 0;
        std::vector<voice::BeatScore> beats;
        std::vector<voice::LineScore> lines;
    };
    std::vector<Sing> sings;
};

// The order is part of the test: joins come first, so a player who joins can be steered in the
// same tick, and update runs last, with all the inputs in place. Two games compared with each
// other must both go through this function with the same arguments.
void apply(Game& g, const Inputs& in, double now) {
    for (const std::string& name : in.joins) g.addPlayer(name, now);
    for (int slot : in.leaves) g.removePlayer(slot, now);
    for (const auto& [slot, c] : in.controls) g.setControl(slot, c);
    for (const auto& [slot, c] : in.commands) g.handleCommand(slot, c, now);
    for (const Inputs::Sing& s : in.sings) g.handleSingResults(s.slot, s.beats, s.lines);
    g.update(now, in.dt);
}

// A crew that plays the voyage through: it starts, readies and votes, lowers
// the diver, fetches items to the basket, sings, rings, patches, answers, and
// after a while brings the diver home and weighs anchor. A hostile crew also
// sends garbage: non-finite and out-of-range numbers, bad slots and kinds,
// joins and leaves.
class Crew {
public:
    // The crew draws from its own generator, so a run can be repeated from the seed and the script
    // never disturbs the random numbers inside the game.
    Crew(uint32_t seed, bool hostile) : rng_(seed), hostile_(hostile) {}

    // Reads the game without changing it and returns the inputs for one tick. Call it once per
    // tick with rising times, because it remembers the last stroke and the last beat sung.
    Inputs next(const Game& g, double now) {
        Inputs in;
        const LobbyState& l = g.lobby();
        if (hostile_) {
            const float pick = rng_.nextFloat();
            // Of the ticks, 70% last 1/60 s, 15% last 1/30 s, 10% last 0.1 s and 5% last 0.001 s,
            // so the game meets both long stalls and tiny steps.
            in.dt = pick < 0.7f ? 1.0 / 60.0 : pick < 0.85f ? 1.0 / 30.0 : pick < 0.95f ? 0.1 : 0.001;
        }
        switch (l.phase) {
        case LOBBY:
        case ENDING:
            // Sent from the ending as well as the lobby, so a soak can run through several
            // voyages. A chance of 0.02 per tick means a wait of about 50 ticks.
            if (rng_.nextFloat() < 0.02f) in.commands.push_back({0, command(CMD_START)});
            break;
        case BRIEFING:
        case TALLY:
            for (int i = 0; i < kMaxPlayers; ++i) {
                // Players who are already ready are skipped, so the script sends no second vote or
                // ready for them.
                if (!l.players[size_t(i)].present || l.players[size_t(i)].ready) continue;
                if (rng_.nextFloat() >= 0.01f) continue;
                // The vote is queued ahead of the ready command, so it reaches the game before
                // this player's ready does.
                if (l.phase == TALLY) in.commands.push_back({i, command(CMD_VOTE, int16_t(rng_.below(2)))});
                in.commands.push_back({i, command(CMD_READY)});
            }
            break;
        case DIVE: dive(g, now, in); break;
        default: break;
        }
        // Garbage is appended after the scripted inputs, so within each list it is applied last
        // and can follow a valid command in the same tick.
        if (hostile_) garbage(g, in);
        return in;
    }

private:
    static Command command(uint8_t kind, int16_t arg = 0, float value = 0.0f, Vec2 pos = {}) {
        Command c;
        c.kind = kind;
        c.arg = arg;
        c.value = value;
        c.pos = pos;
        return c;
    }
    static Vec2 toward(Vec2 from, Vec2 to) {
        const Vec2 d = to - from;
        const float n = length(d);
        // Returns a zero stick when the two points nearly coincide, which avoids dividing by a
        // length of zero.
        return n > 0.001f ? d / n : Vec2{};
    }

    // Plays one tick of a dive. The diver's state picks what is done, the branches fill in one
    // Control per post, and these are sent together after the switch. Chances are rolled per tick,
    // so the script hesitates as people would and does not act on the first possible tick.
    void dive(const Game& g, double now, Inputs& in) {
        const LobbyState& l = g.lobby();
        const Snapshot& s = g.snapshot();
        const Wreck& w = g.layout();
        const int diver = l.diverSlot;
        // A post that nobody holds gives a negative slot, so each use below tests for it before
        // sending anything.
        const int winch = g.firstSlotWithPost(WINCH);
        const int hose = g.firstSlotWithPost(HOSE);
        const int bosun = g.firstSlotWithPost(BOSUN);
        const int lookout = g.firstSlotWithPost(LOOKOUT);
        const int captain = l.captainSlot();
        // Each dive lasts its own while before the crew brings the diver home.
        const float homeTime = 40.0f + float((uint32_t(l.campaignSeed) + uint32_t(l.divesDone) * 7u) % 40u);
        // The limit lies between 40 and 79 seconds. A campaignSeed of 1 gives 41 s with no dives
        // done and 48 s after one. The unsigned casts keep the remainder from going negative when
        // the seed is negative.
        const bool home = s.diveTime > homeTime;
        const bool bottomReached = s.rope >= w.depth - 0.35f;
        Control diverCtl, winchCtl, hoseCtl, bosunCtl;
        // Sends at most one stroke per 0.4 s. The caller's random value is drawn before this
        // check, so the generator advances on every call, even when no stroke goes out.
        auto stroke = [&](float value) {
            if (winch >= 0 && now - lastStroke_ > 0.4) {
                in.commands.push_back({winch, command(CMD_WINCH_STROKE, 0, value)});
                lastStroke_ = now;
            }
        };
        auto diverCmd = [&](uint8_t kind, float value = 0.0f) {
            if (diver >= 0) in.commands.push_back({diver, command(kind, 0, value)});
        };
        switch (s.diverState) {
        case DIVER_ON_DECK:
            // The same state occurs before and after the dive, and entered tells them apart: first
            // the line is lowered, and once the diver has been in the water and is back on deck,
            // the captain weighs anchor.
            if (!s.entered)
                winchCtl.lower = 1;
            else if (captain >= 0)
                in.commands.push_back({captain, command(CMD_WEIGH_ANCHOR)});
            break;
        case DIVER_ON_LINE:
            if (home) {
                stroke(0.6f + 0.4f * rng_.nextFloat());
            } else {
                winchCtl.lower = 1;
                // The diver lets go of the line only with the rope within 0.35 of the full depth,
                // and then after about 20 ticks on average.
                if (bottomReached && rng_.nextFloat() < 0.05f) diverCmd(CMD_TOGGLE_LINE);
            }
            break;
        case DIVER_ON_BOTTOM: {
            winchCtl.lower = 1;
            const Vec2 boat = w.boatPoint;
            int target = -1;
            float best = 1e9f;
            // Finds the nearest item that is still free. If there is none, target stays -1 and the
            // diver heads for the boat point below.
            for (size_t i = 0; i < s.items.size(); ++i) {
                if (s.items[i].state != ITEM_FREE) continue;
                const float d = distance(s.items[i].pos, s.diverPos);
                if (d < best) {
                    best = d;
                    target = int(i);
                }
            }
            if (home || s.carried >= 0 || target < 0) {
                diverCtl.stick = toward(s.diverPos, boat);
                // A diver who still carries something at home time drops it first. The line is
                // toggled only on a later tick, when carried has gone back to -1.
                if (distance(s.diverPos, boat) < 2.0f && rng_.nextFloat() < 0.1f)
                    diverCmd(home && s.carried < 0 ? CMD_TOGGLE_LINE : CMD_TAKE_OR_DROP);
            } else {
                diverCtl.stick = toward(s.diverPos, s.items[size_t(target)].pos);
                // Here best is the distance to the chosen target, so the grab is tried only when
                // that item is closer than 1.5.
                if (best < 1.5f && rng_.nextFloat() < 0.2f) diverCmd(CMD_TAKE_OR_DROP);
            }
            // Wander off the straight line now and then, into walls and eels.
            if (rng_.nextFloat() < 0.3f) diverCtl.stick = Vec2{rng_.nextFloat() * 2 - 1, rng_.nextFloat() * 2 - 1};
            // The lamp changes every seven seconds: at 10 s the quotient is 1 and it is on, at 14
            // s the quotient is 2 and it is off.
            diverCtl.lamp = (uint32_t(now) / 7u) % 2u;
            diverCtl.hold = s.surgeState == 3 && rng_.nextFloat() < 0.5f;
            diverCtl.facing = rng_.nextFloat() * 6.2831855f;
            if (rng_.nextFloat() < 0.002f) diverCmd(CMD_ROPE_SIGNAL);
            // Between 3 and 10 neither control is set, so the hose tender does not swing between
            // giving and taking on successive ticks.
            hoseCtl.slack = s.hoseSlack < 3.0f;
            hoseCtl.take = s.hoseSlack > 10.0f;
            break;
        }
        case DIVER_UNCONSCIOUS:
            // Strokes of any quality from 0 to 1 are sent here, while the normal way home uses
            // only 0.6 and above.
            stroke(rng_.nextFloat());
            if (rng_.nextFloat() < 0.03f) diverCmd(CMD_RESCUE_PULL, 0.8f);
            hoseCtl.take = 1;
            break;
        default: break;
        }
        // The Controls are built afresh each tick, so a button not set in this tick is sent as
        // zero and nothing stays held by accident.
        if (diver >= 0) in.controls.push_back({diver, diverCtl});
        if (winch >= 0) in.controls.push_back({winch, winchCtl});
        // When one player has both the hose and the winch, only the winch control is sent for that
        // slot.
        if (hose >= 0 && hose != winch) in.controls.push_back({hose, hoseCtl});
        if (bosun >= 0) {
            bosunCtl.patch = !s.leaks.empty();
            in.controls.push_back({bosun, bosunCtl});
            if (s.basketAtSurface > 0 && rng_.nextFloat() < 0.1f)
                in.commands.push_back({bosun, command(CMD_UNLOAD)});
        }
        if (lookout >= 0 && rng_.nextFloat() < 0.005f) in.commands.push_back({lookout, command(CMD_BELL)});
        if (lookout >= 0 && rng_.nextFloat() < 0.003f) {
            const Vec2 m{rng_.nextFloat() * 60 - 30, rng_.nextFloat() * 60 - 30};
            in.commands.push_back({lookout, command(CMD_MARKER, 0, 0, m)});
        }
        if (captain >= 0 && rng_.nextFloat() < 0.001f) in.commands.push_back({captain, command(CMD_SILENCE)});
        if ((s.handActive || s.fiddlerActive) && rng_.nextFloat() < 0.02f) {
            // The slot is picked without looking at who is there, so an answer may also come from
            // the diver or from an empty slot.
            const int who = int(rng_.below(kMaxPlayers));
            in.commands.push_back({who, command(CMD_ANSWER)});
        }
        // The crew sings each beat as it goes by, and now and then a line.
        song::Beat beat;
        // Many ticks fall within one beat, and comparing with lastBeat_ makes the crew sing it
        // once. If a long tick passes over several beats, only the latest is sung.
        if (g.schedule().lastBeatAtOrBefore(now, beat) && beat.number != lastBeat_) {
            lastBeat_ = beat.number;
            for (int i = 0; i < kMaxPlayers; ++i) {
                if (!g.isCrewSlot(i)) continue;
                Inputs::Sing sing;
                sing.slot = i;
                sing.beats.push_back({beat.number, 0.25f + 0.75f * rng_.nextFloat()});
                if (beat.number % 4 == 3) sing.lines.push_back({beat.number / 4, rng_.nextFloat(), 0.0f, true});
                in.sings.push_back(std::move(sing));
            }
        }
    }

    // Half of the results are ordinary numbers from -2 up to 2, which often fall just outside a
    // valid range. The rest are special values such as NaN, the infinities and the largest float.
    float wild() {
        static constexpr float kSpecial[] = {
            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, -5.0f, 2.0f, 0.0f, 1.0f,
            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
        if (rng_.nextFloat() < 0.5f) return rng_.nextFloat() * 4 - 2;
        return kSpecial[rng_.below(uint32_t(std::size(kSpecial)))];
    }
    // Gives 0 to 39 arbitrary bytes, zero bytes and broken UTF-8 included. As a player name this
    // tests both the length limit and the removal of control characters.
    std::string bytes() {
        std::string s(rng_.below(40), '\0');
        for (char& c : s) c = char(rng_.below(256));
        return s;
    }

    void garbage(const Game& g, Inputs& in) {
        const LobbyState& l = g.lobby();
        if (rng_.nextFloat() < 0.2f) {
            Command c;
            c.kind = uint8_t(rng_.below(20));
            // Mostly -3 to 6, near the valid indices. Otherwise the top 16 bits of a draw are
            // used, which covers the whole int16_t range.
            c.arg = int16_t(rng_.nextFloat() < 0.7f ? int(rng_.below(10)) - 3 : int(rng_.next() >> 48));
            c.value = wild();
            const float x = wild();
            const float y = wild();
            // Scaling by 60 spreads ordinary values over -120 to 120, and it makes the largest
            // float overflow to infinity.
            c.pos = Vec2{x * 60.0f, y * 60.0f};
            if (rng_.nextFloat() < 0.2f) c.text = bytes();
            // Starting and choosing divers now and then, not all the time.
            if ((c.kind == CMD_START || c.kind == CMD_DIVER_CHOICE) && rng_.nextFloat() < 0.9f) c.kind = CMD_BELL;
            // Slots run from -1 to 7, so commands also come from a negative slot.
            in.commands.push_back({int(rng_.below(9)) - 1, c});
        }
        if (rng_.nextFloat() < 0.1f) {
            Control c;
            const float x = wild();
            const float y = wild();
            c.stick = Vec2{x, y};
            c.facing = wild();
            // The value 2 is included, which is neither off nor on for a flag.
            c.lamp = uint8_t(rng_.below(3));
            c.hold = uint8_t(rng_.below(2));
            c.slack = uint8_t(rng_.below(2));
            c.take = uint8_t(rng_.below(2));
            c.lower = uint8_t(rng_.below(2));
            c.patch = uint8_t(rng_.below(2));
            c.voiceLevel = uint8_t(rng_.below(256));
            in.controls.push_back({int(rng_.below(9)) - 1, c});
        }
        if (rng_.nextFloat() < 0.02f) {
            Inputs::Sing s;
            s.slot = int(rng_.below(8)) - 1;
            // The count is drawn once, before the loop, and may be anything from 0 to 69.
            for (uint32_t i = rng_.below(70); i > 0; --i) {
                // Four in five beat numbers lie between -100 and 499, and the others are arbitrary
                // 64-bit values, negative ones included.
                const int64_t b = rng_.nextFloat() < 0.8f ? int64_t(rng_.below(600)) - 100 : int64_t(rng_.next());
                s.beats.push_back({b, wild()});
            }
            for (uint32_t i = rng_.below(20); i > 0; --i) {
                const float score = wild();
                const float offset = wild();
                s.lines.push_back({int64_t(rng_.next()), score, offset, rng_.coin()});
            }
            in.sings.push_back(std::move(s));
        }
        const int present = l.playerCount();
        // With fewer than two players someone joins at once, and a leave is sent only while more
        // than one is present. This keeps the soak from spending its time in an empty game.
        if ((present < 2 || rng_.nextFloat() < 0.0008f) && present < kMaxPlayers) in.joins.push_back(bytes());
        if (present > 1 && rng_.nextFloat() < 0.0005f) in.leaves.push_back(int(rng_.below(kMaxPlayers)));
    }

    Rng rng_;
    bool hostile_;
    // Far enough before zero for a first stroke at time 0 to pass the 0.4 s check.
    double lastStroke_ = -10.0;
    int64_t lastBeat_ = -1;
};

bool finite(float f) { return std::isfinite(f); }
bool finite(Vec2 v) { return isFinite(v); }

// The first broken invariant of a game's state, or empty.
std::string brokenInvariant(const Game& g, int lastCounter) {
    // A failed check adds its text and the function goes on, so the result may hold several
    // messages run together. It only reads the game and is meant to run after each tick.
    const LobbyState& l = g.lobby();
    const Snapshot& s = g.snapshot();
    std::ostringstream why;
    if (l.changeCounter < lastCounter) why << "change counter fell";
    if (l.phase > ENDING) why << "phase " << int(l.phase);
    if (!std::isfinite(l.deadline)) why << "deadline";
    if (l.diverSlot < -1 || l.diverSlot >= kMaxPlayers) why << "diver slot " << l.diverSlot;
    if (l.mapPieces < 0 || l.mapPieces > 3) why << "map pieces " << l.mapPieces;
    if (l.offerCount != 0 && l.offerCount != 2) why << "offers " << l.offerCount;
    for (const PlayerSlot& p : l.players) {
        if (p.name.size() > size_t(kMaxNameBytes)) why << "long name";
        for (char c : p.name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) why << "control character in a name";
        if (p.vote < -1 || p.vote > 1) why << "vote " << int(p.vote);
        // No line may add more than 1 or less than 0, so after 3 lines the sum has to lie between
        // 0 and 3, whatever scores were sent in.
        if (!finite(p.lineScoreSum) || p.lineScoreSum < 0 || p.lineScoreSum > float(p.linesSung))
            why << "line score sum " << p.lineScoreSum;
        if (p.voice > VOICE_RESPONSE) why << "voice state";
    }
    // The condition is written as a negated range because comparisons with NaN are false. Testing
    // for air < 0 or air > 100 would let NaN through. The other range checks of this form rely on
    // the same thing.
    if (!(s.air >= 0.0f && s.air <= 100.0f)) why << "air " << s.air;
    const float floats[] = {s.pumpRate, s.airSupply, s.airUse, s.rope, s.hoseLength, s.hoseSlack,
                            s.diveTime, s.diverHeight, s.diverHeading, s.rescueTimer, s.rescueProgress,
                            s.sharkHeading, s.sharkInterest, s.surgeTime, s.patchProgress};
    for (float f : floats)
        if (!finite(f)) why << "a non-finite snapshot number";
    if (!std::isfinite(s.hostTime)) why << "host time";
    for (Vec2 v : {s.diverPos, s.sharkPos})
        if (!finite(v)) why << "a non-finite position";
    for (const Vec2& v : s.ghosts)
        if (!finite(v)) why << "a non-finite ghost";
    for (float f : s.eelCalm)
        if (!finite(f) || f < 0.0f || f > 1.0f) why << "eel calm " << f;
    if (!(s.pumpRate >= 0.0f && s.pumpRate <= 1.0f)) why << "pump " << s.pumpRate;
    // The depth of the layout limits the rope only during a dive; in the other phases the rope
    // just has to be at least zero.
    if (!(s.rope >= 0.0f) || (l.phase == DIVE && !(s.rope <= g.layout().depth))) why << "rope " << s.rope;
    if (!(s.hoseLength >= 2.0f && s.hoseLength <= 45.0f)) why << "hose " << s.hoseLength;
    if (!(s.sharkInterest >= 0.0f && s.sharkInterest <= 1.0f)) why << "shark interest";
    if (s.diverState > DIVER_DIVE_OVER) why << "diver state";
    if (s.sharkState > 3 || s.ghostMood > 2 || s.surgeState > 3 || s.roomState > 2) why << "hazard state";
    if (s.leaks.size() > size_t(kMaxLeaks)) why << "leaks " << s.leaks.size();
    for (uint8_t k : s.leaks)
        if (k > 3) why << "leak kind";
    if (s.markers.size() > size_t(kMaxMarkers)) why << "markers " << s.markers.size();
    for (const Vec2& m : s.markers)
        if (!(m.x > -80.0f && m.x < 80.0f && m.y > -80.0f && m.y < 80.0f)) why << "marker out of bounds";
    for (const Item& it : s.items) {
        if (it.state > ITEM_LOST) why << "item state " << int(it.state);
        if (!finite(it.pos)) why << "item position";
    }
    if (s.carried >= 0 &&
        (size_t(s.carried) >= s.items.size() || s.items[size_t(s.carried)].state != ITEM_CARRIED))
        why << "carried " << int(s.carried);
    int carriedItems = 0, load = 0;
    for (const Item& it : s.items) carriedItems += it.state == ITEM_CARRIED;
    // Checks the link the other way round: at most one item is in the carried state, and there is
    // one exactly when carried names an item.
    if (carriedItems > 1 || (carriedItems == 1) != (s.carried >= 0)) why << "carried items " << carriedItems;
    for (uint8_t i : s.basket) {
        // The index is tested before the item is read, and a bad entry ends the loop, since the
        // weight lookup below would otherwise read past the list.
        if (i >= s.items.size() || s.items[i].state != ITEM_IN_BASKET) {
            why << "basket entry";
            break;
        }
        load += itemWeight(s.items[i].kind);
    }
    // The limit is on weight and not on the number of items: three items of weight 1 fill the
    // basket, and so do one of weight 2 and one of weight 1.
    if (load > 3) why << "basket load " << load;
    if (s.eelStates.size() != s.eelCalm.size()) why << "eel lists";
    for (uint8_t e : s.eelStates)
        if (e > 3) why << "eel state";
    // An index of -1, meaning no room, passes this check.
    if (l.phase == DIVE && s.roomIndex >= int(g.layout().rooms.size())) why << "room index";
    return why.str();
}

// Adds to the caller's message instead of failing by itself, so event faults are reported together
// with the broken invariants of the same tick.
void expectSoundEvents(const std::vector<Event>& events, std::string& why) {
    for (const Event& e : events) {
        if (e.type < 1 || e.type > kLastEventType || e.type == EV_UNUSED_7) why += "event type ";
        if (e.slot >= kMaxPlayers && e.slot != kNoSlot) why += "event slot ";
        if (!isFinite(e.pos)) why += "event position ";
    }
}

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("Sailor " + std::to_string(i));
    return out;
}

TEST(Voyage, TwoGamesFedTheSameInputsStayEqualOnEveryTick) {
    const std::vector<song::Song> songs = makeSongs();
    GameOptions options = GameOptions::shortVoyage();
    options.seed = 424242;
    // Both games get the same options, seed included, and share one song list, so any difference
    // between them must arise inside the game.
    Game a(&songs, options), b(&songs, options);
    Crew crew(17, false);
    double now = 10.0;
    Inputs first;
    first.joins = names(6);
    apply(a, first, now);
    apply(b, first, now);
    bool story = false;
    int events = 0;
    std::vector<int> kinds(kLastEventType + 1, 0);
    long tick = 0;
    // The cap stops a voyage that never reaches its ending. At 1/60 s per tick it allows about
    // 33,000 seconds of game time.
    for (; tick < 2000000 && !(a.lobby().phase == ENDING && tick > 0); ++tick) {
        // The inputs are worked out once, from game a alone. Asking the crew again for b would
        // advance its generator and give different inputs.
        const Inputs in = crew.next(a, now);
        now += in.dt;
        apply(a, in, now);
        apply(b, in, now);
        ASSERT_EQ(a.lobby(), b.lobby()) << "tick " << tick;
        ASSERT_EQ(a.snapshot(), b.snapshot()) << "tick " << tick;
        // Events are taken from both games on every tick, so a difference is reported on the tick
        // where it arises.
        const std::vector<Event> ea = a.takeEvents(), eb = b.takeEvents();
        ASSERT_EQ(ea, eb) << "tick " << tick;
        events += int(ea.size());
        for (const Event& e : ea) ++kinds[e.type];
        // All three map pieces after the first tally: the voyage ends on the story wreck.
        if (a.lobby().phase == TALLY && a.lobby().mapPieces < 3) {
            // Both games are changed in the same tick, after the comparison; changing only one
            // would make the next comparison fail.
            Seam::lobby(a).mapPieces = 3;
            Seam::lobby(b).mapPieces = 3;
        }
        // Remembered across ticks, so the check after the loop does not depend on the flag still
        // being set at the end.
        story = story || a.lobby().storyWreck;
    }
    ASSERT_EQ(a.lobby().phase, ENDING) << "after " << tick << " ticks";
    EXPECT_TRUE(story);
    EXPECT_GE(a.lobby().divesDone, 7);
    EXPECT_FALSE(a.lobby().balladLines.empty());
    EXPECT_GT(events, 100);
    // The script really dived: the line went down, items were grabbed and the basket filled.
    EXPECT_GT(kinds[EV_INTO_WATER], 0);
    EXPECT_GT(kinds[EV_GRAB], 0);
    EXPECT_GT(kinds[EV_BASKETED], 0);
    EXPECT_GT(kinds[EV_GOOD_STROKE], 0);
}

// Runs one game with random tick lengths and garbage inputs, and checks the whole state after
// every tick. The counts at the end guard against a soak that stays sound only because little
// happened in it.
TEST(Voyage, SoakWithHostileInputsKeepsTheStateSound) {
    const std::vector<song::Song> songs = makeSongs();
    GameOptions options;
    options.seed = 99;
    Game g(&songs, options);
    Crew crew(5, true);
    double now = 0.0;
    Inputs first;
    first.joins = names(3);
    apply(g, first, now);
    int counter = g.lobby().changeCounter;
    int voyages = 0, dives = 0;
    uint8_t phase = g.lobby().phase;
    std::vector<int> kinds(256, 0);
    // This is game time, not real time. The tick averages about 0.027 s, so the loop runs some
    // 370,000 times.
    while (now < 10000.0) {
        const Inputs in = crew.next(g, now);
        now += in.dt;
        apply(g, in, now);
        std::string why = brokenInvariant(g, counter);
        const std::vector<Event> ev = g.takeEvents();
        expectSoundEvents(ev, why);
        // The check comes before the counting below, so event types are known to be in range when
        // they are used as indices.
        ASSERT_EQ(why, "") << "at " << now << " s, phase " << phaseName(g.lobby().phase);
        for (const Event& e : ev) ++kinds[e.type];
        counter = g.lobby().changeCounter;
        // Only changes of phase are counted, so a dive that lasts thousands of ticks adds one.
        if (g.lobby().phase != phase) {
            if (g.lobby().phase == ENDING) ++voyages;
            if (g.lobby().phase == DIVE) ++dives;
            phase = g.lobby().phase;
        }
    }
    // The soak went through whole voyages and met the hazards.
    EXPECT_GE(voyages, 2);
    EXPECT_GE(dives, 10);
    int hazardKinds = 0;
    // Each kind adds at most 1 however often it occurred, so five of these eight must have been
    // seen at least once.
    for (int t : {EV_SHARK_STALKS, EV_EEL_SHOWS, EV_GHOST_TOUCH, EV_SURGE_RUNS, EV_ROOM_CREAKS, EV_HOSE_SNAGS,
                  EV_LEAK_OPENS, EV_PASSED_OUT})
        hazardKinds += kinds[size_t(t)] > 0;
    EXPECT_GE(hazardKinds, 5);
}

}  // namespace
}  // namespace game
