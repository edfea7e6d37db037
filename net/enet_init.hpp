#pragma once

namespace net {

// Initialises ENet once per process and arranges its clean-up at exit;
// throws std::runtime_error("ENet failed to initialize") when it cannot.
void ensureEnet();

} // namespace net
