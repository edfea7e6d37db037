// Player commands.

#include <algorithm>
#include <cmath>

#include "game/game.hpp"

namespace game {

// Each case checks phase, post and arguments before it changes anything, and a command that
// doesn't qualify is dropped without a reply. An empty or out-of-range slot is turned away first,
// because the slot is used as an array index throughout.
void Game::handleCommand(int slot, const Command& cmd, double now) {
    if (slot < 0 || slot >= kMaxPlayers || !lobby_.players[size_t(slot)].present) return;
    PlayerSlot& p = lobby_.players[size_t(slot)];
    const uint8_t phase = lobby_.phase;
    const bool dive = phase == DIVE;
    const int diver = lobby_.diverSlot;
    // A value that is not a number is refused outright; the rest is held to 0..1.
    const bool valueOk = std::isfinite(cmd.value);
    // Finiteness is tested before the clamp, since NaN compares false with both bounds and would
    // come through unchanged.
    const float value = valueOk ? std::clamp(cmd.value, 0.0f, 1.0f) : 0.0f;
    // With a lookout aboard the right belongs to that post alone. With the post empty, anyone but
    // the diver may act.
    auto lookout = [&] {
        if (firstSlotWithPost(LOOKOUT) >= 0) return slotHasPost(slot, LOOKOUT);
        return slot != diver;
    };
    switch (cmd.kind) {
    case CMD_READY:
        if (phase != BRIEFING && phase != TALLY) return;
        p.ready = p.ready ? 0 : 1;
        touch();
        break;
    case CMD_VOTE:
        // offerCount may be larger than the two offers that are sent, hence the separate limit of
        // 2.
        if (phase != TALLY || cmd.arg < 0 || cmd.arg >= lobby_.offerCount || cmd.arg >= 2) return;
        p.vote = int8_t(cmd.arg);
        touch();
        break;
    case CMD_SILENCE:
        if (!dive || slot != lobby_.captainSlot()) return;
        lobby_.silence = lobby_.silence ? 0 : 1;
        // Reads the flag after the flip, so the event names the new state.
        pushEvent(lobby_.silence ? EV_SILENCE_ON : EV_SILENCE_OFF, slot, 0, {});
        // Every client must see the order at once, not with some later change.
        touch();
        break;
    case CMD_WINCH_STROKE:
        // A value of 0 is let through, unlike in the rescue pull below: haulStroke counts it as a
        // missed stroke while a song plays.
        if (!dive || !slotHasPost(slot, WINCH) || !valueOk) return;
        haulStroke(now, value);
        break;
    case CMD_RESCUE_PULL:
        if (!dive || slot != diver || snapshot_.diverState != DIVER_UNCONSCIOUS || !valueOk || !(value > 0.0f))
            return;
        rescuePull(value);
        break;
    case CMD_ROPE_SIGNAL:
        if (!dive || slot != diver || cmd.arg < SIGNAL_ALL_WELL || cmd.arg > SIGNAL_HAUL_UP) return;
        if (snapshot_.diverState != DIVER_ON_LINE && snapshot_.diverState != DIVER_ON_BOTTOM) return;
        pushEvent(EV_ROPE_SIGNAL, slot, cmd.arg, snapshot_.diverPos);
        break;
    case CMD_TAKE_OR_DROP:
        if (!dive || slot != diver) return;
        takeOrDrop();
        break;
    case CMD_TOGGLE_LINE:
        if (!dive || slot != diver) return;
        toggleLine();
        break;
    case CMD_BELL:
        // One timer serves the whole crew. After a bell at 10.0 seconds, anyone's bell at 10.5 is
        // ignored.
        if (!dive || !lookout() || now - lastBell_ < 0.8) return;
        lastBell_ = now;
        ++p.bellsRung;
        pushEvent(EV_BELL, slot, 0, {});
        break;
    case CMD_MARKER: {
        const Vec2 m = cmd.pos;
        if (!dive || !lookout()) return;
        // Written as a positive range test so that NaN fails it. The edges at 80 themselves are
        // outside.
        if (!(m.x > -80.0f && m.x < 80.0f && m.y > -80.0f && m.y < 80.0f)) return;
        // New markers go to the back, and the loop takes the oldest from the front until the limit
        // holds again.
        snapshot_.markers.push_back(m);
        while (snapshot_.markers.size() > size_t(kMaxMarkers)) snapshot_.markers.erase(snapshot_.markers.begin());
        ++p.markersPlaced;
        pushEvent(EV_MARKER_SET, slot, 0, m);
        break;
    }
    case CMD_ANSWER:
        if (!dive || slot == diver) return;
        answerSurprise(slot);
        break;
    case CMD_UNLOAD:
        // The rope must be nearly all in. The basket is checked before the count goes up, so an
        // empty one earns no credit.
        if (!dive || !slotHasPost(slot, BOSUN) || snapshot_.rope > 0.35f || snapshot_.basket.empty()) return;
        ++p.basketUnloads;
        unloadBasketItem();
        break;
    case CMD_START:
        // Only slot 0 can start, and at least two players must be there.
        if (slot != 0 || (phase != LOBBY && phase != ENDING) || lobby_.playerCount() < 2) return;
        newGame(now);
        break;
    case CMD_RENAME: {
        const std::string name = cleanPlayerName(cmd.text);
        // Returning on an unchanged name avoids a needless touch().
        if (name.empty() || name == p.name) return;
        p.name = name;
        touch();
        break;
    }
    case CMD_DIVER_CHOICE: {
        if (slot != 0 || phase != LOBBY) return;
        const int choice = cmd.arg;
        // -1 and -2 are accepted as they are, while 0 and up must be the slot of a present player.
        // The choice is stored before lobbyReassign() runs.
        const bool ok = choice == -2 || choice == -1 ||
                        (choice >= 0 && choice < kMaxPlayers && lobby_.players[size_t(choice)].present);
        if (!ok) return;
        lobby_.diverChoice = choice;
        lobbyReassign();
        touch();
        break;
    }
    case CMD_WEIGH_ANCHOR:
        if (!dive || slot != lobby_.captainSlot()) return;
        // entered is set once the diver has gone into the water, so the anchor can't be weighed
        // before that, nor while the diver is away from the deck.
        if (snapshot_.diverState != DIVER_ON_DECK || !snapshot_.entered) return;
        endDive(now, END_ANCHOR_WEIGHED);
        break;
    default:
        break;
    }
}

// A surprise needs 3 points. The bosun gives 3 and settles it alone; others give 1, so three
// answers are needed, and they may come from one player. The player whose answer completes it gets
// the credit.
void Game::answerSurprise(int slot) {
    Snapshot& s = snapshot_;
    const uint8_t strength = slotHasPost(slot, BOSUN) ? 3 : 1;
    PlayerSlot& p = lobby_.players[size_t(slot)];
    if (s.handActive) {
        // The count is at most 2 before the addition and 5 after it, far from overflowing a byte.
        s.handAnswers = uint8_t(s.handAnswers + strength);
        if (s.handAnswers >= 3) {
            s.handActive = 0;
            s.handAnswers = 0;
            ++p.surprisesAnswered;
            pushEvent(EV_SURPRISE_ANSWERED, slot, 0, {});
        }
    } else if (s.fiddlerActive) {
        // Reached only while the hand is inactive, so with both active the hand is dealt with
        // first. The event carries 1 here and 0 for the hand.
        s.fiddlerAnswers = uint8_t(s.fiddlerAnswers + strength);
        if (s.fiddlerAnswers >= 3) {
            s.fiddlerActive = 0;
            s.fiddlerAnswers = 0;
            ++p.surprisesAnswered;
            pushEvent(EV_SURPRISE_ANSWERED, slot, 1, {});
        }
    }
}

}  // namespace game
