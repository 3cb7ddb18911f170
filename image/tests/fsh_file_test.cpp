// Shape files: written by the tools' writer, read in place, and refused when damaged.
#include "image/shape_dxt.h"
#include "image/tests/shape_test_support.h"

#include <cstring>
#include <string>

using namespace shape_test;

namespace {

class FshFileTest : public ShapeTest {};

Tools::FshImage imageOf(const std::string& name, int type, int width, int height, int mips = 0) {
    Tools::FshImage image;
    image.name = name;
    image.type = type;
    image.width = width;
    image.height = height;
    image.mips = mips;
    // The record size includes all mip levels and the 16-byte header; the header is taken off
    // because the writer adds its own.
    image.pixels.resize(SHAPE_calcRecordSize(type, width, height, mips, false) - 16);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i * 37 + type);
    return image;
}

bool check(const std::vector<uint8_t>& file, std::string* message) {
    // The text starts empty, so the caller gets an empty message when the check writes none.
    char text[200] = "";
    const bool ok = SHAPE_checkFsh(file.data(), file.size(), text, sizeof text);
    *message = text;
    return ok;
}

// Every code with a pixel size (image types, DXT and GST kinds, codes nothing converts) is
// written, checked and read back in place, one entry each, some of them packed.
TEST_F(FshFileTest, EveryPixelTypeIsWrittenAndReadInPlace) {
    std::vector<Tools::FshImage> images;
    // Codes stop at 127 because the bit 0x80 in a stored type marks a packed entry.
    for (int type = 1; type < 128; ++type) {
        // Codes without a pixel size cannot be given pixel data, and palette types are left out of
        // the picture list.
        if (!SHAPE_bitsOfType(type) || SHAPE_isPaletteType(type)) continue;
        char name[5];
        // An entry name is exactly four characters, such as "t007"; the fifth byte holds the
        // terminator.
        std::snprintf(name, sizeof name, "t%03d", type);
        // The mip count cycles through 0, 1 and 2, and every fourth code is packed. Type 120 gets
        // no mips and is packed, while type 125 gets two and is plain.
        images.push_back(imageOf(name, type, 12, 5, type % 3));
        images.back().packed = type % 4 == 0;
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Tools::buildFsh(images, &file, &error)) << error;
    ASSERT_TRUE(check(file, &error)) << error;
    ASSERT_EQ(SHAPE_getFshCount(file.data()), int(images.size()));
    // The word at offset 4 holds the size of the whole file.
    EXPECT_EQ(SHAPE_rd32(file.data() + 4), file.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Tools::FshImage& image = images[i];
        SCOPED_TRACE(image.type);
        ShapeRecord* shape = SHAPE_getFshEntry(file.data(), int(i));
        ASSERT_TRUE(shape);
        // The alignment is measured from the start of the file, not from the address at which the
        // vector happens to lie.
        EXPECT_EQ((shape->header - file.data()) % 16, 0);
        uint32_t name = 0;
        SHAPE_getFshEntryName(file.data(), int(i), &name);
        // The name is compared as four raw bytes, which avoids any dependence on how the integer
        // is ordered.
        EXPECT_EQ(std::memcmp(&name, image.name.data(), 4), 0);
        EXPECT_EQ(SHAPE_width(shape), 12);
        EXPECT_EQ(SHAPE_mipCount(shape), image.mips);
        ShapePtr plain;
        const ShapeRecord* pixels = shape;
        // Packed bytes cannot be compared with the input, so such an entry is unpacked first. Its
        // owner is declared outside this block because the pixels are still read after it.
        if (image.packed) {
            EXPECT_EQ(SHAPE_type(shape), image.type | 0x80);
            plain.reset(SHAPE_unpackCopy(shape));
            ASSERT_TRUE(plain) << SHAPE_lastErrorText();
            pixels = plain.get();
        }
        EXPECT_EQ(SHAPE_type(pixels), image.type);
        EXPECT_EQ(std::memcmp(SHAPE_pixels(pixels), image.pixels.data(), image.pixels.size()), 0);
    }
    // An index one past the last entry gives null. A negative index for the name gives 0, and
    // starting from 7 tells that result from an untouched variable.
    EXPECT_EQ(SHAPE_getFshEntry(file.data(), int(images.size())), nullptr);
    uint32_t name = 7;
    EXPECT_EQ(*SHAPE_getFshEntryName(file.data(), -1, &name), 0u);
}

TEST_F(FshFileTest, PicturesFromArgbTakeEveryLayoutAndDxt) {
    std::vector<uint32_t> argb(16 * 8);
    // The channels change gently from pixel to pixel, and with 128 pixels red ends at 254 without
    // overflowing its byte.
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = 0xFF000000u | uint32_t(i * 2) << 16 | uint32_t(255 - i) << 8 | uint32_t(i);
    for (int type : {int('~'), int('x'), 127, int('}'), int('m'), int('f'), int('j'), int('h'),
                     int('e'), 96, int('a'), int('b')}) {
        SCOPED_TRACE(type);
        Tools::FshImage image = imageOf("pict", type, 16, 8, 2);
        std::string error;
        ASSERT_TRUE(Tools::setPixelsFromArgb(&image, argb, &error)) << error;
        std::vector<uint8_t> file;
        ASSERT_TRUE(Tools::buildFsh({image}, &file, &error)) << error;
        ASSERT_TRUE(check(file, &error)) << error;
        ShapeRecord* shape = SHAPE_getFshEntry(file.data(), 0);
        EXPECT_EQ(SHAPE_type(shape), type);
        // Everything is widened to 32-bit ARGB, so a single check serves all layouts and the DXT
        // types alike.
        ShapePtr wide(SHAPE_converttype(shape, '}', 1, 0, -1));
        ASSERT_TRUE(wide) << SHAPE_lastErrorText();
        EXPECT_EQ(SHAPE_mipCount(wide.get()), 2);
        if (type != 'e' && type != 'h') { // luminance and YUV keep only part of the colour
            // Pixel 5 has green 255 - 5 = 250. The tolerance of 12 leaves room for a 4-bit
            // channel, which brings it back as 240, and for block compression.
            EXPECT_NEAR(int(SHAPE_getPixel(wide.get(), 5, 0, 0) >> 8 & 255), 250, 12);
        }
    }
    Tools::FshImage indices = imageOf("indx", '{', 16, 8);
    std::string error;
    // An index type holds palette positions rather than colours, so the ARGB picture is refused.
    EXPECT_FALSE(Tools::setPixelsFromArgb(&indices, argb, &error));
}

TEST_F(FshFileTest, TheDefaultImageHasItsEntryAttachmentsAndSize) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Tools::buildDefaultImage(&file, &error)) << error;
    ASSERT_TRUE(check(file, &error)) << error;
    EXPECT_EQ(file.size(), 11072u);
    ASSERT_EQ(SHAPE_getFshCount(file.data()), 1);
    ShapeRecord* shape = SHAPE_getFshEntry(file.data(), 0);
    // One directory entry ends at byte 24, and the next multiple of 16 is 32.
    EXPECT_EQ(shape->header - file.data(), 32);
    EXPECT_EQ(SHAPE_type(shape), 'x');
    EXPECT_EQ(SHAPE_width(shape), 64);
    // The count leaves out the full-size level: 64 halves six times before it reaches 1.
    EXPECT_EQ(SHAPE_mipCount(shape), 6);
    EXPECT_STREQ(SHAPE_findName(shape), "failed");
    const uint8_t* bin = SHAPE_findMetalBin(shape);
    ASSERT_TRUE(bin);
    // All 16 characters are compared, without a terminator.
    EXPECT_EQ(std::memcmp(bin, "QVGL64 metal bin", 16), 0);
    uint32_t name = 0;
    SHAPE_getFshEntryName(file.data(), 0, &name);
    EXPECT_EQ(std::memcmp(&name, "fail", 4), 0);
}

// Damage of each kind is refused with a message that names it; nothing is read out of bounds.
TEST_F(FshFileTest, DamagedFilesAreRefusedWithAClearError) {
    // This entry carries a palette, a text and a name, so the damage below can reach each kind of
    // attachment.
    Tools::FshImage image = imageOf("good", '{', 8, 8);
    image.paletteType = '*';
    image.palette.assign(1024, 1);
    image.text = "hello";
    image.label = "named";
    Tools::FshImage packed = imageOf("pack", 'x', 8, 8);
    packed.packed = true;
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(Tools::buildFsh({packed, image}, &good, &error)) << error;
    ASSERT_TRUE(check(good, &error)) << error;
    // Offsets of the packed entry and of the image entry (the last in the file).
    const uint32_t first = SHAPE_rd32(good.data() + 28), second = SHAPE_rd32(good.data() + 20);

    struct Case {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers, so the offsets have to
        // come in as arguments.
        void (*damage)(std::vector<uint8_t>&, uint32_t first, uint32_t second);
        const char* expected;
    } cases[] = {
        {"cut short", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f.resize(f.size() - 40); },
         "truncated"},
        {"header only", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f.resize(10); },
         "too few"},
        {"not a shape file", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[0] = 'X'; },
         "SHPI"},
        {"entry past the end",
         [](std::vector<uint8_t>& f, uint32_t, uint32_t) {
             SHAPE_wr32(f.data() + 20, uint32_t(f.size()) + 64);
         },
         "past the end"},
        {"directory past the end",
         [](std::vector<uint8_t>& f, uint32_t, uint32_t) { SHAPE_wr32(f.data() + 8, 0x20000000u); },
         "directory"},
        {"pixel size overflows",
         [](std::vector<uint8_t>& f, uint32_t a, uint32_t) {
             // Width and height become 65535 each. Their product, 4294836225, does not fit a
             // signed 32-bit integer, so the size check must not be fooled by wrapping.
             SHAPE_wr16(f.data() + a + 4, 0xFFFF);
             SHAPE_wr16(f.data() + a + 6, 0xFFFF);
         },
         "larger than the data"},
        {"text length overflows",
         [](std::vector<uint8_t>& f, uint32_t a, uint32_t) {
             // the text record follows the palette: find it through the chain
             const ShapeRecord* r = reinterpret_cast<const ShapeRecord*>(f.data() + a);
             // Two steps along the chain lead from the image past its palette to the text.
             r = SHAPE_nextRecord(SHAPE_nextRecord(r));
             // The length lies at offset 4 of the record. Adding as little as 8 to 0xFFFFFFF8
             // wraps to 0 in 32 bits, which would make the text look small enough.
             SHAPE_wr32(f.data() + (r->header - f.data()) + 4, 0xFFFFFFF8u);
         },
         "larger than the data"},
        {"attachment link past the end",
         [](std::vector<uint8_t>& f, uint32_t a, uint32_t) {
             // The link to the next record fills the upper 24 bits of the first word. The low byte
             // is the type code and is kept, so only the link is damaged.
             SHAPE_wr32(f.data() + a, 0x7FFFF0u << 8 | f[a]);
         },
         "past the end"},
        {"packed stream cut",
         [](std::vector<uint8_t>& f, uint32_t, uint32_t b) {
             // The 16-byte header survives with just 8 bytes of packed data behind it.
             f.resize(b + 24);
             // The stored file size is corrected to match the cut; otherwise the check could stop
             // at the truncated file before it looks at the packed stream.
             SHAPE_wr32(f.data() + 4, uint32_t(f.size()));
         },
         "packed"},
        {"name without an end",
         [](std::vector<uint8_t>& f, uint32_t a, uint32_t) {
             const ShapeRecord* r = reinterpret_cast<const ShapeRecord*>(f.data() + a);
             // The name is the last record of the chain, so the walk ends on it.
             while (SHAPE_nextRecord(r))
                 r = SHAPE_nextRecord(r);
             const size_t at = size_t(r->header - f.data());
             // Every byte from the text to the end of the file becomes 'n', so a search for the
             // closing zero finds none within the data.
             std::memset(f.data() + at + 4, 'n', f.size() - at - 4);
         },
         "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so the damage does not add up.
        std::vector<uint8_t> bad = good;
        c.damage(bad, first, second);
        std::string message;
        EXPECT_FALSE(check(bad, &message));
        // The refusal alone is not enough: the message must name the right reason, which shows
        // that the intended check caught the damage.
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    // No data and no room for a message must still give a plain refusal.
    EXPECT_FALSE(SHAPE_checkFsh(nullptr, 0, nullptr, 0));
}

// An entry may keep its pixels elsewhere in the file (flag 0x1000, the offset behind its header):
// the file is taken, the pixels are read from there, and a copy or a conversion holds them behind
// its own header (a DXT shape unpacked with the flag kept took its first pixel word for an
// offset). An offset that leads outside the file is refused.
TEST_F(FshFileTest, PixelsKeptElsewhereAreReadFromTheirOffset) {
    for (int type : {int('}'), int(SHAPE_DXT1), int(SHAPE_DXT5)}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> plainFile, file;
        std::string error;
        ASSERT_TRUE(Tools::buildFsh({imageOf("else", type, 8, 8)}, &plainFile, &error)) << error;
        file = plainFile;
        const uint32_t at = SHAPE_rd32(file.data() + 20);
        const size_t bytes = SHAPE_calcRecordSize(type, 8, 8, 0, false) - 16;
        ASSERT_GE(file.size(), at + 16 + bytes);
        // The pixels are saved first because the old and new places overlap when there are more
        // than 32 bytes of them, as with the 256 bytes of an 8 by 8 '}' shape.
        const std::vector<uint8_t> pixels(file.begin() + at + 16, file.begin() + at + 16 + bytes);
        // Move the pixels 32 bytes further on and point at them.
        std::memset(file.data() + at + 16, 0xEE, bytes);
        // The file now ends exactly with the moved pixels. Their old place holds 0xEE, so code
        // that ignores the offset reads the wrong bytes.
        file.resize(at + 16 + bytes + 32, 0);
        std::memcpy(file.data() + at + 48, pixels.data(), pixels.size());
        SHAPE_wr32(file.data() + at + 12, SHAPE_rd32(file.data() + at + 12) | SHAPE_FLAG_ELSEWHERE);
        // The offset counts from the start of the record: 16 bytes of header plus the 32 bytes of
        // the move. It takes the place of the first pixel word.
        SHAPE_wr32(file.data() + at + 16, 48);
        SHAPE_wr32(file.data() + 4, uint32_t(file.size()));
        ASSERT_TRUE(check(file, &error)) << error;
        ShapeRecord* shape = SHAPE_getFshEntry(file.data(), 0);
        EXPECT_EQ(std::memcmp(SHAPE_pixels(shape), pixels.data(), pixels.size()), 0);
        ShapePtr copy(SHAPE_duplicate(shape));
        ASSERT_TRUE(copy);
        // The copy has its pixels directly behind the header. With the flag left on, their first
        // word would be taken for an offset.
        EXPECT_FALSE(SHAPE_flags(copy.get()) & SHAPE_FLAG_ELSEWHERE);
        EXPECT_EQ(std::memcmp(SHAPE_pixels(copy.get()), pixels.data(), pixels.size()), 0);
        // Unpacked, the shape is the one whose pixels lie behind its header.
        ShapePtr unpacked(SHAPE_unpackCopy(shape));
        // The untouched file supplies the reference, so both shapes pass through the same
        // unpacking and differ only in where their pixels came from.
        ShapePtr expected(SHAPE_unpackCopy(SHAPE_getFshEntry(plainFile.data(), 0)));
        ASSERT_TRUE(unpacked && expected);
        EXPECT_FALSE(SHAPE_flags(unpacked.get()) & SHAPE_FLAG_ELSEWHERE);
        const size_t unpackedBytes = SHAPE_recordSize(expected.get()) - 16;
        EXPECT_EQ(
            std::memcmp(SHAPE_pixels(unpacked.get()), SHAPE_pixels(expected.get()), unpackedBytes),
            0);
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(Tools::buildFsh({imageOf("else", '}', 4, 4)}, &file, &error)) << error;
    const uint32_t at = SHAPE_rd32(file.data() + 20);
    SHAPE_wr32(file.data() + at + 12, SHAPE_rd32(file.data() + at + 12) | SHAPE_FLAG_ELSEWHERE);
    SHAPE_wr32(file.data() + at + 16, 48);
    // The 64 bytes of a 4 by 4 '}' shape end exactly at the end of the file, so offset 48 is the
    // last one that fits.
    file.resize(at + 48 + 64, 0);
    SHAPE_wr32(file.data() + 4, uint32_t(file.size()));
    ASSERT_TRUE(check(file, &error)) << error;
    // Offset 49 runs one byte past the end, 4 points into the record's own header, and 0xFFFFFFF0
    // wraps to 0 when 16 is added in 32 bits.
    for (uint32_t offset : {49u, 4u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> bad = file;
        SHAPE_wr32(bad.data() + at + 16, offset);
        EXPECT_FALSE(check(bad, &error));
        EXPECT_NE(error.find("outside"), std::string::npos) << error;
    }
}

TEST_F(FshFileTest, TheWriterRefusesPixelsThatDoNotFitTheirType) {
    Tools::FshImage image = imageOf("bad0", 'x', 4, 4);
    image.pixels.pop_back();
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(Tools::buildFsh({image}, &out, &error));
    // Sixteen pixels of 2 bytes need 32 and only 31 are left; the message has to state the size
    // needed.
    EXPECT_NE(error.find("needs 32"), std::string::npos) << error;
    image = imageOf("bad1", '{', 4, 4);
    image.paletteType = '*';
    // A palette of 100 bytes falls short of the 1024 given to the same palette type in the damage
    // test.
    image.palette.resize(100);
    EXPECT_FALSE(Tools::buildFsh({image}, &out, &error));
    // The directory has room for four name bytes, so a longer name is refused rather than cut.
    image = imageOf("toolong", 'x', 4, 4);
    EXPECT_FALSE(Tools::buildFsh({image}, &out, &error));
}

} // namespace
