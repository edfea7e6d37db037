/*
 * Turns IPv4 addresses into text or map keys and back, splits a typed server name from its port,
 * and finds the local address used to reach a server. The stored ip is read byte by byte or moved
 * whole, so its network order survives each conversion.
 */
#include "net/address.hpp"

#include "net/enet_init.hpp"

#include <enet/enet.h>

namespace net {

std::string addressText(const Address& a) {
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&a.ip);
    return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
           std::to_string(o[3]) + ":" + std::to_string(a.port);
}

uint64_t addressKey(const Address& a) {
    return static_cast<uint64_t>(a.ip) | (static_cast<uint64_t>(a.port) << 32);
}

Address addressFromKey(uint64_t key) {
    return Address{static_cast<uint32_t>(key & 0xffffffffu), static_cast<uint16_t>((key >> 32) & 0xffffu)};
}

// host and port are written even when the result is false, so use them only after true. "example"
// gives the default port, "example:80" gives 80 and "example:0" fails.
bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string& host,
                   uint16_t& port) {
    host = text;
    port = defaultPort;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // Only plain decimal digits: "host:" or "host:99999" must not quietly
        // become some other port.
        if (digits.empty() || digits.size() > 5) return false;
        // Five digits give at most 99999, which fits before the range check.
        uint32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value < 1 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    return !host.empty();
}

Address localAddressToward(const Address& server, uint16_t port) {
    ensureEnet();
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return {};
    ENetAddress to{};
    to.host = server.ip;
    to.port = server.port;
    Address result{};
    ENetAddress local{};
    // Connecting a UDP socket only fixes the route and with it the local address; the socket's own
    // port is dropped for the caller's.
    if (enet_socket_connect(s, &to) == 0 && enet_socket_get_address(s, &local) == 0)
        result = Address{local.host, port};
    enet_socket_destroy(s);
    return result;
}

} // namespace net
