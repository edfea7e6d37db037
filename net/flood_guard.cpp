/*
 * Counts the ENet commands in a raw datagram and charges them, with the datagram itself, to two
 * token buckets kept for each source address. admit refills and spends the buckets and records
 * runs of drops; takePersistent turns a run that lasted long enough into a ban, which admit then
 * enforces. Times are wrapping milliseconds compared with atOrAfter, and 0 in overSince or
 * bannedUntil means unset.
 */
#include "net/flood_guard.hpp"

#include "net/address.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

namespace net {

int enetCommandCount(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint16_t peerField = 0;
    std::memcpy(&peerField, data, 2);
    peerField = ENET_NET_TO_HOST_16(peerField);
    if (peerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return -1;
    // The sent-time flag makes the header four bytes instead of two; if those aren't there, the
    // loop finds nothing and the count is 0.
    size_t pos = (peerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    int count = 0;
    while (pos + sizeof(ENetProtocolCommandHeader) <= size) {
        const uint8_t number = data[pos] & ENET_PROTOCOL_COMMAND_MASK;
        if (number == ENET_PROTOCOL_COMMAND_NONE || number >= ENET_PROTOCOL_COMMAND_COUNT) break;
        const size_t commandSize = enet_protocol_command_size(data[pos]);
        if (commandSize == 0 || pos + commandSize > size) break;
        // Copied out because data may not be aligned for ENet's structs.
        ENetProtocol c;
        std::memcpy(&c, data + pos, commandSize);
        pos += commandSize;
        ++count;
        size_t payload = 0;
        switch (number) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: payload = ENET_NET_TO_HOST_16(c.sendReliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: payload = ENET_NET_TO_HOST_16(c.sendUnreliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            payload = ENET_NET_TO_HOST_16(c.sendUnsequenced.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            payload = ENET_NET_TO_HOST_16(c.sendFragment.dataLength);
            break;
        default: break;
        }
        // The command is already counted, but nothing after an overrunning payload is. pos is at
        // most size here, so the subtraction can't wrap.
        if (payload > size - pos) break;
        pos += payload;
    }
    return count;
}

// Known sources are found first, so a full table affects only newcomers.
FloodGuard::Source& FloodGuard::sourceOf(uint64_t key, uint32_t now) {
    auto it = sources_.find(key);
    if (it != sources_.end()) return it->second;
    if (sources_.size() >= budget_.maxSources) {
        // A flood of new sources must not make every datagram walk the table.
        if (!atOrAfter(lastPrune_ + 100, now)) prune(now);
        // Still full: strangers share the bucket of key 0, never a real address.
        if (sources_.size() >= budget_.maxSources) key = 0;
    }
    return sources_[key];
}

// Drops sources without a refill for over 5 seconds, but keeps a banned one until its ban ends, as
// erasing it would lift the ban early.
void FloodGuard::prune(uint32_t now) {
    lastPrune_ = now;
    for (auto it = sources_.begin(); it != sources_.end();) {
        const Source& s = it->second;
        const bool idle = !atOrAfter(s.last + 5000, now);
        const bool shut = s.bannedUntil != 0 && atOrAfter(s.bannedUntil, now);
        if (idle && !shut)
            it = sources_.erase(it);
        else
            ++it;
    }
}

bool FloodGuard::admit(uint64_t key, int commands, uint32_t now) {
    if (!budget_.enabled) return true;
    if (!atOrAfter(lastPrune_ + 1000, now)) prune(now);
    Source& s = sourceOf(key, now);
    if (s.last == 0) {
        s.datagrams = budget_.datagramBurst;
        s.commands = budget_.commandBurst;
        s.last = now;
    }
    if (s.bannedUntil != 0) {
        if (!atOrAfter(now, s.bannedUntil)) {
            ++dropped_;
            return false;
        }
        s.bannedUntil = 0;
        s.overSince = 0;
        s.reported = false;
    }
    // The signed difference means a clock that steps back gives no refill. With the default budget
    // 0.1 s adds 100 datagrams and 200 commands, up to the bursts.
    const float elapsed = static_cast<float>(static_cast<int32_t>(now - s.last)) / 1000.0f;
    if (elapsed > 0) {
        s.datagrams = std::min(budget_.datagramBurst, s.datagrams + elapsed * budget_.datagramsPerSecond);
        s.commands = std::min(budget_.commandBurst, s.commands + elapsed * budget_.commandsPerSecond);
        s.last = now;
    }
    // Unreadable (-1) and empty datagrams still cost one command. A dropped datagram is charged to
    // neither bucket.
    const float cost = static_cast<float>(std::max(commands, 1));
    if (s.datagrams >= 1.0f && s.commands >= cost) {
        s.datagrams -= 1.0f;
        s.commands -= cost;
        // A second within budget ends the run.
        if (s.overSince != 0 && atOrAfter(now, s.lastDrop + 1000)) s.overSince = 0;
        return true;
    }
    if (s.overSince == 0) s.overSince = now;
    s.lastDrop = now;
    ++dropped_;
    return false;
}

std::vector<uint64_t> FloodGuard::takePersistent(uint32_t now) {
    std::vector<uint64_t> out;
    for (auto& [key, s] : sources_) {
        if (key == 0 || s.reported || s.overSince == 0) continue;
        // A first drop at 10000 and a latest at 11500 meet the default persistMs; seen at 11600,
        // the source is banned until 21600. A run whose last drop is over 500 ms old is left
        // alone.
        if (atOrAfter(s.lastDrop, s.overSince + budget_.persistMs) && atOrAfter(s.lastDrop + 500, now)) {
            s.reported = true;
            s.bannedUntil = now + budget_.banMs;
            // A sum that wraps to exactly 0 would read as no ban.
            if (s.bannedUntil == 0) s.bannedUntil = 1;
            out.push_back(key);
        }
    }
    return out;
}

// reported is set so that takePersistent doesn't return this source again during the ban.
void FloodGuard::ban(uint64_t key, uint32_t now) {
    Source& s = sources_[key];
    s.reported = true;
    s.bannedUntil = now + budget_.banMs;
    if (s.bannedUntil == 0) s.bannedUntil = 1;
}

bool FloodGuard::banned(uint64_t key, uint32_t now) const {
    const auto it = sources_.find(key);
    return it != sources_.end() && it->second.bannedUntil != 0 && !atOrAfter(now, it->second.bannedUntil);
}
} // namespace net
