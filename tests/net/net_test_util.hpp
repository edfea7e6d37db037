#pragma once

#include "net/address.hpp"
#include "net/session.hpp"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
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

// A name server that answers when the test says so: until then every lookup
// through it waits. It gives up by itself after 30 s, so no test can hang
// on it, and answers every waiting lookup when it goes.
class GatedResolver {
public:
    GatedResolver() = default;
    GatedResolver(const GatedResolver&) = delete;
    GatedResolver& operator=(const GatedResolver&) = delete;
    ~GatedResolver() { answer(net::LookupResult::NoAnswer); }

    net::Resolver resolver() const {
        std::shared_ptr<State> s = state_;
        return [s](const std::string& name, uint32_t& ip) {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->names.push_back(name);
            s->wake.wait_for(lock, std::chrono::seconds(30), [&] { return s->open; });
            if (!s->open) return net::LookupResult::NoAnswer;
            ip = s->ip;
            return s->result;
        };
    }
    // Lets every lookup, waiting or to come, end with this result (Found:
    // 127.0.0.1).
    void answer(net::LookupResult r) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (!state_->open) state_->result = r;
            state_->open = true;
        }
        state_->wake.notify_all();
    }
    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->names;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        net::LookupResult result = net::LookupResult::NoAnswer;
        uint32_t ip = htonl(INADDR_LOOPBACK);
        std::vector<std::string> names;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
