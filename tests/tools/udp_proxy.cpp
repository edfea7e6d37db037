/*
 * Relays UDP datagrams over loopback between any number of clients and one upstream port while
 * acting as a poor link. poll() drives it: it drains the public socket, then each client socket,
 * and hands every datagram to pass(), which drops, delays, holds back or doubles it by seeded
 * draws. Survivors wait in pending_ in order of due time, and the end of the same poll() sends
 * those now due. Nothing moves between calls, so delays are only as fine as the caller's polling.
 */
#include "tests/tools/udp_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testtools {
namespace {

int openUdp(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

// The sockets do not block, so false normally means that nothing waits, and it ends the caller's
// drain loop. An empty datagram still returns true. The address stays in network order while the
// port becomes host order, as Client and Pending hold them.
bool receive(int fd, std::vector<uint8_t>& buf, uint32_t& ip, uint16_t& port) {
    // The last call shrank the buffer to its datagram, so it must grow again before each read.
    buf.resize(65536);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
    ip = a.sin_addr.s_addr;
    port = ntohs(a.sin_port);
    return true;
}

}  // namespace

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

UdpProxy::UdpProxy(uint16_t upstreamPort, uint32_t seed) : upstream_(upstreamPort), rng_(seed) {
    fd_ = openUdp(port_);
    if (fd_ < 0) throw std::runtime_error("udp proxy: no socket");
}

UdpProxy::~UdpProxy() {
    for (const Client& c : clients_) ::close(c.fd);
    ::close(fd_);
}

void UdpProxy::cutFor(double seconds) { cutUntil_ = steadySeconds() + seconds; }

bool UdpProxy::cut() const { return steadySeconds() < cutUntil_; }

// The pointer is good only until the next new client, as push_back may move the array. Null means
// no socket could be opened, and poll() then discards the datagram uncounted.
UdpProxy::Client* UdpProxy::clientFor(uint32_t ip, uint16_t port) {
    for (Client& c : clients_)
        if (c.ip == ip && c.port == port) return &c;
    uint16_t local = 0;
    const int fd = openUdp(local);
    if (fd < 0) return nullptr;
    clients_.push_back(Client{ip, port, fd});
    return &clients_.back();
}

void UdpProxy::enqueue(int fd, uint32_t ip, uint16_t port, const std::vector<uint8_t>& bytes, double due) {
    Pending p{due, fd, ip, port, bytes};
    // upper_bound puts equal due times after those already waiting, so without jitter the arrival
    // order holds.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                                     [](double d, const Pending& q) { return d < q.due; });
    pending_.insert(at, std::move(p));
}

void UdpProxy::pass(int fromFd, uint32_t toIp, uint16_t toPort, std::vector<uint8_t>&& bytes, double now) {
    ++counts_.received;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Every draw happens for every datagram, so one seed gives one run.
    const double dropDraw = unit(rng_);
    const double jitterDraw = unit(rng_);
    const double reorderDraw = unit(rng_);
    const double duplicateDraw = unit(rng_);
    const double secondJitter = unit(rng_);
    // A cut acts on arrivals only: datagrams already pending still leave when due.
    if (now < cutUntil_ || dropDraw < conditions.drop) {
        ++counts_.dropped;
        return;
    }
    const LinkConditions& c = conditions;
    auto delay = [&](double draw) {
        // With delayMs 50 and jitterMs 20, a draw of 0.25 gives 50 - 10 = 40 ms, or 0.04 s.
        return std::max(0.0, c.delayMs + (2.0 * draw - 1.0) * c.jitterMs) / 1000.0;
    };
    double due = now + delay(jitterDraw);
    if (reorderDraw < c.reorder) {
        due += std::max(c.delayMs, 20.0) / 1000.0;
        ++counts_.reordered;
    }
    if (duplicateDraw < c.duplicate) {
        ++counts_.duplicated;
        // The copy has its own jitter and no hold-back, so it can leave before the first.
        enqueue(fromFd, toIp, toPort, bytes, now + delay(secondJitter));
    }
    enqueue(fromFd, toIp, toPort, bytes, due);
}

void UdpProxy::poll() {
    // One reading serves the whole call, so a datagram without delay is due at once and leaves in
    // this poll.
    const double now = steadySeconds();
    std::vector<uint8_t> buf;
    uint32_t ip = 0;
    uint16_t port = 0;
    // Clients to the host, each through its own socket.
    while (receive(fd_, buf, ip, port)) {
        Client* c = clientFor(ip, port);
        if (c != nullptr) pass(c->fd, htonl(INADDR_LOOPBACK), upstream_, std::move(buf), now);
    }
    // The host back to each client, from the proxy's public port.
    for (size_t i = 0; i < clients_.size(); ++i) {
        const Client c = clients_[i];
        while (receive(c.fd, buf, ip, port)) pass(fd_, c.ip, c.port, std::move(buf), now);
    }
    size_t sent = 0;
    while (sent < pending_.size() && pending_[sent].due <= now) {
        const Pending& p = pending_[sent];
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = p.ip;
        a.sin_port = htons(p.port);
        ::sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        ++counts_.sent;
        ++sent;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
}

}  // namespace testtools
