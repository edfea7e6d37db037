// The App's guards around the updater: settling an installation that was cut
// off, and never installing again a release that was just installed.

#include "app/app.hpp"

#include "update/install.hpp"
#include "update/process.hpp"

#include <iostream>

void App::recoverUpdate() {
    const std::filesystem::path exe = update::exePath();
    if (!exe.is_absolute()) return;
    const std::string said = update::recoverInstall(exe.parent_path());
    if (!said.empty()) std::cout << said << std::endl;
}

bool App::mayInstallOffered() {
    const std::string offered = updater->release().version;
    const std::string recorded = update::installedVersion(updater->exePath.parent_path());
    // Without a record, a run that was just restarted into an update takes
    // the offer for the release it was given.
    const bool justGiven = recorded.empty() ? args.justUpdated : offered == recorded;
    if (!justGiven) return true;
    std::cout << "update: installed " << offered << " but the program reports " << programVersion()
              << "; not installing it again" << std::endl;
    updater->decline();
    return false;
}
