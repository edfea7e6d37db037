/*
 * Runs one worker thread that turns a microphone or a looped file into timed mono chunks and hands
 * them to the main thread through a queue under mutex_. Both start functions call stop() first, so
 * the previous worker has been joined before the shared fields are set up for the next one.
 * stopRequested_ carries the request to end towards the worker, and running_ tells the main thread
 * whether it still works.
 */
#include "voice/capture.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "audio/clip.hpp"
#include "audio/clock.hpp"
#include "platform/crash.hpp"
#include "platform/thread_priority.hpp"
#include "voice/resampler.hpp"

namespace voice {

namespace {

// "<step> (0x%08lx)", as the player and the log see a failure.
std::string failureText(const CaptureFailure& failure) {
    char text[96];
    // The mask keeps 32 bits where long has 64, so a negative code such as -9999 prints as
    // 0xffffd8f1 and not as sixteen digits.
    std::snprintf(text, sizeof text, "%s (0x%08lx)", failure.step.c_str(),
                  static_cast<unsigned long>(failure.code) & 0xFFFFFFFFul);
    return text;
}

}  // namespace

void queueChunk(std::vector<Chunk>& queue, Chunk&& chunk, std::size_t limit, std::size_t drop) {
    queue.push_back(std::move(chunk));
    // Dropping in bulk makes the costly erase at the front rare: with a limit of 3000 and a drop
    // of 1500, the 3001st chunk leaves 1501. drop must not exceed limit + 1.
    if (queue.size() > limit) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(drop));
}

void loopedSlice(const std::vector<float>& file, std::int64_t from, std::int64_t to, std::vector<float>& out) {
    out.clear();
    if (file.empty() || to <= from) return;
    const std::int64_t n = static_cast<std::int64_t>(file.size());
    out.reserve(static_cast<std::size_t>(to - from));
    std::int64_t i = from % n;
    // The remainder takes the sign of from: with 5 samples, position -2 gives -2 and then index 3.
    // After that the index is stepped and wrapped, which saves a division per sample.
    if (i < 0) i += n;
    for (std::int64_t p = from; p < to; ++p) {
        out.push_back(file[static_cast<std::size_t>(i)]);
        if (++i == n) i = 0;
    }
}

Capture::Capture() : factory_(openDefaultCaptureDevice) {}

Capture::~Capture() { stop(); }

void Capture::setDeviceFactory(CaptureDeviceFactory factory) {
    factory_ = factory ? std::move(factory) : CaptureDeviceFactory(openDefaultCaptureDevice);
}

bool Capture::startMicrophone(std::string* error) {
    stop();
    // stop() has just set this flag; left set, it would make the new worker leave its loop at
    // once.
    stopRequested_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_.clear();
        failureStep_.clear();
        sourceName_.clear();  // the wait below looks for the new name
    }
    // Set before the thread exists, so that a worker failing at once can clear it without being
    // overwritten here.
    running_ = true;
    thread_ = std::thread([this] {
        platform::installCrashStack();
        platform::raiseToSoundPriority();
        microphoneThread();
    });
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sourceName_.empty() || !error_.empty()) break;
        }
        // The worker posts its error before it clears running_, so errorText() below still finds
        // the reason after this exit.
        if (!running_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string failed = errorText();
    if (failed.empty()) return true;
    // The worker gives up right after posting its error: join it, so a
    // failed start never reads as running.
    stop();
    if (error) *error = failed;
    return false;
}

bool Capture::startFile(const std::string& path, std::string* error) {
    stop();
    audio::Clip clip;
    if (!audio::loadClip(path, clip)) {
        if (error) *error = "can't read " + path;
        return false;
    }
    std::vector<float> floats(clip.size());
    // Scales by 2^-15, so a sample of 16384 becomes 0.5.
    for (std::size_t i = 0; i < clip.size(); ++i) floats[i] = static_cast<float>(clip[i]) * 0x1p-15f;
    Resampler resampler;
    resampler.setRate(static_cast<std::int32_t>(audio::kClipRate));
    fileSamples_.clear();
    // The whole file is converted once, up front. The worker then reads fileSamples_ without a
    // lock, which holds only because stop() has joined the old worker and the new one starts after
    // this.
    resampler.process(floats.data(), floats.size(), fileSamples_);
    if (fileSamples_.empty()) {
        if (error) *error = "empty file";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sourceName_ = "file: " + path;
        error_.clear();
        failureStep_.clear();
    }
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] {
        platform::installCrashStack();
        fileThread();
    });
    return true;
}

// Blocks until the worker notices the flag, so it must not be called from the worker or with
// mutex_ held, which the worker may need to finish its chunk.
void Capture::stop() {
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

void Capture::drain(std::vector<Chunk>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.insert(out.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
}

std::string Capture::sourceName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sourceName_;
}

std::string Capture::errorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string Capture::failureStep() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failureStep_;
}

void Capture::setError(const CaptureFailure& failure) {
    // Text and log output are done before the lock is taken, so a slow stderr can't hold up the
    // main thread.
    const std::string text = failureText(failure);
    std::fprintf(stderr, "microphone: %s\n", text.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = text;
    failureStep_ = failure.step;
}

void Capture::microphoneThread() {
    std::unique_ptr<CaptureDevice> device = factory_ ? factory_() : nullptr;
    // This default stands when the factory yields no device; otherwise open() is expected to fill
    // in its own step.
    CaptureFailure failure{"no audio devices", 0};
    bool open = device && device->open(failure);
    CaptureFormat format;
    if (open) {
        format = device->format();
        // A rate of 0 or less would never yield a sample: refuse the format.
        if (format.rate <= 0 || format.rate > 1000000 || format.channels <= 0 || format.channels > 64) {
            failure = CaptureFailure{"the microphone's format", 0};
            open = false;
        }
    }
    if (!open) {
        setError(failure);
        if (device) device->close();
        running_ = false;
        return;
    }

    std::string name = device->name();
    // An empty name would look to startMicrophone() like a device still opening, and it would wait
    // out its full second.
    if (name.empty()) name = "microphone";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sourceName_ = name;
    }
    std::printf("microphone: %s, %d Hz, %d channels\n", name.c_str(), format.rate, format.channels);
    std::fflush(stdout);

    Resampler resampler;
    resampler.setRate(format.rate);
    PacketClock clock;
    std::vector<float> mono;
    CapturePacket packet;
    while (!stopRequested_) {
        // The 100 ms limit bounds how long a quiet device can delay the check of stopRequested_.
        if (!device->wait(100)) {
            // A device gone for good ends the thread like a failed open, so
            // the game shows that the microphone is missing.
            if (!device->lost(failure)) continue;
            setError(failure);
            break;
        }
        while (!stopRequested_ && device->next(packet)) {
            packetToMono(packet, format, mono);
            Chunk chunk;
            // The clock sees every packet, even one from which the resampler yields nothing yet;
            // skipping one would leave its length out of the estimate.
            chunk.time = clock.onPacket(packet, format.rate, audio::nowSeconds());
            resampler.process(mono.data(), mono.size(), chunk.samples);
            if (chunk.samples.empty()) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            queueChunk(queue_, std::move(chunk), kMicrophoneLimit, kMicrophoneDrop);
        }
    }
    device->close();
    device.reset();
    running_ = false;
}

void Capture::fileThread() {
    // The amount to play follows from the time since this start, not from counting sleeps, so late
    // wake-ups don't add up: 25 ms after the start, 400 samples are due.
    const double start = audio::nowSeconds();
    std::int64_t position = 0;
    while (true) {
        if (stopRequested_) {
            running_ = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double due = std::floor((audio::nowSeconds() - start) * Resampler::kOutputRate);
        if (!(due > static_cast<double>(position))) continue;
        std::int64_t end = static_cast<std::int64_t>(due);
        // After a long stall (a suspended machine) play on from one second
        // back rather than building one enormous chunk.
        if (end - position > Resampler::kOutputRate) position = end - Resampler::kOutputRate;
        Chunk chunk;
        // Dated from its position, not from the moment of waking, so chunks join without gaps or
        // jitter. After a stall with position 16000 and end 64000, play resumes at 48000, dated 3
        // s after the start.
        chunk.time = start + static_cast<double>(position) / Resampler::kOutputRate;
        loopedSlice(fileSamples_, position, end, chunk.samples);
        position = end;
        std::lock_guard<std::mutex> lock(mutex_);
        queueChunk(queue_, std::move(chunk), kFileLimit, kFileDrop);
    }
}

}  // namespace voice
