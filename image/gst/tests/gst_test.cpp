// GST shapes: layout, decoding, creation, the encoder and its quantiser, and round trips.
#include "image/gst/gst_encode.h"
#include "image/gst/gst_shape.h"
#include "image/tests/shape_test_support.h"

#include <cstring>
#include <set>

using namespace shape_test;

namespace {

class GstTest : public ShapeTest {};

double meanError(const ShapeRecord* a, const ShapeRecord* b) {
    return meanChannelError(argbOf(a), argbOf(b), 4);
}

TEST_F(GstTest, BlockLayoutOfEveryKind) {
    // Kinds 8 to 11 and 12 to 15 go through the same widths 1, 2, 4 and 8; the upper four carry 2
    // bits per pixel instead of 1.
    for (int kind = 8; kind <= 15; ++kind) {
        int bw = 0, bh = 0, k = 0;
        GST_getBlockLayout(kind, &bw, &bh, &k);
        EXPECT_EQ(bw, 1 << (kind & 3));
        EXPECT_EQ(bh, 2);
        EXPECT_EQ(k, kind >= 12 ? 2 : 1);
    }
    // Kind 16 lies outside the range, so the presets must survive; the sum puts each output in its
    // own digit, giving 422.
    int bw = 4, bh = 2, k = 2;
    GST_getBlockLayout(16, &bw, &bh, &k);
    EXPECT_EQ(bw * 100 + bh * 10 + k, 422);
    EXPECT_TRUE(SHAPE_isImageRecordType('}'));
    EXPECT_TRUE(SHAPE_isImageRecordType(14));
    for (int t : {int('*'), int('i'), int('n'), int('o'), int('p'), int('|'), 0})
        EXPECT_FALSE(SHAPE_isImageRecordType(t)) << t;
}

// Kind 14 on 8 x 2: two base bytes padded to 16, four delta bytes, palette at 48.
TEST_F(GstTest, CreateLaysOutDataAndPalette) {
    ShapePtr source = makeShape('}', 8, 2, {0xFF000000u});
    EXPECT_EQ(GST_calcRecordSize(source.get(), 14, '*'), 48u + 16 + 1024);
    ShapePtr gst(GST_create(14, source.get(), '*', 0));
    ASSERT_TRUE(gst);
    EXPECT_EQ(SHAPE_type(gst.get()), 14);
    EXPECT_EQ(SHAPE_next(gst.get()), 48u);
    // The record itself ends at 36 while its link says 48: the 12 bytes between are padding that
    // belongs to no record.
    EXPECT_EQ(SHAPE_recordSize(gst.get()), 16u + 16 + 4);
    const ShapeRecord* palette = SHAPE_findPalette(gst.get());
    EXPECT_EQ(SHAPE_type(palette), '*');
    EXPECT_EQ(SHAPE_width(palette), 256);
    EXPECT_EQ(SHAPE_next(palette), 0u);
    char error[128];
    EXPECT_TRUE(
        SHAPE_checkChain(gst.get(), GST_calcRecordSize(source.get(), 14, '*'), error, sizeof error))
        << error;
}

// A chain with a palette behind an attachment: the block holds everything that is copied.
TEST_F(GstTest, CreateSizesForTheWholeCopiedChain) {
    // An image of 16 + 64 bytes, a text record of 16 at offset 80 and a palette of 16 + 1024 at
    // offset 96.
    std::vector<uint8_t> chain(16 + 64 + 16 + 16 + 1024, 0);
    ShapeRecord* image = reinterpret_cast<ShapeRecord*>(chain.data());
    SHAPE_setType(image, '}');
    SHAPE_setSize(image, 4, 4);
    SHAPE_setNext(image, 80);
    uint8_t* text = chain.data() + 80;
    text[0] = 'o';
    // The low byte is the type and the upper 24 bits are the link, so this word says that the next
    // record is 16 bytes on.
    SHAPE_wr32(text, 16u << 8 | 'o');
    SHAPE_wr32(text + 4, 8);
    std::memcpy(text + 8, "caption", 8);
    ShapeRecord* palette = reinterpret_cast<ShapeRecord*>(chain.data() + 96);
    SHAPE_setType(palette, '*');
    SHAPE_setSize(palette, 256, 1);
    // 48 bytes of shape, 1040 of new palette, then the text's 16 and the copied old palette's 1040
    // make 2144.
    const size_t size = GST_calcRecordSize(image, 13, '*');
    ShapePtr gst(GST_create(13, image, '*', 0));
    ASSERT_TRUE(gst);
    char error[128];
    EXPECT_TRUE(SHAPE_checkChain(gst.get(), size, error, sizeof error)) << error;
    EXPECT_STREQ(SHAPE_findText(gst.get()), "caption");
}

// Base 254 plus a delta of 3 wraps to 1; bits beyond the data read as 0.
TEST_F(GstTest, DecodeAddsDeltasToBasesAsBytes) {
    // One 4 x 2 block: its base byte is padded to 16, and eight 2-bit deltas fill the last two
    // bytes.
    uint8_t data[16 + 2] = {};
    data[0] = 254;
    data[16] = 0x03 | 0x02 << 2 | 0x01 << 6; // pixels 0, 1 and 3 of the first row
    data[17] = 0xFF;
    uint8_t indices[8];
    GST_decode(indices, data, sizeof data, 14, 4, 2, false);
    const uint8_t expected[8] = {1, 0, 254, 255, 1, 1, 1, 1};
    EXPECT_EQ(0, std::memcmp(indices, expected, 8));
    // With 17 bytes only the first delta byte is left, so pixel 4 gets its base alone.
    GST_decode(indices, data, 17, 14, 4, 2, false);
    EXPECT_EQ(indices[4], 254);
}

TEST_F(GstTest, OneColourGivesOneRun) {
    for (int kind : {9, 14}) {
        SCOPED_TRACE(kind);
        std::vector<uint32_t> pixels(16 * 8, 0xFF336699u);
        uint8_t palette[1024];
        // The 0xEE fill shows up in any byte that the encoder leaves alone, padding included.
        std::vector<uint8_t> data(SHAPE_levelBytes(kind, 16, 8), 0xEE);
        int size = 256;
        const GstImage image = {reinterpret_cast<const uint8_t*>(pixels.data()), 64, 16, 8, 32};
        ASSERT_TRUE(GST_encode(image, kind, palette, &size, data.data(), data.size(), false));
        const int run = kind >= 12 ? 4 : 2;
        // The size goes in as room for 256 entries and comes back as the entries used: one run, 4
        // for kind 14 and 2 for kind 9.
        EXPECT_EQ(size, run);
        EXPECT_EQ(SHAPE_rd32(palette), 0xFF336699u);
        for (int i = 1; i < 256; ++i)
            EXPECT_EQ(SHAPE_rd32(palette + 4 * i), 0u) << i;
        for (uint8_t byte : data)
            EXPECT_EQ(byte, 0);
    }
}

// Encode then decode stays within its bound: mean error per channel and pixel below 4 levels
// for opaque pictures (about 1.9 measured) and below 5 with translucency (about 3.2).
TEST_F(GstTest, RoundTripStaysWithinItsErrorBound) {
    struct Case {
        int kind;
        bool translucent;
        double bound;
    } cases[] = {{14, false, 4.0}, {9, false, 4.0}, {13, true, 5.0}, {15, false, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ShapePtr source = makeShape('}', 64, 64, photoPixels(64, 64, c.translucent));
        ShapePtr gst(SHAPE_converttype(source.get(), c.kind, 1, 0, 0));
        ASSERT_TRUE(gst) << SHAPE_lastErrorText();
        EXPECT_EQ(SHAPE_type(gst.get()), c.kind);
        ShapePtr back(GST_decodeShape(gst.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(SHAPE_type(back.get()), '}');
        EXPECT_LT(meanError(source.get(), back.get()), c.bound);
        // Converting the GST shape directly to a 16-bit type has to match decoding it first and
        // converting the result.
        ShapePtr viaConvert(SHAPE_converttype(gst.get(), 'x', 1, 0, 0));
        ASSERT_TRUE(viaConvert);
        EXPECT_EQ(argbOf(viaConvert.get()),
                  argbOf(ShapePtr(SHAPE_converttype(back.get(), 'x', 1, 0, 0)).get()));
    }
}

TEST_F(GstTest, OpaquePicturesKeepOpaqueColours) {
    ShapePtr source = makeShape('}', 32, 16, photoPixels(32, 16, false));
    ShapePtr gst(GST_encodeShape(source.get(), 14, 0));
    ASSERT_TRUE(gst);
    ShapePtr back(GST_decodeShape(gst.get()));
    // Each alpha must be exactly 255; a palette colour averaged below that would show here.
    for (uint32_t c : argbOf(back.get()))
        EXPECT_EQ(c >> 24, 255u);
}

// Pictures without a whole block use one run and base 0: two colours come back exactly.
TEST_F(GstTest, PicturesWithoutWholeBlocks) {
    // 3 x 1 is too low for the two-row blocks. Kind 8 has runs of two colours, just enough for the
    // two in the picture, so it must be lossless.
    for (int kind : {15, 8}) {
        SCOPED_TRACE(kind);
        ShapePtr source = makeShape('}', 3, 1, {0xFF112233u, 0x80445566u, 0xFF112233u});
        ShapePtr gst(GST_encodeShape(source.get(), kind, 0));
        ASSERT_TRUE(gst);
        ShapePtr back(GST_decodeShape(gst.get()));
        ASSERT_TRUE(back);
        if (kind == 8) {
            EXPECT_EQ(argbOf(back.get()), argbOf(source.get()));
        }
    }
    // A partial block at the right edge takes its neighbour's run.
    ShapePtr odd = makeShape('}', 10, 3, photoPixels(10, 3, false));
    // Blocks of 4 x 2 leave columns 8 and 9 and row 2 outside a whole block; these pixels share a
    // neighbour's run, hence the wide bound of 20.
    ShapePtr gst(GST_encodeShape(odd.get(), 14, 0));
    ASSERT_TRUE(gst);
    ShapePtr back(GST_decodeShape(gst.get()));
    ASSERT_TRUE(back);
    EXPECT_LT(meanError(odd.get(), back.get()), 20.0);
}

TEST_F(GstTest, SwizzledDataDecodesAndReencodesAsRows) {
    ShapePtr source = makeShape('}', 32, 32, photoPixels(32, 32, false));
    ShapePtr rows(GST_encodeShape(source.get(), 14, 0));
    ASSERT_TRUE(rows);
    // The same encoding written in the swizzled layout.
    ShapePtr swizzled(SHAPE_duplicate(rows.get()));
    // The flag is what makes GST_decodeShape read the data by swizzle addresses; the encoder call
    // below then overwrites the copied rows to match it.
    SHAPE_setFlags(swizzled.get(), SHAPE_flags(swizzled.get()) | SHAPE_FLAG_SWIZZLED);
    int size = 256;
    const GstImage image = {SHAPE_pixels(source.get()), SHAPE_getPitch(source.get()), 32, 32, 32};
    ASSERT_TRUE(GST_encode(image, 14, SHAPE_pixels(SHAPE_findPalette(swizzled.get())), &size,
                           SHAPE_pixels(swizzled.get()), SHAPE_levelBytes(14, 32, 32), true));
    ShapePtr a(GST_decodeShape(rows.get())), b(GST_decodeShape(swizzled.get()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(argbOf(a.get()), argbOf(b.get()));
    ShapePtr again(GST_encodeShape(b.get(), 14, 0));
    ASSERT_TRUE(again);
    // The decoded picture is in row order, and GST_create starts with zero flags.
    EXPECT_EQ(SHAPE_flags(again.get()) & SHAPE_FLAG_SWIZZLED, 0u);
}

TEST_F(GstTest, AttachmentsSurviveTheRoundTrip) {
    // The text record has 12 bytes, just enough for the 11 characters and the terminator.
    ShapePtr source(SHAPE_create(8, 4, 32, 0, 0, 0, 12, 0));
    std::memcpy(const_cast<char*>(SHAPE_findText(source.get())), "hello there", 12);
    ShapePtr gst(GST_encodeShape(source.get(), 10, 0));
    ASSERT_TRUE(gst);
    EXPECT_STREQ(SHAPE_findText(gst.get()), "hello there");
    ShapePtr back(GST_decodeShape(gst.get()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(SHAPE_findText(back.get()), "hello there");
    // The source had no palette; this one is the GST palette, copied along with the text.
    EXPECT_TRUE(SHAPE_findPalette(back.get()));
}

TEST_F(GstTest, DecodeRefusesWhatItCannotRead) {
    EXPECT_EQ(GST_decodeShape(nullptr), nullptr);
    // A header, 16 base bytes and 4 delta bytes with a zero link: complete pixel data, but no
    // palette to look it up in.
    std::vector<uint8_t> bare(16 + 16 + 4, 0);
    ShapeRecord* gst = reinterpret_cast<ShapeRecord*>(bare.data());
    SHAPE_setType(gst, 14);
    SHAPE_setSize(gst, 8, 2);
    EXPECT_EQ(GST_decodeShape(gst), nullptr);
}

TEST_F(GstTest, QuantiserSplitsAlongThePrincipalAxis) {
    // Two clusters along the diagonal, interleaved; indices follow the points.
    std::vector<uint8_t> points;
    std::vector<int> indices;
    for (int i = 0; i < 20; ++i) {
        // Even points are 20 and odd ones 200; green varies by up to 2, so a cluster is not a
        // single colour, yet the first channel tells the clusters apart.
        const uint8_t v = i % 2 ? 200 : 20;
        points.insert(points.end(), {v, uint8_t(v + (i % 3)), v, 255});
        indices.push_back(i);
    }
    QuantBox boxes[4];
    const int made = QUANT_splitRgb(points.data(), 4, indices.data(), 20, 2, boxes);
    ASSERT_EQ(made, 2);
    for (int b = 0; b < 2; ++b) {
        const int value = boxes[b].centre[0];
        EXPECT_TRUE(value == 20 || value == 200);
        // A box covers the points from first up to but not including last. The parity check shows
        // that indices were moved together with their points.
        for (int i = boxes[b].first; i < boxes[b].last; ++i) {
            EXPECT_EQ(points[size_t(i) * 4], value);
            EXPECT_EQ(indices[size_t(i)] % 2 ? 200 : 20, value);
        }
    }
    EXPECT_EQ(boxes[0].last - boxes[0].first + boxes[1].last - boxes[1].first, 20);
    // One colour cannot be split: one box with the first point as centre.
    std::vector<uint8_t> same(24, 9);
    // The 24 bytes serve as 6 points of 4 bytes or 4 points of 6; a null index list is accepted.
    EXPECT_EQ(QUANT_splitRgba(same.data(), 4, nullptr, 6, 4, boxes), 1);
    EXPECT_EQ(boxes[0].centre[0], 9);
    EXPECT_EQ(QUANT_split6(same.data(), 6, nullptr, 4, 1, boxes), 1);
    // No points give no boxes, even with room for four.
    EXPECT_EQ(QUANT_split6(same.data(), 6, nullptr, 0, 4, boxes), 0);
}

} // namespace
