// The multi-view pass on the recording device: what each view draws (pass mask, viewport,
// who is on the field) for a disabled pass, a hidden and a shown picture-in-picture layout, a
// window too narrow to draw, and a scene that lacks the passes a set is bounded by.
#include "scene/overlay/overlay_layers.h"
#include "scene/overlay/view_camera.h"
#include "scene/sgsm/compiled_scene.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"

#include <cmath>

namespace {

struct OverlayDraw {
    uint32_t mask;
    int viewport;
    float x, y, width, height;
    int32_t managerOnField, playerOnField, ballRender;
    int currentView;
};
std::vector<OverlayDraw> gOverlayDraws;

void recordOverlayDraw(SGSMScene* scene) {
    OverlayDraw d{};
    d.mask = SGSM_getPassMask(scene);
    d.viewport = SGR_getViewportIndex();
    SGR_getViewportRect(d.viewport, &d.x, &d.y, &d.width, &d.height);
    d.managerOnField = gWVWorld.player[25].bOnField;
    d.playerOnField = gWVWorld.player[0].bOnField;
    d.ballRender = gWVWorld.ball.bRender;
    d.currentView = OVERLAY_getCurrentView();
    gOverlayDraws.push_back(d);
}

// Pass indices of the test scene.
enum : int {
    kMPre0,
    kMRend4,
    kMRend6,
    kMRend7,
    kMRend8,
    kMOverRend0,
    kTRend0,
    kGOverPre0,
    kGOver1
};
constexpr uint32_t bit(int i) {
    return 1u << i;
}
constexpr uint32_t kMainSet = 0x3F;                         // MPre0 .. MOverRend0
constexpr uint32_t kWindowSet = bit(kMPre0) | bit(kMRend7); // .. MRend7, less MRend4 and MRend6
constexpr uint32_t kOverSet = bit(kGOverPre0) | bit(kGOver1);

class OverlayLayers : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        scene_.passNames = {"MPre0",      "MRend4", "MRend6",    "MRend7", "MRend8",
                            "MOverRend0", "TRend0", "GOverPre0", "GOver1"};
        scene_.passMask = 0x1FF;
        for (WVPlayer& p : gWVWorld.player)
            p.bOnField = 1;
        gWVWorld.ball.bRender = 1;
        OverlayHooks hooks = OVERLAY_getHooks();
        hooks.drawPasses = &recordOverlayDraw;
        OVERLAY_setHooks(&hooks);
        OVERLAY_create();
        gOverlayDraws.clear();
    }
    void TearDown() override {
        OVERLAY_destroy();
        OVERLAY_setHooks(nullptr);
        RecordingScene::TearDown();
    }
    void Render() { OVERLAY_render(&scene_, 20.0f, 6000.0f); }
    SGSMScene scene_{};
};

TEST_F(OverlayLayers, DisabledPassDrawsTheSceneOnceWithItsOwnPasses) {
    OVERLAY_setEnabled(0);
    Render();
    ASSERT_EQ(gOverlayDraws.size(), 1u);
    EXPECT_EQ(gOverlayDraws[0].mask, 0x1FFu);
    EXPECT_EQ(gOverlayDraws[0].currentView, 0);
}

TEST_F(OverlayLayers, HiddenLayoutDrawsViewZeroOnlyThenTheOverlayPasses) {
    ASSERT_EQ(OVERLAY_getSelected(), 0);
    ASSERT_FALSE(OVERLAY_isVisible());
    Render();
    ASSERT_EQ(gOverlayDraws.size(), 2u);
    const OverlayDraw& main = gOverlayDraws[0];
    EXPECT_EQ(main.mask, kMainSet);
    EXPECT_EQ(main.viewport, 1);
    EXPECT_EQ((std::vector<float>{main.x, main.y, main.width, main.height}),
              (std::vector<float>{0, 51, 640, 365}));
    EXPECT_EQ(main.managerOnField, 1); // the window is not up: the manager stays in the picture
    EXPECT_EQ(gOverlayDraws[1].mask, kOverSet);
    EXPECT_EQ(gOverlayDraws[1].viewport, 0);
    EXPECT_EQ(scene_.passMask, 0x1FFu);
}

// The main view looks where the match camera looks: its target lands in the middle of the view,
// straight ahead (view space looks down -z), from any side of the pitch.
TEST_F(OverlayLayers, MainViewCameraLooksAtTheMatchCamerasTarget) {
    struct Case {
        float eye[3], target[3];
    } cases[] = {{{0, 900, -4000}, {0, 0, 0}},
                 {{2500, 600, 1200}, {300, 0, -800}},
                 {{-1800, 1500, 3000}, {-200, 40, 2000}}};
    for (const Case& c : cases) {
        // The camera's angles as the presentation takes them, from the target to the eye.
        const float dx = c.eye[0] - c.target[0], dy = c.eye[1] - c.target[1],
                    dz = c.eye[2] - c.target[2];
        WVCamera& camera = gWVWorld.general.camera;
        camera = WVCamera{};
        camera.x = c.eye[0], camera.y = c.eye[1], camera.z = c.eye[2];
        camera.heading = std::atan2(dx, dz);
        camera.pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
        camera.lens = 0.8f;
        OverlayViewCamera* view = OVERLAY_getCamera(0);
        ASSERT_NE(view, nullptr);
        view->Apply(0.0f);
        Matrix44 m;
        view->GetViewMatrix(&m);
        float v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = c.target[0] * m.m[0][j] + c.target[1] * m.m[1][j] + c.target[2] * m.m[2][j] +
                   m.m[3][j];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(v[0], 0.0f, distance * 1e-3f) << c.eye[0];
        EXPECT_NEAR(v[1], 0.0f, distance * 1e-3f) << c.eye[0];
        EXPECT_NEAR(v[2], -distance, distance * 1e-3f) << c.eye[0];
    }
}

TEST_F(OverlayLayers, WindowCameraDecidesTheMRend7Pass) {
    OVERLAY_showNow();
    // Until the manager code picks his camera, view group 1 looks through the turning test
    // camera, which leaves "MRend7" out.
    ASSERT_EQ(OVERLAY_getGroupMode(1), 2);
    struct Case {
        int mode;
        uint32_t mask;
    } cases[] = {{2, bit(kMPre0)}, {1, kWindowSet}, {5, kWindowSet}};
    for (const Case& c : cases) {
        gOverlayDraws.clear();
        OVERLAY_setGroupMode(1, c.mode);
        Render();
        ASSERT_EQ(gOverlayDraws.size(), 3u) << c.mode;
        EXPECT_EQ(gOverlayDraws[1].mask, c.mask) << c.mode;
    }
}

TEST_F(OverlayLayers, PictureInPictureShowsOnlyTheManagerInItsWindow) {
    OVERLAY_setGroupMode(1, 1);
    OVERLAY_showNow();
    Render();
    ASSERT_EQ(gOverlayDraws.size(), 3u);
    const OverlayDraw& main = gOverlayDraws[0];
    const OverlayDraw& window = gOverlayDraws[1];
    EXPECT_EQ(main.managerOnField, 0);
    EXPECT_EQ(main.playerOnField, 1);
    EXPECT_EQ(window.mask, kWindowSet);
    EXPECT_EQ(window.viewport, 2);
    EXPECT_EQ(window.currentView, 1);
    // Shown 160 wide and 100 high (the base is turned on its side), two pixels up for the border.
    EXPECT_EQ((std::vector<float>{window.x, window.y, window.width, window.height}),
              (std::vector<float>{56, 49, 160, 100}));
    EXPECT_EQ(
        (std::vector<int32_t>{window.managerOnField, window.playerOnField, window.ballRender}),
        (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(gOverlayDraws[2].mask, kOverSet);
    EXPECT_EQ(gWVWorld.player[25].bOnField, 1);
    EXPECT_EQ(gWVWorld.player[0].bOnField, 1);
    EXPECT_EQ(gWVWorld.ball.bRender, 1);
    EXPECT_EQ(OVERLAY_getCurrentView(), 0);
}

TEST_F(OverlayLayers, AWindowNarrowerThanTwoPixelsIsNotDrawn) {
    struct Case {
        float width;
        size_t draws;
    } cases[] = {{1.0f, 2u}, {2.0f, 3u}, {90.0f, 3u}};
    for (const Case& c : cases) {
        gOverlayDraws.clear();
        OVERLAY_select(4); // the banner layer: its window draws the 2-D pass alone
        OVERLAY_setRect(56.0f, 59.3f, c.width, 90.0f);
        OVERLAY_showNow();
        Render();
        ASSERT_EQ(gOverlayDraws.size(), c.draws) << c.width;
        if (c.draws == 3u) {
            EXPECT_EQ(gOverlayDraws[1].mask, bit(kTRend0)) << c.width;
        }
    }
}

TEST_F(OverlayLayers, MissingBoundaryPassesSwitchNothingOnInsteadOfEveryPass) {
    scene_.passNames = {"MPre0", "MRend4", "MRend7"};
    scene_.passMask = 0x7;
    OVERLAY_showNow();
    Render();
    // Each view draws with no pass on, and there is no overlay draw of every pass.
    ASSERT_EQ(gOverlayDraws.size(), 2u);
    for (const OverlayDraw& d : gOverlayDraws)
        EXPECT_EQ(d.mask, 0u);
    EXPECT_EQ(scene_.passMask, 0x7u);
}

TEST_F(OverlayLayers, ThreeViewRectanglesScaleWithTheScreenButTheTopStripKeepsItsSize) {
    OVERLAY_select(5);
    struct Case {
        float width, height;
        int view;
        OverlayRect rect;
    } cases[] = {
        {640, 480, 0, {256, 51, 384, 365, 0, 0, 0}},  {640, 480, 1, {-34, 116, 289, 300, 0, 0, 0}},
        {640, 480, 2, {-34, 51, 289, 64, 0, 0, 0}},   {1280, 960, 1, {-68, 232, 578, 600, 0, 0, 0}},
        {1280, 960, 2, {-68, 102, 289, 64, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SGR_settings().width = c.width;
        SGR_settings().height = c.height;
        OverlayRect r{};
        OVERLAY_getViewport(&r, c.view);
        EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height, r.hidden}),
                  (std::vector<int32_t>{c.rect.x, c.rect.y, c.rect.width, c.rect.height, 0}))
            << c.width << " view " << c.view;
    }
    SGR_settings().width = 640;
    SGR_settings().height = 480;
}

uint32_t gOverlayTestTicks = 0;
uint32_t overlayTestTicks() {
    return gOverlayTestTicks;
}
uint32_t overlayTestRate() {
    return 1000;
}

TEST_F(OverlayLayers, PanelSlidingOutKeepsDrawingUntilAlmostGone) {
    OverlayHooks hooks = OVERLAY_getHooks();
    hooks.ticks = &overlayTestTicks;
    hooks.rate = &overlayTestRate;
    OVERLAY_setHooks(&hooks);
    OVERLAY_select(1); // starts shown
    Render();
    ASSERT_EQ(gOverlayDraws.size(), 3u);
    OVERLAY_fadeOut();
    // A full slide takes a quarter second: 50 ms steps of 51.2 units.
    std::vector<size_t> draws;
    for (int frame = 0; frame < 6; ++frame) {
        gOverlayTestTicks += 50;
        gOverlayDraws.clear();
        Render();
        draws.push_back(gOverlayDraws.size());
    }
    EXPECT_EQ(draws, (std::vector<size_t>{3, 3, 3, 3, 2, 2}));
    // Layouts 1, 2 and 6 are one panel: the others faded with it.
    OVERLAY_select(6);
    EXPECT_FALSE(OVERLAY_isVisible());
}

} // namespace
