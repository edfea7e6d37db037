#pragma once
// One menu page as its builder describes it: rows (items) in display order,
// built again for every draw, input frame and event. An item keeps no value
// of its own: its callbacks read and write the variable they were built over.

#include "ui/painter.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum ItemKind : int { Button = 0, Slider = 1, Text = 2, Key = 3, Swatches = 4 };

struct Item {
    int id = 0;
    int kind = Button;
    std::string label;
    std::function<std::string(bool focused)> labelText;  // shown instead of label when set
    std::function<std::string(bool focused)> valueText;
    std::function<void()> onActivate;
    std::function<void(int delta)> onAdjust;
    std::function<bool()> highlighted;
    bool back = false;  // the row that goes back: drawn dim unless focused or hovered
    bool inlineRow = false;
    bool followsHighlight = false;
    int section = -1;
    float labelWidth = 0;  // value column offset; 0 or less: the style's
    std::function<float()> getValue;
    std::function<void(float)> setValue;
    float minValue = 0, maxValue = 1, step = 0.05f;
    std::function<std::string(float)> formatValue;
    float sliderWidth = 0;
    std::function<void(std::uint32_t codepoint)> onTyped;
    std::function<void()> onBackspace;
    std::function<void(int key)> onKeyCaptured;
    std::vector<Rgb> swatchColours;
    std::vector<std::string> swatchNames;
    std::function<int()> getSwatch;
    std::function<void(int index)> onSwatchPick;
    std::optional<Rgb> labelColour;
    float extraHeight = 0;
    std::string secondaryText;
    std::function<void()> onSecondary;
    std::optional<Rgb> secondaryColour;

    bool hasSecondary() const { return !secondaryText.empty() && onSecondary && !inlineRow; }
};

using OnChange = std::function<void()>;

class Page {
public:
    std::vector<std::string> sections;
    std::vector<Item> items;
    int captureId = -1;  // the key-binding row waiting for a key
    int insertPos = -1;  // where the next item goes; -1 appends
    int currentSection = -1;
    double now = 0;  // steady-clock seconds when the page was built (the caret blinks by it)

    Item& add(Item item);
    void section(const std::string& title);
    void endSection() { currentSection = -1; }
    void insertBefore(int id);
    void insertAfter(int id);
    Item* find(int id);
    const Item* find(int id) const;
    bool remove(int id);

    Item& button(int id, const std::string& label, std::function<void()> onActivate);
    Item& inlineButton(int id, const std::string& label, std::function<void()> onActivate);
    Item& toggle(int id, const std::string& label, bool* value, OnChange onChange);
    Item& fullscreen(int id, bool* value, OnChange onChange);
    Item& screen(int id, int* value, OnChange onChange);
    Item& choice(int id, const std::string& label, std::vector<std::string> options, int* index, OnChange onChange);
    Item& slider(int id, const std::string& label, float* value, float min, float max, float step, int decimals,
                 OnChange onChange);
    Item& mouseSensitivity(int id, float* value, float min, float max, OnChange onChange);
    Item& text(int id, const std::string& label, std::string* value, std::size_t maxLength,
               std::function<bool(std::uint32_t)> filter, std::function<void()> submit);
    Item& key(int id, const std::string& label, int* key, std::function<std::string(int)> keyName, OnChange onChange);
    Item& swatches(int id, const std::string& label, std::vector<Rgb> colours, int* index, OnChange onChange,
                   std::vector<std::string> names = {});
};

// Whether the caret and the key prompt show at that steady-clock time: the
// first half of every second.
bool caretOn(double now);
// The value with that many decimals (clamped to 0..6).
std::string formatFixed(float value, int decimals);
// Removes the last UTF-8 character (a lone continuation byte counts as one).
void popUtf8(std::string& text);

}  // namespace ui
