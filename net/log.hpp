#pragma once

#include <string>

namespace net {

// One information line on standard output (the log copies it).
void logLine(const std::string& line);

} // namespace net
