/*
 * Checks text byte by byte for well-formed UTF-8 and hands it to GLFW's clipboard only if it
 * passes. GLFW reports failure through its error state, so that is cleared before the call and
 * read after it.
 */
#include "platform/clipboard.hpp"

#include <GLFW/glfw3.h>

namespace platform {

bool isValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned long cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point that needs each length, indexed by len. The bytes C0 80 decode to 0,
        // below the 0x80 that two bytes require, so that overlong form is refused.
        static const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool copyToClipboard(const std::string& text) {
    // U+0000 is valid UTF-8, but c_str() would end the copied text at it.
    if (!isValidUtf8(text) || text.find('\0') != std::string::npos) return false;
    glfwGetError(nullptr);  // forget older errors
    // The window argument is unused since GLFW 3.3; the clipboard belongs to
    // the library's own helper window.
    glfwSetClipboardString(nullptr, text.c_str());
    return glfwGetError(nullptr) == GLFW_NO_ERROR;
}

}  // namespace platform
