#include "net/log.hpp"

#include <cstdio>

namespace net {

void logLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace net
