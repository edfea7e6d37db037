#include "net/log.hpp"

#include "platform/log.hpp"

#include <cstdio>

namespace net {

void logLine(const std::string& line) {
    // Lines carry typed and configured addresses: nothing in them may steer
    // the terminal.
    const std::string text = platform::printable(line);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace net
