// Menu pages: where added rows go, and what each row builder binds.

#include "ui/menu_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reduces a page to its row ids in display order, so one comparison checks both which rows exist
// and where they went.
std::vector<int> ids(const ui::Page& page) {
    std::vector<int> out;
    for (const ui::Item& item : page.items) out.push_back(item.id);
    return out;
}

TEST(MenuPage, InsertPointsKeepOrderAndSections) {
    ui::Page page;
    page.button(1, "A", nullptr);
    page.button(2, "B", nullptr);
    // The insert point is an index that moves on with each added row. It starts at 1, so X, Y and
    // Z take 1, 2 and 3 and B ends up at 4; if it stood still, the three would come out reversed.
    page.insertBefore(2);
    page.button(10, "X", nullptr);
    page.button(11, "Y", nullptr);
    page.button(12, "Z", nullptr);
    EXPECT_EQ(ids(page), (std::vector<int>{1, 10, 11, 12, 2})) << "added in order before B";
    // The point from insertBefore(2) is still in force here. The failed lookup has to clear it, or
    // row 13 would land in front of B.
    page.insertBefore(99);
    page.button(13, "", nullptr);
    EXPECT_EQ(page.items.back().id, 13) << "an absent id appends";

    page.insertAfter(13);  // past the end: appends and resets
    page.button(14, "", nullptr);
    EXPECT_EQ(page.items.back().id, 14);
    EXPECT_EQ(page.insertPos, -1);

    // Removing a row before the insert point keeps it on the same row.
    page.insertBefore(2);
    // The rows are now 1, 10, 11, 12, 2, 13, 14, so this is 4. Removing row 10 at index 1 shifts
    // row 2 down to 3, and the insert point has to follow it.
    const int at = page.insertPos;
    EXPECT_TRUE(page.remove(10));
    EXPECT_EQ(page.insertPos, at - 1);
    EXPECT_EQ(page.items[static_cast<std::size_t>(page.insertPos)].id, 2);
    EXPECT_FALSE(page.remove(10));

    // A row put between two rows of one section joins it; between sections it has none.
    ui::Page s;
    // Rows take the section opened last, numbered from 0: rows 1 and 2 get section 0, row 3 gets
    // 1.
    s.section("ONE");
    s.button(1, "", nullptr);
    s.button(2, "", nullptr);
    s.section("TWO");
    s.button(3, "", nullptr);
    s.endSection();
    s.insertBefore(2);
    s.button(4, "", nullptr);
    // The new row's neighbours will be row 2 in section 0 and row 3 in section 1. They disagree,
    // so it gets -1.
    s.insertBefore(3);
    s.button(5, "", nullptr);
    EXPECT_EQ(ids(s), (std::vector<int>{1, 4, 2, 5, 3}));
    EXPECT_EQ(s.find(4)->section, 0);
    EXPECT_EQ(s.find(5)->section, -1);
}

TEST(MenuPage, SliderSnapsRoundsAndClamps) {
    // One call of setValue: the slider's limits, step and decimals, the value offered and the
    // value that must be stored.
    struct Case {
        float min, max, step;
        int decimals;
        float proposed, stored;
    };
    // With step 0.05, 0.333 is 6.66 steps and rounds to 7, which is 0.35. Limits given in reverse
    // (1, 0) still bound the value. A step of 0 turns snapping off and leaves only the rounding to
    // decimals, where 9 counts as 6.
    const Case cases[] = {
        {0, 1, 0.05f, 2, 0.333f, 0.35f}, {0, 1, 0.05f, 2, 1.2f, 1.0f},   {0, 1, 0.05f, 2, -3, 0},
        {0, 2, 1, 0, 1.49f, 1},          {0, 2, 1, 0, 1.5f, 2},          {1, 0, 0.1f, 1, 2, 1},
        {0, 0.4f, 0.01f, 2, 0.1234f, 0.12f}, {0, 1, 0, 1, 0.26f, 0.3f}, {0, 1, 0, 9, 0.1234567f, 0.123457f},
    };
    for (const Case& c : cases) {
        // Lies outside the range of each case, so the first store is a change even where the
        // result is 0.
        float value = -1;
        int changes = 0;
        ui::Page page;
        ui::Item& item = page.slider(1, "S", &value, c.min, c.max, c.step, c.decimals, [&] { ++changes; });
        item.setValue(c.proposed);
        EXPECT_FLOAT_EQ(value, c.stored) << c.proposed;
        EXPECT_EQ(changes, 1);
        // A stored value must snap to itself; if it drifted, the callback would fire again.
        item.setValue(value);
        EXPECT_EQ(changes, 1) << "storing the same value again changes nothing";
        EXPECT_FLOAT_EQ(item.getValue(), value);
    }
    float v = 0.5f;
    ui::Page page;
    EXPECT_EQ(page.slider(1, "S", &v, 0, 1, 0.05f, 3, nullptr).formatValue(0.5f), "0.500");
}

TEST(MenuPage, TogglesChoosersAndTheMonitorChooser) {
    bool on = true;
    int changes = 0;
    ui::Page page;
    ui::Item& toggle = page.toggle(1, "T", &on, [&] { ++changes; });
    EXPECT_EQ(toggle.valueText(false), "ON");
    // The sign picks the state, plus for on and minus for off, so only a real change reports.
    // Confirm flips instead.
    toggle.onAdjust(+1);
    EXPECT_EQ(changes, 0) << "right on an on toggle does nothing";
    toggle.onAdjust(-1);
    EXPECT_FALSE(on);
    EXPECT_EQ(changes, 1);
    toggle.onActivate();
    toggle.onActivate();
    EXPECT_FALSE(on);
    EXPECT_EQ(changes, 3) << "confirm flips and always reports";
    ui::Item& display = page.fullscreen(2, &on, nullptr);
    EXPECT_EQ(display.label, "DISPLAY");
    EXPECT_EQ(display.valueText(false), "WINDOWED");

    int index = 0;
    changes = 0;
    ui::Item& one = page.choice(3, "C", {"ONLY"}, &index, [&] { ++changes; });
    one.onAdjust(-1);
    one.onAdjust(+1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes, 2) << "a chooser reports even when the index stays";
    // An index that fits no option, in a list without options: there is nothing to wrap to, so
    // confirm reports nothing and the text is empty.
    int none = 5;
    ui::Item& empty = page.choice(4, "E", {}, &none, [&] { ++changes; });
    empty.onActivate();
    EXPECT_EQ(empty.valueText(false), "");
    EXPECT_EQ(changes, 2);
    // Wraps in both directions: -4 plus two rounds of 3 is 2, the third option.
    int three = -4;
    EXPECT_EQ(page.choice(5, "W", {"A", "B", "C"}, &three, nullptr).valueText(false), "C") << "wrapped";

    // Without a second monitor (tests have none), a stored 3 reads 1 OF 1.
    int screen = 3;
    changes = 0;
    ui::Item& chooser = page.screen(6, &screen, [&] { ++changes; });
    EXPECT_EQ(chooser.label, "SCREEN");
    EXPECT_EQ(chooser.valueText(false), "1 OF 1");
    // With one monitor the only index is 0. Moving there from the stored 3 is a change and
    // reports; the later calls stay at 0.
    chooser.onAdjust(+1);
    EXPECT_EQ(screen, 0);
    EXPECT_EQ(changes, 1);
    chooser.onAdjust(+1);
    chooser.onAdjust(0);
    EXPECT_EQ(changes, 1) << "unchanged value, no report";
}

TEST(MenuPage, TextFieldsTypeFilterAndBackspaceWholeCharacters) {
    std::string value;
    int submits = 0;
    ui::Page page;
    page.now = 10.2;  // caret on
    ui::Item& field =
        page.text(1, "NAME", &value, 4, [](std::uint32_t c) { return c != 'X'; }, [&] { ++submits; });
    // 31 and 127 sit just outside the accepted range. The a, b, c and d fill the four places, so e
    // is refused for length.
    for (std::uint32_t c : {std::uint32_t('a'), std::uint32_t('X'), std::uint32_t(31), std::uint32_t(127),
                            std::uint32_t(0xE9), std::uint32_t('b'), std::uint32_t('c'), std::uint32_t('d'),
                            std::uint32_t('e')})
        field.onTyped(c);
    EXPECT_EQ(value, "abcd") << "filtered, outside 32..126 ignored, at most 4";
    EXPECT_EQ(field.valueText(true), "abcd_");
    EXPECT_EQ(field.valueText(false), "abcd");
    field.onActivate();
    EXPECT_EQ(submits, 1);

    page.now = 10.7;  // caret off
    EXPECT_EQ(page.text(2, "", &value, 4, nullptr, nullptr).valueText(true), "abcd");

    // A name from the settings file may hold any UTF-8.
    ui::Item& same = *page.find(1);
    // Characters of one, two, three and four bytes, set directly and so past the filter. Each
    // Backspace must remove all bytes of the last one, or half a character would remain.
    value = "AÉ€𝄞";
    for (const char* expected : {"AÉ€", "AÉ", "A", ""}) {
        same.onBackspace();
        EXPECT_EQ(value, expected);
    }
    same.onBackspace();
    EXPECT_EQ(value, "");
    // Two continuation bytes with no lead byte. Backspace must not run on through them and take
    // the A as well.
    value = "A\x80\x80";  // a broken sequence loses one byte at a time
    same.onBackspace();
    EXPECT_EQ(value, "A\x80");
}

TEST(MenuPage, KeyRowsAndSwatchesAndFormatting) {
    int key = 65;
    ui::Page page;
    EXPECT_EQ(page.key(1, "K", &key, nullptr, nullptr).valueText(false), "65");
    EXPECT_EQ(page.key(2, "K", &key, [](int k) { return "KEY" + std::to_string(k); }, nullptr).valueText(false), "KEY65");
    // Marks row 3 as the one waiting for a key, so it shows a prompt in place of the bound key.
    // The prompt's wording depends on the clock: 1.25 and 1.75 give different texts.
    page.captureId = 3;
    page.now = 1.25;
    EXPECT_EQ(page.key(3, "K", &key, nullptr, nullptr).valueText(false), "PRESS A KEY...");
    page.now = 1.75;
    int changes = 0;
    ui::Item& capturing = page.key(3, "K", &key, nullptr, [&] { ++changes; });
    EXPECT_EQ(capturing.valueText(false), "PRESS A KEY   (ESC: CANCEL)");
    // 65 is the key already bound, and it still reports, unlike a slider given its own value.
    capturing.onKeyCaptured(65);
    EXPECT_EQ(changes, 1) << "a captured key always reports";

    int chosen = 1;
    changes = 0;
    ui::Item& sw = page.swatches(4, "S", {{1, 0, 0}, {0, 1, 0}}, &chosen, [&] { ++changes; });
    // 1 is the colour already chosen, and 2 and -1 lie outside the two colours, so none of the
    // three reports.
    sw.onSwatchPick(1);
    sw.onSwatchPick(2);
    sw.onSwatchPick(-1);
    EXPECT_EQ(changes, 0);
    sw.onSwatchPick(0);
    EXPECT_EQ(chosen, 0);
    // Confirm steps on to the next colour, from 0 to 1, which makes the second report.
    sw.onActivate();
    EXPECT_EQ(sw.getSwatch(), 1);
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(ui::formatFixed(0.35f, 2), "0.35");
    EXPECT_EQ(ui::formatFixed(1.23456789f, 9), "1.234568") << "at most 6 decimals";
    // A negative count of decimals acts as 0, so 2.6 rounds to 3.
    EXPECT_EQ(ui::formatFixed(2.6f, -3), "3");
    // The sign, 31 digits, the point and 6 decimals make 39 characters, which the buffer has to
    // hold.
    EXPECT_EQ(ui::formatFixed(-1e30f, 6), "-1000000015047466219876688855040.000000") << "fits the buffer";
    // The caret shows during the first half of each second: fractions .0 and .49 are on, .5 is
    // already off.
    EXPECT_TRUE(ui::caretOn(3.0));
    EXPECT_TRUE(ui::caretOn(3.49));
    EXPECT_FALSE(ui::caretOn(3.5));
}

}  // namespace
