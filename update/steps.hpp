#pragma once
// Test-only: every step of an installation that changes the disk is named
// ("extract <name>", "journal", "backup <name>", "rename <name>",
// "drop <name>", "done", "cleanup"), so a test can end the process exactly
// there. No hook is set in the program.

#include <string>

namespace update {

using StepHook = void (*)(const std::string& step);

void setStepHook(StepHook hook);
void reachedStep(const std::string& step);

} // namespace update
