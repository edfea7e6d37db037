#pragma once

// A lossy path for tests, since these machines have no netem: a UDP proxy on
// loopback between a host and its clients. Each client that writes to the
// proxy gets its own socket toward the host, so the host still sees one
// address per client. It drops a share of datagrams, delays them with
// jitter, reorders and duplicates some, and can cut the link for a while,
// both ways alike. Its random source is seeded, so a run can be repeated.
// Pumped by the test's own loop (no threads).

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace testtools {

struct LinkConditions {
    double drop = 0.0;       // share of datagrams lost, 0..1
    double delayMs = 0.0;    // one way
    double jitterMs = 0.0;   // uniform, plus or minus
    double reorder = 0.0;    // share held back a further delay, landing after later ones
    double duplicate = 0.0;  // share sent twice
};

class UdpProxy {
public:
    // Forwards to 127.0.0.1:upstreamPort; listens on an ephemeral loopback port.
    UdpProxy(uint16_t upstreamPort, uint32_t seed);
    ~UdpProxy();
    UdpProxy(const UdpProxy&) = delete;
    UdpProxy& operator=(const UdpProxy&) = delete;

    uint16_t port() const { return port_; }
    // Everything is dropped, both ways, for the next `seconds`.
    void cutFor(double seconds);
    bool cut() const;
    // Reads what waits on every socket and sends what is due.
    void poll();

    LinkConditions conditions;

    struct Counts {
        uint64_t received = 0;
        uint64_t dropped = 0;
        uint64_t duplicated = 0;
        uint64_t reordered = 0;
        uint64_t sent = 0;
    };
    const Counts& counts() const { return counts_; }
    size_t clients() const { return clients_.size(); }

private:
    struct Client {
        uint32_t ip = 0;    // network order
        uint16_t port = 0;  // host order
        int fd = -1;        // toward the host
    };
    struct Pending {
        double due = 0;
        int fd = -1;
        uint32_t ip = 0;
        uint16_t port = 0;
        std::vector<uint8_t> bytes;
    };

    void pass(int fromFd, uint32_t toIp, uint16_t toPort, std::vector<uint8_t>&& bytes, double now);
    void enqueue(int fd, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes, double due);
    Client* clientFor(uint32_t ip, uint16_t port);

    int fd_ = -1;
    uint16_t port_ = 0;
    uint16_t upstream_ = 0;
    std::vector<Client> clients_;
    std::vector<Pending> pending_;  // kept sorted by due time
    std::mt19937 rng_;
    double cutUntil_ = 0;
    Counts counts_;
};

// Seconds on the steady clock.
double steadySeconds();

}  // namespace testtools
