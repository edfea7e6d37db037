/*
 * Moves a voyage through briefing, dive and tally, round by round, until the ending. update
 * decides when a briefing or tally is over; a dive ends through endDive, which picks the tally or
 * the ending. lobby_ holds the voyage and its phase, snapshot_ the dive in progress, and layout_
 * the wreck expanded at the briefing and read by the dive. Functions that enter a new phase of the
 * voyage call touch, which is how the link learns that the lobby must go out again.
 */
#include <algorithm>

#include "game/game.hpp"
#include "text/texts.hpp"

namespace game {

float Game::diveLength() const {
    // The story wreck gets 1.6 times the usual time: 300 s become 480 s.
    return lobby_.storyWreck ? options_.diveSeconds * 1.6f : options_.diveSeconds;
}

void Game::update(double now, double dtSeconds) {
    const float dt = float(dtSeconds);
    snapshot_.hostTime = now;
    // Empty slots are skipped, so with nobody present this is true. Entering a briefing or tally
    // clears the ready flags, so one phase's flags cannot skip the next.
    auto allReady = [&] {
        for (const PlayerSlot& p : lobby_.players)
            if (p.present && !p.ready) return false;
        return true;
    };
    switch (lobby_.phase) {
    case BRIEFING:
        if (now >= lobby_.deadline || allReady()) startDive(now);
        break;
    case DIVE:
        tickDive(now, dt);
        break;
    case TALLY:
        if (now >= lobby_.deadline || allReady()) {
            // No offers means the regular dives are used up. With three map pieces the story wreck
            // follows, and after a first failed try this branch leads there again from the same
            // campaign seed.
            if (lobby_.offerCount <= 0) {
                if (lobby_.mapPieces < 3) {
                    enterEnding(now);
                    // Leaves the switch, so no briefing overwrites the ending.
                    break;
                }
                lobby_.storyWreck = 1;
                lobby_.wreck = makeStoryWreck(lobby_.campaignSeed);
            } else {
                // Two votes to one take the majority's offer; a tie, including no votes at all, is
                // settled by a coin toss.
                int votes[2] = {0, 0};
                for (const PlayerSlot& p : lobby_.players)
                    if (p.present && (p.vote == 0 || p.vote == 1)) ++votes[p.vote];
                int pick = 0;
                if (votes[0] > votes[1])
                    pick = 0;
                else if (votes[1] > votes[0])
                    pick = 1;
                else
                    pick = rng_.coin() ? 1 : 0;
                lobby_.wreck = lobby_.offers[size_t(pick)];
                lobby_.storyWreck = 0;
            }
            startBriefing(now, false);
        }
        break;
    default:
        break;  // a voyage starts only by the start command
    }
}

void Game::tickDive(double now, double dtSeconds) {
    const float dt = float(dtSeconds);
    // Measured from the start time instead of summed from frame steps, so rounding does not build
    // up.
    snapshot_.diveTime = float(now - diveStart_);
    // The flag makes the event fire once. Running out of time does not itself end the dive here.
    if (!snapshot_.timeUp && snapshot_.diveTime > diveLength()) {
        snapshot_.timeUp = 1;
        pushEvent(EV_TIME_UP, -1, 0, {});
    }
    tickBeats(now, dt);
    tickHazards(dt);
    tickAirAndDiver(now, dt);
    // A step above may have ended the dive, and the hazards must not act on a finished one.
    if (lobby_.phase == DIVE) tickWreckHazards(now, dt);
}

void Game::fallBackToLobby() {
    lobby_.phase = LOBBY;
    lobby_.deadline = 0.0;
    lobby_.diverSlot = -1;
    // schedule_ is what the game runs and lobby_.schedule what the players are sent; they are
    // cleared together, or players would follow a song the host has dropped.
    schedule_.entries.clear();
    lobby_.schedule.clear();
    lobby_.divesDone = 0;
    assignPostsAfresh();
}

void Game::newGame(double now) {
    const uint64_t out = rng_.next();
    // Takes the upper 32 bits and sets the lowest, so the seed is never 0: 8 becomes 9, while 9
    // stays.
    const int32_t seed = int32_t(uint32_t(out >> 32) | 1u);
    const LobbyState old = lobby_;
    lobby_ = LobbyState{};
    // The counter carries on through the reset, because HostLink notices a change only by a value
    // different from the last.
    lobby_.changeCounter = old.changeCounter + 1;
    lobby_.players = old.players;
    lobby_.diverChoice = old.diverChoice;
    // Posts survive only from a lobby whose chosen diver is still present. After an ending
    // diverSlot is -1, so they are dealt afresh.
    const bool keepPosts = old.phase == LOBBY && old.diverSlot >= 0 && old.diverSlot < kMaxPlayers &&
                           old.players[size_t(old.diverSlot)].present;
    if (keepPosts) lobby_.diverSlot = old.diverSlot;
    for (PlayerSlot& p : lobby_.players) {
        p.clearDeeds();
        p.ready = 0;
        p.vote = -1;
        if (!keepPosts) p.posts = 0;
    }
    lobby_.campaignSeed = seed;
    storyAttempts_ = 0;
    lobby_.shortGame = options_.shortGame;
    const int present = lobby_.playerCount();
    // Small crews dive twice per player: three players make 6 dives, four make 4, and three in a
    // short game make 3.
    lobby_.campaignLength = (!options_.shortGame && present < 4) ? present * 2 : present;
    lobby_.divesDone = 0;
    lobby_.songIndex = playableSongs_.empty() ? 0 : playableSongs_.front();
    lobby_.wreck = makeRandomWreck(uint32_t(seed), 0, 0, lobby_.campaignLength);
    startBriefing(now, keepPosts);
}

// The caller must have set lobby_.wreck and storyWreck first, since the song and the layout are
// chosen from them.
void Game::startBriefing(double now, bool keepPosts) {
    lobby_.phase = BRIEFING;
    lobby_.silence = 0;
    lobby_.deadline = now + double(options_.briefingSeconds);
    for (PlayerSlot& p : lobby_.players) {
        p.ready = 0;
        p.vote = -1;
    }
    if (keepPosts) {
        deriveVoiceStates();
    } else {
        assignPostsAfresh();
    }
    if (lobby_.storyWreck)
        lobby_.songIndex = storySong_;
    else if (playableSongs_.empty())
        lobby_.songIndex = 0;
    else
        lobby_.songIndex = playableSongs_[rng_.below(uint32_t(playableSongs_.size()))];
    // startDive reads this layout without rebuilding it, so the wreck must not change between the
    // two.
    layout_ = Wreck(lobby_.wreck);
    lobby_.resultText.clear();
    schedule_.entries.clear();
    lobby_.schedule.clear();
    touch();
}

void Game::startDive(double now) {
    lobby_.phase = DIVE;
    diveStart_ = now;
    lobby_.deadline = now + double(diveLength());
    schedule_.entries.clear();
    lobby_.schedule.clear();
    nextBeat_ = nextSongBeat_ = nextSongLine_ = 0;
    // Line counters begin at 0, so -1 means no line has been credited yet.
    lineCredited_.fill(-1);
    linesBegunBefore_ = -1;
    beatScores_.clear();

    // Built from defaults and then swapped in whole, so nothing of the previous dive survives in a
    // field not set here.
    Snapshot s;
    s.hostTime = now;
    s.pumpRate = 0.55f;
    s.hoseLength = 6.0f;
    s.hoseSlack = 6.0f;
    s.diverState = DIVER_ON_DECK;
    s.onLine = 1;
    s.diverPos = layout_.boatPoint;
    s.diverHeight = 1.5f;
    // The order is kept, so an item has the same index in the snapshot and in the layout.
    for (const WreckItem& it : layout_.items) s.items.push_back({it.kind, it.sub, ITEM_FREE, it.pos});
    s.eelStates.assign(layout_.eelLairs.size(), 0);
    s.eelCalm.assign(layout_.eelLairs.size(), 0.0f);
    eelTimers_.assign(layout_.eelLairs.size(), 0.0f);
    eelCharge_.assign(layout_.eelLairs.size(), 0.0f);
    ghostHomes_.clear();
    ghostCooldowns_.clear();
    if ((layout_.hazards & HAZARD_HAUNTED) && !layout_.rooms.empty()) {
        const int count = lobby_.storyWreck ? 5 : 3;
        for (int g = 0; g < count; ++g) {
            // Ghosts share rooms when there are too few: three ghosts in two rooms take rooms 0, 1
            // and 0.
            const WreckRoom& room = layout_.rooms[size_t(g) % layout_.rooms.size()];
            // A draw of 0.5 gives no offset from the room's centre. The order of draws matters:
            // moving one changes every later number of the generator.
            float dy = rng_.nextFloat() * 3.0f - 1.5f;
            float dx = rng_.nextFloat() * 3.0f - 1.5f;
            Vec2 home = room.center + Vec2{dx, dy};
            ghostHomes_.push_back(home);
            ghostCooldowns_.push_back(0.0f);
            s.ghosts.push_back(home);
        }
    }
    // The rim of the circle at angle 0, in step with sharkAngle_, which is reset below.
    s.sharkPos = layout_.sharkCenter + Vec2{layout_.sharkRadius, 0.0f};
    snapshot_ = std::move(s);

    stunTime_ = sharkAngle_ = sharkTimer_ = sharkCooldown_ = 0.0f;
    float f = rng_.nextFloat();
    // A draw of 0.5 puts the first surge at 42.5 s; the timers below are spread in the same way.
    surgeTimer_ = 35.0f + 15.0f * f;
    f = rng_.nextFloat();
    roomTimer_ = 25.0f + 15.0f * f;
    f = rng_.nextFloat();
    surpriseTimer_ = 40.0f + 30.0f * f;
    f = rng_.nextFloat();
    leakTimer_ = 30.0f + 15.0f * f;
    roomCountdown_ = 0.0f;
    snagFreeTime_ = unloadTimer_ = 0.0f;
    lastBell_ = lastStroke_ = -10.0;
    haulNames_.clear();
    diverMoving_ = false;
    if (lobby_.diverSlot >= 0 && lobby_.diverSlot < kMaxPlayers)
        ++lobby_.players[size_t(lobby_.diverSlot)].divesAsDiver;
    touch();
}

void Game::endDive(double now, int reason) {
    // A second call finds another phase and does nothing, so a dive is not counted twice.
    if (lobby_.phase != DIVE) return;
    Snapshot& s = snapshot_;
    // What the diver still holds is lost, while the basket's contents are unloaded below.
    if (s.carried >= 0 && size_t(s.carried) < s.items.size()) s.items[size_t(s.carried)].state = ITEM_LOST;
    s.carried = -1;
    while (!s.basket.empty()) unloadBasketItem();
    s.diverState = DIVER_DIVE_OVER;
    // Made after the basket is empty, so the list of names is final.
    lobby_.resultText = text::diveOutcome(reason, haulNames_, false);
    ++lobby_.divesDone;
    if (lobby_.storyWreck) {
        ++storyAttempts_;
        // The bell or a second try ends the voyage. A first try without it goes on to a tally,
        // with a result text of its own.
        if (lobby_.bellRaised || storyAttempts_ >= 2) {
            enterEnding(now);
            return;
        }
        lobby_.resultText = text::diveOutcome(reason, haulNames_, true);
    }
    enterTally(now);
}

void Game::enterTally(double now) {
    lobby_.phase = TALLY;
    lobby_.deadline = now + double(options_.tallySeconds);
    for (PlayerSlot& p : lobby_.players) {
        p.ready = 0;
        p.vote = -1;
    }
    schedule_.entries.clear();
    lobby_.schedule.clear();
    lobby_.silence = 0;
    // divesDone already includes the dive just ended: in a voyage of four, the third still brings
    // offers and the fourth none.
    if (lobby_.divesDone < lobby_.campaignLength) {
        lobby_.offerCount = 2;
        // The offers differ only in the third argument, which matches the index a vote names.
        lobby_.offers[0] = makeRandomWreck(uint32_t(lobby_.campaignSeed), lobby_.divesDone, 0, lobby_.campaignLength);
        lobby_.offers[1] = makeRandomWreck(uint32_t(lobby_.campaignSeed), lobby_.divesDone, 1, lobby_.campaignLength);
    } else {
        lobby_.offerCount = 0;
    }
    touch();
}

void Game::enterEnding(double) {
    lobby_.phase = ENDING;
    // No deadline is needed: update has no case for this phase, so it lasts until a command
    // changes it.
    lobby_.deadline = 0.0;
    schedule_.entries.clear();
    lobby_.schedule.clear();
    lobby_.diverSlot = -1;
    lobby_.composeBallad();
    touch();
}

}  // namespace game
