/*
 * Mixes mono source voices into interleaved float frames for an output device. Callers create
 * voices and queue sample buffers on them; the device pulls frames through render. For each
 * started voice, mix converts the queued samples, resamples them to the engine's rate and filters
 * them, and render adds the result to the channels by volume and matrix before applying master
 * volume and clipping. Voices have no lock of their own: they share the engine's mutex, which
 * public calls take and the private helpers expect to be held already.
 */
#include "audio/output_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

// Length of mono_ as well, so one mix call must not ask for more frames.
constexpr int kBlock = 512;
constexpr float kMinRatio = 1.0f / 1024.0f;
constexpr double kPi = 3.14159265358979323846;

// NaN becomes silence. Negative levels are kept and invert the signal.
float clampVolume(float v) {
    if (!(v == v)) return 0;
    return std::clamp(v, -16777216.0f, 16777216.0f);
}

}  // namespace

// ---- source voice ----

SourceVoice::SourceVoice(OutputEngine& engine, const VoiceFormat& format, float maxRatio, bool useFilter)
    : engine_(engine), format_(format), maxRatio_(maxRatio), useFilter_(useFilter) {
    // A mono voice goes to the first two channels, or to the only one.
    matrix_[0] = 1.0f;
    if (engine.channels_ > 1) matrix_[1] = 1.0f;
    // Takes no lock: createSourceVoice already holds the engine's mutex while constructing.
    updateFilter();
}

SourceVoice::~SourceVoice() = default;

// Queues the caller's pointer without copying the samples, so the memory must stay valid until the
// buffer has left the queue.
bool SourceVoice::submit(const AudioBuffer& buffer) {
    const std::uint32_t width = format_.type == SampleType::Int16 ? 2 : 4;
    // An incomplete last sample is dropped: 7 bytes of Int16 count as 3 samples, and 1 byte as
    // none, which is refused.
    const std::uint32_t samples = buffer.bytes / width;
    if (!buffer.data || samples == 0) return false;
    std::lock_guard lock(engine_.mutex_);
    if (queue_.size() >= kMaxQueued) return false;
    queue_.push_back({buffer, samples, buffer.loopCount});
    return true;
}

VoiceState SourceVoice::state() const {
    std::lock_guard lock(engine_.mutex_);
    return {static_cast<std::uint32_t>(queue_.size()), played_};
}

void SourceVoice::start() {
    std::lock_guard lock(engine_.mutex_);
    started_ = true;
}

// Queue, offset and fraction stay as they are, so start resumes at the same place.
void SourceVoice::stop() {
    std::lock_guard lock(engine_.mutex_);
    started_ = false;
}

bool SourceVoice::started() const {
    std::lock_guard lock(engine_.mutex_);
    return started_;
}

void SourceVoice::flush() {
    std::lock_guard lock(engine_.mutex_);
    // While playing, the front buffer is kept with its position and only those behind it go. A
    // stopped voice loses everything, and the interpolation state is reset to match.
    if (started_ && !queue_.empty()) {
        queue_.keepFront();
        return;
    }
    queue_.clear();
    offset_ = 0;
    frac_ = 0;
    previous_ = 0;
}

void SourceVoice::setVolume(float volume) {
    std::lock_guard lock(engine_.mutex_);
    volume_ = clampVolume(volume);
}

float SourceVoice::volume() const {
    std::lock_guard lock(engine_.mutex_);
    return volume_;
}

bool SourceVoice::setOutputMatrix(int destChannels, const float* levels) {
    // The caller's array must have one level for each channel of the engine; any other count is
    // refused, so matrix_ is never partly updated.
    if (destChannels != engine_.channels_ || !levels) return false;
    std::lock_guard lock(engine_.mutex_);
    for (int c = 0; c < destChannels; ++c) matrix_[c] = clampVolume(levels[c]);
    return true;
}

void SourceVoice::outputMatrix(float* levels) const {
    std::lock_guard lock(engine_.mutex_);
    for (int c = 0; c < engine_.channels_; ++c) levels[c] = matrix_[c];
}

bool SourceVoice::setFilter(const FilterParams& params) {
    if (!useFilter_) return false;
    // Written as negated comparisons so that NaN is refused too.
    if (!(params.frequency >= 0) || !(params.oneOverQ > 0)) return false;
    std::lock_guard lock(engine_.mutex_);
    filter_ = params;
    // The upper limit of 2 keeps the argument of asin in updateFilter at 1 or below.
    filter_.frequency = std::min(filter_.frequency, 2.0f);
    filter_.oneOverQ = std::min(filter_.oneOverQ, 1.5f);
    updateFilter();
    return true;
}

FilterParams SourceVoice::filter() const {
    std::lock_guard lock(engine_.mutex_);
    return filter_;
}

void SourceVoice::setFrequencyRatio(float ratio) {
    // clamp would let NaN through, so it is replaced by normal speed first.
    if (!(ratio == ratio)) ratio = 1.0f;
    std::lock_guard lock(engine_.mutex_);
    ratio_ = std::clamp(ratio, kMinRatio, maxRatio_);
}

float SourceVoice::frequencyRatio() const {
    std::lock_guard lock(engine_.mutex_);
    return ratio_;
}

void SourceVoice::destroy() {
    // Erasing the voice frees this object while the lock is still held, so the guard must refer to
    // the engine's mutex through a local, not through a member. The caller's pointer is dead
    // afterwards.
    OutputEngine& engine = engine_;
    std::lock_guard lock(engine.mutex_);
    auto& v = engine.voices_;
    const auto it = std::find_if(v.begin(), v.end(), [this](const auto& p) { return p.get() == this; });
    if (it != v.end()) v.erase(it);  // deletes this
}

// The filter runs at the engine's rate; its frequency is given for the
// voice's own rate, so it is turned back into hertz first.
void SourceVoice::updateFilter() {
    // A low-pass at 1 or above is treated as fully open and bypassed. Clearing the memory lets the
    // filter start from rest when it is switched on again.
    filterOn_ = useFilter_ && !(filter_.type == FilterType::LowPass && filter_.frequency >= 1.0f);
    if (!filterOn_) {
        ic1_ = ic2_ = 0;
        return;
    }
    // Inverts frequency = 2 sin(pi * fc / rate): a value of 1 on a 48000 Hz voice gives asin(0.5)
    // = pi / 6, hence 8000 Hz.
    const double fc = format_.rate / kPi * std::asin(std::min(filter_.frequency, 2.0f) / 2.0);
    // Staying below half the engine's rate keeps the tangent finite and positive.
    const double f = std::clamp(fc, 1.0, 0.45 * OutputEngine::kRate);
    g_ = static_cast<float>(std::tan(kPi * f / OutputEngine::kRate));
    k_ = filter_.oneOverQ;
    a1_ = 1.0f / (1.0f + g_ * (g_ + k_));
    a2_ = g_ * a1_;
    a3_ = g_ * a2_;
}

float SourceVoice::sampleAt(const Queued& q, std::uint32_t i) const {
    float s;
    convert(q, i, 1, &s);
    return s;
}

// The sample `ahead` places after the current one, following loops and the
// queue; silence past the end of what is queued.
float SourceVoice::peek(int ahead) const {
    if (queue_.empty()) return 0;
    const Queued& front = queue_.front();
    // The usual case, with the wanted sample still inside the front buffer, avoids the walk below.
    if (offset_ + static_cast<std::uint32_t>(ahead) < front.samples)
        return sampleAt(front, offset_ + static_cast<std::uint32_t>(ahead));
    std::size_t qi = 0;
    std::uint32_t pos = offset_;
    // The walk uses copies of position and loop count, because looking ahead must not use up a
    // loop.
    std::uint32_t loops = front.loopsLeft;
    for (int step = 0; step < ahead; ++step) {
        if (++pos < queue_[qi].samples) continue;
        if (loops > 0) {
            if (loops != kLoopInfinite) --loops;
            pos = 0;
            continue;
        }
        if (++qi >= queue_.size()) return 0;
        pos = 0;
        loops = queue_[qi].loopsLeft;
    }
    return sampleAt(queue_[qi], pos);
}

// Moves the play position on by one sample whose value was `current`.
void SourceVoice::advance(float current) {
    // The queue must not be empty here. A loop count of 2 plays the buffer three times: the count
    // drops at the first two ends, and the third removes it.
    Queued& front = queue_.front();
    previous_ = current;
    ++played_;
    if (++offset_ < front.samples) return;
    offset_ = 0;
    if (front.loopsLeft > 0) {
        if (front.loopsLeft != kLoopInfinite) --front.loopsLeft;
        return;
    }
    queue_.pop_front();
}

// Samples [from, from + count) of a buffer as floats.
void SourceVoice::convert(const Queued& q, std::uint32_t from, std::uint32_t count, float* out) const {
    const char* base = static_cast<const char*>(q.buffer.data);
    if (format_.type == SampleType::Int16) {
        for (std::uint32_t k = 0; k < count; ++k) {
            std::int16_t s;
            // memcpy because the caller's data need not be aligned. Int16 is scaled so that -32768
            // becomes exactly -1.
            std::memcpy(&s, base + 2 * (std::size_t{from} + k), 2);
            out[k] = static_cast<float>(s) * (1.0f / 32768.0f);
        }
        return;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        float s;
        std::memcpy(&s, base + 4 * (std::size_t{from} + k), 4);
        out[k] = std::isfinite(s) ? s : 0.0f;
    }
}

// Adds nothing itself: writes `frames` samples of this voice into `mono`.
void SourceVoice::mix(float* mono, int frames) {
    // Source samples per output frame: a 24000 Hz voice at ratio 1 in a 48000 Hz mix steps by 0.5.
    // The direct copy below also needs a whole position, since a leftover fraction would be
    // ignored there.
    const double step = static_cast<double>(format_.rate) * ratio_ / OutputEngine::kRate;
    int i = 0;
    if (step == 1.0 && frac_ == 0) {
        // Same rate: whole runs of each buffer, no interpolation.
        while (i < frames && !queue_.empty()) {
            Queued& front = queue_.front();
            // A run ends at the buffer's end at the latest, so looping or moving on to the next
            // buffer is handled between runs.
            const auto run = std::min(static_cast<std::uint32_t>(frames - i), front.samples - offset_);
            convert(front, offset_, run, mono + i);
            i += static_cast<int>(run);
            played_ += run;
            // Kept up to date here as well, so that interpolation has its left neighbour if the
            // ratio changes later.
            previous_ = mono[i - 1];
            offset_ += run;
            if (offset_ < front.samples) continue;
            offset_ = 0;
            if (front.loopsLeft > 0) {
                if (front.loopsLeft != kLoopInfinite) --front.loopsLeft;
            } else {
                queue_.pop_front();
            }
        }
    } else if (!queue_.empty()) {
        // Four-point cubic (Catmull-Rom) interpolation over a window that
        // slides on by one new sample per source step.
        float xm1 = previous_;
        float x0 = peek(0);
        float x1 = peek(1);
        float x2 = peek(2);
        double frac = frac_;
        for (; i < frames && !queue_.empty(); ++i) {
            const float t = static_cast<float>(frac);
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            // At t = 0 this is x0, and it approaches x1 as t nears 1, so consecutive segments join
            // without a step.
            mono[i] = ((c3 * t + c2) * t + c1) * t + x0;
            frac += step;
            // Runs several times when the step exceeds 1: from fraction 0.5 a step of 2.25 reaches
            // 2.75, advances two samples and leaves 0.75.
            while (frac >= 1.0 && !queue_.empty()) {
                frac -= 1.0;
                advance(x0);
                xm1 = x0;
                x0 = x1;
                x1 = x2;
                // advance may have removed the last buffer, and front() on an empty queue is
                // undefined.
                if (queue_.empty()) break;
                const Queued& front = queue_.front();
                x2 = offset_ + 2 < front.samples ? sampleAt(front, offset_ + 2) : peek(2);
            }
        }
        // A queue that ran dry drops its fraction, so the next buffer begins on its first sample.
        frac_ = queue_.empty() ? 0 : frac;
    }
    // Fills the rest of the block with silence before filtering, so the filter can still ring out
    // within this block.
    for (int k = i; k < frames; ++k) mono[k] = 0;
    if (!filterOn_) return;
    // The type is picked once per block; as a template argument it costs no branch per sample.
    switch (filter_.type) {
    case FilterType::LowPass: runFilter<FilterType::LowPass>(mono, frames); break;
    case FilterType::BandPass: runFilter<FilterType::BandPass>(mono, frames); break;
    case FilterType::HighPass: runFilter<FilterType::HighPass>(mono, frames); break;
    case FilterType::Notch: runFilter<FilterType::Notch>(mono, frames); break;
    }
}

// Trapezoidal state-variable filter: stable at every setting. The state
// stays in registers for the whole block.
template <FilterType type> void SourceVoice::runFilter(float* mono, int frames) {
    float ic1 = ic1_, ic2 = ic2_;
    const float a1 = a1_, a2 = a2_, a3 = a3_, k = k_;
    for (int n = 0; n < frames; ++n) {
        const float x = mono[n];
        const float v3 = x - ic2;
        // v1 is the band-pass output and v2 the low-pass; high-pass and notch are what remains of
        // the input after subtracting them.
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        if constexpr (type == FilterType::LowPass) mono[n] = v2;
        else if constexpr (type == FilterType::BandPass) mono[n] = v1;
        else if constexpr (type == FilterType::HighPass) mono[n] = x - k * v1 - v2;
        else mono[n] = x - k * v1;
    }
    ic1_ = ic1;
    ic2_ = ic2;
}

// ---- engine ----

OutputEngine::OutputEngine(std::shared_ptr<OutputDevice> device)
    : device_(std::move(device)),
      channels_(std::clamp(device_->channels(), 1, 8)),
      voiceLimit_(device_->voiceLimit()),
      mono_(kBlock) {}

std::unique_ptr<OutputEngine> OutputEngine::create(const OutputOpener& open, OutputError* error) {
    OutputError why = OutputError::NoDevice;
    std::shared_ptr<OutputDevice> device = open ? open(why) : nullptr;
    if (!device) {
        // A null device must not be reported as success, so an opener that left None is turned
        // into NoDevice.
        if (error) *error = why == OutputError::None ? OutputError::NoDevice : why;
        return nullptr;
    }
    std::unique_ptr<OutputEngine> engine(new OutputEngine(std::move(device)));
    // Attached last, because the device may ask for frames at once and needs a complete engine.
    engine->device_->attach(engine.get());
    if (error) *error = OutputError::None;
    return engine;
}

OutputEngine::~OutputEngine() {
    // Detaching comes first: attach(nullptr) returns once no mix is running, and only then may the
    // voices go. Pointers handed out by createSourceVoice end here.
    device_->attach(nullptr);
    std::lock_guard lock(mutex_);
    voices_.clear();
}

void OutputEngine::setMasterVolume(float volume) {
    std::lock_guard lock(mutex_);
    master_ = clampVolume(volume);
}

float OutputEngine::masterVolume() const {
    std::lock_guard lock(mutex_);
    return master_;
}

// Returns null for a rate or ratio out of range, NaN included, or when the device's voice limit is
// reached. The engine owns the voice; callers give it back with destroy, not delete.
SourceVoice* OutputEngine::createSourceVoice(const VoiceFormat& format, float maxFrequencyRatio, bool useFilter) {
    if (format.rate < 1000 || format.rate > 200000) return nullptr;
    if (!(maxFrequencyRatio >= 1.0f && maxFrequencyRatio <= 1024.0f)) return nullptr;
    std::lock_guard lock(mutex_);
    if (static_cast<int>(voices_.size()) >= voiceLimit_) return nullptr;
    voices_.push_back(std::unique_ptr<SourceVoice>(new SourceVoice(*this, format, maxFrequencyRatio, useFilter)));
    return voices_.back().get();
}

int OutputEngine::voiceCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(voices_.size());
}

// `out` must have room for frames times channels. The lock is held throughout, so setters on other
// threads wait for the mix to finish.
void OutputEngine::render(float* out, int frames) {
    const int ch = channels_;
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * ch, 0.0f);
    std::lock_guard lock(mutex_);
    for (int done = 0; done < frames;) {
        // Works in blocks: 1200 frames become 512, 512 and 176.
        const int n = std::min(kBlock, frames - done);
        float* dst = out + static_cast<std::ptrdiff_t>(done) * ch;
        for (const auto& v : voices_) {
            // Stopped or empty voices are skipped entirely, which leaves their position and filter
            // memory untouched.
            if (!v->started_ || v->queue_.empty()) continue;
            v->mix(mono_.data(), n);
            float gain[8];
            for (int c = 0; c < ch; ++c) gain[c] = v->volume_ * v->matrix_[c];
            if (ch == 2) {
                for (int k = 0; k < n; ++k) {
                    dst[2 * k] += mono_[k] * gain[0];
                    dst[2 * k + 1] += mono_[k] * gain[1];
                }
            } else {
                for (int k = 0; k < n; ++k)
                    for (int c = 0; c < ch; ++c) dst[k * ch + c] += mono_[k] * gain[c];
            }
        }
        // Clipping follows the sum and the master volume: two voices at 0.8 with master 0.5 give
        // 0.8, where clipping the sum first would give 0.5.
        for (int k = 0; k < n * ch; ++k) dst[k] = std::clamp(dst[k] * master_, -1.0f, 1.0f);
        done += n;
    }
}

}  // namespace audio
