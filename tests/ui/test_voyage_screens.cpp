// The screens between dives drawn on a recording canvas: the lobby, the
// briefing, the tally, the ending and the crew list, from hand-made lobby
// states, including the bad ones a host may send.

#include "ui/recording_canvas.hpp"
#include "ui/voyage_screens.hpp"

#include "render/renderer.hpp"
#include "text/texts.hpp"
#include "tests/text/typography.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <regex>

namespace {

using ui::CanvasOp;

// The no-break space the texts put before a colon, an exclamation mark or a unit. Whole texts are
// compared exactly, so an ordinary space in its place would not be found.
const std::string kNb = "\u00a0";

// Each test starts with Anne alone in slot 0, a diver, who is both the local player and the host.
// The view points at the members below, so a test changes the lobby or the wreck and draws again
// without touching the view. Canvas before hud and songs before schedule is a needed order, since
// the later member is built from the earlier one.
struct Screens : ::testing::Test {
    ui::RecordingCanvas canvas{{1280.0f, 720.0f}};  // scale 0.8
    ui::Hud hud{canvas};
    game::LobbyState lobby;
    game::Snapshot snapshot;
    game::Wreck wreck;
    std::vector<song::Song> songs;
    // Holds the address of the vector, not of a song, so the push_back in SetUp may move the songs
    // without harm.
    song::Schedule schedule{&songs};
    ui::HudView view;
    // Expected positions are written in unscaled units times this factor, so 100 * s stands for 80
    // pixels.
    const float s = 0.8f;
    // The height of one crew row: 1.35 times the 23 letter size, scaled, which is 24.84 pixels.
    const float row = 1.35f * 23 * 0.8f;

    void SetUp() override {
        view.lobby = &lobby;
        view.snapshot = &snapshot;
        view.wreck = &wreck;
        view.schedule = &schedule;
        view.songs = &songs;
        view.localSlot = 0;
        view.isHost = true;
        hud.keyName = [](int key) { return ui::keyLabel(key, nullptr); };
        song::Song song;
        song.title = "Haul Away";
        song.pace = song::Pace::Steady;
        songs.push_back(song);
        addPlayer(0, "Anne", game::DIVER);
    }
    // Sets only these five fields; votes and ready marks keep their values. The slot is not
    // checked and must be 0 to 5.
    void addPlayer(int slot, const std::string& name, uint8_t posts, uint8_t voice = 0) {
        game::PlayerSlot& p = lobby.players[size_t(slot)];
        p.present = 1;
        p.name = name;
        p.posts = posts;
        p.voice = voice;
    }
    // Clearing first means that each check sees the texts of one frame, so EXPECT_FALSE(has(...))
    // can't trip over an earlier one.
    void draw(uint8_t phase) {
        lobby.phase = phase;
        canvas.clear();
        ui::drawHud(hud, view);
    }
    const CanvasOp* text(std::string_view t) const { return canvas.findText(t); }
    bool has(std::string_view t) const { return canvas.findText(t) != nullptr; }
    bool hasPart(std::string_view t) const { return canvas.findTextContaining(t) != nullptr; }
    // Picks shapes by a width that sets them apart: 840s for the lobby panel, 22s for the mark on
    // my crew row, 18s for a vote square. The tolerance absorbs float rounding.
    std::vector<const CanvasOp*> rectsOfWidth(float w) const {
        std::vector<const CanvasOp*> out;
        for (const CanvasOp* op : canvas.ofKind(CanvasOp::Rect))
            if (std::fabs(op->w - w) < 1e-3f) out.push_back(op);
        return out;
    }
};

// The appending forms add to what the scratch text already holds.
TEST(VoyageTexts, AppendingFormsAppend) {
    // Plain function pointers suffice because the lambdas capture nothing.
    struct Case {
        void (*append)(std::string&);
        std::string text;
    };
    const Case cases[] = {
        {[](std::string& o) { text::appendRoleSetLabel(o, 0); }, "MATELOT"},
        {[](std::string& o) { text::appendRoleSetLabel(o, 0x61); }, "PLONGEUR + BOSCO"},
        {[](std::string& o) { text::appendHaulLabel(o, -4); }, "BUTIN -4"},
        {[](std::string& o) { text::appendCursedShare(o, 60); }, "dont 60 maudits"},
        {[](std::string& o) { text::appendCurseCount(o, 1); }, "1 MALÉDICTION"},
        {[](std::string& o) { text::appendCurseCount(o, 2); }, "2 MALÉDICTIONS"},
        {[](std::string& o) { text::appendDiveNumber(o, int64_t(INT32_MAX) + 1, 3); }, "PLONGÉE 2147483648/3"},
        {[](std::string& o) { text::appendJoinCodeLabel(o, "K7Q"); }, "CODE" + kNb + ": K7Q"},
    };
    // Starting from "x" makes a form that assigns instead of appending fail. The dive number
    // 2147483648 is one more than a 32-bit integer holds, so it shows that the count is carried in
    // 64 bits.
    for (const Case& c : cases) {
        std::string out = "x";
        c.append(out);
        EXPECT_EQ(out, "x" + c.text);
    }
    EXPECT_EQ(text::diveNumber(3, 5), "PLONGÉE 3/5");
    EXPECT_EQ(text::roleSetLabel(0), "MATELOT");
}

// ---------------------------------------------------------------- lobby

TEST_F(Screens, LobbyAloneAndWithACrew) {
    draw(game::LOBBY);
    EXPECT_TRUE(has("1/6"));
    EXPECT_FALSE(hasPart("TON POSTE")) << "no post section alone";
    EXPECT_TRUE(has("2 JOUEURS MINIMUM"));
    EXPECT_FALSE(hasPart("PARTIR"));
    ASSERT_TRUE(has("Anne"));
    EXPECT_FALSE(has("PLONGEUR")) << "no posts in the crew list alone";
    // The panel's gold rule runs along its top.
    const auto rules = rectsOfWidth(840 * s);
    // Two rectangles have the panel's width, 672 pixels; the second one drawn is the rule.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_FLOAT_EQ(rules[1]->y, 50 * s);
    EXPECT_FLOAT_EQ(rules[1]->h, 2 * s);
    EXPECT_FLOAT_EQ(rules[1]->x, 640 - 420 * s);
    const CanvasOp* title = text("VARNOLET");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font, ui::kFontDisplay);
    // The recording canvas counts half the letter size for each character: eight letters at 54.08
    // pixels are 216.32 wide, so a centred title starts at 531.84.
    EXPECT_FLOAT_EQ(title->x, (1280 - 0.5f * 67.6f * s * 8) / 2);

    // The diver with a captain: posts for both, the diver's description
    // without the singing sentence.
    addPlayer(1, "Mary", game::CAPTAIN | game::WINCH);
    draw(game::LOBBY);
    EXPECT_TRUE(has("2/6"));
    EXPECT_TRUE(has("PLONGEUR"));
    EXPECT_TRUE(has("CAPITAINE + TREUIL"));
    EXPECT_TRUE(has("TON POSTE" + kNb + ": PLONGEUR"));
    EXPECT_TRUE(has(text::roleDescription(0)));
    EXPECT_FALSE(hasPart("Et tu chantes"));
    EXPECT_TRUE(has("Les postes sont tirés au sort à chaque plongée."));
    EXPECT_TRUE(hasPart(" PARTIR"));
    EXPECT_TRUE(has("ENTRÉE")) << "the Enter key cap";

    // Mary's own screen: two descriptions, then the singing sentence.
    view.localSlot = 1;
    view.isHost = false;
    draw(game::LOBBY);
    // Each description wraps within 780s.
    const CanvasOp* captain = canvas.findTextContaining("Tu commandes");
    // The winch's description is sought as one whole text, so it has to fit on a single line; the
    // captain's is found by its opening words, as it may wrap. The singing sentence is then one
    // line and 4s further down, 27.12 pixels.
    const CanvasOp* winch = text(text::roleDescription(2));
    const CanvasOp* sing = text("Et tu chantes" + kNb + ": en mesure, le chant envoie l'air.");
    ASSERT_TRUE(captain && winch && sing);
    EXPECT_LT(captain->y, winch->y);
    EXPECT_NEAR(sing->y, winch->y + 1.3f * 23 * s + 4 * s, 1e-3f);
}

TEST_F(Screens, LobbyDiverChoiceFooterAndNotices) {
    addPlayer(3, "Mary", game::CAPTAIN);
    struct Case {
        // A slot number, or -2 for taking turns and -1 for chance. Other values that name no slot,
        // such as 6 and -7, read as chance and must not index the players.
        int choice;
        std::string shown;
    };
    const Case cases[] = {
        {-2, "CHACUN SON TOUR"}, {-1, "AU HASARD À CHAQUE PLONGÉE"}, {3, "Mary"},
        {2, ""},  // an empty slot: its empty name
        {6, "AU HASARD À CHAQUE PLONGÉE"}, {-7, "AU HASARD À CHAQUE PLONGÉE"},
    };
    for (const Case& c : cases) {
        lobby.diverChoice = c.choice;
        draw(game::LOBBY);
        EXPECT_TRUE(has("PLONGEUR" + kNb + ": " + c.shown)) << c.choice;
    }
    // The arrows' key cap only for the host: "<>" is drawn as two chevrons.
    draw(game::LOBBY);
    // Each chevron is made of two lines, hence four.
    EXPECT_EQ(canvas.ofKind(CanvasOp::Line).size(), 4u);
    EXPECT_TRUE(has("   "));
    view.isHost = false;
    // A guest sees the same footer whatever the crew. The inner loop writes all six slots, because
    // going from two players to one has to take somebody out.
    for (int players : {2, 1, 6}) {
        for (int i = 0; i < 6; ++i) lobby.players[size_t(i)].present = i < players;
        draw(game::LOBBY);
        EXPECT_TRUE(canvas.ofKind(CanvasOp::Line).empty());
        EXPECT_TRUE(has("ATTENTE DE L'HÔTE"));
        EXPECT_FALSE(hasPart("PARTIR")) << players;
        EXPECT_FALSE(has("2 JOUEURS MINIMUM")) << players;
    }

    // The join code while hosting and the microphone warning.
    view.isHost = true;
    view.hostLabel = "K7Q";
    const std::string mic = "MICRO" + kNb + ": DEFAULT";
    view.voiceLabel = mic;
    draw(game::LOBBY);
    const CanvasOp* code = text("CODE" + kNb + ": K7Q");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->colour, ui::colour::blue);
    EXPECT_FALSE(has("PAS DE MICRO"));
    // The lobby tells this notice from the name of a device: the label above draws no warning,
    // while this text brings up the short red line.
    const std::string noMic = text::upperCase(text::noMicNotice("--no-mic"));
    view.voiceLabel = noMic;
    draw(game::LOBBY);
    ASSERT_TRUE(has("PAS DE MICRO"));
    EXPECT_EQ(text("PAS DE MICRO")->colour, ui::colour::red);
    EXPECT_NEAR(text("PAS DE MICRO")->y, code->y + 1.3f * 27 * s, 1e-3f);
    // Without a label the whole code line goes, its heading included.
    view.hostLabel = {};
    draw(game::LOBBY);
    EXPECT_FALSE(hasPart("CODE"));
}

// ---------------------------------------------------------------- crew list

TEST_F(Screens, CrewRowsLeaveNoGapAndVoiceDotsFollowTheLevel) {
    addPlayer(3, "Mary", game::CAPTAIN, game::VOICE_CALL);
    addPlayer(5, "Yann", game::WINCH, game::VOICE_RESPONSE);
    lobby.players[0].voice = game::VOICE_SILENT;
    // These tests call drawCrewList directly instead of going through draw(), so the scale is set
    // here by hand.
    hud.scale = s;
    lobby.phase = game::DIVE;
    lobby.diverSlot = 0;
    // The full levels of slots 0 and 4 are there to be ignored: slot 0 has no part to sing and
    // slot 4 is empty. Neither may get a dot.
    snapshot.voiceLevels = {255, 0, 0, 0, 255, 0};  // slot 3 silent, slot 5 not yet
    snapshot.voiceLevels[5] = 255;
    canvas.clear();
    // The return value is the top of the row that would come next: three rows from 200 end at
    // 274.52. Rows are counted by players present, not by slot number.
    const float end = ui::drawCrewList(hud, view, 100, 200);
    const CanvasOp* anne = text("Anne");
    const CanvasOp* mary = text("Mary");
    const CanvasOp* yann = text("Yann");
    ASSERT_TRUE(anne && mary && yann);
    EXPECT_FLOAT_EQ(anne->y, 200);
    EXPECT_NEAR(mary->y, 200 + row, 1e-3f) << "slot 3 follows slot 0";
    EXPECT_NEAR(yann->y, 200 + 2 * row, 1e-3f);
    EXPECT_NEAR(end, 200 + 3 * row, 1e-3f);
    EXPECT_EQ(anne->colour, ui::colour::gold) << "the diver in a dive";
    EXPECT_EQ(mary->colour, ui::colour::cream);
    // Dots only for the singing slots: the silent caller, the responder at full voice.
    const auto dots = canvas.ofKind(CanvasOp::Circle);
    ASSERT_EQ(dots.size(), 2u);
    // The level runs from 0 to 255 and moves the radius from 3s to 9s and the opacity from 0.4 to
    // 1, so even a silent singer keeps a faint dot of 2.4 pixels.
    EXPECT_NEAR(dots[0]->radius, 3 * s, 1e-4f);
    EXPECT_NEAR(dots[0]->colour.a, 0.4f, 1e-5f);
    EXPECT_NEAR(dots[0]->colour.r, 0.9f, 1e-5f);
    EXPECT_NEAR(dots[0]->x, 100 + 30 * s, 1e-4f);
    EXPECT_NEAR(dots[0]->y, 200 + row + 12 * s, 1e-4f);
    EXPECT_NEAR(dots[1]->radius, 9 * s, 1e-4f);
    EXPECT_NEAR(dots[1]->colour.a, 1.0f, 1e-5f);
    EXPECT_NEAR(dots[1]->colour.b, 0.91f, 1e-5f);
    // My own level comes from the meter, never past full; my row is marked.
    view.localSlot = 3;
    // For the local slot the level in the snapshot, 0 here, is passed over. 7.0 is held at full,
    // so the radius is the same 9s as for 255.
    view.voiceLevel = 7.0f;
    canvas.clear();
    ui::drawCrewList(hud, view, 100, 200);
    EXPECT_NEAR(canvas.ofKind(CanvasOp::Circle)[0]->radius, 9 * s, 1e-4f);
    EXPECT_EQ(rectsOfWidth(22 * s).size(), 1u);
    EXPECT_NEAR(rectsOfWidth(22 * s)[0]->y, 200 + row + s, 1e-4f);
    // NaN is neither below nor above any limit, so a plain pair of comparisons could let it
    // through into the radius. It has to end as silence, 3s.
    view.voiceLevel = std::nanf("");
    canvas.clear();
    ui::drawCrewList(hud, view, 100, 200);
    EXPECT_NEAR(canvas.ofKind(CanvasOp::Circle)[0]->radius, 3 * s, 1e-4f);
    // No dots outside a dive; the ready mark in the briefing, no posts at the end.
    lobby.players[3].ready = 1;
    for (uint8_t phase : {game::BRIEFING, game::TALLY, game::LOBBY, game::ENDING}) {
        lobby.phase = phase;
        canvas.clear();
        ui::drawCrewList(hud, view, 100, 200);
        EXPECT_TRUE(canvas.ofKind(CanvasOp::Circle).empty());
        // Posts and ready mark are one text with two spaces between them, so an exact search for
        // the post alone succeeds only in the lobby, where no ready mark is added.
        EXPECT_EQ(has("CAPITAINE  PRÊT"), phase == game::BRIEFING || phase == game::TALLY) << int(phase);
        EXPECT_EQ(has("CAPITAINE"), phase == game::LOBBY) << int(phase);
    }
}

TEST_F(Screens, NamesAreCutToSixteenBytesAtACharacterStart) {
    struct Case {
        std::string name, shown;
    };
    const std::string e = "\xc3\x89";  // É
    // Fifteen letters and the two bytes of É make 17; a cut at 16 would split É, so it goes back
    // to 15. With fourteen letters É ends exactly at 16 and stays. The three-byte € fits after
    // thirteen letters and is dropped whole after fourteen. The step back is limited: after "ab"
    // and thirty stray bytes the cut stays at 16 and doesn't run back to the "ab". A row of lead
    // bytes is cut at 16 too, since each of them starts a character.
    const Case cases[] = {
        {"Anne", "Anne"},
        {std::string(16, 'a'), std::string(16, 'a')},
        {std::string(15, 'a') + e, std::string(15, 'a')},        // É across the cut
        {std::string(14, 'a') + e + "b", std::string(14, 'a') + e},
        {std::string(13, 'a') + "\xe2\x82\xac" + "x", std::string(13, 'a') + "\xe2\x82\xac"},  // €
        {std::string(14, 'a') + "\xe2\x82\xac", std::string(14, 'a')},
        {std::string(20, '\x80'), std::string(16, '\x80')},      // stray continuation bytes
        {"ab" + std::string(30, '\xbf'), "ab" + std::string(14, '\xbf')},
        {std::string(4000, 'z'), std::string(16, 'z')},
        {std::string(4000, '\xc3'), std::string(16, '\xc3')},    // lead bytes without a follower
    };
    for (const Case& c : cases) EXPECT_EQ(ui::shownName(c.name), c.shown) << c.name.size();

    // Drawn in the crew list: the posts text starts after the name as drawn.
    addPlayer(1, "", game::CAPTAIN);
    for (const Case& c : cases) {
        // Both players get the same name: slot 0 shows it in the crew list, slot 1 in the line
        // that names the chosen diver.
        lobby.players[0].name = c.name;
        lobby.players[1].name = c.name;
        lobby.diverChoice = 1;
        draw(game::LOBBY);
        const auto texts = canvas.texts();
        const CanvasOp* name = nullptr;
        const CanvasOp* posts = nullptr;
        for (const CanvasOp* op : texts) {
            // Only the first match is kept. The name appears again in the row of slot 1, and the
            // positions compared below must both belong to the row of slot 0.
            if (!name && op->text == c.shown && op->size == 23 * s) name = op;
            if (!posts && op->text == "PLONGEUR") posts = op;
        }
        ASSERT_TRUE(name && posts) << c.name.size();
        // Measured on the name as cut. With the 4000-byte name uncut, the posts would land far
        // outside the screen.
        EXPECT_NEAR(posts->x, name->x + canvas.measureText(c.shown, 23 * s) + 12 * s, 1e-3f);
        EXPECT_TRUE(has("PLONGEUR" + kNb + ": " + c.shown));
    }
}

// The renderer draws bytes that are not UTF-8 as '?' and measures them the
// same way: the posts text lands right after the name's last glyph.
TEST_F(Screens, PostsFollowANameOfBadBytesOnTheRenderer) {
    // Every glyph is made 11 wide at a height of 40, so the width of a text is simply its number
    // of characters times 11 times the scale, with no font file needed.
    render::Renderer renderer;
    for (int t = 0; t < 3; ++t) {
        render::GlyphTable& g = renderer.glyphTables[size_t(t)];
        g.pixelHeight = 40.0f;
        g.ascent = 30.0f;
        g.glyphs.resize(224);
        for (size_t i = 0; i < g.glyphs.size(); ++i) {
            render::Glyph& glyph = g.glyphs[i];
            glyph.width = i == 0 ? 0.0f : 10.0f;
            glyph.height = i == 0 ? 0.0f : 12.0f;
            glyph.advance = 11.0f;
        }
    }
    render::DrawList list;
    ui::RendererCanvas real(renderer, list);
    real.setSize({1280.0f, 720.0f});
    ui::Hud onRenderer(real);
    onRenderer.scale = s;
    // This second Hud shares nothing with the one of the fixture, so it needs its own scale and
    // key names.
    onRenderer.keyName = hud.keyName;
    // "ab", two stray bytes, "ÿ", then stray bytes: 15 characters in 16 bytes.
    lobby.players[0].name = "ab\x80\x80\xc3" + std::string(40, '\xbf');
    lobby.players[0].posts = game::CAPTAIN;
    lobby.phase = game::TALLY;
    // 18.4 / 40 = 0.46, which makes each character 5.06 pixels wide.
    const float scale = 23 * s / 40.0f;
    ui::drawCrewList(onRenderer, view, 100, 200);
    // Vertices of the name's glyphs (the outline's eight copies, then the
    // name itself), then the posts text's.
    const std::string_view shown = ui::shownName(lobby.players[0].name);
    ASSERT_EQ(shown.size(), 16u);
    // The name starts 44s right of the list's edge, at 135.2, and its 15 characters take 75.9
    // pixels, so it ends at 211.1. Counting 16 bytes instead of 15 characters would put the posts
    // 5.06 pixels too far right.
    const float nameEnd = 100 + 44 * s + 15 * 11.0f * scale;
    EXPECT_NEAR(renderer.measureText(shown, 23 * s, 0), 15 * 11.0f * scale, 1e-3f) << "every bad byte is a '?'";
    float postsLeft = 1e9f;
    size_t drawnAfterName = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const render::UiVertex& v = list[i];
        // The margin of one pixel leaves out the name's own outline: its last glyph ends 0.46
        // before nameEnd, and the outline reaches about 1.01 further.
        if (v.x > nameEnd + 1) {
            postsLeft = std::min(postsLeft, v.x);
            ++drawnAfterName;
        }
    }
    ASSERT_GT(drawnAfterName, 0u);
    // The gap of 12s is measured from the letters, but the leftmost vertices belong to the
    // outline, which sticks out by 0.055 of the letter size and by one pixel at least. Here that
    // is 1.012, so the posts begin near 219.69.
    EXPECT_NEAR(postsLeft, nameEnd + 12 * s - std::max(0.055f * 23 * s, 1.0f), 1e-2f);
}

// ---------------------------------------------------------------- briefing

TEST_F(Screens, Briefing) {
    addPlayer(1, "Mary", game::CAPTAIN | game::HOSE, game::VOICE_CALL);
    lobby.campaignLength = 4;
    // The title counts the dive to come: one done out of four reads 2/4.
    lobby.divesDone = 1;
    lobby.deadline = 100.0;
    // 11.5 seconds are left and 0:11 is shown: parts of a second are dropped, not rounded.
    view.hostTime = 88.5;
    // The depth is read from the wreck the view points at, while the hazards further down are set
    // in lobby.wreck. A test that wants both has to fill both.
    wreck.depth = 18.4f;
    lobby.songIndex = 0;
    draw(game::BRIEFING);
    const CanvasOp* title = text("PLONGÉE 2/4");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font, ui::kFontDisplay);
    EXPECT_FLOAT_EQ(title->x, 70 * s);
    const CanvasOp* time = text("0:11");
    ASSERT_TRUE(time);
    // The time is aligned by its right edge, so its left edge depends on the width of the digits.
    EXPECT_NEAR(time->x + canvas.measureText("0:11", 27 * s), 1280 - 70 * s, 1e-3f);
    // Calm: no hazard; the equipment lines follow the depth directly.
    lobby.equipment = 1u << 2;
    draw(game::BRIEFING);
    const CanvasOp* depth = text("18" + kNb + "m");
    const CanvasOp* lantern = text("LANTERNE" + kNb + ": murènes et brume ×2");
    ASSERT_TRUE(depth && lantern);
    // One line of 28.08 pixels and nothing more: without hazards no empty line is left between the
    // two.
    EXPECT_NEAR(lantern->y, depth->y + 1.3f * 27 * s, 1e-3f);
    for (const CanvasOp* op : canvas.texts()) EXPECT_NE(op->colour, ui::colour::red) << op->text;
    // The diver sings no part: no marker, hints 6s below the post line.
    const CanvasOp* posts = nullptr;
    // The crew list shows the same word, so the post line is told apart by its x, the left edge of
    // the right column at 656.
    for (const CanvasOp* op : canvas.texts())
        if (op->text == "PLONGEUR" && op->x == 640 + 20 * s) posts = op;
    ASSERT_TRUE(posts);
    EXPECT_EQ(posts->colour, ui::colour::gold);
    EXPECT_FALSE(has("APPEL"));
    EXPECT_FALSE(has("RÉPONSE"));
    EXPECT_TRUE(canvas.ofKind(CanvasOp::Circle).empty());
    const CanvasOp* hint = canvas.findTextContaining(" PRENDRE");
    ASSERT_TRUE(hint);
    EXPECT_NEAR(hint->y, posts->y + 1.3f * 34 * s + 6 * s, 1e-3f);
    EXPECT_TRUE(has("Haul Away, MODÉRÉ"));
    EXPECT_TRUE(hasPart(" PRÊT"));

    // The story wreck whatever the counters; hazards with their hints; a
    // passed deadline; a song index past the list; the caller's marker.
    lobby.storyWreck = 1;
    // Adding one to this in 32 bits would overflow. The story wreck has a title of its own and
    // shows no number; the same counter is drawn as a number further down.
    lobby.divesDone = INT32_MAX;
    lobby.wreck.hazards = game::HAZARD_MURKY | game::HAZARD_UNSTABLE;
    lobby.curse = 2;
    view.hostTime = 1e9;
    // There is a single song, so 1 is the first index past the end. Together with -1 below, it
    // checks both sides of the list.
    lobby.songIndex = 1;
    view.localSlot = 1;
    lobby.players[1].ready = 1;
    draw(game::BRIEFING);
    EXPECT_TRUE(has("DERNIÈRE PLONGÉE"));
    EXPECT_TRUE(has("0:00"));
    EXPECT_TRUE(has("TROUBLE" + kNb + ": bouées, lampe "));
    EXPECT_TRUE(has("INSTABLE" + kNb + ": ça craque" + kNb + ": sors"));
    EXPECT_EQ(text("INSTABLE" + kNb + ": ça craque" + kNb + ": sors")->colour, ui::colour::red);
    EXPECT_TRUE(has("2 MALÉDICTIONS"));
    EXPECT_FALSE(hasPart("Haul Away"));
    EXPECT_TRUE(has("CAPITAINE + TUYAU"));
    ASSERT_TRUE(has("APPEL"));
    EXPECT_EQ(text("APPEL")->colour, ui::partColour(0));
    EXPECT_EQ(canvas.ofKind(CanvasOp::Circle).size(), 2u) << "a disc on its shadow";
    // Without the leading space this is the confirmation in green. The prompt for a player who
    // isn't ready comes after its key cap and is recorded as " PRÊT".
    EXPECT_TRUE(has("PRÊT"));
    EXPECT_EQ(text("PRÊT")->colour, ui::colour::green);
    // The dive counter of a voyage as long as a host may say.
    lobby.storyWreck = 0;
    // divesDone still holds the largest 32-bit value, so the title has to add the one in 64 bits
    // to show 2147483648.
    lobby.campaignLength = INT32_MAX;
    lobby.songIndex = -1;
    lobby.players[1].voice = game::VOICE_RESPONSE;
    draw(game::BRIEFING);
    EXPECT_TRUE(has("PLONGÉE 2147483648/2147483647"));
    EXPECT_TRUE(has("RÉPONSE"));
    EXPECT_FALSE(hasPart("Haul Away"));
    EXPECT_FALSE(canvas.ofKind(CanvasOp::Line).empty()) << "a ring";
    // A client before the welcome: no posts, the prompt still shows.
    view.localSlot = -1;
    // -1 belongs to no player, so nothing about a local player may be looked up with it.
    draw(game::BRIEFING);
    EXPECT_FALSE(has("CAPITAINE + TUYAU"));
    EXPECT_TRUE(hasPart(" PRÊT"));
}

// ---------------------------------------------------------------- tally

TEST_F(Screens, TallyVotes) {
    addPlayer(1, "Mary", game::CAPTAIN);
    addPlayer(2, "Yann", game::WINCH);
    addPlayer(4, "Loïc", game::HOSE);
    // Two votes for the first offer, one for the second, and -1 for Loïc, who hasn't voted. The
    // vote in the empty slot 5 has to be left out, which makes three squares in all.
    lobby.players[0].vote = 0;
    lobby.players[1].vote = 0;
    lobby.players[2].vote = 1;
    lobby.players[4].vote = -1;
    lobby.players[5].vote = 1;  // not present
    lobby.offerCount = 2;
    lobby.offers[0].hazards = 0;
    lobby.offers[1].hazards = game::HAZARD_MURKY | game::HAZARD_SHARKS;
    lobby.score = 120;
    lobby.mapPieces = 1;
    lobby.curse = 2;
    lobby.cursedGoldValue = 60;
    lobby.resultText = "RETOUR À BORD" + kNb + ": BOURSE";
    draw(game::TALLY);
    // The [1] is drawn as a key cap, so the recorded text begins with the space after it. The
    // width used below still counts the brackets.
    const CanvasOp* calm = text(" CALME");
    const CanvasOp* rough = text(" TROUBLE, REQUINS");
    ASSERT_TRUE(calm && rough);
    EXPECT_EQ(calm->colour, ui::colour::green) << "my vote";
    EXPECT_EQ(rough->colour, ui::colour::cream);
    const auto squares = rectsOfWidth(18 * s);
    ASSERT_EQ(squares.size(), 3u);
    const float right = 640 + 20 * s;
    // The first square stands 16s after the label. The next ones follow every 24s: 18s of square
    // and 6s of gap. They come in the order of the slots, each in the colour of its voter.
    const float calmEnd = right + hud.textWidth("[1] CALME", 27 * s) + 16 * s;
    EXPECT_NEAR(squares[0]->x, calmEnd, 1e-3f);
    EXPECT_NEAR(squares[1]->x, calmEnd + 24 * s, 1e-3f);
    EXPECT_EQ(squares[0]->colour, ui::playerColour(0));
    EXPECT_EQ(squares[1]->colour, ui::playerColour(1));
    EXPECT_NEAR(squares[0]->y, 140 * s + 8 * s, 1e-3f);
    EXPECT_EQ(squares[2]->colour, ui::playerColour(2));
    EXPECT_NEAR(squares[2]->x, right + hud.textWidth("[2] TROUBLE, REQUINS", 27 * s) + 16 * s, 1e-3f);
    // The second offer lies one line and 12s lower, 37.68 pixels; within its line a square sits 8s
    // below the top, as in the first.
    EXPECT_NEAR(squares[2]->y, 140 * s + 1.3f * 27 * s + 12 * s + 8 * s, 1e-3f);
    // The left column.
    const CanvasOp* result = text("RETOUR À BORD" + kNb + ": BOURSE");
    const CanvasOp* voyage = text("BUTIN 120   CARTE 1/3   MALÉDICTIONS 2");
    const CanvasOp* cursed = text("dont 60 maudits");
    ASSERT_TRUE(result && voyage && cursed);
    EXPECT_NEAR(voyage->y, result->y + 1.3f * 27 * s + 10 * s, 1e-3f);
    EXPECT_EQ(cursed->colour, ui::colour::mint);
    EXPECT_EQ(text("BILAN")->font, ui::kFontDisplay);
    EXPECT_TRUE(has("CAPITAINE")) << "the crew list";

    // Offer counts a host should never send: two at most, none below zero.
    lobby.players[0].vote = 1;
    // No cursed gold means no line about it at all, rather than a line with a zero.
    lobby.cursedGoldValue = 0;
    struct Case {
        int offerCount;
        uint8_t story;
        size_t lines;
        const char* right;
    };
    // The count comes from the host, so 3 and 255 are held at the two offers there are, and -3 and
    // INT_MIN count as none. Without offers the voyage is over. With the story wreck the completed
    // map takes the place of the offers, even though the count says 2.
    const Case cases[] = {
        {255, 0, 2, nullptr}, {3, 0, 2, nullptr}, {1, 0, 1, nullptr}, {0, 0, 0, "FIN DU VOYAGE"},
        {-3, 0, 0, "FIN DU VOYAGE"}, {2, 1, 0, nullptr}, {INT_MIN, 0, 0, "FIN DU VOYAGE"},
    };
    for (const Case& c : cases) {
        lobby.offerCount = c.offerCount;
        lobby.storyWreck = c.story;
        draw(game::TALLY);
        const size_t lines = size_t(has(" CALME")) + size_t(has(" TROUBLE, REQUINS"));
        EXPECT_EQ(lines, c.lines) << c.offerCount;
        EXPECT_EQ(has("FIN DU VOYAGE"), c.right != nullptr) << c.offerCount;
        EXPECT_EQ(has("CARTE COMPLÈTE" + kNb + "!"), c.story == 1) << c.offerCount;
        EXPECT_FALSE(hasPart("maudits"));
        // My vote has moved to the second offer, so the green is looked for there, and only when
        // that line is drawn at all.
        if (c.lines == 2) {
            EXPECT_EQ(text(" TROUBLE, REQUINS")->colour, ui::colour::green);
        }
    }
}

TEST_F(Screens, TallyTimeAndReadyPrompt) {
    lobby.deadline = 500.0;
    view.hostTime = 437.2;
    draw(game::TALLY);
    // 62.8 seconds are left, which is one minute and two whole seconds.
    const CanvasOp* time = text("1:02");
    ASSERT_TRUE(time);
    EXPECT_NEAR(time->x + canvas.measureText("1:02", 27 * s), 1280 - 90 * s, 1e-3f);
    EXPECT_FLOAT_EQ(time->y, 76 * s);
    EXPECT_TRUE(has("R")) << "the R key cap";
    EXPECT_EQ(text(" PRÊT")->colour, ui::colour::gold);
    lobby.players[0].ready = 1;
    // A time that is not a number has to read as 0:00. Turning NaN into an integer without a check
    // would be undefined.
    view.hostTime = std::nan("");
    draw(game::TALLY);
    EXPECT_TRUE(has("0:00"));
    ASSERT_TRUE(has("PRÊT"));
    EXPECT_EQ(text("PRÊT")->colour, ui::colour::green);
    EXPECT_FLOAT_EQ(text("PRÊT")->y, 720 - 110 * s);
}

// A host may send 255 lines of 4000 bytes: nothing is drawn below the screen.
TEST_F(Screens, LongTextsStopAtTheBottomOfTheScreen) {
    // Words of 40 letters with spaces between them give the text places to wrap; 98 of them make a
    // line of 4018 bytes.
    std::string word(40, 'x');
    std::string longLine;
    while (longLine.size() < 4000) longLine += word + " ";
    lobby.resultText = longLine;
    draw(game::TALLY);
    size_t resultLines = 0;
    float lowest = 0;
    for (const CanvasOp* op : canvas.texts()) {
        if (op->text.starts_with("xxx")) {
            EXPECT_LT(op->y, 720.0f);
            ++resultLines;
            lowest = std::max(lowest, op->y);
        }
    }
    // Makes sure that enough of the text was drawn for the limits around it to mean something.
    EXPECT_GT(resultLines, 5u);
    // The lines stop where the voyage line and the crew still fit above the prompt.
    const CanvasOp* voyageLine = canvas.findTextContaining("BUTIN");
    ASSERT_TRUE(voyageLine);
    EXPECT_LE(lowest + 1.3f * 27 * s, voyageLine->y);
    // Two more line heights would pass the gap above the voyage line, so the text fills its room
    // and isn't cut much too early.
    EXPECT_GT(lowest + 2 * 1.3f * 27 * s, voyageLine->y - 10 * s) << "down to there";
    ASSERT_TRUE(text("Anne"));
    EXPECT_LT(text("Anne")->y + 1.3f * 23 * s, 720 - 110 * s) << "the crew above the prompt";

    lobby.balladTitle = "LA BALLADE";
    lobby.balladLines.assign(255, longLine);
    draw(game::ENDING);
    size_t balladLines = 0;
    lowest = 0;
    for (const CanvasOp* op : canvas.texts()) {
        EXPECT_LT(op->y, 720.0f);
        if (op->text.starts_with("xxx")) {
            ++balladLines;
            lowest = std::max(lowest, op->y);
        }
    }
    // A page at a time, above the prompt, its number beside the haul.
    EXPECT_LE(lowest + 23 * s, 720.0f - 96 * s) << "the letters end above the prompt";
    EXPECT_GT(lowest + 2 * 1.3f * 23 * s, 720.0f - 96 * s) << "the page is full";
    // A line is 23.92 pixels high, cut to 23 by the cast, so the bound is 720 / 23 + 1 = 32. The
    // 255 long lines have to stay below it by being split into pages.
    EXPECT_LT(balladLines, 720 / size_t(1.3f * 23 * s) + 1);
    EXPECT_TRUE(canvas.findTextContaining("1/")) << "the first of the pages";
}

// ---------------------------------------------------------------- ending

TEST_F(Screens, EndingBallad) {
    lobby.balladTitle = "LE RETOUR DE LA CLOCHE";
    lobby.score = 340;
    lobby.balladLines = {"Un", "Deux", "", "Trois"};
    draw(game::ENDING);
    const CanvasOp* title = text("LE RETOUR DE LA CLOCHE");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font, ui::kFontDisplay);
    EXPECT_FLOAT_EQ(title->x, (1280 - canvas.measureText(title->text, 52 * s, ui::kFontDisplay)) / 2);
    const CanvasOp* haul = text("BUTIN 340");
    ASSERT_TRUE(haul);
    const float haulY = 54 * s + 1.25f * 52 * s;
    EXPECT_FLOAT_EQ(haul->y, haulY);
    // The heading positions add up: the haul stands at 95.2 and the first line at 129.76. With
    // lines of 23.92 pixels and a blank one of 6.4, Trois comes to 184.0.
    const float first = haulY + 1.6f * 27 * s;
    const float line = 1.3f * 23 * s;
    ASSERT_TRUE(has("Un") && has("Deux") && has("Trois"));
    EXPECT_NEAR(text("Un")->y, first, 1e-3f);
    EXPECT_NEAR(text("Deux")->y, first + line, 1e-3f);
    EXPECT_NEAR(text("Trois")->y, first + 2 * line + 8 * s, 1e-3f) << "an empty line is 8s";
    EXPECT_FLOAT_EQ(text("Un")->x, 640 - 470 * s);
    EXPECT_TRUE(has(" NOUVEAU VOYAGE"));
    EXPECT_FALSE(has("BELLE")) << "no crew list";
    // Blank lines at the start and in a row keep their 8s each; none is dropped or merged with the
    // next.
    lobby.balladLines = {"", "", "Trois"};
    draw(game::ENDING);
    EXPECT_NEAR(text("Trois")->y, first + 16 * s, 1e-3f);
    view.isHost = false;
    draw(game::ENDING);
    EXPECT_FALSE(has(" NOUVEAU VOYAGE"));
    ASSERT_TRUE(has("ATTENTE DE L'HÔTE"));
    EXPECT_FLOAT_EQ(text("ATTENTE DE L'HÔTE")->y, 720 - 96 * s);
}

// A ballad a little long for the panel is set a little smaller; a long one
// turns its pages, each ending at a blank line, every twelve seconds.
TEST_F(Screens, ALongBalladShrinksALittleThenTurnsItsPages) {
    lobby.balladTitle = "LA BALLADE";
    const float first = 54 * s + 1.25f * 52 * s + 1.6f * 27 * s;
    // The last letters end above the prompt, the gap under them may not.
    const float room = 720 - 96 * s + 0.3f * 23 * s - first;
    // n verses, a blank line after every second one.
    auto height = [&](int n, float k) { return float(n) * 1.3f * 23 * s * k + float(n / 2) * 8 * s; };
    // The blank line follows each verse with an odd number, so whatever comes after a blank has an
    // even one. The page check below relies on this.
    auto verses = [&](int n) {
        lobby.balladLines.clear();
        for (int i = 0; i < n; ++i) {
            lobby.balladLines.push_back("Verse " + std::to_string(i));
            if (i % 2 == 1) lobby.balladLines.push_back("");
        }
    };
    // Lines of a full size that just do not fit: 8 % smaller, one page.
    int fitting = 1;
    while (height(fitting + 1, 1) <= room) ++fitting;
    // With these sizes there are 518.96 pixels of room. Nineteen verses need 512.08, twenty need
    // 542.4. At 92 % twenty need 504.13, since only the letters shrink and the blank lines keep
    // their 8s. This check guards the premise of the test if a size changes.
    ASSERT_LE(height(fitting + 1, 0.92f), room);
    verses(fitting + 1);
    draw(game::ENDING);
    ASSERT_TRUE(has("Verse 0"));
    EXPECT_LT(text("Verse 0")->size, 23 * s);
    // 0.85 is the smallest the letters may get. A ballad that doesn't fit even then goes to pages.
    EXPECT_GE(text("Verse 0")->size, 0.85f * 23 * s - 1e-3f);
    EXPECT_TRUE(has("Verse " + std::to_string(fitting)));
    EXPECT_FALSE(hasPart("1/"));

    // 57 verses are about three times what the panel holds, far beyond what shrinking could save.
    verses(3 * fitting);
    std::vector<std::string> seen;
    // The running time chooses the page: 11.9 is still the first, and exactly 12.0 is already the
    // second.
    for (float t : {0.0f, 11.9f, 12.0f, 24.0f, 36.0f}) {
        view.runTime = t;
        draw(game::ENDING);
        const CanvasOp* firstVerse = canvas.findTextContaining("Verse");
        ASSERT_TRUE(firstVerse) << t;
        EXPECT_FLOAT_EQ(firstVerse->size, 23 * s) << "pages keep the full size";
        EXPECT_NEAR(firstVerse->y, first, 1e-3f);
        // Each page begins after a blank line: with an even verse.
        EXPECT_EQ((firstVerse->text.back() - '0') % 2, 0) << firstVerse->text;
        seen.push_back(firstVerse->text);
        for (const CanvasOp* op : canvas.texts()) {
            if (op->text.starts_with("Verse")) {
                EXPECT_LE(op->y + 23 * s, 720 - 96 * s) << op->text;
            }
        }
    }
    EXPECT_EQ(seen[0], "Verse 0");
    EXPECT_EQ(seen[1], seen[0]) << "a page stays twelve seconds";
    EXPECT_NE(seen[2], seen[1]);
    EXPECT_TRUE(hasPart("/")) << "the page number";
}

// ---------------------------------------------------------------- the frame

TEST_F(Screens, ClockNoticeOverEveryScreenOfAnUnsyncedClient) {
    addPlayer(1, "Mary", game::CAPTAIN);
    for (uint8_t phase : {game::LOBBY, game::BRIEFING, game::TALLY, game::ENDING}) {
        // Both flags are set again in every pass, because the one before ended as a synced host.
        view.isHost = false;
        view.clockSynced = false;
        draw(phase);
        ASSERT_TRUE(has("SYNCHRO...")) << int(phase);
        EXPECT_FLOAT_EQ(text("SYNCHRO...")->y, 110 * s);
        view.clockSynced = true;
        draw(phase);
        EXPECT_FALSE(has("SYNCHRO...")) << int(phase);
        view.isHost = true;
        draw(phase);
        EXPECT_FALSE(has("SYNCHRO...")) << int(phase);
    }
    // A phase byte the screens do not know draws no screen.
    draw(9);
    // The loop left a synced host behind, so the clock notice can't add a text here either. A
    // phase the client doesn't know must not fall through to one of the four screens.
    EXPECT_TRUE(canvas.texts().empty());
}

TEST_F(Screens, EveryTextKeepsTheFrenchTypography) {
    // One player with every post, many hazards and all the labels at once bring as many different
    // texts onto the screens as possible, so that the check below covers them.
    addPlayer(1, "Mary", game::CAPTAIN | game::WINCH | game::HOSE | game::LOOKOUT | game::BOSUN, game::VOICE_CALL);
    lobby.players[1].ready = 1;
    lobby.diverChoice = 1;
    view.hostLabel = "K7Q";
    const std::string noMic = text::upperCase(text::noMicNotice("--no-mic"));
    view.voiceLabel = noMic;
    lobby.wreck.hazards = 0x7f;
    lobby.equipment = 0x3f;
    lobby.curse = 1;
    lobby.offerCount = 2;
    lobby.offers[1].hazards = 0x7f;
    lobby.cursedGoldValue = 5;
    lobby.resultText = text::diveOutcome(2, {"BOURSE"}, true);
    lobby.composeBallad();
    // A countdown such as 0:11 has a colon that is no punctuation and takes no space before it, so
    // these texts are left out of the check.
    const std::regex time(R"(\d+:\d\d)");
    std::vector<std::string> seen;
    // Two viewers, four phases and the story wreck on or off make sixteen frames. Both viewers are
    // needed: Anne gives the diver's post line, and Mary, who has a part, gives the singing
    // sentence.
    for (int me : {0, 1}) {
        view.localSlot = me;
        for (uint8_t phase : {game::LOBBY, game::BRIEFING, game::TALLY, game::ENDING}) {
            for (uint8_t story : {0, 1}) {
                lobby.storyWreck = story;
                draw(phase);
                for (const CanvasOp* op : canvas.texts()) {
                    if (std::regex_match(op->text, time)) continue;
                    // The helper returns an empty string for a text in order, so a failure prints
                    // what it objects to and the text itself.
                    EXPECT_EQ(texttest::typographyFault(op->text), "") << op->text;
                    seen.push_back(op->text);
                }
            }
        }
    }
    // Looks through the texts that were really checked. Without this, a screen that stopped
    // drawing one of them would let the typography test pass unnoticed.
    auto saw = [&](const std::string& t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); };
    EXPECT_TRUE(saw("CARTE COMPLÈTE" + kNb + "!"));
    EXPECT_TRUE(saw("PLONGEUR" + kNb + ": Mary"));
    EXPECT_TRUE(saw("TON POSTE" + kNb + ": PLONGEUR"));
    EXPECT_TRUE(saw("Et tu chantes" + kNb + ": en mesure, le chant envoie l'air."));
}

}  // namespace
