#pragma once

// Bounds-checked reading and plain appending of the little-endian values our
// datagrams and messages are made of.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace net {

static_assert(std::endian::native == std::endian::little, "the wire form is the memory form");

// Reads one received message it does not own. A value that does not fit in
// what is left reads as 0, leaves the position and clears ok for good.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& b) : ByteReader(b.data(), b.size()) {}

    template <class T>
    T get() {
        static_assert(std::is_arithmetic_v<T>);
        T v{};
        if (!take(&v, sizeof v)) return T{};
        return v;
    }
    uint8_t u8() { return get<uint8_t>(); }
    int8_t i8() { return get<int8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    int16_t i16() { return get<int16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int64_t i64() { return get<int64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    bool boolean() { return u8() != 0; }
    // Copies n bytes out; false (and not ok) when fewer are left.
    bool take(void* out, size_t n) {
        if (n > remaining()) {
            ok_ = false;
            std::memset(out, 0, n);
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Moves past n bytes, or to the end (not ok) when fewer are left.
    bool skip(size_t n) {
        if (n > remaining()) {
            ok_ = false;
            pos_ = size_;
            return false;
        }
        pos_ += n;
        return true;
    }
    void toEnd() { pos_ = size_; }

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    const uint8_t* here() const { return data_ + pos_; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

template <class T>
inline void put(std::vector<uint8_t>& out, T v) {
    static_assert(std::is_arithmetic_v<T>);
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}
inline void putBool(std::vector<uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }

}  // namespace net
