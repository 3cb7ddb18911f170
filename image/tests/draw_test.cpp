// The drawing context, single pixels, colour packing and the HSV adjustment.
#include "image/draw.h"
#include "image/shape_quantize.h"
#include "image/tests/shape_test_support.h"

#include <cstring>

using namespace shape_test;

namespace {

class DrawTest : public ShapeTest {
  protected:
    // DRAW_adjustHsv also leaves its shape as the target, so the reset is needed even after tests
    // that never call DRAW_setTarget.
    void TearDown() override {
        DRAW_resetTarget();
        ShapeTest::TearDown();
    }
};

TEST_F(DrawTest, TargetSetsContextAndClip) {
    ShapePtr s = makeShape('x', 64, 32, {});
    EXPECT_TRUE(DRAW_setTarget(s.get()));
    // This is a reference to the live context, so the later checks through it see each change
    // without fetching it again.
    const DrawContext& c = DRAW_context();
    EXPECT_EQ(c.tag, DRAW_TAG_WINDOW);
    EXPECT_EQ(c.bits, 16);
    EXPECT_EQ(c.storage, 16);
    EXPECT_EQ(c.sizeShift, 1);
    // The pitch is in bytes: 64 pixels shifted left by a sizeShift of 1 is 128.
    EXPECT_EQ(c.pitch, 128);
    // Limits outside the target are pulled back to its edges, so the drawing calls can rely on a
    // clip that lies within the shape.
    DRAW_setClipRect(-5, -5, 9999, 9999);
    EXPECT_EQ(c.clipX0, 0);
    EXPECT_EQ(c.clipY0, 0);
    EXPECT_EQ(c.clipX1, 64);
    EXPECT_EQ(c.clipY1, 32);
    DRAW_resetTarget();
    EXPECT_EQ(c.tag, 0u);
    EXPECT_EQ(c.shape, nullptr);
    DRAW_selectBuiltinContext(1);
    EXPECT_EQ(c.kind, 2u);
    // Without a target every pixel is clipped away.
    DRAW_setDisplaySize(640, 480);
    // With no shape to bound it, the clip is held to the display size instead.
    DRAW_setClipRect(0, 0, 9999, 9999);
    EXPECT_EQ(c.clipX1, 640);
    DRAW_putPixel(1, 1, 5);
    EXPECT_EQ(DRAW_getPixel(1, 1), 0u);
    // The display size is shared state as well, so it is set back to zero once the clip checks are
    // done.
    DRAW_setDisplaySize(0, 0);
}

TEST_F(DrawTest, FillReplicatesByDepth) {
    // Colours are raw pixel values, not ARGB, and the bits above the depth are dropped: 0x12345
    // leaves 0x2345 in 16 bits, and 0x1A leaves 0xA in 4 bits.
    struct Case {
        int type;
        uint32_t colour, expected;
    } cases[] = {{'{', 255, 0xFF},
                 {'x', 255, 0x00FF},
                 {'~', 0x12345, 0x2345},
                 {127, 0xAABBCC, 0xAABBCC},
                 {'}', 0x80112233u, 0x80112233u},
                 {'y', 0x1A, 0xA}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        ShapePtr s = makeShape(k.type, 7, 5, {}, 0, SHAPE_bitsOfType(k.type) <= 8 ? 32 : 0);
        DRAW_setTarget(s.get());
        // The clip covers columns 1 to 5 and rows 1 to 3. At 4 bits the first filled pixel shares
        // its byte with column 0, which must stay 0.
        DRAW_setClipRect(1, 1, 6, 4);
        DRAW_fillClipRect(k.colour);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
                EXPECT_EQ(SHAPE_getPixel(s.get(), x, y, 0), inside ? k.expected : 0u)
                    << x << "," << y;
            }
    }
}

TEST_F(DrawTest, PixelsReadAndWriteInsideTheClipOnly) {
    ShapePtr s = makeShape('y', 8, 2, {}, 0, 32);
    DRAW_setTarget(s.get());
    DRAW_putPixel(3, 1, 0xC);
    DRAW_putPixel(2, 1, 0x5);
    EXPECT_EQ(DRAW_getPixel(3, 1), 0xCu); // odd x: the high nibble
    // A row of eight 4-bit pixels takes 4 bytes, so columns 2 and 3 of row 1 share byte 4 + 1. The
    // low nibble is written second and must keep the high one, giving 0xC5.
    EXPECT_EQ(SHAPE_pixels(s.get())[4 + 1], 0xC5);
    DRAW_setClipRect(0, 0, 2, 2);
    DRAW_putPixel(3, 1, 0x1);
    // SHAPE_getPixel ignores the clip, so it shows that the stored value survived, while
    // DRAW_getPixel on the same point returns 0.
    EXPECT_EQ(SHAPE_getPixel(s.get(), 3, 1, 0), 0xCu);
    EXPECT_EQ(DRAW_getPixel(3, 1), 0u);
    DRAW_putPixel(-1, 0, 1);
    DRAW_putPixel(0, 2, 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(SHAPE_getPixel(s.get(), x, 0, 0), 0u);
}

TEST_F(DrawTest, PixelsToAndFromArgbByLayout) {
    // Each row holds two independent conversions. Reading '~' 0x7C00 gives alpha 0 because the top
    // bit is clear, and red 31 << 3 = 0xF8. Packing for 'm' keeps the upper half of each byte, so
    // 0xF1E2D3C4 becomes 0xFEDC.
    struct Case {
        int type;
        uint32_t raw, argb;        // raw -> argb
        uint32_t packFrom, packed; // argb -> raw
    } cases[] = {
        {'~', 0x7C00, 0x00F80000u, 0xFFFF0000u, 0xFC00},
        {'~', 0x801F, 0xFF0000F8u, 0x00FFFFFFu, 0},
        {'x', 0xF800, 0xFFF80000u, 0xFF00FF00u, 0x07E0},
        {'x', 0, 0, 0x00FFFFFFu, 0},
        {'m', 0xF12F, 0xF01020F0u, 0xF1E2D3C4u, 0xFEDC},
        {'e', 0x8040, 0x80404040u, 0x80402010u, 0x8040},
        {'}', 0x12345678u, 0x12345678u, 0x12345678u, 0x12345678u},
        {'f', 0xFC0000, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFF},
        {'j', 0xC0000000u, 0xFF000000u, 0x40000000u, 0x40000000u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        // The shape's pixels do not matter; it only makes its layout the one that the two
        // conversions use.
        ShapePtr s = makeShape(k.type, 2, 2, {});
        DRAW_setTarget(s.get());
        EXPECT_EQ(DRAW_pixelToArgb(k.raw), k.argb);
        EXPECT_EQ(DRAW_packArgb(k.packFrom), k.packed);
    }
}

TEST_F(DrawTest, IndexTargetsUseTheInverseTableElseTheNearestEntry) {
    // The default palette is shared by the whole process, so it is saved here and copied back at
    // the end.
    uint32_t* palette = SHAPE_defaultPalette();
    uint32_t saved[256];
    std::memcpy(saved, palette, sizeof saved);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i * 0x010101u;
    ShapePtr s = makeShape('{', 2, 2, {}, 0, 32);
    DRAW_setTarget(s.get());
    // Entry i of the palette is now the grey with i in each channel, so the nearest entry to
    // 0x404040 is exactly 0x40.
    EXPECT_EQ(DRAW_packArgb(0xFF404040u), 0x40u);
    EXPECT_EQ(DRAW_pixelToArgb(0x40), 0xFF404040u);
    uint8_t* table = SHAPE_makeInverseTable(nullptr);
    ASSERT_TRUE(table);
    SHAPE_setCurrentInverseTable(table);
    // The table keeps 5 bits per channel: 0x40 >> 3 is cell 8, which covers 0x40 to 0x47, and its
    // centre 8 * 8 + 4 is 0x44. The answer differs from the exact search, which shows that the
    // table was used.
    EXPECT_EQ(DRAW_colourToIndex(0xFF404040u), 0x44); // the 15-bit cell's centre
    SHAPE_freeInverseTable(table);
    std::memcpy(palette, saved, sizeof saved);
}

TEST_F(DrawTest, BlendMixesByAlpha) {
    // Half alpha over a 565 zero (transparent black) gives half brightness.
    ShapePtr s = makeShape('x', 2, 1, {});
    DRAW_setTarget(s.get());
    DRAW_blendPixel(0, 0, 0x80FFFFFFu);
    EXPECT_EQ(SHAPE_getPixel(s.get(), 0, 0, 0), SHAPE_pack565(0xFF808080u));
    DRAW_blendPixel(1, 0, 0x00FFFFFFu);
    EXPECT_EQ(SHAPE_getPixel(s.get(), 1, 0, 0), 0u);

    // 8888: over a transparent pixel the colour is used unchanged; over an opaque one it mixes
    // and the alpha becomes 255 - (255 - da)(255 - sa) / 255.
    ShapePtr t = makeShape('}', 3, 1, {0x00000000u, 0xFF000000u, 0x80000000u});
    DRAW_setTarget(t.get());
    DRAW_blendPixel(0, 0, 0x80FF0000u);
    EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 0, 0), 0x80FF0000u);
    // Red mixes to 255 * 128 / 255 = 0x80 over the black, and the alpha stays 255 because the
    // pixel was already opaque.
    DRAW_blendPixel(1, 0, 0x80FF0000u);
    EXPECT_EQ(SHAPE_getPixel(t.get(), 1, 0, 0), 0xFF800000u);
    DRAW_blendPixel(2, 0, 0xFF00FF00u);
    EXPECT_EQ(SHAPE_getPixel(t.get(), 2, 0, 0), 0xFF00FF00u);
}

TEST_F(DrawTest, HsvAdjustment) {
    const std::vector<uint32_t> colours = {0xFF102030u, 0x80FF0000u, 0xFF808080u, 0xFFC86432u};
    ShapePtr s = makeShape('}', 4, 1, colours);
    // Zero adjustments still go through HSV and back, so each channel may move by 1 from rounding.
    DRAW_adjustHsv(s.get(), 0, 0, 0);
    EXPECT_EQ(DRAW_context().shape, s.get());
    for (int x = 0; x < 4; ++x) {
        const uint32_t got = SHAPE_getPixel(s.get(), x, 0, 0);
        for (int sh = 0; sh < 32; sh += 8)
            EXPECT_NEAR(int(got >> sh & 255), int(colours[size_t(x)] >> sh & 255), 1) << x;
    }
    ShapePtr red = makeShape('}', 2, 1, {0x80FF0000u, 0xFF808080u});
    // Turning the hue by 120 degrees takes pure red to pure green, and the alpha of 0x80 is kept.
    DRAW_adjustHsv(red.get(), 120, 0, 0);
    EXPECT_EQ(SHAPE_getPixel(red.get(), 0, 0, 0), 0x8000FF00u);
    // Value falls from 128 by 128 to 0. The saturation increase must not tint the grey, which has
    // no hue of its own.
    DRAW_adjustHsv(red.get(), 0, 100, -128);
    EXPECT_EQ(SHAPE_getPixel(red.get(), 1, 0, 0), 0xFF000000u); // grey stays grey, darker
}

} // namespace
