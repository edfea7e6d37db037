// The karaoke band of the boat crew: the current and next sung lines with
// the wipe that fills them as the notes are due, count-in dots, and the beat
// track with my beat scores above it.

#include "ui/hud.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The song line of an occurrence, or null when its indices do not hold.
const song::Line* lineOf(const song::Schedule& schedule, const song::LineOccurrence& occ) {
    // The songs pointer must be set; drawLyrics returns early when it is null.
    const std::vector<song::Song>& songs = *schedule.songs;
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (occ.song < 0 || static_cast<std::size_t>(occ.song) >= songs.size()) return nullptr;
    const song::Song& s = songs[static_cast<std::size_t>(occ.song)];
    if (occ.line < 0 || static_cast<std::size_t>(occ.line) >= s.lines.size()) return nullptr;
    return &s.lines[static_cast<std::size_t>(occ.line)];
}

// Where the wipe of the active line stands.
float wipeX(const HudCanvas& canvas, const song::Line& line, const LyricLine& lyric,
            const song::LineOccurrence& occ, double t, float x, float b) {
    // Until the first note begins the wipe stands at the text's left edge, so nothing is filled.
    float X = x;
    const std::string_view text = lyric.text;
    for (const song::Note& note : line.notes) {
        if (note.syllable < 0 || static_cast<std::size_t>(note.syllable) >= lyric.spans.size()) continue;
        // Notes are counted in beats from the line's start: with the line at 10 s and half a
        // second per beat, a note at beat 2 lasting one beat runs from 11 to 11.5 s.
        const double ts = occ.start + double(note.start) * occ.secondsPerBeat;
        const double te = ts + double(note.length) * occ.secondsPerBeat;
        // The last note begun sets the result, so notes must be in time order. In a pause the wipe
        // rests at the end of the syllable before.
        if (ts > t) break;
        const SyllableSpan& span = lyric.spans[static_cast<std::size_t>(note.syllable)];
        // Whole prefixes are measured, at the size the text is drawn with, so the edges follow the
        // drawn line. The span ends are byte offsets into the text.
        const float F = canvas.measureText(text.substr(0, static_cast<std::size_t>(span.begin)), b, kFontBody);
        const float K = canvas.measureText(text.substr(0, static_cast<std::size_t>(span.end)), b, kFontBody);
        // At 11.25 s the note above is half filled. The floor of 0.05 s keeps a note of no length
        // from dividing by zero.
        const double f = std::clamp((t - ts) / std::max(te - ts, 0.05), 0.0, 1.0);
        X = x + F + float(f) * (K - F);
    }
    return X;
}

}  // namespace

// Returns the y above which the rest of the HUD is free: over the beat track, or the strip's own
// top when there is no schedule and nothing is drawn.
float drawLyrics(Hud& hud, const song::Schedule& schedule, double t, std::uint8_t myPart, int lyricsSize,
                 const std::deque<voice::BeatScore>* beatHistory) {
    HudCanvas& canvas = hud.canvas();
    const float s = hud.scale, W = hud.width(), H = hud.height();
    static constexpr float kSizes[3] = {40.5f, 49.5f, 63.0f};
    const float b = s * kSizes[std::clamp(lyricsSize, 0, 2)];
    // Two rows of 1.3 sizes and half a size of padding; a size of 49.5 gives about 153.
    const float stripHeight = 2 * 1.3f * b + 0.5f * b;
    const float stripTop = H - stripHeight - 6 * s;
    const float outline = std::max(0.06f * b, 1.5f);
    const float trackHeight = 14 * s;
    const float trackTop = stripTop - 14 * s - 18 * s;
    const float trackWidth = std::min(1100 * s, W - 80 * s);
    const float trackLeft = (W - trackWidth) / 2;
    if (schedule.entries.empty() || !schedule.songs) return stripTop;

    canvas.fillRect(0, stripTop, W, stripHeight, {0, 0, 0, 0.85f});

    // Room for every line of a minute and every beat of the track at the
    // fastest tempo, so a warm strip allocates nothing.
    std::vector<song::LineOccurrence>& lines = hud.lineScratch;
    lines.clear();
    if (lines.capacity() < 256) lines.reserve(256);
    schedule.linesIn(t - 0.05, t + 60.0, lines);
    // The list's size stands for no current line, in which case the loop below draws no text but
    // the beat track still appears.
    std::size_t current = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].end > t) {
            // The first line not yet over, which may still be to come; only its start time makes
            // it active.
            current = i;
            break;
        }
    for (std::size_t k = current; k < lines.size() && k <= current + 1; ++k) {
        const song::LineOccurrence& occ = lines[k];
        const song::Line* line = lineOf(schedule, occ);
        if (!line) continue;
        LyricLine& lyric = hud.lyric;
        // hud.lyric is refilled for each line, so its text and spans hold for this pass only.
        joinLyricSyllables(*line, lyric);
        const bool mine = song::singsPart(myPart, occ.part);
        const bool active = k == current && t >= occ.start;
        // The row follows the counter's parity, so a line stays in place when it goes from next to
        // current. The second modulo keeps a negative counter in range: -3 gives row 1.
        const int row = static_cast<int>(((occ.counter % 2) + 2) % 2);
        // A line too long for a narrow window is sung smaller, in its row's
        // middle, with room for its marker and count-in dots.
        float bl = b;
        if (const float w = canvas.measureText(lyric.text, b, kFontBody); w > 0) {
            // The dots reach 2.4 sizes left of the text; the text sits 0.4 right of the middle.
            const float fits = (W - 40 * s) / (w / b + 4.0f);
            if (fits < b) bl = std::max(fits, 0.0f);
        }
        // The shift keeps y + 0.62 bl the same at any size, so shrunk text, its marker and its
        // dots stay on the row's middle.
        const float y = stripTop + 0.25f * b + float(row) * 1.3f * b + 0.62f * (b - bl);
        const float x = (W - canvas.measureText(lyric.text, bl, kFontBody)) / 2 + 0.4f * bl;
        // Another part's waiting line ends at 0.6 * 0.55 = 0.33; a viewer with part 0 sees all
        // parts at full strength.
        const float fade = (mine || myPart == 0 ? 1.0f : 0.6f) * (active ? 1.0f : 0.55f);
        const glm::vec4 c = partColour(occ.part);
        const glm::vec2 markerAt{x - 0.6f * bl, y + 0.62f * bl};
        hud.drawMarker(markerAt, 0.2f * bl, std::clamp(occ.part, 0, 2), fadeColour(c, fade));
        if (!active) {
            canvas.drawTextOutlined(x, y, lyric.text, fadeColour(c, fade), bl, outline, kFontBody);
        } else {
            canvas.drawTextOutlined(x, y, lyric.text, fadeColour(colour::cream, fade), bl, outline, kFontBody);
            const float X = wipeX(canvas, *line, lyric, occ, t, x, bl);
            // The mark comes after the outlined cream text, so the clip cuts only the coloured
            // copy laid over it.
            const std::size_t n = canvas.mark();
            canvas.drawText(x, y, lyric.text, c, bl, kFontBody);
            canvas.clipAtX(n, X);
        }
        if (mine && !active && occ.secondsPerBeat > 0) {
            const double d = occ.firstNote - t;
            if (d > 0 && d <= 3 * occ.secondsPerBeat + 0.02) {
                // One dot for each beat left: at half a second per beat, 1.2 s gives three and 0.9
                // s gives two. The 0.02 stops a hair over a whole beat from adding a dot.
                const int dots = std::clamp(int(std::ceil(d / occ.secondsPerBeat - 0.02)), 1, 3);
                for (int i = 0; i < dots; ++i)
                    canvas.fillCircle({x - (0.5f * float(i) + 1.25f) * bl, y + 0.62f * bl}, 0.13f * bl, colour::cream,
                                      14);
            }
        }
    }

    canvas.fillRect(trackLeft, trackTop, trackWidth, trackHeight, {0, 0, 0, 0.6f});
    // The track spans 5.2 seconds, 1.2 behind now and 4 ahead, the same window beatsIn is asked
    // for; 3/13 of the width is 1.2 / 5.2.
    const float pps = trackWidth / 5.2f;
    const float xNow = trackLeft + trackWidth * 3.0f / 13.0f;
    std::vector<song::Beat>& beats = hud.beatScratch;
    beats.clear();
    if (beats.capacity() < 64) beats.reserve(64);
    schedule.beatsIn(t - 1.2, t + 4.0, beats);
    for (const song::Beat& beat : beats) {
        const float bx = xNow + float(beat.time - t) * pps;
        // Zero on the beat and 1 from a quarter of a second away, so a bar flashes as it crosses
        // the now line.
        const float p = std::min(float(std::abs(beat.time - t)) * 4.0f, 1.0f);
        const float w = beat.kind >= 3 ? 5.0f : beat.kind == 2 ? 3.0f : 2.0f;
        const float alpha = float(beat.kind) * 0.2f / 3.0f + 0.35f + (1 - p) * 0.45f;
        canvas.fillRect(bx - w / 2 * s, trackTop, w * s, trackHeight, {1.0f, 0.9f, 0.7f, alpha});
        if (!beatHistory) continue;
        for (const voice::BeatScore& score : *beatHistory) {
            // Scores are matched by beat number, so each dot scrolls along with its beat.
            if (score.beat != beat.number) continue;
            const glm::vec4& dot = score.score > 0.7f ? colour::green : score.score > 0.35f ? colour::amber : colour::red;
            canvas.fillCircle({bx, trackTop + trackHeight + 8 * s}, 5 * s, dot, 10);
        }
    }
    // Drawn last, so the now line stays over the beat bars.
    canvas.fillRect(xNow - 1.5f * s, trackTop - 5 * s, 3 * s, 10 * s + trackHeight, {1, 1, 1, 0.95f});
    return trackTop - 6 * s;
}

}  // namespace ui
