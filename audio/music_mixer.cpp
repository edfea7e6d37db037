/*
 * Renders a mono music stream for a given stretch of song time and generates the knock and fiddle
 * sounds it uses. The setters store songs, schedule, clock offset, stems and parameters under one
 * mutex; render holds the same mutex for its whole pass. It asks the schedule for the beats and
 * lines that can still sound, adds knocks, guide stems and fiddle tones, then applies the
 * band-pass, the gain and the clip. Songs and schedule entries must both be set before anything is
 * heard.
 */
#include "audio/music_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586476925;

// A knock lasts at most 0.42 s; the window reaches back past that.
constexpr double kKnockLookBack = 0.45;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// A linear congruential step that relies on unsigned wrap-around. The state is updated in place,
// so equal seeds give equal noise.
float nextNoise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(state)) * 4.6566128730773926e-10f;  // 2^-31
}

std::vector<float> makeKnock(Knock which, std::uint32_t seed) {
    const bool a = which == Knock::A;
    const double f = a ? 420 : 310;
    const std::size_t length = a ? 12480 : 20160;
    const double d = a ? 1.0 : 0.7;
    const double body = a ? 95 : 70;
    const float factor = a ? 0.55f : 0.75f;
    std::uint32_t state = 1u - seed * 1640531535u;
    float y = 0;
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float n = nextNoise(state);
        // A one-pole low-pass that goes half the way to each new noise value: a steady input of 1
        // gives 0.5, 0.75, 0.875.
        y = y + (n - y) * 0.5f;
        const double partials = 0.55 * std::exp(-9 * d * t) * std::sin(kTwoPi * f * t) +
                                0.35 * std::exp(-14 * d * t) * std::sin(kTwoPi * 2.76 * f * t + 1) +
                                0.22 * std::exp(-22 * d * t) * std::sin(kTwoPi * 5.4 * f * t + 2) +
                                0.12 * std::exp(-30 * d * t) * std::sin(kTwoPi * 8.93 * f * t + 3);
        const double thump = 0.9 * std::exp(-38 * t) * std::sin(kTwoPi * body * t);
        const double click = 0.5 * std::exp(-160 * t) * y;
        out[i] = static_cast<float>(partials + thump + click) * factor;
    }
    return out;
}

// Note 69 is 440 Hz and 12 notes double it, so 81 gives 880. Fractional notes are fine.
double midiToHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

// With length 1 and release 0.05, e = 1.025 gives 0.5. A zero attack or release never becomes a
// divisor, because the comparisons before each division rule it out.
double envelope(double e, double length, double attack, double release) {
    if (e < 0 || e > length + release) return 0;
    const double a = e < attack ? e / attack : 1.0;
    if (e > length) return a * (1 - (e - length) / release);
    return a;
}

// For e >= 0 the phase c runs from 0 to 1, so the sawtooth climbs from -1 to 1. The two weights
// keep the sum within 0.75.
float fiddleTone(double e, double f) {
    const double fv = f * (1 + 0.012 * std::sin(34.55751918948772 * e));
    const double c = std::fmod(fv * e, 1.0);
    return static_cast<float>(std::sin(kTwoPi * 2 * fv * e)) * 0.25f + static_cast<float>(2 * c - 1) * 0.5f;
}

MusicMixer::MusicMixer() : knockA_(makeKnock(Knock::A, 3)), knockB_(makeKnock(Knock::B, 3)) {}

// Keeps the pointer, not a copy, so the list has to outlive its use here.
void MusicMixer::setSongs(const std::vector<song::Song>* songs) {
    std::lock_guard lock(mutex_);
    schedule_.songs = songs;
    // A beat's tone starts half a beat after it and sounds for 0.35 beats
    // plus its release: slow songs need the beats of the last seconds.
    double longest = 0;
    if (songs)
        for (const auto& s : *songs) longest = std::max(longest, static_cast<double>(s.secondsPerBeat()));
    // At one second per beat this is 0.91 s: 0.5 delay, 0.35 tone, 0.05 release and 0.01 to spare.
    fiddleLookBack_ = std::max(kKnockLookBack, 0.85 * longest + 0.06);
}

void MusicMixer::setSchedule(const std::vector<song::Schedule::Entry>& entries) {
    std::lock_guard lock(mutex_);
    const auto& cur = schedule_.entries;
    if (cur.size() == entries.size() &&
        std::equal(cur.begin(), cur.end(), entries.begin(),
                   [](const auto& x, const auto& y) { return x.song == y.song && x.start == y.start; }))
        return;
    // The list may come from a peer: only entries the schedule accepts stay.
    schedule_.setEntries(entries);
}

void MusicMixer::setClockOffset(double seconds) {
    std::lock_guard lock(mutex_);
    clockOffset_ = seconds;
}

void MusicMixer::setStems(GuideStems stems) {
    // The scan runs before the lock is taken, so a render does not wait for it.
    double longest = 0;
    for (const auto& song : stems)
        for (const auto& line : song) longest = std::max(longest, static_cast<double>(line.size()) / kRate);
    std::lock_guard lock(mutex_);
    stems_ = std::move(stems);
    // Every stem plays to its end, also one longer than twelve seconds.
    stemLookBack_ = std::max(12.0, longest + 0.01);
}

// Replaces NaN and infinity: most gains and the wet share fall back to 0, the rest to the
// defaults. Ranges are not limited here; render clamps the filter settings and the final output.
void MusicMixer::setParams(const MixParams& p) {
    const MixParams d;
    MixParams q = p;
    // The render must never meet a value that is not a number.
    q.knockVolume = finiteOr(p.knockVolume, d.knockVolume);
    q.pump = finiteOr(p.pump, d.pump);
    q.stemGain[0] = finiteOr(p.stemGain[0], 0);
    q.stemGain[1] = finiteOr(p.stemGain[1], 0);
    q.gain = finiteOr(p.gain, 0);
    q.filterMix = finiteOr(p.filterMix, 0);
    q.filterCentre = finiteOr(p.filterCentre, d.filterCentre);
    q.filterQ = finiteOr(p.filterQ, d.filterQ);
    std::lock_guard lock(mutex_);
    params_ = q;
}

MixParams MusicMixer::params() const {
    std::lock_guard lock(mutex_);
    return params_;
}

std::vector<song::Schedule::Entry> MusicMixer::entries() const {
    std::lock_guard lock(mutex_);
    return schedule_.entries;
}

void MusicMixer::render(double start, float* out, int n) {
    if (n <= 0) return;
    std::fill(out, out + n, 0.0f);
    std::lock_guard lock(mutex_);
    // With nothing to play the filter memory is cleared too, so old sound does not leak into the
    // next start.
    if (schedule_.entries.empty() || !schedule_.songs) {
        z1_ = z2_ = 0;
        return;
    }
    const MixParams& p = params_;
    // x is the song time of the first sample and a the time just past the last.
    const double x = start + clockOffset_;
    const double a = x + n / kRate;

    beats_.clear();
    // Knocks and fiddle share one beat list, so the search goes back by the longer of their two
    // reaches.
    schedule_.beatsIn(x - std::max(kKnockLookBack, p.fiddle ? fiddleLookBack_ : 0.0), a, beats_);

    if (p.knocks) {
        for (const auto& b : beats_) {
            const std::vector<float>& sample = b.kind == 3 ? knockB_ : knockA_;
            const float kind = b.kind == 3 ? 1.0f : (b.kind == 2 ? 0.7f : 0.55f);
            float g = kind * p.knockVolume;
            if (p.hush) g *= 0.3f;
            g *= p.pump * 0.25f + 0.75f;
            // Sample index of the beat within this buffer, negative when it began earlier. A beat
            // 0.1 s before x gives -4800, and the loop then starts at out[0] with sample 4800 of
            // the knock.
            const auto h = static_cast<long long>(std::floor((b.time - x) * kRate));
            const auto len = static_cast<long long>(sample.size());
            for (long long i = std::max(h, 0LL); i < n && i - h < len; ++i)
                out[i] += g * sample[static_cast<std::size_t>(i - h)];
        }
    }

    if (!p.hush && (p.stemGain[0] > 0 || p.stemGain[1] > 0) && !stems_.empty()) {
        lines_.clear();
        schedule_.linesIn(x - stemLookBack_, a, lines_);
        for (const auto& o : lines_) {
            // A line that is neither solo nor chorus counts as sung when either part is.
            bool sung = p.soloSung || p.chorusSung;
            if (o.part == static_cast<int>(song::Part::Solo)) sung = p.soloSung;
            if (o.part == static_cast<int>(song::Part::Chorus)) sung = p.chorusSung;
            const float c = p.stemGain[sung ? 1 : 0];
            // Negative indices must go before the casts to size_t below, which would turn them
            // into huge values.
            if (c <= 0 || o.song < 0 || o.line < 0) continue;
            if (static_cast<std::size_t>(o.song) >= stems_.size()) continue;
            const auto& perLine = stems_[static_cast<std::size_t>(o.song)];
            if (static_cast<std::size_t>(o.line) >= perLine.size()) continue;
            const std::vector<float>& buf = perLine[static_cast<std::size_t>(o.line)];
            for (int i = 0; i < n; ++i) {
                // The place in the stem follows from song time for each sample, so no play
                // position has to be carried between buffers.
                const double e = i / kRate + x - o.start;
                if (e < 0) continue;
                const double pos = e * kRate;
                const auto k = static_cast<std::size_t>(pos);
                // Interpolation needs the next sample as well, so the loop ends one short of the
                // end; an empty stem ends at once.
                if (k + 1 >= buf.size()) break;
                const float frac = static_cast<float>(pos - static_cast<double>(k));
                out[i] += (buf[k] + frac * (buf[k + 1] - buf[k])) * c;
            }
        }
    }

    if (p.fiddle) {
        for (const auto& b : beats_) {
            const double spb = b.secondsPerBeat;
            const double c = b.time + 0.5 * spb;
            if (c > a) continue;
            const double len = 0.35 * spb;
            if (x > c + len + 0.05) continue;
            // (n x 7) mod 9 with the sign of n, without overflowing n x 7.
            const std::int64_t step = ((b.number % 9) * 7) % 9;
            // Beat 4 gives step 28 mod 9 = 1 and note 60.4; beat 5 gives 35 mod 9 = 8 and note
            // 67.4.
            const float m = static_cast<float>(step + 59) + 0.4f;
            const double freq = midiToHz(m);
            for (int i = 0; i < n; ++i) {
                const double e = i / kRate + x - c;
                const double v = envelope(e, len, 0.01, 0.05);
                if (v > 0) out[i] += static_cast<float>(fiddleTone(e, freq) * v * 0.16);
            }
        }
    }

    if (p.filterMix > 0) {
        const float centre = std::clamp(p.filterCentre, 100.0f, 8000.0f);
        const double w = centre * 6.28318530717958 / kRate;
        const double alpha = std::sin(w) / (2.0 * std::max(p.filterQ, 0.2f));
        // Band-pass biquad coefficients, divided through by a0. The middle input coefficient is
        // zero and so is absent from the loop.
        const double a0 = 1 + alpha;
        const auto b0 = static_cast<float>(alpha / a0);
        const auto b2 = static_cast<float>(-alpha / a0);
        const auto a1 = static_cast<float>(-2 * std::cos(w) / a0);
        const auto a2 = static_cast<float>((1 - alpha) / a0);
        const float wet = std::clamp(p.filterMix, 0.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            const float in = out[i];
            // z1_ and z2_ carry the filter over from one buffer to the next; resetting them
            // between buffers would be heard as clicks.
            const float y = b0 * in + z1_;
            z1_ = z2_ - a1 * y;
            z2_ = b2 * in - a2 * y;
            out[i] = (y - in) * wet + in;
        }
    } else {
        z1_ = z2_ = 0;
    }

    for (int i = 0; i < n; ++i) {
        // NaN fails both limit comparisons, so the last test v == v is what turns it into silence.
        const float v = out[i] * p.gain;
        out[i] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
    }
}

}  // namespace audio
