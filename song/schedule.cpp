/*
 * Works out beats and line occurrences from a sorted list of entries and stores none of them: a
 * time is an entry's start plus a number of beats times the song's beat length. The range queries
 * walk the entries through forEachBeat and forEachLine, get a playable song from songOf and stop
 * where the next entry starts. lineOccurrence does the line arithmetic for both the walks and the
 * lookup by counter. switchTo counts what the running song has used up, so numbering carries on
 * into the next one. The entries must stay in ascending start order, because the searches scan
 * from the back and take the first match.
 */
#include "song/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace song {

namespace {

// Entries come from the host: starts beyond this many seconds or numbers
// beyond 2^53 cannot be real and would overflow the arithmetic below.
constexpr double kMaxStart = 1e9;
constexpr std::int64_t kMaxNumber = std::int64_t(1) << 53;
// A power of two is exact as a double, so the comparisons in toWhole are exact and whatever passes
// them fits the cast.
constexpr std::int64_t kWholeLimit = std::int64_t(1) << 62;

// Whole number of a double that is already integral (or nearly), without
// undefined conversions: NaN gives 0, huge values saturate.
std::int64_t toWhole(double x) {
    if (!(x == x)) return 0;
    if (x >= double(kWholeLimit)) return kWholeLimit;
    if (x <= -double(kWholeLimit)) return -kWholeLimit;
    return static_cast<std::int64_t>(x);
}

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// end to return.
std::int64_t addSat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// A difference overflows only when the signs differ: taking away a negative b runs off the top, a
// positive one off the bottom.
std::int64_t subSat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// On overflow neither factor is zero, so comparing the signs is enough to pick the end.
std::int64_t mulSat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

// Halves away from zero.
std::int64_t roundWhole(double x) { return toWhole(std::round(x)); }

// Integer division in C++ truncates toward zero. With n = -1 and d = 4 it gives 0 and remainder
// -1, which is corrected to -1, the loop before the start.
std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

// Seconds per beat as every peer computes them: divided in single precision.
double spbOf(const Song& s) { return static_cast<double>(60.0f / s.tempo); }

// Reduces beat k to its place in the loop and walks the lines to find it. With two lines of 8
// beats, k = 20 gives o = 4, inside the first line and a multiple of 4, so 2; k = 24 gives o = 8,
// the start of the second line, so 3.
int kindOf(const Song& s, double loop, std::int64_t k) {
    double o = std::fmod(static_cast<double>(k), loop);
    double sum = 0;
    for (const Line& line : s.lines) {
        if (std::fabs(o - sum) < 1e-6) return 3;
        if (sum < o && o < sum + line.beats) return std::fmod(o - sum, 4.0) < 1e-6 ? 2 : 1;
        sum += line.beats;
    }
    return 1;
}

}  // namespace

// Null means the entry yields no beats or lines. Such an entry still ends the one before it, since
// entryEnd looks only at start times.
const Song* Schedule::songOf(const Entry& e) const {
    if (!songs || e.song < 0 || static_cast<std::size_t>(e.song) >= songs->size()) return nullptr;
    const Song& s = (*songs)[static_cast<std::size_t>(e.song)];
    // A song the loader would refuse (no lines, bad tempo) has no beats.
    double spb = spbOf(s);
    float loop = s.loopBeats();
    // The negated comparisons also catch NaN, and a tempo of 0 shows up here as an infinite beat
    // length.
    if (s.lines.empty() || !(spb > 0) || !std::isfinite(spb) || !(loop > 0) || !std::isfinite(loop))
        return nullptr;
    return &s;
}

// Scanning from the back makes the later of two entries with equal starts win. A NaN time fails
// the first test and gives null.
const Schedule::Entry* Schedule::entryAt(double t) const {
    if (entries.empty() || !(t >= entries.front().start)) return nullptr;
    for (std::size_t i = entries.size(); i-- > 0;)
        if (entries[i].start <= t) return &entries[i];
    return nullptr;
}

double Schedule::entryEnd(std::size_t i) const {
    if (i + 1 < entries.size()) return entries[i + 1].start;
    return std::numeric_limits<double>::infinity();
}

// Checks the index only, unlike songOf, so a song without lines is still returned.
const Song* Schedule::songAt(double t) const {
    const Entry* e = entryAt(t);
    if (!e || !songs || e->song < 0 || static_cast<std::size_t>(e->song) >= songs->size()) return nullptr;
    return &(*songs)[static_cast<std::size_t>(e->song)];
}

// Calls fn in ascending order for the beats in [a, b), entry by entry. Each time is computed from
// k directly instead of by adding up, so rounding does not build up. With start 10, 0.6 s per beat
// and a = 11, the quotient 1.67 rounds up to k = 2, at 11.2. The last entry has no end, so b must
// be finite.
template <class Fn>
void Schedule::forEachBeat(double a, double b, Fn&& fn) const {
    // No time lies at or after NaN (max() below would read it as the start).
    if (!songs || entries.empty() || std::isnan(a)) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        double c = entryEnd(i);
        if (a >= c || b <= e.start) continue;
        const Song* s = songOf(e);
        if (!s) continue;
        double spb = spbOf(*s);
        double loop = s->loopBeats();
        // The 1e-9 keeps a beat that lies right on a: a quotient of 5.0000000001 left by rounding
        // still gives 5 and not 6.
        double k0 = std::ceil((std::max(e.start, a) - e.start) / spb - 1e-9);
        if (!(k0 >= 0)) k0 = 0;
        // Keeps the cast below in range and k exact when it is turned back into a double.
        if (k0 > double(kMaxNumber)) continue;
        for (std::int64_t k = static_cast<std::int64_t>(k0);; ++k) {
            double t = static_cast<double>(k) * spb + e.start;
            // A beat that would land on the next entry's start is left to that entry, even when
            // rounding puts it a hair earlier; otherwise both would report it.
            if (!(t < b && t < c - 1e-9)) break;
            Beat beat;
            beat.number = addSat(e.beat, k);
            beat.time = t;
            beat.secondsPerBeat = spb;
            beat.kind = kindOf(*s, loop, k);
            fn(beat);
        }
    }
}

void Schedule::beatsIn(double a, double b, std::vector<Beat>& out) const {
    forEachBeat(a, b, [&](const Beat& beat) { out.push_back(beat); });
}

// The walk leaves out its upper bound, so the range reaches 1e-9 past t to include a beat exactly
// at t, and the comparison drops one just after it. Beats arrive in ascending order, so the last
// one written is the latest. When none is found, out is left untouched.
bool Schedule::lastBeatAtOrBefore(double t, Beat& out) const {
    bool found = false;
    forEachBeat(t - 3, t + 1e-9, [&](const Beat& beat) {
        if (beat.time <= t) {
            out = beat;
            found = true;
        }
    });
    return found;
}

Beat Schedule::beatToTime(std::int64_t n) const {
    if (!songs || entries.empty()) return Beat{};
    // A number below those of all entries is counted back from the first one: with beat 0 at 10 s
    // and 0.6 s per beat, n = -2 gives 8.8 s.
    const Entry* e = &entries.front();
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].beat <= n) {
            e = &entries[i];
            break;
        }
    }
    const Song* s = songOf(*e);
    if (!s) return Beat{};
    Beat beat;
    beat.number = n;
    beat.secondsPerBeat = spbOf(*s);
    beat.time = static_cast<double>(subSat(n, e->beat)) * beat.secondsPerBeat + e->start;
    beat.kind = 1;
    return beat;
}

LineOccurrence Schedule::lineOccurrence(const Entry& e, std::int64_t n) const {
    LineOccurrence o;
    o.counter = addSat(e.line, n);
    o.song = e.song;
    const Song* s = songOf(e);
    // Without a playable song only the counter and the song index are filled in.
    if (!s) return o;
    const std::int64_t count = static_cast<std::int64_t>(s->lines.size());
    const std::int64_t loops = floorDiv(n, count);
    std::int64_t rem = n % count;
    // The remainder takes the sign of n, so it is moved into 0..count-1 to match the floored loop
    // count.
    if (rem < 0) rem += count;
    const std::size_t index = static_cast<std::size_t>(rem);
    const double spb = spbOf(*s);
    double g = static_cast<double>(s->loopBeats()) * static_cast<double>(loops);
    g += s->beatsBeforeLine(index);
    const Line& line = s->lines[index];
    o.line = static_cast<std::int32_t>(index);
    o.part = static_cast<std::int32_t>(line.part);
    o.secondsPerBeat = spb;
    o.start = g * spb + e.start;
    o.end = static_cast<double>(line.beats) * spb + o.start;
    o.firstNote = static_cast<double>(line.firstNote) * spb + o.start;
    o.lastNoteEnd = static_cast<double>(line.lastNoteEnd) * spb + o.start;
    // Line lengths may be fractional, so a line can start between beats; its number is then the
    // nearest whole beat.
    o.beat = addSat(e.beat, roundWhole(g));
    return o;
}

template <class Fn>
void Schedule::forEachLine(double a, double b, Fn&& fn) const {
    if (!songs || entries.empty()) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const Song* s = songOf(e);
        if (!s) continue;
        double d = entryEnd(i);
        if (a >= d || b <= e.start) continue;
        const double spb = spbOf(*s);
        const double loopBeats = s->loopBeats();
        const double loopSeconds = loopBeats * spb;
        const double from = std::max(e.start, a) - e.start;
        double loops = std::floor(from / loopSeconds);
        std::int64_t first = 0;
        if (loops > 0) {
            first = mulSat(toWhole(loops), static_cast<std::int64_t>(s->lines.size()));
            // Straight to the line holding the time; one line earlier, so a
            // rounding at a line boundary never skips the one that holds it.
            const double into = from / spb - loops * loopBeats;
            const std::size_t line = s->lineAtBeat(into);
            first = addSat(first, static_cast<std::int64_t>(line));
        } else if (from > 0) {
            first = static_cast<std::int64_t>(s->lineAtBeat(from / spb));
        }
        if (first > 0) first = subSat(first, 1);
        // The bound also ends the walk when b and d are both infinite.
        for (std::int64_t j = 0; j < 4096; ++j) {
            LineOccurrence o = lineOccurrence(e, addSat(first, j));
            // Starts do not go down as j grows, so the first one past either limit ends this
            // entry. A line that starts before d but runs over it is reported with its full end.
            if (o.start >= b || o.start >= d) break;
            // Drops the extra line stepped back to above when it is already over at a.
            if (o.end > a && !fn(o)) return;
        }
    }
}

void Schedule::linesIn(double a, double b, std::vector<LineOccurrence>& out) const {
    forEachLine(a, b, [&](const LineOccurrence& o) {
        out.push_back(o);
        return true;
    });
}

// The latest entry numbered at or below c is the only candidate, so n is never negative here.
bool Schedule::lineAtCounter(std::int64_t c, LineOccurrence& out) const {
    if (!songs) return false;
    for (std::size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        if (e.line > c) continue;
        if (!songOf(e)) return false;
        out = lineOccurrence(e, subSat(c, e.line));
        // The song may have been switched before this line came up. out is already filled by then,
        // so it counts only when the result is true.
        return entryEnd(i) > out.start;
    }
    return false;
}

// Before the first entry the answer is that entry's start, and without entries it is t. Otherwise
// the first start at or after t within 120 s wins, then the end of the line running at t, for when
// no further line starts, and last t itself. The 1e-6 lets a boundary count when t has just passed
// it by rounding.
double Schedule::nextLineStart(double t) const {
    if (!entryAt(t)) return entries.empty() ? t : entries.front().start;
    bool haveStart = false, haveEnd = false;
    double start = t, end = t;
    forEachLine(t, t + 120, [&](const LineOccurrence& o) {
        if (o.start >= t - 1e-6) {
            haveStart = true;
            start = o.start;
            return false;
        }
        if (!haveEnd && o.end >= t - 1e-6) {
            haveEnd = true;
            end = o.end;
        }
        return true;
    });
    if (haveStart) return start;
    if (haveEnd) return end;
    return t;
}

void Schedule::reset(std::int32_t songIndex, double t) {
    entries.assign(1, Entry{songIndex, t, 0, 0});
}

void Schedule::switchTo(std::int32_t songIndex, double t) {
    // A start that is not a time would stop every entry before it.
    if (!std::isfinite(t)) return;
    if (entries.empty()) {
        reset(songIndex, t);
        return;
    }
    while (entries.size() >= 2 && entries.back().start >= t) entries.pop_back();
    // The entry whose numbering is carried on. If its song is not playable, the new entry simply
    // takes over its beat and line numbers.
    const Entry p = entries.back();
    Entry next{songIndex, t, p.beat, p.line};
    const Song* s = songOf(p);
    if (s) {
        const double spb = spbOf(*s);
        const double rel = t - p.start;
        next.beat = addSat(p.beat, roundWhole(rel / spb));
        const double loop = s->loopBeats();
        // The 1e-9 makes a switch right at the end of a loop count as a full loop.
        const double loops = std::floor(rel / (loop * spb) + 1e-9);
        std::int64_t h = mulSat(toWhole(loops), static_cast<std::int64_t>(s->lines.size()));
        double lineStart = loops * loop * spb + p.start;
        // Counts the lines begun before t, so a line that is cut short still uses up its number.
        // With lines of 9.6 s, a switch after 20 s gives 3, while one at 19.2 s gives 2, because
        // the line due at that moment has not begun.
        for (const Line& line : s->lines) {
            if (!(lineStart < t - 1e-6)) break;
            h = addSat(h, 1);
            lineStart += static_cast<double>(line.beats) * spb;
        }
        next.line = addSat(p.line, h);
    }
    // The one entry left may start at or after t: the new song replaces it,
    // numbered on from it, so the entries stay ascending (peers drop an entry
    // that goes back in time).
    if (entries.back().start >= t) entries.pop_back();
    entries.push_back(next);
}

// Bad entries are dropped one by one and the rest are kept. The list must not be this schedule's
// own entries, which are cleared first.
void Schedule::setEntries(const std::vector<Entry>& list) {
    entries.clear();
    for (const Entry& e : list) {
        if (e.song < 0) continue;
        // Without a song list there is no upper bound to test; songOf checks the index again on
        // use.
        if (songs && static_cast<std::size_t>(e.song) >= songs->size()) continue;
        if (!std::isfinite(e.start) || std::fabs(e.start) > kMaxStart) continue;
        if (e.beat > kMaxNumber || e.beat < -kMaxNumber) continue;
        if (e.line > kMaxNumber || e.line < -kMaxNumber) continue;
        // Compared with the last entry kept, not the last one listed; equal starts pass.
        if (!entries.empty() && e.start < entries.back().start) continue;
        entries.push_back(e);
    }
}

}  // namespace song
