#pragma once
// Reports a running underrun count on standard error (so in the log), at
// most one line a second however often it grows. Called from the thread
// that owns the output (the main thread), never from an audio thread.

#include <cstdint>
#include <string>

namespace audio {

class UnderrunLog {
public:
    explicit UnderrunLog(std::string name) : name_(std::move(name)) {}

    // `total` is the count since the output opened; `now` in seconds.
    void poll(std::uint64_t total, double now);
    // One closing line with the total, on standard output.
    void summary(std::uint64_t total);
    // Lines written by poll so far.
    int lines() const { return lines_; }

private:
    std::string name_;
    std::uint64_t reported_ = 0;
    double lastLine_ = -1e300;
    int lines_ = 0;
};

}  // namespace audio
