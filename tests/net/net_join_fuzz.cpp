// Random datagrams into the join-code client in each of its states.
#include "net/join_code.hpp"
#include "net/join_code_client.hpp"

#include <cstdio>
#include <cstring>

namespace {

struct NullWire : net::JoinCodeClient::Wire {
    void sendDatagram(const net::Address&, const std::vector<uint8_t>&) override {}
    net::Address localAddressToward(const net::Address&) override { return {0x0100007f, 1}; }
    bool connect(const net::Address&) override { return true; }
    void queueEvent(net::SessionEvent) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every join logs a line; millions of them say nothing.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size < 2) return 0;
    NullWire wire;
    net::JoinCodeClient c(wire, 1, "127.0.0.1", (data[0] & 1) != 0);
    const net::Address server{0x0100007f, 47800};
    if (data[0] & 2) {
        c.startHosting(0);
    } else {
        c.resolveServer();
        c.startJoin("ABC", 7, 0);
    }
    // The rest: datagrams of length byte + bytes, each with the magic put in
    // front so the client reads its bodies; the sender alternates.
    size_t i = 1;
    uint32_t now = 0;
    while (i < size) {
        const size_t n = data[i++];
        const size_t take = n < size - i ? n : size - i;
        std::vector<uint8_t> d = {0x7A, 0xD2, 0x52, 0x5B};
        d.insert(d.end(), data + i, data + i + take);
        i += take;
        const net::Address from = (now & 1) ? server : net::Address{0x0200007f, 9};
        c.handle(d.data(), d.size(), from, now);
        c.tick(now);
        now += 37;
    }
    c.close();
    return 0;
}
