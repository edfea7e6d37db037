#pragma once
// The HUD context every screen draws with (canvas, scale, key labels, the
// shared widgets and kept scratch texts), the record of what the screens
// read, and the shared HUD functions.

#include "game/link.hpp"
#include "game/records.hpp"
#include "game/wreck.hpp"
#include "song/schedule.hpp"
#include "song/song.hpp"
#include "ui/client_state.hpp"
#include "ui/hud_canvas.hpp"
#include "voice/judge.hpp"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// ---------------------------------------------------------------- colours

namespace colour {
inline constexpr glm::vec4 cream{0.96f, 0.93f, 0.84f, 1.0f};
inline constexpr glm::vec4 grey{0.72f, 0.7f, 0.62f, 1.0f};
inline constexpr glm::vec4 gold{1.0f, 0.78f, 0.3f, 1.0f};
inline constexpr glm::vec4 red{1.0f, 0.38f, 0.3f, 1.0f};
inline constexpr glm::vec4 green{0.45f, 0.95f, 0.5f, 1.0f};
inline constexpr glm::vec4 amber{1.0f, 0.75f, 0.3f, 1.0f};
inline constexpr glm::vec4 mint{0.55f, 1.0f, 0.8f, 1.0f};
inline constexpr glm::vec4 blue{0.45f, 0.75f, 1.0f, 1.0f};
}  // namespace colour

// The colour with its alpha multiplied by k.
inline glm::vec4 fadeColour(const glm::vec4& c, float k) { return {c.r, c.g, c.b, c.a * k}; }

// By song-line part: 0 call, 2 all, anything else the response.
glm::vec4 partColour(int part);
// By player slot 0..5; below takes 0, above takes 5.
glm::vec4 playerColour(int slot);

// The HUD scale of a W x H window: max(min(H / 900, W / 1600), 0.6). For
// 16:9 and wider windows that is max(H / 900, 0.6); narrower ones scale by
// their width.
float hudScaleFor(glm::vec2 size);

// Whether the App's voice label is the no-microphone notice.
bool noMicrophone(std::string_view voiceLabel);

// ---------------------------------------------------------------- texts

// "m:ss" of max(seconds, 0) cut to whole seconds, capped at 2^31 - 1; NaN
// gives 0:00.
std::string formatMinSec(double seconds);
void appendMinSec(std::string& out, double seconds);

// GLFW key codes the HUD names.
namespace key {
inline constexpr int Space = 32, Digit0 = 48, A = 65, B = 66, C = 67, E = 69, F = 70, H = 72, L = 76,
                     P = 80, Q = 81, U = 85, X = 88, Escape = 256, Enter = 257, Tab = 258, F1 = 290,
                     F12 = 301, LeftShift = 340;
}  // namespace key

// The keyboard layout's name of a key (glfwGetKeyName with scancode 0), or
// null or empty when it gives none.
using KeyNameFn = std::function<const char*(int key)>;
// "[" + name + "]" of a GLFW key: ESPACE, digits, letters by the layout
// (upper-cased; the plain letter without a name), ÉCHAP, ENTRÉE, TAB,
// F1..F12, MAJ; "[]" for any other key.
std::string keyLabel(int key, const KeyNameFn& layoutName);
// The key-cap label the screens use.
using KeyLabelFn = std::function<std::string(int key)>;

// One piece of key-cap markup: the text between "[" and "]" is a key.
struct KeySegment {
    std::string_view text;
    bool isKey = false;
    friend bool operator==(const KeySegment&, const KeySegment&) = default;
};

// Calls fn(KeySegment) for each piece of the text, in order.
template <class Fn>
void forEachKeySegment(std::string_view text, Fn&& fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('[', pos);
        if (open == std::string_view::npos) {
            fn(KeySegment{text.substr(pos), false});
            return;
        }
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) {
            fn(KeySegment{text.substr(pos), false});
            return;
        }
        if (open > pos) fn(KeySegment{text.substr(pos, open - pos), false});
        fn(KeySegment{text.substr(open + 1, close - open - 1), true});
        pos = close + 1;
    }
}
std::vector<KeySegment> splitKeyMarkup(std::string_view text);

// A sung line as shown, with each syllable's byte range in it.
struct SyllableSpan {
    std::int64_t begin = 0;
    std::int64_t end = 0;  // excluded
    friend bool operator==(const SyllableSpan&, const SyllableSpan&) = default;
};
struct LyricLine {
    std::string text;
    std::vector<SyllableSpan> spans;
};
// Joins the line's syllables: a trailing "-" joins without a blank, "="
// with a visible hyphen. Reuses out's storage.
void joinLyricSyllables(const song::Line& line, LyricLine& out);
LyricLine joinLyricSyllables(const song::Line& line);

// ---------------------------------------------------------------- lookout map

// Screen point of a world point on the map of this frame.
glm::vec2 worldToMap(const LookoutMap& map, game::Vec2 p);
// Inside the map's square, edges included; never with an empty map.
bool mapContains(const LookoutMap& map, glm::vec2 p);

// ---------------------------------------------------------------- what the screens read

// Filled by the App every frame; the screens read nothing else of it.
struct HudView {
    int mode = 1;                       // App::Mode
    bool menuOpen = false;              // a menu page is on screen
    const game::Link* link = nullptr;   // the game link, when there is one
    // The link's state (or a test's own): all set together, or all null.
    const game::LobbyState* lobby = nullptr;
    const game::Snapshot* snapshot = nullptr;
    const game::Wreck* wreck = nullptr;
    const song::Schedule* schedule = nullptr;
    int localSlot = -1;
    bool isHost = false;
    bool clockSynced = true;
    double clock = 0;      // steady clock of the frame
    double hostTime = 0;   // the link's song time of the frame clock
    float runTime = 0;
    int lyricsSize = 1;
    const std::vector<song::Song>* songs = nullptr;
    // The join code or port while hosting, else empty; the start-up voice label.
    std::string_view hostLabel;
    std::string_view voiceLabel;

    // The local player.
    bool localDiver = false;
    std::uint8_t posts = 0;
    float voiceLevel = 0;
    bool voiceActive = false;
    bool hasInput = false;

    // Game-client state.
    const std::deque<Toast>* toasts = nullptr;
    const std::deque<Popup>* popups = nullptr;
    float dangerFlash = 0;
    float bellFlash = 0;
    int ropeSignalShown = 0;
    float ropeSignalShownAge = 99;
    const std::vector<WinchTap>* winchTaps = nullptr;
    const std::deque<voice::BeatScore>* beatScores = nullptr;
    LookoutMap* lookoutMap = nullptr;   // the one thing the HUD writes
    DiverShown diverShown;
    float cameraYaw = 0;

    // The local player's slot, or null.
    const game::PlayerSlot* localPlayer() const;
    // The local player's sung part: 0 none, 1 solo, 2 chorus.
    std::uint8_t localPart() const;
};

// ---------------------------------------------------------------- the context

class Hud;
// Draws one icon of a legend entry around a centre.
using IconPainter = void (*)(Hud& hud, glm::vec2 centre);

// The layout shared by the entries of one legend.
struct LegendRow {
    float labelSize = 0;
    float cursorX = 0;
    float left = 0;
    float width = 0;
    float y = 0;
    float rowHeight = 0;
};

class Hud {
public:
    // Without a canvas nothing may be drawn until setCanvas.
    Hud() = default;
    explicit Hud(HudCanvas& canvas) : canvas_(&canvas) {}

    void setCanvas(HudCanvas& canvas) { canvas_ = &canvas; }
    HudCanvas& canvas() { return *canvas_; }
    const HudCanvas& canvas() const { return *canvas_; }
    float width() const { return canvas_->size().x; }
    float height() const { return canvas_->size().y; }

    // The scale of this frame, hudScaleFor the canvas (set by drawHud).
    float scale = 1.0f;
    // Key-cap labels; "[]" for every key while unset.
    KeyLabelFn keyName;
    // Seconds since the program started (the map's animations).
    float runTime = 0;
    // The lookout map frame worldToMap and mapContains use.
    LookoutMap map;

    std::string keyLabel(int key) const;
    void appendKeyLabel(std::string& out, int key) const;

    // Key-cap markup texts.
    float textWidth(std::string_view text, float size) const;
    // One line; returns y + 1.3 x size.
    float drawTextBox(float x, float y, std::string_view text, const glm::vec4& colour, float size);
    // Horizontally centred on the screen; returns y + 1.3 x size.
    float drawTextCentered(float y, std::string_view text, const glm::vec4& colour, float size);
    // Word-wrapped at blanks; returns the y below the last line. A line whose
    // top would be at or below `bottom` is not drawn, nor any after it.
    float drawWrapped(float x, float y, float maxWidth, std::string_view text, const glm::vec4& colour,
                      float size, float bottom = std::numeric_limits<float>::infinity());
    // How many lines drawWrapped takes for the text.
    int wrappedLines(std::string_view text, float maxWidth, float size);
    // Key-hint markup ("[E] PRENDRE  [C] REMONTER") broken into lines no
    // wider than maxWidth, only between its items (two blanks or more part
    // them), so a key cap never ends a line its label starts the next of; an
    // item wider than maxWidth has a line of its own. The lines stay valid
    // until the next call.
    std::span<const std::string> wrapHints(std::string_view text, float maxWidth, float size);
    // The same lines drawn from y down; returns the y below the last.
    float drawHints(float x, float y, float maxWidth, std::string_view text, const glm::vec4& colour, float size);
    // A title in the display font.
    void drawTextOutlined(float x, float y, std::string_view text, const glm::vec4& colour, float size);
    void drawPanel(float x, float y, float w, float h, float alpha);
    void drawBar(float x, float y, float w, float h, float fraction, const glm::vec4& colour,
                 std::string_view label);
    // Style 0 a disc, 1 a ring, 2 a ring with a dot.
    void drawMarker(glm::vec2 centre, float radius, int style, const glm::vec4& colour);

    // One hint line per post held, with key-cap markup; ridingLine: a dive
    // runs and the diver rides the line.
    std::vector<std::string> postHints(std::uint8_t posts, bool ridingLine) const;
    // The same lines appended to out, `between` between two lines.
    void appendPostHints(std::string& out, std::uint8_t posts, bool ridingLine, std::string_view between) const;

    glm::vec2 worldToMap(game::Vec2 p) const { return ui::worldToMap(map, p); }
    bool mapContains(glm::vec2 p) const { return ui::mapContains(map, p); }

    // Lookout-map icons.
    void drawDiverIcon(glm::vec2 centre, bool animated);
    void drawBasketIcon(glm::vec2 centre);
    void drawBuoyIcon(glm::vec2 base);
    void drawLootIcon(glm::vec2 centre, const glm::vec4& fill);
    void drawMapPieceIcon(glm::vec2 centre);
    void drawSharkIcon(glm::vec2 centre);
    void drawLegendEntry(LegendRow& row, IconPainter icon, std::string_view label);

    // A gold heading of a boat panel at (x, y); returns the y below.
    float drawPanelHeading(float x, float y, std::string_view text);
    // Draws the pending line when not empty (moving y), then empties it.
    void flushHintLine(std::string& line, float x, float& y, const glm::vec4& colour, float size);

    // Kept scratch: texts, the joined lyric and the schedule queries of a
    // frame, so a warm HUD allocates nothing.
    std::string& scratch(std::size_t i) { return scratch_[i % scratch_.size()]; }
    LyricLine lyric;
    std::vector<song::LineOccurrence> lineScratch;
    std::vector<song::Beat> beatScratch;

private:
    // Calls fn(line) for each line drawWrapped would draw, while it returns true.
    template <class Fn>
    void forEachWrappedLine(std::string_view text, float maxWidth, float size, Fn&& fn);

    HudCanvas* canvas_ = nullptr;
    std::array<std::string, 8> scratch_;
    std::string wrapLine_;
    std::vector<std::string> hintLines_;  // kept: a warm frame reuses them
};

// ---------------------------------------------------------------- screens

// The HUD of one frame: mode 1 with a link draws the danger bands, the phase
// screen, the toasts and the clock notice; without a link "..." while no menu
// is open.
void drawHud(Hud& hud, const HudView& view);
// The karaoke strip and beat track; returns the top of the lyric area.
float drawLyrics(Hud& hud, const song::Schedule& schedule, double t, std::uint8_t myPart, int lyricsSize,
                 const std::deque<voice::BeatScore>* beatHistory);
// The DIVE phase.
void drawDive(Hud& hud, const HudView& view);
// The diver's own panel; `lift` raises the lines at the screen's foot above
// key hints that take more than one line.
void drawDiverPanel(Hud& hud, const HudView& view, float lift = 0);
// Where the boat panel put its parts: the top of the lyric area, and the
// left end and lowest point of the post panels' column (or two).
struct BoatPanelLayout {
    float lyricsTop = 0;
    float columnsLeft = 0;
    float columnsBottom = 0;
};
// Everything a boat player sees. The post panels keep `reserve` clear above
// the lyric area; when the column runs out of room, a second one starts to
// its left, no higher than `secondTop`.
BoatPanelLayout drawBoatPanel(Hud& hud, const HudView& view, float reserve = 0, float secondTop = 0);
// Where the voice meter and its microphone warning over the lyric band
// begin on the left; the screen's width when there is none.
float boatMeterLeft(Hud& hud, const HudView& view);
// The lookout's map in the post column from (x, y); top: the lyric area's top.
// Returns the y below the map, legend and alarms.
float drawLookoutMap(Hud& hud, const HudView& view, float x, float y, float top);

}  // namespace ui
