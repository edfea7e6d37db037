#pragma once
// Last lines of defence: crash reports for fatal signals, the terminate
// handler and the fatal-error report of the entry point.

#include <csignal>
#include <cstdint>
#include <string>

namespace platform {

struct ModuleOffset {
    std::string module;  // file name without folder, or "unknown module"
    std::uint64_t offset = 0;  // from the module's load address
};

// The loaded module (executable or shared library) holding a code address.
ModuleOffset moduleOf(const void* address);

// Handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: writes the
// "CRASH:" line into the log and a ".dmp" crash report beside it, shows the
// crash box, then lets the signal's default action end the process.
// Async-signal-safe. Installed by initLogging.
void crashHandler(int signal, siginfo_t* info, void* context);

// std::terminate handler: log line and crash box, no report, then abort.
[[noreturn]] void terminateHandler();

// "Fatal error: " and the message on standard error, and an error box with
// the message and the log's path. The caller then exits with code 1.
void fatalError(const std::string& message);

// Gives the calling thread its own alternate signal stack, so that even a
// stack overflow on it leaves a crash report. initLogging does this for the
// main thread; long-lived threads may call it once at their start.
void installCrashStack();

}  // namespace platform
