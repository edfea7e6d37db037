#pragma once

// What the host lets through before ENet parses a datagram: a budget of
// datagrams and ENet commands per second for each source address, so one
// peer cannot keep the host's frame inside ENet or make it hold its data.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace net {

// The ENet commands one datagram carries, as ENet will read them; 0 when the
// header is cut short. Compressed datagrams (we never compress) count as
// unreadable, -1: ENet would drop them anyway.
int enetCommandCount(const uint8_t* data, size_t size);

struct FloodBudget {
    // An honest client sends, per second, at most 30 controls, 50 voice
    // packets, 10 pings, a few commands and sing results per beat and
    // ENet's own acknowledgements and pings: about 150 ENet commands in at
    // most one datagram per frame. The budget is well above that, and above
    // a client drawing at 500 frames a second.
    float datagramsPerSecond = 1000.0f;
    float datagramBurst = 500.0f;
    float commandsPerSecond = 2000.0f;
    float commandBurst = 1000.0f;
    // Over budget for this long without a break: the source is reset and
    // shut out for a while.
    uint32_t persistMs = 1500;
    uint32_t banMs = 10000;
    // Sources followed at once; further strangers share one bucket.
    size_t maxSources = 1024;
    // Off for tests whose clock runs many times faster than real time.
    bool enabled = true;
};

class FloodGuard {
public:
    explicit FloodGuard(const FloodBudget& b = {}) : budget_(b) {}

    // True when the datagram from `source` (addressKey) may go on to ENet.
    bool admit(uint64_t source, int commands, uint32_t nowMs);
    // Sources that stayed over budget for persistMs; each is banned and
    // reported once.
    std::vector<uint64_t> takePersistent(uint32_t nowMs);
    void ban(uint64_t source, uint32_t nowMs);
    bool banned(uint64_t source, uint32_t nowMs) const;
    void clear() {
        sources_.clear();
        dropped_ = 0;
    }

    size_t sourceCount() const { return sources_.size(); }
    // Datagrams dropped since the guard was made or cleared.
    uint64_t dropped() const { return dropped_; }
    const FloodBudget& budget() const { return budget_; }

private:
    struct Source {
        float datagrams = 0;
        float commands = 0;
        uint32_t last = 0;      // last refill
        uint32_t overSince = 0; // start of the current run over budget, 0: none
        uint32_t lastDrop = 0;
        uint32_t bannedUntil = 0;
        bool reported = false;
    };

    Source& sourceOf(uint64_t key, uint32_t now);
    void prune(uint32_t now);

    FloodBudget budget_;
    std::unordered_map<uint64_t, Source> sources_;
    uint32_t lastPrune_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace net
