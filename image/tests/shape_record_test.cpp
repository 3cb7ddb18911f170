// Shape records: sizes, creation, palettes, pixel addressing and attachments.
#include "image/tests/shape_test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace shape_test;

namespace {

// Checks the byte layout of shape records: how large each type is, where its pixels lie, and how
// palettes, text, names, metal bins and region tables follow it in a chain. The tests create
// shapes or bare headers, then compare sizes and addresses with figures worked out by hand. The
// size calculation, the creation, the chain check and the pixel addressing must agree with one
// another, and several tests set one against another. The last test replaces the global allocation
// hooks to see the block names, and restores them afterwards.
class ShapeRecordTest : public ShapeTest {};

TEST_F(ShapeRecordTest, EightBitShapeWithA32BitPaletteHasAGreyRamp) {
    ShapePtr s(SHAPE_create(256, 256, 8, 32, 0, 0, 0, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(SHAPE_type(s.get()), '{');
    EXPECT_EQ(SHAPE_recordSize(s.get()), 16u + 65536u);
    const ShapeRecord* palette = SHAPE_findPalette(s.get());
    ASSERT_TRUE(palette);
    EXPECT_EQ(SHAPE_type(palette), '*');
    // 16 + 65536 is already a multiple of 16, so the palette follows without padding.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(palette) - s->header, 16 + 65536);
    EXPECT_EQ(SHAPE_recordSize(palette), 16u + 1024u);
    EXPECT_EQ(SHAPE_chainSize(s.get()), 16u + 65536u + 16u + 1024u);
    EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(palette)), 0xFF000000u);
    EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(palette) + 4 * 255), 0xFFFFFFFFu);
    // Entry i holds i in red, green and blue with full alpha, so entry 7 is 0xFF070707.
    EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(palette) + 4 * 7), 0xFF070707u);
}

// Five 4-bit pixels need 20 bits, rounded up to 3 bytes a row, so three rows take 9 bytes. The
// record ends at 25 and the palette starts at the next multiple of 16.
TEST_F(ShapeRecordTest, FourBitShapeWithA24BitPaletteHas16WhiteEntries) {
    ShapePtr s(SHAPE_create(5, 3, 4, 24, 0, 0, 0, 0));
    ASSERT_TRUE(s);
    const ShapeRecord* palette = SHAPE_findPalette(s.get());
    ASSERT_TRUE(palette);
    EXPECT_EQ(SHAPE_type(palette), '$');
    EXPECT_EQ(SHAPE_width(palette), 16);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(palette) - s->header, 32); // align16(16 + 9)
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(SHAPE_pixels(palette)[i], 0xFF);
    // The last record is not padded: 32 for the padded image, 16 for the palette header and 16
    // entries of 3 bytes.
    EXPECT_EQ(SHAPE_calcSize(5, 3, 4, 24, 0, 0, 0), 32u + 16u + 48u);
}

TEST_F(ShapeRecordTest, PixelBytesStopAtTheFirstOneByOneLevel) {
    // The levels take 64, 16, 8 and 4 bytes (8x2, 4x1, 2x1, 1x1). Levels 4 and 5 add nothing, and
    // a side that has reached 1 stays 1 while the other shrinks.
    EXPECT_EQ(SHAPE_calcPixelBytes(8, 2, 32, 5), 92u);
    EXPECT_EQ(SHAPE_calcPixelBytes(4, 4, 555, 0), 32u); // 555 is a 15-bit type stored in 16
    EXPECT_EQ(SHAPE_calcPixelBytes(4, 4, 0, 0), 64u);   // 0 bits mean 32
}

// Size calculation and creation must refuse the same input, one with 0 and the other with null.
// The cases are zero sides, an oversized side, 1.6 billion bytes of pixels, an unknown bit depth
// and a negative level count.
TEST_F(ShapeRecordTest, InvalidSizesGiveNoShape) {
    struct Case {
        int width, height, bits, mips;
    } cases[] = {{0, 4, 32, 0},        {4, 0, 32, 0}, {65537, 1, 8, 0},
                 {40000, 40000, 8, 0}, {4, 4, 7, 0},  {4, 4, 32, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SHAPE_calcSize(c.width, c.height, c.bits, 0, c.mips, 0, 0), 0u);
        EXPECT_EQ(SHAPE_create(c.width, c.height, c.bits, 0, c.mips, 0, 0, 0), nullptr);
    }
}

// The data bytes of one record of each kind of type.
TEST_F(ShapeRecordTest, RecordSizesFollowEachTypesLayout) {
    // Sizes here are pixel data only; the check adds the 16-byte header. Rows of 4-bit pixels
    // round up to whole bytes, and block types round each side up to 4, so 6x6 takes 2x2 blocks.
    struct Case {
        int type, width, height, mips;
        size_t data;
    } cases[] = {
        {'y', 5, 3, 0, 9},         // 3 bytes a row
        {'z', 1, 1, 0, 1},         //
        {'{', 5, 3, 0, 15},        //
        {'~', 3, 2, 0, 12},        // 15 bits stored in 16
        {'x', 3, 2, 0, 12},        //
        {127, 3, 1, 0, 9},         //
        {'f', 3, 1, 0, 9},         //
        {'}', 2, 2, 1, 20},        // 16 + 4
        {'j', 1, 1, 0, 4},         //
        {'h', 2, 1, 0, 4},         //
        {96, 6, 6, 0, 32},         // 4 blocks of 8 bytes
        {'a', 6, 6, 0, 64},        // 4 blocks of 16
        {'b', 8, 8, 1, 64 + 16},   // level 1 is 4x4
        {96, 8, 4, 2, 16 + 8 + 8}, // levels 8x4, 4x2 -> 4x4, 2x1 -> 4x4
        {8, 4, 4, 0, 2 + 16},      // 16 one-bit pixels, 8 blocks rounded up to 16
        {15, 8, 2, 0, 4 + 16},     // 16 two-bit pixels, 1 block
        {28, 2, 1, 0, 3},          // a 12-bit code without conversion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(SHAPE_calcRecordSize(c.type, c.width, c.height, c.mips, false), 16 + c.data);
    }
    // The sixteen pixels need only 32 bytes, but the 24 entries of the row still count, which
    // gives 48.
    EXPECT_EQ(SHAPE_calcRecordSize(' ', 16, 1, 0, true), 16u + 24u * 2u); // swizzled: 24 entries
}

// A swizzled record is as large as its pixel addresses reach: the ' ' and '!' types are not
// sized by one row, and sides that are not powers of two reach past width x height. The check
// refuses a record that is smaller, and every pixel of an accepted one lies inside it.
TEST_F(ShapeRecordTest, SwizzledRecordsCoverEveryPixelTheyAddress) {
    // For the 6x4 case, pixel (5,3) lies in the second square at 16 + 11 = 27, beyond the 24
    // pixels of width x height. Two whole squares give 32 pixels of 4 bytes.
    struct Case {
        int type, width, height;
        size_t data;
    } cases[] = {
        {' ', 16, 16, 16 * 16 * 2}, // one row would be 48 bytes
        {'!', 16, 8, 16 * 8 * 4},   //
        {'}', 6, 4, 32 * 4},        // two 4x4 Morton squares along the 6-pixel side
        {'{', 4, 4, 16},            // powers of two: width x height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const size_t size = SHAPE_calcRecordSize(c.type, c.width, c.height, 0, true);
        EXPECT_EQ(size, 16 + c.data);
        // Zero filling leaves the header fields that the three setters below don't write at zero.
        std::vector<uint8_t> block(size + 15, 0);
        auto* record = reinterpret_cast<ShapeRecord*>(block.data());
        SHAPE_setType(record, c.type);
        SHAPE_setSize(record, c.width, c.height);
        SHAPE_setFlags(record, SHAPE_FLAG_SWIZZLED);
        ASSERT_TRUE(SHAPE_checkChain(record, size, nullptr, 0));
        // One byte less must fail, which shows that the calculated size is the smallest the check
        // accepts.
        EXPECT_FALSE(SHAPE_checkChain(record, size - 1, nullptr, 0));
        // Compares the end of each pixel, not its start, with the data size. The storage width is
        // used because a 15-bit pixel occupies 16 bits.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_LE((SHAPE_getPixelBitOffset(record, x, y, 0) +
                           size_t(SHAPE_storageBits(SHAPE_bitsOfType(c.type)))) /
                              8,
                          size - 16)
                    << x << "," << y;
    }
}

TEST_F(ShapeRecordTest, TypesFromBitsAndTheirBits) {
    // Several depth codes share a type: 15, 555 and 1555 all give '~'. A code without a type, such
    // as 12, gives 0.
    struct Case {
        int bits, type;
    } cases[] = {{4, 'y'},    {8, '{'},    {15, '~'},      {555, '~'}, {1555, '~'}, {16, 'x'},
                 {565, 'x'},  {24, 127},   {888, 127},     {32, '}'},  {8888, '}'}, {484, 'h'},
                 {4444, 'm'}, {6666, 'f'}, {2101010, 'j'}, {12, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SHAPE_typeFromBits(c.bits), c.type) << c.bits;
    EXPECT_EQ(SHAPE_bitsOfType('~'), 15);
    // The top bit of the type byte is ignored when the depth is looked up.
    EXPECT_EQ(SHAPE_bitsOfType('~' | 0x80), 15);
    EXPECT_EQ(SHAPE_bitsOfType('i'), 0);
    EXPECT_EQ(SHAPE_paletteTypeFromBits(18), '"');
    EXPECT_TRUE(SHAPE_isPaletteType('8'));
    EXPECT_FALSE(SHAPE_isPaletteType('}'));
}

TEST_F(ShapeRecordTest, FourBitPixelsFillTheLowNibbleFirst) {
    ShapePtr s = makeShape('y', 4, 2, {});
    // The odd pixel is written first, so the second write to the same byte must leave the high
    // nibble alone. The byte ends as 0xA << 4 | 0x3.
    SHAPE_setPixel(s.get(), 1, 0, 0, 0xA);
    SHAPE_setPixel(s.get(), 0, 0, 0, 0x3);
    EXPECT_EQ(SHAPE_pixels(s.get())[0], 0xA3);
    EXPECT_EQ(SHAPE_getPixel(s.get(), 1, 0, 0), 0xAu);
    SHAPE_setType(s.get(), 'z'); // read in the same order: only conversions reverse it
    EXPECT_EQ(SHAPE_getPixel(s.get(), 1, 0, 0), 0xAu);
    EXPECT_EQ(SHAPE_getPitch(s.get()), 2);
}

TEST_F(ShapeRecordTest, PixelsOutsideTheLevelReadZeroAndAreNotWritten) {
    ShapePtr s(SHAPE_create(8, 8, 32, 0, 1, 0, 0, 0));
    ASSERT_TRUE(s);
    // Clears both levels but not the header, so that the pixel data starts from a known state.
    std::memset(SHAPE_pixels(s.get()), 0, SHAPE_recordSize(s.get()) - 16);
    SHAPE_setPixel(s.get(), 3, 3, 1, 0x11223344u);
    EXPECT_EQ(SHAPE_getPixel(s.get(), 3, 3, 1), 0x11223344u);
    // Level 1 starts after the 8*8*4 = 256 bytes of level 0 and is 4 pixels wide, so (3,3) is its
    // pixel 15.
    EXPECT_EQ(SHAPE_rd32(SHAPE_pixels(s.get()) + 256 + 4 * (3 * 4 + 3)), 0x11223344u);
    // The limits are those of the level asked for: x = 4 is valid in level 0 but outside level 1,
    // where unchecked arithmetic would land on pixel (0,1). Level 2 doesn't exist in this shape.
    const uint32_t probes[][3] = {{8, 0, 0}, {0, 8, 0}, {4, 0, 1}, {0, 0, 2}};
    for (const auto& p : probes) {
        SHAPE_setPixel(s.get(), int(p[0]), int(p[1]), int(p[2]), 0xFFFFFFFFu);
        EXPECT_EQ(SHAPE_getPixel(s.get(), int(p[0]), int(p[1]), int(p[2])), 0u);
    }
    EXPECT_EQ(SHAPE_getPixel(s.get(), -1, 0, 0), 0u);
    EXPECT_EQ(SHAPE_getPixel(s.get(), 0, 0, -1), 0u);
}

// The last argument is the pixel size in bits and so is the result. The x bits take the even
// places of the index and the y bits the odd ones, so (0,1) is pixel 2 and (3,3) pixel 15.
TEST_F(ShapeRecordTest, SwizzledOffsetsInterleaveTheCoordinates) {
    EXPECT_EQ(SHAPE_swizzleOffset(1, 0, 4, 4, 8), 8u);
    EXPECT_EQ(SHAPE_swizzleOffset(0, 1, 4, 4, 8), 16u);
    EXPECT_EQ(SHAPE_swizzleOffset(3, 3, 4, 4, 32), 15u * 32u);
    EXPECT_EQ(SHAPE_swizzleOffset(2, 0, 8, 2, 16), 4u * 16u); // long side x: squares side by side
    // With a long y side the squares stack downwards: row 2 starts the second 2x2 square, at pixel
    // 4.
    EXPECT_EQ(SHAPE_swizzleOffset(0, 2, 2, 8, 4), 4u * 4u);
    EXPECT_EQ(SHAPE_log2(1), 0);
    EXPECT_EQ(SHAPE_log2(64), 6);
    // The logarithm rounds down, so 255 gives 7.
    EXPECT_EQ(SHAPE_log2(255), 7);
}

TEST_F(ShapeRecordTest, DxtPixelAddressesCountBlocks) {
    // A bare header is enough, since only addresses are calculated and no pixel is read.
    ShapeRecord header = {};
    SHAPE_setType(&header, 'a');
    SHAPE_setSize(&header, 8, 8);
    // Pixel (5,1) is in the second 4x4 block, 128 bits in. Row 4 starts the second block row after
    // two blocks, and level 1 follows all four blocks of level 0.
    EXPECT_EQ(SHAPE_getPixelBitOffset(&header, 5, 1, 0), 128u);
    EXPECT_EQ(SHAPE_getPixelBitOffset(&header, 0, 4, 0), 256u);
    EXPECT_EQ(SHAPE_getPixelBitOffset(&header, 0, 0, 1), 4u * 128u);
}

TEST_F(ShapeRecordTest, AttachmentsAreFoundAlongTheChain) {
    ShapePtr s(SHAPE_create(4, 4, 8, 16, 0, 0, 5, 64));
    ASSERT_TRUE(s);
    EXPECT_EQ(SHAPE_type(SHAPE_findPalette(s.get())), ')');
    ASSERT_TRUE(SHAPE_findText(s.get()));
    // The text's length is stored in the four bytes just before the text.
    EXPECT_EQ(SHAPE_rd32(reinterpret_cast<const uint8_t*>(SHAPE_findText(s.get())) - 4), 5u);
    uint8_t* bin = SHAPE_findMetalBin(s.get());
    ASSERT_TRUE(bin);
    EXPECT_EQ(SHAPE_findName(s.get()), nullptr);
    EXPECT_EQ(SHAPE_findRegionTable(s.get()), nullptr);
    // The parts are the padded image (32), a palette header with 256 two-byte entries (16 + 512),
    // the text with its 8-byte header (8 + 5) and the bin with its header (16 + 64).
    EXPECT_EQ(SHAPE_calcSize(4, 4, 8, 16, 0, 5, 64), size_t(32 + 16 + 512 + 13 + 80));
}

TEST_F(ShapeRecordTest, CopiedMetalBinsComeOutFresh) {
    ShapePtr s(SHAPE_createSingle(4, 4, 32, 0, 0));
    ASSERT_TRUE(s);
    uint8_t* bin = SHAPE_findMetalBin(s.get());
    ASSERT_TRUE(bin);
    // Stands for a bin already in use. A duplicate must not carry these bytes over, so its bin is
    // reset to the starting text while the chain keeps its size.
    std::memcpy(bin, "TARP\x01\x02\x03\x04", 8); // the graphics library's own record
    ShapePtr copy(SHAPE_duplicate(s.get()));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(reinterpret_cast<const char*>(SHAPE_findMetalBin(copy.get())), "QVGL64");
    EXPECT_EQ(SHAPE_chainSize(copy.get()), SHAPE_chainSize(s.get()));
}

TEST_F(ShapeRecordTest, RegionTableCountsThreeWordsPerRegion) {
    Tools::FshImage image;
    image.type = '}';
    image.width = image.height = 1;
    image.pixels.assign(4, 0);
    image.regions.resize(3);
    std::memcpy(image.regions[2].key, "GOAL", 4);
    image.regions[2].width = 7;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Tools::buildShapeChain(image, &bytes, &error)) << error;
    const ShapeRecord* s = reinterpret_cast<const ShapeRecord*>(bytes.data());
    const uint32_t* regions = SHAPE_findRegionTable(s);
    ASSERT_TRUE(regions);
    // The word before the table holds 3 per region, here 9, though each region takes six words (24
    // bytes). Divide by 3 to get the number of regions.
    EXPECT_EQ(regions[-1], 9u);
    // Region 2 starts at word 2*6 = 12, and its width is four words further on.
    EXPECT_EQ(std::memcmp(&regions[12], "GOAL", 4), 0);
    EXPECT_EQ(regions[16], 7u);
    EXPECT_EQ(SHAPE_recordSize(SHAPE_nextRecord(s)), 8u + 72u);
}

// Names handed to the allocation hook, which refuses every block.
std::string gLastName;
// Copies the name into a string, so it can be compared after the call has returned. A null name is
// kept as empty text.
void* refuseAligned(const char* name, size_t, int, int, int) {
    gLastName = name ? name : "";
    return nullptr;
}
void* refuseNamed(const char*, size_t, int) {
    return nullptr;
}
// Nothing needs releasing here, because both hooks above refuse and no block was given out.
void noFree(void*) {}

TEST_F(ShapeRecordTest, BlockNamesFitFifteenCharactersAndRefusedBlocksGiveNull) {
    // Taken by value, so installing the refusing hooks doesn't change the saved set.
    const ShapeMemoryHooks saved = SHAPE_memoryHooks();
    SHAPE_setAllocators(&refuseNamed, &refuseAligned, &noFree);
    EXPECT_EQ(SHAPE_create(10000, 10000, 8, 0, 0, 0, 0, 0), nullptr);
    // The full name would have 16 characters, so its final 8 is cut off. The shorter name below
    // fits whole.
    EXPECT_EQ(gLastName, "SHP10000x10000x");
    EXPECT_EQ(SHAPE_create(12, 34, 8, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(gLastName, "SHP12x34x8");
    // Later allocations need working hooks, so the saved set goes back before the test ends.
    SHAPE_memoryHooks() = saved;
}

} // namespace
