/*
 * Reads songs from a text of "key: value" lines and answers where each line lies in the loop.
 * parse splits the text and hands each sung line to parseLine, then checks the song as a whole,
 * and fills the result only once everything has passed, so a failure leaves the caller's song as
 * it was. loadFile adds the size limit and the id, and loadFolder gathers the files that load and
 * an error text for each that does not. Song::index stores running beat totals that the lookups
 * use; it has to run again whenever the lines change.
 */
#include "song/song.hpp"

#include "platform/read_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <system_error>

namespace song {

namespace {

// Unlike std::isspace, this does not depend on the locale and is defined for negative char values,
// such as the bytes of UTF-8 text.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strtof in the C locale whatever the process locale is, so "96.5" reads the
// same on every machine.
locale_t cLocale() {
    // Created once on first use and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Reads a number from the start of the text; text after it is ignored.
bool readNumber(std::string_view text, float& value) {
    // The view need not end in a zero byte, which strtof_l requires, hence the copy.
    std::string s(text);
    const char* begin = s.c_str();
    char* end = nullptr;
    // This also accepts "inf" and "nan", so callers must check the range, in a form that NaN
    // fails.
    float v = strtof_l(begin, &end, cLocale());
    if (end == begin) return false;
    value = v;
    return true;
}

// Carries the current line number and the error target. fail returns false so that a check can
// report and leave in one statement; error may be null.
struct Parser {
    int lineNo = 0;
    std::string* error = nullptr;

    bool fail(const std::string& message) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + message;
        return false;
    }
};

// Takes the part after the key, such as "8 | Hey ho | C4:4 D4:4": 8 beats, two syllables, and
// notes at beats 0 and 4. Each note needs its own syllable, in order.
bool parseLine(Parser& p, std::string_view value, Part part, Line& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
        std::size_t bar = value.find('|', from);
        if (bar == std::string_view::npos) {
            // The rest after the last bar is a field even when empty, so "8 | la |" has three
            // fields and fails later for its missing notes.
            fields.push_back(trim(value.substr(from)));
            break;
        }
        fields.push_back(trim(value.substr(from, bar - from)));
        from = bar + 1;
    }
    if (fields.size() != 3) return p.fail("a line is: beats | lyrics | notes");

    float beats = 0;
    if (!readNumber(fields[0], beats)) return p.fail("line length must be a number of beats");
    // Written as a negated range so that NaN is refused too.
    if (!(beats >= 1.0f && beats <= 32.0f)) return p.fail("line length out of range");

    line = Line{};
    line.part = part;
    line.beats = beats;
    line.syllables = splitSyllables(fields[1]);

    float time = 0;
    const std::string& notes = fields[2];
    std::size_t i = 0;
    // time is the position in beats within the line; notes and rests both move it on, so notes
    // never overlap.
    while (i < notes.size()) {
        while (i < notes.size() && isSpace(notes[i])) ++i;
        if (i >= notes.size()) break;
        std::size_t j = i;
        while (j < notes.size() && !isSpace(notes[j])) ++j;
        std::string token = notes.substr(i, j - i);
        i = j;

        std::size_t colon = token.find(':');
        if (colon == std::string::npos) return p.fail("note '" + token + "': pitch:beats");
        float length = 0;
        if (!readNumber(std::string_view(token).substr(colon + 1), length))
            return p.fail("note '" + token + "': bad length");
        if (!(length > 0.0f)) return p.fail("note '" + token + "': length must be > 0");
        std::string pitchText = token.substr(0, colon);
        // A rest takes up time but no syllable, and is not stored as a note.
        if (pitchText == "r" || pitchText == "R") {
            time += length;
            continue;
        }
        float pitch = parsePitch(pitchText);
        if (pitch < 0) return p.fail("note '" + token + "': bad pitch");
        Note note;
        note.start = time;
        note.length = length;
        note.pitch = pitch;
        // The note's own position, which the count check after the loop makes a valid syllable
        // index.
        note.syllable = static_cast<std::int32_t>(line.notes.size());
        if (line.notes.size() >= kMaxNotesPerLine)
            return p.fail("more than " + std::to_string(kMaxNotesPerLine) + " notes in one line");
        line.notes.push_back(note);
        time += length;
    }

    if (line.notes.empty()) return p.fail("a line needs notes");
    if (line.syllables.size() != line.notes.size())
        return p.fail(std::to_string(line.syllables.size()) + " syllables but " +
                      std::to_string(line.notes.size()) + " notes");
    // The small margin absorbs rounding in lengths such as 0.333. Rests count toward the total,
    // including one at the end; notes that stop short of the line's length are fine.
    if (!(time <= beats + 0.001f))
        return p.fail("the notes run past the line's " +
                      std::to_string(static_cast<long long>(beats)) + " beats");
    // Rests at either end are left out of the sung span: "r:1 C4:2 r:1" gives firstNote 1 and
    // lastNoteEnd 3.
    line.firstNote = line.notes.front().start;
    line.lastNoteEnd = line.notes.back().start + line.notes.back().length;
    return true;
}

// Needs only two names, since the check that calls it skips lines of Part::All.
const char* partName(Part part) { return part == Part::Solo ? "solo" : "chorus"; }

}  // namespace

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Changes only ASCII letters, so multi-byte characters pass through unchanged.
std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Reads a note name or a plain number and returns -1 for anything else or outside 0..127. A name
// is a letter, an optional # or b, and an octave: "C4" is 0 + 48 + 12 = 60 and "Bb3" is 11 - 1 +
// 36 + 12 = 58.
float parsePitch(std::string_view raw) {
    std::string text = trim(raw);
    if (text.empty()) return -1;
    float pitch = -1;
    // A number may have a fraction, so "60.5" lies between two semitones. A leading sign is
    // neither digit nor letter and is refused.
    if (isDigit(text[0])) {
        if (!readNumber(text, pitch)) return -1;
    } else {
        static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        char letter = text[0];
        if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'G') return -1;
        long long semitone = semitones[letter - 'A'];
        std::size_t i = 1;
        if (i < text.size() && text[i] == '#') {
            ++semitone;
            ++i;
        } else if (i < text.size() && text[i] == 'b') {
            --semitone;
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        // The octave is required, which also refuses a second accidental as in "C##4".
        if (i >= text.size() || !isDigit(text[i])) return -1;
        // Saturate long digit runs: any octave past this is far out of range.
        long long octave = 0;
        for (; i < text.size() && isDigit(text[i]); ++i)
            octave = std::min<long long>(octave * 10 + (text[i] - '0'), 1000000);
        if (negative) octave = -octave;
        long long value = semitone + 12 * octave + 12;
        // The lowest name accepted is "C-1", giving 0, and the highest is "G9", giving 127.
        if (value < 0 || value > 127) return -1;
        pitch = static_cast<float>(value);
    }
    // Needed for the number form, which can still be too large or infinite here.
    if (!std::isfinite(pitch) || pitch < 0 || pitch > 127) return -1;
    return pitch;
}

// Blanks separate syllables, while '-' and '=' end one and stay as its last character, so
// displayText can tell how to join it. "Hea-ven calls" gives "Hea-", "ven", "calls". A mark
// standing alone becomes a syllable of its own.
std::vector<std::string> splitSyllables(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has unspecified content, so it must be cleared before it is used
            // again.
            current.clear();
        } else if (c == '-' || c == '=') {
            current += c;
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// A final '=' is shown as a hyphen, and a final '-' stays.
std::string syllableText(std::string_view syllable) {
    std::string out(syllable);
    if (!out.empty() && out.back() == '=') out.back() = '-';
    return out;
}

// How two syllables join depends on the mark ending the first: "Hea-" and "ven" become "Heaven",
// "well=" and "known" become "well-known", and others get a space between them.
std::string Line::displayText() const {
    std::string out;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) {
            if (!out.empty() && out.back() == '-') {
                out.pop_back();
            } else if (!out.empty() && out.back() == '=') {
                out.back() = '-';
            } else {
                out += ' ';
            }
        }
        out += syllables[i];
    }
    // A mark on the last syllable has nothing to join and is dropped.
    if (!out.empty() && (out.back() == '-' || out.back() == '=')) out.pop_back();
    return out;
}

// A song without lines gives 0, which Schedule::songOf refuses. The sum is in float while index()
// adds in double, so with fractional lengths the two totals can differ slightly.
float Song::loopBeats() const {
    float sum = 0;
    for (const Line& line : lines) sum += line.beats;
    return sum;
}

// The same single-precision division as spbOf in song/schedule.cpp; change both together or their
// beat lengths drift apart.
float Song::secondsPerBeat() const { return 60.0f / tempo; }

// Stores the beats before each line and, last, the total: lengths 8, 8, 16 give 0, 8, 16, 32. The
// lookups compare only the number of lines, so changing a line's length without calling this again
// leaves them on old values.
void Song::index() {
    beatsBefore.assign(lines.size() + 1, 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        beatsBefore[i] = sum;
        sum += lines[i].beats;
    }
    beatsBefore[lines.size()] = sum;
}

// With i equal to the number of lines this is the total. A larger i gives the total as well,
// through the sum below.
double Song::beatsBeforeLine(std::size_t i) const {
    if (beatsBefore.size() == lines.size() + 1 && i < beatsBefore.size()) return beatsBefore[i];
    double sum = 0;
    for (std::size_t k = 0; k < i && k < lines.size(); ++k) sum += lines[k].beats;
    return sum;
}

std::size_t Song::lineAtBeat(double beats) const {
    if (lines.empty()) return 0;
    if (beatsBefore.size() == lines.size() + 1) {
        // The last line starting at or before `beats`.
        const auto it = std::upper_bound(beatsBefore.begin(), beatsBefore.end() - 1, beats);
        return it == beatsBefore.begin() ? 0 : static_cast<std::size_t>(it - beatsBefore.begin()) - 1;
    }
    // Used when the totals do not match the lines; a plain walk by the same rule.
    double sum = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        sum += lines[i].beats;
        if (beats < sum) return i;
    }
    return lines.size() - 1;
}

// Blank lines and comments are skipped but still counted, so the error names the right line of the
// text. A repeated title, credit, tempo or pace replaces the earlier one, while sung lines add up
// in order.
bool parse(std::string_view text, Song& out, std::string* error) {
    Parser p;
    p.error = error;
    std::string title, credit;
    float tempo = 100;
    Pace pace = Pace::Steady;
    std::vector<Line> lines;

    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t nl = text.find('\n', from);
        std::string_view raw = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
        ++p.lineNo;
        // One past the size ends the loop, since a start equal to the size is still a valid, empty
        // last line.
        from = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

        // A '#' starts a comment only at the start or after white space, so
        // the sharp of "F#4:1" survives.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && (i == 0 || isSpace(raw[i - 1]))) {
                raw = raw.substr(0, i);
                break;
            }
        }
        std::string line = trim(raw);
        if (line.empty()) continue;
        // Only the first colon splits, so those inside notes stay in the value.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) return p.fail("expected key: value");
        std::string key = toLower(trim(std::string_view(line).substr(0, colon)));
        std::string value = trim(std::string_view(line).substr(colon + 1));

        if (key == "title") {
            title = value;
        } else if (key == "credit") {
            credit = value;
        } else if (key == "tempo") {
            float v = 0;
            if (!readNumber(value, v)) return p.fail("tempo must be a number");
            // These limits keep a beat between 0.25 and 2 seconds long, and NaN fails them.
            if (!(v >= 30.0f && v <= 240.0f)) return p.fail("tempo out of range");
            tempo = v;
        } else if (key == "pace") {
            std::string v = toLower(value);
            if (v == "slow") pace = Pace::Slow;
            else if (v == "steady") pace = Pace::Steady;
            else if (v == "brisk") pace = Pace::Brisk;
            else return p.fail("pace: slow, steady or brisk");
        } else if (key == "solo" || key == "chorus" || key == "all") {
            Part part = key == "solo" ? Part::Solo : key == "chorus" ? Part::Chorus : Part::All;
            if (lines.size() >= kMaxLines) return p.fail("more than " + std::to_string(kMaxLines) + " lines");
            Line parsed;
            // parseLine has already set the error text.
            if (!parseLine(p, value, part, parsed)) return false;
            lines.push_back(std::move(parsed));
        } else {
            return p.fail("unknown key '" + key + "'");
        }
    }

    if (lines.empty()) {
        if (error) *error = "no lines";
        return false;
    }
    if (lines.size() >= 2) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (lines[j].part == Part::All) continue;
            std::size_t next = (j + 1) % lines.size();
            if (lines[next].part == lines[j].part) {
                // These numbers count sung lines, not lines of the text as in Parser::fail.
                if (error)
                    *error = "lines " + std::to_string(j + 1) + " and " + std::to_string(next + 1) +
                             " are both " + partName(lines[j].part) + ": the parts must take turns";
                return false;
            }
        }
    }
    {
        double beats = 0, sung = 0;
        for (const Line& line : lines) {
            beats += line.beats;
            for (const Note& note : line.notes) sung += note.length;
        }
        // The limits are in seconds, so the same lines can pass at a fast tempo and fail at a slow
        // one: 64 beats last 38.4 s at tempo 100 and 128 s at 30. Rests count for the loop but not
        // for the sung time.
        const double spb = 60.0 / tempo;
        // Rounds up, so that a loop slightly over the limit is not reported as equal to it.
        const auto seconds = [](double x) { return std::to_string(static_cast<long long>(std::ceil(x))); };
        if (beats * spb > kMaxLoopSeconds) {
            if (error)
                *error = "one loop lasts " + seconds(beats * spb) + " s, more than " + seconds(kMaxLoopSeconds);
            return false;
        }
        if (sung * spb > kMaxSungSeconds) {
            if (error)
                *error = "one loop sings for " + seconds(sung * spb) + " s, more than " + seconds(kMaxSungSeconds);
            return false;
        }
    }
    if (title.empty()) title = "Untitled";

    out.title = std::move(title);
    out.credit = std::move(credit);
    out.tempo = tempo;
    out.pace = pace;
    out.lines = std::move(lines);
    out.index();
    // The text carries no id; loadFile sets it after parse returns, since it would be cleared here
    // otherwise.
    out.id.clear();
    return true;
}

// The id is the file name without its extension, and is set only on success. On failure out keeps
// its earlier content.
bool loadFile(const std::filesystem::path& path, Song& out, std::string* error) {
    std::string text;
    std::string why;
    platform::ReadFailure failure{};
    if (!platform::readFile(path, kMaxFileBytes, text, why, &failure)) {
        if (error) {
            if (failure == platform::ReadFailure::NotAFile)
                *error = "not a file";
            else if (failure == platform::ReadFailure::TooLarge)
                *error = "larger than " + platform::sizeText(kMaxFileBytes);
            else
                *error = "can't open " + path.string();
        }
        return false;
    }
    if (!parse(text, out, error)) return false;
    out.id = path.stem().string();
    return true;
}

// A folder that cannot be opened gives an empty list and adds nothing to errors, while a failure
// partway through the listing throws.
std::vector<Song> loadFolder(const std::filesystem::path& folder,
                             std::vector<std::string>* errors) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    // On an error increment turns the iterator into the end iterator, so the loop stops and ec has
    // to be checked after it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".shanty") paths.push_back(it->path());
    }
    if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    // Directory order is unspecified, and schedule entries name songs by index, so a fixed order
    // is needed for an index to mean the same song on each load.
    std::sort(paths.begin(), paths.end());

    std::vector<Song> songs;
    for (const fs::path& path : paths) {
        Song song;
        std::string error;
        // A file that fails takes no place in the list, so the songs after it move up by one
        // index.
        if (loadFile(path, song, &error)) {
            songs.push_back(std::move(song));
        } else if (errors) {
            errors->push_back(path.filename().string() + ": " + error);
        }
    }
    return songs;
}

}  // namespace song
