#pragma once
// Counts every allocation of the process (operator new is replaced), so a
// benchmark can show that a warm frame or query allocates nothing.

namespace benchsupport {

// Allocations since the program started.
long allocations();

}  // namespace benchsupport
