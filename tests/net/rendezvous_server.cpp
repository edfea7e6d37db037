/*
 * Matches a host with a joiner by a three-character code and carries their traffic once a relay is
 * requested. Work happens only inside poll(), which drains the server socket through handle() and
 * then each relay socket through pollRelay(). A registration ties a token to a code, a successful
 * lookup turns that code into a ticket, and a relay request needs the ticket, so the steps work
 * only in this order. Hosts, tickets and relays sit in maps that the message cases share.
 */
#include "rendezvous_server.hpp"

#include "net/join_code.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

using namespace net;

// The port is bound as 0 and read back with getsockname, since the kernel picks it during the
// bind. On failure `port` keeps its old value. The socket is non-blocking because the receive
// loops run until a read fails; a blocking one would hang poll().
int openLoopbackUdp(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    port = ntohs(a.sin_port);
    return fd;
}

namespace {

// Reads one datagram; false when none waits.
bool receive(int fd, std::vector<uint8_t>& buf, Address& from) {
    // The previous read shrank the buffer to its datagram, so it is grown again each time; bytes
    // past 4096 are cut off.
    buf.resize(4096);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    // An empty datagram gives n == 0 and still returns true, so it does not end the caller's loop
    // early.
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
    from.ip = a.sin_addr.s_addr;
    from.port = ntohs(a.sin_port);
    return true;
}

} // namespace

RendezvousServer::RendezvousServer(uint32_t version) : version_(version) {
    fd_ = openLoopbackUdp(port_);
    if (fd_ < 0) throw std::runtime_error("test join-code server: no socket");
}

RendezvousServer::~RendezvousServer() {
    for (auto& [t, r] : relays_) ::close(r->fd);
    ::close(fd_);
}

int RendezvousServer::datagramsForwarded() const {
    int n = 0;
    for (const auto& [t, r] : relays_) n += r->forwarded;
    return n;
}

std::string RendezvousServer::codeOf(uint64_t token) const {
    auto it = hosts_.find(token);
    return it == hosts_.end() ? std::string() : it->second.code;
}

void RendezvousServer::sendFrom(int fd, const Address& to, const std::vector<uint8_t>& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to.ip;
    a.sin_port = htons(to.port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::string RendezvousServer::newCode() {
    // Codes spread over the alphabet so two test servers rarely agree.
    const uint32_t n = (codeCounter_++ * 7919u + port_) % (32u * 32u * 32u);
    // Splits n into base-32 digits, lowest first: port 40000 with counter 0 gives n = 7232 and the
    // indices 0, 2, 7. As 7919 is odd, a code comes back only after 32768 calls.
    std::string c;
    c += kJoinAlphabet[n % 32];
    c += kJoinAlphabet[(n / 32) % 32];
    c += kJoinAlphabet[(n / 1024) % 32];
    return c;
}

void RendezvousServer::poll() {
    std::vector<uint8_t> buf;
    Address from;
    while (receive(fd_, buf, from))
        if (!silent && !drop()) handle(buf.data(), buf.size(), from);
    for (auto& [t, r] : relays_) pollRelay(*r);
}

// With no loss set it returns before drawing, so the seeded sequence does not advance. Datagrams
// discarded through `silent` never get here and are not counted in lost_.
bool RendezvousServer::drop() {
    if (loss_ <= 0.0) return false;
    const bool d = std::uniform_real_distribution<double>(0.0, 1.0)(lossRng_) < loss_;
    lost_ += d;
    return d;
}

void RendezvousServer::handle(const uint8_t* d, size_t n, const Address& from) {
    switch (static_cast<JoinType>(joinDatagramType(d, n))) {
    case JoinType::Register: {
        RegisterMsg m;
        if (!decode(d, n, m)) return;
        uint64_t token = m.token;
        // A known token keeps its code and only refreshes the host's addresses and version, so
        // registering can be repeated. An unknown token is not adopted; a fresh one is issued.
        if (token == 0 || hosts_.find(token) == hosts_.end()) {
            token = nextToken_++;
            hosts_[token].code = newCode();
        }
        Host& h = hosts_[token];
        h.pub = from;
        h.local = m.local;
        h.version = m.version;
        RegisteredMsg r;
        r.token = token;
        std::memcpy(r.code, h.code.data(), 3);
        sendFrom(fd_, from, encode(r));
        return;
    }
    case JoinType::Unregister: {
        UnregisterMsg m;
        if (decode(d, n, m)) hosts_.erase(m.token);
        return;
    }
    case JoinType::Lookup: {
        LookupMsg m;
        if (!decode(d, n, m)) return;
        LookupReplyMsg r;
        r.nonce = m.nonce;
        // Counts every decoded lookup, failed ones too, and is never reset: with a limit of 20,
        // the 21st is refused.
        if (++lookups_[addressKey(from)] > lookupLimit) {
            r.status = kLookupTooMany;
            sendFrom(fd_, from, encode(r));
            return;
        }
        const std::string code(m.code, 3);
        const Host* host = nullptr;
        uint64_t hostToken = 0;
        for (const auto& [token, h] : hosts_)
            if (h.code == code) host = &h, hostToken = token;
        if (host == nullptr) {
            r.status = kLookupNoGame;
        } else if (host->version != m.version) {
            r.status = kLookupVersion;
        } else {
            r.status = kLookupFound;
            r.ticket = nextTicket_++;
            r.hostPublic = host->pub;
            r.hostLocal = host->local;
            // The ticket remembers the joiner's address, because a relay request is honoured only
            // from that same address.
            tickets_[r.ticket] = Ticket{hostToken, from};
            sendFrom(fd_, host->pub, encode(JoinNotifyMsg{r.ticket, from, m.local}));
        }
        sendFrom(fd_, from, encode(r));
        return;
    }
    case JoinType::RelayRequest: {
        RelayRequestMsg m;
        if (!decode(d, n, m)) return;
        auto t = tickets_.find(m.ticket);
        if (t == tickets_.end() || t->second.joinerPub != from) return;
        auto h = hosts_.find(t->second.hostToken);
        if (h == hosts_.end()) return;
        // A repeated request finds the existing relay and resends the same port and tokens, so a
        // lost offer can be asked for again.
        auto& slot = relays_[m.ticket];
        if (!slot) {
            slot = std::make_unique<Relay>();
            slot->fd = openLoopbackUdp(slot->port);
            slot->hostToken = nextToken_++;
            slot->joinerToken = nextToken_++;
        }
        sendFrom(fd_, h->second.pub, encode(RelayOfferMsg{m.ticket, slot->port, slot->hostToken}));
        sendFrom(fd_, from, encode(RelayOfferMsg{m.ticket, slot->port, slot->joinerToken}));
        return;
    }
    default:
        return;
    }
}

void RendezvousServer::pollRelay(Relay& r) {
    std::vector<uint8_t> buf;
    Address from;
    while (receive(r.fd, buf, from)) {
        if (silent || drop()) continue;
        // A hello is consumed here, never forwarded. Its token tells which side sent it, and a
        // later hello with that token replaces the stored address.
        if (joinDatagramType(buf.data(), buf.size()) == static_cast<uint8_t>(JoinType::RelayHello)) {
            RelayHelloMsg m;
            if (!decode(buf.data(), buf.size(), m)) continue;
            if (m.token == r.hostToken)
                r.hostEnd = from;
            else if (m.token == r.joinerToken)
                r.joinerEnd = from;
            else
                continue;
            sendFrom(r.fd, from, encode(RelayReadyMsg{m.token}));
            continue;
        }
        // Traffic is discarded until both sides have said hello; after that, datagrams from any
        // third address are ignored.
        if (!r.hostEnd.valid() || !r.joinerEnd.valid()) continue;
        if (from == r.hostEnd) {
            sendFrom(r.fd, r.joinerEnd, buf);
            ++r.forwarded;
        } else if (from == r.joinerEnd) {
            sendFrom(r.fd, r.hostEnd, buf);
            ++r.forwarded;
        }
    }
}
