/*
 * Feeds two kinds of stream to one output engine. The pump thread renders music into a ring of
 * buffers, keeps a set number of them queued, and tells the callback the clock time at which each
 * buffer will be heard. Remote packets take another path: pushStream cleans and stores them under
 * the mutex, and pumpStreams later moves them into a ring per slot that the voice plays from. init
 * must precede start, which needs the engine. The pump uses the engine, the music voice and the
 * callback without a lock, so stopPump joins it before any of these is changed or released.
 */
#include "audio/stream_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/clock.hpp"
#include "platform/crash.hpp"
#include "platform/thread_priority.hpp"

namespace audio {

namespace {

constexpr double kRate = OutputEngine::kRate;
constexpr float kPi = 3.14159f;  // the filter and pan formulas' own constant

const VoiceFormat kMusicFormat{SampleType::Float32, OutputEngine::kRate};
const VoiceFormat kRemoteFormat{SampleType::Float32, StreamAudio::kRemoteRate};

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

AudioBuffer wholeBuffer(const std::vector<float>& samples) {
    return {samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float)), 0};
}

}  // namespace

StreamAudio::~StreamAudio() { shutdown(); }

int StreamAudio::musicQueueFor(double deviceLatency) {
    // Whole 10 ms periods in the latency, rounded up: 25 ms gives 3, so 7 buffers are queued. The
    // small subtraction absorbs rounding, as 0.07 * 100 comes out just above 7 and would count as
    // 8. The extra is capped at 8, so the result stays within 4 to 12.
    const double periods = std::isfinite(deviceLatency) && deviceLatency > 0 ? std::ceil(deviceLatency * 100.0 - 1e-6) : 0;
    // The ring must still hold every queued buffer plus the one being mixed.
    return kMusicQueued + static_cast<int>(std::min(periods, static_cast<double>(kMusicBuffers - 4 - kMusicQueued)));
}

bool StreamAudio::init(const OutputOpener& open) {
    if (engine_) return true;
    OutputError why = OutputError::None;
    engine_ = OutputEngine::create(open, &why);
    if (!engine_) {
        std::fprintf(stderr, "%s\n",
                     why == OutputError::Unavailable ? "stream audio: PortAudio unavailable"
                                                     : "stream audio: no output device");
        return false;
    }
    outputChannels_ = engine_->channels();
    // Reset with the new engine, because underruns adds this count to the engine's own.
    starved_ = 0;
    underrunLog_ = UnderrunLog("stream audio");
    if (engine_->latency() > 0) {
        std::printf("stream audio: output latency %.0f ms\n", engine_->latency() * 1000.0);
        std::fflush(stdout);
    }
    std::lock_guard lock(mutex_);
    for (RemoteVoice& r : remote_) {
        // A slot whose voice cannot be made stays silent.
        r.voice = engine_->createSourceVoice(kRemoteFormat, 2.0f, true);
        r.pending.clear();
        r.pendingSamples = 0;
        for (auto& b : r.ring) b.clear();
        r.submitted = 0;
        r.playing = false;
        r.level = 0;
    }
    return true;
}

void StreamAudio::start(RenderCallback render) {
    // Once the old pump is joined and its voice destroyed, nothing reads render_ or the music
    // ring, so both can be replaced below.
    stopPump();
    if (!engine_) return;
    music_ = engine_->createSourceVoice(kMusicFormat, 2.0f, false);
    if (!music_) return;
    render_ = std::move(render);
    for (auto& b : musicRing_) b.assign(kFrames, 0.0f);
    buffersQueued_ = 0;
    musicQueue_ = musicQueueFor(engine_->latency());
    // stopPump left the flag set; the new thread would leave its loop at once if it were not
    // cleared first.
    stopFlag_ = false;
    music_->start();
    thread_ = std::thread([this] {
        platform::installCrashStack();
        platform::raiseToSoundPriority();
        pumpThread();
    });
}

void StreamAudio::pumpThread() {
    double (*const clock)() = clock_ ? clock_ : nowSeconds;
    std::uint64_t frames = 0;  // frames submitted
    bool started = false;
    double base = 0;           // steady-clock time at which stream frame 0 is heard
    // A mixed sample is heard once it has passed through the device's buffer.
    const double delay = engine_->latency();
    while (!stopFlag_) {
        const VoiceState st = music_->state();
        std::uint32_t queued = st.buffersQueued;
        buffersQueued_ = static_cast<int>(queued);
        const double now = clock();
        // Everything submitted has been mixed: the music had a gap.
        if (queued == 0 && st.samplesPlayed > 0) starved_.fetch_add(1, std::memory_order_relaxed);
        if (st.samplesPlayed > 0) {
            // Estimates when frame 0 was heard: at clock 10.00 with a delay of 0.05 and 48000
            // samples played, that is 10.05 - 1 = 9.05.
            const double e = now + delay - static_cast<double>(st.samplesPlayed) / kRate;
            // Follow the samples actually played slowly, but jump when far off.
            if (!started || std::fabs(e - base) > 0.05) {
                base = e;
                started = true;
            } else {
                // One percent of the error per round smooths out jitter in the readings: an error
                // of 10 ms shifts the base by 0.1 ms.
                base += (e - base) * 0.01;
            }
        }
        while (queued < static_cast<std::uint32_t>(musicQueue_)) {
            if (!started) {
                // Nothing has been played yet, so the first buffers use a guess of 10 ms plus the
                // device delay from now; the first measurement then corrects it gradually, or at
                // once if it is over 50 ms off.
                base = now + delay + 0.01;
                started = true;
            }
            // Frame 8160 is buffer 17, which goes in ring slot 1. A slot comes round again after
            // 16 submissions while at most 12 are queued, so the voice is done with it.
            std::vector<float>& buf = musicRing_[(frames / kFrames) % kMusicBuffers];
            if (render_)
                render_(static_cast<double>(frames) / kRate + base, buf.data(), kFrames);
            else
                std::fill(buf.begin(), buf.end(), 0.0f);
            music_->submit(wholeBuffer(buf));
            frames += kFrames;
            ++queued;
        }
        // Far shorter than the 10 ms a buffer lasts, so the queue is topped up in time; it also
        // bounds how long stopPump usually waits for the join.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void StreamAudio::stopPump() {
    stopFlag_ = true;
    // The join comes before the voice is destroyed, since the pump calls music_ in each round.
    // With no thread and no voice, the whole method does no harm and can be repeated.
    if (thread_.joinable()) thread_.join();
    if (music_) {
        music_->stop();
        music_->flush();
        music_->destroy();
        music_ = nullptr;
    }
    buffersQueued_ = 0;
}

void StreamAudio::pushStream(int slot, const float* samples, int count) {
    if (slot < 0 || slot >= kSlots || !samples || count <= 0) return;
    std::lock_guard lock(mutex_);
    RemoteVoice& r = remote_[static_cast<std::size_t>(slot)];
    if (!r.voice) return;
    // An overlong packet keeps its first 9600 samples. Uncut, it would exceed the limit by itself
    // and the trimming loop below would throw it away too.
    std::vector<float> packet(samples, samples + std::min(static_cast<std::size_t>(count), kMaxPendingSamples));
    float peak = 0;
    for (float& s : packet) {
        s = finiteOr(s, 0.0f);
        peak = std::max(peak, std::fabs(s));
    }
    r.pendingSamples += packet.size();
    r.pending.push_back(std::move(packet));
    // The oldest packets go first, so a backlog loses old speech and not the latest: a 16th packet
    // pushes out the first. The packet just added survives, as it fits the limit alone.
    while (r.pending.size() > kMaxPending || r.pendingSamples > kMaxPendingSamples) {
        r.pendingSamples -= r.pending.front().size();
        r.pending.pop_front();
    }
    // The meter rises at once and falls by a fifth per packet: after a peak of 0.5, silent packets
    // give 0.4, then 0.32.
    r.level = std::max(r.level * 0.8f, peak);
}

std::uint64_t StreamAudio::underruns() const {
    // Relaxed order is enough because the count is a plain tally that guards no other data.
    return engine_ ? engine_->underruns() + starved_.load(std::memory_order_relaxed) : 0;
}

void StreamAudio::pumpStreams() {
    if (engine_) underrunLog_.poll(underruns(), clock_ ? clock_() : nowSeconds());
    std::lock_guard lock(mutex_);
    for (RemoteVoice& r : remote_) {
        if (!r.voice) continue;
        std::uint32_t queued = r.voice->state().buffersQueued;
        if (queued == 0) {
            // Ran dry or never started: wait for the jitter prefill.
            r.playing = false;
            // Three packets, or as long as three of the longest: a slot whose
            // packets were cut to the waiting bound must still start.
            if (r.pending.size() < kPrefill && r.pendingSamples < kPrefill * kLongestPacket) {
                // No packet may be arriving to lower the meter, so it fades here by a tenth per
                // call.
                r.level *= 0.9f;
                continue;
            }
            r.playing = true;
            r.voice->start();
        }
        // What the voice still holds: its newest submissions, in the ring.
        std::size_t queuedSamples = 0;
        // Counts back from the newest submission: with 50 submitted and 2 queued it adds up slots
        // 1 and 0. The bound on submitted keeps the unsigned subtraction from wrapping.
        for (std::uint32_t k = 1; k <= queued && k <= r.submitted; ++k)
            queuedSamples += r.ring[(r.submitted - k) % kRemoteRing].size();
        // Stops at 24 packets or 15360 samples. An empty voice can take any waiting packet, since
        // pushStream cuts them to 9600, so the queue cannot jam on a long one.
        while (!r.pending.empty() && queued < kMaxRemoteQueued &&
               queuedSamples + r.pending.front().size() <= kMaxRemoteQueuedSamples) {
            // The ring slot last held a packet 48 submissions ago, long played.
            std::vector<float>& held = r.ring[r.submitted % kRemoteRing];
            // The packet moves into the ring before submit, because the buffer handed over points
            // at these samples and they must stay in place while it plays.
            held = std::move(r.pending.front());
            r.pending.pop_front();
            r.pendingSamples -= held.size();
            queuedSamples += held.size();
            r.voice->submit(wholeBuffer(held));
            ++r.submitted;
            ++queued;
        }
    }
}

void StreamAudio::setStreamParams(int slot, float volume, float cutoff, float pan, float centre, float oneOverQ) {
    if (slot < 0 || slot >= kSlots) return;
    SourceVoice* v = remote_[static_cast<std::size_t>(slot)].voice;
    if (!v) return;
    v->setVolume(std::clamp(finiteOr(volume, 0.0f), 0.0f, 4.0f));

    FilterParams f;
    // A centre that is not finite becomes 0 and so selects the low-pass.
    centre = finiteOr(centre, 0.0f);
    if (centre > 0) {
        f.type = FilterType::BandPass;
        f.frequency = 2.0f * std::sin(kPi * std::min(centre, 7000.0f) / kRemoteRate);
        f.oneOverQ = std::clamp(finiteOr(oneOverQ, 1.0f), 0.1f, 1.5f);
    } else {
        // A cut-off below 0 Hz means nothing passes; one that is not a number, everything.
        const float fc = std::clamp(finiteOr(cutoff, 7900.0f), 0.0f, 7900.0f);
        f.type = FilterType::LowPass;
        // The coefficient reaches 1 at about 2667 Hz, a sixth of the rate; any higher cut-off
        // gives the same filter. At 1000 Hz it is about 0.39.
        f.frequency = std::min(2.0f * std::sin(kPi * fc / kRemoteRate), 1.0f);
        f.oneOverQ = 1.0f;
    }
    v->setFilter(f);

    if (outputChannels_ >= 2) {
        // Same quarter-circle pan as for the one-shots, with both gains scaled by about 0.997: the
        // centre gives roughly 0.705 on each side. A mono output skips this and keeps its matrix.
        const float theta = (std::clamp(finiteOr(pan, 0.0f), -1.0f, 1.0f) + 1.0f) * 0.25f * kPi;
        float matrix[8] = {};
        matrix[0] = std::cos(theta) * 1.41f * 0.7071f;
        matrix[1] = std::sin(theta) * 1.41f * 0.7071f;
        v->setOutputMatrix(outputChannels_, matrix);
    }
}

void StreamAudio::setMasterVolume(float volume) {
    if (!engine_) return;
    const float v = std::clamp(finiteOr(volume, 0.0f), 0.0f, 1.0f);
    engine_->setMasterVolume(v * v);
}

float StreamAudio::streamLevel(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard lock(mutex_);
    return remote_[static_cast<std::size_t>(slot)].level;
}

void StreamAudio::shutdown() {
    // The pump must be gone before the engine is reset below, and the totals are then final for
    // the summary, which needs the engine still there.
    stopPump();
    if (engine_ && engine_->latency() > 0) {
        underrunLog_.summary(underruns());
        if (starved_ > 0)
            std::printf("stream audio: the music ran out %llu times\n", static_cast<unsigned long long>(starved_.load()));
    }
    {
        // streamLevel may be called from another thread, so the slots are cleared under the lock.
        std::lock_guard lock(mutex_);
        for (RemoteVoice& r : remote_) {
            if (r.voice) r.voice->destroy();
            r.voice = nullptr;
            r.pending.clear();
            r.pendingSamples = 0;
            r.playing = false;
            r.level = 0;
        }
    }
    // Closing the engine stops the device's mixing before the voices go.
    engine_.reset();
    // Frees whatever the callback captured; the next start has to supply a new one.
    render_ = nullptr;
}

SourceVoice* StreamAudio::remoteVoice(int slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    std::lock_guard lock(mutex_);
    return remote_[static_cast<std::size_t>(slot)].voice;
}

std::size_t StreamAudio::pendingCount(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard lock(mutex_);
    return remote_[static_cast<std::size_t>(slot)].pending.size();
}

bool StreamAudio::remotePlaying(int slot) const {
    if (slot < 0 || slot >= kSlots) return false;
    std::lock_guard lock(mutex_);
    // Changes only in pumpStreams, init and shutdown, so it can stay true for a while after the
    // voice has run dry.
    return remote_[static_cast<std::size_t>(slot)].playing;
}

}  // namespace audio
