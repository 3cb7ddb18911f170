// The scene renderer on the OpenGL device offscreen (EGL, no display): a frame cleared to a
// colour with a white screen rectangle, and a text texture on screen, read back.
#include "scene/tests/offscreen_fixture.h"
#include "image/shape.h"
#include "port/font/font.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/screen_rect.h"
#include "scene/system/sgsm_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using scene_test::OffscreenScene;
using scene_test::kWidth;
using scene_test::kHeight;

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

TEST_F(OffscreenScene, TextTextureLightsItsGlyphsAndNothingOutsideItsRectangle) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "no free outline font on this machine";
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    port::font::Face* face = port::font::load(data.data(), data.size());
    ASSERT_NE(face, nullptr);
    constexpr int kX = 16, kY = 16, kW = 32, kH = 16;
    ShapeRecord* text = SHAPE_create(kW, kH, 32, 0, 0, 0, 0, 64);
    SHAPE_setType(text, SHAPE_8888);
    const uint16_t hello[] = {'H', 'I', 'T', 0};
    ASSERT_TRUE(SGSM_renderTextToShape(text, face, 14, -1, -1, 0, 0, 0, hello, 0xFFFFFF, 1));

    SGR_setClearColour(0.0f, 0.0f, 0.0f);
    SGR_beginFrame(1);
    SCREENRECT_begin();
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    SCREENRECT_fill(kX, kY, kW, kH, 0xFFFFFFFFu, uv, text);
    SCREENRECT_end();
    const std::vector<uint32_t> pixels = ReadBack();
    SGR_endFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    // A texel of the glyphs near a screen pixel (the sampling may land a pixel either way).
    const auto glyphNear = [&](int sx, int sy) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int tx = sx - kX + dx, ty = sy - kY + dy;
                if (tx >= 0 && ty >= 0 && tx < kW && ty < kH &&
                    (SHAPE_getPixel(text, tx, ty, 0) >> 24) != 0)
                    return true;
            }
        return false;
    };
    int lit = 0, stray = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if ((pixels[size_t(y * kWidth + x)] & 0xFFFFFF) < 0x404040) continue;
            const bool inside = x >= kX && x < kX + kW && y >= kY && y < kY + kH;
            if (!inside) ++outside;
            else if (!glyphNear(x, y)) ++stray;
            else ++lit;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(stray, 0);
    SHAPE_free(text);
    port::font::release(face);
}

} // namespace
