#pragma once

#include "net/address.hpp"
#include "net/session.hpp"

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

// The octets in the order written, the port in host order.
inline net::Address addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    net::Address r;
    const uint8_t o[4] = {a, b, c, d};
    std::memcpy(&r.ip, o, 4);
    r.port = port;
    return r;
}

// Polls sessions (and whatever else the step does) until the condition holds
// or the time runs out; real sockets, so it sleeps a millisecond per round.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                      double seconds = 30.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    step();
    return done();
}

// One session with the events it has reported so far.
struct Peer {
    explicit Peer(const net::Session::Config& c) : session(c) {}
    net::Session session;
    std::vector<net::SessionEvent> events;

    void poll() { session.poll(events); }
    const net::SessionEvent* find(int32_t type, size_t from = 0) const {
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].type == type) return &events[i];
        return nullptr;
    }
    int count(int32_t type) const {
        int n = 0;
        for (const auto& e : events) n += e.type == type;
        return n;
    }
};

inline std::function<void()> pollAll(std::initializer_list<Peer*> peers) {
    std::vector<Peer*> v(peers);
    return [v] {
        for (Peer* p : v) p->poll();
    };
}
