#pragma once
// The menus speak English keys; this turns one of them into the French text
// shown on screen, at the moment it is drawn or measured.

#include <string>

namespace ui {

// The French text for a menu label, a counter ("2 OF 3" gives "2/3") or a
// status text with a known prefix (and a known reason behind it); any other
// text comes back unchanged. Byte-exact and case-sensitive. Never fails.
std::string toFrench(const std::string& text);

}  // namespace ui
