/*
 * Resolves host names off the calling thread. The start method hands the name to a detached
 * thread, and poll reads the answer from a Shared block that thread and owner both keep alive
 * through a shared_ptr. Giving up therefore only drops the owner's pointer: the thread still
 * finishes into its own reference, unheard. A global count caps the threads under way.
 */
#include "net/name_lookup.hpp"

#include "net/address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace net {

struct NameLookup::Shared {
    std::mutex mutex;
    bool done = false;
    LookupResult result = LookupResult::NoAnswer;
    uint32_t ip = 0;

    void finish(LookupResult r, uint32_t address) {
        std::lock_guard lock(mutex);
        result = r;
        ip = address;
        done = true;
    }
};

namespace {

std::atomic<int> gUnderWay{0};

}  // namespace

LookupResult systemResolve(const std::string& name, uint32_t& ip) {
    addrinfo hints{};
    // One family and one socket type keep getaddrinfo from listing the same address once per
    // socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) return rc == EAI_AGAIN ? LookupResult::NoAnswer : LookupResult::NotFound;
    LookupResult result = LookupResult::NotFound;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
        ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        result = LookupResult::Found;
        break;
    }
    ::freeaddrinfo(list);
    return result;
}

bool wellFormedHostName(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool parseDottedAddress(const std::string& text, uint32_t& ip) {
    if (text.find('\0') != std::string::npos) return false;
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    ip = a.s_addr;
    return true;
}

NameLookup::~NameLookup() { cancel(); }

int NameLookup::underWay() { return gUnderWay.load(); }

void NameLookup::start(const std::string& name, const Resolver& resolver, uint32_t now, uint32_t deadlineMs) {
    cancel();
    auto shared = std::make_shared<Shared>();
    shared_ = shared;
    deadline_ = now + deadlineMs;
    // The threads left over are waiting on a name server that does not
    // answer; another would only wait beside them.
    if (gUnderWay.fetch_add(1) >= kMaxUnderWay) {
        // fetch_add gives the count before this claim: with 8 under way it returns 8, the claim is
        // taken back, and the answer is ready for the first poll.
        gUnderWay.fetch_sub(1);
        shared->finish(LookupResult::NoAnswer, 0);
        return;
    }
    Resolver resolve = resolver ? resolver : Resolver(systemResolve);
    try {
        std::thread([shared, name, resolve = std::move(resolve)] {
            uint32_t ip = 0;
            LookupResult r = LookupResult::NotFound;
            // An exception that leaves a thread's function ends the program, so a resolver that
            // throws counts as NotFound.
            try {
                r = resolve(name, ip);
            } catch (...) {
                r = LookupResult::NotFound;
            }
            // A finished lookup must not report Pending: poll would hand that on while ending the
            // lookup.
            shared->finish(r == LookupResult::Pending ? LookupResult::NoAnswer : r, ip);
            gUnderWay.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        gUnderWay.fetch_sub(1);
        shared->finish(LookupResult::NoAnswer, 0);
    }
}

LookupResult NameLookup::poll(uint32_t now, uint32_t& ip) {
    if (!shared_) return LookupResult::NoAnswer;
    bool done = false;
    LookupResult r = LookupResult::Pending;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->done) {
            done = true;
            r = shared_->result;
            if (r == LookupResult::Found) ip = shared_->ip;
        }
    }
    // An answer already in wins, even when this poll comes after the deadline.
    if (!done && atOrAfter(now, deadline_)) {
        done = true;
        r = LookupResult::NoAnswer;
    }
    // Runs after the lock's scope has closed, because dropping the last reference destroys the
    // mutex too.
    if (done) shared_.reset();
    return r;
}

void NameLookup::cancel() { shared_.reset(); }

}  // namespace net
