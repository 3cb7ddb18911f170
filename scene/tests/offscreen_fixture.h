// The scene renderer started on the OpenGL device offscreen (EGL, no display) at 64x48, with the
// back buffer read back as pixels. Skips when the machine has no OpenGL 3.3 through EGL.
#pragma once
#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/stage_textures.h"
#include "gfx/render/render_layer.h"
#include "platform/mem/mem.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window.h"
#include "scene/sgr/sgr.h"
#include "scene/system/sgsm_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace scene_test {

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

} // namespace scene_test
