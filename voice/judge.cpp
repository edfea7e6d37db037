/*
 * Turns analyzer frames and onsets into beat and line scores against the song's schedule. feed
 * shifts them into song time and sets judgedUntil_ to the end of the newest frame; update uses
 * that as its clock, so a window is judged only once its audio has arrived. A line goes from track
 * to scoreAttack and later scoreRelease, its beats are scored as they end, and its counter is then
 * remembered as finished. The frames must stay sorted by time, because lookups are binary
 * searches. Scores pile up until the take methods hand them out.
 */
#include "voice/judge.hpp"

#include <algorithm>
#include <cmath>

namespace voice {

namespace {

// Length of one frame. Going through float makes it a hair less than 0.01.
constexpr double kHopSeconds = static_cast<double>(0.01f);
// A step back in song time larger than any latency change: a new clock, not
// a correction. Smaller steps keep the history.
constexpr double kClockJump = 2.0;
constexpr std::size_t kFinishedKept = 16;

float clamp01(float x) {
    if (!(x > 0)) return 0;  // NaN too
    return x < 1 ? x : 1;
}

}  // namespace

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 128, 1 gives 255.
std::uint8_t scoreByte(float score) {
    return static_cast<std::uint8_t>(clamp01(score) * 255.0f + 0.5f);
}

// Drops history, tracked lines and pending scores, and puts the tuned latency back to the
// configured one. The owner's schedule, part, clockOffset and judgeFrom stay as they are. update
// does nothing until feed brings a new frame.
void Judge::reset() {
    frames_.clear();
    onsets_.clear();
    tracked_.clear();
    finished_.clear();
    finishedBelow_ = std::numeric_limits<std::int64_t>::min();
    beatScores_.clear();
    lineResults_.clear();
    latencyOffsets_.clear();
    judgedUntil_ = -1e18;
    latency = configuredLatency;
}

void Judge::feed(const std::vector<AnalysisFrame>& frames, const std::vector<Onset>& onsets) {
    // Capture time to song time: with clockOffset 5 and latency 0.06, a frame stamped 10 lands at
    // 14.94.
    const double d = clockOffset - static_cast<double>(latency);
    for (const AnalysisFrame& f : frames) {
        AnalysisFrame moved = f;
        moved.time = f.time + d;
        // A NaN time would compare false with everything and break the sorted order.
        if (!std::isfinite(moved.time)) continue;
        if (!frames_.empty() && frames_.back().time > moved.time) {
            // A raised latency moves new frames back over ones already held:
            // those new frames overlap the history and are dropped, the
            // history stays. Only a real jump of the clock starts afresh.
            if (frames_.back().time - moved.time > kClockJump) {
                frames_.clear();
            } else {
                continue;
            }
        }
        frames_.push_back(moved);
        // The end of the frame, not its start, since the frame covers a whole hop.
        judgedUntil_ = moved.time + kHopSeconds;
    }
    for (const Onset& o : onsets) {
        Onset moved = o;
        moved.time = o.time + d;
        if (std::isfinite(moved.time)) onsets_.push_back(moved);
    }
    // 40 s of history matches how far back scoreAttack looks for the previous line.
    const double cutoff = judgedUntil_ - 40.0;
    while (!frames_.empty() && frames_.front().time < cutoff) frames_.pop_front();
    while (!onsets_.empty() && onsets_.front().time < cutoff) onsets_.pop_front();
}

std::size_t Judge::firstFrameAtOrAfter(double t) const {
    auto it = std::lower_bound(frames_.begin(), frames_.end(), t,
                               [](const AnalysisFrame& f, double v) { return f.time < v; });
    return static_cast<std::size_t>(it - frames_.begin());
}

// Divides by the frames the interval should hold, not those present, so missing audio counts as
// unvoiced: 25 voiced frames in 0.5 s give 0.5. An interval shorter than one hop counts as one
// frame, and the 1e-9 margins keep a frame lying right on an edge on the proper side.
float Judge::voicedFraction(double a, double b) const {
    if (!(a < b)) return 0;
    std::size_t i = firstFrameAtOrAfter(a - 1e-9);
    std::size_t count = 0;
    for (; i < frames_.size() && frames_[i].time < b - 1e-9; ++i)
        if (frames_[i].voiced) ++count;
    double f = static_cast<double>(count) / std::max((b - a) / kHopSeconds, 1.0);
    return static_cast<float>(std::min(f, 1.0));
}

bool Judge::isVoicedAt(double t) const {
    // Finds the frame whose 10 ms cover t: for t = 5.004 a frame at 5.00 qualifies, one at 4.99 is
    // too old.
    std::size_t i = firstFrameAtOrAfter(t - 0.01 + 1e-9);
    return i < frames_.size() && frames_[i].time <= t + 1e-9 && frames_[i].voiced;
}

void Judge::voicedRuns(double t, std::vector<std::pair<double, double>>& out) const {
    bool inRun = false;
    double first = 0, last = 0;
    for (std::size_t i = firstFrameAtOrAfter(t); i < frames_.size(); ++i) {
        const AnalysisFrame& f = frames_[i];
        if (f.voiced) {
            if (!inRun) first = f.time;
            inRun = true;
            last = f.time;
        } else if (inRun) {
            out.emplace_back(first, last + kHopSeconds);
            inRun = false;
        }
    }
    // A run still going at the newest frame is reported up to that frame's end.
    if (inRun) out.emplace_back(first, last + kHopSeconds);
}

// A judged counter stays judged: the newest few are kept by value, and every
// counter below the ones let go counts as judged too, however many short
// lines fit in the look-back window.
bool Judge::finished(std::int64_t counter) const {
    return counter < finishedBelow_ || finished_.count(counter) != 0;
}

// Sets the range of beats to score. nextBeat starts at the beat under the first note, or at
// occ.beat if the schedule finds none. lastBeat is the last one that the sung span covers by a
// quarter or more: with 0.5 s beats, a line ending 0.1 s into beat 8 ends on beat 7. That beat
// later carries the release, so update must use the same quarter rule. At most 64 beats are looked
// at.
void Judge::track(const song::LineOccurrence& occ) {
    TrackedLine line;
    line.occ = occ;
    song::Beat b;
    std::int64_t first = occ.beat;
    if (schedule->lastBeatAtOrBefore(occ.firstNote + 1e-6, b)) first = b.number;
    line.nextBeat = first;
    line.lastBeat = first;
    for (std::int64_t j = 0; j < 64; ++j) {
        // Keeps first + j from overflowing.
        if (first > std::numeric_limits<std::int64_t>::max() - j) break;
        const std::int64_t i = first + j;
        const song::Beat bt = schedule->beatToTime(i);
        const double t = bt.time, s = bt.secondsPerBeat;
        if (t >= occ.lastNoteEnd - 1e-6) break;
        if (std::min(occ.lastNoteEnd, t + s) - std::max(occ.firstNote, t) >= 0.25 * s) line.lastBeat = i;
    }
    line.result = LineResult{};
    line.result.counter = occ.counter;
    line.result.part = static_cast<std::uint8_t>(occ.part);
    tracked_.emplace(occ.counter, std::move(line));
}

// Picks the onset that best fits the first note and scores its timing, falls back to a low score
// when there is none, then applies the breath penalty. Must run only after the late window has
// closed, or a better onset could still arrive.
void Judge::scoreAttack(TrackedLine& line) {
    const Settings& s = settings;
    const double T = line.occ.firstNote;
    const Onset* best = nullptr;
    double bestWeight = 0;
    bool bestHeld = false;
    for (const Onset& o : onsets_) {
        const double d = o.time - T;
        if (d < -static_cast<double>(s.earlyWindow) || d > static_cast<double>(s.lateWindow)) continue;
        // Voice in most of the span before the onset means the singer was already sounding, so
        // this is more likely a change within a held note than an attack.
        const bool held = voicedFraction(o.time - s.heldLookback, o.time - 0.03) > 0.5f;
        // Closeness, strength and a fresh start multiply. An onset 0.18 s off keeps about 0.61 of
        // its weight, strength 9 or more counts in full, and a held one keeps 0.3.
        const double weight = std::exp(-0.5 * (d / 0.18) * (d / 0.18)) *
                              std::min(static_cast<double>(o.strength) / 15.0 + 0.4, 1.0) * (held ? 0.3 : 1.0);
        if (!best || weight > bestWeight) {
            best = &o;
            bestWeight = weight;
            bestHeld = held;
        }
    }

    float attack = 0;
    LineResult& r = line.result;
    if (best) {
        const double d = best->time - T;
        r.onsetFound = true;
        r.offset = static_cast<float>(d);
        const double ad = std::fabs(d);
        // Full score within the tolerance, then a bell curve: with the default settings an onset
        // 0.21 s off is 0.11 past the tolerance and scores about 0.61.
        attack = ad <= s.timingTolerance
                     ? 1.0f
                     : static_cast<float>(std::exp(-0.5 * std::pow((ad - s.timingTolerance) / s.timingSoftness, 2.0)));
        if (bestHeld) attack *= s.heldFactor;
        if (autoLatency && ad < 0.3) {
            latencyOffsets_.push_back(static_cast<float>(d));
            if (latencyOffsets_.size() > 5) latencyOffsets_.pop_front();
            // From three offsets on, half their median is added to the latency, so one stray onset
            // has little pull. Offsets 0.02, 0.04 and 0.10 move 0.06 to 0.08. Only audio fed from
            // now on is shifted by the new value.
            if (latencyOffsets_.size() >= 3) {
                std::vector<float> sorted(latencyOffsets_.begin(), latencyOffsets_.end());
                std::sort(sorted.begin(), sorted.end());
                const float m = sorted[sorted.size() / 2];
                latency = std::clamp(latency + 0.5f * m, configuredLatency - autoLatencyRange,
                                     configuredLatency + autoLatencyRange);
            }
        }
    } else {
        // No onset, yet voice over most of the 0.3 s around the note: the singer held on from
        // before.
        if (voicedFraction(T - 0.1, T + 0.2) > 0.7f) {
            attack = s.heldOverScore;
        } else {
            const double lateFrom = T + s.lateWindow, lateTo = T + 0.5 * (line.occ.lastNoteEnd - T);
            for (const Onset& o : onsets_)
                if (o.time > lateFrom && o.time <= lateTo) attack = s.lateAttackScore;
        }
    }

    // Breath: a singer who sang straight through a long gap before this line
    // did not breathe.
    breathScratch_.clear();
    schedule->linesIn(line.occ.start - 40.0, line.occ.start, breathScratch_);
    bool havePrevious = false;
    double E = 0;
    for (const song::LineOccurrence& o : breathScratch_) {
        if (o.counter >= line.occ.counter || !song::singsPart(part, o.part)) continue;
        // The latest end counts, as lines of the part may overlap.
        if (!havePrevious || o.lastNoteEnd > E) E = o.lastNoteEnd;
        havePrevious = true;
    }
    if (havePrevious) {
        // The 0.3 s margins forgive a late release and an early entry. Lines ending at 10 and
        // starting at 13 leave 10.3 to 12.7, a gap of 2.4 s, long enough to be checked with the
        // default settings.
        const double a = E + 0.3, b = T - 0.3;
        if (b - a >= s.minBreathGap && voicedFraction(a, b) > s.breathThreshold) {
            attack *= s.breathPenalty;
            r.noBreath = true;
        }
    }
    r.attack = clamp01(attack);
    line.attackDone = true;
}

// Finds when the voice stopped: the start of the first six unvoiced frames in a row, so shorter
// dropouts do not count. The search begins three quarters of a beat before the last note ends, and
// stopping early costs nothing here. If no such run is found, r stays infinite and the factor is
// the floor.
void Judge::scoreRelease(TrackedLine& line) {
    const Settings& s = settings;
    const double N = line.occ.lastNoteEnd;
    double r = std::numeric_limits<double>::infinity();
    int unvoiced = 0;
    double runStart = 0;
    for (std::size_t i = firstFrameAtOrAfter(N - 0.75 * line.occ.secondsPerBeat - 1e-9);
         i < frames_.size() && frames_[i].time < N + s.releaseWindow; ++i) {
        if (frames_[i].voiced) {
            unvoiced = 0;
            continue;
        }
        if (unvoiced == 0) runStart = frames_[i].time;
        if (++unvoiced == 6) {
            r = runStart;
            break;
        }
    }
    float factor;
    if (r <= N + s.releaseGrace) {
        factor = 1;
    } else if (r < N + s.releaseWindow) {
        // Falls linearly from 1 to the floor: with the default settings, stopping 0.425 s after
        // the note is halfway and gives 0.875.
        factor = static_cast<float>(1.0 - ((r - N - s.releaseGrace) / (s.releaseWindow - s.releaseGrace)) *
                                              (1.0 - s.releaseFloor));
    } else {
        factor = s.releaseFloor;
    }
    // The negated test also turns NaN into the floor.
    if (!(factor >= s.releaseFloor)) factor = s.releaseFloor;
    if (factor > 1) factor = 1;
    line.result.release = factor;
    line.releaseDone = true;
}

void Judge::update() {
    if (!schedule || part == 0 || judgedUntil_ < -1e17) return;
    const double now = judgedUntil_;
    const Settings& s = settings;

    scratch_.clear();
    schedule->linesIn(now - 10.0, now + 0.5, scratch_);
    for (const song::LineOccurrence& occ : scratch_) {
        if (!song::singsPart(part, occ.part)) continue;
        if (!(occ.firstNote >= judgeFrom && occ.firstNote <= now + 0.5)) continue;
        if (!(occ.lastNoteEnd >= now - 10.0)) continue;
        // The look-back returns the same lines on each call; this keeps a judged one from being
        // scored twice.
        if (tracked_.count(occ.counter) || finished(occ.counter)) continue;
        track(occ);
    }

    for (auto it = tracked_.begin(); it != tracked_.end();) {
        TrackedLine& line = it->second;
        const song::LineOccurrence& occ = line.occ;
        if (!line.attackDone && now >= occ.firstNote + s.lateWindow + 0.02) scoreAttack(line);
        if (line.attackDone) {
            if (!line.releaseDone && now >= occ.lastNoteEnd + s.releaseWindow + 0.02) scoreRelease(line);
            // Beats wait for the attack because it multiplies each of their scores.
            while (line.nextBeat <= line.lastBeat) {
                const song::Beat bt = schedule->beatToTime(line.nextBeat);
                const double t = bt.time, spb = bt.secondsPerBeat;
                const double h = std::max(occ.firstNote, t), o = std::min(occ.lastNoteEnd, t + spb);
                if (o - h < 0.25 * spb) {
                    ++line.nextBeat;
                    continue;
                }
                const bool last = line.nextBeat == line.lastBeat;
                // The last beat also waits for the release, which scales it alone.
                if (now < o + 0.02 || (last && !line.releaseDone)) break;
                // With the default settings, 0.35 voiced is half of the 0.7 needed; times an
                // attack of 0.8 it gives 0.4, and a release of 0.75 on the last beat makes that
                // 0.3.
                float score = std::min(voicedFraction(h, o) / s.fullVoicedFraction, 1.0f) * line.result.attack;
                if (last) score *= line.result.release;
                beatScores_.push_back(BeatScore{line.nextBeat, clamp01(score)});
                ++line.nextBeat;
            }
            if (line.releaseDone && line.nextBeat > line.lastBeat) {
                line.result.voicedFraction = voicedFraction(occ.firstNote, occ.lastNoteEnd);
                lineResults_.push_back(line.result);
                finished_.insert(occ.counter);
                while (finished_.size() > kFinishedKept) {
                    auto oldest = finished_.begin();
                    // The limit rises before the counter is let go, so it still counts as judged;
                    // the test avoids overflow in the + 1.
                    if (*oldest < std::numeric_limits<std::int64_t>::max())
                        finishedBelow_ = std::max(finishedBelow_, *oldest + 1);
                    finished_.erase(oldest);
                }
                // line and occ refer into the erased entry and must not be used after this.
                it = tracked_.erase(it);
                continue;
            }
        }
        // Drops a line still unfinished, without a result. The 20 s exceed the 10 s look-back
        // above, so the next pass does not take it up again while time runs forward.
        if (occ.lastNoteEnd < now - 20.0) {
            it = tracked_.erase(it);
            continue;
        }
        ++it;
    }
}

// The swap leaves the member empty, so a score is handed out once.
std::vector<BeatScore> Judge::takeBeatScores() {
    std::vector<BeatScore> out;
    out.swap(beatScores_);
    return out;
}

std::vector<LineResult> Judge::takeLineResults() {
    std::vector<LineResult> out;
    out.swap(lineResults_);
    return out;
}

}  // namespace voice
