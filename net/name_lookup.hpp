#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {

enum class LookupResult { Pending, Found, NotFound, NoAnswer };

// Looks one name up, blocking, and gives its first IPv4 address (network
// order) on Found. It runs on a thread of its own.
using Resolver = std::function<LookupResult(const std::string& name, uint32_t& ip)>;

// The system's resolver (getaddrinfo): a name that does not exist is
// NotFound; a name server that does not answer in its time is NoAnswer.
LookupResult systemResolve(const std::string& name, uint32_t& ip);

// Whether a text can name a host at all: 1 to 253 letters, digits, '-', '_'
// and '.'. Anything else is no address to look up.
bool wellFormedHostName(const std::string& text);

// A dotted IPv4 address ("a.b.c.d"), which needs no lookup.
bool parseDottedAddress(const std::string& text, uint32_t& ip);

// One host-name lookup on a thread of its own, so that a name server that
// never answers costs the frame nothing. The owner polls it each frame on
// ENet's millisecond clock; past the deadline it gives up with NoAnswer.
// A lookup given up or cancelled is left to end on its own, its answer
// dropped; a few such may be under way at once, beyond them a new lookup
// fails at once with NoAnswer.
class NameLookup {
public:
    static constexpr uint32_t kDefaultDeadlineMs = 5000;
    static constexpr int kMaxUnderWay = 8;

    NameLookup() = default;
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Starts looking up `name` with the resolver (the system's when empty),
    // giving up deadlineMs after now. Any earlier lookup is cancelled.
    void start(const std::string& name, const Resolver& resolver, uint32_t now,
               uint32_t deadlineMs = kDefaultDeadlineMs);
    // Pending while the lookup runs; once it has ended, its result (ip set
    // on Found) and the lookup is over.
    LookupResult poll(uint32_t now, uint32_t& ip);
    // Forgets the lookup under way, if any.
    void cancel();
    bool active() const { return shared_ != nullptr; }

    // Lookups whose threads have not ended yet, given up or not.
    static int underWay();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    uint32_t deadline_ = 0;
};

}  // namespace net
