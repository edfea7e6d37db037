// The App's side of the HUD: what the screens read, gathered once a frame.

#include "app/app.hpp"

#include "ui/hud_canvas.hpp"


// Draws whichever screen the mode calls for: the guide, the calibration pages or the in-game HUD.
// drawHudOn needs only a canvas, and sets the canvas and scale before handing over, since the
// screens draw through the same Hud. hudView gathers mostly pointers into the App and the link, so
// a view is good for the current frame and must not outlive dropLink.
void App::drawHud(render::DrawList& list) {
    ui::RendererCanvas canvas(renderer, list);
    drawHudOn(canvas);
}

void App::drawHudOn(ui::HudCanvas& canvas) {
    const glm::vec2 size = canvas.size();
    // A canvas without area, as with a minimised window, draws nothing and leaves the last scale
    // in place.
    if (size.x <= 0 || size.y <= 0) return;
    hud.setCanvas(canvas);
    if (!hud.keyName) hud.keyName = [this](int key) { return keyLabel(key); };

    hud.scale = ui::hudScaleFor(size);
    hudScale = hud.scale;
    if (mode == Practice || mode == TuneEar) {
        drawGuide(hud);
        return;
    }
    if (mode == Welcome) {
        drawCalibration(hud);
        return;
    }
    ui::drawHud(hud, hudView());
}

ui::HudView App::hudView() {
    ui::HudView view;
    view.mode = mode;
    view.menuOpen = menus.isOpen();
    view.clock = frameClock;
    view.runTime = runTime;
    view.lyricsSize = lyricsSize;
    view.songs = &songs;
    // hostLabel returns a temporary; the member keeps its text alive after this function returns.
    hudHostLabel = hostLabel();
    view.hostLabel = hudHostLabel;
    view.voiceLabel = voiceLabel;
    view.toasts = &toasts;
    view.popups = &popups;
    view.dangerFlash = dangerFlash;
    view.bellFlash = bellFlash;
    view.ropeSignalShown = ropeSignalShown;
    view.ropeSignalShownAge = ropeSignalShownAge;
    view.winchTaps = &winchTaps;
    view.beatScores = &beatScores;
    view.lookoutMap = &lookoutMap;
    view.diverShown = {world.diverShown.pos, world.diverShown.height, world.diverShown.heading};
    view.cameraYaw = cameraYaw;
    view.voiceLevel = voice.levelMeter;
    view.voiceActive = voice.voiceActive();
    view.hasInput = voice.hasInput();
    // Without a link these fields keep the defaults of HudView.
    if (link) {
        view.link = link.get();
        view.lobby = &link->lobby();
        view.snapshot = &link->snapshot();
        view.wreck = &link->wreck;
        view.schedule = &link->schedule;
        view.localSlot = link->localSlot();
        view.isHost = link->isHost();
        view.clockSynced = link->clockSynced();
        view.hostTime = link->hostTime(frameClock);
        view.localDiver = isLocalDiver();
        view.posts = localPosts();
    }
    return view;
}
