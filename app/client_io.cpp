// The real sound and window behind the in-game client's interfaces.

#include "app/client_io.hpp"

#include <GLFW/glfw3.h>

void EngineSound::playOneShot(int clip, float volume, float pan, float muffle, float pitch) {
    if (clip < 0 || clip >= audio::SfxBank::kSlots) return;
    sfx_.playOneShot(bank_[clip], volume, pan, muffle, pitch);
}

const char* WindowInput::keyName(int key) const {
    // GLFW answers only once it runs; before the window exists there is no layout.
    return window_.handle() ? glfwGetKeyName(key, 0) : nullptr;
}
