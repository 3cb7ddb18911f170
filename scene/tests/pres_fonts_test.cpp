// Presentation fonts: slots loaded once per path, the font buffer and its limits, text textures
// fitted to their shape, and shape fills.
#include "image/bitfont.h"
#include "image/shape.h"
#include "port/font/font.h"
#include "scene/system/pres_fonts.h"
#include "scene/tests/recording_scene.h"
#include "tools/lib/fntf_writer.h"

#include <fstream>
#include <iterator>

namespace {

// Each test gets a started recording renderer with the font slots and the font buffer initialised
// on top of it. TearDown undoes this in reverse, so the fonts are shut down while the renderer
// they were started on still exists.
class PresFonts : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        PRES_initFonts();
        RMFONTBUFFER_init();
    }
    void TearDown() override {
        PRES_shutdownFonts();
        // The fitting test installs its own drawer, and that setting is global: left in place it
        // would also answer the later tests that need real glyphs.
        SGSM_setTextDrawer(nullptr);
        RecordingScene::TearDown();
    }
    // A small font file of two glyphs.
    static void WriteFont(const char* path) {
        Tools::FntfFont f;
        f.imageWidth = 8;
        f.imageHeight = 8;
        f.coverage.assign(64, 15);
        Tools::FntfGlyph a;
        a.code = 'A';
        a.width = a.height = 4;
        a.advance = 5;
        f.glyphs = {a};
        std::vector<uint8_t> block;
        std::string error;
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the test that called it.
        ASSERT_TRUE(Tools::buildFntf(f, &block, &error)) << error;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a test loads the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                   std::streamsize(block.size()));
    }
};

TEST_F(PresFonts, AFontPathLoadsOnceAndAMissingFontFallsBackToTheBuiltIn) {
    WriteFont("one.ffn");
    WriteFont("two.ffn");
    // Loads are compared with this starting count, so loads made earlier do not matter.
    const int loads = PRES_fontLoads();
    ASSERT_TRUE(PRES_setFont("one.ffn", 1));
    uint8_t* first = PRES_getFont(1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, PRES_getFont(kPresBuiltinSlot));
    // The same path in the same slot is a hit: the count stays one above the start and the pointer
    // does not change. Another path in that slot replaces the font and counts a second load.
    EXPECT_TRUE(PRES_setFont("one.ffn", 1));
    EXPECT_EQ(PRES_fontLoads(), loads + 1);
    EXPECT_EQ(PRES_getFont(1), first);
    EXPECT_TRUE(PRES_setFont("two.ffn", 1));
    EXPECT_EQ(PRES_fontLoads(), loads + 2);
    EXPECT_EQ(PRES_currentFont(), 1);

    EXPECT_FALSE(PRES_setFont("absent.ffn", 2));
    EXPECT_EQ(PRES_getFont(2), nullptr);
    // Slot 2 stayed empty after the failed load, so selecting it gives the built-in slot instead.
    PRES_selectFont(2);
    EXPECT_EQ(PRES_currentFont(), kPresBuiltinSlot);
    std::ofstream("junk.ffn") << "FNTF but nothing after it";
    EXPECT_FALSE(PRES_setFont("junk.ffn", 3));
    EXPECT_EQ(PRES_getFont(3), nullptr);
    EXPECT_TRUE(PRES_setFont(nullptr, 3)); // shares the built-in font
    EXPECT_EQ(PRES_getFont(3), PRES_getFont(kPresBuiltinSlot));

    // Use marks are cleared and only slot 1 is set again, so the unload keeps slot 1 and empties
    // slot 3, which was sharing the built-in font.
    PRES_clearFontUse();
    PRES_setFont("two.ffn", 1);
    PRES_unloadUnusedFonts();
    EXPECT_NE(PRES_getFont(1), nullptr);
    EXPECT_EQ(PRES_getFont(3), nullptr);
    PRES_unloadAllFonts();
    EXPECT_EQ(PRES_currentFont(), kPresBuiltinSlot);
}

TEST_F(PresFonts, SlotZeroQueuesWhileBufferingAndTheFortyFirstIsDrawnAtOnce) {
    PRES_setFont(nullptr, 0);
    PRES_drawText(0, 0, 0xFFFFFFFF, "not buffering", 0);
    EXPECT_EQ(RMFONTBUFFER_count(), 0);
    RMFONTBUFFER_begin();
    // One draw more than the buffer holds: the count stops at kFontBufferEntries, and a direct
    // queue call on the full buffer returns 0.
    for (int i = 0; i < kFontBufferEntries + 1; ++i)
        PRES_drawText(float(i), 0, 0xFFFFFFFF, "text", 0);
    EXPECT_EQ(RMFONTBUFFER_count(), kFontBufferEntries);
    EXPECT_EQ(RMFONTBUFFER_queue("x", 0, 0, 0), 0);
    // The current slot changes while slot 0's entries are still queued; rendering must empty the
    // buffer all the same.
    PRES_setFont(nullptr, 1);
    RMFONTBUFFER_render();
    EXPECT_EQ(RMFONTBUFFER_count(), 0);
    RMFONTBUFFER_begin();
    PRES_drawText(0, 0, 0xFFFFFFFF, "slot one draws at once", 0);
    EXPECT_EQ(RMFONTBUFFER_count(), 0);

    // A text as long as an entry or longer still ends inside it.
    const std::string longText(70, 'W');
    // Slot 1 is still current, yet the direct call is accepted: only PRES_drawText looks at the
    // slot. The 70 characters are cut so that the last element of the entry holds the terminator.
    ASSERT_EQ(RMFONTBUFFER_queue(longText.c_str(), 0, 0, 0), 1);
    const uint16_t* queued = RMFONTBUFFER_entryText(0);
    EXPECT_EQ(queued[kFontBufferChars - 2], 'W');
    EXPECT_EQ(queued[kFontBufferChars - 1], 0);
    RMFONTBUFFER_render();
}

// A drawer that records the sizes asked for and reports 10 pixels of width a size step.
std::vector<int> gSizes;
bool WideDrawer(void*, const uint16_t*, int size, int, uint8_t* buffer, int, int, int x, int,
                int* w, int* h) {
    gSizes.push_back(size);
    buffer[0] = uint8_t(x); // where the last draw started
    *w = 10 * size;
    *h = 4;
    return true;
}

TEST_F(PresFonts, TextFitShrinksOneSizeAtATimeAndStopsAtThree) {
    SGSM_setTextDrawer(&WideDrawer);
    ShapeRecord* target = SHAPE_create(32, 8, 32, 0, 0, 0, 0, 0);
    SHAPE_setType(target, SHAPE_8888);
    const uint16_t text[] = {'a', 0};
    struct Case {
        int size, fit;
        std::vector<int> sizes;
    } cases[] = {
        {6, 1, {6, 5, 4, 3, 3}},  // never fits: down to 3, drawn again there
        {3, 1, {3, 3}},
        {6, 0, {6, 6}},           // no fitting: the given size
        {121, 1, {3, 3}},         // out of range: 3
        {4, 1, {4, 3, 3}},
    };
    // The shape is 32 pixels wide and the drawer reports 60, 50, 40 and 30 for sizes 6 to 3. Size
    // 6 is therefore tried four times, and the final draw repeats size 3. Without fitting there is
    // still one measuring call before the draw, hence two sixes.
    for (const Case& c : cases) {
        gSizes.clear();
        EXPECT_TRUE(SGSM_renderTextToShape(target, nullptr, c.size, -1, -1, 0, 0, 0, text,
                                           0xFFFFFF, c.fit));
        EXPECT_EQ(gSizes, c.sizes) << c.size;
    }
    // Size 3 is 30 pixels wide: it fits the 32 at once, and the final draw starts at
    // (32 - 30) / 2 = 1, which the drawer left as coverage 1, palette alpha 128 + 1.
    gSizes.clear();
    EXPECT_TRUE(SGSM_renderTextToShape(target, nullptr, 3, -1, -1, 0, 0, 0, text, 0xFFFFFF, 1));
    EXPECT_EQ(SHAPE_getPixel(target, 0, 0, 0), 129u << 24 | 0xFFFFFF);
    gSizes.clear();
    // With a given position instead of -1 there is no measuring or shrinking: one draw at size 20,
    // though its 200 pixels exceed the shape.
    EXPECT_TRUE(SGSM_renderTextToShape(target, nullptr, 20, 5, 2, 0, 0, 0, text, 0xFFFFFF, 1));
    EXPECT_EQ(gSizes, std::vector<int>{20});
    SHAPE_free(target);
}

TEST_F(PresFonts, OutlineTextTextureHasAlphaOnlyWhereGlyphsAre) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "no free outline font on this machine";
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    port::font::Face* face = port::font::load(data.data(), data.size());
    ASSERT_NE(face, nullptr);
    ShapeRecord* target = SHAPE_create(64, 16, 32, 0, 0, 0, 0, 0);
    SHAPE_setType(target, SHAPE_8888);
    const uint16_t text[] = {'I', 'I', 0};
    ASSERT_TRUE(SGSM_renderTextToShape(target, face, 14, -1, -1, 0, 0, 0, text, 0x00FF00, 1));
    // The bounds start outside the shape on the opposite sides, so the first lit pixel sets both.
    int lit = 0, leftmost = 64, rightmost = -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = SHAPE_getPixel(target, x, y, 0);
            if ((p >> 24) == 0) {
                // A pixel without coverage must be zero throughout, with none of the text colour
                // left under a zero alpha.
                EXPECT_EQ(p, 0u);
                continue;
            }
            ++lit;
            EXPECT_EQ(p & 0xFFFFFF, 0x00FF00u) << x << "," << y;
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    EXPECT_GT(lit, 10);
    // Centred: as much room on the left as on the right, to a pixel or two.
    EXPECT_LE(std::abs(leftmost - (63 - rightmost)), 3);
    // No drawer is installed here, so a null face fails; the fitting test could pass null because
    // its drawer ignores the face.
    EXPECT_FALSE(SGSM_renderTextToShape(target, nullptr, 14, -1, -1, 0, 0, 0, text, 0, 1));
    SHAPE_free(target);
    port::font::release(face);
}

// Type 19 gets a fixed pattern whatever the colour. The 4444 case keeps the high four bits of each
// channel: 00, A0, B0, C0 become 0x0ABC.
TEST_F(PresFonts, FillShapePatterns) {
    struct Case {
        int type, bits;
        uint32_t colour, pixel;
    } cases[] = {
        {19, 16, 0x123456, 0x00FF},
        {SHAPE_4444, 16, 0x00A0B0C0, 0x0ABC},
        {SHAPE_8888, 32, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        ShapeRecord* s = SHAPE_create(3, 3, c.bits, 0, 0, 0, 0, 0);
        SHAPE_setType(s, c.type);
        // The shape is filled with another value first, over whole rows by pitch, so a pixel the
        // fill misses shows up in the first or last corner.
        std::memset(SHAPE_pixels(s), 0x5A, size_t(SHAPE_getPitch(s) * 3));
        SGSM_fillShape(s, c.colour);
        EXPECT_EQ(SHAPE_getPixel(s, 0, 0, 0), c.pixel) << c.type;
        EXPECT_EQ(SHAPE_getPixel(s, 2, 2, 0), c.type == 19 ? 0x00FFu : c.pixel) << c.type;
        SHAPE_free(s);
    }
}

TEST_F(PresFonts, TheDefaultDataSetCarriesTheScoreAndOutlineFonts) {
    const std::string gui = std::string(PITCHSIDE_BUILD_DIR) + "/data/gui/";
    if (!std::ifstream(gui + "Score.ffn")) GTEST_SKIP() << "the default data set is not built";
    ASSERT_TRUE(PRES_setFont((gui + "Score.ffn").c_str(), 4));
    EXPECT_GT(PRES_measureText(4, "0123"), 8.0f);
    uint8_t digits[16 * 12];
    int w = 0, h = 0;
    PRES_renderTextAlpha(digits, 16, 12, 4, 0, 0, "10", &w, &h, 1);
    EXPECT_GT(w, 4);
    EXPECT_GT(h, 4);
    int lit = 0;
    // The array starts uninitialised, so this check also relies on the renderer writing all 16 x
    // 12 bytes, background included.
    for (uint8_t v : digits) {
        EXPECT_TRUE(v == 0 || v == 0xFF);
        lit += v != 0;
    }
    EXPECT_GT(lit, 6);

    std::ifstream in(gui + "font.ttf", std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    port::font::Face* face = port::font::load(data.data(), data.size());
    EXPECT_NE(face, nullptr);
    port::font::release(face);
}

} // namespace
