// The screen grab and a transition on the OpenGL device offscreen: the grab of a known frame
// holds that frame's pixels, and the frozen-frame fade blends the grabbed frame over a new one.
#include "scene/system/immediate_batch.h"
#include "scene/system/screen_rect.h"
#include "scene/tests/offscreen_fixture.h"
#include "scene/transitions/screen_grab.h"
#include "scene/transitions/transitions.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "match/event_bus.h"

namespace {

using scene_test::kHeight;
using scene_test::kWidth;

// Time moves only when a test sets this counter. At the rate of 60 given below, one tick is one
// transition frame, so 22 ticks read back as frame 22.
uint32_t gOffscreenGrabTicks = 0;
uint32_t offscreenGrabTicks() {
    return gOffscreenGrabTicks;
}
uint32_t offscreenGrabRate() {
    return 60;
}

class OffscreenGrab : public scene_test::OffscreenScene {
  protected:
    // The transition, its clock and the grab go before the base fixture is taken down. Releasing
    // the grab also drops a pending request, so none carries over into the next test.
    void TearDown() override {
        RMTransitions_leave();
        RMTransitions_setClock(nullptr);
        SGSM_releaseScreenGrab();
        MatchEventBus::Clear();
        OffscreenScene::TearDown();
    }
    // Red on the left half, blue on the right, grabbed as the frame ends.
    static void DrawAndGrabKnownFrame() {
        SGR_setClearColour(1.0f, 0.0f, 0.0f);
        SGR_beginFrame(1);
        SCREENRECT_begin();
        SCREENRECT_fill(kWidth / 2, 0, kWidth / 2, kHeight, 0xFF0000FFu, nullptr, nullptr);
        SCREENRECT_end();
        // Requested after the drawing, so the next frame boundary is this frame's end. A request
        // made before SGR_beginFrame would be taken before the picture exists.
        SGSM_requestScreenGrab();
        SGR_endFrame();
    }
    // Extracts one 8-bit channel: shift 16 is red, 8 green and 0 blue.
    static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }
};

TEST_F(OffscreenGrab, GrabOfAKnownFrameHoldsItsPixels) {
    DrawAndGrabKnownFrame();
    ASSERT_TRUE(SGSM_hasScreenGrab());
    const ShapeRecord* shape = SGSM_getScreenGrab()->GetShape();
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(SHAPE_width(shape), 256);
    ASSERT_EQ(SHAPE_height(shape), 256);
    for (int y : {2, 128, 253}) {
        // The colour edge falls at x = 128 in the 256-wide grab. Samples at 120 and 136 stay 8
        // pixels clear of it, so blending at the edge from scaling can't affect them. The alpha
        // must read 0xFF because the grab is forced opaque.
        EXPECT_EQ(SHAPE_getPixel(shape, 8, y, 0), 0xFFFF0000u) << y;
        EXPECT_EQ(SHAPE_getPixel(shape, 120, y, 0), 0xFFFF0000u) << y;
        EXPECT_EQ(SHAPE_getPixel(shape, 136, y, 0), 0xFF0000FFu) << y;
        EXPECT_EQ(SHAPE_getPixel(shape, 250, y, 0), 0xFF0000FFu) << y;
    }
    // Drawn back over a green frame, the texture shows the grabbed picture.
    SGR_setClearColour(0.0f, 1.0f, 0.0f);
    SGR_beginFrame(1);
    SCREENRECT_begin();
    // The texture coordinates follow the same corner order as the positions below: top left, top
    // right, bottom left, bottom right.
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    SGSM_setTextureToScreenGrab();
    SGSM_begin(3);
    const float corners[4][2] = {{0, 0}, {kWidth, 0}, {0, kHeight}, {kWidth, kHeight}};
    for (int i = 0; i < 4; ++i) {
        SGSM_setColour(0xFFFFFFFFu);
        SGSM_setUV(uv[2 * i], uv[2 * i + 1]);
        SGSM_vertexXYZW(corners[i][0], corners[i][1], 0.0f, 1.0f);
    }
    SGSM_end();
    SCREENRECT_end();
    const std::vector<uint32_t> pixels = ReadBack();
    SGR_endFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    // Pixels are indexed row by row, here row 20 at columns 5 and 58, one in each half.
    EXPECT_EQ(pixels[size_t(20 * kWidth + 5)], 0xFF0000u);
    EXPECT_EQ(pixels[size_t(20 * kWidth + 58)], 0x0000FFu);
}

TEST_F(OffscreenGrab, FrozenFrameFadeBlendsTheGrabOverTheNewFrame) {
    // Static because TearDown clears the clock only after the test body has returned, so the
    // pointer must stay valid until then.
    static const TransitionClock clock = {&offscreenGrabTicks, &offscreenGrabRate};
    RMTransitions_setClock(&clock);
    RMTransitions_load();
    DrawAndGrabKnownFrame();
    gOffscreenGrabTicks = 0;
    RMTransitions_Start(4, 0, 0); // the frozen frame fading out over the live scene, 45 frames
    gOffscreenGrabTicks = 22;     // halfway: level 127 of 255
    // Green appears in neither half of the grab, so the green channel measures the new frame's
    // share alone.
    SGR_setClearColour(0.0f, 1.0f, 0.0f);
    SGR_beginFrame(1);
    RMTransitions_Draw(1);
    const std::vector<uint32_t> pixels = ReadBack();
    SGR_endFrame();
    ASSERT_EQ(RMTransitions_getFrame(), 22);
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    const uint32_t left = pixels[size_t(24 * kWidth + 6)], right = pixels[size_t(24 * kWidth + 57)];
    // The grab's weight is about 0.498, so the left pixel should have red 127 and green 128, and
    // the right one blue 127 and green 128. The tolerance of 3 absorbs rounding.
    const float a = 127.0f / 255.0f;
    struct Expect {
        uint32_t pixel;
        float r, g, b;
    } expects[] = {{left, 255 * a, 255 * (1 - a), 0}, {right, 0, 255 * (1 - a), 255 * a}};
    for (const Expect& e : expects) {
        EXPECT_NEAR(Channel(e.pixel, 16), e.r, 3.0f) << std::hex << e.pixel;
        EXPECT_NEAR(Channel(e.pixel, 8), e.g, 3.0f) << std::hex << e.pixel;
        EXPECT_NEAR(Channel(e.pixel, 0), e.b, 3.0f) << std::hex << e.pixel;
    }
}

} // namespace
