// C stdio (printf, fprintf(stderr), puts, perror) into the same console
// copy as the C++ streams, so libraries' and C-style messages reach the log.

#include "platform/log_state.hpp"

#include <cstdio>

namespace platform::detail {

namespace {

ssize_t teeWrite(void* cookie, const char* data, size_t size) {
    auto* tee = static_cast<std::streambuf*>(cookie);
    tee->sputn(data, static_cast<std::streamsize>(size));
    tee->pubsync();
    return static_cast<ssize_t>(size);
}

FILE* teeStream(std::streambuf* tee, int mode) {
    cookie_io_functions_t io{};
    io.write = teeWrite;
    FILE* f = fopencookie(tee, "w", io);
    if (f) std::setvbuf(f, nullptr, mode, BUFSIZ);
    return f;
}

}  // namespace

void teeCStdio(std::streambuf* out, std::streambuf* err) {
    // The C++ streams keep writing to the original FILEs through their
    // previous buffers; only C stdio goes through the new ones. glibc lets a
    // program assign stdout and stderr.
    std::fflush(stdout);
    std::fflush(stderr);
    if (FILE* f = teeStream(out, _IOLBF)) stdout = f;
    if (FILE* f = teeStream(err, _IONBF)) stderr = f;
}

}  // namespace platform::detail
