// The stadium managers' drawing passes on the recording device.
#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/grass.h"
#include "scene/stadium/screen_fx.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/screen_rect.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stadium_render_test {

namespace rec = port::gpu::recording;

class StadiumPasses : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        if (HasFatalFailure()) return;
        gWVWorld = WVWorld{};
        gWVWorld.pitch.fFieldWidth = 3200.0f;
        gWVWorld.pitch.fFieldLength = 5000.0f;
        RMSCREENFX_resetState();
        RMGRASS_resetForTests();
        STADIUM_setHooks(nullptr);
        ASSERT_TRUE(SGSM_initImmediateBatch());
    }
    void TearDown() override {
        RMGRASS_resetForTests();
        SGSM_releaseImmediateBatch();
        RecordingScene::TearDown();
    }
    struct TexturedVertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    static std::vector<TexturedVertex> LastTexturedVertices() {
        const std::vector<uint8_t>& bytes = rec::LastUpVertices();
        std::vector<TexturedVertex> out(bytes.size() / sizeof(TexturedVertex));
        if (!out.empty())
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(TexturedVertex));
        return out;
    }
};

TEST_F(StadiumPasses, TheSkyGradientRunsFromTheTopColourToTheBottomColour) {
    ScreenFxState& s = RMSCREENFX_state();
    s.skyGradient = {{1, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0}};
    gWVWorld.general.nLightingType = 0;
    RMSCREENFX_renderSkyFog(nullptr, nullptr);
    const std::vector<PlainVertex> v = LastPlainVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, 0x40302010u);
    EXPECT_EQ(v[2].colour, 0x80706050u);
    EXPECT_EQ(v[5].colour, 0x80706050u);
    // Lighting kind 1 never draws it.
    gWVWorld.general.nLightingType = 1;
    rec::GetLog().clear();
    RMSCREENFX_renderSkyFog(nullptr, nullptr);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitiveUP).empty());
}

// The gradient goes down before the stadium and the people: a depth write from its screen quad
// would sit in front of the whole scene and hide it.
TEST_F(StadiumPasses, TheSkyGradientLeavesTheDepthBufferAlone) {
    gWVWorld.general.nLightingType = 0;
    SGSM_setZWrite(1);
    rec::GetLog().clear();
    RMSCREENFX_renderSkyFog(nullptr, nullptr);
    int depthWrite = -1; // the value in force at the draw (-1: never set)
    bool drawn = false;
    for (const rec::Call& c : rec::GetLog().calls) {
        if (c.op == rec::Op::SetRenderState && c.args[0] == port::gpu::RS_ZWRITEENABLE)
            depthWrite = int(c.args[1]);
        if (c.op == rec::Op::DrawPrimitiveUP) {
            drawn = true;
            EXPECT_EQ(depthWrite, 0) << "the gradient's quad writes depth";
        }
    }
    EXPECT_TRUE(drawn);
}

TEST_F(StadiumPasses, TheFullScreenPassDrawsWhatIsSwitchedOn) {
    RMSCREENFX_render(nullptr, nullptr);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitiveUP).empty()); // grain off, no colour quad
    RMSCREENFX_state().filmGrain.words[0] = 1;
    RMSCREENFX_setColourQuadEnabled(1);
    rec::GetLog().clear();
    RMSCREENFX_render(nullptr, nullptr);
    EXPECT_EQ(Calls(rec::Op::DrawPrimitiveUP).size(), 2u);
    const std::vector<PlainVertex> quad = LastPlainVertices();
    ASSERT_EQ(quad.size(), 6u);
    EXPECT_EQ(quad[0].colour >> 24, 0x32u); // the colour quad's start alpha
    RMSCREENFX_setColourQuadEnabled(0);
}

TEST_F(StadiumPasses, GrassDrawsSixShellsOfTheVisiblePitch) {
    RMGRASS_init(nullptr, nullptr);
    ASSERT_TRUE(RMGRASS_isEnabled());
    SGR_setProjection(60.0f, 20.0f, 10000.0f);
    // From 300 up over the centre spot, looking straight down.
    Matrix44 view{};
    view.m[0][0] = 1.0f;
    view.m[1][2] = 1.0f;  // world y goes to view z: the eye looks down -y
    view.m[2][1] = -1.0f; // world z goes to view -y
    view.m[3][2] = -300.0f;
    view.m[3][3] = 1.0f;
    SGR_setViewMatrix(&view);
    rec::GetLog().clear();
    RMGRASS_render(nullptr, nullptr);
    ASSERT_EQ(Calls(rec::Op::DrawPrimitiveUP).size(), 1u);
    const std::vector<TexturedVertex> v = LastTexturedVertices();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.size() % (3 * kGrassShells), 0u);
    EXPECT_NEAR(v.front().y, 0.6f, 1e-5f);
    EXPECT_NEAR(v.back().y, 1.6f, 1e-5f);
    RMGRASS_purge(nullptr, nullptr);
    // Purged: nothing more is drawn.
    rec::GetLog().clear();
    RMGRASS_render(nullptr, nullptr);
    EXPECT_TRUE(Calls(rec::Op::DrawPrimitiveUP).empty());
}

} // namespace stadium_render_test
