#pragma once

#include <cstdint>

namespace net {

// Why a connection was refused, ended or never made. 1 to 4 travel as the
// data of ENet's disconnect; 5 to 8 come from the join-code protocol; 9 to
// 11 from looking up the host's or the join-code server's name.
enum class Reason : int32_t {
    ConnectionLost = 0,
    ServerFull = 1,
    DifferentVersion = 2,
    HostClosed = 3,
    Left = 4,
    NoSuchGame = 5,
    ServerSilent = 6,
    Unreachable = 7,
    TooManyTries = 8,
    HostNotFound = 9,
    NameServerSilent = 10,
    CodeServerNotFound = 11,
};

const char* reasonText(Reason r);

// A disconnect's 32-bit data from a peer: only the reasons that may cross the
// wire are kept, anything else counts as a lost connection.
Reason reasonFromWire(uint32_t data);

} // namespace net
