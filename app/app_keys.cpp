// Key-cap labels: the name of a key as the HUD draws it inside a key cap,
// letters as the player's keyboard layout prints them.

#include "app/app.hpp"

#include "ui/hud.hpp"

std::string App::keyLabel(int key) const {
    return ui::keyLabel(key, [this](int k) { return input->keyName(k); });
}
