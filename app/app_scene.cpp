// The App's wiring of the generated world: what the scene reads of the App
// each frame.

#include "app/app.hpp"

scene::SceneView App::sceneView() {
    scene::SceneView v;
    v.link = link.get();
    v.time = runTime;
    if (link) v.hostTime = link->hostTime(frameClock);
    v.screen = renderer.screenSize();
    v.localDiver = isLocalDiver();
    v.cameraYaw = &cameraYaw;
    v.cameraPitch = cameraPitch;
    v.ropeSignal = ropeSignal;
    v.ropeSignalAge = ropeSignalAge;
    v.lampSwitch = controlBase.lamp != 0;
    v.guideTune = guideTune;
    v.voiceLevel = voice.levelMeter;
    return v;
}

void App::buildScene(render::Scene& scene) { scene::buildScene(world, sceneView(), scene); }

void App::releaseScene(render::Scene& scene) { scene::releaseScene(world, scene); }
