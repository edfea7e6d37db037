// A program that starts logging and then fails in the way its first
// argument names, for the crash tests: crash_probe MODE FOLDER [DIALOG]
// DIALOG is a stand-in dialog program (zenity's arguments) for the crash box.

#include "platform/crash.hpp"
#include "platform/exe_dir.hpp"
#include "platform/log.hpp"
#include "platform/message_box.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>

namespace {

// A real access violation that no sanitizer check intercepts: a store into
// a page mapped without access.
[[gnu::noinline]] void faultOnPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::cout << "probe: page at " << page << std::endl;
    *static_cast<volatile int*>(page) = 1;
}

[[gnu::noinline]] void trapHere() {
    __builtin_trap();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 3;
    const std::string mode = argv[1];
    const std::filesystem::path folder = argv[2];
    if (mode == "exedir") {
        std::cout << platform::exeDir().string() << std::endl;
        return 0;
    }
    if (argc > 3) {
        platform::useDialogProgram(argv[3], platform::DialogKind::Zenity);
        // A file left open across exec, as a library's socket or device would be.
        if (::open((folder / "held-open.txt").c_str(), O_CREAT | O_WRONLY, 0644) < 0) return 3;
    }
    platform::initLogging({"Varnolet", "0.1.0", "Varnolet", folder});

    platform::ModuleOffset at = platform::moduleOf(reinterpret_cast<const void*>(&faultOnPage));
    std::cout << "probe: faultOnPage at " << at.module << "+0x" << std::hex << std::uppercase
              << at.offset << std::dec << std::endl;

    if (mode == "lines") {
        std::cout << "hello" << std::endl;
        std::cerr << "trouble" << std::endl;
        std::cout << "partial";
        std::cout << " more" << std::endl;
        // C stdio reaches the console and the log the same way.
        std::printf("from printf %d\n", 7);
        std::fprintf(stderr, "from fprintf\n");
        std::cout << "after" << std::endl;
        return 0;
    }
    if (mode == "segv-thread") {
        std::thread t(faultOnPage);
        t.join();
    } else if (mode == "segv-nodir") {
        std::filesystem::remove_all(folder);
        faultOnPage();
    } else if (mode == "bus") {
        std::raise(SIGBUS);
    } else if (mode == "fpe") {
        std::raise(SIGFPE);
    } else if (mode == "ill") {
        trapHere();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "terminate") {
        std::thread t([] { throw std::runtime_error("lost at sea"); });
        t.join();
    }
    return 3;
}
