// The front-end viewer's own state: zoom and camera, its rectangle, turning by stick and mouse
// drag, loading once, and a face edit made before the scene is in.
#include "scene/people/fe_player_viewer.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int gViewerLoads = 0, gViewerFaces = 0;

class FEViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        gViewerLoads = gViewerFaces = 0;
        FEViewerHooks hooks{};
        hooks.loadScene = [](int) {
            ++gViewerLoads;
            return true;
        };
        hooks.applyFace = [](WVPlayer*, int) { ++gViewerFaces; };
        FEPLAYER_setHooks(&hooks);
    }
    void TearDown() override {
        FEPLAYER_shutdown();
        FEPLAYER_setHooks(nullptr);
        SettingsDatabase::Instance().ResetForTests();
    }
    static FEViewerInput idle() {
        FEViewerInput in{};
        for (int& a : in.axis2)
            a = 127;
        return in;
    }
};

TEST(FEViewerGeometry, ZoomRunsFromFullBodyToFaceAndTheRectangleNarrowsInWidescreen) {
    float y = 0, z = 0;
    FEPLAYER_cameraAt(0, &y, &z);
    EXPECT_FLOAT_EQ(y, -40.25f);
    EXPECT_FLOAT_EQ(z, -218.5f);
    FEPLAYER_cameraAt(24, &y, &z);
    EXPECT_NEAR(FEPLAYER_zoomFactor(24), 1.0f + std::sqrt(0.92f), 1e-5f);
    EXPECT_NEAR(z, -218.5f + 138.5f * 0.5f * FEPLAYER_zoomFactor(24), 1e-3f);
    EXPECT_FLOAT_EQ(FEPLAYER_zoomFactor(0), 0.0f);

    const FEViewerRect r = FEPLAYER_viewerRect(FEVIEWER_PLAYER, FEVIEWER_FULL_BODY, 640, 480, false);
    EXPECT_EQ(r.x, 358);
    EXPECT_EQ(r.y, 62);
    EXPECT_EQ(r.width, 249);
    EXPECT_EQ(r.height, 288);
    const FEViewerRect wide = FEPLAYER_viewerRect(FEVIEWER_PLAYER, FEVIEWER_FULL_BODY, 640, 480, true);
    EXPECT_EQ(wide.x, int(320.0f + 38.0f * 0.7494145f));
    EXPECT_EQ(wide.width, 2 + int(0.7494145f * 249.0f));
    EXPECT_EQ(FEPLAYER_viewerRect(FEVIEWER_MANAGER, FEVIEWER_FACE, 640, 480, false).x, 366);
}

TEST_F(FEViewer, ItLoadsOnceAndAFaceEditBeforeLoadingWaitsForTheFirstFrame) {
    FEPLAYER_updatePlayerFace(&gWVWorld.player[0], 0);
    EXPECT_TRUE(FEPLAYER_facePending());
    EXPECT_EQ(gViewerFaces, 0);
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    EXPECT_EQ(gViewerLoads, 1);
    FEPLAYER_frame(640, 480, idle());
    EXPECT_EQ(gViewerFaces, 1);
    EXPECT_FALSE(FEPLAYER_facePending());
    FEPLAYER_updatePlayerFace(&gWVWorld.player[0], 0);
    EXPECT_EQ(gViewerFaces, 2) << "once loaded, at once";

    // Without a scene loader the viewer says so and is not shown.
    FEPLAYER_shutdown();
    FEPLAYER_setHooks(nullptr);
    EXPECT_FALSE(FEPLAYER_init(FEVIEWER_PLAYER));
    EXPECT_FALSE(FEPLAYER_isLoaded());
}

TEST_F(FEViewer, StickAndMouseTurnThePersonUnlessRotationIsOff) {
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    FEViewerInput in = idle();
    FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_rotation(), 355) << "-5 wrapped";
    in.connected[2] = true;
    in.axis2[2] = 255; // full right: 5 degrees a frame
    FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_rotation(), 0);
    in.connected[2] = false;

    // A drag that starts inside the rectangle turns by 360 degrees per rectangle width.
    const auto pointer = [](int px) { return px * 2047 / 640 + 1; };
    in.button = true;
    in.pointerX = pointer(400);
    in.pointerY = 200 * 2047 / 480;
    FEPLAYER_frame(640, 480, in);
    in.pointerX = pointer(400 + 249 / 4);
    FEPLAYER_frame(640, 480, in);
    EXPECT_NEAR(FEPLAYER_rotation(), 90, 2);
    const int turned = FEPLAYER_rotation();
    in.pointerX = pointer(20); // outside: the angle stays
    FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_rotation(), turned);
    in.button = false;
    FEPLAYER_frame(640, 480, in);

    SettingsDatabase::Instance().SetInt("GUI/DONOTROTATE", 1);
    in.connected[0] = true;
    in.axis2[0] = 0;
    FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_rotation(), turned);

    // Face mode zooms in a step a frame up to the face, full body back out.
    FEPLAYER_setViewMode(FEVIEWER_FACE);
    for (int i = 0; i < 40; ++i)
        FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_zoomIndex(), kFEViewerZoomSteps - 1);
    FEPLAYER_setViewMode(FEVIEWER_FULL_BODY);
    FEPLAYER_frame(640, 480, in);
    EXPECT_EQ(FEPLAYER_zoomIndex(), kFEViewerZoomSteps - 2);
}

// The viewer's default person, the manager's kit, and a restore that brings back the record as
// the default fill left it.
TEST_F(FEViewer, TheDefaultPersonIsSavedAndARestoreBringsItBack) {
    gWVWorld = WVWorld{};
    WVPlayer& player = gWVWorld.player[0];
    FEPLAYER_initViewerRecord(&player);
    EXPECT_EQ(player.bPortraFace, 1);
    EXPECT_EQ(player.headMorphInfo.nNumHeadMorphWeights, kWVHeadMorphWeights);
    EXPECT_EQ(player.headMorphInfo.skinToneMod, 1);
    EXPECT_EQ(player.nHeadTypeID, -1);
    EXPECT_EQ(player.nJerseyNumber, 1);
    EXPECT_EQ(player.nKitIndex, WV_KIT_HOME);
    EXPECT_EQ(player.bHandsEnabled, 1);
    EXPECT_EQ(player.bRCollar, 1) << "collar style 1";
    EXPECT_FLOAT_EQ(player.fVerticalScale, 1.0f);

    WVPlayer& manager = gWVWorld.player[1];
    manager.nSlot = 3;
    FEPLAYER_initViewerRecord(&manager);
    EXPECT_EQ(manager.nKitIndex, WV_KIT_MANAGER);
    EXPECT_EQ(manager.iRenderingKit, 20);

    FEPLAYER_initViewerRecord(&player);
    ASSERT_TRUE(FEPLAYER_init(FEVIEWER_PLAYER));
    player.nJerseyNumber = 42;
    player.nHeadTypeID = 7;
    FEPLAYER_requestRestore();
    FEPLAYER_frame(640, 480, idle());
    EXPECT_EQ(player.nJerseyNumber, 1);
    EXPECT_EQ(player.nHeadTypeID, -1);
    EXPECT_EQ(gViewerFaces, 1) << "the face is shown again";
}

// The shutdown native leaves the viewer's person of average build for the next screen: a tall,
// heavy edit does not outlive the viewer.
TEST_F(FEViewer, TheShutdownNativeLeavesAnAverageBuildAndTheViewerDown) {
    ASSERT_TRUE(FEPLAYER_nativeInit3DPlayer());
    WVPlayer& r = gWVWorld.player[0];
    r.nHeightCm = 201;
    r.nWeightKg = 110;
    PLAYERSCALE_computeBodyScale(&r);
    const float tall = r.fVerticalScale;
    FEPLAYER_nativeShutdown3DPlayer();
    EXPECT_EQ(r.nHeightCm, 180);
    EXPECT_EQ(r.nWeightKg, 75);
    EXPECT_LT(r.fVerticalScale, tall);
    EXPECT_NEAR(r.fVerticalScale, 1.0f, 0.05f);
    EXPECT_FALSE(FEPLAYER_isInitialised());
    // Without a scene loader the natives say the viewer cannot be shown.
    FEPLAYER_setHooks(nullptr);
    EXPECT_FALSE(FEPLAYER_nativeInit3DManager());
}

} // namespace
