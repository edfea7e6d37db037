/*
 * Holds one process-wide hook and calls it with each step's name; without a hook, reachedStep does
 * nothing.
 */
#include "update/steps.hpp"

#include <atomic>

namespace update {

namespace {
std::atomic<StepHook> hook{nullptr};
} // namespace

void setStepHook(StepHook h) { hook.store(h); }

void reachedStep(const std::string& step) {
    // Loaded once, so a change on another thread can't fall between the test and the call.
    if (const StepHook h = hook.load()) h(step);
}

} // namespace update
