#pragma once
// The one menu object: the page registry and stack, focus, hover, drag and
// key capture, the hit rectangles of the last draw, and the game's layer on
// top (the settings the menus edit, the hooks into the program, the titles).
// Main thread only.

#include "ui/menu_page.hpp"
#include "ui/painter.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace window {
class Window;
}

namespace ui {

struct MenuStyle {
    Rgb text{0.9f, 0.9f, 0.85f};
    Rgb dim{0.4f, 0.4f, 0.38f};
    Rgb accent{1.0f, 0.55f, 0.1f};
    Rgb link{0.4f, 0.7f, 1.0f};
    Rgb panel{0.01f, 0.012f, 0.012f};
    Rgb track{0.06f, 0.065f, 0.065f};
    float textSize = 14;
    float titleSize = 28;
    float bigTitleSize = 42;
    float cornerSize = 14;
    float panelWidth = 440;
    float widePanelWidth = 600;
    float sideInset = 30;
    float accentBar = 3;
    float titleY = 24;
    float statusY = 82;
    float header = 84;
    float headerWithStatus = 116;
    float footer = 46;
    float rowMax = 40;
    float rowMin = 24;
    float margin = 8;
    float dockMargin = 16;
    float markerGap = 18;
    float valueColumn = 300;
    float sliderWidth = 190;
    float sliderHeight = 12;
    float sliderValueGap = 14;
    float inlineSpacing = 170;
    float inlineHitWidth = 150;
    Rgb sectionBand{0.03f, 0.033f, 0.033f};
    float sectionGap = 12;
    float sectionHeader = 24;
    float sectionTitleSize = 10;
    float sectionInset = 10;
    float sectionIndent = 12;
    float swatchSize = 14;
    float swatchGap = 4;
    float swatchBorder = 2;
};

// The settings the menus edit; the App loads and saves them.
struct GameSettings {
    float masterVolume = 1.0f;
    float mouseSensitivity = 1.0f;
    bool fullscreen = true;
    int screen = 0;  // monitor index
    std::string name;  // at most 16 characters through the menus
    std::string join;  // code or address, at most 64 through the menus
};

struct StatusLine {
    std::string text;
    Rgb colour{1, 1, 1};
};

struct PageDef {
    std::function<std::string()> title;
    std::function<void(Page&)> build;
    bool wide = false;
    bool dockRight = false;
    std::function<bool()> showCorner;
    std::string cornerText;
    std::function<bool()> onBack;  // true: the page handled going back
};

struct HitRect {
    float x = 0, y = 0, w = 0, h = 0;
    int itemId = 0;
    bool slider = false;
    int swatch = -1;
    bool secondary = false;
};

struct GameMenuHooks {
    std::function<void()> playSolo;
    std::function<void()> hostGame;
    std::function<void()> joinGame;
    std::function<std::string()> hostCodeText;
    std::function<void()> startHosted;
    std::function<void()> leaveHostPage;
    std::function<void(const std::string& target)> join;
    std::function<void()> leaveJoinPage;
    std::function<void()> resume;
    std::function<void()> mainMenu;
    std::function<void()> quit;
    std::function<void(const GameSettings&)> settingsChanged;
    std::function<void(const GameSettings&)> settingsCommitted;
    std::function<void(int pageId, Page&)> pageBuilt;
    std::function<void()> openDevPage;
    std::function<void()> leaveDevPage;
};

// One frame's polled keyboard and mouse, and its left-button press.
struct MenuInput {
    bool up = false, down = false, left = false, right = false;
    bool confirm = false;
    bool w = false, a = false, s = false, d = false;
    bool space = false;
    bool backspace = false;
    bool mouse = false;
    bool clicked = false;  // the left button went down during the frame's events
    float cursorX = 0, cursorY = 0;  // framebuffer pixels
};

// The snapshot of the window's keys, left button and pointer, and whether
// the button was pressed during the last event poll.
MenuInput readMenuInput(window::Window& window);

// Page and item ids of the game's menu tree.
namespace pages {
inline constexpr int Main = 9000, Pause = 9001, Settings = 9002, Audio = 9003, Host = 9004, Join = 9005,
                     Dev = 9006;
}
namespace items {
inline constexpr int PlaySolo = 9100, HostGame = 9101, JoinGame = 9102, Settings = 9103, Quit = 9104,
                     Resume = 9105, MainMenu = 9106, Audio = 9107, MasterVolume = 9108, Back = 9109,
                     YourCode = 9110, Play = 9111, CodeOrAddress = 9112, Join = 9113, DisplayName = 9114,
                     MouseSensitivity = 9115, Display = 9116, Screen = 9117, Dev = 9118;
}

// True when an argument after the first is exactly "--dev".
bool hasDevArgument(int argc, const char* const* argv);

class GameMenus {
public:
    GameMenus() = default;

    // ---- the generic machinery
    MenuStyle style;
    std::function<std::optional<StatusLine>()> statusLine;
    struct Registered {
        int id;
        PageDef def;
    };
    std::vector<Registered> pages;
    struct StackEntry {
        int pageId;
        int savedFocus;
    };
    std::vector<StackEntry> stack;
    int focus = -1;
    int hovered = -1;
    bool secondarySelected = false;
    bool hoverSecondary = false;
    int draggedSlider = -1;
    int captureId = -1;
    std::vector<HitRect> hitRects;
    float lastCursorX = -1, lastCursorY = -1;
    enum Held { HeldUp, HeldDown, HeldLeft, HeldRight, HeldConfirm, HeldBackspace, HeldMouse };
    std::array<bool, 7> held{};
    // Menu keys pressed since the last input frame, in order, from the
    // window's key events (Backspace's repeats too): a tap shorter than a
    // frame, which the polled state never shows, still acts. A character
    // typed behind such a key waits in line too, so that it lands in the
    // field the key moved to. Emptied when the page changes.
    struct PendingKey {
        int key = 0;
        std::uint32_t typed = 0;  // set: a typed character, not a key
    };
    static constexpr std::size_t kMaxPendingKeys = 64;
    std::vector<PendingKey> pendingKeys;

    // ---- the game's layer
    GameSettings settings;
    GameMenuHooks hooks;
    std::string title = "GAME";
    std::string subtitle;
    std::string pauseTitle = "PAUSED";
    bool dev = false;
    float sensitivityMin = 0.1f, sensitivityMax = 2.0f;
    window::Window* window = nullptr;
    bool inMainMenu = true;
    bool settingsDirty = false;
    // The steady clock in seconds; pages are stamped with it when built.
    std::function<double()> clock;

    // Registry and stack.
    void setPage(int id, PageDef def);
    const PageDef* currentPage() const;
    int currentPageId() const;
    Page buildCurrent() const;
    bool isOpen() const { return !stack.empty(); }
    void push(int pageId, int focusId);
    void open(int pageId, int focusId);
    bool back();
    void pop();
    void reset();
    void close();
    void showMain();
    void showPause();
    void resume();
    void onEscape();
    void flushSettings();
    void settingsChanged();
    void applyDisplaySettings();
    void latchKeys();
    bool focusedIsTextField() const;
    void setFocus(int id);

    // The game's pages (menu tree).
    void setup(std::string titleText, std::string subtitleText, GameMenuHooks gameHooks);
    void addBackItem(Page& page);

    // Drawing: lays out the current page, draws it and refills hitRects.
    void draw(Painter& painter, float width, float height, float scale);

    // Input.
    void handleInput(const MenuInput& in);
    // Every key event of the window; true when a key capture took it.
    bool onKey(int key, int action);
    void onChar(std::uint32_t codepoint);
    void activate(Item& item);
    void adjust(Item& item, int delta);

    // The menus' clock now.
    double now() const;

private:
    // One input step: the presses of `pressed` (indexed by Held) on the
    // current page; false when an action left the page.
    bool step(Page& page, const bool pressed[6]);
    // A typed character, into the focused item of `page` when it is a text field.
    void typeChar(Page& page, std::uint32_t codepoint);
    bool movedThisFrame_ = false;  // up or down acted in this input frame
    std::vector<PendingKey> frameKeys_;   // the pending keys being acted on
};

}  // namespace ui
