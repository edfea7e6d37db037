/*
 * Turns the command line into an exit code: the self-test's own result, or that of App::run once
 * logging is up and the arguments have parsed. Bad arguments and caught exceptions give 1; a
 * self-test without its two operands gives 2.
 */
#include "app/app.hpp"
#include "app/args.hpp"

#include "platform/crash.hpp"
#include "platform/log.hpp"
#include "platform/message_box.hpp"
#include "update/self_test.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // With argc 0 both ends of the range are argv itself, giving an empty list.
    std::vector<std::string> list(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

    // The updater's self-test runs alone: no log, no window.
    if (!list.empty() && list[0] == kUpdateTestSwitch) {
        if (list.size() < 3) return 2;
        return update::runUpdateTest(list[1], list[2], programVersion());
    }

    platform::enableDesktopDialogs();
    platform::initLogging({kProgramName, programVersion(), kProgramName, {}});

    Args args;
    if (!parseArgs(list, args, std::cerr)) return 1;

    try {
        // App is built inside the try, so an exception from its constructor is reported too.
        App app;
        return app.run(args);
    } catch (const std::exception& e) {
        platform::fatalError(e.what());
        return 1;
    }
}
