#pragma once

#include <cstdint>
#include <string>

namespace net {

// An IPv4 address as it travels: the 32 bits in network order (as ENet
// stores them) and the port in host order.
struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;

    bool valid() const { return ip != 0 && port != 0; }
    bool operator==(const Address& o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const Address& o) const { return !(*this == o); }
};

// "a.b.c.d:port", the octets in the order the address stores them.
std::string addressText(const Address& a);

// The address in bits 0-31, the port in bits 32-47.
uint64_t addressKey(const Address& a);
Address addressFromKey(uint64_t key);

// Splits "host[:port]" at the last ':'. The port, when given, must be 1 to
// 65535 in decimal digits only; the host part must not be empty.
bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string& host,
                   uint16_t& port);

// The local interface address a datagram toward the server would leave from,
// with the given port; {0, 0} when it cannot be learnt. Sends nothing.
Address localAddressToward(const Address& server, uint16_t port);

// ENet's millisecond clock wraps; a time is at or after another when the
// signed 32-bit difference is not negative.
inline bool atOrAfter(uint32_t t, uint32_t d) { return static_cast<int32_t>(t - d) >= 0; }

} // namespace net
