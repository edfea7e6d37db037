// Key labels with the keyboard layout of a real X server (Xvfb's own).

#include "text/texts.hpp"
#include "ui/hud.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

TEST(KeyLabelLayout, LettersTakeTheLayoutsNameAndTheRestTheTable) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    const ui::KeyNameFn layout = [](int key) { return glfwGetKeyName(key, 0); };
    for (int key = GLFW_KEY_A; key <= GLFW_KEY_Z; ++key) {
        const char* name = glfwGetKeyName(key, 0);
        const std::string want = name && *name ? text::upperCase(name) : std::string(1, char(key));
        EXPECT_EQ(ui::keyLabel(key, layout), "[" + want + "]") << key;
    }
    // Xvfb's keymap is the US one.
    EXPECT_EQ(ui::keyLabel(GLFW_KEY_Q, layout), "[Q]");
    EXPECT_EQ(ui::keyLabel(GLFW_KEY_ENTER, layout), "[ENTRÉE]");
    EXPECT_EQ(ui::keyLabel(GLFW_KEY_LEFT_SHIFT, layout), "[MAJ]");
    EXPECT_EQ(ui::keyLabel(GLFW_KEY_UP, layout), "[]");
    glfwTerminate();
}

}  // namespace
