// The game's menu tree: rows, filters, and which hook each row calls.

#include "tests/ui/menu_fixture.hpp"

#include <gtest/gtest.h>

namespace {

namespace P = ui::pages;
namespace I = ui::items;

// The complete menu with hooks that write to a log, so a test can check which hooks ran and in
// what order. Settings changes are only counted, apart from the log, as each typed letter or
// slider step makes one. Without hooks the menu is set up with empty ones.
struct Tree {
    ui::GameMenus menus;
    std::vector<std::string> calls;
    int changed = 0;

    explicit Tree(bool withHooks = true) {
        vntest::fixedClock(menus);
        ui::GameMenuHooks h;
        if (withHooks) {
            h.hostGame = [this] { calls.push_back("host"); };
            // The code depends on the log: empty until some hook has been logged, then K7Q.
            // Clearing calls therefore takes the code away again.
            h.hostCodeText = [this] { return std::string(calls.empty() ? "" : "K7Q"); };
            h.join = [this](const std::string& t) { calls.push_back("join " + t); };
            h.mainMenu = [this] { calls.push_back("main"); };
            h.quit = [this] { calls.push_back("quit"); };
            h.settingsChanged = [this](const ui::GameSettings&) { ++changed; };
            h.settingsCommitted = [this](const ui::GameSettings&) { calls.push_back("commit"); };
        }
        // Must come before showMain, since it registers the pages that showMain opens.
        menus.setup("VARNOLET", "V0.1.0", std::move(h));
        menus.showMain();
    }
    // Throws on a missing row, so the test fails with the id instead of using a null pointer. The
    // reference points into the given page and is valid only as long as that page.
    ui::Item& item(ui::Page& page, int id) {
        ui::Item* found = page.find(id);
        if (!found) throw std::runtime_error("no item " + std::to_string(id));
        return *found;
    }
    // Builds the page anew, so the row reflects the present state. The local copy keeps the row
    // alive while its action opens another page.
    void activate(int id) {
        ui::Page page = menus.buildCurrent();
        menus.activate(item(page, id));
    }
    void type(const std::string& text) {
        // Goes to whichever field has the focus. The cast keeps bytes above 127 from turning
        // negative where char is signed.
        for (char c : text) menus.onChar(static_cast<unsigned char>(c));
    }
    std::vector<int> ids() {
        std::vector<int> out;
        for (const ui::Item& i : menus.buildCurrent().items) out.push_back(i.id);
        return out;
    }
};

TEST(MenuTree, PagesHoldTheirRowsInOrder) {
    Tree t;
    EXPECT_EQ(t.ids(), (std::vector<int>{I::PlaySolo, I::DisplayName, I::HostGame, I::JoinGame, I::Settings, I::Quit}));
    EXPECT_EQ(t.menus.buildCurrent().sections, (std::vector<std::string>{"MULTIPLAYER"}));
    EXPECT_EQ(t.menus.focus, I::PlaySolo);
    const int order[] = {P::Main, P::Pause, P::Settings, P::Host, P::Join, P::Dev, P::Audio};
    ASSERT_EQ(t.menus.pages.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(t.menus.pages[i].id, order[i]);
    EXPECT_EQ(t.menus.currentPage()->title(), "VARNOLET");
    EXPECT_EQ(t.menus.currentPage()->cornerText, "V0.1.0");

    t.menus.showPause();
    EXPECT_EQ(t.ids(), (std::vector<int>{I::Resume, I::Settings, I::MainMenu, I::Quit})) << "no DEV row";
    EXPECT_EQ(t.menus.currentPage()->title(), "PAUSED");
    // Read when the page is built, so the DEV row appears on the next build without opening the
    // page again.
    t.menus.dev = true;
    EXPECT_EQ(t.ids(), (std::vector<int>{I::Resume, I::Settings, I::Dev, I::MainMenu, I::Quit}));

    t.activate(I::Settings);
    EXPECT_EQ(t.ids(), (std::vector<int>{I::Audio, I::MouseSensitivity, I::Display, I::Screen, I::Back}));
    EXPECT_TRUE(t.menus.currentPage()->wide);
    t.activate(I::Audio);
    ui::Page audio = t.menus.buildCurrent();
    ui::Item& volume = t.item(audio, I::MasterVolume);
    // Counts up from zero for each number of presses, so an error adding up over the steps would
    // show: 7 presses must read 35% and 20 must read 100%. The row works on the setting itself, so
    // resetting the setting is enough and the page need not be rebuilt.
    for (int step = 0; step <= 20; ++step) {
        t.menus.settings.masterVolume = 0;
        for (int k = 0; k < step; ++k) t.menus.adjust(volume, +1);
        EXPECT_EQ(volume.formatValue(t.menus.settings.masterVolume), std::to_string(step * 5) + "%");
    }
    EXPECT_FLOAT_EQ(t.menus.settings.masterVolume, 1.0f);
    t.menus.adjust(volume, +1);
    EXPECT_FLOAT_EQ(t.menus.settings.masterVolume, 1.0f);
    // Back from Audio to Settings, then to Pause. The many volume steps above still make a single
    // commit.
    t.menus.back();
    t.menus.back();
    EXPECT_EQ(t.menus.currentPageId(), P::Pause);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"commit"})) << "leaving the settings commits them once";

    // The App's rows on the developer page go above BACK.
    t.menus.hooks.pageBuilt = [](int id, ui::Page& p) {
        if (id == P::Dev) p.button(1, "MINE", nullptr);
    };
    t.activate(I::Dev);
    EXPECT_EQ(t.menus.currentPageId(), P::Dev);
    EXPECT_EQ(t.ids(), (std::vector<int>{1, I::Back}));
    EXPECT_TRUE(t.menus.currentPage()->dockRight);
    t.activate(I::Back);
    t.activate(I::MainMenu);
    EXPECT_EQ(t.calls.back(), "main");
    EXPECT_EQ(t.menus.currentPageId(), P::Main);
    EXPECT_TRUE(t.menus.inMainMenu);
}

TEST(MenuTree, DisplayNameFilter) {
    Tree t;
    t.menus.setFocus(I::DisplayName);
    t.type(" anne  b\xC3\xA9/o'n-._");
    EXPECT_EQ(t.menus.settings.name, "ANNE BO'N-._") << "no leading or double space, capitals, no accents";
    const int reported = t.changed;
    // One report for each of the 12 characters kept. The leading space, the second space, both
    // bytes of the accented letter and the slash add none.
    EXPECT_EQ(reported, 12);
    t.type("XYZW!");
    EXPECT_EQ(t.menus.settings.name, "ANNE BO'N-._XYZW");
    // The 12 characters and XYZW fill the 16 places, so Q no longer fits, and only those four
    // letters add to the count.
    t.type("Q");
    EXPECT_EQ(t.menus.settings.name.size(), 16u) << "the seventeenth character is refused";
    EXPECT_EQ(t.changed, reported + 4) << "a refused character reports nothing";

    ui::Page page = t.menus.buildCurrent();
    t.menus.settings.name = "ÉLODIE";  // from the settings file
    // Six characters but seven bytes: the accented capital goes in one step. The page was built
    // before the name was replaced, yet its row edits the new one.
    for (int i = 0; i < 6; ++i) t.item(page, I::DisplayName).onBackspace();
    EXPECT_EQ(t.menus.settings.name, "");
    const int before = t.changed;
    t.item(page, I::DisplayName).onBackspace();
    EXPECT_EQ(t.changed, before) << "nothing removed, nothing reported";

    // Enter moves on to HOST GAME without hosting.
    t.menus.setFocus(I::DisplayName);
    ui::MenuInput enter;
    enter.confirm = true;
    // Opening the main page latched the keys. Without clearing them this Enter would count as
    // still held and do nothing.
    t.menus.held.fill(false);
    t.menus.handleInput(enter);
    EXPECT_EQ(t.menus.focus, I::HostGame);
    EXPECT_TRUE(t.calls.empty());
}

TEST(MenuTree, HostAndJoinPages) {
    Tree t;
    t.activate(I::HostGame);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"host"}));
    EXPECT_EQ(t.menus.currentPageId(), P::Host) << "opened even when hosting failed";
    ui::Page host = t.menus.buildCurrent();
    EXPECT_EQ(t.item(host, I::YourCode).valueText(false), "K7Q");
    // Empties the log, and so the code. The host page built earlier shows the waiting text at
    // once, as the row asks the hook whenever its text is read.
    t.calls.clear();
    EXPECT_EQ(t.item(host, I::YourCode).valueText(false), "GETTING A CODE...");
    t.menus.back();

    // A host hook that replaced the menus keeps the host page shut.
    t.menus.hooks.hostGame = [&] { t.menus.showPause(); };
    t.activate(I::HostGame);
    EXPECT_EQ(t.menus.currentPageId(), P::Pause);
    t.menus.showMain();

    t.activate(I::JoinGame);
    EXPECT_EQ(t.menus.currentPageId(), P::Join);
    EXPECT_EQ(t.menus.focus, I::CodeOrAddress);
    t.activate(I::Join);
    EXPECT_TRUE(t.calls.empty()) << "JOIN with an empty field does nothing";
    // The brackets, colons and digits of an address pass and letters become capitals; the space
    // and the slash are dropped.
    t.type("[fe80::1]:27155 x/");
    EXPECT_EQ(t.menus.settings.join, "[FE80::1]:27155X");
    t.activate(I::Join);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"join [FE80::1]:27155X"}));
    // One short of the limit: the 2 still fits as character 64 and the 3 is refused.
    t.menus.settings.join = std::string(63, '1');
    t.type("23");
    EXPECT_EQ(t.menus.settings.join.size(), 64u);
    EXPECT_EQ(t.changed, 0) << "the join text is not reported";

    // Without the join hook the join page stays shut; without the code hook the host page.
    Tree bare(false);
    bare.activate(I::JoinGame);
    bare.activate(I::HostGame);
    EXPECT_EQ(bare.menus.currentPageId(), P::Main);
    // The first entry is the program's own name, so --dev there does not count. The temporary
    // array lives until the call has returned, which keeps the pointer valid.
    EXPECT_FALSE(ui::hasDevArgument(2, std::array<const char*, 2>{"--dev", "x"}.data()));
    EXPECT_TRUE(ui::hasDevArgument(3, std::array<const char*, 3>{"p", "x", "--dev"}.data()));
}

}  // namespace
