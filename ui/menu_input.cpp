// Driving the menus: the polled keys and pointer once per frame, the key
// presses the window's events reported since the last frame, and the key
// and character events themselves.

#include "ui/game_menus.hpp"

#include "window/window.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The held flag a menu key's press stands for, -1 for none. The letters and
// Space stand in for the arrows and Enter only outside a text field.
int heldOf(int key, bool textFocus) {
    switch (key) {
    case GLFW_KEY_UP: return GameMenus::HeldUp;
    case GLFW_KEY_DOWN: return GameMenus::HeldDown;
    case GLFW_KEY_LEFT: return GameMenus::HeldLeft;
    case GLFW_KEY_RIGHT: return GameMenus::HeldRight;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return GameMenus::HeldConfirm;
    case GLFW_KEY_BACKSPACE: return GameMenus::HeldBackspace;
    case GLFW_KEY_W: return textFocus ? -1 : GameMenus::HeldUp;
    case GLFW_KEY_S: return textFocus ? -1 : GameMenus::HeldDown;
    case GLFW_KEY_A: return textFocus ? -1 : GameMenus::HeldLeft;
    case GLFW_KEY_D: return textFocus ? -1 : GameMenus::HeldRight;
    case GLFW_KEY_SPACE: return textFocus ? -1 : GameMenus::HeldConfirm;
    default: return -1;
    }
}

// An id that is not on the page counts as not text, so the letter keys then navigate.
bool focusIsText(const Page& page, int focus) {
    const Item* item = page.find(focus);
    return item && item->kind == Text;
}

}  // namespace

// This samples what is down at the moment of the call. Turning held keys into single presses is
// left to handleInput, which compares the sample with held.
MenuInput readMenuInput(window::Window& window) {
    MenuInput in;
    in.up = window.keyDown(GLFW_KEY_UP);
    in.down = window.keyDown(GLFW_KEY_DOWN);
    in.left = window.keyDown(GLFW_KEY_LEFT);
    in.right = window.keyDown(GLFW_KEY_RIGHT);
    in.confirm = window.keyDown(GLFW_KEY_ENTER) || window.keyDown(GLFW_KEY_KP_ENTER);
    in.w = window.keyDown(GLFW_KEY_W);
    in.a = window.keyDown(GLFW_KEY_A);
    in.s = window.keyDown(GLFW_KEY_S);
    in.d = window.keyDown(GLFW_KEY_D);
    in.space = window.keyDown(GLFW_KEY_SPACE);
    in.backspace = window.keyDown(GLFW_KEY_BACKSPACE);
    in.mouse = window.mouseDown(GLFW_MOUSE_BUTTON_LEFT);
    // A click shorter than a frame shows only in the events.
    in.clicked = window.mousePressed(GLFW_MOUSE_BUTTON_LEFT);
    int fbW = 1, fbH = 1, winW = 1, winH = 1;
    window.framebufferSize(fbW, fbH);
    window.windowSize(winW, winH);
    double cx = 0, cy = 0;
    window.cursorPos(cx, cy);
    // The cursor comes in window units but is tested against rectangles in framebuffer pixels, so
    // it is scaled. With an 800 wide window on a 1600 wide framebuffer, cx 400 becomes 800. A zero
    // window size is replaced by 1 to keep the division defined.
    const double ww = winW > 0 ? winW : 1;
    const double wh = winH > 0 ? winH : 1;
    in.cursorX = static_cast<float>(fbW * cx / ww);
    in.cursorY = static_cast<float>(fbH * cy / wh);
    return in;
}

// A Key row does not run onActivate. It starts a capture instead, and onKey then hands the next
// pressed key to that row.
void GameMenus::activate(Item& item) {
    if (item.kind == Key) {
        captureId = item.id;
        return;
    }
    if (item.onActivate) item.onActivate();
}

// A row's own onAdjust takes precedence, and the generic slider arithmetic is the fallback. Other
// rows without onAdjust ignore Left and Right.
void GameMenus::adjust(Item& item, int delta) {
    if (item.onAdjust) {
        item.onAdjust(delta);
        return;
    }
    if (item.kind != Slider || !item.getValue || !item.setValue) return;
    // A slider may run from a larger minValue to a smaller maxValue, and std::clamp needs its
    // bounds in order.
    const float lo = std::min(item.minValue, item.maxValue);
    const float hi = std::max(item.minValue, item.maxValue);
    item.setValue(std::clamp(item.getValue() + static_cast<float>(delta) * item.step, lo, hi));
}

// Moves the focus, then runs the presses against the focused row. The page must have at least one
// row, because count is a divisor and row m is read unconditionally. The caller owns page, so item
// stays valid even when a callback changes the menu stack. The result is false once another page
// is on top, which tells the caller to stop using this one.
bool GameMenus::step(Page& page, const bool pressed[6]) {
    const bool up = pressed[HeldUp], down = pressed[HeldDown];
    if (up || down) movedThisFrame_ = true;
    const int count = static_cast<int>(page.items.size());
    // When the focused id is no longer on the page, row 0 stands in for it, so even a call without
    // presses repairs the focus.
    int m = 0;
    for (int i = count; i-- > 0;)
        if (page.items[static_cast<std::size_t>(i)].id == focus) {
            m = i;
            break;
        }
    // Adding count before the modulo keeps the index from going negative. With 4 rows, Up from row
    // 0 gives (0 + 3) % 4 = 3, and Down from row 3 gives 0.
    if (up) m = (m + count - 1) % count;
    if (down) m = (m + 1) % count;
    Item& item = page.items[static_cast<std::size_t>(m)];
    if (item.id != focus || up || down) secondarySelected = false;
    focus = item.id;
    // Right can serve one purpose per row. A row with onAdjust keeps it for changing the value, so
    // its secondary part is not reached this way.
    const bool canGoSecondary = item.hasSecondary() && item.kind == Button && !item.onAdjust;
    if (!item.hasSecondary()) secondarySelected = false;

    // Each action runs only while the page it was meant for is still on top.
    const int pageId = currentPageId();
    // With the secondary part selected, the first Left only returns to the main part.
    if (pressed[HeldLeft]) {
        if (secondarySelected)
            secondarySelected = false;
        else
            adjust(item, -1);
    }
    if (pressed[HeldRight] && currentPageId() == pageId) {
        if (canGoSecondary)
            secondarySelected = true;
        else
            adjust(item, +1);
    }
    if (pressed[HeldConfirm] && currentPageId() == pageId) {
        if (secondarySelected) {
            if (item.onSecondary) item.onSecondary();
        } else {
            activate(item);
        }
    }
    if (pressed[HeldBackspace] && currentPageId() == pageId && item.onBackspace) item.onBackspace();
    return currentPageId() == pageId;
}

void GameMenus::handleInput(const MenuInput& in) {
    // This frame's key events; new ones collect for the next frame.
    frameKeys_.clear();
    // The swap comes before the early returns below, so events that arrive with no page open or
    // during a capture are dropped instead of acting later.
    frameKeys_.swap(pendingKeys);
    if (stack.empty()) return;
    if (captureId != -1) {
        // Capture belongs to the focused row and ends if the focus has gone elsewhere. The mouse
        // state is still recorded, so a button held through the capture does not look like a new
        // press afterwards.
        if (captureId != focus) captureId = -1;
        held[HeldMouse] = in.mouse;
        return;
    }
    Page page = buildCurrent();
    if (page.items.empty()) return;

    const bool textFocus = focusIsText(page, focus);
    const bool now[6] = {
        in.up || (in.w && !textFocus),   in.down || (in.s && !textFocus),    in.left || (in.a && !textFocus),
        in.right || (in.d && !textFocus), in.confirm || (in.space && !textFocus), in.backspace,
    };
    bool edge[6];
    // A key held for ten frames gives one edge, in the first. held is updated before any action
    // can leave the page, so a key still down does not act again on the next page.
    for (int k = 0; k < 6; ++k) {
        edge[k] = now[k] && !held[static_cast<std::size_t>(k)];
        held[static_cast<std::size_t>(k)] = now[k];
    }

    // The key events act one by one, in the order they came, each on the
    // page as the one before left it; a polled edge acts only when no event
    // reported that key in this frame (the same press seen twice).
    movedThisFrame_ = false;
    bool reported[6] = {};
    auto leftPage = [&] {
        // The rectangles belong to a page that is gone; the pointer waits a frame.
        hitRects.clear();
        // A button that is still down counts as already seen and cannot click on the new page.
        held[HeldMouse] = in.mouse;
    };
    for (const PendingKey& pending : frameKeys_) {
        if (pending.typed) {
            typeChar(page, pending.typed);
            page = buildCurrent();
            if (page.items.empty()) return;
            continue;
        }
        // The text test is repeated for each event because an earlier one may have moved the
        // focus. If Down lands on a Text row and W follows in the same frame, W maps to -1 here
        // and its character event types the letter.
        const int slot = heldOf(pending.key, focusIsText(page, focus));
        if (slot < 0) continue;
        reported[slot] = true;
        bool pressed[6] = {};
        pressed[slot] = true;
        // The remaining events of this frame are dropped along with the page.
        if (!step(page, pressed)) return leftPage();
        page = buildCurrent();  // what the action changed on it
        if (page.items.empty()) return;
    }
    bool pressed[6];
    for (int k = 0; k < 6; ++k) pressed[k] = edge[k] && !reported[k];
    // This runs even when nothing is pressed, since step also moves the focus off a row that has
    // vanished.
    if (!step(page, pressed)) return leftPage();

    const bool click = (in.mouse && !held[HeldMouse]) || in.clicked;
    held[HeldMouse] = in.mouse;
    // A click shorter than a frame still sets a slider once: the drag starts below and is cleared
    // here on the next frame.
    if (!in.mouse) draggedSlider = -1;
    // Hover follows the pointer only when it moves more than half a pixel, so a resting pointer
    // does not take the highlight back from the keyboard.
    const bool moved = std::fabs(in.cursorX - lastCursorX) > 0.5f || std::fabs(in.cursorY - lastCursorY) > 0.5f;
    lastCursorX = in.cursorX;
    lastCursorY = in.cursorY;
    if (movedThisFrame_ || moved) {
        hovered = -1;
        hoverSecondary = false;
    }
    // The loop over the rectangles only notes what was hit. The click callbacks run after it, so
    // they cannot alter hitRects while it is being walked.
    int activateId = -1, secondaryId = -1, swatchId = -1, swatchIndex = -1;
    for (const HitRect& r : hitRects) {
        if (in.cursorX < r.x || in.cursorX > r.x + r.w || in.cursorY < r.y || in.cursorY > r.y + r.h) continue;
        if (moved) {
            hovered = r.itemId;
            hoverSecondary = r.secondary;
        }
        if (!click) continue;
        focus = r.itemId;
        secondarySelected = r.secondary;
        if (r.secondary) {
            secondaryId = r.itemId;
        } else if (r.slider) {
            draggedSlider = r.itemId;
        } else if (r.swatch != -1) {
            swatchId = r.itemId;
            swatchIndex = r.swatch;
        } else if (const Item* target = page.find(r.itemId); target && target->kind != Text && target->kind != Swatches) {
            // A click on a Text row just takes the focus, and a Swatches row reacts only to a hit
            // on one of its swatches.
            activateId = r.itemId;
        }
    }
    // The drag follows the slider's id and ignores whether the pointer is still inside the
    // rectangle, so dragging past an end holds the value at that end.
    if (draggedSlider != -1) {
        if (Item* slider = page.find(draggedSlider); slider && slider->setValue) {
            for (const HitRect& r : hitRects) {
                if (r.itemId != draggedSlider || !r.slider) continue;
                // With x 100, width 200 and the cursor at 150, frac is 0.25, which on a range of 0
                // to 10 proposes 2.5. The width is raised to at least 1 to avoid dividing by zero.
                const float frac = std::clamp((in.cursorX - r.x) / std::max(r.w, 1.0f), 0.0f, 1.0f);
                slider->setValue(slider->minValue + (slider->maxValue - slider->minValue) * frac);
            }
        }
    }
    if (Item* target = activateId != -1 ? page.find(activateId) : nullptr) activate(*target);
    if (Item* target = swatchId != -1 ? page.find(swatchId) : nullptr; target && target->onSwatchPick)
        target->onSwatchPick(swatchIndex);
    if (Item* target = secondaryId != -1 ? page.find(secondaryId) : nullptr; target && target->onSecondary)
        target->onSecondary();
}

// Returns true while a capture is on, including for releases and repeats, and false otherwise,
// even when the key was queued for the menus.
bool GameMenus::onKey(int key, int action) {
    if (captureId == -1) {
        // Navigation acts once per press; Backspace repeats while held, as
        // typing does.
        const bool press = action == GLFW_PRESS || (action == GLFW_REPEAT && key == GLFW_KEY_BACKSPACE);
        // Letters are queued even if a text field has the focus now, because earlier events in the
        // queue may move it. handleInput decides when it reaches them. Keys beyond kMaxPendingKeys
        // are dropped.
        if (press && !stack.empty() && heldOf(key, false) >= 0 && pendingKeys.size() < kMaxPendingKeys)
            pendingKeys.push_back({key, 0});
        return false;
    }
    if (action == GLFW_PRESS && key != GLFW_KEY_UNKNOWN) {
        const int capturing = captureId;
        // Any known key ends the capture. Escape does so without reaching onKeyCaptured, leaving
        // the binding as it was.
        captureId = -1;
        if (key != GLFW_KEY_ESCAPE) {
            Page page = buildCurrent();
            if (Item* item = page.find(capturing); item && item->onKeyCaptured) item->onKeyCaptured(key);
        }
        latchKeys();
    }
    return true;
}

void GameMenus::onChar(std::uint32_t codepoint) {
    if (stack.empty() || captureId != -1 || codepoint == 0) return;
    // A character waits behind keys already queued, so Backspace followed by x removes the old
    // character and not the x. With nothing queued it can be typed at once.
    if (!pendingKeys.empty()) {
        if (pendingKeys.size() < kMaxPendingKeys) pendingKeys.push_back({0, codepoint});
        return;
    }
    Page page = buildCurrent();
    typeChar(page, codepoint);
}

void GameMenus::typeChar(Page& page, std::uint32_t codepoint) {
    // Checked again here because an earlier event of the same frame may have started a capture
    // after this character was queued.
    if (captureId != -1) return;
    Item* item = page.find(focus);
    if (item && item->kind == Text && item->onTyped) item->onTyped(codepoint);
}

}  // namespace ui
