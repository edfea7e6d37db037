#pragma once
// Our voice mixer: an engine with a mastering volume and mono source voices,
// each playing caller-owned buffers in submission order with its own rate,
// frequency ratio, state-variable filter, volume and output matrix. The
// engine mixes 48 kHz frames for its output device; every call is safe from
// any thread (one engine lock, held only inside these calls).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/output_device.hpp"

namespace audio {

enum class SampleType : std::uint8_t { Int16, Float32 };

// Mono samples of one type at one rate.
struct VoiceFormat {
    SampleType type = SampleType::Int16;
    std::uint32_t rate = 48000;
};

enum class FilterType : std::uint8_t { LowPass, BandPass, HighPass, Notch };

// Frequency is 2 sin(pi fc / fs) for the voice's own rate fs; a low-pass at
// 1.0 or above leaves the sound untouched (the default).
struct FilterParams {
    FilterType type = FilterType::LowPass;
    float frequency = 1.0f;
    float oneOverQ = 1.0f;
};

constexpr std::uint32_t kLoopInfinite = 255;

// One buffer of whole samples. The samples stay the caller's and must not
// change or go away until the voice has played them or been flushed.
struct AudioBuffer {
    const void* data = nullptr;
    std::uint32_t bytes = 0;
    std::uint32_t loopCount = 0;  // extra passes; kLoopInfinite loops for ever
};

struct VoiceState {
    std::uint32_t buffersQueued = 0;  // buffers not yet played to their end
    std::uint64_t samplesPlayed = 0;  // source samples played since creation
};

class OutputEngine;

class SourceVoice {
public:
    static constexpr int kMaxQueued = 64;

    // Queues a buffer behind the others; false when it holds no whole sample
    // or the queue is full.
    bool submit(const AudioBuffer& buffer);
    VoiceState state() const;
    void start();
    void stop();
    // Drops the queued buffers; a started voice keeps the one it is playing.
    void flush();
    bool started() const;

    void setVolume(float volume);
    float volume() const;
    // Gains from the one source channel to `destChannels` device channels;
    // false when that is not the device's channel count.
    bool setOutputMatrix(int destChannels, const float* levels);
    // The device's channel count of gains into `levels`.
    void outputMatrix(float* levels) const;
    // False when the voice was made without a filter.
    bool setFilter(const FilterParams& params);
    FilterParams filter() const;
    // Clamped to 1/1024 .. the voice's largest ratio.
    void setFrequencyRatio(float ratio);
    float frequencyRatio() const;
    const VoiceFormat& format() const { return format_; }

    // Removes the voice from its engine; the pointer is dead afterwards.
    void destroy();

    ~SourceVoice();

private:
    friend class OutputEngine;
    SourceVoice(OutputEngine& engine, const VoiceFormat& format, float maxRatio, bool useFilter);

    struct Queued {
        AudioBuffer buffer;
        std::uint32_t samples = 0;
        std::uint32_t loopsLeft = 0;
    };

    // The queue lives inside the voice, so the mix never allocates or frees.
    class Queue {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Queued& front() { return items_[head_]; }
        const Queued& front() const { return items_[head_]; }
        const Queued& operator[](std::size_t i) const { return items_[(head_ + i) % kMaxQueued]; }
        // The caller keeps size() below kMaxQueued.
        void push_back(const Queued& q) { items_[(head_ + count_++) % kMaxQueued] = q; }
        void pop_front() {
            head_ = (head_ + 1) % kMaxQueued;
            --count_;
        }
        void keepFront() { count_ = count_ < 1 ? count_ : 1; }
        void clear() { head_ = count_ = 0; }

    private:
        Queued items_[kMaxQueued];
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    float sampleAt(const Queued& q, std::uint32_t i) const;
    float peek(int ahead) const;
    void convert(const Queued& q, std::uint32_t from, std::uint32_t count, float* out) const;
    void advance(float current);
    void updateFilter();
    void mix(float* mono, int frames);
    template <FilterType type> void runFilter(float* mono, int frames);

    OutputEngine& engine_;
    const VoiceFormat format_;
    const float maxRatio_;
    const bool useFilter_;

    Queue queue_;
    std::uint32_t offset_ = 0;     // current sample within the front buffer
    double frac_ = 0;              // position between it and the next
    float previous_ = 0;           // the sample before the current one
    std::uint64_t played_ = 0;
    bool started_ = false;

    float volume_ = 1.0f;
    float matrix_[8] = {};
    float ratio_ = 1.0f;
    FilterParams filter_{};
    bool filterOn_ = false;
    float g_ = 0, k_ = 1, a1_ = 0, a2_ = 0, a3_ = 0;  // state-variable filter
    float ic1_ = 0, ic2_ = 0;
};

class OutputEngine {
public:
    static constexpr int kRate = 48000;

    // Opens the device and starts mixing into it; null (with the reason in
    // *error) when there is none.
    static std::unique_ptr<OutputEngine> create(const OutputOpener& open, OutputError* error = nullptr);
    ~OutputEngine();
    OutputEngine(const OutputEngine&) = delete;
    OutputEngine& operator=(const OutputEngine&) = delete;

    int channels() const { return channels_; }
    // The device's own figures: seconds from mix to ear, and how often it
    // ran dry.
    double latency() const { return device_->latency(); }
    std::uint64_t underruns() const { return device_->underruns(); }

    void setMasterVolume(float volume);
    float masterVolume() const;

    // A stopped voice with an empty queue, or null when the format is out
    // of range or the device's voice limit is reached.
    SourceVoice* createSourceVoice(const VoiceFormat& format, float maxFrequencyRatio, bool useFilter);
    int voiceCount() const;

    // Mixes `frames` interleaved frames into `out` (the device calls this).
    void render(float* out, int frames);

private:
    friend class SourceVoice;
    explicit OutputEngine(std::shared_ptr<OutputDevice> device);

    std::shared_ptr<OutputDevice> device_;
    const int channels_;
    const int voiceLimit_;
    mutable std::mutex mutex_;
    float master_ = 1.0f;
    std::vector<std::unique_ptr<SourceVoice>> voices_;
    std::vector<float> mono_;
};

}  // namespace audio
