// The guide screen: ear tuning's shout counter and beat pulse, or practice's
// song, part, scored rows, pump bar, countdown and lyric strip.

#include "ui/guide_screen.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Letter codes for appendKeyLabel that the key namespace does not list.
constexpr int kR = 82, kG = 71;

const glm::vec4 kProgress{1.0f, 0.78f, 0.3f, 1.0f};
const glm::vec4 kPulse{1.0f, 0.85f, 0.5f, 0.55f};
const glm::vec4 kPump{0.95f, 0.7f, 0.3f, 1.0f};
const glm::vec4 kMeterIdle{0.6f, 0.6f, 0.6f, 1.0f};
const glm::vec4 kGrey{0.7f, 0.68f, 0.6f, 1.0f};

// Whole percent or millisecond values of scores and offsets, within int.
int roundHalfUp(double v) {
    // Only NaN differs from itself. It has to leave here, because clamp would pass it on and
    // casting it to int is undefined.
    if (!(v == v)) return 0;
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2, where roundedMs would take
    // -2.5 ms to -3.
    const double r = std::floor(v + 0.5);
    return static_cast<int>(std::clamp(r, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Appends in place, so a kept scratch string needs no temporary. The longest int, -2147483648,
// takes 11 characters and fits the buffer with its terminator.
void appendInt(std::string& out, int v) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%d", v);
    if (n > 0) out.append(buf, static_cast<std::size_t>(std::min(n, int(sizeof buf) - 1)));
}

// Plain text (no key caps) with the outline every HUD text has, so it reads
// over the bright sky and the sea alike.
void drawPlain(Hud& hud, float x, float y, std::string_view text, const glm::vec4& colour, float size) {
    // The outline is 5.5% of the text size but at least one pixel, a floor that holds for sizes
    // below about 18.
    hud.canvas().drawTextOutlined(x, y, text, colour, size, std::max(0.055f * size, 1.0f), kFontBody);
}

void drawEarTuning(Hud& hud, const GuideView& v) {
    const float E = hud.scale, W = hud.width(), H = hud.height();
    hud.drawTextCentered(60 * E, "CRIE «\u00a0HÉ\u00a0!\u00a0» SUR CHAQUE COUP", colour::cream, 34 * E);
    const float y = 60 * E + 1.6f * 34 * E;
    const int taken = v.latencySamples ? static_cast<int>(v.latencySamples->size()) : 0;
    // A negative latency means there is no result yet, so the progress count shows; zero or more
    // switches to the comparison and the keep, redo and cancel keys.
    if (v.measuredLatency < 0) {
        hud.drawTextCentered(y, text::tuningProgress(taken, 12), kProgress, 34 * E);
        // How to leave, from the first shout on: without a microphone none
        // ever comes.
        std::string& keys = hud.scratch(0);
        // Scratch strings keep their text from earlier use, so each is emptied before it is built
        // up again.
        keys.clear();
        hud.appendKeyLabel(keys, kR);
        keys += " REFAIRE   ";
        hud.appendKeyLabel(keys, key::Escape);
        keys += " ANNULER";
        hud.drawTextCentered(y + 1.5f * 34 * E, keys, colour::cream, 27 * E);
    } else {
        hud.drawTextCentered(y, text::latencyComparison(roundHalfUp(v.measuredLatency * 1000.0), roundHalfUp(v.voiceLatency * 1000.0)),
                             colour::green, 34 * E);
        std::string& keys = hud.scratch(0);
        keys.clear();
        hud.appendKeyLabel(keys, key::Enter);
        keys += " GARDER   ";
        hud.appendKeyLabel(keys, kR);
        keys += " REFAIRE   ";
        hud.appendKeyLabel(keys, key::Escape);
        keys += " ANNULER";
        hud.drawTextCentered(y + 1.5f * 34 * E, keys, colour::cream, 27 * E);
    }
    song::Beat beat;
    // The beat is filled in only when the lookup succeeds, and the length test keeps the division
    // below from dividing by zero.
    if (v.schedule && v.schedule->lastBeatAtOrBefore(v.now, beat) && beat.secondsPerBeat > 0) {
        const double since = v.now - beat.time;
        // Falls from 1 on the beat to 0 a quarter of a beat later. At 0.5 s per beat, 0.0625 s
        // after it, k is 0.5 and the radius 65 units; the circle then rests at 30.
        const float k = static_cast<float>(std::max(1.0 - 4.0 * since / beat.secondsPerBeat, 0.0));
        hud.canvas().fillCircle({W / 2, 0.58f * H}, (k * 70 + 30) * E, kPulse, 32);
    }
    if (v.latencySamples) {
        const std::vector<double>& s = *v.latencySamples;
        // Shows the last twelve samples at most: with 15 it starts at index 3. The size test keeps
        // the unsigned subtraction from wrapping.
        const std::size_t first = s.size() > 12 ? s.size() - 12 : 0;
        float x = W / 2 - 300 * E;
        std::string& t = hud.scratch(1);
        for (std::size_t i = first; i < s.size(); ++i, x += 50 * E) {
            t.clear();
            const double ms = std::trunc(s[i] * 1000.0);
            // Non-finite values become 0 and the rest are bounded before the cast, which would be
            // undefined outside int's range.
            appendInt(t, std::isfinite(ms) ? static_cast<int>(std::clamp(ms, -1e6, 1e6)) : 0);
            drawPlain(hud, x, 0.75f * H, t, kGrey, 23 * E);
        }
    }
}

void drawPractice(Hud& hud, const GuideView& v) {
    const float E = hud.scale, W = hud.width(), H = hud.height();
    const float x = 40 * E;
    float y = 24 * E;
    const song::Song* song = nullptr;
    // A missing list or an index outside it, such as the default -1, leaves the song null; the
    // title is then empty but still takes its line.
    if (v.songs && v.guideSong >= 0 && v.guideSong < static_cast<int>(v.songs->size()))
        song = &(*v.songs)[static_cast<std::size_t>(v.guideSong)];
    y = hud.drawTextBox(x, y, song ? std::string_view(song->title) : std::string_view(), colour::cream, 34 * E);

    // Part 1 is the call, drawn as a disc; any other value gets the response's colour and a ring.
    const bool call = v.guidePart == 1;
    const glm::vec4 pc = partColour(call ? 0 : 1);
    hud.drawMarker({x + 0.4f * 27 * E, y + 0.62f * 27 * E}, 0.32f * 27 * E, call ? 0 : 1, pc);
    y = hud.drawTextBox(x + 27 * E, y, text::partName(call), pc, 27 * E);

    std::string& keys = hud.scratch(0);
    keys = "[<>] CHANT   [^v] PARTIE   ";
    hud.appendKeyLabel(keys, kG);
    keys += " GUIDE";
    if (!v.guideTune) keys += " (NON)";
    keys += "   ";
    hud.appendKeyLabel(keys, kR);
    keys += " REPRENDRE   ";
    hud.appendKeyLabel(keys, key::Escape);
    keys += " MENU";
    y = hud.drawTextBox(x, y, keys, kGrey, 23 * E);
    y = hud.drawTextBox(x, y, "ATTAQUE EN RYTHME, TIENS LA NOTE, RESPIRE ENTRE", kGrey, 23 * E);

    y += 20 * E;
    if (v.history) {
        std::string& pct = hud.scratch(1);
        // Runs from the back of the deque, so its last entry is the top row.
        for (auto it = v.history->rbegin(); it != v.history->rend(); ++it, y += 1.3f * 23 * E) {
            const voice::LineScore& l = *it;
            pct.clear();
            appendInt(pct, roundHalfUp(double(l.score) * 100.0));
            pct += "\u00a0%";
            // Colour follows the raw score, not the rounded text: 0.704 and 0.696 both read 70 %,
            // yet the first is green and the second amber.
            const glm::vec4 c = l.score > 0.7f ? colour::green : l.score > 0.35f ? colour::amber : colour::red;
            drawPlain(hud, x, y, pct, c, 23 * E);
            const float lx = x + 3.6f * 23 * E;
            std::string_view lyric;
            song::LineOccurrence occ;
            // The line may have left the schedule, or name a song or line
            // that is not there.
            if (v.schedule && v.songs && v.schedule->lineAtCounter(l.counter, occ) && occ.song >= 0 &&
                occ.song < static_cast<int>(v.songs->size())) {
                const song::Song& s = (*v.songs)[static_cast<std::size_t>(occ.song)];
                if (occ.line >= 0 && occ.line < static_cast<int>(s.lines.size())) {
                    // The view points into the shared hud.lyric, which the next row's join
                    // overwrites, so it must be measured and drawn within this pass.
                    joinLyricSyllables(s.lines[static_cast<std::size_t>(occ.line)], hud.lyric);
                    lyric = hud.lyric.text;
                }
            }
            drawPlain(hud, lx, y, lyric, colour::cream, 23 * E);
            const float fx = lx + hud.canvas().measureText(lyric, 23 * E) + 20 * E;
            drawPlain(hud, fx, y, text::singingFeedback(l.onsetFound, l.offset, l.score), kGrey, 23 * E);
        }
    }

    hud.drawBar(W - 440 * E, 30 * E, 400 * E, 30 * E, v.guidePump, kPump, "POMPE");

    const int count = guideCountdown(v.now, v.guideStart);
    if (count > 0) {
        std::string& c = hud.scratch(2);
        c.clear();
        appendInt(c, count);
        hud.drawTextCentered(0.45f * H, c, colour::cream, 63 * E);
    }

    if (v.schedule) {
        // The lyrics come first because the level meter is placed from the top they return, ending
        // 8 units above it.
        const float top = drawLyrics(hud, *v.schedule, v.now, v.guidePart, v.lyricsSize, v.beatScores);
        hud.drawBar(W - 190 * E, top - 22 * E, 160 * E, 14 * E, v.levelMeter, v.voiceActive ? colour::green : kMeterIdle,
                    {});
    }
}

}  // namespace

int guideCountdown(double now, double start) {
    const double left = start - now;
    // Written as a negation so that NaN also gives 0.
    if (!(left > 0)) return 0;
    // Counts the second in progress: 0.4 s left gives 1 and 2.3 gives 3. Exactly 3.0 would give 4,
    // so the cap holds it, and any longer wait, at 3.
    return static_cast<int>(std::min(std::floor(left) + 1.0, 3.0));
}

int roundedMs(double seconds) {
    const double ms = seconds * 1000.0;
    if (!std::isfinite(ms)) return 0;
    return static_cast<int>(std::clamp(std::round(ms), -2147483648.0, 2147483647.0));
}

void drawGuide(Hud& hud, const GuideView& view) {
    if (!view.schedule) return;
    if (view.tuneEar)
        drawEarTuning(hud, view);
    else
        drawPractice(hud, view);
    // Comes after either screen, so the notice lies on top of it.
    if (noMicrophone(view.voiceLabel))
        drawPlain(hud, 40 * hud.scale, hud.height() / 2, view.voiceLabel, colour::red, 23 * hud.scale);
}

}  // namespace ui
