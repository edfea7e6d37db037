// The shared widgets over the recording canvas: key-cap markup, widths,
// wrapping, bars, markers, colours, joined lyrics, hint lines, the map
// transform, the legend and the icons.

#include "tests/ui/hud_fixture.hpp"

namespace {

using hudtest::HudFixture;
using ui::CanvasOp;
using ui::KeySegment;

// A key needs an opening bracket with a closing one after it; otherwise the brackets stay as plain
// text, as in "A [B" and "a]b[c".
TEST(KeyMarkup, SplitsKeysFromPlainText) {
    struct Case {
        std::string text;
        std::vector<KeySegment> want;
    };
    // An empty pair of brackets still yields a key segment with no text, while an empty string
    // yields no segment at all.
    const Case cases[] = {
        {"A [B", {{"A [B", false}}},
        {"[]x", {{"", true}, {"x", false}}},
        {"x[y]", {{"x", false}, {"y", true}}},
        {"[E] PRENDRE", {{"E", true}, {" PRENDRE", false}}},
        {"a]b[c", {{"a]b[c", false}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::splitKeyMarkup(c.text), c.want) << c.text;
}

// The expected numbers rest on the test canvas measuring text at half the text size per code
// point, so one character is 10 px wide at size 20.
struct Widgets : HudFixture {};

TEST_F(Widgets, WidthsOfKeysAndText) {
    // Arrow caps have their own width. Counted as two ordinary key letters, this would be 11 + 2 x
    // 8.2 = 27.4 instead of 33.
    EXPECT_FLOAT_EQ(hud.textWidth("[<>]", 20), 33.0f);
    EXPECT_FLOAT_EQ(hud.textWidth("[^v]", 20), 33.0f);
    // "ab" 2 x 10, a key "E": 0.55 x 20 + 0.5 x 0.82 x 20.
    EXPECT_FLOAT_EQ(hud.textWidth("ab[E]", 20), 20.0f + 11.0f + 8.2f);
    // The no-break space is one code point.
    EXPECT_FLOAT_EQ(hud.textWidth("A\u00a0!", 20), 30.0f);
}

TEST_F(Widgets, TextBoxDrawsCapsAndPlainRunsAndReturnsTheNextLine) {
    // An empty text draws nothing but still takes up a line: 100 + 1.3 x 20 = 126. Callers can
    // stack lines without a special case.
    EXPECT_FLOAT_EQ(hud.drawTextBox(10, 100, "", ui::colour::cream, 20), 126.0f);
    EXPECT_TRUE(canvas.ops.empty());

    // The half-transparent colour shows that the alpha passed in scales the cap as well: the box
    // expects 0.45, which is 0.9 x 0.5, and the fill 0.46, which is 0.92 x 0.5.
    const float next = hud.drawTextBox(10, 100, "[E] PRENDRE", {1, 1, 1, 0.5f}, 20);
    EXPECT_FLOAT_EQ(next, 126.0f);
    // Cap box, its inner fill, the key text, then the plain run.
    ASSERT_EQ(canvas.ops.size(), 4u);
    const CanvasOp& box = canvas.ops[0];
    EXPECT_EQ(box.kind, CanvasOp::Rect);
    EXPECT_FLOAT_EQ(box.y, 100.4f);
    // Key text of 8.2 px plus 9 px of padding makes 17.2. The text starts half the padding in, at
    // 10 + 4.5 = 14.5.
    EXPECT_FLOAT_EQ(box.w, 8.2f + 9.0f);
    EXPECT_FLOAT_EQ(box.h, 21.6f);
    EXPECT_FLOAT_EQ(box.colour.a, 0.45f);
    EXPECT_FLOAT_EQ(canvas.ops[1].colour.a, 0.46f);
    EXPECT_FLOAT_EQ(canvas.ops[1].x, 10.0f + 1.2f);
    EXPECT_EQ(canvas.ops[2].kind, CanvasOp::Text);
    EXPECT_EQ(canvas.ops[2].text, "E");
    EXPECT_FLOAT_EQ(canvas.ops[2].size, 16.4f);
    EXPECT_FLOAT_EQ(canvas.ops[2].x, 14.5f);
    const CanvasOp& plain = canvas.ops[3];
    EXPECT_EQ(plain.kind, CanvasOp::TextOutlined);
    EXPECT_EQ(plain.text, " PRENDRE");
    // The 2 px gap after the cap brings its advance to 19.2, the same as textWidth gives for
    // "[E]". If the two differed, measured and drawn lines would drift apart.
    EXPECT_FLOAT_EQ(plain.x, 10.0f + 17.2f + 2.0f);
    EXPECT_FLOAT_EQ(plain.radius, 1.1f);

    // Arrow caps draw two strokes a chevron, no text.
    canvas.clear();
    hud.drawTextBox(0, 0, "[<>]", ui::colour::cream, 20);
    // Two chevrons of two strokes each.
    EXPECT_EQ(canvas.ofKind(CanvasOp::Line).size(), 4u);
    EXPECT_TRUE(canvas.texts().empty());
}

TEST_F(Widgets, WrapsAtBlanksOnly) {
    // Unlike drawTextBox, an empty text takes no height here, so y comes back unchanged.
    EXPECT_FLOAT_EQ(hud.drawWrapped(0, 50, 100, "", ui::colour::cream, 20), 50.0f);
    EXPECT_TRUE(canvas.ops.empty());

    // Runs of blanks shrink to one when the words are joined again.
    hud.drawWrapped(0, 0, 1000, "A  B", ui::colour::cream, 20);
    ASSERT_EQ(canvas.texts().size(), 1u);
    EXPECT_EQ(canvas.texts()[0]->text, "A B");

    // 10 px a code point: "aaa bbb" is 70 px, so at 60 px it breaks; a word
    // wider than the line stays whole.
    canvas.clear();
    // "bbb cc" is six code points, exactly 60 px, so the width limit is inclusive. The four lines
    // of 26 px give the returned 104.
    const float y = hud.drawWrapped(0, 0, 60, "aaa bbb cc dddddddddd e", ui::colour::cream, 20);
    std::vector<std::string> lines;
    for (const CanvasOp* op : canvas.texts()) lines.push_back(op->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"aaa", "bbb cc", "dddddddddd", "e"}));
    EXPECT_FLOAT_EQ(y, 4 * 26.0f);
}

TEST_F(Widgets, BarFillIsClampedAndTheLabelOptional) {
    struct Case {
        float fraction, fill;
    };
    // The fill area is 100 less 2 px on each side, so 96 is full and 0.5 gives 48. NaN has its own
    // case because it fails every comparison and can slip through an ordinary clamp; it must give
    // an empty bar.
    for (const Case c : {Case{1.7f, 96.0f}, Case{-0.2f, 0.0f}, Case{0.5f, 48.0f}, Case{NAN, 0.0f}}) {
        canvas.clear();
        hud.drawBar(10, 20, 100, 30, c.fraction, ui::colour::blue, "");
        // Background and fill are both drawn even when the fill has no width, so index 1 is valid
        // in all four cases.
        ASSERT_EQ(canvas.ops.size(), 2u);
        EXPECT_FLOAT_EQ(canvas.ops[1].w, c.fill) << c.fraction;
        EXPECT_FLOAT_EQ(canvas.ops[1].x, 12.0f);
        EXPECT_FLOAT_EQ(canvas.ops[1].h, 26.0f);
    }
    canvas.clear();
    hud.scale = 2;
    hud.drawBar(10, 20, 100, 200, 0.5f, ui::colour::blue, "AIR");
    const CanvasOp* label = canvas.findText("AIR");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->x, 26.0f);
    EXPECT_FLOAT_EQ(label->size, 46.0f);
    // The label is centred by its line height: 1.2 x 46 = 55.2 leaves 144.8, half of it above, so
    // y is 92.4.
    EXPECT_FLOAT_EQ(label->y, 20 + (200 - 1.2f * 46) / 2);
    EXPECT_EQ(label->colour, ui::colour::cream);
}

TEST_F(Widgets, MarkersOfTheThreeStyles) {
    const glm::vec4 c{1, 0, 0, 0.5f};
    struct Case {
        int style;
        size_t circles, lines;
    };
    // Style 2 is the other two together: the two circles of style 0 and the 48 lines of style 1.
    // In all three the marker's alpha must reach each op, so that a marker fades as a whole.
    for (const Case k : {Case{0, 2, 0}, Case{1, 0, 48}, Case{2, 2, 48}}) {
        canvas.clear();
        hud.drawMarker({100, 100}, 10, k.style, c);
        EXPECT_EQ(canvas.ofKind(CanvasOp::Circle).size(), k.circles) << k.style;
        EXPECT_EQ(canvas.ofKind(CanvasOp::Line).size(), k.lines) << k.style;
        for (const CanvasOp& op : canvas.ops) EXPECT_FLOAT_EQ(op.colour.a, 0.5f);
    }
    canvas.clear();
    hud.drawMarker({100, 100}, 10, 0, c);
    EXPECT_FLOAT_EQ(canvas.ops[0].radius, 12.0f);
    EXPECT_EQ(canvas.ops[0].segments, 20);
    canvas.clear();
    hud.drawMarker({100, 100}, 10, 1, c);
    // The ring starts with a wide stroke followed by a narrower one, and its first point lies at
    // angle zero: 100 + 10 = 110.
    EXPECT_FLOAT_EQ(canvas.ops[0].radius, 5.5f);
    EXPECT_FLOAT_EQ(canvas.ops[1].radius, 3.2f);
    EXPECT_FLOAT_EQ(canvas.ops[0].x, 110.0f);
}

TEST(HudColours, PlayersAndParts) {
    // Out-of-range slots still give a colour: above the palette the one of slot 5, below it the
    // one of slot 0.
    EXPECT_EQ(ui::playerColour(7), ui::playerColour(5));
    EXPECT_EQ(ui::playerColour(-1), ui::playerColour(0));
    EXPECT_EQ(ui::playerColour(0), glm::vec4(0.9f, 0.3f, 0.26f, 1));
    EXPECT_EQ(ui::partColour(0), glm::vec4(0.9f, 0.62f, 0, 1));
    EXPECT_EQ(ui::partColour(2), glm::vec4(0.3f, 0.8f, 0.6f, 1));
    // Part 1 shares its colour with an index that is out of range.
    EXPECT_EQ(ui::partColour(1), ui::partColour(9));
}

// A trailing "-" glues a syllable to the next and vanishes, a trailing "=" glues it with a visible
// hyphen, and no mark means a blank. Span ends are exclusive. In "hiho lee-la" the blank at 4 and
// the hyphen at 8 belong to no span, so "la" starts at 9.
TEST(JoinLyric, SyllablesAndTheirSpans) {
    song::Line line;
    line.syllables = {"hi-", "ho", "lee=", "la"};
    ui::LyricLine l = ui::joinLyricSyllables(line);
    EXPECT_EQ(l.text, "hiho lee-la");
    EXPECT_EQ(l.spans, (std::vector<ui::SyllableSpan>{{0, 2}, {2, 4}, {5, 8}, {9, 11}}));

    // A joining mark on the last syllable has nothing to join and is dropped.
    line.syllables = {"yo", "ho-"};
    l = ui::joinLyricSyllables(line);
    EXPECT_EQ(l.text, "yo ho");
    EXPECT_EQ(l.spans.back(), (ui::SyllableSpan{3, 5}));

    // Syllables made only of marks leave no text, so no span may reach past 0.
    line.syllables = {"-", "="};
    l = ui::joinLyricSyllables(line);
    EXPECT_EQ(l.text, "");
    for (const ui::SyllableSpan& s : l.spans) EXPECT_LE(s.end, 0);
}

TEST(JoinLyric, MatchesTheDisplayTextOfEveryShippedSong) {
    const auto songs = song::loadFolder(VN_SOURCE_DIR "/data/shanties", nullptr);
    ASSERT_GE(songs.size(), 5u);
    // One object is reused for all lines, so anything left over from a longer previous line would
    // show up as a wrong text or span count.
    ui::LyricLine l;
    for (const song::Song& s : songs) {
        for (const song::Line& line : s.lines) {
            ui::joinLyricSyllables(line, l);
            ASSERT_EQ(l.text, line.displayText()) << s.id;
            ASSERT_EQ(l.spans.size(), line.syllables.size());
            for (std::size_t i = 0; i < l.spans.size(); ++i) {
                const ui::SyllableSpan& sp = l.spans[i];
                // The bounds are asserted before substr, which throws when the start lies past the
                // end. Spans count bytes, not characters, so an accented letter takes two in
                // UTF-8.
                ASSERT_LE(sp.begin, sp.end);
                ASSERT_LE(sp.end, static_cast<std::int64_t>(l.text.size()));
                // The span shows the syllable without its joining mark.
                const std::string shown = l.text.substr(std::size_t(sp.begin), std::size_t(sp.end - sp.begin));
                std::string want = line.syllables[i];
                if (!want.empty() && (want.back() == '-' || want.back() == '=')) want.pop_back();
                EXPECT_EQ(shown, want) << s.id << " " << line.displayText();
            }
        }
    }
}

TEST_F(Widgets, HintLinesOfEachPost) {
    // Each post held adds one string, and no posts give an empty list.
    EXPECT_TRUE(hud.postHints(0, false).empty());
    // 0x21 sets two bits, hence two lines. The flag changes the diver's wording: [C] reads
    // DESCENDRE when it is true and S'ACCROCHER when it is false.
    const std::vector<std::string> diverAndBosun = hud.postHints(0x21, true);
    ASSERT_EQ(diverAndBosun.size(), 2u);
    EXPECT_EQ(diverAndBosun[0],
              "[E] PRENDRE  [C] DESCENDRE  [F] LAMPE  [MAJ] TENIR BON  [1] ÇA VA  [2] DU MOU  [3] REPRENDS  [4] REMONTE");
    EXPECT_EQ(diverAndBosun[1], "[P] COLMATER  [U] DÉCHARGER");
    // The prefix is pure ASCII, so its 30 bytes are also 30 characters and the cut can't split an
    // accented letter.
    EXPECT_EQ(hud.postHints(game::DIVER, false)[0].substr(0, 30), "[E] PRENDRE  [C] S'ACCROCHER  ");
    EXPECT_EQ(hud.postHints(game::CAPTAIN, false)[0], "[H] SILENCE  [ENTRÉE] LEVER L'ANCRE");
    EXPECT_EQ(hud.postHints(game::WINCH, false)[0], "[L] DESCENDRE  [ESPACE] HISSER EN RYTHME");
    EXPECT_EQ(hud.postHints(game::HOSE, false)[0], "[Q] DONNER DU MOU  [E] REPRENDRE");
    EXPECT_EQ(hud.postHints(game::LOOKOUT, false)[0], "[B] CLOCHE  [CLIC] BOUÉE");
    std::string joined;
    // The separator goes only between posts: the string was empty, so nothing precedes the first
    // hint. Its three blanks set posts apart from the two blanks between hints of one post.
    hud.appendPostHints(joined, game::CAPTAIN | game::LOOKOUT, false, "   ");
    EXPECT_EQ(joined, "[H] SILENCE  [ENTRÉE] LEVER L'ANCRE   [B] CLOCHE  [CLIC] BOUÉE");
}

TEST(MapTransform, CentreEdgesAndContainment) {
    ui::LookoutMap m;
    m.x = 100, m.y = 50, m.width = m.height = 200;
    // The map shows 2 x 20 units on 200 px, so a unit is 5 px. World x 23 is 20 from the centre
    // and lands at 200 + 100 = 300, the right edge. Smaller world y is higher on the screen.
    m.centreX = 3, m.centreY = -4, m.halfSize = 20;
    EXPECT_EQ(ui::worldToMap(m, {3, -4}), glm::vec2(200, 150));
    EXPECT_EQ(ui::worldToMap(m, {23, -4}), glm::vec2(300, 150));
    EXPECT_EQ(ui::worldToMap(m, {3, -24}), glm::vec2(200, 50));
    // All edges count as inside, but a map with no size contains nothing.
    EXPECT_TRUE(ui::mapContains(m, {100, 50}));
    EXPECT_TRUE(ui::mapContains(m, {300, 250}));
    EXPECT_FALSE(ui::mapContains(m, {300.01f, 250}));
    EXPECT_FALSE(ui::mapContains(m, {99.9f, 100}));
    ui::LookoutMap none;
    none.width = none.height = 0;
    EXPECT_FALSE(ui::mapContains(none, {0, 0}));
}

TEST_F(Widgets, LegendEntriesWrapExceptTheFirstOfARow) {
    // Entry width = 0.5 x 10 x letters + 34.
    ui::LegendRow row{10, 0, 0, 100, 500, 20};
    hud.drawLegendEntry(row, nullptr, "AAAA");  // 54
    EXPECT_FLOAT_EQ(row.cursorX, 54);
    hud.drawLegendEntry(row, nullptr, "BBBB");  // 54 more would pass 100
    EXPECT_FLOAT_EQ(row.y, 520);
    EXPECT_FLOAT_EQ(row.cursorX, 54);
    const CanvasOp* b = canvas.findText("BBBB");
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->x, 20);
    EXPECT_FLOAT_EQ(b->y, 520 + (20 - 10) / 2.0f - 2);
    // Wider than the whole row, first on its row: stays.
    ui::LegendRow wide{10, 0, 0, 30, 0, 20};
    hud.drawLegendEntry(wide, nullptr, "CCCCCCCCCC");
    EXPECT_FLOAT_EQ(wide.y, 0);
    // The icon is centred at (cursor + 8, row middle).
    canvas.clear();
    ui::LegendRow r{10, 40, 40, 300, 0, 20};
    hud.drawLegendEntry(r, [](ui::Hud& h, glm::vec2 c) { h.drawSharkIcon(c); }, "REQUIN");
    const auto lines = canvas.ofKind(CanvasOp::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0]->x, 48);
    EXPECT_FLOAT_EQ(lines[0]->y, 10 - 8);
}

TEST_F(Widgets, DiverBubblesRepeatAndFadeOut) {
    auto bubbles = [&](float t) {
        canvas.clear();
        hud.runTime = t;
        hud.drawDiverIcon({100, 100}, true);
        return canvas.ofKind(CanvasOp::Circle);
    };
    const auto a = bubbles(0.1f);
    ASSERT_EQ(a.size(), 6u);
    // The results point into the canvas, which the next call to the lambda clears, so the bubbles
    // are copied before drawing again.
    const std::vector<CanvasOp> first = {*a[3], *a[4], *a[5]};
    // The bubbles repeat every 1.25 s, so 0.1 and 1.35 must look alike. The small tolerance
    // absorbs float rounding in the phase.
    const auto b = bubbles(0.1f + 1.25f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b[3 + i]->y, first[i].y, 1e-3f);
        EXPECT_NEAR(b[3 + i]->colour.a, first[i].colour.a, 1e-3f);
    }
    // Just before a bubble's phase wraps it is 14 above its start and gone.
    const auto c = bubbles(1.25f - 1e-4f);
    EXPECT_NEAR(c[3]->y, 100 - 8 - 14, 0.01f);
    EXPECT_NEAR(c[3]->colour.a, 0, 1e-3f);
    // The legend's diver has no bubbles.
    canvas.clear();
    hud.drawDiverIcon({0, 0}, false);
    // The three circles that come before the bubbles are the whole icon here.
    EXPECT_EQ(canvas.ops.size(), 3u);
}

TEST_F(Widgets, IconShapes) {
    hud.scale = 2;
    hud.drawBuoyIcon({100, 100});
    ASSERT_EQ(canvas.ops.size(), 4u);
    // The pole is a line, and h holds the y of its far end: 100 - 30 = 70.
    EXPECT_FLOAT_EQ(canvas.ops[0].h, 70);  // pole 15 x 2 up
    EXPECT_EQ(canvas.ops[1].segments, 3);
    EXPECT_FLOAT_EQ(canvas.ops[1].x, 109);
    EXPECT_FLOAT_EQ(canvas.ops[2].x, 108);
    EXPECT_FLOAT_EQ(canvas.ops[2].y, 78);
    canvas.clear();
    hud.drawMapPieceIcon({100, 100});
    EXPECT_FLOAT_EQ(canvas.ops[0].w, 22);
    EXPECT_FLOAT_EQ(canvas.ops[0].h, 18);
    EXPECT_FLOAT_EQ(canvas.ops[1].x, 92);
    canvas.clear();
    hud.drawLootIcon({0, 0}, ui::colour::mint);
    EXPECT_EQ(canvas.ops[1].segments, 4);
    EXPECT_EQ(canvas.ops[1].colour, ui::colour::mint);
    canvas.clear();
    hud.drawBasketIcon({50, 50});
    EXPECT_FLOAT_EQ(canvas.ops[0].w, 28);
    EXPECT_FLOAT_EQ(canvas.ops[1].w, 20);
}

TEST_F(Widgets, HeadingsAndPendingHintLines) {
    float y = 200;
    std::string line;
    hud.flushHintLine(line, 10, y, ui::colour::cream, 20);
    EXPECT_FLOAT_EQ(y, 200);
    EXPECT_TRUE(canvas.ops.empty());
    line = "[E] X";
    hud.flushHintLine(line, 10, y, ui::colour::cream, 20);
    // y is passed by reference and moves down one line, 1.3 x 20 = 26. The text is emptied so that
    // a second flush can't draw it again.
    EXPECT_FLOAT_EQ(y, 226);
    EXPECT_TRUE(line.empty());
    EXPECT_FLOAT_EQ(hud.drawPanelHeading(5, 10, "TREUIL"), 10 + 1.3f * 27);
    EXPECT_EQ(canvas.findText("TREUIL")->colour, ui::colour::gold);
}

TEST_F(Widgets, PanelAndDisplayTitle) {
    hud.scale = 1.5f;
    hud.drawPanel(10, 20, 300, 100, 0.8f);
    ASSERT_EQ(canvas.ops.size(), 2u);
    EXPECT_EQ(canvas.ops[0].colour, glm::vec4(0.04f, 0.05f, 0.07f, 0.8f));
    // The strip is 2 px at scale 1, so 3 here, and it takes the same alpha as the panel.
    EXPECT_FLOAT_EQ(canvas.ops[1].h, 3);
    EXPECT_EQ(canvas.ops[1].colour, glm::vec4(0.95f, 0.72f, 0.3f, 0.8f));
    canvas.clear();
    hud.drawTextOutlined(0, 0, "TITRE", ui::colour::gold, 10);
    EXPECT_EQ(canvas.ops[0].font, ui::kFontDisplay);
    EXPECT_FLOAT_EQ(canvas.ops[0].radius, 1);
}

}  // namespace
