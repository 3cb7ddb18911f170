// The goal nets and the rain drawn through their scene entry points on the recording device.
#include "gfx/particle/particle_system.h"
#include "image/shape.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "scene/core/debug_camera.h"
#include "scene/core/match_render.h"
#include "scene/core/rm_config.h"
#include "scene/rm/flags_sideline.h"
#include "scene/rm/net_draw.h"
#include "scene/rm/net_manager.h"
#include "scene/rm/net_spring.h"
#include "scene/rm/particles_fx.h"
#include "scene/rm/rain_drops.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace rec = port::gpu::recording;

int32_t gEnvDrawTick = 0;
int32_t envDrawTick() {
    return gEnvDrawTick;
}

struct EnvDrawHit {
    float velocity[3];
    float position[3];
    int32_t part;
};

class EnvDrawTest : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SGSM_createTexturePoolOfSize(1 << 20));
        ASSERT_TRUE(SGSM_initImmediateBatch());
        MatchEventBus::Clear();
        AI::FIELD_reset();
        RM_resetMatchStateForTests();
        RMCONFIG_clearRefresh();
        gWVWorld = WVWorld{};
        gWVWorld.net[0].bEnable = gWVWorld.net[1].bEnable = 1;
        gWVWorld.pitch.fFieldWidth = 3200.0f;
        gWVWorld.pitch.fFieldLength = 5000.0f;
        gEnvDrawTick = 0;
        StadiumHooks hooks{};
        hooks.loopTick = &envDrawTick;
        STADIUM_setHooks(&hooks);
        lookDownFrom(7000.0f);
        SGR_beginFrame(1);
    }
    void TearDown() override {
        RMNET_purge(nullptr, nullptr);
        RMRAIN_purge(nullptr, nullptr);
        RMFLAG_reset();
        RMPARTICLEFX_leave();
        STADIUM_setHooks(nullptr);
        MatchEventBus::Clear();
        RMCONFIG_clearRefresh();
        SGSM_destroyAllDrawArrays();
        SGSM_releaseImmediateBatch();
        SGSM_destroyTexturePool();
        RecordingScene::TearDown();
    }
    // The camera at an eye point; heading 0 looks down the pitch towards -z, pitch 90 straight
    // down. Visibility is tested against the frame's main viewport.
    static void Look(float pitch, float heading, float x, float y, float z) {
        SGR_setProjection(60.0f, 20.0f, 25000.0f);
        Matrix44 view;
        CAMERA_buildViewMatrix(&view, pitch, heading, 0.0f, x, y, z);
        SGR_setViewMatrix(&view);
    }
    static void lookDownFrom(float height) { Look(90.0f, 0.0f, 0.0f, height, 0.0f); }
    // A group holding the one page "nett".
    TexturePage* NetTexture() {
        Tools::FshImage im;
        im.name = "nett";
        im.type = SHAPE_565;
        im.width = im.height = 8;
        im.text = "TXLY,nett,1,0,0,0,1,0";
        im.pixels.assign(8 * 8 * 2, 0xFF);
        im.metalBin = 64;
        std::string error;
        EXPECT_TRUE(Tools::buildFsh({im}, &file_, &error)) << error;
        const TexturePageFile f{file_.data(), file_.size()};
        TextureGroup* group = SGSM_createTexturePages("net", 0, 1, &f);
        return group ? SGSM_findPageById(group, SGSM_fourCC("nett")) : nullptr;
    }
    static void Hit(float z) {
        const EnvDrawHit hit = {{3.0f, 2.0f, z > 0 ? 30.0f : -30.0f}, {20.0f, 60.0f, z}, 4};
        MatchEventBus::Fire(69, &hit);
    }
    static int NetDraws() {
        int n = 0;
        for (const std::string& call : Calls(rec::Op::DrawPrimitive))
            n += call.find(",256)") != std::string::npos ? 1 : 0;
        return n;
    }
    // The largest distance of a drawn corner from where the spring net's particle rests.
    static float DrawnOffset() {
        const NetMesh::Tables& mesh = NetMesh::Build();
        const float* rest = RMNET_getRestShape();
        const float* drawn = RMNET_getDrawnPositions();
        float most = 0.0f;
        for (int c = 0; c < NetMesh::kCorners; ++c) {
            const float* p = rest + 3 * mesh.corners[c];
            const float* v = drawn + 4 * c;
            most = std::max(
                {most, std::fabs(v[0] - p[0]), std::fabs(v[1] - p[1]), std::fabs(v[2] + p[2])});
        }
        return most;
    }
    std::vector<uint8_t> file_;
};

// Resting nets are the scene's static models; a hit hides them, draws the spring net at both
// ends from its moving nodes, and after five seconds the static models come back.
TEST_F(EnvDrawTest, AHitDrawsTheSpringNetAtBothEndsUntilItRestsAgain) {
    RMNET_initWithTexture(NetTexture());
    ASSERT_NE(RMNET_getDrawArray(), nullptr);
    EXPECT_EQ(MatchEventBus::HandlerCount(69), 1);
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 0);
    EXPECT_FLOAT_EQ(DrawnOffset(), 0.0f);

    Hit(AI::FIELD_get().halfLength + 40.0f);
    gEnvDrawTick = 1;
    rec::GetLog().clear();
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 2);
    EXPECT_EQ(gWVWorld.net[0].bEnable, 0);
    EXPECT_EQ(gWVWorld.net[1].bEnable, 0);
    EXPECT_EQ(RM_getMatchState().reloadPlayers, 1) << "the scene refreshes its static nets";
    EXPECT_GT(DrawnOffset(), 1.0f);

    // From the centre spot towards the near goal: the far net is behind the camera.
    Look(0.0f, 0.0f, 0.0f, 100.0f, 0.0f);
    rec::GetLog().clear();
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 1);
    lookDownFrom(7000.0f);

    int frames = 0;
    while (RMNET_getActivityTime() > 0.0f && frames < 400) {
        gEnvDrawTick += 1;
        RMNET_render(nullptr, nullptr);
        ++frames;
    }
    EXPECT_GE(frames, 290);
    EXPECT_EQ(gWVWorld.net[0].bEnable, 1);
    EXPECT_LT(DrawnOffset(), 1.0f) << "settled back";
    rec::GetLog().clear();
    gEnvDrawTick += 1;
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 0);
}

// Without the net texture there is no draw array: the immediate batch draws both nets, the far
// one mirrored, from the spring net itself.
TEST_F(EnvDrawTest, WithoutTheNetTextureTheImmediateBatchDrawsBothNets) {
    RMNET_initWithTexture(nullptr);
    ASSERT_EQ(RMNET_getDrawArray(), nullptr);
    Hit(-(AI::FIELD_get().halfLength + 40.0f));
    gEnvDrawTick = 1;
    rec::GetLog().clear();
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 0);
    const std::vector<PlainVertex> v = LastPlainVertices();
    ASSERT_FALSE(v.empty());
    const float D = AI::FIELD_get().halfLength - 4.8f;
    float nearest = 1e9f, farthest = -1e9f;
    for (const PlainVertex& p : v) {
        nearest = std::min(nearest, p.z);
        farthest = std::max(farthest, p.z);
    }
    EXPECT_LT(nearest, -D) << "the mirrored net lies behind the near goal line";
    EXPECT_GT(farthest, D);
    // Purged: a late hit reaches no net and nothing is drawn.
    RMNET_purge(nullptr, nullptr);
    Hit(AI::FIELD_get().halfLength + 40.0f);
    rec::GetLog().clear();
    RMNET_render(nullptr, nullptr);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitiveUP).empty());
}

// Disabled physics: the static models alone, no handler, nothing drawn.
TEST_F(EnvDrawTest, DisabledNetPhysicsLeavesTheStaticModels) {
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS", 1);
    RMNET_init(nullptr, nullptr);
    EXPECT_EQ(MatchEventBus::HandlerCount(69), 0);
    Hit(AI::FIELD_get().halfLength + 40.0f);
    rec::GetLog().clear();
    RMNET_render(nullptr, nullptr);
    EXPECT_EQ(NetDraws(), 0);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitiveUP).empty());
    EXPECT_EQ(gWVWorld.net[0].bEnable, 1);
}

void envDrawRainSettings(int drops) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("RMCONFIG_DATA/RMRAIN_ENABLED", 1);
    s.SetInt("RMCONFIG_DATA/RMRAIN_NUM_DROPS", drops);
    s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_X", 2);
    s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_Y", 1);
    s.SetInt("RMCONFIG_DATA/RMRAIN_REGIONS_Z", 2);
    s.SetInt("OPTIONS/WEATHER", 1);
}

// The rain draws its active streaks once into every visible box, and a render configuration
// reload rebuilds it without filling the draw-array registry.
TEST_F(EnvDrawTest, RainDrawsItsStreaksIntoEveryVisibleBox) {
    envDrawRainSettings(1000);
    RMRAIN_init(nullptr, nullptr);
    ASSERT_EQ(RMRAIN_get().built, 1);
    EXPECT_EQ(RMCONFIG_getRefreshCount(), 1);
    rec::GetLog().clear();
    RMRAIN_render(nullptr, nullptr);
    EXPECT_EQ(RMRAIN_get().activeDrops, 50);
    std::vector<std::string> lines;
    for (const std::string& call : Calls(rec::Op::DrawPrimitive))
        if (call.rfind("DrawPrimitive(2,", 0) == 0) lines.push_back(call);
    ASSERT_EQ(lines.size(), 4u) << "four boxes, all in view";
    EXPECT_NE(lines[0].find(",50)"), std::string::npos);

    // Looking towards the near end from a little inside it: the two boxes over the far half lie
    // more than their radius behind the camera.
    Look(0.0f, 0.0f, 0.0f, 100.0f, -1100.0f);
    rec::GetLog().clear();
    gEnvDrawTick = 2;
    RMRAIN_render(nullptr, nullptr);
    EXPECT_EQ(Calls(rec::Op::DrawPrimitive).size(), 2u);

    const int arrays = SGSM_drawArrayCount();
    for (int i = 0; i < 3; ++i)
        RMRAIN_rebuild();
    EXPECT_EQ(SGSM_drawArrayCount(), arrays);

    // Dry weather: nothing built, nothing drawn.
    RMRAIN_purge(nullptr, nullptr);
    SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
    RMRAIN_init(nullptr, nullptr);
    rec::GetLog().clear();
    RMRAIN_render(nullptr, nullptr);
    EXPECT_EQ(RMRAIN_get().built, 0);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitive).empty());
}

// A flag node stands for one slot of the world record: it stands at its placed spot, and while
// flags animate in play its wave follows the loop's tick; a change of whether they animate asks
// the scene to refresh.
TEST_F(EnvDrawTest, FlagNodesStandAtTheirSlotsAndWaveWithTheTick) {
    const SideLineElement entries[2] = {{100.0f, 0.0f, -2000.0f, 1, 1.0f},
                                        {-300.0f, 50.0f, 2000.0f, 2, 0.5f}};
    SLE_place(entries, 2);
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE", 100);
    RMFLAG_setupPercentage();
    WVSmallFlag* home = &gWVWorld.smallFlags.aFlag[0][0];
    WVSmallFlag* away = &gWVWorld.smallFlags.aFlag[1][0];
    ASSERT_EQ(home->nWhichFlag, 1);
    RMFLAG_init(nullptr, home);
    RMFLAG_init(nullptr, away);
    EXPECT_EQ(home->transform.m[3][0], 100.0f);
    EXPECT_EQ(home->transform.m[3][2], -2000.0f);
    EXPECT_EQ(away->transform.m[3][1], 50.0f);
    EXPECT_EQ(gWVWorld.smallFlags.renderFlags, 1);
    const int variant = RMFLAG_placement(0, 0).variant;
    ASSERT_GE(variant, 0);
    ASSERT_LE(variant, 2);

    // Not animating in play: the flags stop, and the scene is asked to refresh once.
    RM_resetMatchStateForTests();
    RMFLAG_preRender(nullptr, home);
    EXPECT_EQ(gWVWorld.smallFlags.renderFlags, 0);
    EXPECT_EQ(RM_getMatchState().reloadPlayers, 1);
    SettingsDatabase::Instance().SetInt("RMCONFIG_DATA/FLAG_ANIMATION_DURING_GAMEPLAY", 1);
    const float before = RMFLAG_advanceWave(1, variant, gEnvDrawTick);
    gEnvDrawTick += 3;
    RMFLAG_preRender(nullptr, home);
    EXPECT_EQ(gWVWorld.smallFlags.renderFlags, 1);
    static const float kSpeeds[3] = {0.3f, 0.5666667f, 0.8333333f};
    EXPECT_NEAR(std::fmod(RMFLAG_advanceWave(1, variant, gEnvDrawTick) - before + 101.0f, 101.0f),
                3.0f * kSpeeds[variant], 1e-3f);
    // A record that is none of the world's slots is left alone.
    WVSmallFlag stray{};
    RMFLAG_init(nullptr, &stray);
    RMFLAG_preRender(nullptr, &stray);
    EXPECT_EQ(stray.transform.m[3][3], 0.0f);
}

} // namespace

namespace {

int32_t gEnvFxCameraEvent = 0;
int32_t envFxCameraEvent() {
    return gEnvFxCameraEvent;
}

// The default data set's effects drawn: the warm-up fills the standing effects, pass 1 draws the
// categories that have particles, camera events hide the stadium's lights and glints, and the
// floodlight file gives a flare at every white floodlight.
TEST_F(EnvDrawTest, ParticleEffectsWarmUpAndDrawTheirPasses) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "pitchside_env_draw_fx";
    std::filesystem::remove_all(out);
    ASSERT_TRUE(Tools::buildEffectsFiles(PITCHSIDE_SOURCE_DIR "/data", out.c_str(), {7}));
    std::ifstream in(out / "data" / "fx07.big", std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream flr(out / "data" / "flr07.loc", std::ios::binary);
    const std::string lights((std::istreambuf_iterator<char>(flr)),
                             std::istreambuf_iterator<char>());
    std::filesystem::remove_all(out);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(RMPARTICLEFX_parseFloodlights(lights.data(), lights.size()), 3)
        << "three floodlights of a kind at most";

    // Switched off: no effects at all.
    EXPECT_FALSE(RMPARTICLEFX_initFromArchive(7, image.data(), image.size()));
    SettingsDatabase::Instance().SetInt("PARTICLES", 1);
    ASSERT_TRUE(RMPARTICLEFX_initFromArchive(7, image.data(), image.size()));
    EXPECT_EQ(RMPARTICLEFX_category(4).emitters.size(), 3u) << "one flare a white floodlight";

    StadiumHooks hooks{};
    hooks.loopTick = &envDrawTick;
    hooks.cameraLastEvent = &envFxCameraEvent;
    STADIUM_setHooks(&hooks);
    gEnvFxCameraEvent = 7; // a replay camera: nothing hidden
    rec::GetLog().clear();
    RMPARTICLEFX_renderPass1(nullptr, nullptr);
    const size_t all = Calls(rec::Op::DrawIndexedPrimitive).size();
    EXPECT_GE(all, 3u) << "haze, lights and flares after the warm-up";
    EXPECT_GT(RMPARTICLEFX_category(1).system->extension.liveCount, 0u);

    // Camera event 0 hides every category that hides during camera events.
    gEnvFxCameraEvent = 0;
    rec::GetLog().clear();
    RMPARTICLEFX_renderPass1(nullptr, nullptr);
    EXPECT_EQ(Calls(rec::Op::DrawIndexedPrimitive).size(), 1u) << "the haze alone";

    // The time step follows the tick and is capped; the first frame has none.
    gEnvDrawTick = 10;
    RMPARTICLEFX_updateTimeStep();
    EXPECT_EQ(RMPARTICLEFX_getTimeStep(), 0.0f);
    gEnvDrawTick += 2;
    RMPARTICLEFX_updateTimeStep();
    EXPECT_NEAR(RMPARTICLEFX_getTimeStep(), 2 * 0.016683351f, 1e-6f);
    gEnvDrawTick += 100;
    RMPARTICLEFX_updateTimeStep();
    EXPECT_FLOAT_EQ(RMPARTICLEFX_getTimeStep(), 0.08f);

    // Disabled: the scene's pass draws nothing. Leaving frees everything.
    RMPARTICLEFX_leave();
    rec::GetLog().clear();
    RMPARTICLEFX_render(1);
    EXPECT_TRUE(Calls(rec::Op::DrawIndexedPrimitive).empty());
    EXPECT_EQ(RMPARTICLEFX_category(4).emitters.size(), 0u);
}

} // namespace
