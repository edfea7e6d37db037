// The menu object: page stack and focus, going back, Escape, and committing
// the settings.

#include "tests/ui/menu_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using vntest::pageOf;

// The three pages cover the cases for where focus starts: fields before buttons, fields only, and
// no rows. The -1 handed to push leaves the choice to the menu, which skips 10 and 11 on page 1
// and lands on 12.
TEST(MenuObject, PushFocusesTheFirstRowThatIsNotATextField) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    std::string a, b;
    menus.setPage(1, pageOf([&](ui::Page& p) {
        p.text(10, "A", &a, 8, nullptr, nullptr);
        p.text(11, "B", &b, 8, nullptr, nullptr);
        p.button(12, "GO", nullptr);
        p.button(13, "NEXT", nullptr);
    }));
    menus.setPage(2, pageOf([&](ui::Page& p) {
        p.text(20, "A", &a, 8, nullptr, nullptr);
        p.text(21, "B", &b, 8, nullptr, nullptr);
    }));
    menus.setPage(3, pageOf([](ui::Page&) {}));

    EXPECT_FALSE(menus.isOpen());
    EXPECT_EQ(menus.currentPage(), nullptr);
    menus.push(1, -1);
    EXPECT_TRUE(menus.isOpen());
    EXPECT_EQ(menus.focus, 12);
    // Moves focus off the row push picked, so that the later return to page 1 can tell a restored
    // focus from a fresh pick.
    menus.setFocus(13);
    menus.push(2, -1);
    EXPECT_EQ(menus.focus, 20) << "text fields only: the first";
    menus.push(3, -1);
    EXPECT_EQ(menus.focus, -1) << "an empty page";
    EXPECT_TRUE(menus.back());
    EXPECT_EQ(menus.focus, 20);
    EXPECT_TRUE(menus.back());
    EXPECT_EQ(menus.focus, 13) << "the focus page 1 had, not its first row";
    EXPECT_FALSE(menus.back()) << "the root stays";
    EXPECT_EQ(menus.currentPageId(), 1);

    // A focus id the page lacks stays as it is until the next input frame.
    menus.setFocus(77);
    EXPECT_EQ(menus.focus, 77);
    menus.push(99, 5);  // not registered: an empty page
    EXPECT_EQ(menus.buildCurrent().items.size(), 0u);
    // The stack holds pages 1 and 99 here; one close drops both and resets the focus.
    menus.close();
    EXPECT_FALSE(menus.isOpen());
    EXPECT_EQ(menus.focus, -1);
}

TEST(MenuObject, BackHandlersEscapeAndResume) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    int resumed = 0;
    // Captured by reference below, so the test can change the back handler's answer between two
    // Escapes without registering the page again.
    bool handle = true;
    menus.hooks.resume = [&] { ++resumed; };
    menus.setPage(ui::pages::Main, pageOf([](ui::Page& p) { p.button(1, "A", nullptr); }));
    menus.setPage(ui::pages::Pause, pageOf([](ui::Page& p) { p.button(2, "B", nullptr); }));
    ui::PageDef guarded = pageOf([](ui::Page& p) { p.button(3, "C", nullptr); });
    guarded.onBack = [&] { return handle; };
    menus.setPage(5, std::move(guarded));

    menus.onEscape();
    EXPECT_EQ(menus.currentPageId(), ui::pages::Pause) << "Escape with the menus closed opens the pause page";
    EXPECT_FALSE(menus.inMainMenu);
    menus.push(5, -1);
    menus.onEscape();
    EXPECT_EQ(menus.currentPageId(), 5) << "a page whose back handler returns true stays";
    handle = false;
    menus.onEscape();
    EXPECT_EQ(menus.currentPageId(), ui::pages::Pause);
    // The Escape before this one popped page 5, which leaves Pause as the root of the stack.
    menus.onEscape();
    EXPECT_FALSE(menus.isOpen()) << "Escape at the root of the pause page resumes";
    EXPECT_EQ(resumed, 1);

    menus.showMain();
    EXPECT_TRUE(menus.inMainMenu);
    // Main is a root page too, but unlike Pause it neither closes nor calls the resume hook, so
    // the count stays at 1.
    menus.onEscape();
    EXPECT_EQ(menus.currentPageId(), ui::pages::Main) << "Escape on the lone main page does nothing";
    EXPECT_EQ(resumed, 1);

    // Registering an id again replaces every field.
    ui::PageDef other = pageOf([](ui::Page& p) { p.button(9, "Z", nullptr); }, "OTHER");
    other.wide = true;
    other.dockRight = true;
    other.cornerText = "c";
    other.showCorner = [] { return true; };
    menus.setPage(ui::pages::Main, std::move(other));
    // Still Main, Pause and 5: the new definition took the place of the old one and was not
    // appended.
    ASSERT_EQ(menus.pages.size(), 3u);
    EXPECT_EQ(menus.currentPage()->title(), "OTHER");
    EXPECT_TRUE(menus.currentPage()->wide && menus.currentPage()->dockRight);
    EXPECT_EQ(menus.currentPage()->cornerText, "c");
    EXPECT_FALSE(menus.currentPage()->onBack);
}

TEST(MenuObject, SettingsAreCommittedOnceAndKeysAreLatched) {
    ui::GameMenus menus;
    vntest::fixedClock(menus);
    int changed = 0, committed = 0;
    menus.hooks.settingsChanged = [&](const ui::GameSettings&) { ++changed; };
    menus.hooks.settingsCommitted = [&](const ui::GameSettings&) { ++committed; };
    menus.flushSettings();
    EXPECT_EQ(committed, 0) << "nothing changed, nothing committed";
    menus.settingsChanged();
    menus.settingsChanged();
    // Both changes are pending together, so the first close commits them in one call and the
    // second finds nothing left to commit.
    menus.close();
    menus.close();
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(committed, 1);

    menus.settingsChanged();
    menus.showPause();
    EXPECT_EQ(committed, 2) << "opening a page commits first";
    // An entry that is true counts as a key already down, so a key held while the page opens must
    // be released before it acts.
    for (bool held : menus.held) EXPECT_TRUE(held);

    // Without a window the display settings only report the change.
    menus.applyDisplaySettings();
    // Two changes at the start, one before showPause and one from applyDisplaySettings make 4.
    EXPECT_EQ(changed, 4);
}

}  // namespace
