#pragma once
// The in-game user interface: the HUD screens and widgets, the menus and the
// records of the game-client state they share with the App.

#include "game/vec2.hpp"

#include <string>

namespace ui {

// A short notice at the top of the screen.
struct Toast {
    float age = 0.0f;  // seconds since it was pushed
    std::string text;  // UTF-8 French
};

// A big centred notice of the local winch stroke.
struct Popup {
    float age = 0.0f;
    std::string text;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// One of my winch strokes of this dive.
struct WinchTap {
    double time = 0.0;  // host time of the stroke
    int grade = 0;      // 2 beat pulse above 0.75, 1 above 0, else 0
};

// Where the lookout map sits on screen and which world square it shows. A
// width of 0 means no map is on screen this frame.
struct LookoutMap {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;
    float halfSize = 24.0f;
};

// The diver as drawn: eased toward the snapshot every frame.
struct DiverShown {
    game::Vec2 pos;
    float height = 0.0f;
    float heading = 0.0f;
};

}  // namespace ui
