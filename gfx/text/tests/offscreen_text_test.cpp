// A line of text in the built-in font drawn offscreen on the OpenGL device (EGL, no display),
// read back and compared with the image the font's own coverage values make, with a tolerance.
#include "gfx/device/device_layer.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/render/render_layer.h"
#include "gfx/text/font_driver.h"
#include "image/bitfont.h"
#include "image/bitfont_builtin.h"
#include "image/shape.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64, kHeight = 16;

// The leak checker's thread walk at exit crashes on the software renderer's dynamic TLS in the
// process that runs this suite (a fault of the sanitizer runtime, not of the code under test); a
// process that ran it skips the exit-time leak check. The other suites keep theirs.
bool gOffscreenTextRan = false;

class OffscreenText : public ::testing::Test {
  protected:
    void SetUp() override {
        gOffscreenTextRan = true;
        QVGL::InstallRenderLayer();
        int32_t created = -1;
        if (!offscreen_.Open(kWidth, kHeight, &created))
            GTEST_SKIP() << "no OpenGL 3.3 through EGL on this machine";
        ASSERT_EQ(created, 0);
        QVGL::Font::SetShapeType(0);
        QVGL::Font::Install();
        font_ = BITFONT_builtinData;
        QVGL::Font::Prepare(font_);
        prepared_ = true;
    }
    void TearDown() override {
        if (prepared_) QVGL::Font::Release(font_);
        BITFONT_setDriver(nullptr);
        offscreen_.Close();
    }

    // What the quads of the last text must show on black: each pixel of a quad takes its texel
    // of the font image (16 levels of white coverage), blended over what is there; coverage 0
    // fails the alpha test.
    std::vector<float> Expected() const {
        const auto* image = reinterpret_cast<const ShapeRecord*>(font_ + SHAPE_rd32(font_ + 28));
        std::vector<float> out(kWidth * kHeight, 0.0f);
        const QVGL::FontVertex* v = QVGL::Font::Vertices();
        for (uint32_t q = 0; q < QVGL::Font::VertexCount() / 4; ++q) {
            const QVGL::FontVertex& a = v[4 * q];
            const QVGL::FontVertex& b = v[4 * q + 2];
            const int gx = int(std::lround(a.u * 128.0f)), gy = int(std::lround(a.v * 128.0f));
            for (int y = int(std::ceil(a.y)); float(y) < b.y; ++y)
                for (int x = int(std::ceil(a.x)); float(x) < b.x; ++x) {
                    if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight)) continue;
                    const int level = int(SHAPE_getPixel(image, gx + int(float(x) - a.x),
                                                         gy + int(float(y) - a.y), 0));
                    if (level == 0) continue;
                    const float alpha = float(level * 17) / 255.0f;
                    float& d = out[size_t(y) * kWidth + size_t(x)];
                    d = 255.0f * alpha + d * (1.0f - alpha);
                }
        }
        return out;
    }

    Tools::ShapeHeapScope heap_;
    gfx_test::OffscreenContext offscreen_;
    uint8_t* font_ = nullptr;
    bool prepared_ = false;
};

TEST_F(OffscreenText, ALineOfTextMatchesItsCoverage) {
    port::gpu::Device* device = QVGL::Device::Get();
    device->Clear(0, nullptr, port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER, 0xFF000000u, 1.0f,
                  0);
    SHAPE_wr32(font_ + 32, 0xFFFFFFFFu); // white
    // Pen positions on half pixels put every pixel centre on a texel centre.
    EXPECT_GT(BITFONT_draw(font_, 1.5f, 2.5f, "Pitchside"), 0);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    ASSERT_TRUE(port::gpu::ReadPixels(device, pixels.data(), kWidth, kHeight));
    const std::vector<float> want = Expected();
    int wrong = 0, ink = 0;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
        ink += want[i] > 128.0f;
        for (int shift : {0, 8, 16}) {
            const float got = float((pixels[i] >> shift) & 0xFF);
            if (std::fabs(got - want[i]) > 3.0f) {
                if (wrong++ < 4)
                    ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << " is "
                                  << std::hex << pixels[i] << ", expected level " << want[i];
                break;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ink, 40); // the text is really there
}

} // namespace

extern "C" int __lsan_is_turned_off() {
    return gOffscreenTextRan ? 1 : 0;
}
