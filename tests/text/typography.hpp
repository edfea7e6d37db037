#pragma once

#include <string>

namespace texttest {

// Empty when the text keeps the French rules (a no-break space before
// ":", "!", ";", "%", "»" and units, after "«"; valid UTF-8), else what is wrong.
std::string typographyFault(const std::string& s);

}  // namespace texttest
