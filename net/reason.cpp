/*
 * Puts a Reason into words and turns a peer's disconnect data back into one.
 */
#include "net/reason.hpp"

namespace net {

const char* reasonText(Reason r) {
    switch (r) {
    case Reason::ServerFull: return "server full";
    case Reason::DifferentVersion: return "different game version";
    case Reason::HostClosed: return "host closed the game";
    case Reason::Left: return "left";
    case Reason::NoSuchGame: return "no game with that code";
    case Reason::ServerSilent: return "the join-code server didn't answer";
    case Reason::Unreachable: return "could not reach the host, directly or through the relay";
    case Reason::TooManyTries: return "too many tries, wait a minute";
    case Reason::HostNotFound: return "host not found";
    case Reason::NameServerSilent: return "no answer from the name server";
    case Reason::CodeServerNotFound: return "join-code server not found";
    // Covers ConnectionLost and values outside the enum, so callers never get null.
    default: return "connection lost or timed out";
    }
}

Reason reasonFromWire(uint32_t data) {
    // The peer picks this number, so its range is checked before the cast: 4 gives Left, while 0
    // or 5 gives ConnectionLost.
    if (data >= 1 && data <= 4) return static_cast<Reason>(data);
    return Reason::ConnectionLost;
}

} // namespace net
