// Pixel type conversion: the routes, the converters' rules, palettes and the swizzle copies.
#include "image/tests/shape_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using namespace shape_test;

namespace {

// Exercises pixel type conversion: small shapes go through SHAPE_converttype and the results are
// compared as colours, raw pixels or bytes. The broad test takes each ordered pair of these
// layouts, lets makeSource build content that both can carry, converts there and back, and derives
// its bounds from precisionOf and channelTolerance. The other tests pin single rules with worked
// values. Index targets depend on the global inverse table and default palette, which the fixture
// installs before each test and which must describe the same colours.
constexpr int kLayouts[12] = {'z', 'y', '{', '~', 'x', 127, '}', 'm', 'f', 'j', 'h', 'e'};

bool isIndex(int t) {
    return t == 'z' || t == 'y' || t == '{';
}
bool hasAlpha(int t) {
    // Index layouts count as having no alpha, although their palettes can hold it, so makeSource
    // keeps content opaque whenever one takes part.
    return t == '~' || t == '}' || t == 'm' || t == 'f' || t == 'j' || t == 'e';
}

// Precision of a layout's alpha, red, green and blue, in bits (8 where the content used with it
// is exact: opaque content in layouts without alpha, palette colours in index layouts).
struct Precision {
    int a, r, g, b;
};
// These values state what a round trip may lose, not how the bits are stored: 'x' has no alpha,
// yet gets 8 because makeSource gives it opaque pixels only. The error of 'h' is added in the
// round trip test.
Precision precisionOf(int t) {
    switch (t) {
    case '~':
        return {1, 5, 5, 5};
    case 'x':
        return {8, 5, 6, 5};
    case 'm':
        return {4, 4, 4, 4};
    case 'f':
        return {6, 6, 6, 6};
    case 'j':
        return {2, 8, 8, 8};
    default:
        return {8, 8, 8, 8};
    }
}

// A palette of 4-bit-exact colours (exact in every direct layout): 16 greys, then a grid.
std::vector<uint32_t> testPalette() {
    // The greys come first because a four-bit index reaches only entries 0 to 15. The grid has 6 *
    // 8 * 5 = 240 colours, of which black and white are already present, so 16 + 238 = 254 entries
    // stand before the last loop adds (1, 7, 11) and (2, 14, 6).
    std::vector<uint32_t> p;
    auto add = [&](int r, int g, int b) {
        const uint32_t c =
            0xFF000000u | uint32_t(r * 17) << 16 | uint32_t(g * 17) << 8 | uint32_t(b * 17);
        // Each colour gets a single index; with duplicates, an index could come back as another
        // one of the same colour.
        if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
    };
    for (int i = 0; i < 16; ++i)
        add(i, i, i);
    for (int r : {0, 3, 6, 9, 12, 15})
        for (int g : {0, 2, 4, 6, 9, 11, 13, 15})
            for (int b : {0, 4, 8, 12, 15})
                add(r, g, b);
    for (int k = 1; p.size() < 256; ++k)
        add(k % 16, (k * 7) % 16, (k * 11) % 16);
    return p;
}

// The nearest palette entry of every 15-bit colour, as the quantiser's plain inverse table.
const std::vector<uint8_t>& testInverseTable() {
    // Built on first use and kept until the program ends, because SetUp hands its data pointer to
    // the library.
    static std::vector<uint8_t> table = [] {
        const std::vector<uint32_t> p = testPalette();
        std::vector<uint8_t> t(32768);
        for (int key = 0; key < 32768; ++key) {
            // The key holds five bits per channel, red on top. Repeating the upper three bits
            // below them widens 17 to 17 * 8 + 4 = 140. A palette level moves by at most 4 on the
            // way (136 to 140, 119 to 115) while levels lie 17 apart, so each palette colour still
            // finds its own entry.
            const int r = (key >> 10) << 3 | (key >> 12), g = (key >> 5 & 31) << 3 | (key >> 7 & 7),
                      b = (key & 31) << 3 | (key >> 2 & 7);
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                const int dr = r - int(p[i] >> 16 & 255), dg = g - int(p[i] >> 8 & 255),
                          db = b - int(p[i] & 255);
                const int d = dr * dr + dg * dg + db * db;
                // The strict comparison keeps the lowest index when entries are equally near.
                if (d < bestDistance) bestDistance = d, best = i;
            }
            t[size_t(key)] = uint8_t(best);
        }
        return t;
    }();
    return table;
}

// Both globals are set afresh for each test, so the test that removes the inverse table does not
// affect the next one.
class ShapeConvertTest : public ShapeTest {
  protected:
    // The host's default palette goes with its inverse table.
    void SetUp() override {
        SHAPE_setCurrentInverseTable(testInverseTable().data());
        const std::vector<uint32_t> p = testPalette();
        std::copy(p.begin(), p.end(), SHAPE_defaultPalette());
    }
    void TearDown() override {
        std::fill(SHAPE_defaultPalette(), SHAPE_defaultPalette() + 256, 0u);
        ShapeTest::TearDown();
    }
};

constexpr int kW = 7, kH = 3; // odd width: unpaired nibbles and YUV pairs

// A source image of the layout whose content every layout of the pair can carry: palette
// colours where an index layout takes part, greys with the luminance layout, opaque colours
// where one side has no alpha, equal neighbours in mid range with YUV (and a grey last pixel,
// which has no V of its own in an odd row).
ShapePtr makeSource(int src, int dst, uint32_t seed) {
    const std::vector<uint32_t> palette = testPalette();
    const bool index = isIndex(src) || isIndex(dst);
    const bool grey = src == 'e' || dst == 'e';
    const bool opaque = !hasAlpha(src) || !hasAlpha(dst);
    const bool yuv = src == 'h' || dst == 'h';
    const bool fourBit = src == 'y' || src == 'z' || dst == 'y' || dst == 'z';
    std::vector<uint32_t> indices, colours;
    uint32_t state = seed * 2654435761u + 12345u;
    // Steps the generator and returns its upper 24 bits, which is why a full 32-bit colour below
    // takes two calls.
    auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
    for (int i = 0; i < kW * kH; ++i) {
        if (yuv && (i % kW) % 2 == 1) { // the right pixel of a pair repeats the left one
            indices.push_back(indices.back());
            colours.push_back(colours.back());
            continue;
        }
        uint32_t c = 0;
        uint32_t entry = 0;
        if (index) {
            // An unpaired last pixel of a YUV row keeps only Y and U: it is grey here.
            const bool alone = yuv && i % kW == kW - 1;
            // With YUV the draw repeats until each channel lies in 51..204, palette levels 3 to
            // 12. Greys 3 to 12 pass, so the loop can end even when only the first sixteen entries
            // are drawn.
            do {
                entry = (grey || fourBit || alone) ? next() % 16 : next() % 256;
                c = palette[entry];
            } while (yuv && ((c >> 16 & 255) < 51 || (c >> 16 & 255) > 204 || (c >> 8 & 255) < 51 ||
                             (c >> 8 & 255) > 204 || (c & 255) < 51 || (c & 255) > 204));
        } else {
            c = next() | uint32_t(next()) << 24;
            if (grey || (yuv && i % kW == kW - 1))
                c = (c & 0xFF0000FFu) | (c & 255) << 8 | (c & 255) << 16;
            if (yuv) {
                uint32_t out = 0xFF000000u;
                // Squeezes each channel into 48..208: 0 becomes 48, 128 stays 48 + 80 = 128 and
                // 255 becomes 208. Equal channels stay equal, so the lone last pixel stays grey.
                for (int s = 0; s < 24; s += 8)
                    out |= (48 + (c >> s & 255) * 160 / 255) << s;
                c = out;
            }
        }
        if (opaque) c |= 0xFF000000u;
        indices.push_back(entry);
        colours.push_back(c);
    }
    if (isIndex(src)) {
        ShapePtr s = makeShape(src == '{' ? '{' : 'y', kW, kH, indices, 0, 32);
        ShapeRecord* pal = SHAPE_findPalette(s.get());
        // The palette's width is its entry count, so a four-bit shape takes only the greys.
        for (int i = 0; i < SHAPE_width(pal); ++i)
            SHAPE_wr32(SHAPE_pixels(pal) + 4 * i, palette[size_t(i)]);
        if (src == 'z') return ShapePtr(SHAPE_converttype(s.get(), 'z', 1, 0, 0));
        return s;
    }
    // Converting from '}' cuts the colours to the precision of src before the test reads them as
    // its reference. Only then can channelTolerance demand 0 where dst has at least as many bits.
    ShapePtr wide = makeShape('}', kW, kH, colours);
    return ShapePtr(SHAPE_converttype(wide.get(), src, 1, 0, 0));
}

// Dropping the low bits moves a value by less than 1 << (8 - dstBits): 8 bits through 5 allows 8,
// through 2 allows 64.
int channelTolerance(int srcBits, int dstBits) {
    return dstBits < srcBits ? 1 << (8 - dstBits) : 0;
}

// Every ordered pair of the twelve layouts is routable and comes back within the loss of the
// layout it passed through: exactly where that layout holds the content, within its precision
// where it does not, within the YUV form's error for 'h'.
TEST_F(ShapeConvertTest, EveryRoutablePairRoundTripsWithinItsBound) {
    int lossless = 0, lossy = 0;
    for (int src : kLayouts)
        for (int dst : kLayouts) {
            SCOPED_TRACE(std::string("from ") + std::to_string(src) + " through " +
                         std::to_string(dst));
            ASSERT_NE(SHAPE_routeStep(src, dst), 0);
            // The codes are below 131, so src * 131 + dst differs for each pair and a failure can
            // be repeated with the same content.
            ShapePtr source = makeSource(src, dst, uint32_t(src * 131 + dst));
            ASSERT_TRUE(source) << SHAPE_lastErrorText();
            ASSERT_EQ(SHAPE_type(source.get()), src);
            ShapePtr there(SHAPE_converttype(source.get(), dst, 1, 0, 0));
            ASSERT_TRUE(there) << SHAPE_lastErrorText();
            EXPECT_EQ(SHAPE_type(there.get()), dst);
            ShapePtr back(SHAPE_converttype(there.get(), src, 1, 0, 0));
            ASSERT_TRUE(back) << SHAPE_lastErrorText();
            EXPECT_EQ(SHAPE_type(back.get()), src);
            const std::vector<uint32_t> before = argbOf(source.get());
            const std::vector<uint32_t> after = argbOf(back.get());
            ASSERT_EQ(before.size(), size_t(kW * kH));
            ASSERT_EQ(after.size(), before.size());
            const Precision ps = precisionOf(src), pd = precisionOf(dst);
            int tol[4] = {channelTolerance(ps.a, pd.a), channelTolerance(ps.r, pd.r),
                          channelTolerance(ps.g, pd.g), channelTolerance(ps.b, pd.b)};
            if (src == 'e' || dst == 'e') { // colour rides on red alone
                // Green and blue come back as copies of red, so all three share the widest bound.
                // The source's own coarseness counts too: for 'x', m is 5 and the bound 1 << 3 =
                // 8, although 'e' itself is listed with 8 bits.
                const int m = std::min({ps.r, ps.g, ps.b});
                const int t = std::max({tol[1], tol[2], tol[3], m < 8 ? 1 << (8 - m) : 0});
                tol[1] = tol[2] = tol[3] = t;
            }
            if (src == 'h' || dst == 'h') {
                // Index pairs get more room because a colour slightly off after YUV is matched to
                // the nearest palette entry, which may be a neighbour. Alpha gets no extra, as the
                // content is opaque.
                const int t = (isIndex(src) || isIndex(dst)) ? 48 : 20;
                for (int c = 1; c < 4; ++c)
                    tol[c] += t;
            }
            const bool exact = tol[0] + tol[1] + tol[2] + tol[3] == 0;
            (exact ? lossless : lossy)++;
            for (size_t i = 0; i < before.size(); ++i)
                for (int c = 0; c < 4; ++c) {
                    const int shift = 24 - 8 * c;
                    const int d =
                        std::abs(int(before[i] >> shift & 255) - int(after[i] >> shift & 255));
                    ASSERT_LE(d, tol[c]) << "pixel " << i << " channel " << c << " " << std::hex
                                         << before[i] << " -> " << after[i];
                }
            // The stored bytes are compared as well, if both records are equally long. The record
            // size includes the 16-byte header, which is left out.
            if (exact && SHAPE_recordSize(source.get()) == SHAPE_recordSize(back.get()) &&
                src != 'h') {
                EXPECT_EQ(std::memcmp(SHAPE_pixels(source.get()), SHAPE_pixels(back.get()),
                                      SHAPE_recordSize(source.get()) - 16),
                          0);
            }
        }
    EXPECT_EQ(lossless + lossy, 144);
}

// The function names the next layout on the way, not the target, and is asked again from there:
// 127 to 'y' runs through '}', 'x' and '{' first. A result of 0 means that there is no route.
TEST_F(ShapeConvertTest, RoutesTakeTheStepsOfTheMap) {
    EXPECT_EQ(SHAPE_routeStep('y', 'm'), '{');
    EXPECT_EQ(SHAPE_routeStep('{', 'm'), 'm');
    EXPECT_EQ(SHAPE_routeStep('z', 'z'), 'y');
    EXPECT_EQ(SHAPE_routeStep(127, 'y'), '}');
    EXPECT_EQ(SHAPE_routeStep('}', 'y'), 'x');
    EXPECT_EQ(SHAPE_routeStep('x', 'y'), '{');
    EXPECT_EQ(SHAPE_routeStep('e', 'e'), 'e');
    EXPECT_EQ(SHAPE_routeStep(96, '}'), 0);
}

TEST_F(ShapeConvertTest, FourBitToFourFourFourFourGoesThroughIndicesAndA4444Palette) {
    ShapePtr s = makeShape('y', 2, 1, {3, 1});
    ShapeRecord* pal = SHAPE_findPalette(s.get());
    ASSERT_EQ(pal, nullptr); // made without one: give it a 16-entry 8888 palette
    s = makeShape('y', 2, 1, {3, 1}, 0, 32);
    pal = SHAPE_findPalette(s.get());
    // Byte 12 is entry 3, the index of pixel 0. Keeping the upper four bits of each byte turns
    // 0x80FF4020 into 0x8F42.
    SHAPE_wr32(SHAPE_pixels(pal) + 12, 0x80FF4020u);
    ShapePtr m(SHAPE_converttype(s.get(), 'm', 1, 0, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(SHAPE_type(m.get()), 'm');
    EXPECT_EQ(SHAPE_getPixel(m.get(), 0, 0, 0), 0x8F42u);
    EXPECT_EQ(SHAPE_getPixel(m.get(), 1, 0, 0), 0xF000u); // grey ramp entry 1
}

TEST_F(ShapeConvertTest, A24BitPaletteMakesEntry255Transparent) {
    ShapePtr s = makeShape('{', 2, 1, {0, 255}, 0, 24);
    ShapePtr argb(SHAPE_converttype(s.get(), '}', 1, 0, 0));
    ASSERT_TRUE(argb);
    EXPECT_EQ(SHAPE_getPixel(argb.get(), 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(SHAPE_getPixel(argb.get(), 1, 0, 0), 0u);
    EXPECT_EQ(SHAPE_findPalette(argb.get()) != nullptr, true); // the chain comes along
}

TEST_F(ShapeConvertTest, PixelRulesOfTheConverters) {
    // Both raw and expected are in the bits of their own layout. The opaque value becomes the
    // third argument, which decides the alpha bit when 'x' turns into '~'.
    struct Case {
        int from;
        uint32_t raw;
        int to;
        int opaque;
        uint32_t expected;
    } cases[] = {
        {'x', 0xFFFF, '~', 1, 0xFFFF},           // 565 to 1555 with the opacity flag
        {'x', 0xFFFF, '~', 0, 0x7FFF},           // and without
        {'}', 0x00FFFFFFu, 'x', 1, 0},           // no alpha, no colour in 565
        {'}', 0x01FFFFFFu, 'x', 1, 0xFFFF},      //
        {'j', 0x00000000u, '}', 1, 0x00000000u}, // 2-bit alpha 0..3
        {'j', 0x40000000u, '}', 1, 0x55000000u}, //
        {'j', 0x80000000u, '}', 1, 0xAA000000u}, //
        {'j', 0xFFFFFFFFu, '}', 1, 0xFFFFFFFFu}, //
        {'~', 0x8000 | 31 << 10, '}', 1, 0xFFFF0000u},
        {'~', 31, '}', 1, 0x000000FFu},          // no alpha bit: alpha 0
        {'e', 0x80C0, '}', 1, 0x80C0C0C0u},      //
        {'}', 0x80C0B0A0u, 'e', 1, 0x80C0u},     //
        {'m', 0x1234, '}', 1, 0x11223344u},      //
        {'f', 0xFC0000, '}', 1, 0xFF000000u},    // 6-bit channels replicated
        {'x', 0x8410, 127, 1, 0x848284u},        //
        {'}', 0xFF102030u, 'j', 1, 0xC40200C0u}, //
    };
    // Two rows worked through: 0x8410 holds 16, 32 and 16, which widen to 132, 130 and 132, or
    // 0x848284. For 0xFF102030 to 'j', alpha becomes 3 and the channels move up two bits to 0x40,
    // 0x80 and 0xC0, placed at bits 20, 10 and 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to));
        ShapePtr s = makeShape(c.from, 1, 1, {c.raw});
        ShapePtr r(SHAPE_converttype(s.get(), c.to, c.opaque, 0, 0));
        ASSERT_TRUE(r) << SHAPE_lastErrorText();
        EXPECT_EQ(SHAPE_getPixel(r.get(), 0, 0, 0), c.expected);
    }
}

TEST_F(ShapeConvertTest, YuvPairsShareChromaAndAnOddLastPixelPairsWithItself) {
    ShapePtr s = makeShape('}', 3, 1, {0xFF808080u, 0xFF808080u, 0xFFFF0000u});
    ShapePtr h(SHAPE_converttype(s.get(), 'h', 1, 0, 0));
    ASSERT_TRUE(h);
    // Bytes alternate between Y and chroma, U with the even pixel and V with the odd one, so the
    // lone third pixel has Y and U only.
    const uint8_t* p = SHAPE_pixels(h.get());
    EXPECT_EQ(p[0], p[2]);     // equal greys, equal Y
    EXPECT_NEAR(p[1], 128, 1); // and no chroma
    EXPECT_NEAR(p[3], 128, 1);
    // Red's luminance is 0.299 * 255 = 76.245. Scaled by 224 / 255 and raised by 16 it gives
    // 82.98, cut to 82; U is 128 - 37.59 = 90.41, cut to 90.
    EXPECT_NEAR(p[4], int(76.245f * 224 / 255 + 16), 1); // pure red alone: its own Y
    EXPECT_NEAR(p[5], int((0 - 76.245f) * 0.493f + 128), 1);
    ShapePtr back(SHAPE_converttype(h.get(), '}', 1, 0, 0));
    ASSERT_TRUE(back);
    EXPECT_NEAR(int(SHAPE_getPixel(back.get(), 0, 0, 0) & 255), 0x80 + 8, 10);
}

TEST_F(ShapeConvertTest, MipModeZeroConvertsTheTopLevelOnly) {
    // The source carries eight further levels. With 0 as the last argument they are dropped,
    // leaving 16 + 131072 bytes; -1 converts them along.
    ShapePtr s(SHAPE_create(256, 256, 32, 0, 8, 0, 0, 0));
    ASSERT_TRUE(s);
    ShapePtr r(SHAPE_converttype(s.get(), 'x', 1, 0, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(SHAPE_mipCount(r.get()), 0);
    EXPECT_EQ(SHAPE_recordSize(r.get()), 16u + 256u * 256u * 2u);
    ShapePtr all(SHAPE_converttype(s.get(), 'x', 1, 0, -1));
    ASSERT_TRUE(all);
    EXPECT_EQ(SHAPE_mipCount(all.get()), 8);
}

TEST_F(ShapeConvertTest, IndexTargetsWithoutAnInverseTableAreRefused) {
    SHAPE_setCurrentInverseTable(nullptr);
    ShapePtr s = makeShape('}', 2, 2, {0xFF112233u});
    // The four-bit targets need the table too, because their route from '}' passes through '{'.
    for (int target : {'{', 'y', 'z'}) {
        EXPECT_EQ(SHAPE_converttype(s.get(), target, 1, 0, 0), nullptr);
        EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_NO_INVERSE);
    }
    EXPECT_NE(std::string(SHAPE_lastErrorText()).find("INVERSE"), std::string::npos);
    EXPECT_EQ(SHAPE_getConverter(makeShape('x', 1, 1, {}).get(), '{', 1), nullptr);
}

TEST_F(ShapeConvertTest, UnroutablePairsAreAnErrorTheCallerSees) {
    ShapePtr s = makeShape('}', 2, 2, {0xFF112233u});
    EXPECT_EQ(SHAPE_converttype(s.get(), 28, 1, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_NO_ROUTE);
    // 28 is 1c in hexadecimal, the form the message uses.
    EXPECT_NE(std::string(SHAPE_lastErrorText()).find("($1c)"), std::string::npos);
    ShapePtr odd = makeShape('}', 2, 2, {});
    SHAPE_setType(odd.get(), 22); // a 32-bit code nothing converts
    EXPECT_EQ(SHAPE_converttype(odd.get(), '}', 1, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_NO_ROUTE);
    SHAPE_setType(odd.get(), 9); // GST data this build cannot decode
    EXPECT_EQ(SHAPE_converttype(odd.get(), '}', 1, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_UNSUPPORTED);
    EXPECT_EQ(SHAPE_converttype(nullptr, '}', 1, 0, 0), nullptr);
    // The next good conversion clears the error.
    ShapePtr good(SHAPE_converttype(s.get(), 'x', 1, 0, 0));
    EXPECT_TRUE(good);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_OK);
}

TEST_F(ShapeConvertTest, SwizzleCopiesRoundTripAndKeepTheFlag) {
    std::vector<uint32_t> raw;
    // The factor's bytes times at most 31 never carry (4 * 31 = 124), so all 32 pixels differ and
    // a misplaced one shows.
    for (uint32_t i = 0; i < 32; ++i)
        raw.push_back(i * 0x01020304u);
    ShapePtr s = makeShape('}', 8, 4, raw);
    ShapePtr swz(SHAPE_swizzleCopy(s.get()));
    ASSERT_TRUE(swz);
    EXPECT_TRUE(SHAPE_flags(swz.get()) & SHAPE_FLAG_SWIZZLED);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(SHAPE_getPixel(swz.get(), x, y, 0), SHAPE_getPixel(s.get(), x, y, 0));
    // Swizzled storage interleaves the bits of x and y, x lowest, so slot 2 (binary 10) holds x 0,
    // y 1. Reading memory directly proves that pixels moved, which the loop above cannot.
    EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(swz.get()) + 4 * 2), SHAPE_getPixel(s.get(), 0, 1, 0));
    ShapePtr plain(SHAPE_unswizzleCopy(swz.get()));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(SHAPE_flags(plain.get()) & SHAPE_FLAG_SWIZZLED);
    EXPECT_EQ(std::memcmp(SHAPE_pixels(plain.get()), SHAPE_pixels(s.get()), 128), 0);
    // A swizzled source stays swizzled through a conversion with mode -1.
    ShapePtr r(SHAPE_converttype(swz.get(), 'x', 1, -1, 0));
    ASSERT_TRUE(r);
    EXPECT_TRUE(SHAPE_flags(r.get()) & SHAPE_FLAG_SWIZZLED);
    EXPECT_EQ(SHAPE_getPixel(r.get(), 5, 3, 0), SHAPE_pack565(SHAPE_getPixel(s.get(), 5, 3, 0)));
}

TEST_F(ShapeConvertTest, SwizzlingSidesThatAreNotPowersOfTwoIsRefused) {
    ShapePtr s = makeShape('}', 6, 4, {});
    EXPECT_EQ(SHAPE_swizzleCopy(s.get()), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_LAYOUT);
    // Setting the flag by hand gives a shape that claims an order its width of 6 cannot have;
    // converting it must fail just like swizzling it.
    SHAPE_setFlags(s.get(), SHAPE_FLAG_SWIZZLED);
    EXPECT_EQ(SHAPE_converttype(s.get(), 'x', 1, 0, 0), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_LAYOUT);
}

TEST_F(ShapeConvertTest, PaletteExpansionRules) {
    // Room for computed entries. The result may instead be the shape's own 32-bit palette or the
    // default one, so callers must use the returned pointer and keep the shape alive meanwhile.
    uint32_t table[256];
    ShapePtr d = makeShape('d', 1, 1, {});
    EXPECT_EQ(SHAPE_expandPalette(d.get(), table)[7], 0x07FFFFFFu);
    ShapePtr six = makeShape('{', 1, 1, {}, 0, 18);
    ShapeRecord* pal = SHAPE_findPalette(six.get());
    SHAPE_pixels(pal)[0] = 63;
    SHAPE_pixels(pal)[1] = 32;
    SHAPE_pixels(pal)[2] = 0;
    const uint32_t* e = SHAPE_expandPalette(six.get(), table);
    // Six-bit channels widen by repeating their top bits: 63 gives 255 and 32 gives 128 + 2 =
    // 0x82. Entry 255 is transparent, as with 24-bit palettes.
    EXPECT_EQ(e[0], 0xFFFF8200u);
    EXPECT_EQ(e[255] >> 24, 0u);
    ShapePtr full = makeShape('{', 1, 1, {}, 0, 32);
    EXPECT_EQ(SHAPE_expandPalette(full.get(), table),
              reinterpret_cast<const uint32_t*>(SHAPE_pixels(SHAPE_findPalette(full.get()))));
    ShapePtr none = makeShape('{', 1, 1, {});
    EXPECT_EQ(SHAPE_expandPalette(none.get(), table), SHAPE_defaultPalette());
    EXPECT_EQ(SHAPE_packColour('-', 0x80FFFFFFu), 0xFFFFu);
    EXPECT_EQ(SHAPE_packColour('~', 0x00FFFFFFu), 0u);
    EXPECT_EQ(SHAPE_packColour('$', 0x12345678u), 0x12345678u);
    EXPECT_EQ(SHAPE_packColour('h', 0x12345678u), 0u);
}

} // namespace
