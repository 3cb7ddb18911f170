// The scene renderer started on the OpenGL device offscreen (EGL, no display) at 64x48, with the
// back buffer read back as pixels. Skips when the machine has no OpenGL 3.3 through EGL.
#pragma once
#include "scene/tests/recording_scene.h"

#include <cstring>
#include <vector>

namespace scene_test {

constexpr int kWidth = 64, kHeight = 48;

class OffscreenScene : public SceneRendererTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            Start(port::gpu::Backend::OpenGL, "offscreen", kWidth, kHeight, true));
        if (!SGR_init()) GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
    }
    void TearDown() override { Stop(); }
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
};

} // namespace scene_test
