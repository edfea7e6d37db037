// Menu pages: adding rows where the builder asks, and the row builders with
// the callbacks they bind to the caller's variables.

#include "ui/menu_page.hpp"

#include "window/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

// The caret shows in the first half of each second: 3.2 gives true, 3.7 gives false.
bool caretOn(double now) {
    return now - std::floor(now) < 0.5;
}

std::string formatFixed(float value, int decimals) {
    // The largest float needs 39 digits before the point. With a sign, the point, 6 decimals and
    // the terminator that makes exactly 48, so raising the limit on decimals means enlarging the
    // buffer.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 6), static_cast<double>(value));
    return buffer;
}

// Removes one whole character, so Backspace does not leave half of a multi-byte sequence behind.
void popUtf8(std::string& text) {
    if (text.empty()) return;
    std::size_t i = text.size() - 1;
    // Step back over continuation bytes to the lead byte, at most three.
    std::size_t back = 0;
    while (i > 0 && back < 3 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte says how long the sequence should be, and it must match the bytes stepped
    // over. For C3 A9, back is 1 and length is 2, so both go. For 41 A9, length is 1 but two bytes
    // were found, so only A9 goes.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A broken sequence loses only its last byte.
    if ((lead & 0xC0) == 0x80 || length != back + 1) i = text.size() - 1;
    text.erase(i);
}

// Puts the row at the insertion point if one is set, otherwise at the end. The returned reference
// points into items, so finish using it before adding or removing another row.
Item& Page::add(Item item) {
    if (item.section < 0) item.section = currentSection;
    const int count = static_cast<int>(items.size());
    if (insertPos >= 0 && insertPos < count) {
        // The insertion point moves past the new row, so several rows added in turn keep the order
        // of their calls.
        const int at = insertPos++;
        // With no section of its own or current one, an inserted row joins its neighbours' section
        // if both share it. Between two rows of section 2 it gets 2, and between sections 1 and 2
        // it stays without one.
        if (item.section < 0 && at > 0) {
            const int before = items[static_cast<std::size_t>(at - 1)].section;
            if (before >= 0 && before == items[static_cast<std::size_t>(at)].section) item.section = before;
        }
        return *items.insert(items.begin() + at, std::move(item));
    }
    insertPos = -1;
    items.push_back(std::move(item));
    return items.back();
}

// Rows added from here on take this section's index, starting at 0 for the first title, unless
// they already carry one.
void Page::section(const std::string& title) {
    sections.push_back(title);
    currentSection = static_cast<int>(sections.size()) - 1;
}

// If the id is not found, insertPos stays -1 and later rows are appended. The search runs
// backwards, so among duplicates the last row counts.
void Page::insertBefore(int id) {
    insertPos = -1;
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].id == id) {
            insertPos = static_cast<int>(i);
            return;
        }
}

void Page::insertAfter(int id) {
    insertBefore(id);
    // Without the check, a missing id would turn -1 into 0 and put the rows at the top.
    if (insertPos >= 0) ++insertPos;
}

// Returns the first match or null. The pointer is into items and does not outlive a change to the
// list.
Item* Page::find(int id) {
    for (Item& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

const Item* Page::find(int id) const {
    for (const Item& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

bool Page::remove(int id) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != id) continue;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        // Keeps the insertion point in the same gap: with insertPos 3, removing row 1 makes it 2.
        if (static_cast<int>(i) < insertPos) --insertPos;
        return true;
    }
    return false;
}

Item& Page::button(int id, const std::string& label, std::function<void()> onActivate) {
    Item item;
    item.id = id;
    item.kind = Button;
    item.label = label;
    item.onActivate = std::move(onActivate);
    return add(std::move(item));
}

Item& Page::inlineButton(int id, const std::string& label, std::function<void()> onActivate) {
    Item& item = button(id, label, std::move(onActivate));
    item.inlineRow = true;
    return item;
}

// The callbacks keep the raw pointer, so the variable must outlive the page and its copies.
// Activating flips the value, while adjusting sets it by direction, Right for ON and Left for OFF,
// and skips onChange if nothing changes.
Item& Page::toggle(int id, const std::string& label, bool* value, OnChange onChange) {
    Item item;
    item.id = id;
    item.kind = Button;
    item.label = label;
    item.valueText = [value](bool) { return std::string(*value ? "ON" : "OFF"); };
    item.onActivate = [value, onChange] {
        *value = !*value;
        if (onChange) onChange();
    };
    item.onAdjust = [value, onChange](int delta) {
        const bool next = delta > 0;
        if (*value == next) return;
        *value = next;
        if (onChange) onChange();
    };
    return add(std::move(item));
}

Item& Page::fullscreen(int id, bool* value, OnChange onChange) {
    Item& item = toggle(id, "DISPLAY", value, std::move(onChange));
    // Only the wording is replaced; the flipping and onChange remain those of toggle.
    item.valueText = [value](bool) { return std::string(*value ? "FULLSCREEN" : "WINDOWED"); };
    return item;
}

Item& Page::screen(int id, int* value, OnChange onChange) {
    Item item;
    item.id = id;
    item.kind = Button;
    item.label = "SCREEN";
    item.valueText = [value](bool) {
        // The count is asked for again at each call, since monitors can come and go. A stored
        // index past the end is shown as the last monitor.
        const int n = std::max(window::monitorCount(), 1);
        const int i = std::clamp(*value, 0, n - 1);
        return std::to_string(i + 1) + " OF " + std::to_string(n);
    };
    item.onAdjust = [value, onChange](int delta) {
        if (delta == 0) return;
        const int n = std::max(window::monitorCount(), 1);
        // Wraps in both directions: with 3 monitors, index 0 and delta -1, (-1 % 3 + 3) % 3 gives
        // 2.
        const long long next = ((static_cast<long long>(std::clamp(*value, 0, n - 1)) + delta) % n + n) % n;
        const int before = *value;
        *value = static_cast<int>(next);
        // With a single monitor the index wraps back to itself, so onChange is not run.
        if (*value != before && onChange) onChange();
    };
    // The lambda holds its own copy of the function, because item is moved into the page right
    // after. Replacing onAdjust on the returned row therefore does not change what activation
    // does.
    item.onActivate = [adjust = item.onAdjust] { adjust(+1); };
    return add(std::move(item));
}

namespace {

// Index wrapped into 0..n-1; n must be at least 1.
int wrapIndex(long long index, int n) {
    // The remainder of a negative number is negative in C++, hence the added n: for n 5, index -1
    // becomes 4.
    return static_cast<int>((index % n + n) % n);
}

std::function<void(int)> wrappingAdjust(int* index, int n, OnChange onChange) {
    return [index, n, onChange](int delta) {
        // An empty list has nothing to select and would make wrapIndex divide by zero.
        if (n < 1 || delta == 0) return;
        *index = wrapIndex(static_cast<long long>(*index) + delta, n);
        if (onChange) onChange();
    };
}

}  // namespace

Item& Page::choice(int id, const std::string& label, std::vector<std::string> options, int* index,
                   OnChange onChange) {
    Item item;
    item.id = id;
    item.kind = Button;
    item.label = label;
    // The count is taken before options is moved into the lambda below.
    const int n = static_cast<int>(options.size());
    item.valueText = [options = std::move(options), index, n](bool) {
        // An index outside the list is wrapped for display, and the caller's variable is left as
        // it is.
        return n == 0 ? std::string() : options[static_cast<std::size_t>(wrapIndex(*index, n))];
    };
    item.onAdjust = wrappingAdjust(index, n, std::move(onChange));
    item.onActivate = [adjust = item.onAdjust] { adjust(+1); };
    return add(std::move(item));
}

Item& Page::slider(int id, const std::string& label, float* value, float min, float max, float step, int decimals,
                   OnChange onChange) {
    Item item;
    item.id = id;
    item.kind = Slider;
    item.label = label;
    item.minValue = min;
    item.maxValue = max;
    item.step = step;
    item.getValue = [value] { return *value; };
    // Both keyboard steps and mouse drags end up here, so the value is snapped in this one place,
    // whatever is proposed.
    item.setValue = [value, min, max, step, decimals, onChange](float proposed) {
        double v = proposed;
        // Steps are counted from min, not from zero. With min 1 and step 0.25, 1.6 is 2.4 steps,
        // rounds to 2 and gives 1.5. A step of zero or less turns snapping off.
        if (step > 0) v = std::round((v - min) / step) * step + min;
        const double f = std::pow(10.0, std::clamp(decimals, 0, 6));
        v = std::round(v * f) / f;
        // Clamping comes last because snapping can overshoot. With min 0, max 2 and step 0.75, a
        // proposed 2 rounds to 3 steps, or 2.25, and is brought back to 2.
        v = std::clamp(v, static_cast<double>(std::min(min, max)), static_cast<double>(std::max(min, max)));
        const float stored = static_cast<float>(v);
        // A drag that stays within the same step does not run onChange again.
        if (stored == *value) return;
        *value = stored;
        if (onChange) onChange();
    };
    item.formatValue = [decimals](float v) { return formatFixed(v, decimals); };
    return add(std::move(item));
}

Item& Page::mouseSensitivity(int id, float* value, float min, float max, OnChange onChange) {
    return slider(id, "MOUSE SENSITIVITY", value, min, max, 0.05f, 2, std::move(onChange));
}

Item& Page::text(int id, const std::string& label, std::string* value, std::size_t maxLength,
                 std::function<bool(std::uint32_t)> filter, std::function<void()> submit) {
    Item item;
    item.id = id;
    item.kind = Text;
    item.label = label;
    // The time is copied at build, so the caret blinks only as the page is rebuilt with a newer
    // now.
    const double builtAt = now;
    item.valueText = [value, builtAt](bool focused) {
        return focused && caretOn(builtAt) ? *value + "_" : *value;
    };
    item.onTyped = [value, maxLength, filter = std::move(filter)](std::uint32_t c) {
        // Only printable ASCII from space to tilde is accepted, so each accepted character adds
        // one byte towards maxLength.
        if (c < 32 || c > 126 || value->size() >= maxLength) return;
        if (filter && !filter(c)) return;
        value->push_back(static_cast<char>(c));
    };
    item.onBackspace = [value] { popUtf8(*value); };
    item.onActivate = std::move(submit);
    return add(std::move(item));
}

Item& Page::key(int id, const std::string& label, int* key, std::function<std::string(int)> keyName,
                OnChange onChange) {
    Item item;
    item.id = id;
    item.kind = Key;
    item.label = label;
    // Whether this row is waiting for a key is fixed when the page is built, so the prompt appears
    // or goes away with the next build.
    const bool capturing = captureId == id;
    const double builtAt = now;
    item.valueText = [key, capturing, builtAt, keyName = std::move(keyName)](bool) {
        if (capturing) return std::string(caretOn(builtAt) ? "PRESS A KEY..." : "PRESS A KEY   (ESC: CANCEL)");
        // Without a keyName function the row shows the bare key number.
        return keyName ? keyName(*key) : std::to_string(*key);
    };
    item.onKeyCaptured = [key, onChange](int k) {
        *key = k;
        if (onChange) onChange();
    };
    return add(std::move(item));
}

Item& Page::swatches(int id, const std::string& label, std::vector<Rgb> colours, int* index, OnChange onChange,
                     std::vector<std::string> names) {
    Item item;
    item.id = id;
    item.kind = Swatches;
    item.label = label;
    // Counted before colours is moved away, since the callbacks below need it.
    const int n = static_cast<int>(colours.size());
    item.swatchColours = std::move(colours);
    item.swatchNames = std::move(names);
    item.getSwatch = [index, n] { return n <= 0 ? 0 : wrapIndex(*index, n); };
    item.onSwatchPick = [index, n, onChange](int i) {
        // Picking the swatch that is already selected does nothing, and an index outside the list
        // is ignored.
        if (i < 0 || i >= n || i == *index) return;
        *index = i;
        if (onChange) onChange();
    };
    item.onAdjust = wrappingAdjust(index, n, std::move(onChange));
    item.onActivate = [adjust = item.onAdjust] { adjust(+1); };
    return add(std::move(item));
}

}  // namespace ui
