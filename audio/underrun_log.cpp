/*
 * Turns a running count into lines that each give the rise since the last one, so growth held back
 * by the one-second limit joins the next.
 */
#include "audio/underrun_log.hpp"

#include <cstdio>

namespace audio {

void UnderrunLog::poll(std::uint64_t total, double now) {
    if (total <= reported_ || now - lastLine_ < 1.0) return;
    std::fprintf(stderr, "%s: %llu underruns (%llu since start)\n", name_.c_str(),
                 static_cast<unsigned long long>(total - reported_), static_cast<unsigned long long>(total));
    reported_ = total;
    lastLine_ = now;
    ++lines_;
}

void UnderrunLog::summary(std::uint64_t total) {
    std::printf("%s: %llu underruns in all\n", name_.c_str(), static_cast<unsigned long long>(total));
    std::fflush(stdout);
}

}  // namespace audio
