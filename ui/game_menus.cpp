// The menu object: page registry, page stack, and the open, close and
// settings operations around them.

#include "ui/game_menus.hpp"

#include "audio/clock.hpp"
#include "window/window.hpp"

#include <cstring>

namespace ui {

// Keeps the menus as registered page definitions plus a stack of page ids, whose top is the
// current page. Page contents are not stored: buildCurrent runs the definition's builder whenever
// they are needed. push and pop move through the stack and carry the focus along, while open
// starts a new stack. Settings changes are announced at once but committed only by flushSettings,
// which runs before menus are shown or closed. The development switch is matched exactly, skipping
// the program name and null arguments.
bool hasDevArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--dev") == 0) return true;
    return false;
}

double GameMenus::now() const {
    return clock ? clock() : audio::nowSeconds();
}

// Replaces an existing id in place, because lookups stop at the first match.
void GameMenus::setPage(int id, PageDef def) {
    for (Registered& r : pages)
        if (r.id == id) {
            r.def = std::move(def);
            return;
        }
    pages.push_back({id, std::move(def)});
}

const PageDef* GameMenus::currentPage() const {
    const int id = currentPageId();
    for (const Registered& r : pages)
        if (r.id == id) return &r.def;
    return nullptr;
}

int GameMenus::currentPageId() const {
    return stack.empty() ? -1 : stack.back().pageId;
}

Page GameMenus::buildCurrent() const {
    Page page;
    // Set before the builder runs, so that it can read which item is capturing.
    page.captureId = captureId;
    const PageDef* def = currentPage();
    if (!def || !def->build) return page;
    page.now = now();
    def->build(page);
    return page;
}

void GameMenus::push(int pageId, int focusId) {
    pendingKeys.clear();
    // Saves the focus of the page underneath for pop to restore. The entry must be in place before
    // buildCurrent, which reads the top of the stack.
    stack.push_back({pageId, focus});
    draggedSlider = -1;
    captureId = -1;
    secondarySelected = false;
    focus = focusId;
    if (focusId >= 0) return;
    const Page page = buildCurrent();
    focus = page.items.empty() ? -1 : page.items.front().id;
    for (const Item& item : page.items)
        if (item.kind != Text) {
            focus = item.id;
            break;
        }
}

void GameMenus::open(int pageId, int focusId) {
    stack.clear();
    hovered = -1;
    push(pageId, focusId);
}

// The page's own handler goes first and may consume the step. A root page is never popped, and
// false tells the caller so.
bool GameMenus::back() {
    if (const PageDef* def = currentPage(); def && def->onBack && def->onBack()) return true;
    if (stack.size() < 2) return false;
    pop();
    return true;
}

void GameMenus::pop() {
    if (stack.empty()) return;
    // Copied, since pop_back destroys the entry whose saved focus is needed below.
    const StackEntry removed = stack.back();
    stack.pop_back();
    pendingKeys.clear();
    if (!stack.empty()) focus = removed.savedFocus;
    draggedSlider = -1;
    captureId = -1;
    secondarySelected = false;
}

void GameMenus::reset() {
    stack.clear();
    focus = hovered = draggedSlider = captureId = -1;
    secondarySelected = hoverSecondary = false;
    hitRects.clear();
    pendingKeys.clear();
}

void GameMenus::close() {
    flushSettings();
    reset();
}

void GameMenus::showMain() {
    flushSettings();
    inMainMenu = true;
    open(pages::Main, -1);
    latchKeys();
}

void GameMenus::showPause() {
    flushSettings();
    inMainMenu = false;
    open(pages::Pause, -1);
    latchKeys();
}

void GameMenus::resume() {
    // The stack is already empty when the hook runs, so a page it opens is not wiped.
    close();
    if (hooks.resume) hooks.resume();
}

void GameMenus::onEscape() {
    if (stack.empty()) {
        showPause();
        return;
    }
    // On a root page that did not handle the step, only the pause menu resumes; the main menu
    // stays.
    if (!back() && currentPageId() == pages::Pause) resume();
}

void GameMenus::flushSettings() {
    if (!settingsDirty) return;
    // Cleared before the hook, so a change made inside it is kept for the next flush.
    settingsDirty = false;
    if (hooks.settingsCommitted) hooks.settingsCommitted(settings);
}

void GameMenus::settingsChanged() {
    settingsDirty = true;
    if (hooks.settingsChanged) hooks.settingsChanged(settings);
}

void GameMenus::applyDisplaySettings() {
    if (window) {
        window->setFullscreen(settings.fullscreen, settings.screen);
        // Stores the mode the window reports, which may differ from the one requested.
        settings.fullscreen = window->isFullscreen();
    }
    settingsChanged();
}

void GameMenus::latchKeys() {
    held.fill(true);
    pendingKeys.clear();
}

bool GameMenus::focusedIsTextField() const {
    const Page page = buildCurrent();
    const Item* item = page.find(focus);
    return item && item->kind == Text;
}

void GameMenus::setFocus(int id) {
    focus = id;
    secondarySelected = false;
}

}  // namespace ui
