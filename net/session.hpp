#pragma once

#include "net/flood_guard.hpp"
#include "net/name_lookup.hpp"
#include "net/reason.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net {

// One thing that happened since the last poll.
struct SessionEvent {
    enum Type : int32_t {
        Joined = 0,
        Left = 1,
        Refused = 2,
        Packet = 3,
        Connected = 4,
        Closed = 5,
        JoinCode = 6,
        ServerLost = 7,
    };

    int32_t type = Joined;
    uint8_t player = 0;
    std::vector<uint8_t> data;
    std::string text;
    Reason reason = Reason::ConnectionLost;
    bool neverConnected = false;
    bool viaRelay = false;
};

struct PeerStats {
    bool valid = false;
    uint32_t rtt = 0;
    uint32_t rttVariance = 0;
    float packetLoss = 0;
    uint32_t mtu = 0;
    uint32_t packetsSent = 0;
    uint32_t packetsLost = 0;
    uint32_t throttle = 0;
    std::string address;
    bool viaRelay = false;
};

struct TrafficCounters {
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t packetsSent = 0;
    uint64_t packetsReceived = 0;
};

// The program's one network endpoint: hosts on a UDP port or joins a host by
// address or join code, over ENet. It carries bytes and knows nothing of the
// game. Main thread only.
class Session {
public:
    struct Config {
        int32_t maxPlayers = 8;     // slots, the host's own slot 0 included; 1..64
        uint32_t version = 0;       // connect data every peer must match
        std::string rendezvous;     // join-code server "host[:port]"; empty: by address only
        bool forceRelay = false;    // a join by code skips punching
        // Largest packet the ENet hosts send or accept; larger ones are refused
        // so a peer cannot make us buffer huge messages.
        size_t maxPacketSize = 16 * 1024;
        // ENet peers of a host: more than the slots, so connections that never
        // finish their handshake, or are being refused, hold no player's place.
        int32_t enetPeers = 32;
        // What one source address may send a host before ENet reads it.
        FloodBudget flood;
        // How host names (the host's, the join-code server's) are looked
        // up, off the main thread; empty: the system's resolver. A lookup
        // that has not ended after lookupMs counts as unanswered.
        Resolver resolver;
        uint32_t lookupMs = NameLookup::kDefaultDeadlineMs;
    };

    // A joining client gives up on an unanswered connect after this long.
    static constexpr uint32_t kJoinTimeoutMs = 6000;
    // A peer that has not finished ENet's handshake, or is being refused or
    // dropped and does not answer, is let go after this long: as long as the
    // client itself would wait, since a slow machine (its first frames take
    // seconds) answers late, and a peer let go mid-handshake believes itself
    // connected until its time-out.
    static constexpr uint32_t kHandshakeMs = kJoinTimeoutMs;
    // One poll hands ENet no more than this much of the frame.
    static constexpr uint32_t kPollMs = 10;
    // ENet commands a connected peer may leave waiting for an earlier one:
    // above the soft limit for persistMs, or above the hard one, it is reset.
    static constexpr size_t kHeldSoft = 512;
    static constexpr size_t kHeldHard = 4096;

    enum State : int32_t { Idle = 0, Hosting = 1, Joining = 2, ConnectedState = 3 };

    explicit Session(const Config& config);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool host(uint16_t port, std::string& error);
    // Returns at once: a host name is looked up while poll runs, the state
    // Joining meanwhile. Only a target that is no "host[:port]" at all is
    // refused here; a name that is not found ends the join with a Closed
    // event (HostNotFound, NameServerSilent), as a host that does not
    // answer does.
    bool join(const std::string& target, uint16_t defaultPort, std::string& error);
    void poll(std::vector<SessionEvent>& out);
    void close();

    int32_t state() const;
    std::string address() const;
    std::string joinCode() const;
    // The UDP port the ENet host is bound to, 0 without one.
    uint16_t localPort() const;

    void sendTo(uint8_t player, const std::vector<uint8_t>& bytes, bool reliable);
    void broadcast(const std::vector<uint8_t>& bytes, bool reliable, int32_t exceptPlayer);
    void sendToHost(const std::vector<uint8_t>& bytes, bool reliable);
    // Host only: ends a joined peer's connection, telling it the reason. The
    // slot is freed at once and nothing more is reported for that peer.
    void drop(uint8_t player, Reason reason);

    PeerStats peerStats(uint8_t player) const;
    int32_t connectedCount() const;
    uint32_t hostRtt() const;
    TrafficCounters takeTrafficCounters();
    // Host only: ENet peers in any state but disconnected, and datagrams the
    // budget dropped since the session began hosting.
    int32_t enetPeersInUse() const;
    uint64_t floodDropped() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace net
