// Colour quantisation by alpha bands and the inverse colour tables.
#include "image/shape_quantize.h"
#include "image/tests/shape_test_support.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace shape_test;

namespace {

class QuantizeTest : public ShapeTest {
  protected:
    void SetUp() override { SHAPE_seedQuantizer(1); }
};

uint32_t paletteEntry(const ShapeRecord* shape, int index) {
    return SHAPE_rd32(SHAPE_pixels(SHAPE_findPalette(shape)) + 4 * index);
}

uint32_t mapped(const ShapeRecord* shape, int x, int y) {
    return paletteEntry(shape, int(SHAPE_getPixel(shape, x, y, 0)));
}

TEST_F(QuantizeTest, AlphaBandsSplitAtTheirEdges) {
    struct Case {
        int alpha, band;
    } cases[] = {{0, 0},   {17, 0},  {18, 1},  {54, 1},  {55, 2},  {127, 3}, {128, 4},
                 {163, 4}, {164, 5}, {200, 5}, {201, 6}, {236, 6}, {237, 7}, {255, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(SHAPE_alphaBand(c.alpha), c.band) << c.alpha;
    EXPECT_EQ(SHAPE_bandAlpha(0), 0);
    EXPECT_EQ(SHAPE_bandAlpha(7), 255);
}

// The generator is the ISO C example generator: the same sequence on every C library.
TEST_F(QuantizeTest, GeneratorIsTheLibrarysOwn) {
    SHAPE_seedQuantizer(1);
    EXPECT_EQ(SHAPE_quantizerRandom(), 16838);
    EXPECT_EQ(SHAPE_quantizerRandom(), 5758);
    EXPECT_EQ(SHAPE_quantizerRandom(), 10113);
}

// Mean error over a generated photograph: below 5 levels per channel (the grain alone is about 4)
// for 256 opaque colours.
TEST_F(QuantizeTest, PhotographKeepsItsMeanErrorWithinBound) {
    const int w = 128, h = 128;
    const std::vector<uint32_t> pixels = photoPixels(w, h, false);
    ShapePtr source = makeShape('}', w, h, pixels);
    ShapePtr q(SHAPE_quantize(source.get(), '{', '*', 256, 0));
    ASSERT_TRUE(q);
    EXPECT_EQ(SHAPE_type(q.get()), '{');
    std::vector<uint32_t> back;
    std::set<uint32_t> used;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            back.push_back(mapped(q.get(), x, y));
            used.insert(SHAPE_getPixel(q.get(), x, y, 0));
            EXPECT_EQ(back.back() >> 24, 255u);
        }
    EXPECT_LT(meanChannelError(pixels, back, 3), 5.0);
    EXPECT_GT(used.size(), 200u);
    // The seven empty bands each made one empty box (entry left 0) and passed the rest of their
    // share on to band 7, whose colours are opaque.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(paletteEntry(q.get(), i), 0u) << i;
    for (int i = 7; i < 256; ++i)
        EXPECT_EQ(paletteEntry(q.get(), i) >> 24, 255u) << i;
    // Every palette alpha is a band's representative.
    const std::set<uint32_t> alphas = {0, 37, 73, 109, 146, 182, 219, 255};
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(alphas.count(paletteEntry(q.get(), i) >> 24)) << i;
}

// Translucent pixels keep their band: each maps to an entry with its band's alpha.
TEST_F(QuantizeTest, TranslucentPixelsMapToTheirBandsAlpha) {
    const int w = 64, h = 32;
    const std::vector<uint32_t> pixels = photoPixels(w, h, true);
    ShapePtr source = makeShape('}', w, h, pixels);
    ShapePtr q(SHAPE_quantize(source.get(), '{', '*', 256, 0));
    ASSERT_TRUE(q);
    std::vector<uint32_t> back;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            back.push_back(mapped(q.get(), x, y));
            EXPECT_EQ(int(back.back() >> 24),
                      SHAPE_bandAlpha(SHAPE_alphaBand(int(pixels[size_t(y * w + x)] >> 24))))
                << x;
        }
    EXPECT_LT(meanChannelError(pixels, back, 3), 10.0);
}

// Fewer distinct colours than entries: cutting stops early and every colour comes back exact.
TEST_F(QuantizeTest, FewColoursComeBackExactly) {
    const std::vector<uint32_t> colours = {0xFF102030u, 0xFFE0C0A0u, 0xFF00FF00u,
                                           0xFF8040F0u, 0x11203040u, 0x12506070u};
    ShapePtr source = makeShape('}', 6, 4, colours);
    ShapePtr q(SHAPE_quantize(source.get(), '{', '*', 256, 0));
    ASSERT_TRUE(q);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t c = colours[size_t((y * 6 + x) % 6)];
            // Alpha 17 falls in band 0 (alpha 0), 18 in band 1 (alpha 37).
            const uint32_t alpha = (c >> 24) == 0x11 ? 0u : (c >> 24) == 0x12 ? 37u : 255u;
            EXPECT_EQ(mapped(q.get(), x, y), (alpha << 24) | (c & 0xFFFFFF)) << x << "," << y;
        }
}

// Four-bit results pack the even pixel in the low nibble; counts above 16 are held to 16.
TEST_F(QuantizeTest, FourBitIndicesPackInNibbles) {
    ShapePtr source = makeShape('}', 4, 1, {0xFF000000u, 0xFFFFFFFFu});
    ShapePtr q(SHAPE_quantize(source.get(), 'y', '*', 256, 0));
    ASSERT_TRUE(q);
    EXPECT_EQ(SHAPE_type(q.get()), 'y');
    const uint8_t* p = SHAPE_pixels(q.get());
    EXPECT_EQ(p[0], p[1]);
    EXPECT_NE(p[0] & 15, p[0] >> 4);
    EXPECT_EQ(mapped(q.get(), 0, 0), 0xFF000000u);
    EXPECT_EQ(mapped(q.get(), 1, 0), 0xFFFFFFFFu);
    for (int x = 0; x < 4; ++x)
        EXPECT_LT(SHAPE_getPixel(q.get(), x, 0, 0), 16u);
}

TEST_F(QuantizeTest, SameSeedSameResult) {
    ShapePtr source = makeShape('}', 32, 32, photoPixels(32, 32, true));
    SHAPE_seedQuantizer(7);
    ShapePtr a(SHAPE_quantize(source.get(), '{', '*', 64, 0));
    SHAPE_seedQuantizer(7);
    ShapePtr b(SHAPE_quantize(source.get(), '{', '*', 64, 0));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, std::memcmp(a.get(), b.get(), SHAPE_chainSize(a.get())));
}

TEST_F(QuantizeTest, RefusesWhatItCannotMake) {
    ShapePtr source = makeShape('}', 4, 4, {0xFF000000u});
    EXPECT_EQ(SHAPE_quantize(nullptr, '{', '*', 256, 0), nullptr);
    EXPECT_EQ(SHAPE_quantize(source.get(), '}', '*', 256, 0), nullptr);
    EXPECT_EQ(SHAPE_quantize(source.get(), '{', 'x', 256, 0), nullptr);
}

// The table in use stays alive and current across a quantisation and a new table's making.
TEST_F(QuantizeTest, TableInUseIsNeitherFreedNorLost) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | (i * 7 & 255);
    uint8_t* first = SHAPE_makeInverseTable(palette);
    ASSERT_TRUE(first);
    SHAPE_setCurrentInverseTable(first);
    ShapePtr source = makeShape('}', 8, 8, photoPixels(8, 8, false));
    ShapePtr q(SHAPE_quantize(source.get(), '{', '*', 16, 0));
    ASSERT_TRUE(q);
    EXPECT_EQ(SHAPE_currentInverseTable(), first);
    uint8_t* second = SHAPE_makeInverseTable(palette);
    ASSERT_TRUE(second);
    EXPECT_EQ(SHAPE_currentInverseTable(), first);
    EXPECT_EQ(0, std::memcmp(first, second, SHAPE_INVERSE_TABLE_BYTES)); // first still readable
    SHAPE_freeInverseTable(second);
    SHAPE_freeInverseTable(nullptr); // the current one
    EXPECT_EQ(SHAPE_currentInverseTable(), nullptr);
}

// Every cell of the inverse table names an entry at the least distance from the cell's centre.
TEST_F(QuantizeTest, InverseTableHoldsNearestEntries) {
    uint32_t palette[256];
    uint32_t seed = 99;
    for (uint32_t& c : palette) {
        seed = seed * 1664525u + 1013904223u;
        c = 0xFF000000u | (seed >> 8);
    }
    uint8_t* table = SHAPE_makeInverseTable(palette);
    ASSERT_TRUE(table);
    auto distance = [&](int e, int r, int g, int b) {
        const int dr = int(palette[e] >> 16 & 255) - r, dg = int(palette[e] >> 8 & 255) - g,
                  db = int(palette[e] & 255) - b;
        return dr * dr + dg * dg + db * db;
    };
    for (int cell = 0; cell < 32768; cell += 7) {
        const int r = (cell >> 10) * 8 + 4, g = (cell >> 5 & 31) * 8 + 4, b = (cell & 31) * 8 + 4;
        int best = 1 << 30;
        for (int e = 0; e < 256; ++e)
            best = std::min(best, distance(e, r, g, b));
        ASSERT_EQ(distance(table[cell], r, g, b), best) << cell;
    }
    SHAPE_freeInverseTable(table);
}

TEST_F(QuantizeTest, NearestColourHonoursTheMaskAndFirstOfEquals) {
    uint32_t palette[256] = {};
    palette[3] = 0xFF102030u;
    palette[5] = 0xFF102030u;
    palette[9] = 0xFF112131u;
    EXPECT_EQ(SHAPE_nearestColour(palette, 0xFF102030u), 3);
    SHAPE_paletteMask()[3] = 0;
    EXPECT_EQ(SHAPE_nearestColour(palette, 0xFF102030u), 5);
    SHAPE_paletteMask()[5] = 0;
    EXPECT_EQ(SHAPE_nearestColour(palette, 0xFF102030u), 9);
    SHAPE_paletteMask()[3] = SHAPE_paletteMask()[5] = 1;
}

} // namespace
