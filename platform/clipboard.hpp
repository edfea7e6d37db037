#pragma once

#include <string>

namespace platform {

// Places UTF-8 text on the desktop clipboard. Needs the window system to be
// running (the game window exists); false when the text is not valid UTF-8
// or the clipboard refused it, and nothing else changes then.
bool copyToClipboard(const std::string& text);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string& text);

}  // namespace platform
