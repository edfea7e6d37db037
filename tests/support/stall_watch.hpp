#pragma once
// Times when the machine itself stood still: a thread of the test that sleeps
// a few milliseconds at a time and notes each wake-up that came far too late.
// A sound test on a loaded machine uses it to tell a dropout the machine
// caused (every thread starved alike, the game's audio threads too) from one
// the program caused while the machine ran freely.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/clock.hpp"

namespace vntest {

class StallWatch {
public:
    struct Stall {
        double start = 0, length = 0;  // seconds on the steady clock
    };

    // Wake-ups later than `late` seconds count as stalls.
    explicit StallWatch(double late = 0.03) : late_(late) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const double t0 = audio::nowSeconds();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const double over = audio::nowSeconds() - t0 - 0.005;
                if (over > late_) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stalls_.push_back({t0, over + 0.005});
                }
            }
        });
    }
    ~StallWatch() { stop(); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Stall> stalls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stalls_;
    }
    // The longest stall that overlaps [from, to], 0 when none.
    double longestWithin(double from, double to) const {
        double longest = 0;
        for (const Stall& s : stalls())
            if (s.start <= to && s.start + s.length >= from) longest = std::max(longest, s.length);
        return longest;
    }

private:
    const double late_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::thread thread_;
};

}  // namespace vntest
