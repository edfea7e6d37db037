// The lyric strip: sizes, rows, fades, count-in, the karaoke wipe and the
// beat track, over the recording canvas (1600 x 900, scale 1).

#include "tests/ui/hud_fixture.hpp"

namespace {

using ui::CanvasOp;

struct Lyrics : hudtest::HudFixture {
    float draw(double t, std::uint8_t part, int size = 1) {
        canvas.clear();
        return ui::drawLyrics(hud, schedule, t, part, size, &beats);
    }
    // The outlined lyric of a line text, or null.
    const CanvasOp* lyric(std::string_view text) const {
        for (const CanvasOp& op : canvas.ops)
            if (op.kind == CanvasOp::TextOutlined && op.text == text) return &op;
        return nullptr;
    }
    const CanvasOp* clip() const {
        for (const CanvasOp& op : canvas.ops)
            if (op.kind == CanvasOp::Clip) return &op;
        return nullptr;
    }
    std::size_t circlesWith(int segments) const {
        std::size_t n = 0;
        for (const CanvasOp& op : canvas.ops)
            if (op.kind == CanvasOp::Circle && op.segments == segments) ++n;
        return n;
    }
    static float stripTop(float b) { return 900 - 3.1f * b - 6; }
};

TEST_F(Lyrics, NothingWithoutASongAndTheSameLayoutHeight) {
    EXPECT_NEAR(draw(1.0, 1), stripTop(49.5f), 1e-3f);
    EXPECT_TRUE(canvas.ops.empty());
    schedule.songs = nullptr;
    startSong();
    schedule.songs = nullptr;
    EXPECT_NEAR(draw(1.0, 1, 2), stripTop(63), 1e-3f);
    EXPECT_TRUE(canvas.ops.empty());
}

TEST_F(Lyrics, SizesRowsAndTheReturnedTop) {
    startSong();
    struct Case {
        int size;
        float b;
    };
    for (const Case c : {Case{5, 63}, Case{2, 63}, Case{-1, 40.5f}, Case{0, 40.5f}, Case{1, 49.5f}}) {
        const float top = draw(0.5, 1, c.size);
        EXPECT_NEAR(top, stripTop(c.b) - 32 - 6, 1e-3f) << c.size;
        const CanvasOp* current = lyric("hiho lee-la");
        ASSERT_NE(current, nullptr);
        EXPECT_FLOAT_EQ(current->size, c.b);
        EXPECT_FLOAT_EQ(current->radius, std::max(0.06f * c.b, 1.5f));
        // Line counter 0 takes the upper row, 1 the lower one.
        EXPECT_NEAR(current->y, stripTop(c.b) + 0.25f * c.b, 1e-3f);
        EXPECT_NEAR(lyric("yo ho")->y, stripTop(c.b) + 0.25f * c.b + 1.3f * c.b, 1e-3f);
        EXPECT_FLOAT_EQ(current->x, (1600 - 0.5f * c.b * 11) / 2 + 0.4f * c.b);
        // The band under it.
        EXPECT_EQ(canvas.ops[0].kind, CanvasOp::Rect);
        EXPECT_NEAR(canvas.ops[0].y, stripTop(c.b), 1e-3f);
        EXPECT_NEAR(canvas.ops[0].h, 3.1f * c.b, 1e-3f);
    }
}

TEST_F(Lyrics, FadesByPartAndActivity) {
    startSong();
    struct Case {
        std::uint8_t me;
        song::Part second;  // the part of line 1
        float first, next;  // alpha of the current (active) and the next line
    };
    const Case cases[] = {
        {1, song::Part::Chorus, 1.0f, 0.6f * 0.55f},
        {2, song::Part::Chorus, 0.6f, 0.55f},
        {0, song::Part::Chorus, 1.0f, 0.55f},
        {1, song::Part::All, 1.0f, 0.55f},
        {2, song::Part::All, 0.6f, 0.55f},
    };
    for (const Case& c : cases) {
        songs[0].lines[1].part = c.second;
        draw(0.5, c.me);
        const CanvasOp* first = lyric("hiho lee-la");
        const CanvasOp* next = lyric("yo ho");
        ASSERT_TRUE(first && next);
        EXPECT_FLOAT_EQ(first->colour.a, c.first) << int(c.me);
        EXPECT_EQ(glm::vec3(first->colour), glm::vec3(ui::colour::cream)) << "the part not yet sung";
        EXPECT_FLOAT_EQ(next->colour.a, c.next) << int(c.me);
        EXPECT_EQ(glm::vec3(next->colour), glm::vec3(ui::partColour(int(c.second))));
    }
}

TEST_F(Lyrics, CountInDotsBeforeMyEntry) {
    startSong();
    // The chorus line starts at 4 s and sings from 5 s; a chorus singer counts in.
    struct Case {
        double t;
        std::size_t dots;
    };
    for (const Case c : {Case{1.9, 0}, Case{1.99, 3}, Case{2.0, 3}, Case{3.5, 2}, Case{3.99, 1}}) {
        draw(c.t, 2);
        EXPECT_EQ(circlesWith(14), c.dots) << c.t;
    }
    draw(2.0, 1);
    EXPECT_EQ(circlesWith(14), 0u) << "not my line";
    // A pause before the first line: it is dimmed, and counted in.
    schedule.reset(0, 10.0);
    draw(8.0, 1);
    EXPECT_EQ(circlesWith(14), 2u);
    EXPECT_FLOAT_EQ(lyric("hiho lee-la")->colour.a, 0.55f);
    EXPECT_EQ(clip(), nullptr) << "no wipe before the line starts";
    const float b = 49.5f;
    const float x = (1600 - 0.5f * b * 11) / 2 + 0.4f * b;
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Circle && op.segments == 14) {
            EXPECT_FLOAT_EQ(op.radius, 0.13f * b);
            EXPECT_TRUE(std::abs(op.x - (x - 1.25f * b)) < 1e-3f || std::abs(op.x - (x - 1.75f * b)) < 1e-3f);
        }
}

TEST_F(Lyrics, TheWipeFollowsTheNotes) {
    startSong();
    song::Line& line = songs[0].lines[0];
    // Half-beat notes, one without a syllable and one naming no syllable at
    // all, and a very short last one.
    line.notes = {{0, 0.5f, 60, 0}, {0.6f, 0.2f, 60, -1}, {0.7f, 0.1f, 60, 99}, {1, 0.5f, 60, 1},
                  {2, 0.5f, 60, 2}, {3, 0.01f, 60, 3}};
    const float b = 49.5f, w = 0.5f * b;  // a code point
    const float x = (1600 - w * 11) / 2 + 0.4f * b;
    struct Case {
        double t;
        float X;
    };
    const Case cases[] = {
        {0.0, x},                  // the start of "hi"
        {0.25, x + 1 * w},         // half of it
        {0.5, x + 2 * w},          // its right edge at the note's end
        {0.9, x + 2 * w},          // waits between notes
        {1.0, x + 2 * w},          // "ho" starts where "hi" ends
        {1.25, x + 3 * w},
        {2.0, x + 5 * w},          // "lee" after the blank
        {3.025, x + 9 * w + w},    // a 0.01 s note swept as 0.05 s
        {3.5, x + 11 * w},
    };
    for (const Case& c : cases) {
        draw(c.t, 1);
        const CanvasOp* cut = clip();
        ASSERT_NE(cut, nullptr) << c.t;
        EXPECT_NEAR(cut->x, c.X, 1e-3f) << c.t;
        // The plain copy in the part colour comes right after the mark.
        const CanvasOp& plain = canvas.ops[std::size_t(cut->segments)];
        EXPECT_EQ(plain.kind, CanvasOp::Text);
        EXPECT_EQ(plain.text, "hiho lee-la");
        EXPECT_EQ(plain.colour, ui::partColour(0));
    }
}

TEST_F(Lyrics, BeatTrackTicksAndMyScores) {
    startSong();
    beats = {{0, 0.7f}, {1, 0.35f}, {2, 0.71f}, {3, 0.2f}, {3, 0.9f}, {40, 1.0f}};
    const float trackWidth = 1100, left = 250, top = stripTop(49.5f) - 32;
    const float xNow = left + trackWidth * 3 / 13;
    draw(0.0, 1);
    // The first beat of a line at the now line: brightest and widest.
    const CanvasOp* tick = nullptr;
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Rect && std::abs(op.x - (xNow - 2.5f)) < 1e-3f && std::abs(op.y - top) < 1e-3f) tick = &op;
    ASSERT_NE(tick, nullptr);
    EXPECT_FLOAT_EQ(tick->w, 5);
    EXPECT_FLOAT_EQ(tick->colour.a, 1.0f);
    // The now line is drawn last.
    EXPECT_FLOAT_EQ(canvas.ops.back().x, xNow - 1.5f);
    EXPECT_FLOAT_EQ(canvas.ops.back().h, 24);

    draw(1.0, 1);
    std::vector<const CanvasOp*> dots;
    for (const CanvasOp& op : canvas.ops)
        if (op.kind == CanvasOp::Circle && op.segments == 10) dots.push_back(&op);
    ASSERT_EQ(dots.size(), 5u);
    const float pps = trackWidth / 5.2f;
    EXPECT_EQ(dots[0]->colour, ui::colour::amber);  // 0.7 exactly
    EXPECT_NEAR(dots[0]->x, xNow - pps, 1e-3f);
    EXPECT_NEAR(dots[0]->y, top + 14 + 8, 1e-3f);
    EXPECT_EQ(dots[1]->colour, ui::colour::red);    // 0.35 exactly
    EXPECT_EQ(dots[2]->colour, ui::colour::green);
    EXPECT_EQ(dots[3]->x, dots[4]->x) << "two scores of one beat at one place";
}

TEST_F(Lyrics, OccurrencesOfSongsThatAreNotThereDrawNoLine) {
    schedule.entries = {{5, 0.0, 0, 0}};
    draw(0.5, 1);
    EXPECT_EQ(lyric("hiho lee-la"), nullptr);
}

}  // namespace
