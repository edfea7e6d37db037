#pragma once

// The game link's messages: the shared byte reader and writer, plus the
// vectors and strings only the game sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/vec2.hpp"
#include "net/byte_io.hpp"

namespace game {

using Bytes = std::vector<uint8_t>;
using net::put;
using net::putBool;

class ByteReader : public net::ByteReader {
public:
    using net::ByteReader::ByteReader;
    // Both floats, or (0, 0) when the pair is cut.
    Vec2 vec2() {
        float xy[2] = {0.0f, 0.0f};
        if (!take(xy, sizeof xy)) return Vec2{};
        return Vec2{xy[0], xy[1]};
    }
};

inline void putVec2(Bytes& out, Vec2 v) {
    put(out, v.x);
    put(out, v.y);
}

// uint16 length, then the bytes; cut to 4000 bytes.
constexpr size_t kMaxStringBytes = 4000;
void writeString(Bytes& out, const std::string& s);
// Empty, with the reader at its end and not ok, when the length runs past it.
std::string readString(ByteReader& r);

}  // namespace game
