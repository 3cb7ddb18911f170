// The scene renderer on the OpenGL device offscreen (EGL, no display): a frame cleared to a
// colour with a white screen rectangle, read back at chosen pixels.
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/stage_textures.h"
#include "gfx/render/render_layer.h"
#include "platform/mem/mem.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "scene/sgr/sgr.h"
#include "scene/system/screen_rect.h"
#include "scene/system/sgsm_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kWidth = 64, kHeight = 48;

class OffscreenScene : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(1 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        port::gpu::SetBackend(port::gpu::Backend::OpenGL);
        QVGL::PC::ResetForTests();
        QVGL::Device::ResetForTests();
        QVGL::StageTextures::ResetAll();
        QVGL::InstallRenderLayer();
        port::window::init(true);
        window_ = port::window::create("offscreen", kWidth, kHeight, 0, &port::window::defaultProc);
        SGR_resetSettings();
        SGSM_resetForTests();
        SGR_settings().width = float(kWidth);
        SGR_settings().height = float(kHeight);
        SGR_settings().colourBits = 32;
        SGSM_createSystem();
        SGSM_setWindow(window_);
        SGSM_setWindowed(1);
        if (!SGR_init()) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    }
    void TearDown() override {
        SGR_shutdown();
        SGSM_destroySystem();
        SGSM_resetForTests();
        if (window_) port::window::destroy(window_);
        port::window::shutdown();
        MEM_reset();
    }
    // The back buffer as 0x00RRGGBB values.
    std::vector<uint32_t> ReadBack() {
        uint32_t size = 0, bpp = 0;
        uint8_t* image = SGR_getDisplay()->CaptureBackBuffer(&size, &bpp);
        std::vector<uint32_t> pixels;
        if (!image) return pixels;
        if (bpp == 4 && size == uint32_t(kWidth * kHeight * 4)) {
            pixels.resize(size_t(kWidth * kHeight));
            std::memcpy(pixels.data(), image, size);
            for (uint32_t& p : pixels)
                p &= 0x00FFFFFFu;
        }
        QVGL::Free(image, size);
        return pixels;
    }

    port::window::Window* window_ = nullptr;
};

TEST_F(OffscreenScene, ClearedFrameWithAWhiteScreenRectangle) {
    SGR_setClearColour(0.0f, 0.0f, 1.0f);
    SGR_beginFrame(1);
    SCREENRECT_begin();
    SCREENRECT_fill(16, 8, 20, 12, 0xFFFFFFFFu, nullptr, nullptr);
    SCREENRECT_end();
    const std::vector<uint32_t> pixels = ReadBack();
    SGR_endFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    const auto at = [&](int x, int y) { return pixels[size_t(y * kWidth + x)]; };
    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        // Two pixels inside and outside each edge: the points do not depend on which side of
        // an edge's pixel centres the rasteriser puts the edge itself.
        {0, 0, 0x0000FF},   {63, 47, 0x0000FF}, {13, 14, 0x0000FF}, {38, 14, 0x0000FF},
        {25, 5, 0x0000FF},  {25, 22, 0x0000FF}, {18, 10, 0xFFFFFF}, {33, 17, 0xFFFFFF},
        {25, 14, 0xFFFFFF}, {18, 17, 0xFFFFFF}, {33, 10, 0xFFFFFF},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y;
    EXPECT_EQ(SGR_getFramesPresented(), 1u);
}

} // namespace
