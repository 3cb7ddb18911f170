// DXT blocks and packed shapes: decoding rules, the block encoder's shortcuts and search, and
// unpacking packed pixel data.
#include "image/shape_dxt.h"
#include "image/tests/shape_test_support.h"
#include "tools/lib/packer.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace shape_test;

namespace {

// Checks block and packed pixel data in both directions. Decoder tests write block bytes by hand,
// wrap them with dxtRecord, view the vector through asShape and read pixels from the copy that
// SHAPE_unpackCopy returns. Encoder tests read the endpoints and codes that were stored, or decode
// them again and compare within a bound. The last tests use pixel data packed by the Tools
// library, once intact and once too short for its header. The vectors own the viewed bytes, while
// ShapePtr owns the returned shapes.
class ShapeDxtTest : public ShapeTest {};

// A DXT record of the type built from raw block bytes.
std::vector<uint8_t> dxtRecord(int type, int width, int height,
                               const std::vector<uint8_t>& blocks) {
    // The type goes to byte 0 of the 16-byte header, the width to byte 4 and the height to byte 6;
    // the rest stays 0. Nothing checks the block bytes against the size, so the caller must supply
    // 8 per 4 x 4 block for type 96 and 16 for 'a' or 'b'.
    std::vector<uint8_t> r(16, 0);
    r[0] = uint8_t(type);
    SHAPE_wr16(r.data() + 4, uint32_t(width));
    SHAPE_wr16(r.data() + 6, uint32_t(height));
    r.insert(r.end(), blocks.begin(), blocks.end());
    return r;
}

// A view, not a copy: it holds only while the vector lives and is neither resized nor reassigned.
const ShapeRecord* asShape(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const ShapeRecord*>(bytes.data());
}

TEST_F(ShapeDxtTest, CodeThreeIsTransparentBlackWhenTheFirstEndpointIsNotLarger) {
    // c0 = 0x001F (blue) <= c1 = 0xF800 (red); pixel 0 code 3, pixel 1 code 2, pixel 2 code 1.
    const std::vector<uint8_t> colour = {0x1F, 0x00, 0x00, 0xF8, 0x1B, 0, 0, 0};
    // These alpha bytes declare each pixel opaque, yet pixel 0 must still decode to 0: colour code
    // 3 overrides them.
    std::vector<uint8_t> dxt3(8, 0xFF);
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    for (const auto& [type, blocks] :
         {std::pair<int, std::vector<uint8_t>>{96, colour}, {'a', dxt3}}) {
        SCOPED_TRACE(type);
        // Codes take two bits each, lowest first, so 0x1B (binary 00 01 10 11) gives pixels 0 to 3
        // the codes 3, 2, 1 and 0.
        std::vector<uint8_t> rec = dxtRecord(type, 4, 4, blocks);
        ShapePtr plain(SHAPE_unpackCopy(asShape(rec)));
        ASSERT_TRUE(plain);
        EXPECT_EQ(SHAPE_type(plain.get()), '}');
        EXPECT_EQ(SHAPE_getPixel(plain.get(), 0, 0, 0), 0u);
        EXPECT_EQ(SHAPE_getPixel(plain.get(), 1, 0, 0), 0xFF7F007Fu); // the mean of the two
        EXPECT_EQ(SHAPE_getPixel(plain.get(), 2, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(SHAPE_getPixel(plain.get(), 3, 0, 0), 0xFF0000FFu);
    }
}

TEST_F(ShapeDxtTest, FourColourBlocksInterpolateFiveEighthsAndThreeEighths) {
    // c0 = white > c1 = black: codes 2 and 3 are floor(5/8) and floor(3/8) of 255.
    const std::vector<uint8_t> colour = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
    // 0xE4 is binary 11 10 01 00, so pixels 0 to 3 have codes 0 to 3. 255 * 5 / 8 = 159.4 is cut
    // to 0x9F and 255 * 3 / 8 = 95.6 to 0x5F; weights in thirds would give 170 and 85 and fail.
    std::vector<uint8_t> rec = dxtRecord(96, 4, 4, colour);
    ShapePtr plain(SHAPE_unpackCopy(asShape(rec)));
    ASSERT_TRUE(plain);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 1, 0, 0), 0xFF000000u);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 2, 0, 0), 0xFF9F9F9Fu);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 3, 0, 0), 0xFF5F5F5Fu);
}

TEST_F(ShapeDxtTest, TransparentBlocksPackToTheTransparentShortcut) {
    ShapePtr s = makeShape('}', 4, 4, {0x5FFFFFFFu, 0x00123456u});
    ShapePtr dxt(SHAPE_packDxt(s.get(), 1, 100));
    ASSERT_TRUE(dxt);
    EXPECT_EQ(SHAPE_type(dxt.get()), 96);
    const uint8_t* b = SHAPE_pixels(dxt.get());
    // The first endpoint is the smaller one, which selects the mode where code 3 is transparent,
    // and the code word gives all sixteen pixels that code. Alpha 0x5F counts as transparent here,
    // one below the 0x60 from which the gradient test compares colours.
    EXPECT_EQ(SHAPE_rd16(b), 0x0000u);
    EXPECT_EQ(SHAPE_rd16(b + 2), 0x0821u);
    EXPECT_EQ(SHAPE_rd32(b + 4), 0xFFFFFFFFu);
}

TEST_F(ShapeDxtTest, OneOpaqueColourPacksAsItself) {
    ShapePtr s = makeShape('}', 4, 4, {0xFFF80408u});
    ShapePtr dxt(SHAPE_packDxt(s.get(), 1, 100));
    ASSERT_TRUE(dxt);
    const uint8_t* b = SHAPE_pixels(dxt.get());
    // 0xF8, 0x04 and 0x08 lose their low bits and become 31, 1 and 1. With 0 as the second
    // endpoint and every code 0, the whole block reads the first one.
    EXPECT_EQ(SHAPE_rd16(b), uint16_t(31 << 11 | 1 << 5 | 1));
    EXPECT_EQ(SHAPE_rd16(b + 2), 0u);
    EXPECT_EQ(SHAPE_rd32(b + 4), 0u);
}

TEST_F(ShapeDxtTest, TwoColoursTakeTheEndpointsAndOneTransparentColourTakesCodeThree) {
    ShapePtr s = makeShape('}', 2, 1, {0xFF0000FFu, 0xFFFF0000u});
    ShapePtr dxt(SHAPE_packDxt(s.get(), 1, 100));
    ASSERT_TRUE(dxt);
    const uint8_t* b = SHAPE_pixels(dxt.get());
    EXPECT_EQ(SHAPE_rd16(b), 0xF800u); // the larger first
    EXPECT_EQ(SHAPE_rd16(b + 2), 0x001Fu);
    EXPECT_EQ(SHAPE_rd32(b + 4), 0x1u); // pixel 0 code 1, pixel 1 code 0; nothing past the edge
    ShapePtr t = makeShape('}', 2, 1, {0x00000000u, 0xFF00FF00u});
    ShapePtr dt(SHAPE_packDxt(t.get(), 1, 100));
    const uint8_t* c = SHAPE_pixels(dt.get());
    // The order is reversed on purpose: 0 before 0x07E0 makes code 3 transparent, so green has to
    // sit in the second endpoint and take code 1.
    EXPECT_EQ(SHAPE_rd16(c), 0u);
    EXPECT_EQ(SHAPE_rd16(c + 2), 0x07E0u);
    EXPECT_EQ(SHAPE_rd32(c + 4), 0x7u); // codes 3 then 1
}

// Packed blocks are followed directly by the source's attachments: a 4 x 4 DXT1 record is 24
// bytes, so its text sits at offset 24, not at the next multiple of 16.
TEST_F(ShapeDxtTest, AttachmentsFollowTheBlocksDirectly) {
    ShapePtr s(SHAPE_create(4, 4, 32, 0, 0, 0, 8, 0));
    ASSERT_TRUE(s);
    ShapeRecord* text = SHAPE_nextRecord(s.get());
    ASSERT_TRUE(text);
    // The text begins 8 bytes into its record, and the fifth byte copied is the terminating zero.
    std::memcpy(text->header + 8, "note", 5);
    for (int selector : {1, 3}) {
        SCOPED_TRACE(selector);
        ShapePtr dxt(SHAPE_packDxt(s.get(), selector, 100));
        ASSERT_TRUE(dxt);
        const size_t blocks = selector == 1 ? 8 : 16;
        // The offset counts from the start of the record: 24 for selector 1 and 32 for selector 3.
        EXPECT_EQ(SHAPE_next(dxt.get()), 16 + blocks);
        ASSERT_TRUE(SHAPE_findText(dxt.get()));
        EXPECT_STREQ(SHAPE_findText(dxt.get()), "note");
    }
}

// A gradient of many colours through every kind: decoded pixels stay near the source.
TEST_F(ShapeDxtTest, PackedGradientsDecodeCloseToTheSource) {
    // Alpha changes by row (16 to 240) and colour by column, so each block holds four alphas and
    // four colours.
    std::vector<uint32_t> raw;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            raw.push_back(uint32_t(y * 32 + 16) << 24 | uint32_t(x * 30) << 16 |
                          uint32_t(x * 20) << 8 | uint32_t(200 - x * 10));
    ShapePtr s = makeShape('}', 8, 8, raw);
    struct Case {
        // The alpha bounds follow the kinds: four-bit alpha has levels 17 apart, and in 'b' a
        // block's span of 96 is divided into seven steps of about 14. Type 96 stores no graded
        // alpha, so its bound is not used.
        int target, alphaError;
    } cases[] = {{96, 255}, {'a', 16}, {'b', 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ShapePtr dxt(SHAPE_converttype(s.get(), c.target, 1, 0, 0));
        ASSERT_TRUE(dxt) << SHAPE_lastErrorText();
        EXPECT_EQ(SHAPE_type(dxt.get()), c.target); // a DXT5 target is labelled DXT5
        ShapePtr back(SHAPE_unpackCopy(dxt.get()));
        ASSERT_TRUE(back);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t a = raw[size_t(y * 8 + x)], b = SHAPE_getPixel(back.get(), x, y, 0);
                // For type 96, rows 0 to 2 (alpha 16, 48 and 80) fall below 0x60 and are skipped,
                // since transparent pixels keep no colour.
                for (int shift = 0; shift < 24; shift += 8)
                    if (c.target != 96 || (a >> 24) >= 0x60) {
                        EXPECT_LE(std::abs(int(a >> shift & 255) - int(b >> shift & 255)), 32)
                            << x << "," << y;
                    }
                if (c.target != 96) {
                    EXPECT_LE(std::abs(int(a >> 24) - int(b >> 24)), c.alphaError) << x << "," << y;
                }
            }
    }
}

TEST_F(ShapeDxtTest, OddSizesUnpackToWholeBlocks) {
    ShapePtr s = makeShape('}', 6, 6, {0xFF204060u});
    ShapePtr dxt(SHAPE_packDxt(s.get(), 1, 100));
    ASSERT_TRUE(dxt);
    EXPECT_EQ(SHAPE_width(dxt.get()), 6);
    // Six pixels need two blocks each way, so four blocks of 8 bytes follow the header. The packed
    // shape still states 6, but its unpacked copy is 8 x 8.
    EXPECT_EQ(SHAPE_recordSize(dxt.get()), 16u + 4u * 8u);
    ShapePtr plain(SHAPE_unpackCopy(dxt.get()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(SHAPE_type(plain.get()), '}');
    EXPECT_EQ(SHAPE_width(plain.get()), 8);
    EXPECT_EQ(SHAPE_height(plain.get()), 8);
    // The colour passes through 5, 6 and 5 bits: 0x20 becomes 4 and widens to 33, 0x40 becomes 16
    // and widens to 65, 0x60 becomes 12 and widens to 99.
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 5, 5, 0), 0xFF214163u);
}

TEST_F(ShapeDxtTest, OpaqueDxt5LevelsSkipTheAlphaCodes) {
    // Every alpha code 6, which would read as 0 if the codes were looked at.
    std::vector<uint8_t> block = {255,  255,  0xB6, 0x6D, 0xDB, 0xB6, 0x6D, 0xDB,
                                  0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    std::vector<uint8_t> rec = dxtRecord('b', 4, 4, block);
    ShapePtr plain(SHAPE_unpackCopy(asShape(rec)));
    ASSERT_TRUE(plain);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(SHAPE_getPixel(plain.get(), x, 2, 0) >> 24, 255u);
    // Alpha endpoints 200 and 100 give the seven-step ramp.
    block[0] = 200;
    block[1] = 100;
    std::memset(block.data() + 2, 0, 6);
    // Alpha codes take three bits each, lowest first; pixel 2 onwards keeps code 0, the first
    // endpoint.
    block[2] = 2 | 3 << 3; // pixel 0 code 2, pixel 1 code 3
    rec = dxtRecord('b', 4, 4, block);
    plain.reset(SHAPE_unpackCopy(asShape(rec)));
    // Adding 3 before dividing by 7 rounds to nearest: 1303 / 7 gives 186 for code 2, and 1203 / 7
    // gives 171 for code 3.
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 0, 0, 0) >> 24, (6u * 200 + 100 + 3) / 7);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 1, 0, 0) >> 24, (5u * 200 + 2 * 100 + 3) / 7);
    EXPECT_EQ(SHAPE_getPixel(plain.get(), 2, 0, 0) >> 24, 200u);
}

TEST_F(ShapeDxtTest, PackedPixelsUnpackToTheirTypeWithAttachmentsAligned) {
    Tools::FshImage image;
    image.type = '{';
    image.width = 13;
    image.height = 5;
    // 13 * 5 pixels. The loop fills them with runs of seven equal bytes, which gives the packer
    // something to shorten.
    image.pixels.resize(65);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i / 7);
    image.packed = true;
    image.paletteType = '*';
    // 256 entries of four equal bytes, so any index converts to 0x40404040 in the last check.
    image.palette.assign(1024, 0x40);
    image.label = "packed";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Tools::buildShapeChain(image, &bytes, &error)) << error;
    char message[160] = "";
    ASSERT_TRUE(SHAPE_checkChain(asShape(bytes), bytes.size(), message, sizeof message)) << message;
    // The 0x80 bit on the type marks packed pixel data; unpacking clears it again.
    EXPECT_EQ(SHAPE_type(asShape(bytes)), '{' | 0x80);
    ShapePtr plain(SHAPE_unpackCopy(asShape(bytes)));
    ASSERT_TRUE(plain) << SHAPE_lastErrorText();
    EXPECT_EQ(SHAPE_type(plain.get()), '{');
    EXPECT_EQ(std::memcmp(SHAPE_pixels(plain.get()), image.pixels.data(), 65), 0);
    const ShapeRecord* palette = SHAPE_findPalette(plain.get());
    ASSERT_TRUE(palette);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(palette) - plain->header, 96); // align16(16 + 65)
    EXPECT_STREQ(SHAPE_findName(plain.get()), "packed");
    // Conversions unpack on the way.
    ShapePtr wide(SHAPE_converttype(asShape(bytes), '}', 1, 0, 0));
    ASSERT_TRUE(wide);
    EXPECT_EQ(SHAPE_getPixel(wide.get(), 12, 4, 0), 0x40404040u);
}

TEST_F(ShapeDxtTest, DamagedPackedPixelsAreRefused) {
    const std::vector<uint8_t> pixels(64, 7);
    std::vector<uint8_t> packed = Tools::packData(pixels.data(), pixels.size());
    std::vector<uint8_t> rec(16, 0);
    rec[0] = '{' | 0x80;
    SHAPE_wr16(rec.data() + 4, 8);
    SHAPE_wr16(rec.data() + 6, 16); // 128 bytes stated by the header, 64 in the stream
    rec.insert(rec.end(), packed.begin(), packed.end());
    EXPECT_EQ(SHAPE_unpackCopy(asShape(rec)), nullptr);
    EXPECT_EQ(SHAPE_lastError(), SHAPE_ERROR_DAMAGED);
    // The chain check must refuse the record as well, and do so without a message buffer.
    EXPECT_FALSE(SHAPE_checkChain(asShape(rec), rec.size(), nullptr, 0));
}

} // namespace
