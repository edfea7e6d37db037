/*
 * Runs ENet's global set-up once, even with callers on several threads, and remembers a failure so
 * that later calls throw too.
 */
#include "net/enet_init.hpp"

#include <enet/enet.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace net {

void ensureEnet() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = enet_initialize() == 0;
        if (ok) std::atexit(enet_deinitialize);
    });
    if (!ok) throw std::runtime_error("ENet failed to initialize");
}

} // namespace net
