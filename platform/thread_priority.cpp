#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace platform {

namespace {

// Low among real-time priorities: above every ordinary thread, below the
// sound server's and the system's own.
constexpr int kWanted = 10;

bool setRoundRobin(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0;
}

}  // namespace

bool raiseToSoundPriority() {
    if (setRoundRobin(kWanted)) return true;
    // A limit below what we want still allows that much.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const int allowed = static_cast<int>(limit.rlim_cur);
    return allowed > 0 && allowed < kWanted && setRoundRobin(allowed);
}

}  // namespace platform
