#pragma once
// Which song plays from which moment of song time; every beat and every line
// occurrence is derived from the entries by arithmetic alone, so peers holding
// the same entries and song list agree on them.

#include <cstdint>
#include <vector>

#include "song/song.hpp"

namespace song {

struct Beat {
    std::int64_t number = 0;
    double time = 0;             // song time
    double secondsPerBeat = 0.6;
    // 3 first beat of a line, 2 every fourth beat inside a line, 1 otherwise.
    std::int32_t kind = 1;
};

struct LineOccurrence {
    std::int64_t counter = 0;    // global line counter
    std::int32_t song = 0;       // song index
    std::int32_t line = 0;       // line index within the song
    std::int32_t part = 1;       // the line's song::Part
    double start = 0;
    double end = 0;
    double firstNote = 0;
    double lastNoteEnd = 0;
    double secondsPerBeat = 0.6;
    std::int64_t beat = 0;       // beat number at the line start
};

// Whether a singer of `singer` (0 none, 1 solo, 2 chorus) sings a line of
// song::Part `linePart`: lines for all go to both singers.
inline bool singsPart(std::uint8_t singer, std::int32_t linePart) {
    if (linePart == static_cast<std::int32_t>(Part::All)) return singer == 1 || singer == 2;
    if (linePart == static_cast<std::int32_t>(Part::Solo)) return singer == 1;
    if (linePart == static_cast<std::int32_t>(Part::Chorus)) return singer == 2;
    return false;
}

class Schedule {
public:
    struct Entry {
        std::int32_t song = 0;   // index into the song list
        double start = 0;        // song time of the song's first line
        std::int64_t beat = 0;   // beat number at start
        std::int64_t line = 0;   // line counter at start
        bool operator==(const Entry&) const = default;
    };

    // Not owned; outlives the schedule. May be null.
    const std::vector<Song>* songs = nullptr;
    // Ascending start order.
    std::vector<Entry> entries;

    Schedule() = default;
    explicit Schedule(const std::vector<Song>* songList) : songs(songList) {}

    // The entry running at t, or null.
    const Entry* entryAt(double t) const;
    // Start of entry i + 1, or +infinity for the last one.
    double entryEnd(std::size_t i) const;
    // The song playing at t, or null.
    const Song* songAt(double t) const;

    // Appends the beats with a <= time < b. Allocates only through `out`.
    void beatsIn(double a, double b, std::vector<Beat>& out) const;
    // The latest beat at or before t (looked for within 3 s).
    bool lastBeatAtOrBefore(double t, Beat& out) const;
    // The beat numbered n (its kind is left at 1).
    Beat beatToTime(std::int64_t n) const;
    // The n-th line occurrence of an entry.
    LineOccurrence lineOccurrence(const Entry& entry, std::int64_t n) const;
    // Appends the occurrences overlapping [a, b), at most 4096 per entry.
    void linesIn(double a, double b, std::vector<LineOccurrence>& out) const;
    // The occurrence with global counter c; false when it is not scheduled.
    bool lineAtCounter(std::int64_t c, LineOccurrence& out) const;
    // The next line boundary at or after t.
    double nextLineStart(double t) const;

    // A single entry {song, t, 0, 0}.
    void reset(std::int32_t song, double t);
    // Starts another song at t, carrying beat and line numbering on.
    void switchTo(std::int32_t song, double t);
    // Replaces the entries by the valid ones of a list that may come from a
    // peer: known song, finite start of sane size, ascending order.
    void setEntries(const std::vector<Entry>& list);

private:
    const Song* songOf(const Entry& entry) const;
    template <class Fn> void forEachBeat(double a, double b, Fn&& fn) const;
    template <class Fn> void forEachLine(double a, double b, Fn&& fn) const;
};

}  // namespace song
