/*
 * Picks guide songs, turns shouts into a latency and builds the guide's mix, all from the
 * arguments and without kept state. For the latency, latencySample matches one shout to one beat
 * and yields an offset; finalLatency reduces a set of such offsets to a single value.
 */
#include "app/guide_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace guide {

namespace {

bool isStory(const song::Song& s) {
    return s.id == kStorySongId;
}

}  // namespace

int chooseGuideSong(const std::vector<song::Song>& songs, bool tuneEar) {
    int best = -1;
    double bestDistance = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (isStory(songs[i])) continue;
        // In practice the distance is the index itself, so the first eligible song wins. In ear
        // tuning, tempos 90 and 110 both lie 10 away, and the strict comparison below keeps the
        // earlier.
        const double distance = tuneEar ? std::fabs(double(songs[i].tempo) - 100.0) : double(i);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    if (best < 0 && !songs.empty()) best = 0;
    return best;
}

int stepGuideSong(const std::vector<song::Song>& songs, int current, int direction) {
    const int n = static_cast<int>(songs.size());
    if (n == 0) return -1;
    const int step = direction < 0 ? -1 : 1;
    int at = current < 0 || current >= n ? 0 : current;
    for (int tries = 0; tries < n; ++tries) {
        // The remainder keeps the sign of a negative number, hence the added n: from 0 stepping
        // back among 5 songs, -1 becomes 4.
        at = ((at + step) % n + n) % n;
        if (!isStory(songs[static_cast<std::size_t>(at)])) break;
    }
    return at;
}

bool latencySample(const song::Schedule& schedule, double onset, double clockOffset,
                   std::vector<song::Beat>& scratch, double& offset) {
    scratch.clear();
    // The window is in song time; the guide runs its song on the local clock
    // (offset 0), a caller with an offset gets the same answer.
    schedule.beatsIn(onset + clockOffset - 0.8, onset + clockOffset + 0.3, scratch);
    bool found = false;
    for (const song::Beat& beat : scratch) {
        const double o = onset - (beat.time - clockOffset);
        if (!(o > -0.15 && o < 0.5)) continue;
        // `offset` is read only once a beat was found, so its value on entry does not matter.
        // Offsets 0.30 and 0.05 lie 0.18 and 0.07 from the target, so 0.05 is kept.
        if (!found || std::fabs(o - 0.12) < std::fabs(offset - 0.12)) {
            offset = o;
            found = true;
        }
    }
    return found;
}

float finalLatency(const std::vector<double>& samples) {
    // The negative result lies outside the clamped range, so it can be told from a measured
    // latency of 0.
    if (samples.empty()) return -1.0f;
    std::vector<double> sorted(samples);
    std::sort(sorted.begin(), sorted.end());
    // With an even count this takes the higher middle value: 0.10, 0.12, 0.14, 0.20 gives index 2,
    // so 0.14.
    const double median = sorted[sorted.size() / 2];
    return static_cast<float>(std::clamp(median, 0.0, 0.4));
}

audio::MixParams guideMix(bool tuneEar, float pump, std::uint8_t part, bool guideTune) {
    audio::MixParams p;
    if (tuneEar) {
        // Ear tuning returns before `pump`, `part` and `guideTune` are read, so they have no
        // effect there.
        p.knocks = true;
        p.pump = 0.6f;
        return p;
    }
    p.pump = pump;
    p.myPart = part;
    p.soloSung = part == 1;
    p.chorusSung = part == 2;
    p.stemGain[0] = 1.0f;
    p.stemGain[1] = guideTune ? 0.4f : 0.0f;
    return p;
}

}  // namespace guide
