// The library's display on the OpenGL device offscreen (EGL, no display): what a viewport
// clears is read back from the back buffer.
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The field order and the 20-byte size have to agree with the vertex format 0x044 and with the
// stride passed to the draw call below.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

class OffscreenDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts at -1 so that the assertion below fails if Open succeeds without storing a
        // result. After a skip GoogleTest still runs TearDown, so Close is also called when Open
        // returned false.
        int32_t created = -1;
        if (!offscreen_.Open(kWidth, kHeight, &created))
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(created, 0);
        display_ = offscreen_.display;
    }
    void TearDown() override { offscreen_.Close(); }
    // Drops the top byte, so alpha takes no part in the comparisons. Rows are tightly packed:
    // pixel (8, 4) starts at byte (4 * 32 + 8) * 4 = 544.
    uint32_t pixel(const uint8_t* image, uint32_t x, uint32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, image + (size_t(y) * kWidth + x) * 4, 4);
        return v & 0x00FFFFFFu;
    }

    static constexpr uint32_t kWidth = 32, kHeight = 24;
    gfx_test::OffscreenContext offscreen_;
    QVGL::PCDisplay* display_ = nullptr;
};

TEST_F(OffscreenDisplay, ViewportClearIsReadBack) {
    QVGL::ViewPort* whole = display_->CreateViewPort();
    whole->SetViewport(0, 0, float(kWidth), float(kHeight), 0.0f, 1.0f);
    whole->SetClearColour(0xFF0000FFu);
    QVGL::ViewPort* inner = display_->CreateViewPort();
    inner->SetViewport(8, 4, 10, 6, 0.0f, 1.0f);
    inner->SetClearColour(0xFF00FF00u);
    whole->Begin();
    whole->Clear(7);
    // Beginning inner ends whole, and ending inner begins whole again, which is why whole still
    // has to be ended afterwards.
    inner->Begin();
    inner->Clear(7);
    inner->End();
    whole->End();
    uint32_t size = 0, bpp = 0;
    uint8_t* image = display_->CaptureBackBuffer(&size, &bpp);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(bpp, 4u);
    ASSERT_EQ(size, kWidth * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Half-open ranges: 8 + 10 = 18 and 4 + 6 = 10 are the first column and row outside.
            const bool inside = x >= 8 && x < 18 && y >= 4 && y < 10;
            ASSERT_EQ(pixel(image, x, y), inside ? 0x00FF00u : 0x0000FFu) << x << "," << y;
        }
    QVGL::Free(image, size);
}

// A pre-transformed triangle drawn through the library's state and draw calls covers the
// pixels whose centres (whole coordinates) lie inside it.
TEST_F(OffscreenDisplay, PretransformedTriangleLandsOnTheExpectedPixels) {
    QVGL::ViewPort* vp = display_->CreateViewPort();
    vp->SetViewport(0, 0, float(kWidth), float(kHeight), 0.0f, 1.0f);
    vp->SetClearColour(0xFF000000u);
    vp->Begin();
    vp->Clear(3);
    QVGL::GeoPrimState state;
    state.SetDefaults();
    state.SetAlphaTestEnable(0);
    state.Apply();
    QVGL::Device::SetVertexShaderHandle(0x044); // position with 1/w, diffuse colour
    const ScreenVertex tri[3] = {
        {2, 2, 0.5f, 1, 0xFFFF0000u}, {8, 2, 0.5f, 1, 0xFFFF0000u}, {2, 8, 0.5f, 1, 0xFFFF0000u}};
    EXPECT_GT(QVGL::Device::DrawPrimitiveUP(3, tri, sizeof(ScreenVertex)), 0);
    vp->End();
    uint32_t size = 0;
    uint8_t* image = display_->CaptureBackBuffer(&size, nullptr);
    ASSERT_NE(image, nullptr);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            // The left and top edges belong to the triangle and the slanted edge does not: (7, 2)
            // gives 5 + 0 < 6 and is covered, (8, 2) gives 6 and is not. The first two checks also
            // keep the unsigned subtractions from wrapping.
            const bool inside = x >= 2 && y >= 2 && (x - 2) + (y - 2) < 6;
            // Tolerance: the red channel decides.
            EXPECT_EQ((pixel(image, x, y) >> 16) > 0x80, inside) << x << "," << y;
        }
    QVGL::Free(image, size);
}

} // namespace
