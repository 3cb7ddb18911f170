// The scene-graph renderer's frame and view side on the recording device: projection and
// aspect, 2-D mode, the frame bracket and its clear, the safe-frame outline, the frame rate and
// the graphics library's small-object allocations.
#include "gfx/core/cage.h"
#include "gfx/device/viewport.h"
#include "port/os/clock.h"
#include "scene/tests/recording_scene.h"

#include <cmath>

namespace {

using scene_test::rec::Op;

class SceneFrame : public scene_test::RecordingScene {};

TEST_F(SceneFrame, WidescreenProjectionStoresTheWidenedFieldOfView) {
    SGR_setWidescreen(1);
    SGR_setProjection(22.5f, 20.0f, 17500.0f);
    float fov = 0.0f, nearPlane = 0.0f, farPlane = 0.0f;
    SGR_getProjection(&fov, &nearPlane, &farPlane);
    EXPECT_NEAR(fov, 29.71f, 0.01f);
    EXPECT_EQ(nearPlane, 20.0f);
    EXPECT_EQ(farPlane, 17500.0f);
    // The vertical field of view is the one 4:3 gives with 22.5 degrees across.
    const float verticalHalfTan = std::tan(22.5f * 3.14159265f / 360.0f) * 0.75f;
    Matrix44 p;
    SGR_getProjectionMatrix(&p);
    EXPECT_NEAR(p.m[1][1], 1.0f / verticalHalfTan, 1e-3f);
    EXPECT_NEAR(p.m[0][0], p.m[1][1] * 9.0f / 16.0f, 1e-3f);
    EXPECT_EQ(p.m[2][3], -1.0f);
    EXPECT_NEAR(SGR_settings().focalPixels, 480.0f / (2.0f * verticalHalfTan), 0.01f);
    EXPECT_NEAR(SGR_getViewport(0)->GetFieldOfView(), 29.71f, 0.01f);
    EXPECT_NEAR(SGR_getViewport(0)->GetAspect(), 16.0f / 9.0f, 1e-5f);
}

TEST_F(SceneFrame, AspectFollowsTheSelectedViewportAndWidescreen) {
    SGR_setViewportRect(1, 320.0f, 240.0f, 0.0f, 0.0f);
    SGR_setViewportRect(2, 400.0f, 100.0f, 10.0f, 10.0f);
    struct Case {
        int viewport, widescreen;
        float aspect;
    } cases[] = {{0, 0, 4.0f / 3.0f},  {0, 1, 16.0f / 9.0f}, {1, 0, 4.0f / 3.0f},
                 {1, 1, 16.0f / 9.0f}, {2, 0, 4.0f},         {2, 1, 16.0f / 3.0f}};
    for (const Case& c : cases) {
        SGR_setWidescreen(c.widescreen);
        SGR_selectViewport(c.viewport);
        EXPECT_EQ(SGR_getViewportIndex(), c.viewport);
        EXPECT_NEAR(SGR_getAspect(), c.aspect, 1e-5f) << c.viewport << " " << c.widescreen;
    }
    // Beyond the screen's top left: drawn clipped to 150 x 300, shaped as the 200 x 400 asked.
    SGR_setViewportRect(2, 200.0f, 400.0f, -50.0f, -100.0f);
    SGR_setWidescreen(0);
    EXPECT_NEAR(SGR_getAspect(), 0.5f, 1e-5f);
    SGR_setWidescreen(1);
    EXPECT_NEAR(SGR_getAspect(), 2.0f / 3.0f, 1e-5f);
}

TEST_F(SceneFrame, TwoDimensionalModeChangesOnlyWhenSwitched) {
    SGR_beginFrame(1);
    scene_test::rec::GetLog().clear();
    SGR_set2DMode(1);
    // The change reaches the device at once: the viewport ends and begins again.
    EXPECT_FALSE(Calls(Op::SetViewport).empty());
    EXPECT_TRUE(SGR_getViewport(0)->IsOrthographic());
    const Matrix44* view = SGR_getViewport(0)->GetViewMatrix();
    EXPECT_EQ(view->m[3][0], -0.5f);
    EXPECT_EQ(view->m[3][1], -0.5f);
    scene_test::rec::GetLog().clear();
    SGR_set2DMode(1);
    EXPECT_TRUE(scene_test::rec::GetLog().calls.empty());
    SGR_set2DMode(0);
    EXPECT_FALSE(SGR_getViewport(0)->IsOrthographic());
    SGR_endFrame();
}

TEST_F(SceneFrame, FrameBeginsAndEndsOnceWithItsClearColourAndFlags) {
    SGR_setClearColour(1.0f, 0.5f, 0.0f);
    SGR_beginFrame(1);
    SGR_beginFrame(1);
    // The device reports the stencil operations of stencil shadows, so an 8-bit stencil
    // buffer was chosen: target, depth and stencil are cleared.
    EXPECT_EQ(SGR_settings().stencilBits, 8);
    EXPECT_EQ(Calls(Op::Clear), std::vector<std::string>{"Clear(0,7,0xffff8000,1,0)"});
    SGR_endFrame();
    SGR_endFrame();
    EXPECT_EQ(Calls(Op::Present).size(), 1u);
    EXPECT_EQ(SGR_getFramesPresented(), 1u);
    // A frame without clear clears nothing.
    scene_test::rec::GetLog().clear();
    SGR_beginFrame(0);
    SGR_endFrame();
    EXPECT_TRUE(Calls(Op::Clear).empty());
    EXPECT_EQ(Calls(Op::Present).size(), 1u);
}

TEST_F(SceneFrame, FirstFrameRateIsZeroNotInfinite) {
    port::useManualClock();
    SGR_shutdown();
    SGSM_setWindow(window_);
    ASSERT_TRUE(SGR_init()); // the frame timer starts on the manual clock
    port::manualClockAdvance(20'000'000);
    SGR_beginFrame(1);
    SGR_endFrame();
    EXPECT_EQ(SGR_getFps(), 0.0f);
    port::manualClockAdvance(25'000'000);
    SGR_beginFrame(1);
    SGR_endFrame();
    // The displayed rate lags one frame: the first frame took 20 ms.
    EXPECT_NEAR(SGR_getFps(), 50.0f, 0.01f);
    port::setClockSource(nullptr);
}

TEST_F(SceneFrame, SafeFrameOutlinesTheRectangleTwentyPixelsInside) {
    SettingsDatabase::Instance().SetInt("DRAW_SAFE_FRAME", 1);
    SGR_beginFrame(1);
    SGR_endFrame();
    ASSERT_EQ(Calls(Op::DrawPrimitiveUP), std::vector<std::string>{"DrawPrimitiveUP(2,4,16)"});
    const auto v = LastPlainVertices();
    ASSERT_EQ(v.size(), 8u);
    const float expected[8][2] = {{20, 20},   {620, 20}, {620, 20}, {620, 460},
                                  {620, 460}, {20, 460}, {20, 460}, {20, 20}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].colour, 0xFFFF00FFu) << i;
    }
    // The outline leaves screen-space mode on.
    EXPECT_EQ(SGR_settings().projectionMode, 1);
}

TEST_F(SceneFrame, SafeFrameIsOffUnlessAsked) {
    SGR_beginFrame(1);
    SGR_endFrame();
    EXPECT_TRUE(Calls(Op::DrawPrimitiveUP).empty());
    // The setting is made, with 0, on the first frame.
    EXPECT_TRUE(SettingsDatabase::Instance().Exists("DRAW_SAFE_FRAME"));
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("DRAW_SAFE_FRAME"), 0);
}

TEST_F(SceneFrame, RegisteredConstantsAreReadByAddress) {
    uint32_t found = 0;
    void* specular = QVGL::SymbolPool::FindSymbol("SpecularColour", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(specular, SGR_settings().specularColour);
    EXPECT_EQ(static_cast<float*>(specular)[3], 20.0f);
    void* skin = QVGL::SymbolPool::FindSymbol("QVGLAnimationBuffer", &found);
    EXPECT_TRUE(found);
    EXPECT_NE(skin, nullptr);
    for (const char* name :
         {"EnvmapColour", "GlobalAlphaConstants", "gShadowColour", "gShadowColour2", "gFixedZValue",
          "SGR::Fog::Parameters2", "SGR:SubSurf:SpecFactor"}) {
        void* address = QVGL::SymbolPool::FindSymbol(name, &found);
        EXPECT_TRUE(found) << name;
        // Loaded objects hold these addresses in 32-bit words.
        EXPECT_TRUE(CAGE_contains(address)) << name;
    }
    SGR_shutdown();
    QVGL::SymbolPool::FindSymbol("SpecularColour", &found);
    EXPECT_FALSE(found);
}

// ---- Small-object allocations ------------------------------------------------------------

class SmallObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        const uint32_t capacities[8] = {2, 1, 0, 0, 0, 0, 0, 1};
        ASSERT_TRUE(SGSM_createSystemWith(capacities));
    }
    void TearDown() override { SGSM_destroySystem(); }
    static bool inPool(const void* p) {
        const SGSMSmallObjectPool* pool = SGSM_getSmallObjectPool();
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= pool->block && b < pool->block + pool->totalSize;
    }
};

TEST_F(SmallObjects, ClassesServeUntilEmptyThenTheLibraryAllocatorServes) {
    EXPECT_EQ(SGR_qvglAlloc(0, "zero"), nullptr);
    void* a = SGR_qvglAlloc(16, "a");
    void* b = SGR_qvglAlloc(9, "b"); // rounded up to the 16-byte class
    void* c = SGR_qvglAlloc(16, "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(inPool(a));
    EXPECT_TRUE(inPool(b));
    EXPECT_FALSE(inPool(c)); // the class is exhausted
    std::memset(a, 0xAB, 16);
    void* big = SGR_qvglAlloc(128, "big");
    void* larger = SGR_qvglAlloc(129, "larger");
    EXPECT_TRUE(inPool(big));
    EXPECT_FALSE(inPool(larger));
    EXPECT_TRUE(CAGE_contains(c));
    EXPECT_TRUE(CAGE_contains(larger));
    const size_t live = CAGE_liveBytes();
    SGR_qvglFree(c, 16);
    SGR_qvglFree(larger, 129);
    EXPECT_LT(CAGE_liveBytes(), live); // outside blocks go back to their allocator
    SGR_qvglFree(a, 16);
    // A freed block is handed out first again.
    EXPECT_EQ(SGR_qvglAlloc(16, "again"), a);
    SGR_qvglFree(a, 16);
    SGR_qvglFree(b, 16);
    SGR_qvglFree(big, 128);
    SGR_qvglFree(nullptr, 0);
}

TEST_F(SmallObjects, ThePoolStaysWhileTheLibraryHoldsABlock) {
    void* held = SGR_qvglAlloc(32, "held");
    ASSERT_TRUE(inPool(held));
    SGSM_destroySystem();
    ASSERT_NE(SGSM_getSmallObjectPool(), nullptr);
    // The late free still finds its class, and then the pool can go.
    SGR_qvglFree(held, 32);
    SGSM_destroySystem();
    EXPECT_EQ(SGSM_getSmallObjectPool(), nullptr);
}

} // namespace
