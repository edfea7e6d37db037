#pragma once
// Songs and the ".shanty" song-file format.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace song {

// Who sings a line.
enum class Part : std::uint8_t { Solo = 0, Chorus = 1, All = 2 };
// How a song feels; shown on the briefing screen.
enum class Pace : std::uint8_t { Slow = 0, Steady = 1, Brisk = 2 };

struct Note {
    float start = 0;          // beats from the line start
    float length = 1;         // beats, > 0
    float pitch = 69;         // MIDI note number, may carry a fraction
    std::int32_t syllable = -1;  // index of the sung syllable
};

struct Line {
    Part part = Part::Chorus;
    float beats = 4;                      // 1 to 32, fractions allowed
    std::vector<std::string> syllables;   // each keeps a trailing '-' or '='
    std::vector<Note> notes;              // time order; rests are not stored
    float firstNote = 0;                  // beats from the line start
    float lastNoteEnd = 4;                // beats from the line start

    // The syllables joined for display ("Haul", "a-", "way" -> "Haul away").
    std::string displayText() const;
};

// A song's cost at start-up grows with it (its guide voice is rendered for
// the whole loop), so the parser refuses songs past these caps. The shipped
// songs stay far below: at most 32 lines, 15 notes in a line, a 160 s loop
// and 150 s sung in it.
inline constexpr std::size_t kMaxLines = 128;
inline constexpr std::size_t kMaxNotesPerLine = 64;
inline constexpr float kMaxLoopSeconds = 480;
inline constexpr float kMaxSungSeconds = 360;

struct Song {
    std::string id;      // file stem, set by the loader
    std::string title;   // "Untitled" when the file gives none
    std::string credit;
    float tempo = 100;   // beats per minute, 30 to 240
    Pace pace = Pace::Steady;
    std::vector<Line> lines;

    // beatsBefore[i]: beats from the loop start to line i, summed in double
    // precision line by line (lines.size() + 1 values). Filled by parse;
    // code that builds or edits lines by hand calls index() afterwards.
    std::vector<double> beatsBefore;

    // Beats of one loop (sum of the line lengths, single precision).
    float loopBeats() const;
    // Beats from the loop start to line i (i <= lines.size()): the cached sum
    // when it matches the lines, else summed again.
    double beatsBeforeLine(std::size_t i) const;
    // The line holding `beats` from the loop start (0 <= beats < loop).
    std::size_t lineAtBeat(double beats) const;
    void index();
    // 60 / tempo in single precision: every peer must get the same value.
    float secondsPerBeat() const;
};

// Parses one song file's text. On failure stores "line N: message" (or the
// end-of-file message) into *error when given and leaves `out` untouched.
bool parse(std::string_view text, Song& out, std::string* error);

// "C4" -> 60, "Bb3" -> 58, "62.5" -> 62.5; -1 when bad (also when not
// finite, below 0 or above 127).
float parsePitch(std::string_view text);

// Lyric syllables: blanks and tabs separate, '-' and '=' end a syllable and
// stay on it.
std::vector<std::string> splitSyllables(std::string_view text);

// One syllable for display: a trailing '=' shows as '-'.
std::string syllableText(std::string_view syllable);

std::string trim(std::string_view text);
std::string toLower(std::string_view text);

// A song file larger than this is refused unread: the shipped songs take
// under 5 KB, and one written out to every cap above about a tenth of it.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

// Loads one file; sets out.id to the file stem. Only a regular file of at
// most kMaxFileBytes is read: "not a file", "larger than 1 MB", or "can't
// open <path>" on failure.
bool loadFile(const std::filesystem::path& path, Song& out, std::string* error);

// Loads every "*.shanty" of a folder in path order. Files that fail are
// skipped, their "<file name>: <error>" appended to *errors when given.
std::vector<Song> loadFolder(const std::filesystem::path& folder,
                             std::vector<std::string>* errors);

}  // namespace song
