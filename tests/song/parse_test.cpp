/*
 * Checks the song text parser and its small helpers for pitches, syllables and number reading.
 * Tables pair a text with the exact message or values expected, so a changed wording or limit
 * shows up here. A failed parse must leave the caller's song untouched, while a successful one
 * replaces it. The later cases cover the process locale and the upper limits on lines, notes and
 * loop length.
 */
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song/song.hpp"

namespace {

// One rejected text and the full message it must produce.
struct Failure {
    const char* text;
    const char* error;
};

// Every message of the parser, with the line prefix where it has one.
const Failure kFailures[] = {
    {"# only a comment\n\n   \n", "no lines"},
    {"tempo: fast\nsolo: 4 | a | C4:4\n", "line 1: tempo must be a number"},
    {"tempo: 300\n", "line 1: tempo out of range"},
    {"tempo: 29.9\n", "line 1: tempo out of range"},
    {"tempo: nan\n", "line 1: tempo out of range"},
    {"pace: quick\n", "line 1: pace: slow, steady or brisk"},
    {"\n\nsolo: 4 | a\n", "line 3: a line is: beats | lyrics | notes"},
    {"solo: 4 | a | C4:4 | x\n", "line 1: a line is: beats | lyrics | notes"},
    {"solo: four | a | C4:4\n", "line 1: line length must be a number of beats"},
    {"solo: 0.5 | a | C4:0.5\n", "line 1: line length out of range"},
    {"solo: 33 | a | C4:4\n", "line 1: line length out of range"},
    {"solo: 4 | a | C4\n", "line 1: note 'C4': pitch:beats"},
    {"solo: 4 | a | C4:x\n", "line 1: note 'C4:x': bad length"},
    {"solo: 4 | a | C4:0\n", "line 1: note 'C4:0': length must be > 0"},
    {"solo: 4 | a | C4:-1\n", "line 1: note 'C4:-1': length must be > 0"},
    {"solo: 4 | a | H4:4\n", "line 1: note 'H4:4': bad pitch"},
    {"solo: 4 | a | 200:4\n", "line 1: note '200:4': bad pitch"},
    {"solo: 4 | a | C999999999999:4\n", "line 1: note 'C999999999999:4': bad pitch"},
    {"solo: 4 | a | r:4\n", "line 1: a line needs notes"},
    {"solo: 4 |  | \n", "line 1: a line needs notes"},
    {"solo: 4 | a b c | C4:1 D4:1\n", "line 1: 3 syllables but 2 notes"},
    {"solo: 4 | Heave ho | C4:2 D4:3\n", "line 1: the notes run past the line's 4 beats"},
    {"chorus: 2.5 | a b | C4:1 D4:2\n", "line 1: the notes run past the line's 2 beats"},
    {"color: red\n", "line 1: unknown key 'color'"},
    {"TITLE: x\nVerse: 1\n", "line 2: unknown key 'verse'"},
    {": 4\n", "line 1: unknown key ''"},
    {"title Grey Tide\n", "line 1: expected key: value"},
    // The first ':' splits, even the one of a note.
    {"solo 4 | a | C4:4\n", "line 1: unknown key 'solo 4 | a | c4'"},
    {"\xEF\xBB\xBFtitle: x\nsolo: 4 | a | C4:4\n", "line 1: unknown key '\xEF\xBB\xBFtitle'"},
    {"solo: 4 | a | C4:4\nsolo: 4 | b | C4:4\n",
     "lines 1 and 2 are both solo: the parts must take turns"},
    {"solo: 4 | a | C4:4\nchorus: 4 | b | C4:4\nsolo: 4 | c | C4:4\n",
     "lines 3 and 1 are both solo: the parts must take turns"},
    {"solo: 4 | a | C4:4\nall: 4 | b | C4:4\nchorus: 4 | c | C4:4\nchorus: 4 | d | C4:4\n",
     "lines 3 and 4 are both chorus: the parts must take turns"},
};

TEST(SongParse, EveryMessageAndTheRecordStaysUntouched) {
    for (const Failure& f : kFailures) {
        song::Song s;
        // Marker values that a failed parse must not overwrite.
        s.title = "keep";
        s.id = "id";
        std::string error;
        EXPECT_FALSE(song::parse(f.text, s, &error)) << f.text;
        EXPECT_EQ(error, f.error) << f.text;
        EXPECT_EQ(s.title, "keep");
        EXPECT_EQ(s.id, "id");
        EXPECT_TRUE(s.lines.empty());
        EXPECT_FALSE(song::parse(f.text, s, nullptr));  // no error text asked for
    }
}

TEST(SongParse, CompleteFile) {
    // Mixes what the parser tolerates: CRLF and LF line ends, upper case in keys and in the pace,
    // a unit after the tempo, and comments on their own line or after the notes.
    const char* text =
        "title: Grey Tide\r\n"
        "Tempo: 96 bpm\r\n"
        "pace: BRISK\n"
        "credit: trad.\n"
        "# the chorus answers\n"
        "solo: 4 | Oh, the wind is | C4:1 D4:1 E4:1 r:0.5 E4:0.5 # gusty\n"
        "chorus: 4 | Haul a- way | G4:2 E4:1 C4:1\n";
    song::Song s;
    // Parsing text clears the id, since only loading from a file supplies one.
    s.id = "stale";
    std::string error;
    ASSERT_TRUE(song::parse(text, s, &error)) << error;
    EXPECT_EQ(s.title, "Grey Tide");
    EXPECT_EQ(s.credit, "trad.");
    EXPECT_EQ(s.id, "");
    EXPECT_FLOAT_EQ(s.tempo, 96);
    EXPECT_EQ(s.pace, song::Pace::Brisk);
    ASSERT_EQ(s.lines.size(), 2u);
    const song::Line& a = s.lines[0];
    EXPECT_EQ(a.part, song::Part::Solo);
    EXPECT_EQ(a.syllables, (std::vector<std::string>{"Oh,", "the", "wind", "is"}));
    ASSERT_EQ(a.notes.size(), 4u);
    // The notes before it take 1 + 1 + 1 beats and the rest 0.5, so it starts at 3.5. The rest
    // moves the time on but uses up no syllable, so this fourth note gets syllable 3.
    EXPECT_FLOAT_EQ(a.notes[3].start, 3.5f);
    EXPECT_FLOAT_EQ(a.notes[3].pitch, 64);
    EXPECT_EQ(a.notes[3].syllable, 3);
    EXPECT_FLOAT_EQ(a.lastNoteEnd, 4);
    // The hyphen of "a-" only marks a split word and vanishes when the syllables are joined.
    EXPECT_EQ(s.lines[1].displayText(), "Haul away");
    EXPECT_FLOAT_EQ(s.loopBeats(), 8);
    EXPECT_FLOAT_EQ(s.secondsPerBeat(), 60.0f / 96.0f);
}

TEST(SongParse, AcceptedLines) {
    struct Case {
        const char* text;
        std::size_t notes;
        float firstNote, lastNoteEnd;
    };
    // Edge cases of one line. Rests shift firstNote but do not extend lastNoteEnd, a lone "-"
    // counts as a syllable with its own note, and 2 + 2.0005 beats pass in a line of 4 because a
    // tiny overrun is tolerated and kept as it is.
    const Case cases[] = {
        {"solo: 4 | Heave | C4:4 # the end", 1, 0, 4},
        {"solo: 4 | Heave ho | C4:2 r:1 D4:1", 2, 0, 4},
        {"solo: 4 | Heave ho | r:1 C4:1 D4:1", 2, 1, 3},
        {"chorus: 2.5 | a b | C4:1 D4:1.5", 2, 0, 2.5f},
        {"solo: 4 | a b | C4:2 D4:2.0005", 2, 0, 4.0005f},
        {"all: 4 | a - b | C4:1 D4:1 E4:1", 3, 0, 3},
        {"solo: 32 | a | C4:32", 1, 0, 32},
        {"solo: 1 | a | R:0.5 C4:0.5", 1, 0.5f, 1},
    };
    for (const Case& c : cases) {
        song::Song s;
        std::string error;
        ASSERT_TRUE(song::parse(c.text, s, &error)) << c.text << ": " << error;
        EXPECT_EQ(s.title, "Untitled");
        ASSERT_EQ(s.lines.size(), 1u);
        EXPECT_EQ(s.lines[0].notes.size(), c.notes) << c.text;
        EXPECT_FLOAT_EQ(s.lines[0].firstNote, c.firstNote) << c.text;
        EXPECT_FLOAT_EQ(s.lines[0].lastNoteEnd, c.lastNoteEnd) << c.text;
    }
    song::Song s;
    ASSERT_TRUE(song::parse("solo: 4 | Heave | F#4:4", s, nullptr));
    // The '#' of a sharp does not start a comment, although a '#' after a space does in the table
    // above.
    EXPECT_FLOAT_EQ(s.lines[0].notes[0].pitch, 66);
    // Both ends of the tempo range are allowed and the later value wins. Spaces around the bars
    // are optional, and "all" lines may follow each other, unlike solo or chorus.
    ASSERT_TRUE(song::parse("tempo: 30\ntempo: 240\nall: 4|a|C4:4\nall: 4|b|C4:4", s, nullptr));
    EXPECT_FLOAT_EQ(s.tempo, 240);
    ASSERT_TRUE(song::parse("title: a\ntitle: b: c\nsolo: 4 | a | C4:4\nchorus: 4 | b | C4:4", s, nullptr));
    // Only the first ':' separates key from value, so a title may contain more of them. A repeated
    // title replaces the earlier one.
    EXPECT_EQ(s.title, "b: c");
}

TEST(SongParse, Pitches) {
    // A pitch of -1 means that the text is refused.
    struct Case {
        const char* text;
        float pitch;
    };
    // Note names follow 12 * (octave + 1) + step, so C4 is 12 * 5 + 0 = 60 and G9 is 127, the
    // highest allowed. G#9 would be 128 and Cb-1 would be -1, so both are refused. Only a lower
    // case b is a flat, hence CB4 fails while b4 is the note B. Text after a complete number or
    // note name is ignored.
    const Case cases[] = {
        {"C4", 60},  {"c4", 60},   {"A4", 69},    {"Bb3", 58},   {"F#4", 66},  {"C-1", 0},
        {"Cb4", 59}, {"60.5", 60.5f}, {"62.5abc", 62.5f}, {" G9 ", 127}, {"C+4", 60}, {"0", 0},
        {"CB4", -1}, {"C", -1},     {"D#", -1},    {"H4", -1},    {"Cb-1", -1}, {"G#9", -1},
        {"127.5", -1}, {"1e39", -1}, {"C4x", 60},  {"", -1},      {"b4", 71},   {"Cbb4", -1},
        {"nan", -1}, {"inf", -1},   {"C99999999999999999999", -1}, {"C-99999999999999999999", -1},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(song::parsePitch(c.text), c.pitch) << c.text;
}

TEST(SongParse, SyllablesAndDisplay) {
    using V = std::vector<std::string>;
    // A '-' or '=' ends its syllable and stays attached to it, so the display functions can later
    // tell the two apart. Standing alone, or following another hyphen, it becomes a syllable of
    // its own.
    EXPECT_EQ(song::splitSyllables("heave-ho"), (V{"heave-", "ho"}));
    EXPECT_EQ(song::splitSyllables("rol=ling"), (V{"rol=", "ling"}));
    EXPECT_EQ(song::splitSyllables(" a - b\t"), (V{"a", "-", "b"}));
    EXPECT_EQ(song::splitSyllables("a--b"), (V{"a-", "-", "b"}));
    EXPECT_TRUE(song::splitSyllables(" \t ").empty());

    song::Line line;
    line.syllables = {"heave-", "ho"};
    EXPECT_EQ(line.displayText(), "heaveho");
    line.syllables = {"rol=", "ling", "home="};
    // Inside a word '=' shows as a real hyphen, and at the end of the line it is dropped.
    EXPECT_EQ(line.displayText(), "rol-ling home");
    line.syllables = {};
    EXPECT_EQ(line.displayText(), "");
    // Shown singly, a syllable keeps its hyphen, and '=' turns into one.
    EXPECT_EQ(song::syllableText("rol="), "rol-");
    EXPECT_EQ(song::syllableText("heave-"), "heave-");
    EXPECT_EQ(song::trim(" \t\r\nx y\v\f "), "x y");
    // Only ASCII letters change; the two bytes of a UTF-8 letter pass through unaltered.
    EXPECT_EQ(song::toLower("TeMpO\xC3\x89"), "tempo\xC3\x89");
}

// A French desktop must not turn "96.5" into 96.
TEST(SongParse, NumbersIgnoreTheProcessLocale) {
    // Systems spell the same locale in different ways, so several names are tried until setlocale
    // accepts one.
    const char* names[] = {"fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.utf8", "de_DE.utf8"};
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n))) break;
    if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
    song::Song s;
    bool ok = song::parse("tempo: 96.5\nsolo: 2.5 | a | 60.5:2.5\n", s, nullptr);
    // Restored before any assertion, because a failed ASSERT leaves the test at once and later
    // tests would then run with the decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(s.tempo, 96.5f);
    EXPECT_FLOAT_EQ(s.lines[0].beats, 2.5f);
    EXPECT_FLOAT_EQ(s.lines[0].notes[0].pitch, 60.5f);
}

}  // namespace

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// n lines for all, each of `beats` beats holding one note of `sung` beats.
std::string allLines(int n, int beats, int sung) {
    // The part is "all" because it is the one that may repeat on neighbouring lines; many solo
    // lines would fail the turn-taking rule first.
    return repeat("all: " + std::to_string(beats) + " | la | C4:" + std::to_string(sung) + "\n", n);
}

std::string notes(int n) {
    return "solo: 32 | " + repeat("la ", n) + "| " + repeat("C4:0.25 ", n) + "\n";
}

TEST(SongParse, CapsSitAboveTheShippedSongs) {
    // At tempo 60 a beat is a second.
    const struct {
        // Each limit is tried at its exact value, which passes, and one step above. 15 lines of 32
        // beats last 480 s, and one more beat makes 481. For the sung time, 12 * 30 = 360 passes
        // and 11 * 30 + 31 = 361 fails, while that loop lasts only 384 s and so stays below the
        // other limit.
        std::string text;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {allLines(128, 1, 1), nullptr},
        {allLines(129, 1, 1), "line 129: more than 128 lines"},
        {notes(64), nullptr},
        {notes(65), "line 1: more than 64 notes in one line"},
        {"tempo: 60\n" + allLines(15, 32, 1), nullptr},
        {"tempo: 60\n" + allLines(15, 32, 1) + allLines(1, 1, 1), "one loop lasts 481 s, more than 480"},
        {"tempo: 60\n" + allLines(12, 32, 30), nullptr},
        {"tempo: 60\n" + allLines(11, 32, 30) + allLines(1, 32, 31), "one loop sings for 361 s, more than 360"},
    };
    for (const auto& c : cases) {
        song::Song s;
        std::string error;
        const bool ok = song::parse(c.text, s, &error);
        // Accepted texts end here, since the checks below apply to refused ones.
        if (!c.error) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(s.lines.empty()) << "the record stays untouched";
    }
}

}  // namespace
