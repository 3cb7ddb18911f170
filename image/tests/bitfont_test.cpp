// Bitmap fonts: lookup, folding and fallback, kerning, layout, measuring, drawing in passes, the
// built-in font and the check of font blocks.
#include "image/bitfont.h"
#include "image/bitfont_builtin.h"
#include "image/shape.h"
#include "platform/exit_list.h"
#include "tools/lib/fntf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Drawn {
    int code;
    float x, y;
};

// A recording driver: glyphs in order, begin/end pairs and the most glyphs in one pair.
struct Recorder {
    // The driver's callbacks carry no user pointer, so they find the fixture's recorder through
    // this static.
    static Recorder* current;
    std::vector<Drawn> glyphs;
    int begins = 0, ends = 0, prepares = 0, releases = 0, inPass = 0, mostInPass = 0;
    static void draw(uint8_t*, const uint8_t* g, float x, float y) {
        // The first two bytes of a glyph record are its code, low byte first.
        current->glyphs.push_back({g[0] | g[1] << 8, x, y});
        if (++current->inPass > current->mostInPass) current->mostInPass = current->inPass;
    }
    static void begin(uint8_t*) {
        ++current->begins;
        // Only the count of the present pass restarts; mostInPass keeps the peak over all passes.
        current->inPass = 0;
    }
    static int end(uint8_t*) {
        ++current->ends;
        // An arbitrary value that the tests expect back from BITFONT_draw and BITFONT_printf,
        // which shows that the driver's result is passed through.
        return 7;
    }
    static int prepare(uint8_t*) {
        ++current->prepares;
        return 2;
    }
    static void release(uint8_t*) { ++current->releases; }
};
Recorder* Recorder::current = nullptr;

const BitFontDriver kRecording = {&Recorder::draw, &Recorder::begin, &Recorder::end,
                                  &Recorder::prepare, &Recorder::release};

class BitFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Recorder::current = &recorder_;
        BITFONT_setDriver(&kRecording);
    }
    void TearDown() override {
        // The shutdown comes while the recording driver is still installed, so a release of the
        // built-in font goes to the recorder and not to another driver. The exit list is emptied
        // last, so that no test leaves entries for the next.
        BITFONT_shutdown();
        BITFONT_setDriver(nullptr);
        SYS_resetexits();
    }

    // A font of the given glyphs (advance 10 unless given), 8 x 12 images at x = 0.
    static std::vector<uint8_t> makeFont(std::vector<Tools::FntfGlyph> glyphs, bool wide = false,
                                         float hs = 1.0f, float vs = 1.0f, float spacing = 0.0f) {
        Tools::FntfFont f;
        for (Tools::FntfGlyph& g : glyphs) {
            // An advance of 0 means "not given" here, so a test cannot ask for a glyph with no
            // advance. Image size and vertical offset are overwritten in any case.
            if (g.advance == 0) g.advance = 10;
            g.width = 8;
            g.height = 12;
            g.yOffset = 1;
        }
        f.glyphs = glyphs;
        f.wideRecords = wide;
        f.horizontalScale = hs;
        f.verticalScale = vs;
        f.spacing = spacing;
        f.ascent = 9;
        f.descent = 3;
        f.imageWidth = 8;
        f.imageHeight = 12;
        f.coverage.assign(96, 15);
        std::vector<uint8_t> out;
        std::string error;
        // An EXPECT is used because gtest's fatal ASSERT macros cannot stand in a function that
        // returns a value. After a failure the test goes on with whatever is in out.
        EXPECT_TRUE(Tools::buildFntf(f, &out, &error)) << error;
        return out;
    }

    static Tools::FntfGlyph glyph(int code, std::vector<Tools::FntfKerning> kerning = {}) {
        Tools::FntfGlyph g;
        g.code = code;
        g.kerning = kerning;
        return g;
    }

    Recorder recorder_;
};

TEST_F(BitFontTest, LookupIsDirectThenSearched) {
    // The codes are given out of order and with gaps, so a position in the table does not simply
    // follow from the code.
    std::vector<uint8_t> font = makeFont(
        {glyph(32), glyph(33), glyph(200), glyph(65), glyph(7), glyph(300), glyph(90), glyph(127)});
    ASSERT_TRUE(BITFONT_checkFont(font.data(), font.size()));
    for (int code : {7, 32, 65, 90, 127, 200, 300}) {
        const uint8_t* g = BITFONT_findGlyph(font.data(), code);
        ASSERT_TRUE(g) << code;
        EXPECT_EQ(g[0] | g[1] << 8, code);
    }
    // Neighbours of existing codes and both ends of the range. The font has a glyph 127, yet a
    // miss still gives null: the fallback is not part of the lookup.
    for (int code : {0, 8, 34, 66, 201, 299, 301, 65535})
        EXPECT_EQ(BITFONT_findGlyph(font.data(), code), nullptr) << code;
}

// Folding, fallback and kerning: 'A' is drawn as 'a' and 'b' kerns against 'a'.
TEST_F(BitFontTest, FoldedGlyphKernsAsItsResolvedCode) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        recorder_.glyphs.clear();
        // The pair with 'A' and 50 is a decoy. Had the kerning used the character as typed, the
        // second glyph would stand at 5 + 20 + 100 = 125 instead of 19.
        std::vector<uint8_t> font =
            makeFont({glyph('a'), glyph('b', {{'a', -3}, {'A', 50}}), glyph('c')}, wide, 2.0f);
        const char text[] = {'A', 'b', char(1), 'b', 0};
        EXPECT_EQ(BITFONT_draw(font.data(), 5, 7, text), 7);
        ASSERT_EQ(recorder_.glyphs.size(), 3u);
        EXPECT_EQ(recorder_.glyphs[0].code, 'a');
        EXPECT_FLOAT_EQ(recorder_.glyphs[0].x, 5);
        EXPECT_EQ(recorder_.glyphs[1].code, 'b');
        // The horizontal scale of 2 applies to the advance and to the kerning: 10 becomes 20 and
        // -3 becomes -6.
        EXPECT_FLOAT_EQ(recorder_.glyphs[1].x, 5 + 20 - 6);
        // Code 1 has no glyph, no fold and no fallback: skipped, and 'b' still follows 'b'.
        EXPECT_FLOAT_EQ(recorder_.glyphs[2].x, 19 + 20);
    }
    // With a fallback glyph the unknown character draws as 127 and kerning restarts from it.
    recorder_.glyphs.clear();
    // The '~' has neither a glyph in this font nor a fold to one.
    std::vector<uint8_t> font = makeFont({glyph('a'), glyph(127)});
    BITFONT_draw(font.data(), 0, 0, "a~a");
    ASSERT_EQ(recorder_.glyphs.size(), 3u);
    EXPECT_EQ(recorder_.glyphs[1].code, 127);
}

TEST_F(BitFontTest, SpacingScaleAndLineBreaks) {
    std::vector<uint8_t> font = makeFont({glyph('A'), glyph('B')}, false, 1.0f, 1.5f, 2.5f);
    BITFONT_draw(font.data(), 3, 4, "AB\nB");
    ASSERT_EQ(recorder_.glyphs.size(), 3u);
    // The spacing of 2.5 is added after the advance, so 'B' starts at 15.5.
    EXPECT_FLOAT_EQ(recorder_.glyphs[1].x, 3 + 10 + 2.5f);
    // A line break returns to the starting x of 3, not to 0.
    EXPECT_FLOAT_EQ(recorder_.glyphs[2].x, 3);
    EXPECT_FLOAT_EQ(recorder_.glyphs[2].y, 4 + 18); // trunc(1.5 x 12)

    float left, top, width, height;
    BITFONT_measure(font.data(), "A\nB", &left, &top, &width, &height);
    EXPECT_FLOAT_EQ(left, 0);
    // The glyph's vertical offset of 1 times the vertical scale of 1.5.
    EXPECT_FLOAT_EQ(top, 1.5f);
    // The width ends at the edge of the 8-pixel image, not at the advance of 10.
    EXPECT_FLOAT_EQ(width, 8);
    // The second line starts 18 lower and its glyph is 12 x 1.5 = 18 high. The offset of 1.5
    // applies to both lines and cancels out.
    EXPECT_FLOAT_EQ(height, 18 + 18);
    BITFONT_measure(font.data(), "", &left, &top, &width, &height);
    EXPECT_EQ(left + top + width + height, 0.0f);
    // Outputs that are not wanted may be null. The last glyph counts with its image width and
    // brings no spacing after it, hence 20.5.
    BITFONT_measure(font.data(), "AB", nullptr, nullptr, &width, nullptr);
    EXPECT_FLOAT_EQ(width, 10 + 2.5f + 8);
    // The code 0x100 has no glyph and adds neither advance nor spacing, so the width equals that
    // of two letters. Its low byte is zero, so reading the text as bytes would end it after 'B'
    // and give 8.
    const uint16_t wideText[] = {'B', 0x100, 'A', 0};
    BITFONT_measureWide(font.data(), wideText, nullptr, nullptr, &width, nullptr);
    EXPECT_FLOAT_EQ(width, 10 + 2.5f + 8);
}

// A print of thousands of characters reaches the driver in pairs of at most the batch size.
TEST_F(BitFontTest, LongTextsAreDrawnInPassesTheDriverCanHold) {
    std::vector<uint8_t> font = makeFont({glyph('x')});
    // The text is longer than the print buffer on purpose: what arrives is cut to the buffer size
    // less one byte for the terminator.
    const std::string text(BITFONT_PRINTF_BYTES + 100, 'x');
    EXPECT_EQ(BITFONT_printf(font.data(), 0, 0, "%s", text.c_str()), 7);
    EXPECT_EQ(recorder_.glyphs.size(), size_t(BITFONT_PRINTF_BYTES - 1));
    EXPECT_LE(recorder_.mostInPass, BITFONT_GLYPHS_PER_PASS);
    EXPECT_EQ(recorder_.begins, recorder_.ends);
    // This number depends on both the buffer size and the glyphs allowed per pass, so changing
    // either constant may require a new value here.
    EXPECT_EQ(recorder_.begins, 8);
}

TEST_F(BitFontTest, BuiltinFontIsRegisteredOnce) {
    EXPECT_EQ(BITFONT_builtinFont(), nullptr);
    // Repeated calls of init and of shutdown must have no further effect, so the recorder may see
    // just one prepare and one release.
    BITFONT_init();
    BITFONT_init();
    uint8_t* font = BITFONT_builtinFont();
    ASSERT_EQ(font, BITFONT_builtinData);
    EXPECT_EQ(recorder_.prepares, 1);
    BITFONT_shutdown();
    BITFONT_shutdown();
    EXPECT_EQ(recorder_.releases, 1);
    EXPECT_EQ(BITFONT_builtinFont(), nullptr);
    EXPECT_EQ(SYS_removeexit(&BITFONT_shutdown), SYS_EXIT_SLOTS);
}

TEST_F(BitFontTest, BuiltinFontLayout) {
    const uint8_t* font = BITFONT_builtinData;
    ASSERT_TRUE(BITFONT_checkFont(font, BITFONT_builtinSize));
    EXPECT_EQ(BITFONT_builtinSize, 7568u);
    EXPECT_EQ(BITFONT_glyphCount(font), 111);
    EXPECT_EQ(BITFONT_lineHeight(font), 10);
    // Records of 12 bytes start at 188, in code order without gaps, so 'M' (77) is at 188 + 12 x
    // 45 = 728. The 111 records end at 188 + 1332 = 1520, where the image begins.
    for (int code = 32; code <= 142; ++code)
        EXPECT_EQ(BITFONT_findGlyph(font, code), font + 188 + 12 * (code - 32)) << code;
    const ShapeRecord* image = reinterpret_cast<const ShapeRecord*>(font + 1520);
    EXPECT_EQ(font[28] | font[29] << 8, 1520);
    EXPECT_EQ(SHAPE_type(image), 'y');
    EXPECT_EQ(SHAPE_width(image), 128);
    EXPECT_EQ(SHAPE_height(image), 91);
    // Rendered glyphs: a letter has ink, the space has none and advances.
    const uint8_t* m = BITFONT_findGlyph(font, 'M');
    // In a record, bytes 2 and 3 are the image's width and height, 4 to 7 its x and y in the font
    // image as two 16-bit values, and byte 8 is the signed advance.
    EXPECT_GT(m[2], 3);
    EXPECT_GT(m[3], 5);
    const uint8_t* space = BITFONT_findGlyph(font, ' ');
    EXPECT_EQ(space[2], 0);
    EXPECT_GT(int8_t(space[8]), 1);
    int ink = 0;
    for (int y = 0; y < m[3]; ++y)
        for (int x = 0; x < m[2]; ++x)
            ink += SHAPE_getPixel(image, (m[4] | m[5] << 8) + x, (m[6] | m[7] << 8) + y, 0) > 7;
    EXPECT_GT(ink, 8);
}

TEST_F(BitFontTest, CheckRefusesDamagedBlocks) {
    std::vector<uint8_t> font = makeFont({glyph('a'), glyph('b', {{'a', -3}}), glyph('c')}, true);
    ASSERT_TRUE(BITFONT_checkFont(font.data(), font.size()));
    // A single missing byte at the end must be enough for a refusal.
    EXPECT_FALSE(BITFONT_checkFont(font.data(), font.size() - 1)); // truncated
    EXPECT_FALSE(BITFONT_checkFont(font.data(), 40));
    struct Damage {
        size_t at;
        // Each case changes one byte. Bytes 23 and 31 are the high bytes of the record and image
        // offsets at 20 and 28, so 0x40 there moves the offset far beyond the block.
        uint8_t value;
    } damages[] = {{0, 'X'}, {11, 0x7F}, {23, 0x40}, {31, 0x40}, {128 + 16 + 12 + 1, 0x70}};
    for (const Damage& d : damages) {
        // A fresh copy each time, so that a refusal can be put down to this one change.
        std::vector<uint8_t> bad = font;
        bad[d.at] = d.value;
        EXPECT_FALSE(BITFONT_checkFont(bad.data(), bad.size())) << d.at;
    }
    std::vector<uint8_t> unsorted = font;
    // The records begin at 128, so the first code changes from 'a' to 'z' and stands before 'b'.
    // The search for a glyph depends on ascending codes.
    unsorted[128] = 'z';
    EXPECT_FALSE(BITFONT_checkFont(unsorted.data(), unsorted.size()));
    // Records or an image placed on the header, whose colour, depth and offsets (32 to 56) the
    // drawing writes, would change under the check's feet.
    for (const auto& [at, offset] : std::vector<std::pair<size_t, uint32_t>>{{20, 32}, {28, 32}}) {
        std::vector<uint8_t> bad = font;
        SHAPE_wr32(bad.data() + at, offset);
        EXPECT_FALSE(BITFONT_checkFont(bad.data(), bad.size())) << at;
    }
    // Scales (56, 60) and spacing (80) that are not finite numbers, or so large that the line
    // advance overflows a whole number (1e20).
    for (size_t at : {56u, 60u, 80u})
        for (uint32_t bits : {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x60AD78ECu}) {
            // The patterns are a NaN, both infinities and 1e20. The last is finite, so a test for
            // finite numbers alone would let it through.
            std::vector<uint8_t> bad = font;
            SHAPE_wr32(bad.data() + at, bits);
            EXPECT_FALSE(BITFONT_checkFont(bad.data(), bad.size())) << at << " " << bits;
        }
}

} // namespace
