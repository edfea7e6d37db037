// Singing, pump and air.

#include <algorithm>
#include <cmath>

#include "game/game.hpp"

namespace game {

namespace {
// Scores further ahead than this are dropped: a client cannot fill the map.
constexpr int64_t kBeatWindow = 400;
// How long a finished beat waits for late scores.
constexpr double kLateScoreWait = 1.4;
}  // namespace

void Game::handleSingResults(int slot, const std::vector<voice::BeatScore>& beats,
                             const std::vector<voice::LineScore>& lines) {
    if (slot < 0 || slot >= kMaxPlayers || !lobby_.players[size_t(slot)].present || lobby_.phase != DIVE) return;
    for (const voice::BeatScore& b : beats) {
        // Beats that tickBeats has already settled are ignored, so late scores cannot change the
        // pump afterwards.
        if (b.beat < nextBeat_ || b.beat - nextBeat_ >= kBeatWindow) continue;
        float score = std::isfinite(b.score) ? std::clamp(b.score, 0.0f, 1.0f) : 0.0f;
        BeatScores& scores = beatScores_[b.beat];
        scores.score[size_t(slot)] = score;
        // The bit tells a score of zero from no score at all; tickBeats waits on these bits. A
        // repeated score overwrites the earlier one until the beat is settled.
        scores.sent = uint8_t(scores.sent | (1u << slot));
    }
    PlayerSlot& p = lobby_.players[size_t(slot)];
    // Scores come from peers: a line is credited once, and only a line that
    // has already begun in the song now playing.
    int64_t newest = linesBegunBefore_;
    // linesBegunBefore_ keeps lines of a stopped song creditable when their scores arrive after it
    // ended.
    if (!lines.empty() && songPlaying()) newest = std::max(newest, newestLineBegun(snapshot_.hostTime));
    int64_t& credited = lineCredited_[size_t(slot)];
    for (const voice::LineScore& l : lines) {
        if (l.counter <= credited || l.counter > newest) continue;
        credited = l.counter;
        ++p.linesSung;
        p.lineScoreSum += std::isfinite(l.score) ? std::clamp(l.score, 0.0f, 1.0f) : 0.0f;
        if (l.onsetFound && std::fabs(l.offset) <= 0.07f) ++p.linesOnTime;
    }
}

void Game::startSong(double now) {
    const int song = lobby_.songIndex;
    if (!songs_ || song < 0 || size_t(song) >= songs_->size()) return;
    schedule_.reset(song, now + 2.0);
    // Beat and line numbers continue from the previous song, so old credits and scores cannot
    // match new lines. Both must be set before the entries are copied to the lobby.
    schedule_.entries[0].beat = nextSongBeat_;
    schedule_.entries[0].line = nextSongLine_;
    lobby_.schedule = schedule_.entries;
    nextBeat_ = nextSongBeat_;
    beatScores_.clear();
    touch();
}

int64_t Game::newestLineBegun(double now) const {
    int64_t newest = -1;
    // lineScratch_ is shared with stopSong and beatIsSung, and each call overwrites it, so no
    // caller may hold its contents across a call to this method.
    std::vector<song::LineOccurrence>& occ = lineScratch_;
    occ.clear();
    // Looks back 30 seconds and half a second ahead, so a line about to start counts as begun.
    // With no line in that window the result is -1.
    schedule_.linesIn(now - 30.0, now + 0.5, occ);
    for (const song::LineOccurrence& o : occ)
        if (o.start <= now + 0.5) newest = std::max(newest, o.counter);
    return newest;
}

void Game::stopSong(double now) {
    if (!songPlaying()) return;
    // Has to happen before the schedule is cleared below, because the search reads it.
    linesBegunBefore_ = std::max(linesBegunBefore_, newestLineBegun(now));
    song::Beat last;
    // The next song starts two past the last beat reached: after beat 57 it begins at 59. If no
    // beat has come yet, the count goes on from this song's first number.
    if (schedule_.lastBeatAtOrBefore(now, last))
        nextSongBeat_ = 2 + last.number;
    else
        nextSongBeat_ = 2 + schedule_.entries.front().beat;
    std::vector<song::LineOccurrence>& occ = lineScratch_;
    occ.clear();
    // Looks 2 seconds ahead so that a line about to start also uses up its number.
    schedule_.linesIn(now - 0.01, now + 2.0, occ);
    nextSongLine_ = 2 + (occ.empty() ? schedule_.entries.front().line : occ.back().counter);
    schedule_.entries.clear();
    lobby_.schedule.clear();
    beatScores_.clear();
    lobby_.silence = 0;
    touch();
}

bool Game::beatIsSung(int64_t beat, int* part) const {
    const song::Beat b = schedule_.beatToTime(beat);
    const double t = b.time, d = b.secondsPerBeat;
    std::vector<song::LineOccurrence>& occ = lineScratch_;
    occ.clear();
    schedule_.linesIn(t, t + d, occ);
    for (const song::LineOccurrence& o : occ) {
        // The small tolerance lets a line starting on the beat count despite rounding, while one
        // ending on the beat does not.
        if (!(o.start <= t + 0.000001 && o.end > t + 0.000001)) continue;
        const double overlap = std::min(o.lastNoteEnd, t + d) - std::max(o.firstNote, t);
        // The line's notes must cover at least a quarter of the beat, such as 0.15 of a 0.6 second
        // beat. The first line spanning the beat decides, and later ones are not looked at.
        if (overlap >= d * 0.25 - 0.000000001) {
            if (part) *part = o.part;
            return true;
        }
        return false;
    }
    return false;
}

void Game::tickBeats(double now, float dt) {
    if (!songPlaying()) return;
    if (lobby_.silence) snapshot_.pumpRate = std::max(snapshot_.pumpRate - 0.1f * dt, 0.0f);
    // Settles at most 64 beats per tick after a long pause; the rest follow on later ticks.
    for (int i = 0; i < 64; ++i) {
        const int64_t b = nextBeat_;
        const song::Beat beat = schedule_.beatToTime(b);
        if (beat.time > now) break;
        std::array<int, kMaxPlayers> expected{};
        size_t expectedCount = 0;
        int part = 0;
        if (!lobby_.silence && beatIsSung(b, &part)) {
            for (int s = 0; s < kMaxPlayers; ++s) {
                const PlayerSlot& p = lobby_.players[size_t(s)];
                if (!p.present || s == lobby_.diverSlot) continue;
                // The call sings the solo lines, the response the chorus.
                static_assert(VOICE_CALL == 1 && VOICE_RESPONSE == 2);
                if (song::singsPart(p.voice, part)) expected[expectedCount++] = s;
            }
        }
        const auto found = beatScores_.find(b);
        const uint8_t sent = found == beatScores_.end() ? 0 : found->second.sent;
        bool complete = expectedCount > 0;
        for (size_t k = 0; k < expectedCount; ++k)
            if (!(sent & (1u << expected[k]))) complete = false;
        // Beats are settled in order, so one that waits holds back those after it. With all
        // expected scores in it is settled at once; a beat nobody sings waits out the full time.
        if (!complete && now < beat.time + beat.secondsPerBeat + kLateScoreWait) break;
        if (expectedCount > 0) {
            float sum = 0.0f, best = 0.0f;
            for (size_t k = 0; k < expectedCount; ++k) {
                const int s = expected[k];
                const float v = (sent & (1u << s)) ? found->second.score[size_t(s)] : 0.0f;
                sum += v;
                best = std::max(best, v);
            }
            // Half the average and half the best: scores of 1, 0.5 and 0 give 0.25 + 0.5 = 0.75.
            // The pump then moves a fifth of the way, from 0.5 to 0.55.
            const float value = 0.5f * sum / float(expectedCount) + 0.5f * best;
            snapshot_.pumpRate = snapshot_.pumpRate + (value - snapshot_.pumpRate) * 0.2f;
        }
        ++nextBeat_;
    }
    beatScores_.erase(beatScores_.begin(), beatScores_.lower_bound(nextBeat_));
}

void Game::airStep(double now, float dt) {
    Snapshot& s = snapshot_;
    const float depth = std::max(-s.diverHeight, 0.0f);
    // Sinking to 3 units starts the song, and with it the air supply.
    if (s.diverState != DIVER_ON_DECK && depth >= 3.0f && !songPlaying()) startSong(now);
    const song::Song* playing = schedule_.songAt(now);
    const float tempo = playing ? playing->tempo : 96.0f;
    float supply = 0.0f;
    if (songPlaying()) {
        // At tempo 96 and full pump this is 5 air a second, at tempo 120 it is 6.25. The factors
        // below multiply, and seven leaks cut the supply to nothing.
        supply = tempo * 5.0f / 96.0f * s.pumpRate;
        if (lobby_.equipment & (1u << EQUIP_AIR_CYLINDER)) supply *= 1.25f;
        if (s.hoseSnagged) supply *= 0.25f;
        if (s.handActive) supply *= 0.5f;
        supply *= std::max(1.0f - 0.15f * float(s.leaks.size()), 0.0f);
        if (s.air < 25.0f) supply *= 1.5f;
    }
    // Use grows with depth: 1.7 a second at 18 units, before the multipliers below.
    float use = depth >= 3.0f ? (depth / 18.0f + 1.0f) * 0.85f : 0.0f;
    if (diverMoving_) use *= 1.15f;
    if (carryingHeavy()) use *= 1.35f;
    if (s.timeUp) use *= 1.8f;
    if (s.diverState == DIVER_UNCONSCIOUS) use *= 0.5f;
    // On deck or within half a unit of the surface air neither rises nor falls.
    if (s.diverState == DIVER_ON_DECK || s.diverHeight >= -0.5f) supply = use = 0.0f;
    s.airSupply = supply;
    s.airUse = use;
    if (s.diverState != DIVER_ON_DECK) s.air = std::clamp(s.air + (supply - use) * dt, 0.0f, 100.0f);
    // An unconscious diver is left out, so he does not pass out again on each tick.
    if (s.air <= 0.0f && (s.diverState == DIVER_ON_LINE || s.diverState == DIVER_ON_BOTTOM)) passOut();
}

}  // namespace game
