/*
 * Plays short clips on a fixed pool of voices and endless clips on voices made one at a time, all
 * through one output engine. start opens the engine and fills the pool, but playOneShot and
 * updateLoops return early until resume has set the running flag, so both calls are needed before
 * anything is heard. Loops begin silent; setLoopTarget sets a goal and the per-frame updateLoops
 * moves the volume there. The state sits in one heap record, which is null after a move or
 * destroy, hence the check of r_ that opens the methods.
 */
#include "audio/sfx_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/clock.hpp"

namespace audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
const VoiceFormat kFormat{SampleType::Int16, 48000};

// The length is in bytes, two for each 16-bit sample: a clip of 4800 samples gives 9600.
AudioBuffer wholeClip(const Clip& clip, std::uint32_t loops) {
    return {clip.data(), static_cast<std::uint32_t>(clip.size() * 2), loops};
}

}  // namespace

SfxEngine::SfxEngine() : r_(std::make_unique<Record>()) {}
SfxEngine::~SfxEngine() { destroy(); }
SfxEngine::SfxEngine(SfxEngine&&) noexcept = default;

SfxEngine& SfxEngine::operator=(SfxEngine&& other) noexcept {
    if (this != &other) {
        // The old voices must go through shutdown first; replacing the pointer alone would free
        // the record without calling destroy on them.
        destroy();
        r_ = std::move(other.r_);
    }
    return *this;
}

bool SfxEngine::start(const OutputOpener& open) {
    if (!r_) return false;
    // A second start closes the first engine, which also clears the loops and the running flag, so
    // startLoop and resume are needed again.
    if (r_->engine) shutdown();
    r_->engine = OutputEngine::create(open);
    if (!r_->engine) {
        std::fprintf(stderr, "Audio: PortAudio unavailable, running silent\n");
        shutdown();
        return false;
    }
    // A voice that cannot be made leaves its slot empty; the engine still starts.
    for (auto& v : r_->voices) v = r_->engine->createSourceVoice(kFormat, 1.1f, true);
    r_->outputChannels = r_->engine->channels();
    r_->underrunLog = UnderrunLog("sound effects");
    if (r_->engine->latency() > 0) {
        std::printf("sound effects: output latency %.0f ms\n", r_->engine->latency() * 1000.0);
        std::fflush(stdout);
    }
    return true;
}

void SfxEngine::resume() {
    if (!r_) return;
    r_->running = true;
    // setMasterVolume only stores its value while not running, so the stored gain reaches the
    // engine here.
    if (r_->engine) r_->engine->setMasterVolume(r_->masterVolume);
}

bool SfxEngine::isRunning() const { return r_ && r_->running; }
bool SfxEngine::isAvailable() const { return r_ && r_->engine; }

void SfxEngine::setMasterVolume(float volume) {
    if (!r_) return;
    // A NaN fails volume == volume and becomes 0; clamp alone would let it through. The square
    // makes 0.5 a gain of 0.25.
    const float v = std::clamp(volume == volume ? volume : 0.0f, 0.0f, 1.0f);
    r_->masterVolume = v * v;
    if (r_->running && r_->engine) r_->engine->setMasterVolume(r_->masterVolume);
}

void SfxEngine::playOneShot(const Clip& clip, float volume, float pan, float muffle, float pitch) {
    if (!r_ || !r_->engine || !r_->running || clip.empty()) return;
    Record& r = *r_;
    SourceVoice* voice = nullptr;
    // The search begins at nextVoice and wraps: from 22 it tries 22, 23, 0, 1 and so on, taking
    // the first voice with nothing queued.
    for (int i = 0; i < kVoices && !voice; ++i) {
        SourceVoice* v = r.voices[(r.nextVoice + i) % kVoices];
        if (v && v->state().buffersQueued == 0) voice = v;
    }
    if (!voice) {
        voice = r.voices[r.nextVoice];
        if (voice) {
            voice->stop();
            // Without the flush the new clip would wait behind the one being cut off.
            voice->flush();
        }
    }
    // Moves on even when the sound is dropped, so the next steal tries
    // another slot instead of the same empty one.
    r.nextVoice = (r.nextVoice + 1) % kVoices;
    if (!voice) return;

    // Voices are reused, so pitch, volume, pan and filter are all set again before the clip is
    // submitted.
    voice->setFrequencyRatio(pitch);
    voice->setVolume(volume);

    const int c = std::min(r.outputChannels, 8);
    float matrix[8] = {};
    if (c < 2) {
        matrix[0] = 1.0f;
    } else {
        const float p = std::clamp(pan == pan ? pan : 0.0f, -1.0f, 1.0f);
        // Pan maps to an angle from 0 to 90 degrees, which keeps the summed power constant: -1
        // gives gains 1 and 0, the centre about 0.707 each.
        const double angle = (p + 1.0) * 0.25 * kPi;
        matrix[0] = static_cast<float>(std::cos(angle));
        matrix[1] = static_cast<float>(std::sin(angle));
    }
    voice->setOutputMatrix(c, matrix);

    const float m = std::clamp(muffle == muffle ? muffle : 0.0f, 0.0f, 1.0f);
    // The cut-off falls from 20000 Hz at muffle 0 to 1200 Hz at 1. The coefficient reaches its cap
    // of 1 at 8000 Hz, so muffle below about 0.33 changes nothing; at 1 it is about 0.157.
    const double fc = 20000.0 * std::pow(0.06, static_cast<double>(m));
    const float coefficient = std::min(1.0f, static_cast<float>(2.0 * std::sin(kPi * fc / 48000.0)));
    voice->setFilter({FilterType::LowPass, coefficient, 1.0f});

    voice->submit(wholeClip(clip, 0));
    voice->start();
}

int SfxEngine::startLoop(const Clip& clip) {
    if (!r_ || !r_->engine || clip.empty()) return -1;
    SourceVoice* voice = r_->engine->createSourceVoice(kFormat, 2.0f, false);
    if (!voice) return -1;
    voice->setVolume(0);
    voice->submit(wholeClip(clip, kLoopInfinite));
    voice->start();
    r_->loops.push_back({voice, 0, 0});
    // The index is a position in loops and holds until shutdown empties the list.
    return static_cast<int>(r_->loops.size()) - 1;
}

void SfxEngine::setLoopTarget(int loop, float volume) {
    if (!r_ || loop < 0 || loop >= static_cast<int>(r_->loops.size())) return;
    r_->loops[static_cast<std::size_t>(loop)].target = std::clamp(volume == volume ? volume : 0.0f, 0.0f, 1.0f);
}

void SfxEngine::setLoopGain(float gain) {
    if (!r_) return;
    r_->loopGain = std::clamp(gain == gain ? gain : 0.0f, 0.0f, 1.0f);
}

void SfxEngine::updateLoops(float dt, float rate) {
    if (!r_ || !r_->running) return;
    if (r_->engine) r_->underrunLog.poll(r_->engine->underruns(), nowSeconds());
    // The exponential makes the fade independent of frame rate: two steps of 8 ms move as far as
    // one of 16 ms. With dt 0.016 and rate 5, k is about 0.077.
    const float k = 1.0f - std::exp(-dt * rate);
    for (auto& l : r_->loops) {
        l.volume += (l.target - l.volume) * k;
        if (l.voice) l.voice->setVolume(l.volume * r_->loopGain);
    }
}

void SfxEngine::stopAll() {
    if (!r_) return;
    for (SourceVoice* v : r_->voices) {
        if (!v) continue;
        v->stop();
        v->flush();
    }
}

void SfxEngine::shutdown() {
    if (!r_) return;
    for (auto& v : r_->voices) {
        if (v) v->destroy();
        v = nullptr;
    }
    for (auto& l : r_->loops)
        if (l.voice) l.voice->destroy();
    r_->loops.clear();
    // The summary reads the engine's count, so it has to come before the reset.
    if (r_->engine && r_->engine->latency() > 0) r_->underrunLog.summary(r_->engine->underruns());
    r_->engine.reset();
    r_->running = false;
}

void SfxEngine::destroy() {
    shutdown();
    r_.reset();
}

OutputEngine* SfxEngine::output() const { return r_ ? r_->engine.get() : nullptr; }
SourceVoice* SfxEngine::oneShotVoice(int slot) const {
    return r_ && slot >= 0 && slot < kVoices ? r_->voices[slot] : nullptr;
}
int SfxEngine::nextVoice() const { return r_ ? r_->nextVoice : 0; }
float SfxEngine::masterGain() const { return r_ ? r_->masterVolume.load() : 0.0f; }

const std::vector<SfxEngine::Loop>& SfxEngine::loops() const {
    // A static empty list keeps the returned reference valid when there is no record.
    static const std::vector<Loop> none;
    return r_ ? r_->loops : none;
}

}  // namespace audio
