// One frame of the App, and the small queries the screens ask.

#include "app/app.hpp"
#include "app/frame_rules.hpp"

#include "audio/clock.hpp"
#include "net/reason.hpp"
#include "text/texts.hpp"
#include "update/process.hpp"

#include <GLFW/glfw3.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

void App::onFrame(const window::Frame& frame) {
    const float dt = frame.dt;
    // Same base as every audio, capture and song time: the steady clock.
    frameClock = audio::nowSeconds();
    runTime += dt;
    // The frame that passes the limit is still drawn; the loop ends after it.
    if (args.quitAfter > 0 && runTime > args.quitAfter) window.requestClose();

    pollSession(dt);
    pollUpdater();
    watchVoiceInput();
    if (menus.isOpen() && !updateBusy()) menus.handleInput(ui::readMenuInput(window));
    if (mode == Practice || mode == TuneEar)
        updateGuide(dt);
    else
        updateGame(dt);
    stream.pumpStreams();
    sfx.updateLoops(dt, 2.0f);
    tickScreenshots(dt);

    render::Scene scene;
    scene.time = runTime;
    buildScene(scene);
    frameList.clear();
    drawHud(frameList);
    drawMenus(frameList);
    scene.drawList = &frameList;
    renderer.drawFrame(window, scene);
    releaseScene(scene);
}

void App::pollSession(float dt) {
    if (!session) return;
    std::vector<net::SessionEvent> events;
    session->poll(events);
    for (const net::SessionEvent& e : events) {
        binding.onSessionEvent(e);
        if (e.type == net::SessionEvent::JoinCode)
            std::cout << "join code: " << e.text << std::endl;
        else if (e.type == net::SessionEvent::ServerLost)
            std::cout << "join-code server lost: " << net::reasonText(e.reason) << std::endl;
    }
    const int state = session->state();
    // The host link exists from the moment hosting starts.
    if (state == net::Session::Hosting && !link) openLink(true);
    // Hosting stopped while on the title screen.
    if (link && link->isHost() && state == net::Session::Idle && mode == Menus) dropLink();
    if (!args.join.empty() && state == net::Session::ConnectedState && !link) startGame(false);
    if (link) {
        link->update(events, frameClock, dt);
        if (session->state() == net::Session::Idle && !link->isHost()) {
            // The host left or the connection was lost: back to the title screen.
            dropLink();
            if (mode == Game) mode = Menus;
            if (!menus.isOpen()) menus.showMain();
        }
    }
}

bool App::mainMenuIdle() const {
    MenuIdleView view;
    view.mode = mode;
    view.pageOpen = menus.isOpen();
    view.inMainMenu = menus.inMainMenu;
    view.hasLink = link != nullptr;
    view.sessionState = session ? session->state() : -1;
    return ::mainMenuIdle(view);
}

void App::pollUpdater() {
    if (!updater) return;
    switch (updaterStep(updater->state.load(), updateStarted, installTried, mainMenuIdle())) {
    case UpdaterStep::None:
        break;
    case UpdaterStep::StartDownload:
        updateStarted = true;
        if (mayInstallOffered()) updater->startUpdate();
        break;
    case UpdaterStep::Restart: {
        installTried = true;
        std::string error;
        if (update::restart(updater->exePath, error))
            window.requestClose();  // the new version is already starting
        else
            statusText = text::upperCase(text::restartNotice(error));
        break;
    }
    }
}

std::string App::tickScreenshots(float dt) {
    if (args.screenshotsDir.empty() || !(args.screenshotEvery > 0)) return {};
    shotTimer += dt;
    if (shotTimer < args.screenshotEvery) return {};
    shotTimer = 0;
    std::filesystem::create_directories(args.screenshotsDir);
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03d.png", shotNumber++);
    // The renderer saves the next presented frame there.
    renderer.screenshotRequest = args.screenshotsDir + name;
    return renderer.screenshotRequest;
}

std::string App::playerName() const {
    return menus.settings.name.empty() ? std::string("Sailor") : menus.settings.name;
}

std::string App::hostLabel() const {
    if (!session) return {};
    return hostLabelFor(session->state(), !rendezvous.empty(), session->joinCode(), kGamePort);
}
