/*
 * Turns a song schedule, or seeded babble, into samples in two stages. plan() lays out timed
 * segments and points each at a cached wavetable; render() then walks the samples, keeps a list of
 * the segments now active, plays the strongest through a single oscillator and adds breath, noise,
 * hum and clicks. Segments have to arrive in start order, because render() takes them up with one
 * index that only moves forward. Between calls only the oscillator phase is carried, in the
 * settings. Note choices hash the seed with a slot or line counter, so they don't depend on
 * earlier calls.
 */
#include "voice/synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "voice/biquad.hpp"

namespace voice {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Added to slot, phrase and click window numbers before hashing, which may be negative: -1 becomes
// 2^40 - 1 instead of wrapping round to a huge value.
constexpr std::uint64_t k2p40 = std::uint64_t(1) << 40;

// The voice's pitch moves with a 5.5 Hz vibrato and a 0.37 Hz drift. Their
// sines are worked out a block of samples at a time from one exact sin/cos
// at the block's first sample and the sin/cos of j steps (angle sum), so no
// error builds up from block to block.
constexpr int kPitchBlock = 128;

struct SineSteps {
    double s[kPitchBlock], c[kPitchBlock];  // sin and cos of j steps
    explicit SineSteps(double step) {
        for (int j = 0; j < kPitchBlock; ++j) {
            s[j] = std::sin(step * j);
            c[j] = std::cos(step * j);
        }
    }
};

// 2^x by its Taylor series, to within an ulp or two for |x| <= 1/32 (the
// vibrato and drift offsets almost always are); the caller falls back on
// exp2 beyond that.
constexpr double kExp2SeriesLimit = 0.03125;
// Scaling by ln 2 turns 2^x into e^r, whose terms up to r^7 are summed in pairs. The limit of 1/32
// octave is 0.375 semitones: vibrato takes up to 0.25 of it, so drift has 0.125 left, which a
// pitchWobble of up to about 0.41 stays within.
inline double exp2Series(double x) {
    const double r = x * 0.6931471805599453, r2 = r * r, r4 = r2 * r2;
    const double p01 = 1.0 + r, p23 = 1.0 / 2 + r * (1.0 / 6);
    const double p45 = 1.0 / 24 + r * (1.0 / 120), p67 = 1.0 / 720 + r * (1.0 / 5040);
    return (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
}

// sin and cos of 2 pi j / 320 for j = 0..319: the 50 Hz mains period is
// exactly 320 samples at 16 kHz, so the hum needs one sin/cos per render.
struct MainsCycle {
    double s[320], c[320];
    MainsCycle() {
        for (int j = 0; j < 320; ++j) {
            s[j] = std::sin(kTwoPi * j / 320.0);
            c[j] = std::cos(kTwoPi * j / 320.0);
        }
    }
};

// sin and cos of 2 pi m / 2048: one wavetable period.
struct TableCycle {
    double s[kWavetableSize], c[kWavetableSize];
    TableCycle() {
        for (int m = 0; m < kWavetableSize; ++m) {
            s[m] = std::sin(kTwoPi * m / kWavetableSize);
            c[m] = std::cos(kTwoPi * m / kWavetableSize);
        }
    }
};

// Whole part of a double as a signed 64-bit number: NaN gives 0 and huge
// values saturate instead of being undefined.
std::int64_t wholeOf(double x) {
    // The limit lies just under 2^63 (about 9.223e18), so whatever passes the two range tests fits
    // the cast. Only NaN differs from itself, and it has to be caught first because it fails both
    // range tests.
    constexpr double lim = 9.2e18;
    if (!(x == x)) return 0;
    if (x >= lim) return std::int64_t(9200000000000000000LL);
    if (x <= -lim) return -std::int64_t(9200000000000000000LL);
    return static_cast<std::int64_t>(x);
}

bool byStart(const Synth::Segment& a, const Synth::Segment& b) { return a.start < b.start; }

// Time is cut into slots of 0.2 s, each holding at most one syllable. The scan begins a second
// before t0 to catch syllables still sounding there; the longest ends less than 0.26 s after its
// slot begins.
void planBabble(const Synth::Settings& s, double t0, double t1, std::vector<Synth::Segment>& out) {
    const std::uint64_t seed = s.seed;
    const std::int64_t first = wholeOf(std::floor((t0 - 1.0) / 0.2));
    const std::int64_t last = wholeOf(std::ceil(t1 / 0.2));
    for (std::int64_t i = first; i <= last; ++i) {
        // The hash depends on the seed and slot number alone, so a slot gets the same syllable
        // whichever slice asks for it. h + 1 to h + 6 then serve as separate draws.
        const std::uint64_t h = hashMix(seed * 1000003u + k2p40 + static_cast<std::uint64_t>(i));
        const double slot = 0.2 * static_cast<double>(i);
        // Slots are grouped into phrases of 2.3 s, and about a quarter of the phrases are silent
        // throughout. Of the slots in the others a fifth are dropped, which leaves about 0.75 *
        // 0.8 = 60% sounding.
        const std::int64_t phrase = wholeOf(std::floor(slot / 2.3));
        if (hashUniform(hashMix(seed * 31u + k2p40 + static_cast<std::uint64_t>(phrase))) > 0.75) continue;
        if (hashUniform(h) > 0.8) continue;
        Synth::Segment seg;
        // The shift stays below 0.05 s while slots are 0.2 s apart, so starts keep rising and the
        // list needs no sort.
        seg.start = slot + 0.05 * hashUniform(h + 1);
        seg.end = seg.start + 0.09 + 0.12 * hashUniform(h + 2);
        seg.pitch = static_cast<float>(45.0 + 9.0 * hashUniform(h + 3));
        seg.gain = static_cast<float>(0.6 + 0.4 * hashUniform(h + 4));
        seg.breath = hashUniform(h + 5) < 0.7;
        seg.vowel = static_cast<std::uint32_t>(hashMix(h + 6) & 3u);
        out.push_back(seg);
    }
}

void planSinging(const Synth::Settings& s, const song::Schedule& schedule, std::uint8_t part, double t0,
                 double t1, std::vector<Synth::Segment>& out) {
    std::vector<song::LineOccurrence> lines;
    // The window is wider than the span, so that a line begun earlier, or one moved early by its
    // timing offset, can still put notes into it.
    schedule.linesIn(t0 - 12.0, t1 + 0.5, lines);
    const std::size_t planned = out.size();
    for (const song::LineOccurrence& occ : lines) {
        if (!song::singsPart(part, occ.part)) continue;
        if (occ.song < 0 || static_cast<std::size_t>(occ.song) >= schedule.songs->size()) continue;
        const song::Song& sng = (*schedule.songs)[static_cast<std::size_t>(occ.song)];
        if (occ.line < 0 || static_cast<std::size_t>(occ.line) >= sng.lines.size()) continue;
        const song::Line& line = sng.lines[static_cast<std::size_t>(occ.line)];

        // One hash per occurrence of a line decides whether it is skipped and how late it is sung,
        // so all its notes shift together and every slice decides alike. A skipChance of 0 never
        // skips and 1 always does, as hashUniform() lies in [0, 1).
        const std::uint64_t h = hashMix(std::uint64_t(s.seed) * 2654435761u + static_cast<std::uint64_t>(occ.counter));
        if (hashUniform(h) < s.skipChance) continue;
        const double c = hashGaussian(h + 11) * s.timingSpread + s.timingMean;
        // The cut moves with the timing offset. With a first note at 10 s, a last end at 14 s and
        // a cutFraction of 0.25 it falls at 13 s plus c. Without a cut, 1e18 is later than any
        // real note.
        const double cut = s.cutFraction > 0
                               ? occ.firstNote + (occ.lastNoteEnd - occ.firstNote) * (1.0 - s.cutFraction) + c
                               : 1e18;
        for (std::size_t k = 0; k < line.notes.size(); ++k) {
            const song::Note& note = line.notes[k];
            const double start = occ.start + note.start * occ.secondsPerBeat + c;
            double end = start + note.length * occ.secondsPerBeat;
            if (k + 1 == line.notes.size()) end += s.lastNoteExtra;
            // Leaving the loop here relies on the notes of a line being in start order. A note
            // that begins before the cut but runs past it is shortened below instead.
            if (start >= cut) break;
            Synth::Segment seg;
            seg.start = start;
            seg.end = std::min(end, cut);
            // The offsets 100, 200 and 300 keep the draws for pitch, breath and vowel apart as
            // long as a line has no more than 100 notes.
            seg.pitch = (note.pitch + s.pitchOffset) + static_cast<float>(hashGaussian(h + 100 + k) * s.pitchWobble);
            seg.gain = 1;
            seg.breath = hashMix(h + 200 + k) % 3 != 0;
            seg.vowel = static_cast<std::uint32_t>(hashMix(h + 300 + k) & 3u);
            out.push_back(seg);
        }
    }
    // Lines can overlap once they are shifted, so the notes are merged by start time. The sort is
    // stable to keep notes with equal starts in the order they were added.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(planned), out.end(), byStart);

    if (s.fillGaps && out.size() > planned) {
        // Hum between notes and after the last one.
        const std::size_t sung = out.size();
        // The bound is the count before any hum was added, so hums are not paired with each other.
        // A note ending at 2.0 s and the next starting at 2.3 s get a hum from 1.96 to 2.34 s; the
        // overlap covers the release of one and the attack of the other. Notes that overlap by
        // 0.02 s or more get none.
        for (std::size_t i = planned; i + 1 < sung; ++i) {
            const Synth::Segment a = out[i], b = out[i + 1];
            if (b.start > a.end - 0.02) {
                Synth::Segment hum;
                hum.start = a.end - 0.04;
                hum.end = b.start + 0.04;
                hum.pitch = a.pitch;
                hum.gain = 0.8f;
                hum.breath = false;
                hum.vowel = 4;
                out.push_back(hum);
            }
        }
        // The closing hum holds the last note's pitch and ends a second past t1, so its release
        // doesn't begin inside the span.
        Synth::Segment tail;
        tail.start = out[sung - 1].end - 0.04;
        tail.end = t1 + 1.0;
        tail.pitch = out[sung - 1].pitch;
        tail.gain = 0.8f;
        tail.breath = false;
        tail.vowel = 4;
        out.push_back(tail);
        // The hums were appended behind the notes, so the list has to be put back into start order
        // for render().
        std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(planned), out.end(), byStart);
    }
}

}  // namespace

// Overflow is intended: unsigned arithmetic wraps modulo 2^64. Neighbouring inputs give unrelated
// outputs, which is what lets callers use h + 1, h + 2 and so on as fresh draws.
std::uint64_t hashMix(std::uint64_t x) {
    std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A double holds 53 bits exactly, so the largest result is 1 - 2^-53 and rounding can't lift it to
// 1.
double hashUniform(std::uint64_t x) { return static_cast<double>(hashMix(x) >> 11) * 0x1p-53; }

double hashGaussian(std::uint64_t x) {
    // The floor keeps the logarithm finite when the draw is 0. It also bounds the result to about
    // 7.4 either way.
    const double u = std::max(hashUniform(x), 1e-12);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(kTwoPi * hashUniform(x ^ 0x5BD1E995u));
}

// Returns a reference into a map, whose entries don't move when others are inserted, so the
// pointers that plan() stores in segments stay valid.
const Wavetable& Synth::wavetable(int vowel, float f0, float formantScale) {
    static std::map<std::uint64_t, Wavetable> cache;
    // Inputs are brought into range first and the key is built from
    // non-overlapping fields, so no two different tables share a key.
    vowel = std::clamp(vowel, 0, 4);
    if (!(f0 >= 1.0f)) f0 = f0 > 0 ? 1.0f : 440.0f;  // NaN, zero and below
    f0 = std::min(f0, 16000.0f);
    if (!(formantScale >= 0.01f)) formantScale = formantScale > 0 ? 0.01f : 1.0f;
    formantScale = std::min(formantScale, 10.0f);
    // Pitch is keyed to half a hertz: 220.3 Hz gives 441. Requests that round to the same key
    // share the table built for whichever came first.
    const std::uint64_t halfHz = static_cast<std::uint64_t>(std::lround(2.0f * f0));            // <= 32000
    const std::uint64_t hundredths = static_cast<std::uint64_t>(std::lround(100.0f * formantScale));  // <= 1000
    const std::uint64_t key = (std::uint64_t(vowel) << 48) | (halfHz << 16) | hundredths;
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    Wavetable table{};
    const Formants& fm = formantTable[vowel];
    // Harmonics stop at 3800 Hz, with at least 1 and at most 40: 220 Hz gets 17, 80 Hz is held to
    // 40, and 5000 Hz still gets its fundamental.
    const int harmonics = std::clamp(static_cast<int>(3800.0f / f0), 1, 40);
    for (int i = 1; i <= harmonics; ++i) {
        float amp = 0.02f;
        for (int j = 0; j < 3; ++j) {
            // Distance from the formant's centre in bandwidths. At the centre the formant adds its
            // full amplitude, one bandwidth away half of it; the starting 0.02 keeps harmonics
            // between formants from vanishing.
            const float x = (static_cast<float>(i) * f0 - formantScale * fm.f[j]) / fm.b[j];
            amp += fm.a[j] / (1.0f + x * x);
        }
        amp /= std::sqrt(static_cast<float>(i));
        // Each harmonic gets a fixed offset of less than 0.3 cycles, hashed from its number alone,
        // so it is the same in all tables.
        const double phi = 0.3 * (static_cast<double>(hashMix(7919u * static_cast<std::uint64_t>(i)) % 1000u) / 1000.0);
        // sin(2 pi (k i / 2048 + phi)) as the sum of angle (k i mod 2048) / 2048
        // and phi, from one period of sines computed once.
        static const TableCycle cycle;
        const double sinPhi = std::sin(kTwoPi * phi), cosPhi = std::cos(kTwoPi * phi);
        for (int k = 0; k < kWavetableSize; ++k) {
            // The mask is a modulo because the table size is a power of two: k = 1000 and i = 3
            // give 3000, which wraps to 952. The largest product, 2047 * 40, fits an int.
            const std::size_t m = static_cast<std::size_t>(k * i) & (kWavetableSize - 1);
            table[static_cast<std::size_t>(k)] += amp * static_cast<float>(cycle.s[m] * cosPhi + cycle.c[m] * sinPhi);
        }
    }
    // Scales the loudest point to 1, so that a segment's level doesn't depend on vowel or pitch.
    // The small starting value rules out division by zero.
    float peak = 1e-6f;
    for (float v : table) peak = std::max(peak, std::fabs(v));
    for (float& v : table) v /= peak;
    return cache.emplace(key, table).first->second;
}

void Synth::plan(const Settings& s, const song::Schedule* schedule, std::uint8_t part, double t0, double t1,
                 std::vector<Segment>& out) {
    out.clear();
    // The list was cleared first, so a span with an infinite or NaN end gives no segments rather
    // than stale ones.
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    if (s.chatter) {
        planBabble(s, t0, t1, out);
    } else if (schedule && schedule->songs) {
        planSinging(s, *schedule, part, t0, t1, out);
    }
    for (Segment& seg : out) {
        // Only the table's pitch is rounded to a whole semitone, which keeps the cache small. A
        // segment at 69.4 uses the 440 Hz table, while render() still plays it at 69.4.
        const double f0 = 440.0 * std::exp2((std::round(static_cast<double>(seg.pitch)) - 69.0) / 12.0);
        seg.table = &wavetable(static_cast<int>(seg.vowel), static_cast<float>(f0), s.formantScale);
    }
}

void Synth::render(Settings& s, const song::Schedule* schedule, std::uint8_t part, double t0, double t1,
                   std::vector<float>& out) {
    // The negated test below also stops NaN, and an empty or reversed span leaves both the output
    // and the carried phase as they were.
    const double span = std::round((t1 - t0) * kSampleRate);
    if (!(span > 0)) return;
    const std::int64_t n = wholeOf(span);

    std::vector<Segment> segments;
    plan(s, schedule, part, t0, t1, segments);

    // Decibels become a linear factor: -18 dB gives about 0.126, and 0.178 after the 1.41.
    const float voiceGain = std::pow(10.0f, s.levelDb / 20.0f) * 1.41f;
    const float noiseGain = std::pow(10.0f, s.noiseDb / 20.0f) * 1.73f;
    const float humGain = std::pow(10.0f, s.humDb / 20.0f) * 1.41f;
    Biquad breathFilter;
    breathFilter.bandPass(3500.0f, 16000.0f, 0.9f);

    // The noise sequence starts from the slice's start in milliseconds and the seed, so repeating
    // the same call repeats the same noise.
    std::uint64_t h = hashMix(static_cast<std::uint64_t>(wholeOf(std::trunc(t0 * 1000.0))) ^ s.seed);
    // Keeps the fraction only: 2.75 and -0.25 both become 0.75.
    double phase = std::isfinite(s.phase) ? s.phase - std::floor(s.phase) : 0.0;
    std::vector<std::size_t> active;
    std::size_t nextSegment = 0;
    // Marks that no click window has been seen yet. wholeOf() stops at -9.2e18, so no real window
    // number can equal it.
    std::int64_t clickWindow = std::numeric_limits<std::int64_t>::min();
    double clickTime = 0;
    bool clickInWindow = false;

    // Phase steps of the sounding segment for samples [blockBegin, blockEnd).
    static const SineSteps vibratoSteps(kTwoPi * 5.5 / kSampleRate), driftSteps(kTwoPi * 0.37 / kSampleRate);
    double phaseStep[kPitchBlock];
    const Segment* blockOf = nullptr;
    std::int64_t blockBegin = 0, blockEnd = 0;
    const double driftDepth = 0.3 * s.pitchWobble;
    auto fillPhaseSteps = [&](const Segment& seg, std::int64_t k0) {
        blockOf = &seg;
        blockBegin = k0;
        blockEnd = k0 + std::min<std::int64_t>(kPitchBlock, n - k0);
        const std::int64_t count = blockEnd - blockBegin;
        auto ageAt = [&](std::int64_t k) { return t0 + static_cast<double>(k) / kSampleRate - seg.start; };
        double offset[kPitchBlock];  // semitones of vibrato plus drift
        // The vibrato starts once the note is older than 0.15 s.
        std::int64_t from = 0;
        // Age grows with the sample index, so the block's two ends settle most cases. Samples are
        // searched one by one only when the 0.15 s mark falls inside the block.
        if (!(ageAt(blockEnd - 1) > 0.15)) {
            from = count;
        } else if (!(ageAt(k0) > 0.15)) {
            while (!(ageAt(k0 + from) > 0.15)) ++from;
        }
        for (std::int64_t j = 0; j < from; ++j) offset[j] = 0;
        if (from < count) {
            // Vibrato is timed from the note's start, so each note has the same swing. The drift
            // below runs on song time and so carries on across notes, with the seed as its
            // starting angle.
            const double angle = kTwoPi * 5.5 * ageAt(k0);
            const double sin0 = std::sin(angle), cos0 = std::cos(angle);
            for (std::int64_t j = from; j < count; ++j)
                offset[j] = 0.25 * (sin0 * vibratoSteps.c[j] + cos0 * vibratoSteps.s[j]);
        }
        if (driftDepth != 0) {
            const double angle = kTwoPi * 0.37 * (t0 + static_cast<double>(k0) / kSampleRate) + s.seed;
            const double sin0 = std::sin(angle), cos0 = std::cos(angle);
            for (std::int64_t j = 0; j < count; ++j)
                offset[j] += driftDepth * (sin0 * driftSteps.c[j] + cos0 * driftSteps.s[j]);
        }
        // The note's own frequency once, scaled by 2^(offset / 12) per sample.
        const double base = 440.0 * std::exp2((static_cast<double>(seg.pitch) - 69.0) / 12.0);
        for (std::int64_t j = 0; j < count; ++j) {
            const double x = offset[j] / 12.0;
            const double scale = std::fabs(x) <= kExp2SeriesLimit ? exp2Series(x) : std::exp2(x);
            // Steps are in cycles per sample: 440 Hz without offset gives 0.0275.
            phaseStep[j] = base * scale * (1.0 / kSampleRate);
        }
    };

    // Hum: 2 pi 50 t = 2 pi 50 t0 + 2 pi (k mod 320) / 320, so one mains
    // cycle from t0 on serves the whole render.
    std::array<float, 320> humCycle{};
    if (humGain > 0) {
        static const MainsCycle mains;
        const double angle = kTwoPi * 50.0 * t0;
        const double sin0 = std::sin(angle), cos0 = std::cos(angle);
        for (int j = 0; j < 320; ++j) {
            // 50 Hz mains with its second and third harmonics.
            const double s1 = sin0 * mains.c[j] + cos0 * mains.s[j];
            const double c1 = cos0 * mains.c[j] - sin0 * mains.s[j];
            // Double and triple angle formulas, which spare further sine calls.
            const double s2 = 2.0 * s1 * c1, s3 = s1 * (3.0 - 4.0 * s1 * s1);
            humCycle[static_cast<std::size_t>(j)] = static_cast<float>((0.5 * s2 + s1 + 0.3 * s3) * humGain);
        }
    }
    std::size_t humAt = 0;
    double expiry = std::numeric_limits<double>::infinity();  // earliest end + 0.02 of the active set

    // Grow geometrically: callers append slice after slice to one vector.
    const std::size_t first = out.size();
    const std::size_t need = first + static_cast<std::size_t>(n);
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
    out.resize(need);
    float* sample = out.data() + first;
    for (std::int64_t k = 0; k < n; ++k) {
        const double t = t0 + static_cast<double>(k) / kSampleRate;
        // Segments that began before t0 are all taken up at the first sample.
        while (nextSegment < segments.size() && segments[nextSegment].start <= t) {
            expiry = std::min(expiry, segments[nextSegment].end + 0.02);
            active.push_back(nextSegment++);
        }
        // The list is only swept when its earliest member has run out. Sound ends 0.01 s after a
        // segment's end and removal waits for 0.02 s, so nothing audible is cut.
        if (t > expiry) {
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](std::size_t i) { return t > segments[i].end + 0.02; }),
                         active.end());
            expiry = std::numeric_limits<double>::infinity();
            for (std::size_t i : active) expiry = std::min(expiry, segments[i].end + 0.02);
        }

        // Advances once per sample whether or not anything sounds, so the noise doesn't depend on
        // the notes.
        h = hashMix(h);
        const float u = 2.0f * (static_cast<float>(h >> 11) * 0x1p-53f) - 1.0f;

        const Segment* sounding = nullptr;
        float envelope = 0, breath = 0;
        for (std::size_t i : active) {
            const Segment& seg = segments[i];
            if (t > seg.end + 0.01) continue;
            // Multiplying instead of dividing by 0.04 and 0.025 differs by at
            // most an ulp of a double, which the float ramps do not see.
            const float release = std::clamp(static_cast<float>((seg.end + 0.01 - t) * 25.0), 0.0f, 1.0f);
            const float attack = std::clamp(static_cast<float>((t - seg.start) * 40.0), 0.0f, 1.0f);
            const float e = release * attack * seg.gain;
            // Only one segment sounds at a time: the strongest, or on a tie the later in the list.
            // Overlapping neighbours therefore hand over where their ramps cross.
            if (!sounding || e >= envelope) {
                sounding = &seg;
                envelope = e;
            }
            if (seg.breath && t - seg.start < 0.02) breath = std::max(breath, seg.gain);
        }

        float x = 0;
        if (sounding) {
            // Another note, or the end of the block: work out the next steps.
            if (sounding != blockOf || k >= blockEnd) fillPhaseSteps(*sounding, k);
            // The phase isn't reset when the segment changes, so the waveform goes on from the
            // same point in its cycle. Steps are normally below 1, which makes the single
            // subtraction enough; the test after it turns a NaN into 0.
            phase += phaseStep[k - blockBegin];
            if (phase >= 1.0) phase = phase < 2.0 ? phase - 1.0 : phase - std::floor(phase);
            if (!(phase >= 0 && phase < 1)) phase = 0;
            const std::size_t idx = static_cast<std::size_t>(phase * kWavetableSize) & (kWavetableSize - 1);
            x = envelope * voiceGain * (*sounding->table)[idx];
        }
        if (breath > 0) {
            x += voiceGain * 0.35f * breath * breathFilter.process(u) * 3.0f;
        } else if (breathFilter.z1 != 0 || breathFilter.z2 != 0) {
            // The output is dropped; feeding zeros lets the filter's state die away before the
            // next breath.
            breathFilter.process(0.0f);  // at rest it would only make zeros
        }
        x += u * noiseGain;
        if (humGain > 0) x += humCycle[humAt];
        if (++humAt == humCycle.size()) humAt = 0;
        if (s.clickRate > 0) {
            // Each window of 0.05 s holds at most one click, and a clickRate of 2 gives it a
            // chance of 0.1. The click starts within the first 0.04 s and lasts 0.004 s, so it
            // ends before its window does.
            const std::int64_t m = wholeOf(std::floor(t / 0.05));
            if (m != clickWindow) {
                clickWindow = m;
                const std::uint64_t g = hashMix(std::uint64_t(s.seed) * 977u + k2p40 + static_cast<std::uint64_t>(m));
                clickInWindow = hashUniform(g) < s.clickRate * 0.05;
                clickTime = 0.05 * static_cast<double>(m) + 0.04 * hashUniform(g + 1);
            }
            const double dt = t - clickTime;
            if (clickInWindow && dt >= 0 && dt < 0.004) x += static_cast<float>((1.0 - dt / 0.004) * 0.25 * u);
        }
        // NaN has to go first, because clamp would let it through.
        if (!(x == x)) x = 0;
        sample[k] = std::clamp(x, -1.0f, 1.0f);
    }
    // Lets the next slice continue the waveform without a jump.
    s.phase = phase;
}

void Synth::renderWith(const song::Schedule* schedule, std::uint8_t part, const Settings& settings, double t0,
                       double t1, std::vector<float>& out, std::uint32_t seed) {
    // Working on a copy leaves the caller's seed and running phase untouched.
    Settings copy = settings;
    copy.seed = seed;
    copy.phase = 0;
    render(copy, schedule, part, t0, t1, out);
}

}  // namespace voice
