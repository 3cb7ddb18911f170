// The match's scene life and frame on the recording device: the default match scene requested,
// bound and drawn; an idle presentation drawing black with the HUD only; blue-screen mode; a
// scene file that cannot be had.
#include "match/event_bus.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "platform/tests/alert_capture.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "scene/world/world_view.h"
#include "tools/lib/scene_models.h"

#include <fstream>
#include <iterator>

namespace {

using namespace scene_test;

struct MatchFrameCounts {
    int idle = 0, hud = 0, overlay = 0, ui = 0, slow = 0;
} gMatchFrameCounts;

class MatchFrame : public SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        if (HasFatalFailure()) return;
        MatchEventBus::Clear();
        RM_resetMatchStateForTests();
        gMatchFrameCounts = MatchFrameCounts{};
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/match.scene");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        Tools::SceneSource source;
        std::string error;
        ASSERT_TRUE(Tools::parseSceneText(text, &source, &error)) << error;
        MemoryFiles::get().files["data/BEscene.cs"] = Tools::buildCompiledScene(source);
        for (auto& [name, bytes] : Tools::buildSceneModels())
            MemoryFiles::get().files[name] = bytes;
        RMMatchHooks hooks{};
        hooks.presentationIdle = [] { return gMatchFrameCounts.idle; };
        hooks.hudDrawFrame = [] { ++gMatchFrameCounts.hud; };
        hooks.uiRender = [] { ++gMatchFrameCounts.ui; };
        hooks.slowMachine = [] { return gMatchFrameCounts.slow; };
        hooks.pumpLoads = [] { MemoryFiles::get().pump(); };
        RM_setMatchHooks(&hooks);
        gWVWorld = WVWorld{};
        for (int i = 0; i < kWVPersonCount; ++i) {
            MATRIX_identity(&gWVWorld.player[i].transform);
            gWVWorld.player[i].bOnField = 1;
        }
        gWVWorld.allplayers.high = {-1.0f, 0.0f};
        // 100 units back from the people, looking at them.
        gWVWorld.general.camera = {0, 0, 100, 0, 0, 0, 0.6f, 1.0f, 40000.0f, 0, 0};
    }
    void TearDown() override {
        RM_leaveMatch();
        RM_setMatchHooks(nullptr);
        MatchEventBus::Clear();
        gWVWorld = WVWorld{};
        SceneFixture::TearDown();
    }
    void EnterMatch() {
        // No frame-rate text: the draws counted are the scene's.
        SettingsDatabase::Instance().SetInt("SGR_DISABLE_PERFORMANCE_STATS", 1);
        RM_initMatch();
        MemoryFiles::get().pump();
        RM_allLoaded();
    }
};

TEST_F(MatchFrame, TheDefaultSceneLoadsBindsAndDraws) {
    EnterMatch();
    const RMMatchState& state = RM_getMatchState();
    ASSERT_NE(state.scene, nullptr);
    EXPECT_EQ(state.reloadPlayers, 1);
    EXPECT_FALSE(SCENEBIND_isBuilt());
    EXPECT_EQ(state.safeFrame[0], 20.0f);
    EXPECT_EQ(state.safeFrame[2], SGR_getScreenWidth() - 40.0f);
    // The render configuration decides the stadium switches.
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/SKY_RENDER", 1);
    EXPECT_EQ(gWVWorld.stadium.nSkyEnable, 1);

    // The first frame reloads the players and draws the scene.
    rec::GetLog().clear();
    MatchRender(1);
    EXPECT_EQ(state.reloadPlayers, 0);
    EXPECT_EQ(gWVWorld.general.camera.fNearUsed, SGR_getDepthBits() < 24 ? 40.0f : 5.0f);
    EXPECT_EQ(gWVWorld.general.camera.fFarUsed, 25000.0f);
    EXPECT_GE(Draws(), size_t(kWVPersonCount));
    EXPECT_EQ(gMatchFrameCounts.hud, 1);
    EXPECT_EQ(gMatchFrameCounts.ui, 1);
    // Frame n is presented at the start of frame n + 1.
    EXPECT_EQ(Calls(rec::Op::Present).size(), 0u);
    rec::GetLog().clear();
    MatchRender(0);
    EXPECT_EQ(Calls(rec::Op::Present).size(), 1u);
    float fov = 0, nearPlane = 0, farPlane = 0;
    SGR_getProjection(&fov, &nearPlane, &farPlane);
    EXPECT_NEAR(fov, 0.6f * 57.2958f, 1e-3f);
    EXPECT_EQ(nearPlane, gWVWorld.general.camera.fNearUsed);

    // Hidden: the scene is not drawn; the HUD and UI still are. (The first hidden frame ends
    // the frame drawn before it.)
    RM_hideOverlays();
    MatchRender(1);
    rec::GetLog().clear();
    MatchRender(1);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(gMatchFrameCounts.hud, 4);
    RM_showOverlays();

    // The presentation pause hides the scene only on a slow machine.
    for (int slow : {0, 1}) {
        gMatchFrameCounts.slow = slow;
        MatchEventBus::Fire(184);
        EXPECT_EQ(state.hidden, slow);
        MatchEventBus::Fire(185);
        EXPECT_EQ(state.hidden, 0);
    }

    RM_leaveMatch();
    EXPECT_EQ(state.scene, nullptr);
    EXPECT_EQ(RMCONFIG_getRefreshCount(), 0);
}

// Before the presentation starts a frame is black with the HUD over it: no scene, no UI.
TEST_F(MatchFrame, AnIdlePresentationDrawsBlackWithTheHudOnly) {
    EnterMatch();
    gMatchFrameCounts.idle = 1;
    rec::GetLog().clear();
    MatchRender(1);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(gMatchFrameCounts.hud, 1);
    EXPECT_EQ(gMatchFrameCounts.ui, 0);
    EXPECT_EQ(RM_getMatchState().reloadPlayers, 1) << "the scene is not run";
    const std::vector<PlainVertex> quad = LastPlainVertices();
    ASSERT_FALSE(quad.empty());
    for (const PlainVertex& v : quad)
        EXPECT_EQ(v.colour, 0xFF000000u);
}

// Blue-screen mode: only the player passes, no sky, no net lighting, a blue clear.
TEST_F(MatchFrame, BlueScreenModeLeavesThePlayersPasses) {
    SettingsDatabase::Instance().SetInt("BLUESCREEN_MODE", 1);
    EnterMatch();
    SGSMScene* scene = RM_getMatchState().scene;
    ASSERT_NE(scene, nullptr);
    uint32_t expected = 0;
    for (const char* pass : {"MPre0", "MRend7", "MRend8"})
        expected |= 1u << SGSM_findNode(scene, pass);
    EXPECT_EQ(SGSM_getPassMask(scene), expected);
    EXPECT_EQ(gWVWorld.stadium.nSkyEnable, 0);
    EXPECT_EQ(gWVWorld.net[0].nLightType, -1);
    EXPECT_EQ(gWVWorld.net[1].nLightType, -1);
    // A pass the scene lacks changes nothing.
    RM_enableScenePass("NoSuchPass", 1);
    EXPECT_EQ(SGSM_getPassMask(scene), expected);
}

// A scene file that is not there: reported, the match runs and draws without a scene.
TEST_F(MatchFrame, AMissingSceneFileLeavesNoScene) {
    MemoryFiles::get().files.erase("data/BEscene.cs");
    platform_test::AlertCapture alerts;
    EnterMatch();
    EXPECT_TRUE(alerts.saw("could not be loaded"));
    EXPECT_EQ(RM_getMatchState().scene, nullptr);
    rec::GetLog().clear();
    MatchRender(1);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(gMatchFrameCounts.hud, 1);
}

} // namespace
