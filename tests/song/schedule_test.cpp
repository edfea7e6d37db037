/*
 * Drives song::Schedule over small songs whose beat and line times can be worked out by hand, then
 * compares its answers with those figures. The main fixture holds two songs and a schedule that
 * points at them; the tests write its entries directly or go through reset, switchTo and
 * setEntries, and then ask for beats, lines and times. Time windows are half open throughout: what
 * starts at the end of a window belongs to the next one. The later tests feed it empty schedules,
 * unusable entries and extreme numbers, and a last one runs a song of thousands of lines.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "song/schedule.hpp"

namespace {

song::Line makeLine(song::Part part, float beats) {
    song::Line line;
    line.part = part;
    line.beats = beats;
    line.syllables = {"a"};
    song::Note note;
    note.start = 0.5f;
    note.length = beats - 1;
    line.notes = {note};
    line.firstNote = 0.5f;
    line.lastNoteEnd = beats - 0.5f;
    return line;
}

// Lines alternate Solo and Chorus, starting with Solo at index 0. The song's index() is not called
// here, so the tests built on this run without the cached sums unless they call it themselves.
song::Song makeSong(float tempo, std::vector<float> beats) {
    song::Song s;
    s.tempo = tempo;
    for (std::size_t i = 0; i < beats.size(); ++i)
        s.lines.push_back(makeLine(i % 2 ? song::Part::Chorus : song::Part::Solo, beats[i]));
    return s;
}

// Tempo 120 (0.5 s a beat), lines of 8 and 4 beats (12-beat loop), one entry
// {song 0, start 10, beat 100, line 7}; song 1 runs at 60.
class ScheduleTest : public ::testing::Test {
protected:
    // Must be declared before the schedule, which takes the address of this vector. Because it
    // holds the vector and not its elements, a test may replace a song or append one and the
    // schedule sees the change.
    std::vector<song::Song> songs{makeSong(120, {8, 4}), makeSong(60, {4, 4})};
    song::Schedule schedule{&songs};
    // Assigned straight to the field, so the checks in setEntries play no part. The order is song,
    // start in seconds, beat number and line counter at that start.
    void SetUp() override { schedule.entries = {{0, 10.0, 100, 7}}; }

    std::vector<song::Beat> beats(double a, double b) const {
        std::vector<song::Beat> out;
        schedule.beatsIn(a, b, out);
        return out;
    }
    std::vector<song::LineOccurrence> lines(double a, double b) const {
        std::vector<song::LineOccurrence> out;
        schedule.linesIn(a, b, out);
        return out;
    }
};

TEST_F(ScheduleTest, BeatsWithTheirKinds) {
    // Six seconds at 0.5 s a beat give beats 100 to 111; beat 112 falls exactly on 16 and is left
    // out.
    std::vector<song::Beat> got = beats(10, 16);
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].number, 100 + std::int64_t(i));
        EXPECT_DOUBLE_EQ(got[i].time, 10.0 + 0.5 * double(i));
        EXPECT_DOUBLE_EQ(got[i].secondsPerBeat, 0.5);
        // Kind 3 marks the first beat of a line (offsets 0 and 8), kind 2 the beat four into the
        // 8-beat line, and kind 1 the rest.
        int want = i == 0 || i == 8 ? 3 : i == 4 ? 2 : 1;
        EXPECT_EQ(got[i].kind, want) << "beat " << got[i].number;
    }
    // Nothing sounds before the entry starts, and its first beat at exactly 10 lies outside a
    // window that ends there.
    EXPECT_TRUE(beats(9, 10).empty());
    std::vector<song::Beat> next = beats(16, 16.1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, 112);
    EXPECT_EQ(next[0].kind, 3);  // the second loop begins
}

TEST_F(ScheduleTest, LastBeatAndBeatToTime) {
    song::Beat b;
    EXPECT_FALSE(schedule.lastBeatAtOrBefore(9.99, b));
    // 1.7 s after the start is 3.4 beats, rounded down to beat 103 at 11.5 s. Asking at exactly
    // 11.5 must give the same beat, not the one before.
    ASSERT_TRUE(schedule.lastBeatAtOrBefore(11.7, b));
    EXPECT_EQ(b.number, 103);
    EXPECT_DOUBLE_EQ(b.time, 11.5);
    ASSERT_TRUE(schedule.lastBeatAtOrBefore(11.5, b));
    EXPECT_EQ(b.number, 103);
    EXPECT_DOUBLE_EQ(schedule.beatToTime(103).time, 11.5);
    // Unlike lastBeatAtOrBefore, beatToTime extends backwards past the first entry: ten beats
    // before beat 100 is 10 - 10 * 0.5 = 5 s.
    EXPECT_DOUBLE_EQ(schedule.beatToTime(90).time, 5.0);
    EXPECT_EQ(schedule.beatToTime(90).number, 90);
}

TEST_F(ScheduleTest, LinesAndCounters) {
    std::vector<song::LineOccurrence> got = lines(10, 16);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].counter, 7);
    EXPECT_EQ(got[0].line, 0);
    EXPECT_EQ(got[0].part, 0);
    EXPECT_DOUBLE_EQ(got[0].start, 10);
    EXPECT_DOUBLE_EQ(got[0].end, 14);
    // Note positions are in beats from the line's start, so 0.5 beats becomes 10.25 s and 7.5
    // beats becomes 13.75 s.
    EXPECT_DOUBLE_EQ(got[0].firstNote, 10.25);
    EXPECT_DOUBLE_EQ(got[0].lastNoteEnd, 13.75);
    EXPECT_EQ(got[0].beat, 100);
    EXPECT_EQ(got[1].counter, 8);
    EXPECT_EQ(got[1].line, 1);
    EXPECT_EQ(got[1].part, 1);
    EXPECT_DOUBLE_EQ(got[1].start, 14);
    EXPECT_DOUBLE_EQ(got[1].end, 16);
    EXPECT_EQ(got[1].beat, 108);

    got = lines(15, 17);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].counter, 8);
    EXPECT_EQ(got[1].counter, 9);
    EXPECT_EQ(got[1].line, 0);
    EXPECT_DOUBLE_EQ(got[1].start, 16);
    EXPECT_DOUBLE_EQ(got[1].end, 20);
    EXPECT_EQ(got[1].beat, 112);

    song::LineOccurrence o;
    ASSERT_TRUE(schedule.lineAtCounter(9, o));
    EXPECT_DOUBLE_EQ(o.start, 16);
    EXPECT_DOUBLE_EQ(o.end, 20);
    // The entry's numbering begins at 7, so no line carries counter 6.
    EXPECT_FALSE(schedule.lineAtCounter(6, o));

    EXPECT_DOUBLE_EQ(schedule.nextLineStart(11), 14);
    // A line starting exactly at the given time counts as the next one; before the song the answer
    // is its first line.
    EXPECT_DOUBLE_EQ(schedule.nextLineStart(14), 14);
    EXPECT_DOUBLE_EQ(schedule.nextLineStart(5), 10);
    EXPECT_EQ(schedule.songAt(9.9), nullptr);
    EXPECT_EQ(schedule.songAt(10), &songs[0]);
}

TEST_F(ScheduleTest, SecondEntryTakesOver) {
    schedule.entries.push_back({1, 13.0, 106, 8});
    std::vector<song::Beat> got = beats(12, 14);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].number, 104);
    EXPECT_EQ(got[1].number, 105);
    EXPECT_EQ(got[2].number, 106);
    EXPECT_DOUBLE_EQ(got[2].time, 13);
    // In the first song beat 106 would be an ordinary beat inside the 8-beat line. Kind 3 shows
    // that it comes from the new song, and that it is reported once, not by both entries.
    EXPECT_EQ(got[2].kind, 3);
    EXPECT_DOUBLE_EQ(got[2].secondsPerBeat, 1.0);
    EXPECT_DOUBLE_EQ(schedule.entryEnd(0), 13);
    EXPECT_TRUE(std::isinf(schedule.entryEnd(1)));
    EXPECT_EQ(schedule.songAt(13.5), &songs[1]);
    // Beat 107 is timed by the entry that owns it: 13 + 1.0 s, where the first song's tempo would
    // give 13.5.
    EXPECT_DOUBLE_EQ(schedule.beatToTime(107).time, 14);

    std::vector<song::LineOccurrence> occ = lines(12, 14);
    ASSERT_EQ(occ.size(), 2u);  // the first song's line cut short, then the new song
    EXPECT_EQ(occ[0].counter, 7);
    EXPECT_EQ(occ[1].counter, 8);
    EXPECT_EQ(occ[1].song, 1);
    EXPECT_DOUBLE_EQ(occ[1].start, 13);
}

TEST_F(ScheduleTest, FractionalLinesAndSinglePrecisionTempo) {
    songs[0] = makeSong(120, {2.5f, 1.5f});
    std::vector<song::Beat> got = beats(10, 12);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].kind, 3);
    EXPECT_EQ(got[3].kind, 1);  // beat 3 lies inside the second line, which starts at 2.5
    std::vector<song::LineOccurrence> occ = lines(10, 12);
    ASSERT_EQ(occ.size(), 2u);
    EXPECT_DOUBLE_EQ(occ[1].start, 11.25);
    EXPECT_EQ(occ[1].beat, 103);  // 2.5 rounds away from zero

    songs[0].tempo = 100;
    // 60 / 100 is worked out in single precision and then widened, so the result is exactly the
    // double value of 0.6f. The exact comparison would fail if the division were done in double.
    EXPECT_EQ(schedule.beatToTime(101).secondsPerBeat, 0.6000000238418579);
    EXPECT_EQ(songs[0].secondsPerBeat(), 0.6f);
}

TEST_F(ScheduleTest, SwitchCarriesTheNumberingOn) {
    schedule.switchTo(1, 15);
    ASSERT_EQ(schedule.entries.size(), 2u);
    EXPECT_EQ(schedule.entries[1], (song::Schedule::Entry{1, 15.0, 110, 9}));
    song::LineOccurrence o;
    ASSERT_TRUE(schedule.lineAtCounter(9, o));
    EXPECT_EQ(o.song, 1);
    EXPECT_DOUBLE_EQ(o.start, 15);

    // An earlier switch replaces the later entry.
    schedule.switchTo(1, 12);
    ASSERT_EQ(schedule.entries.size(), 2u);
    EXPECT_EQ(schedule.entries[1], (song::Schedule::Entry{1, 12.0, 104, 8}));

    // In the third loop: lines 7..11 started at 10, 14, 16, 20 and 22 s.
    schedule.entries = {{0, 10.0, 100, 7}};
    schedule.switchTo(1, 25);
    EXPECT_EQ(schedule.entries[1], (song::Schedule::Entry{1, 25.0, 130, 12}));

    schedule.reset(1, 3);
    EXPECT_EQ(schedule.entries, (std::vector<song::Schedule::Entry>{{1, 3.0, 0, 0}}));
    schedule.entries.clear();
    // With no entry to carry on from, the numbering starts at zero, just as after reset.
    schedule.switchTo(0, 4);
    EXPECT_EQ(schedule.entries, (std::vector<song::Schedule::Entry>{{0, 4.0, 0, 0}}));
}

// A switch before the song has begun must leave a list that a peer taking
// it over keeps whole.
TEST_F(ScheduleTest, SwitchBeforeTheOnlyEntryKeepsTheListAscending) {
    struct Case {
        double t;
        song::Schedule::Entry want;
    };
    // At 7 s the line of the loop before starts at 4 s (counter 5), so the
    // new song's first line is counter 6; its beat is 100 - 6.
    const Case cases[] = {{7.0, {1, 7.0, 94, 6}}, {10.0, {1, 10.0, 100, 7}}};
    // In the 10 s case the switch falls on the entry's own start. The old song has sung nothing,
    // so its entry is replaced and the new one keeps counter 7 instead of moving on to 8.
    for (const Case& c : cases) {
        schedule.entries = {{0, 10.0, 100, 7}};
        schedule.switchTo(1, c.t);
        EXPECT_EQ(schedule.entries, (std::vector<song::Schedule::Entry>{c.want})) << c.t;
        song::Schedule peer{&songs};
        peer.setEntries(schedule.entries);
        // setEntries drops entries that are out of order, so equality here proves that the list
        // survives the handover whole.
        EXPECT_EQ(peer.entries, schedule.entries) << c.t;
        EXPECT_EQ(schedule.songAt(c.t + 0.5), &songs[1]) << c.t;
    }
    // A time that is not a time changes nothing.
    schedule.entries = {{0, 10.0, 100, 7}, {1, 20.0, 120, 9}};
    const std::vector<song::Schedule::Entry> before = schedule.entries;
    schedule.switchTo(0, std::numeric_limits<double>::quiet_NaN());
    schedule.switchTo(0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(schedule.entries, before);
}

TEST_F(ScheduleTest, EmptyScheduleAnswersNothing) {
    song::Schedule empty{&songs};
    song::Schedule noSongs;
    noSongs.entries = {{0, 0.0, 0, 0}};
    // Two ways to have nothing to play: songs without entries, and an entry without a song list to
    // look it up in.
    for (const song::Schedule* s : {&empty, &noSongs}) {
        std::vector<song::Beat> b;
        std::vector<song::LineOccurrence> l;
        s->beatsIn(0, 100, b);
        s->linesIn(0, 100, l);
        EXPECT_TRUE(b.empty());
        EXPECT_TRUE(l.empty());
        song::Beat beat;
        EXPECT_FALSE(s->lastBeatAtOrBefore(5, beat));
        EXPECT_EQ(s->beatToTime(5).number, 0);
        EXPECT_EQ(s->songAt(5), nullptr);
        song::LineOccurrence o;
        EXPECT_FALSE(s->lineAtCounter(0, o));
    }
    // With no line to come, the given time itself is returned.
    EXPECT_DOUBLE_EQ(empty.nextLineStart(7), 7);
}

// Entries arrive from the host in every lobby state.
TEST_F(ScheduleTest, HostEntriesAreChecked) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // A refused entry is skipped without ending the list or affecting the order check: the last
    // one is kept although 1e300 came before it. Order is judged against the entries kept so far,
    // so 5.0 fails after 10.0.
    schedule.setEntries({
        {0, 10.0, 100, 7},
        {1, nan, 0, 0},
        {1, inf, 0, 0},
        {1, -inf, 0, 0},
        {1, 1e300, 0, 0},
        {2, 20.0, 0, 0},   // no such song
        {-1, 20.0, 0, 0},
        {1, 5.0, 0, 0},    // out of order
        {1, 30.0, big, 0},
        {1, 30.0, 0, -big},
        {1, 30.0, 140, 20},
    });
    EXPECT_EQ(schedule.entries, (std::vector<song::Schedule::Entry>{{0, 10.0, 100, 7}, {1, 30.0, 140, 20}}));
    schedule.setEntries({});
    EXPECT_TRUE(schedule.entries.empty());
}

// Whatever the entries or times, no query may overflow or convert an
// out-of-range double (the sanitizer build checks).
TEST_F(ScheduleTest, HostileValuesStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int64_t maxI = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minI = std::numeric_limits<std::int64_t>::min();
    songs.push_back(makeSong(0, {4}));  // a tempo the loader would refuse
    songs.push_back(song::Song{});      // no lines
    // Written directly so that values setEntries would refuse reach the queries. Song 2 has tempo
    // 0, song 3 has no lines and song 9 does not exist; the beat and line numbers sit at both ends
    // of the integer range.
    schedule.entries = {{0, -1e300, maxI, minI}, {3, 0.0, 0, 0}, {2, 1.0, 0, 0}, {0, 1e300, minI, maxI}, {9, 2e300, 0, 0}};
    std::vector<song::Beat> b;
    std::vector<song::LineOccurrence> l;
    song::Beat beat;
    song::LineOccurrence o;
    // The results are mostly ignored, as these calls need only stay defined. At 1e15 a double
    // still resolves the two-second window, while at 1e300 adding 2 changes nothing and the window
    // is empty.
    for (double t : {nan, 0.0, 1e15, 1e300, -1e300}) {
        schedule.beatsIn(t, t + 2, b);
        schedule.linesIn(t, t + 2, l);
        schedule.lastBeatAtOrBefore(t, beat);
        schedule.nextLineStart(t);
        schedule.songAt(t);
    }
    for (std::int64_t n : {maxI, minI, std::int64_t(0), maxI - 1, minI + 1}) {
        schedule.beatToTime(n);
        schedule.lineAtCounter(n, o);
        schedule.lineOccurrence(schedule.entries[0], n);
        schedule.lineOccurrence(schedule.entries[3], n);
    }
    for (double t : {nan, 1e300, -1e300, 5.0}) {
        // A fresh copy for each time, so every first switch meets the extreme entries; the second
        // switch then works on what the first one left.
        song::Schedule copy = schedule;
        copy.switchTo(0, t);
        copy.switchTo(2, t);
    }
    EXPECT_LE(b.size(), 64u);

    // No beat or line lies at or after NaN.
    schedule.entries = {{0, 10.0, 100, 7}};
    b.clear();
    l.clear();
    schedule.beatsIn(nan, 20, b);
    schedule.linesIn(nan, 20, l);
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(l.empty());
}

// Singer 1 takes line part 0, singer 2 takes part 1, and both take part 2. The singer value is not
// a set of bits: 3 sings nothing, not both parts.
TEST(SingsPart, WhoSingsWhichLine) {
    struct Case {
        std::uint8_t singer;
        std::int32_t linePart;
        bool sings;
    };
    const Case cases[] = {
        {0, 0, false}, {0, 1, false}, {0, 2, false},  // no part sings nothing
        {1, 0, true},  {1, 1, false}, {1, 2, true},
        {2, 0, false}, {2, 1, true},  {2, 2, true},
        {3, 2, false}, {1, 3, false}, {2, -1, false},  // unknown values
    };
    for (const Case& c : cases)
        EXPECT_EQ(song::singsPart(c.singer, c.linePart), c.sings) << int(c.singer) << " " << c.linePart;
}

}  // namespace

namespace {

TEST(ScheduleLines, LookupsStartAtTheLineHoldingTheTime) {
    // Far more lines than a file may have: a song made in code, one second
    // a line; both with the cached sums and without them.
    std::vector<song::Song> songs(1);
    songs[0].tempo = 60;
    for (int i = 0; i < 5000; ++i) songs[0].lines.push_back(makeLine(song::Part::All, i % 3 ? 1.0f : 2.0f));
    for (const bool indexed : {false, true}) {
        // Called only once the lines are complete. The pass without it has to come first, because
        // the song stays indexed afterwards.
        if (indexed) songs[0].index();
        song::Schedule schedule(&songs);
        schedule.reset(0, 10.0);
        const double loop = 5000 + 1667;  // every third line lasts two beats
        for (const double t : {10.0 + 4500 + 1500 + 0.25, 10.0 + loop + 6000.5, 10.0 + 3 * loop + 4.5}) {
            std::vector<song::LineOccurrence> out;
            schedule.linesIn(t, t + 0.01, out);
            ASSERT_EQ(out.size(), 1u) << t << (indexed ? " indexed" : "");
            EXPECT_LE(out[0].start, t);
            EXPECT_GT(out[0].end, t);
            const song::LineOccurrence same = schedule.lineOccurrence(schedule.entries[0], out[0].counter);
            // Compared exactly: finding a line by time and by counter must give the same start to
            // the last bit.
            EXPECT_EQ(same.start, out[0].start);
        }
        std::vector<song::LineOccurrence> out;
        schedule.linesIn(10.0 + 4500 + 1500 + 0.25, 10.0 + 4500 + 1500 + 0.25 + 0.01, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].line, 4500) << "beyond the 4096th line";
        // reset starts the counter at 0, so within the first loop counter and line index are
        // equal.
        EXPECT_EQ(out[0].counter, 4500);
    }
}

}  // namespace
