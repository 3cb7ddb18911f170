// Copies into the drawing target: clipped, converted, scaled, mirrored, filtered and quads.
#include "image/draw.h"
#include "image/draw_blit.h"
#include "image/tests/shape_test_support.h"

#include <cstdlib>

using namespace shape_test;

namespace {

// Filtered samples lose a little to the shifts of the blend operations and the target layout.
bool nearArgb(uint32_t a, uint32_t b) {
    // Shifting binds tighter than masking, so each pass isolates one channel byte. A difference of
    // 8 passes and 9 fails: a full 5-bit channel reads back as 248, which is 7 below 255 and still
    // counts as near.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > 8) return false;
    return true;
}

class BlitTest : public ShapeTest {
  protected:
    // The drawing context outlives a test and keeps a pointer to its target, while the shapes are
    // locals of a test body that has already ended. The target is therefore dropped before the
    // base fixture tears down, and does not carry over into the next test.
    void TearDown() override {
        DRAW_resetTarget();
        ShapeTest::TearDown();
    }
};

// A source whose every pixel names its own position.
ShapePtr numbered(int type, int w, int h) {
    std::vector<uint32_t> raw;
    // Rows are the outer loop because makeShape takes the pixels row by row. Pixel (10, 10)
    // becomes 0xFF00A00A. Values stay distinct while x is below 4096, since x would otherwise run
    // into the bits of y.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw.push_back(0xFF000000u | uint32_t(y) << 12 | uint32_t(x));
    return makeShape(type, w, h, raw);
}

TEST_F(BlitTest, ClippedCopyStartsWhereTheClipCutsTheSource) {
    ShapePtr source = numbered('}', 64, 64);
    ShapePtr target = makeShape('}', 32, 32, {});
    DRAW_setTarget(target.get());
    // Placed at (-10, -10), the 64 by 64 source covers the whole target, so the return value
    // counts 1024 drawn pixels. Target (0, 0) shows source (10, 10), and target (31, 31) shows
    // source (41, 41).
    EXPECT_EQ(DRAW_blit(source.get(), -10, -10), 32 * 32);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 0, 0, 0), SHAPE_getPixel(source.get(), 10, 10, 0));
    EXPECT_EQ(SHAPE_getPixel(target.get(), 31, 31, 0), SHAPE_getPixel(source.get(), 41, 41, 0));
    // A source rectangle outside the shape reads nothing beyond it.
    DRAW_fillClipRect(0);
    // The source rectangle starts at (60, 60) and asks for 20 by 20, but only columns and rows 60
    // to 63 exist, which leaves 4 by 4. The clear before it lets (4, 4) prove that nothing more
    // was written.
    EXPECT_EQ(DRAW_blitRect(DRAW_copyOps(), source.get(), 0, 0, 60, 60, 20, 20), 4 * 4);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 3, 3, 0), SHAPE_getPixel(source.get(), 63, 63, 0));
    EXPECT_EQ(SHAPE_getPixel(target.get(), 4, 4, 0), 0u);
    // Column 40 is right of the 32-pixel target, so the clip leaves nothing to draw.
    EXPECT_EQ(DRAW_blit(source.get(), 40, 0), 0);
}

TEST_F(BlitTest, CopyConvertsToTheTargetType) {
    ShapePtr source = numbered('}', 9, 3);
    ShapePtr target = makeShape('x', 9, 3, {});
    DRAW_setTarget(target.get());
    DRAW_blit(source.get(), 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(SHAPE_getPixel(target.get(), x, y, 0),
                      SHAPE_pack565(SHAPE_getPixel(source.get(), x, y, 0)));
    // Palettised sources go through their palette; odd 4-bit starts take the slow road.
    ShapePtr indexed = makeShape('y', 6, 1, {1, 2, 3, 4, 5, 6}, 0, 32);
    ShapePtr wide = makeShape('}', 6, 1, {});
    DRAW_setTarget(wide.get());
    // Reading starts at source column 1, so every target pixel x must equal the expanded source
    // pixel x + 1. Starting at column 0 would not exercise the half-byte start.
    DRAW_blitRect(DRAW_copyOps(), indexed.get(), 0, 0, 1, 0, 5, 1);
    const std::vector<uint32_t> expanded = argbOf(indexed.get());
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(SHAPE_getPixel(wide.get(), x, 0, 0), expanded[size_t(x + 1)]);
}

TEST_F(BlitTest, SwizzledSourceAndTargetCopyByAddress) {
    ShapePtr plain = numbered('}', 8, 8);
    ShapePtr swizzled(SHAPE_swizzleCopy(plain.get()));
    ShapePtr target(SHAPE_swizzleCopy(makeShape('}', 8, 8, {}).get()));
    DRAW_setTarget(target.get());
    DRAW_blit(swizzled.get(), 0, 0);
    // The result is brought back to row order first, so it can be compared with the plain shape
    // coordinate by coordinate.
    ShapePtr back(SHAPE_unswizzleCopy(target.get()));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(SHAPE_getPixel(back.get(), x, y, 0), SHAPE_getPixel(plain.get(), x, y, 0));
}

TEST_F(BlitTest, HeaderPositionAndCentre) {
    ShapePtr source = numbered('}', 4, 4);
    SHAPE_setFlags(source.get(), 0xFFEu | 3u << 16); // x = -2, y = 3
    // The two 16-bit words at offsets 8 and 10 hold the centre, here (1, 2).
    SHAPE_wr16(source->header + 8, 1);
    SHAPE_wr16(source->header + 10, 2);
    ShapePtr target = makeShape('}', 8, 8, {});
    DRAW_setTarget(target.get());
    // Only the header position counts here, not the centre: the picture lands at (-2, 3), its
    // first two columns are cut, and target (0, 3) shows source (2, 0).
    DRAW_blitAtPosition(source.get());
    EXPECT_EQ(SHAPE_getPixel(target.get(), 0, 3, 0), SHAPE_getPixel(source.get(), 2, 0, 0));
    DRAW_fillClipRect(0);
    // The centre is subtracted from the given point: (5 - 1, 5 - 2) puts source (0, 0) at target
    // (4, 3). The header position plays no part.
    DRAW_blitCentred(source.get(), 5, 5);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 4, 3, 0), SHAPE_getPixel(source.get(), 0, 0, 0));
}

TEST_F(BlitTest, ScaledCopyRepeatsAndMirrors) {
    ShapePtr small = numbered('}', 4, 4);
    ShapePtr target = makeShape('}', 32, 8, {});
    DRAW_setTarget(target.get());
    // Doubling 4 to 8 shows each source pixel twice in both directions, so target column 5 comes
    // from source column 2.
    DRAW_blitScaled(small.get(), 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(SHAPE_getPixel(target.get(), x, y, 0),
                      SHAPE_getPixel(small.get(), x / 2, y / 2, 0));
    ShapePtr row = numbered('}', 32, 1);
    // A negative width mirrors the picture but keeps its left edge at the given x. Columns 0 to 31
    // are still the ones filled, with column 0 showing source column 31.
    DRAW_blitScaled(row.get(), 0, 0, -32, 1);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(SHAPE_getPixel(target.get(), x, 0, 0), SHAPE_getPixel(row.get(), 31 - x, 0, 0));
    // A negative height flips in the same way: target row 0 shows source row 3, the last one.
    DRAW_blitScaled(small.get(), 0, 0, 4, -4);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 1, 0, 0), SHAPE_getPixel(small.get(), 1, 3, 0));
    // A zero width draws nothing and returns 0, as does a picture that starts beyond the right
    // edge.
    EXPECT_EQ(DRAW_blitScaled(small.get(), 0, 0, 0, 4), 0);
    EXPECT_EQ(DRAW_blitScaled(small.get(), 40, 0, 4, 4), 0);
    // The hot spot scales with the picture.
    SHAPE_wr16(small->header + 8, 2);
    DRAW_fillClipRect(0);
    // Doubling the width also doubles the centre from 2 to 4, so the left edge lands at 10 - 4 =
    // 6.
    DRAW_blitScaledCentred(small.get(), 10, 0, 8, 8);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 6, 0, 0), SHAPE_getPixel(small.get(), 0, 0, 0));
}

// Spans wider than the column table are drawn whole, piece by piece.
TEST_F(BlitTest, ScaledSpanWiderThanTheColumnTable) {
    ShapePtr source = numbered('}', 1000, 1);
    ShapePtr target = makeShape('}', 2100, 2, {});
    DRAW_setTarget(target.get());
    EXPECT_EQ(DRAW_blitScaled(source.get(), 0, 0, 2100, 2), 2100 * 2);
    // The expected source step is 16.16 fixed point: 65536000 / 2100 gives 31207. Sampling at
    // pixel centres adds half a step, so column 2 reads (62414 + 15603) >> 16 = 1, and column 2099
    // reads 999. A piece that restarted its source position would break this sequence.
    const int64_t du = 1000 * 65536 / 2100;
    for (int x = 0; x < 2100; ++x)
        ASSERT_EQ(SHAPE_getPixel(target.get(), x, 1, 0),
                  SHAPE_getPixel(source.get(), int((x * du + du / 2) >> 16), 0, 0))
            << x;
    EXPECT_EQ(SHAPE_getPixel(target.get(), 2099, 0, 0), SHAPE_getPixel(source.get(), 999, 0, 0));
}

TEST_F(BlitTest, SpanBlendWeightsSumToEight) {
    for (int fy = 0; fy < 8; ++fy)
        for (int fx = 0; fx < 8; ++fx) {
            const uint32_t p = 0x40404040u;
            // Mixing four equal samples must return the same value for every fraction in eighths;
            // weights that summed to more or less than the whole would brighten or darken it.
            EXPECT_EQ(DRAW_spanBlend(fx, fy, p, p, p, p), p) << fx << "," << fy;
        }
    // With both fractions 0 the first sample is returned exactly, and the other three add nothing.
    EXPECT_EQ(DRAW_spanBlend(0, 0, 0x12345678u, 1, 2, 3), 0x12345678u);
    // Halfway in both directions, the first and third samples together weigh one half, so 0x40
    // becomes 0x20.
    EXPECT_EQ(DRAW_spanBlend(4, 4, 0x40u, 0, 0x40u, 0), 0x20u);
}

TEST_F(BlitTest, FilteredCopyAtOneToOneKeepsPixelsAndEdges) {
    ShapePtr source = numbered('}', 8, 8);
    ShapePtr target = makeShape('}', 8, 8, {});
    DRAW_setTarget(target.get());
    // At equal size no neighbour may bleed in, not even in the last row and column, so the
    // comparison is exact rather than near.
    EXPECT_EQ(DRAW_blitScaledFiltered(source.get(), 0, 0, 8, 8), 64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(SHAPE_getPixel(target.get(), x, y, 0), SHAPE_getPixel(source.get(), x, y, 0));
    // Too small a scale draws nothing; a source of alpha 0 leaves the target as it is.
    EXPECT_EQ(DRAW_blitScaledFiltered(numbered('}', 1000, 2).get(), 0, 0, 9, 2), 0);
    ShapePtr clear = makeShape('}', 4, 4, {0x00FFFFFFu});
    // The clear source has white colour bits, so ignoring its alpha would show against the
    // numbered pixels left by the first copy.
    DRAW_blitScaledFiltered(clear.get(), 0, 0, 8, 8);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 3, 3, 0), SHAPE_getPixel(source.get(), 3, 3, 0));
}

TEST_F(BlitTest, FilteredCopyBlendsIntoEveryTargetKind) {
    for (int type : {'x', '~', '}', '{'}) {
        SCOPED_TRACE(type);
        ShapePtr source = makeShape('}', 4, 4, {0xFF00FF00u});
        ShapePtr target = makeShape(type, 16, 16, {}, 0, type == '{' ? 32 : 0);
        DRAW_setTarget(target.get());
        // The right and bottom limits are exclusive: columns and rows 2 to 9 remain, which gives
        // the 64 pixels expected below.
        DRAW_setClipRect(2, 2, 10, 10);
        EXPECT_EQ(DRAW_blitScaledFiltered(source.get(), 0, 0, 16, 16), 64);
        // DRAW_getPixel returns 0 outside the clip. Without opening it again, the checks at (1, 1)
        // and (10, 10) would pass whatever had been drawn there.
        DRAW_setClipRect(0, 0, 16, 16);
        DRAW_setTarget(target.get());
        // Index targets are compared by exact index, the others as ARGB with a tolerance for
        // shallow channels.
        if (type == '{')
            EXPECT_EQ(DRAW_getPixel(5, 5), DRAW_packArgb(0xFF00FF00u));
        else
            EXPECT_PRED2(nearArgb, DRAW_pixelToArgb(DRAW_getPixel(5, 5)), 0xFF00FF00u);
        EXPECT_EQ(DRAW_getPixel(1, 1), 0u);
        EXPECT_EQ(DRAW_getPixel(10, 10), 0u);
    }
}

// Sources beyond the row table are refused instead of indexing past it.
TEST_F(BlitTest, FilteredPathsRefuseSourcesTallerThanTheRowTable) {
    // One row more than the table holds is the smallest height that must be refused. The opaque
    // white pixels would show in the target if any drawing took place.
    ShapePtr tall = makeShape('}', 1, DRAW_ROW_TABLE_ROWS + 1, {0xFFFFFFFFu});
    ShapePtr target = makeShape('}', 4, 4, {});
    DRAW_setTarget(target.get());
    EXPECT_EQ(DRAW_blitScaledFiltered(tall.get(), 0, 0, 4, 4), 0);
    const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    const int x[4] = {0, 3, 3, 0}, y[4] = {0, 0, 3, 3};
    EXPECT_EQ(DRAW_texturedQuad(tall.get(), u, v, x, y), 0);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 1, 1, 0), 0u);
}

TEST_F(BlitTest, TexturedQuadFillsAndClamps) {
    ShapePtr source = makeShape('}', 4, 4, {0xFF0000FFu});
    ShapePtr target = makeShape('}', 16, 16, {});
    DRAW_setTarget(target.get());
    DRAW_setClipRect(0, 0, 12, 16);
    // Source corners well outside the source: samples take its edge.
    const float u[4] = {-20, 40, 40, -20}, v[4] = {-20, -20, 40, 40};
    // The quad spans columns 2 to 14 and rows -3 to 9, so it crosses the top of the target and the
    // right clip edge at 12. Row 9 is still filled and row 10 is not.
    const int x[4] = {2, 14, 14, 2}, y[4] = {-3, -3, 9, 9};
    EXPECT_GT(DRAW_texturedQuad(source.get(), u, v, x, y), 0);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 2, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 11, 9, 0), 0xFF0000FFu);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 12, 5, 0), 0u); // clipped
    EXPECT_EQ(SHAPE_getPixel(target.get(), 1, 5, 0), 0u);
    EXPECT_EQ(SHAPE_getPixel(target.get(), 5, 10, 0), 0u);
    // An 8-bit source draws through its palette.
    ShapePtr indexed = makeShape('{', 2, 2, {0x40}, 0, 32);
    DRAW_fillClipRect(0);
    const float iu[4] = {0, 1, 1, 0}, iv[4] = {0, 0, 1, 1};
    const int ix[4] = {0, 4, 4, 0}, iy[4] = {0, 0, 4, 4};
    DRAW_texturedQuad(indexed.get(), iu, iv, ix, iy);
    EXPECT_PRED2(nearArgb, SHAPE_getPixel(target.get(), 2, 2, 0), argbOf(indexed.get())[0]);
}

} // namespace
