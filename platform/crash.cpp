/*
 * Turns fatal signals and std::terminate into a log entry and an error box before the process
 * ends; a signal also gets a report file. Installation prepares an alternate stack and registers
 * the handlers. On a signal, one thread claims the crash, logs the line, writes the report, shows
 * the box and then re-raises the signal with its default action. The signal path takes its strings
 * ready-made from the shared log state and builds its text in fixed buffers, since the heap may be
 * unusable at that point.
 */
#include "platform/crash.hpp"

#include "platform/log.hpp"
#include "platform/log_state.hpp"
#include "platform/message_box.hpp"
#include "platform/signal_safe.hpp"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <iostream>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// The sender codes apply to any signal and are tested first. The rest mean something only together
// with the signal: code 1 is SEGV_MAPERR for SIGSEGV but FPE_INTDIV for SIGFPE.
const char* codeName(int sig, int code) {
    switch (code) {
    case SI_USER: return "sent by kill";
    case SI_TKILL: return "sent by tkill";
    case SI_QUEUE: return "sent by sigqueue";
    default: break;
    }
    if (sig == SIGSEGV) {
        if (code == SEGV_MAPERR) return "address not mapped";
        if (code == SEGV_ACCERR) return "access not permitted";
    } else if (sig == SIGBUS) {
        if (code == BUS_ADRALN) return "misaligned address";
        if (code == BUS_ADRERR) return "no such physical address";
        if (code == BUS_OBJERR) return "object error";
    } else if (sig == SIGFPE) {
        if (code == FPE_INTDIV) return "integer divide by zero";
        if (code == FPE_INTOVF) return "integer overflow";
        if (code == FPE_FLTDIV) return "floating-point divide by zero";
        if (code == FPE_FLTINV) return "invalid floating-point operation";
    } else if (sig == SIGILL) {
        if (code == ILL_ILLOPC) return "illegal opcode";
        if (code == ILL_PRVOPC) return "privileged opcode";
    }
    return "other";
}

// Returns 0 without a context or on an architecture not listed; lookupModule refuses 0, so the
// report then names an unknown module.
std::uintptr_t instructionPointer(void* context) {
    if (!context) return 0;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
    (void)uc;
    return 0;
#endif
}

// Module file name and load address of a code address. The main program's
// link map has an empty name; it is named by the executable's file name.
bool lookupModule(std::uintptr_t address, const char*& name, std::uintptr_t& base) {
    // On failure name and base keep the caller's values. On success name points into the loader's
    // or the log state's memory, so nothing is allocated and the caller must not free it.
    Dl_info info{};
    link_map* map = nullptr;
    if (address == 0 ||
        dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        !info.dli_fbase)
        return false;
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const sigsafe::PathText& exeName = detail::logState().exeNameC;
    if (map && map->l_name && map->l_name[0] != '\0')
        name = sigsafe::baseName(map->l_name);
    else if (map && exeName.size() > 0)
        name = exeName.c_str();
    else
        name = sigsafe::baseName(info.dli_fname);
    return true;
}

// Libraries load at varying addresses, but the offset stays the same for one build: 0x7f0000001234
// in a module based at 0x7f0000000000 gives offset 0x1234.
template <std::size_t N>
void addModuleOffset(sigsafe::Text<N>& t, std::uintptr_t address) {
    const char* name = nullptr;
    std::uintptr_t base = 0;
    if (lookupModule(address, name, base))
        t.add(name).add("+0x").hex(address - base);
    else
        t.add("unknown module+0x0");
}

void resetToDefault(int sig) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

void copyFile(int out, const char* path) {
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        sigsafe::writeAll(out, "(unreadable)\n");
        return;
    }
    // Static to keep 4 KiB off the signal stack; it can be shared because a single thread gets as
    // far as writing a report.
    static char buf[4096];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0) break;
        sigsafe::writeAll(out, buf, static_cast<std::size_t>(n));
    }
    ::close(in);
}

void writeRegisters(int fd, void* context) {
#if defined(__x86_64__)
    if (!context) return;
    auto* uc = static_cast<ucontext_t*>(context);
    struct Reg {
        const char* name;
        int index;
    };
    static const Reg regs[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
        {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
        {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15},
    };
    sigsafe::Text<1024> t;
    t.add("\nRegisters:\n");
    int col = 0;
    for (const Reg& r : regs) {
        // Two-letter names such as "r8" have their terminator at index 2 and get an extra space,
        // which lines them up with "r10". Four registers go on a row, so the 17th stands alone on
        // the last.
        t.add(r.name).add(r.name[2] ? " 0x" : "  0x");
        t.hex(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]), 16);
        t.add(++col % 4 == 0 ? "\n" : "  ");
    }
    t.add("\n");
    sigsafe::writeAll(fd, t.c_str(), t.size());
#else
    (void)fd;
    (void)context;
#endif
}

// Our own crash report: what happened, where, the stack and the memory map,
// enough to symbolise the addresses later with the same build.
void writeReport(int fd, int sig, siginfo_t* info, std::uintptr_t pc, const char* when,
                 void* context) {
    // The parts are written out one by one, the simplest first, so a fault while walking the stack
    // still leaves the header and registers in the file.
    detail::LogState& st = detail::logState();
    sigsafe::Text<2048> t;
    t.add(st.appNameC.c_str()).add(" crash report\n");
    t.add("Version: ").add(st.versionC.c_str()).add("\n");
    t.add("Time: ").add(when).add("\n");
    t.add("Process: ").dec(::getpid()).add(", thread ").dec(static_cast<long>(::syscall(SYS_gettid))).add("\n");
    t.add("Signal: ").dec(sig).add(" (").add(signalName(sig)).add("), code ");
    t.dec(info ? info->si_code : 0).add(" (").add(codeName(sig, info ? info->si_code : 0)).add(")\n");
    t.add("Fault address: 0x").hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0).add("\n");
    t.add("Instruction: 0x").hex(pc).add(" (");
    addModuleOffset(t, pc);
    t.add(")\n");
    t.add("Executable: ").add(st.exeNameC.c_str()).add("\n");
    t.add("Log: ").add(st.logPathC.c_str()).add("\n");
    sigsafe::writeAll(fd, t.c_str(), t.size());

    writeRegisters(fd, context);

    sigsafe::writeAll(fd, "\nBacktrace:\n");
    void* frames[64];
    // Keeps at most 64 frames. The symbols go straight to the descriptor because backtrace_symbols
    // would call malloc.
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);

    sigsafe::writeAll(fd, "\nMemory map (/proc/self/maps):\n");
    copyFile(fd, "/proc/self/maps");
}

// Kernel id of the thread that claimed the crash, 0 while there is none. It is never cleared, as
// the claim ends with the process.
std::atomic<long> gCrashingThread{0};

}  // namespace

// The ordinary-code counterpart of addModuleOffset; an address in no loaded module gives offset 0.
ModuleOffset moduleOf(const void* address) {
    const char* name = nullptr;
    std::uintptr_t base = 0;
    auto a = reinterpret_cast<std::uintptr_t>(address);
    if (!lookupModule(a, name, base)) return {"unknown module", 0};
    return {name, a - base};
}

void crashHandler(int sig, siginfo_t* info, void* context) {
    long tid = static_cast<long>(::syscall(SYS_gettid));
    long expected = 0;
    // A failed exchange stores the holder's id in expected, which tells a second fault in this
    // same thread from a crash in another one.
    if (!gCrashingThread.compare_exchange_strong(expected, tid)) {
        if (expected == tid) {
            // The handler itself failed: end now.
            resetToDefault(sig);
            ::raise(sig);
            // The signal is blocked while its handler runs, so the raised one takes effect on this
            // return.
            return;
        }
        // Another thread is already writing the report; it ends the process.
        for (;;) {
            timespec ts{0, 50 * 1000 * 1000};
            ::nanosleep(&ts, nullptr);
        }
    }

    detail::LogState& st = detail::logState();
    const std::uintptr_t pc = instructionPointer(context);

    // Constant initialization means no guard or constructor runs inside the handler, and static
    // storage spares the signal stack.
    static constinit sigsafe::Text<512> crashLine;
    crashLine.add("\nCRASH: signal ").dec(sig).add(" (").add(signalName(sig)).add(") at ");
    addModuleOffset(crashLine, pc);
    crashLine.add("\n");
    // Logged before the riskier steps, so this line survives if they fail. The file's mutex is not
    // taken, as the interrupted thread may be holding it.
    st.file.writeRawUnlocked(crashLine.c_str());

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char stamp[16];
    char when[20];
    // Both texts come from one clock reading, so file name and report agree. The stored UTC offset
    // is used because localtime is not async-signal-safe.
    sigsafe::formatStamp(now.tv_sec, st.utcOffset, stamp);
    sigsafe::formatDateTime(now.tv_sec, st.utcOffset, when);

    static constinit sigsafe::PathText dumpPath;
    // Without a log folder no dump is attempted, and the error box then says nothing about one.
    bool dumpTried = st.logDirC.size() > 0;
    bool dumpWritten = false;
    if (dumpTried) {
        int fd = sigsafe::createUnique(dumpPath, st.logDirC.c_str(), st.prefixC.c_str(), stamp, ".dmp");
        if (fd >= 0) {
            writeReport(fd, sig, info, pc, when, context);
            ::close(fd);
            dumpWritten = true;
            static constinit sigsafe::PathText written;
            written.add("Crash dump written to ").add(dumpPath.c_str()).add("\n");
            st.file.writeRawUnlocked(written.c_str());
        }
    }

    static constinit sigsafe::Text<8192 + 512> text;
    text.add(st.appNameC.c_str()).add(" crashed (").add(crashLine.c_str()).add(")\n\nLog: ");
    text.add(st.logPathC.c_str());
    if (dumpWritten)
        text.add("\nDump: ").add(dumpPath.c_str());
    else if (dumpTried)
        text.add("\nDump: not written (").add(dumpPath.c_str()).add(")");
    static constinit sigsafe::Text<160> caption;
    caption.add(st.appNameC.c_str()).add(" - crash");
    detail::showErrorBoxFromSignal(caption.c_str(), text.c_str());

    // The default action ends the process (and leaves a core where enabled).
    resetToDefault(sig);
    ::raise(sig);
}

// Runs as an ordinary call, not in a signal handler, so it can use std::string and exceptions.
void terminateHandler() {
    detail::LogState& st = detail::logState();
    st.file.writeRawUnlocked(
        "\nCRASH: std::terminate called (unhandled C++ exception or broken invariant)\n");
    std::string what;
    // Null when terminate was called with no exception in flight; what then stays empty and no
    // second line is logged. Rethrowing is the way to reach the exception's type and message.
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
            what = "(not a standard exception)";
        }
    }
    if (!what.empty()) st.file.writeRawUnlocked(("uncaught exception: " + what + "\n").c_str());

    std::string text = st.appName + " crashed (std::terminate).\n\nLog: " + st.logPath;
    detail::showErrorBoxFromSignal((st.appName + " - crash").c_str(), text.c_str());
    // No crash report for this one: abort must not reach crashHandler.
    resetToDefault(SIGABRT);
    std::abort();
}

// Reports and returns; ending the program is left to the caller.
void fatalError(const std::string& message) {
    const detail::LogState& st = detail::logState();
    std::cerr << "Fatal error: " << message << std::endl;
    std::string text = message;
    if (!st.logPath.empty()) text += "\n\nLog: " + st.logPath;
    showErrorBox(st.appName + " - fatal error", text);
}

// Gives the calling thread its own signal stack, without which a stack overflow would leave the
// handler no room to run. The setting is per thread, so each thread that wants it must call this
// itself.
void installCrashStack() {
    struct Stack {
        void* memory = nullptr;
        std::size_t size = 0;
        stack_t previous{};
        ~Stack() {
            if (!memory) return;
            // Hand back whatever stack was there before, then free ours.
            ::sigaltstack(&previous, nullptr);
            ::munmap(memory, size);
        }
    };
    thread_local Stack stack;
    // A repeated call does nothing, while one that failed earlier left memory null and so tries
    // again.
    if (stack.memory) return;
    long minimum = ::sysconf(_SC_SIGSTKSZ);
    std::size_t size = 256 * 1024;
    // A system minimum of 8192 gives 32768, so 256 KiB stands; 100000 would raise the size to
    // 400000. A sysconf result of -1 also leaves the default.
    if (minimum > 0 && static_cast<std::size_t>(minimum) * 4 > size) size = static_cast<std::size_t>(minimum) * 4;
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    if (::sigaltstack(&ss, &stack.previous) != 0) {
        ::munmap(mem, size);
        return;
    }
    // Set only once the stack is in use, since the destructor takes a non-null memory as the sign
    // that there is something to undo at thread exit.
    stack.memory = mem;
    stack.size = size;
}

namespace detail {

void installCrashHandlers() {
    // backtrace loads its unwinder on first use; do that now, not in a crash.
    void* warm[2];
    ::backtrace(warm, 2);
    installCrashStack();
    for (int sig : kCrashSignals) {
        struct sigaction sa{};
        sa.sa_sigaction = crashHandler;
        // SA_ONSTACK falls back to the normal stack in threads that have not called
        // installCrashStack.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // With an empty mask, a different crash signal raised inside the handler still arrives and
        // reaches its same-thread branch. A fault repeating the blocked signal makes the kernel
        // end the process.
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    std::set_terminate(terminateHandler);
}

}  // namespace detail

}  // namespace platform
