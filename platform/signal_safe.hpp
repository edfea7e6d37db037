#pragma once
// Text building and file creation that are safe inside a signal handler:
// fixed buffers, no allocation, no locks, only async-signal-safe calls.

#include <cstddef>
#include <cstdint>

namespace platform::sigsafe {

// A fixed-capacity, always NUL-terminated text. Appending past the capacity
// cuts the text and sets `overflowed`.
template <std::size_t N>
class Text {
public:
    // Constant-initialised, so the signal handler's static texts need no
    // run-time initialisation guard.
    constexpr Text() : buf_{} {}

    Text& add(const char* s) {
        if (!s) return *this;
        while (*s) put(*s++);
        return *this;
    }
    Text& add(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n && s; ++i) put(s[i]);
        return *this;
    }
    Text& dec(std::int64_t v) {
        if (v < 0) {
            put('-');
            return udec(static_cast<std::uint64_t>(-(v + 1)) + 1);
        }
        return udec(static_cast<std::uint64_t>(v));
    }
    Text& udec(std::uint64_t v, int minDigits = 1) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < minDigits && n < 24) tmp[n++] = '0';
        while (n) put(tmp[--n]);
        return *this;
    }
    // Upper-case hexadecimal without a "0x" prefix.
    Text& hex(std::uint64_t v, int minDigits = 1) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v && n < 20);
        while (n < minDigits && n < 20) tmp[n++] = '0';
        while (n) put(tmp[--n]);
        return *this;
    }
    void clear() {
        len_ = 0;
        overflowed = false;
        buf_[0] = '\0';
    }

    const char* c_str() const { return buf_; }
    std::size_t size() const { return len_; }
    bool overflowed = false;

private:
    void put(char c) {
        if (len_ + 1 < N) {
            buf_[len_++] = c;
            buf_[len_] = '\0';
        } else {
            overflowed = true;
        }
    }
    char buf_[N];
    std::size_t len_ = 0;
};

using PathText = Text<4096>;

// Writes all of s to fd, retrying on EINTR and short writes; errors are ignored.
void writeAll(int fd, const char* s, std::size_t n);
void writeAll(int fd, const char* s);

// "YYYYmmdd_HHMMSS" for a time in seconds since the epoch shifted by the
// local offset from UTC (seconds). out needs 16 bytes.
void formatStamp(std::int64_t unixSeconds, long utcOffset, char out[16]);
// "YYYY-mm-dd HH:MM:SS"; out needs 20 bytes.
void formatDateTime(std::int64_t unixSeconds, long utcOffset, char out[20]);

// Creates a new file dir/prefix_stamp + ext, or dir/prefix_stamp_2 + ext,
// _3 and so on when the name is taken, never replacing an existing file.
// Returns the open descriptor (write-only, close-on-exec) and the chosen path,
// or -1 with `path` holding the first name tried.
int createUnique(PathText& path, const char* dir, const char* prefix, const char* stamp,
                 const char* ext);

// The part of a path after its last '/'.
const char* baseName(const char* path);

}  // namespace platform::sigsafe
