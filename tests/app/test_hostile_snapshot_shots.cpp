// A dive whose snapshot a hostile host filled with extreme finite values,
// taken by the real client link and drawn whole (world and HUD) by the
// renderer on lavapipe: the PNG is kept for a look, and the built world
// stays where the game's own dives lie, the hose within its reach.

#include "tests/app/scene_fixture.hpp"
#include "tests/vkcore/gpu_env.hpp"

#include "game/client_link.hpp"
#include "game/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const std::string kShaders = std::string(VN_PROGRAM_DIR) + "/shaders";
const std::string kBody = std::string(VN_PROGRAM_DIR) + "/assets/fonts/andika_bold.ttf";
const std::string kDisplay = std::string(VN_PROGRAM_DIR) + "/assets/fonts/im_fell.ttf";

struct HostileShots : ::testing::Test {
    static void SetUpTestSuite() { vntest::useLavapipe(); }

    void SetUp() override {
        window::Config c;
        c.title = "hostile snapshot";
        c.width = 1280;
        c.height = 720;
        c.startHidden = false;
        app.window.create(c);
        app.renderer.init(app.window, kShaders, kBody, kDisplay, false);
        app.songs = scene_test::songs();
        app.mode = App::Game;
        dir = vntest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The crew's lobby and then the snapshot, as the host's messages.
    void join(const game::Snapshot& snap) {
        auto owned = std::make_unique<game::ClientLink>(session, app.songs, "P3");
        game::ClientLink& link = *owned;
        app.link = std::move(owned);
        std::vector<net::SessionEvent> events(3);
        for (net::SessionEvent& e : events) e.type = net::SessionEvent::Packet;
        events[0].data = {static_cast<std::uint8_t>(game::MsgId::Welcome), 3};  // the hose post
        events[1].data = game::message(game::MsgId::Lobby);
        game::LobbyState lobby = scene_test::crewLobby(game::DIVE);
        lobby.changeCounter = 1;
        game::writeLobbyState(events[1].data, lobby);
        events[2].data = game::message(game::MsgId::Snapshot);
        game::writeSnapshot(events[2].data, snap);
        link.update(events, 10.0, 0.016f);
    }

    // A few frames, world and HUD, the last one saved; the largest distance
    // of any built vertex from the boat point.
    float shoot(const std::string& name) {
        float farthest = 0;
        for (int i = 0; i < 3; ++i) {
            app.runTime = 4.0f + 0.016f * float(i);
            app.frameClock = 10.0 + app.runTime;
            render::Scene scene;
            app.buildScene(scene);
            const game::Vec2 boat = app.link->wreck.boatPoint;
            for (const auto& stream : app.world.streams)
                for (const render::Vertex& v : stream) {
                    const float d = std::isfinite(v.position.x + v.position.y + v.position.z)
                                        ? std::hypot(v.position.x - boat.x, v.position.z - boat.y)
                                        : std::numeric_limits<float>::infinity();
                    farthest = std::max(farthest, d);
                }
            app.frameList.clear();
            app.drawHud(app.frameList);
            scene.drawList = &app.frameList;
            if (i == 2) app.renderer.screenshotRequest = dir + "/" + name;
            testing::internal::CaptureStdout();
            app.renderer.drawFrame(app.window, scene);
            testing::internal::GetCapturedStdout();
            app.releaseScene(scene);
        }
        EXPECT_TRUE(app.renderer.lastScreenshotOk) << name;
        return farthest;
    }

    net::Session session{[] {
        net::Session::Config c;
        c.version = 1;
        return c;
    }()};
    App app;
    std::string dir;
};

TEST_F(HostileShots, ExtremeValuesDrawAsADiveTheGameCouldMake) {
    // An honest dive first: how far the world it builds reaches.
    game::Snapshot honest;
    honest.hostTime = 1.0;
    honest.diverState = game::DIVER_ON_BOTTOM;
    honest.rope = 15.0f;
    honest.hoseLength = 45.0f;
    honest.hoseSlack = 45.0f;
    honest.diverHeight = -15.0f;
    join(honest);
    const float reach = shoot("honest.png");

    const float big = std::numeric_limits<float>::max();
    game::Snapshot s;
    s.hostTime = 1.0;
    s.diverState = game::DIVER_ON_BOTTOM;
    s.items.resize(40);
    for (std::size_t i = 0; i < 255; ++i) s.basket.push_back(static_cast<std::uint8_t>(i % 2));
    s.air = s.pumpRate = s.airSupply = s.rope = s.hoseLength = s.hoseSlack = s.diveTime = big;
    s.airUse = s.diverHeight = -big;
    s.diverHeading = s.sharkHeading = big;
    s.rescueTimer = s.rescueProgress = s.sharkInterest = s.surgeTime = s.patchProgress = big;
    s.diverPos = {big, -big};
    s.sharkPos = {-big, big};
    s.ghosts.assign(100, game::Vec2{big, big});
    join(s);
    ASSERT_EQ(app.link->snapshot().hostTime, 1.0) << "the snapshot was taken";
    const float hostile = shoot("extreme.png");
    std::printf("world reach: honest %.1f m, extreme %.1f m\n", double(reach), double(hostile));
    // The diver, the shark and the ghosts are kept within 100 m of the boat
    // point on each axis, the hose's bend within its 45 m.
    EXPECT_LE(hostile, std::max(reach, 150.0f));
}

}  // namespace
