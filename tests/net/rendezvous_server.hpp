#pragma once

#include "net/address.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// A small join-code server with its relay, for tests on loopback: it speaks
// exactly the datagrams the game sends and expects, and is pumped by the
// test's own loop (no threads).
class RendezvousServer {
public:
    explicit RendezvousServer(uint32_t version);
    ~RendezvousServer();
    RendezvousServer(const RendezvousServer&) = delete;
    RendezvousServer& operator=(const RendezvousServer&) = delete;

    uint16_t port() const { return port_; }
    std::string text() const { return "127.0.0.1:" + std::to_string(port_); }
    // Handles every datagram waiting on the server and relay sockets.
    void poll();

    // Lookups allowed per sender before status 3 (too many tries).
    int lookupLimit = 20;
    // While set the server reads and drops everything.
    bool silent = false;
    // A lossy path: this share of what reaches the server and its relays is
    // dropped, drawn from a seeded source.
    void setLoss(double share, uint32_t seed) {
        loss_ = share;
        lossRng_.seed(seed);
    }
    int lost() const { return lost_; }

    int registrations() const { return static_cast<int>(hosts_.size()); }
    int relaysOpened() const { return static_cast<int>(relays_.size()); }
    int datagramsForwarded() const;
    std::string codeOf(uint64_t token) const;

private:
    struct Host {
        std::string code;
        net::Address pub;
        net::Address local;
        uint32_t version = 0;
    };
    struct Ticket {
        uint64_t hostToken = 0;
        net::Address joinerPub;
    };
    struct Relay {
        int fd = -1;
        uint16_t port = 0;
        uint64_t hostToken = 0;
        uint64_t joinerToken = 0;
        net::Address hostEnd;
        net::Address joinerEnd;
        int forwarded = 0;
    };

    void handle(const uint8_t* d, size_t n, const net::Address& from);
    bool drop();
    void pollRelay(Relay& r);
    void sendFrom(int fd, const net::Address& to, const std::vector<uint8_t>& bytes);
    std::string newCode();

    uint32_t version_;
    int fd_ = -1;
    uint16_t port_ = 0;
    uint64_t nextToken_ = 0x1000;
    uint32_t nextTicket_ = 500;
    uint32_t codeCounter_ = 0;
    std::map<uint64_t, Host> hosts_;
    std::map<uint32_t, Ticket> tickets_;
    std::map<uint64_t, int> lookups_;
    std::map<uint32_t, std::unique_ptr<Relay>> relays_;
    double loss_ = 0.0;
    std::mt19937 lossRng_;
    int lost_ = 0;
};

// Opens a loopback UDP socket on an ephemeral port; -1 on failure.
int openLoopbackUdp(uint16_t& port);
