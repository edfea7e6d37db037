// Key-cap labels: the name of a key as the HUD draws it inside a key cap.

#include "app/app.hpp"

#include "text/texts.hpp"

#include <GLFW/glfw3.h>

std::string App::keyLabel(int key) const {
    std::string name;
    if (key == GLFW_KEY_SPACE) {
        name = "ESPACE";
    } else if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
        name = std::string(1, static_cast<char>(key));
    } else if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
        // What the player's keyboard layout prints on that key.
        const char* layout = input->keyName(key);
        name = layout && *layout ? text::upperCase(layout) : std::string(1, static_cast<char>(key));
    } else if (key == GLFW_KEY_ESCAPE) {
        name = "ÉCHAP";
    } else if (key == GLFW_KEY_ENTER) {
        name = "ENTRÉE";
    } else if (key == GLFW_KEY_TAB) {
        name = "TAB";
    } else if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) {
        name = "F" + std::to_string(key - GLFW_KEY_F1 + 1);
    } else if (key == GLFW_KEY_LEFT_SHIFT) {
        name = "MAJ";
    }
    return "[" + name + "]";
}
