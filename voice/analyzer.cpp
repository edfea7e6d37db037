/*
 * Finds voiced stretches and onsets in a stream of audio, working in 10 ms hops. feed cuts the
 * input into hops, and analyzeHop measures level, periodicity and noise floor, then drives a state
 * machine that marks hops as voiced and proposes onset candidates. Results wait in pending_
 * because later hops can still change the voiced flag of earlier ones; flush releases them in
 * order and settles the candidates against them. takeEvents hands over what was released. Filters,
 * floor and state carry over between calls to feed.
 */
#include "voice/analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace voice {

namespace {

constexpr int kWindow = 320;      // 40 ms at 8 kHz
// Index 27 places the segment so that the longest lag just fits: 27 + 133 + 160 = 320, the end of
// the window. Raising kMaxLag or kSegment alone would read past it.
constexpr int kRef = kWindow - 293;  // start of the reference segment
constexpr int kSegment = 160;
constexpr int kMinLag = 12;       // 667 Hz at 8 kHz
constexpr int kMaxLag = 133;      // 60 Hz
constexpr std::size_t kHistory = 800;

typedef float V4 __attribute__((vector_size(16)));

// memcpy allows unaligned addresses, which the lagged segments need as the lag moves one sample at
// a time.
inline V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sum of a[k] * b[k] for k < 160, four lanes at a time (this runs up to 122
// times per hop).
inline float dot160(const float* a, const float* b) {
    V4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    for (int k = 0; k < kSegment; k += 16) {
        s0 += load4(a + k) * load4(b + k);
        s1 += load4(a + k + 4) * load4(b + k + 4);
        s2 += load4(a + k + 8) * load4(b + k + 8);
        s3 += load4(a + k + 12) * load4(b + k + 12);
    }
    V4 s = (s0 + s1) + (s2 + s3);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

Analyzer::Analyzer(const Settings& settings) : settings_(settings) { reset(); }

void Analyzer::reset() {
    state_ = State::Quiet;
    // A fourth-order Butterworth high-pass at 180 Hz in two sections.
    hp1_.highPass(180.0f, 16000.0f, 0.54f);
    hp2_.highPass(180.0f, 16000.0f, 1.31f);
    input_.clear();
    inputTime_ = 0;
    window_.assign(kWindow, 0.0f);
    pending_.clear();
    lastLevels_.clear();
    history_.clear();
    energies_.clear();
    outFrames_.clear();
    outOnsets_.clear();
    candidates_.clear();
    voicedRun_ = 0;
    steady_ = false;
    steadyLevel_ = -120;
    hops_ = 0;
    released_ = 0;
    floor_ = -70;
    level_ = -120;
    stateHops_ = 0;
    stateBegin_ = 0;
    rising_ = false;
    lastOnset_ = -1e9;
    filtered_.assign(kHop, 0.0f);
}

void Analyzer::feed(const float* samples, std::size_t count, double time) {
    if (!std::isfinite(time)) {
        time = inputTime_ + static_cast<double>(input_.size()) / kSampleRate;
    } else if (hops_ == 0 && input_.empty()) {
        inputTime_ = time;
    } else {
        // Re-time after a gap or a jump; the analysis state runs on.
        double expected = inputTime_ + static_cast<double>(input_.size()) / kSampleRate;
        // Up to 30 ms of drift is ignored and the running clock kept. Beyond that the unfinished
        // hop is dropped, since its samples do not join up with the new ones.
        if (std::fabs(time - expected) > 0.03) {
            input_.clear();
            inputTime_ = time;
        }
    }
    if (samples && count) input_.insert(input_.end(), samples, samples + count);
    std::size_t pos = 0;
    while (input_.size() - pos >= static_cast<std::size_t>(kHop)) {
        analyzeHop(input_.data() + pos, inputTime_);
        inputTime_ += static_cast<double>(0.01f);
        pos += kHop;
    }
    if (pos) input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(pos));
    flush(kKeepPending);
}

void Analyzer::takeEvents(std::vector<AnalysisFrame>& frames, std::vector<Onset>& onsets) {
    frames.insert(frames.end(), outFrames_.begin(), outFrames_.end());
    onsets.insert(onsets.end(), outOnsets_.begin(), outOnsets_.end());
    outFrames_.clear();
    outOnsets_.clear();
}

AnalysisFrame* Analyzer::pending(std::uint64_t hop) {
    // pending_ starts at hop released_, so with released_ at 100, hop 103 is entry 3. Hops already
    // released give null, which is why mark can no longer change them.
    if (hop < released_ || hop - released_ >= pending_.size()) return nullptr;
    return &pending_[static_cast<std::size_t>(hop - released_)];
}

void Analyzer::mark(std::uint64_t from, std::uint64_t to, bool voiced) {
    for (std::uint64_t h = from; h <= to; ++h)
        if (AnalysisFrame* f = pending(h)) f->voiced = voiced;
}

void Analyzer::analyzeHop(const float* x, double time) {
    const std::uint64_t n = hops_;
    const Settings& s = settings_;

    // 1. Filter and level.
    float sum = 0;
    for (int i = 0; i < kHop; ++i) {
        float y = hp2_.process(hp1_.process(x[i]));
        filtered_[static_cast<std::size_t>(i)] = y;
        sum += y * y;
    }
    const float e = sum / static_cast<float>(kHop);
    const float level = toDecibels(e);
    level_ = level;

    // 2. Decimate to 8 kHz into the window.
    std::memmove(window_.data(), window_.data() + kHop / 2, sizeof(float) * (kWindow - kHop / 2));
    for (int k = 0; k < kHop / 2; ++k)
        window_[static_cast<std::size_t>(kWindow - kHop / 2 + k)] =
            (filtered_[static_cast<std::size_t>(2 * k)] + filtered_[static_cast<std::size_t>(2 * k + 1)]) * 0.5f;

    // 3. Periodicity: the best normalised correlation over 60..667 Hz lags,
    // only for hops loud enough to matter.
    float periodicity = 0;
    const float* w = window_.data();
    const float* ref = w + kRef;
    const float e0 = dot160(ref, ref);
    if (e0 > 1e-9f && level > floor_ + s.offMargin - 1 && level > s.minLevel - 4) {
        float el = dot160(ref + kMinLag, ref + kMinLag);
        for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
            if (lag > kMinLag) {
                float in = ref[lag + kSegment - 1], out = ref[lag - 1];
                // Slides the energy of the lagged segment by one sample instead of summing 160
                // squares again.
                el += in * in - out * out;
            }
            if (el > 1e-9f) {
                // Dividing by both energies makes the result independent of loudness. A 200 Hz
                // tone repeats every 40 samples at 8 kHz, so it peaks near 1 at lag 40.
                float r = dot160(ref, ref + lag) / std::sqrt(el * e0);
                periodicity = std::max(periodicity, r);
            }
        }
    }

    // 4. Smoothed level history.
    energies_.push_back(e);
    if (energies_.size() > 4) energies_.pop_front();
    float mean = 0;
    for (float v : energies_) mean += v;
    history_.push_back(toDecibels(mean / static_cast<float>(energies_.size())));
    if (history_.size() > kHistory) history_.pop_front();

    // 5. Steady noise (a fan, a hum) shows as a flat history above the floor.
    if (history_.size() == kHistory && n % 10 == 0) {
        double m = 0;
        for (float v : history_) m += v;
        m /= static_cast<double>(kHistory);
        double var = 0;
        for (float v : history_) var += (v - m) * (v - m);
        double dev = std::sqrt(var / static_cast<double>(kHistory));
        // The history spans 800 hops, or 8 seconds; a spread below 1.5 dB over that time counts as
        // steady. The verdict holds until the next check, 10 hops later.
        steady_ = dev < 1.5 && m > floor_ + 3.0;
        steadyLevel_ = static_cast<float>(m);
    }

    // 6. Noise floor: falls fast, rises slowly, slower still while singing.
    const bool sounding = isVoiceState(state_);
    float f = floor_;
    if (level < f) {
        // Closes a quarter of the gap per hop: from -50, a level of -70 takes the floor to -55.
        f = f + (level - f) * 0.25f;
    } else {
        // Steps are in dB per 10 ms hop, so 0.04 climbs 4 dB a second and 0.004 a tenth of that.
        // During the first 300 hops, sound without periodicity lifts the floor by 0.25 to find the
        // background level quickly. A voiced run past 650 hops speeds up to 0.03.
        float c = sounding ? 0.004f : 0.04f;
        if (n < 300) {
            if (sounding) {
                if (voicedRun_ > 650) c = 0.03f;
            } else if (periodicity <= s.periodicityThreshold) {
                c = 0.25f;
            }
        } else if (sounding && voicedRun_ > 650) {
            c = 0.03f;
        }
        float target = level;
        // Steady noise pulls the floor up by 0.5 dB per hop, but to no more than 2 dB below the
        // noise's mean level.
        if (steady_) {
            c = 0.5f;
            target = std::min(level, steadyLevel_ - 2.0f);
        }
        f = std::min(target, f + c);
    }
    floor_ = std::clamp(f, -100.0f, -12.0f);

    // 7.-8.
    voicedRun_ = sounding ? (voicedRun_ < INT32_MAX ? voicedRun_ + 1 : voicedRun_) : 0;
    // Queued before the state machine runs, because mark finds the current hop through pending_.
    pending_.push_back(AnalysisFrame{time, level, floor_, periodicity, false});
    hops_ = n + 1;

    // 9.-10. State machine.
    const bool start = level > floor_ + s.onMargin && level > s.minLevel && periodicity > s.periodicityThreshold;
    const bool keep = level > floor_ + s.offMargin && level > s.minLevel - 4;
    switch (state_) {
    case State::Quiet:
        if (start) {
            state_ = State::Attack;
            stateHops_ = 1;
            stateBegin_ = n;
            if (s.minOnHops < 2) {
                state_ = State::Voiced;
                mark(n, n, true);
            }
        }
        break;
    case State::Attack:
        if (start) {
            ++stateHops_;
            // The voice is confirmed after minOnHops hops and then marked back to its beginning:
            // with 3, hops 50 to 52 become voiced at hop 52.
            if (stateHops_ >= s.minOnHops) {
                state_ = State::Voiced;
                mark(stateBegin_, n, true);
                bool waiting = false;
                // A candidate no older than 8 hops before the start already stands for this onset,
                // so a second one is not added.
                for (const Candidate& c : candidates_)
                    if (c.hop + 8 >= stateBegin_) waiting = true;
                const AnalysisFrame* first = pending(stateBegin_);
                if (!waiting && first)
                    candidates_.push_back(
                        Candidate{first->time, std::max(first->level - first->floor, 6.0f), stateBegin_});
            }
        } else {
            state_ = State::Quiet;
        }
        break;
    case State::Voiced:
        mark(n, n, true);
        if (!keep) {
            state_ = State::Release;
            stateBegin_ = n;
            stateHops_ = 1;
        }
        break;
    case State::Release:
        mark(n, n, true);
        // Returning takes 2 dB more than holding on, unless the hop would also start a voice; this
        // avoids flicker around the threshold.
        if (keep && (start || level > floor_ + s.offMargin + 2)) {
            state_ = State::Voiced;
        } else if (++stateHops_ > s.hangoverHops) {
            state_ = State::Quiet;
            // The hops were marked voiced while waiting for the level to return; as it did not,
            // the pending part of the tail is taken back.
            mark(stateBegin_, n, false);
        }
        break;
    }

    // 11. Accent: a sudden rise inside a voice.
    float lowest = level;
    for (float v : lastLevels_) lowest = std::min(lowest, v);
    const float rise = lastLevels_.empty() ? 0.0f : level - lowest;
    const bool accent = rise >= s.accentRise && level > floor_ + s.onMargin - 2 && level > s.minLevel;
    // rising_ lets consecutive hops that meet the test produce a single candidate.
    if (accent && !rising_) {
        double t = time;
        const std::uint64_t first = n - lastLevels_.size();
        // Dates the accent at the first stored level more than 3 dB above the lowest: after -40,
        // -40, -36 and -30, with -25 now, that is two hops ago.
        for (std::size_t j = 0; j < lastLevels_.size(); ++j) {
            if (lastLevels_[j] > lowest + 3) {
                if (const AnalysisFrame* p = pending(first + j)) t = p->time;
                break;
            }
        }
        candidates_.push_back(Candidate{t, rise, n});
    }
    rising_ = accent;
    lastLevels_.push_back(level);
    if (lastLevels_.size() > 4) lastLevels_.pop_front();
}

void Analyzer::flush(std::size_t keep) {
    while (pending_.size() > keep) {
        const AnalysisFrame frame = pending_.front();
        const std::uint64_t m = released_;
        pending_.pop_front();
        ++released_;
        outFrames_.push_back(frame);

        // A candidate becomes an onset once a voiced frame is released within
        // 8 hops of it; candidates closer than 80 ms merge into the first.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate c = candidates_[i];
            bool wait;
            if (c.hop > m) {
                wait = true;
            } else if (frame.voiced) {
                wait = false;
                // A merged candidate can raise the earlier onset's strength just as long as
                // takeEvents has not collected that onset.
                if (c.time - lastOnset_ >= 0.08) {
                    outOnsets_.push_back(Onset{c.time, c.strength});
                    lastOnset_ = c.time;
                } else if (!outOnsets_.empty()) {
                    outOnsets_.back().strength = std::max(outOnsets_.back().strength, c.strength);
                }
            } else {
                // Unvoiced frames discard a candidate once 8 hops have passed, so a voice
                // beginning slightly later can still claim it: one from hop 40 is dropped at hop
                // 48.
                wait = m < c.hop + 8;
            }
            if (wait) candidates_[kept++] = c;
        }
        candidates_.resize(kept);
    }
}

}  // namespace voice
