// Menu input as sequences of polled frames and window events.

#include "tests/ui/menu_fixture.hpp"
#include "tests/ui/recording_painter.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

using vntest::pageOf;

struct Rows {
    ui::GameMenus menus;
    vntest::RecordingPainter painter;
    std::string text;
    float value = 0.5f;
    int key = 0;
    int activated[8] = {};
    int secondaries = 0;

    // 0 text field, 1 button, 2 button with a second button, 3 slider 0..1,
    // 4 key row, 5 button that opens page 2, 6 button with onAdjust and a second button.
    Rows() {
        vntest::fixedClock(menus);
        menus.setPage(1, pageOf([this](ui::Page& p) {
            p.text(10, "NAME", &text, 16, nullptr, [this] { ++activated[0]; });
            p.button(11, "PLAIN", [this] { ++activated[1]; });
            ui::Item& two = p.button(12, "TWO", [this] { ++activated[2]; });
            two.secondaryText = "DEL";
            two.onSecondary = [this] { ++secondaries; };
            p.slider(13, "LEVEL", &value, 0, 1, 0.05f, 2, nullptr);
            p.key(14, "KEY", &key, nullptr, [this] { ++activated[4]; });
            p.button(15, "OPEN", [this] { menus.push(2, -1); });
            ui::Item& adj = p.button(16, "ADJ", [this] { ++activated[6]; });
            adj.onAdjust = [](int) {};
            adj.secondaryText = "X";
            adj.onSecondary = [this] { ++secondaries; };
        }));
        menus.setPage(2, pageOf([](ui::Page& p) { p.button(20, "OTHER", nullptr); }));
        menus.open(1, 11);
        draw();
    }
    void draw() { menus.draw(painter, 1280, 720, 1); }
    // One frame with these keys held (and the pointer where it was).
    void frame(ui::MenuInput in) { menus.handleInput(in); }
    void tap(bool ui::MenuInput::*key) {
        ui::MenuInput in;
        in.*key = true;
        frame(in);
        frame({});
    }
    const ui::HitRect& rect(int id, bool slider = false, bool secondary = false) {
        for (const ui::HitRect& r : menus.hitRects)
            if (r.itemId == id && r.slider == slider && r.secondary == secondary) return r;
        throw std::runtime_error("no rectangle");
    }
    void click(float x, float y) {
        ui::MenuInput in;
        in.cursorX = x;
        in.cursorY = y;
        frame(in);
        in.mouse = true;
        frame(in);
        in.mouse = false;
        frame(in);
    }
};

TEST(MenuInput, NavigationWrapsAndActsOncePerPress) {
    Rows r;
    using I = ui::MenuInput;
    r.menus.setFocus(10);
    r.tap(&I::up);
    EXPECT_EQ(r.menus.focus, 16) << "up on the first row focuses the last";
    r.tap(&I::down);
    EXPECT_EQ(r.menus.focus, 10) << "down on the last focuses the first";

    // A held key moves once, and again only after its release.
    I held;
    held.down = true;
    r.frame(held);
    r.frame(held);
    r.frame(held);
    EXPECT_EQ(r.menus.focus, 11);
    r.frame({});
    r.frame(held);
    EXPECT_EQ(r.menus.focus, 12);

    // A focus the page lacks: down takes the second row, up the last, and a
    // frame without keys settles on the first.
    for (auto [key, expected] : {std::pair{&I::down, 11}, {&I::up, 16}, {&I::confirm, 10}}) {
        r.frame({});
        r.menus.setFocus(999);
        I in;
        in.*key = key != &I::confirm;
        r.frame(in);
        EXPECT_EQ(r.menus.focus, expected);
    }
}

TEST(MenuInput, LettersTypeInATextFieldAndNavigateElsewhere) {
    Rows r;
    using I = ui::MenuInput;
    r.menus.setFocus(10);
    for (bool I::*key : {&I::w, &I::a, &I::s, &I::d, &I::space}) r.tap(key);
    EXPECT_EQ(r.menus.focus, 10) << "W, A, S, D and Space do not navigate a focused text field";
    EXPECT_EQ(r.activated[0], 0);
    for (char c : std::string("wasd ")) r.menus.onChar(static_cast<unsigned char>(c));
    EXPECT_EQ(r.text, "wasd ");
    r.tap(&I::backspace);
    EXPECT_EQ(r.text, "wasd");
    r.tap(&I::down);
    EXPECT_EQ(r.menus.focus, 11) << "the arrows still navigate";
    r.menus.onChar('x');
    EXPECT_EQ(r.text, "wasd") << "characters go only to a focused text field";
    r.tap(&I::s);
    EXPECT_EQ(r.menus.focus, 12);
    r.tap(&I::space);
    EXPECT_EQ(r.activated[2], 1);
}

// A slow frame (a busy machine, 12 frames a second) sees a 10 ms tap only
// in the key events: each still acts once, in the order pressed.
TEST(MenuInput, TapsShorterThanAFrameActInTheirOrder) {
    Rows r;
    using I = ui::MenuInput;
    auto tapEvent = [&](int key) {
        EXPECT_FALSE(r.menus.onKey(key, GLFW_PRESS));
        EXPECT_FALSE(r.menus.onKey(key, GLFW_RELEASE));
    };
    r.menus.setFocus(11);
    for (int i = 0; i < 3; ++i) {
        tapEvent(GLFW_KEY_DOWN);
        r.frame({});
    }
    EXPECT_EQ(r.menus.focus, 14) << "every tap between two frames moved the focus";

    // Two taps inside one frame: down, then Enter on the row it reached.
    r.menus.setFocus(11);
    tapEvent(GLFW_KEY_DOWN);
    tapEvent(GLFW_KEY_ENTER);
    r.frame({});
    EXPECT_EQ(r.menus.focus, 12);
    EXPECT_EQ(r.activated[2], 1);
    EXPECT_EQ(r.activated[1], 0);

    // Letters typed behind an arrow in one frame go to the field it reached,
    // and a Backspace behind them takes the last one back.
    r.menus.setFocus(11);
    tapEvent(GLFW_KEY_UP);
    for (char c : std::string("ANNE")) r.menus.onChar(static_cast<unsigned char>(c));
    tapEvent(GLFW_KEY_BACKSPACE);
    r.frame({});
    EXPECT_EQ(r.text, "ANN");
    EXPECT_EQ(r.menus.focus, 10);
    r.text.clear();

    // A press the frame sees both as an event and held acts once; the
    // arrows' repeats do not move it again.
    r.menus.setFocus(11);
    EXPECT_FALSE(r.menus.onKey(GLFW_KEY_DOWN, GLFW_PRESS));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(r.menus.onKey(GLFW_KEY_DOWN, GLFW_REPEAT));
    I held;
    held.down = true;
    r.frame(held);
    r.frame(held);
    EXPECT_EQ(r.menus.focus, 12);
    r.frame({});

    // Presses made on a page that has since gone do not act on the next.
    tapEvent(GLFW_KEY_DOWN);
    r.menus.latchKeys();  // as showMain and showPause do
    r.frame({});
    EXPECT_EQ(r.menus.focus, 12);

    // A click pressed and released between two frames.
    const ui::HitRect plain = r.rect(11);
    ui::MenuInput click;
    click.cursorX = plain.x + 2;
    click.cursorY = plain.y + 2;
    r.frame(click);
    click.clicked = true;
    r.frame(click);
    click.clicked = false;
    r.frame(click);
    EXPECT_EQ(r.activated[1], 1);
}

TEST(MenuInput, AHeldBackspaceEmptiesTheTextField) {
    Rows r;
    using I = ui::MenuInput;
    r.menus.setFocus(10);
    for (char c : std::string("anne bonny")) r.menus.onChar(static_cast<unsigned char>(c));
    ASSERT_EQ(r.text, "anne bonny");
    I held;
    held.backspace = true;
    r.menus.onKey(GLFW_KEY_BACKSPACE, GLFW_PRESS);
    r.frame(held);
    EXPECT_EQ(r.text, "anne bonn") << "the press";
    // The key repeats while held, a few times a frame.
    for (int frame = 0; frame < 5; ++frame) {
        for (int k = 0; k < 3; ++k) EXPECT_FALSE(r.menus.onKey(GLFW_KEY_BACKSPACE, GLFW_REPEAT));
        r.frame(held);
    }
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.menus.focus, 10);
    r.frame({});
    // Letters typed into the field are no navigation, as events either.
    for (int key : {GLFW_KEY_W, GLFW_KEY_S, GLFW_KEY_SPACE}) r.menus.onKey(key, GLFW_PRESS);
    r.frame({});
    EXPECT_EQ(r.menus.focus, 10);
    EXPECT_EQ(r.activated[0], 0);
}

TEST(MenuInput, SecondButtonsAndAdjusting) {
    Rows r;
    using I = ui::MenuInput;
    r.menus.setFocus(12);
    r.tap(&I::right);
    EXPECT_TRUE(r.menus.secondarySelected);
    r.tap(&I::confirm);
    EXPECT_EQ(r.secondaries, 1);
    EXPECT_EQ(r.activated[2], 0);
    r.tap(&I::left);
    EXPECT_FALSE(r.menus.secondarySelected) << "left returns to the row without adjusting it";
    r.tap(&I::confirm);
    EXPECT_EQ(r.activated[2], 1);

    r.menus.setFocus(16);
    r.tap(&I::right);
    EXPECT_FALSE(r.menus.secondarySelected) << "a row with onAdjust never selects its second button by keys";

    r.menus.setFocus(13);
    r.tap(&I::right);
    EXPECT_FLOAT_EQ(r.value, 0.55f);
    for (int i = 0; i < 20; ++i) r.tap(&I::left);
    EXPECT_FLOAT_EQ(r.value, 0.0f);
}

TEST(MenuInput, KeyCaptureTakesTheNextPress) {
    Rows r;
    using I = ui::MenuInput;
    r.menus.setFocus(14);
    I enter;
    enter.confirm = true;
    r.frame(enter);
    EXPECT_EQ(r.menus.captureId, 14);
    r.frame(enter);
    EXPECT_TRUE(r.menus.onKey(GLFW_KEY_ENTER, GLFW_RELEASE)) << "the Enter still held does not end it";
    EXPECT_EQ(r.menus.captureId, 14);
    r.menus.onChar('q');
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.menus.onKey(GLFW_KEY_Q, GLFW_PRESS));
    EXPECT_EQ(r.key, GLFW_KEY_Q);
    EXPECT_EQ(r.activated[4], 1);
    EXPECT_EQ(r.menus.captureId, -1);
    EXPECT_FALSE(r.menus.onKey(GLFW_KEY_Q, GLFW_PRESS)) << "no capture: the caller handles keys";
    r.frame(enter);
    EXPECT_EQ(r.menus.captureId, -1) << "the Enter that started it is latched";

    r.frame({});
    r.frame(enter);
    EXPECT_TRUE(r.menus.onKey(GLFW_KEY_ESCAPE, GLFW_PRESS));
    EXPECT_EQ(r.key, GLFW_KEY_Q) << "Escape ends the capture without storing";

    r.frame({});
    r.frame(enter);
    ASSERT_EQ(r.menus.captureId, 14);
    r.menus.setFocus(11);
    r.frame({});
    EXPECT_EQ(r.menus.captureId, -1) << "a focus change cancels the capture";
}

TEST(MenuInput, PointerHoverClicksAndDrags) {
    Rows r;
    const ui::HitRect name = r.rect(10);
    r.click(name.x + 5, name.y + 5);
    EXPECT_EQ(r.menus.focus, 10) << "clicking a text field focuses it";
    EXPECT_EQ(r.activated[0], 0) << "without submitting";

    const ui::HitRect plain = r.rect(11);
    ui::MenuInput in;
    in.cursorX = plain.x;  // on the very edge
    in.cursorY = plain.y + plain.h;
    r.frame(in);
    EXPECT_EQ(r.menus.hovered, 11);
    in.mouse = true;
    r.frame(in);
    r.frame(in);
    r.frame(in);
    EXPECT_EQ(r.activated[1], 1) << "once per press";
    EXPECT_EQ(r.menus.focus, 11);
    ui::MenuInput key;
    key.down = true;
    key.cursorX = in.cursorX;
    key.cursorY = in.cursorY;
    r.frame(key);
    EXPECT_EQ(r.menus.hovered, -1) << "a keyboard move hides the hover";

    const ui::HitRect del = r.rect(12, false, true);
    r.click(del.x + 2, del.y + 2);
    EXPECT_EQ(r.secondaries, 1);
    EXPECT_EQ(r.activated[2], 0);

    // Slider: the ends of the track, and a drag past the end keeps the end.
    const ui::HitRect track = r.rect(13, true);
    r.click(track.x, track.y + 2);
    EXPECT_FLOAT_EQ(r.value, 0.0f);
    r.click(track.x + track.w, track.y + 2);
    EXPECT_FLOAT_EQ(r.value, 1.0f);
    ui::MenuInput drag;
    drag.cursorX = track.x + track.w / 2;
    drag.cursorY = track.y + 2;
    drag.mouse = true;
    r.frame({});
    r.frame(drag);
    EXPECT_FLOAT_EQ(r.value, 0.5f);
    drag.cursorX = track.x - 300;
    drag.cursorY = 0;
    r.frame(drag);
    EXPECT_FLOAT_EQ(r.value, 0.0f) << "the drag goes on off the track";
    drag.mouse = false;
    r.frame(drag);
    EXPECT_EQ(r.menus.draggedSlider, -1);
}

TEST(MenuInput, KeysAndTheButtonHeldWhenAPageOpensWaitForARelease) {
    Rows r;
    const ui::HitRect plain = r.rect(11);
    ui::MenuInput held;
    held.confirm = true;
    held.mouse = true;
    held.cursorX = plain.x + 2;
    held.cursorY = plain.y + 2;
    r.menus.latchKeys();  // as showMain and showPause do
    r.frame(held);
    r.frame(held);
    EXPECT_EQ(r.activated[1], 0);
    r.frame({});
    r.frame(held);
    EXPECT_EQ(r.activated[1], 2) << "pressed again: Enter and the click each act once";
}

TEST(MenuInput, AnActionThatChangesThePageEndsTheFrame) {
    Rows r;
    r.menus.setFocus(15);
    const ui::HitRect plain = r.rect(11);
    ui::MenuInput in;
    in.confirm = true;
    in.mouse = true;
    in.cursorX = plain.x + 2;
    in.cursorY = plain.y + 2;
    r.frame(in);
    EXPECT_EQ(r.menus.currentPageId(), 2);
    EXPECT_EQ(r.activated[1], 0) << "the click of that frame is not handled";
    EXPECT_TRUE(r.menus.hitRects.empty());
    r.frame(in);
    EXPECT_EQ(r.activated[1], 0);
    EXPECT_EQ(r.menus.currentPageId(), 2);
}

}  // namespace
