// Jersey numbers from a kit's number texture: one digit centred, two side by side, digits shared
// by the records of one kit and made apart for another, and numbers with no digits to show.
#include "image/shape.h"
#include "image/shape_convert.h"
#include "scene/people/player_numbers.h"
#include "scene/people/player_overlay.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Digit d of the number page is a flat 8 x 16 block of colour kNumberDigitColour(d).
uint32_t numberDigitColour(int d) {
    return 0xFF000000u | uint32_t(20 + d * 20) << 16 | uint32_t(200 - d * 10) << 8 | 0x40u;
}

std::vector<uint8_t> numberFsh(const Tools::FshImage& image) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(Tools::buildFsh({image}, &bytes, &error)) << error;
    char message[96];
    EXPECT_TRUE(SHAPE_checkFsh(bytes.data(), bytes.size(), message, sizeof message)) << message;
    return bytes;
}

Tools::FshRegion numberRegion(const char* key, int x, int y, int w, int h) {
    Tools::FshRegion r;
    std::memcpy(r.key, key, 4);
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    return r;
}

class PlayerNumbers : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
        for (int k = 0; k < WV_KIT_COUNT; ++k)
            gWVWorld.kit[k].jerseyNumberColorID = 5;
        // The number page: ten digits side by side.
        Tools::FshImage page;
        page.name = "JNum";
        page.width = 80;
        page.height = 16;
        std::vector<uint32_t> argb(size_t(80 * 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 80; ++x)
                argb[size_t(y * 80 + x)] = numberDigitColour(x / 8);
        std::string error;
        ASSERT_TRUE(Tools::setPixelsFromArgb(&page, argb, &error)) << error;
        for (int d = 0; d < 10; ++d) {
            const char key[5] = {'J', 'n', 'u', char('0' + d), 0};
            page.regions.push_back(numberRegion(key, d * 8, 0, 8, 16));
        }
        pageFile_ = numberFsh(page);
        page_.shape = SHAPE_getFshEntry(pageFile_.data(), 0);
        page_.pageId = 0x4A4E756Du;
        // The canvas: a back-number region of 64 x 64 at (0, 0) and nothing else.
        Tools::FshImage canvas;
        canvas.name = "uniq";
        canvas.width = canvas.height = 64;
        ASSERT_TRUE(Tools::setPixelsFromArgb(&canvas, std::vector<uint32_t>(64 * 64, 0u), &error));
        canvas.regions.push_back(numberRegion("bnmb", 0, 0, 64, 64));
        canvasFile_ = numberFsh(canvas);
        PLAYERTEX_setCanvas(SHAPE_getFshEntry(canvasFile_.data(), 0));
        NUMBERS_create();
    }
    void TearDown() override {
        NUMBERS_destroy();
        PLAYERTEX_setCanvas(nullptr);
        gWVWorld = WVWorld{};
    }
    // The digit whose colour the canvas shows at (x, y), -1 for none.
    static int digitAt(int x, int y) {
        const uint32_t p = SHAPE_getPixel(PLAYERTEX_canvas(), x, y, 0);
        for (int d = 0; d < 10; ++d)
            if ((p & 0xFFFFFFu) == (numberDigitColour(d) & 0xFFFFFFu)) return d;
        return -1;
    }
    WVPlayer& person(int i, int kit, int number) {
        WVPlayer& p = gWVWorld.player[i];
        p.nKitIndex = kit;
        p.nJerseyNumber = number;
        return p;
    }
    Tools::ShapeHeapScope heap_;
    std::vector<uint8_t> pageFile_, canvasFile_;
    TexturePage page_{};
};

TEST_F(PlayerNumbers, SevenIsCentredAndSeventeenStandsSideBySide) {
    WVPlayer& seven = person(0, 0, 7);
    NUMBERS_prepareLayouts();
    NUMBERS_prepareDigitsFromPage(&page_, &seven, NUMBER_JERSEY);
    ASSERT_EQ(NUMBERS_draw(NUMBER_JERSEY, &seven), 1);
    EXPECT_EQ(digitAt(32, 32), 7);
    EXPECT_EQ(digitAt(8, 32), -1) << "the tens place stays empty";
    EXPECT_EQ(digitAt(56, 32), -1);

    PLAYERTEX_clearCanvas();
    WVPlayer& seventeen = person(1, 0, 17);
    ASSERT_EQ(NUMBERS_draw(NUMBER_JERSEY, &seventeen), 2);
    EXPECT_EQ(digitAt(8, 32), 1);
    EXPECT_EQ(digitAt(56, 32), 7);
}

TEST_F(PlayerNumbers, OneKitSharesItsDigitsAndAnotherCutsItsOwn) {
    WVPlayer& a = person(0, 0, 3);
    WVPlayer& b = person(1, 0, 4);
    WVPlayer& c = person(12, 2, 5);
    NUMBERS_prepareLayouts();
    NUMBERS_prepareDigitsFromPage(&page_, &a, NUMBER_JERSEY);
    NUMBERS_prepareDigitsFromPage(&page_, &b, NUMBER_JERSEY);
    NUMBERS_prepareDigitsFromPage(&page_, &c, NUMBER_JERSEY);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 0).users, 2);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 2).users, 1);
    EXPECT_NE(NUMBERS_digits(NUMBER_JERSEY, 0).shape[5], NUMBERS_digits(NUMBER_JERSEY, 2).shape[5]);
    NUMBERS_releaseDigits(&a, NUMBER_JERSEY);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 0).status, NUMBER_READY);
    NUMBERS_releaseDigits(&b, NUMBER_JERSEY);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 0).status, NUMBER_NONE) << "the last user frees them";
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 0).shape[0], nullptr);
}

// The digits cannot show 100 or more (the tens digit would be past 9), nor a negative number.
TEST_F(PlayerNumbers, ANumberWithNoDigitsToShowIsLeftOff) {
    NUMBERS_prepareLayouts();
    for (const int n : {100, 123, -1}) {
        WVPlayer& p = person(0, 0, n);
        NUMBERS_prepareDigitsFromPage(&page_, &p, NUMBER_JERSEY);
        EXPECT_EQ(NUMBERS_draw(NUMBER_JERSEY, &p), 0) << n;
        for (const int x : {8, 32, 56})
            EXPECT_EQ(digitAt(x, 32), -1) << n;
    }
    // A page without the digit regions leaves the style without digits: nothing is drawn.
    NUMBERS_destroy();
    NUMBERS_create();
    NUMBERS_prepareLayouts();
    TexturePage bare{};
    bare.shape = PLAYERTEX_canvas();
    WVPlayer& p = person(0, 0, 9);
    NUMBERS_prepareDigitsFromPage(&bare, &p, NUMBER_JERSEY);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 0).status, NUMBER_NONE);
    EXPECT_EQ(NUMBERS_draw(NUMBER_JERSEY, &p), 0);
}

// The default data set's files: a shorts layout gives its three rectangles, a missing or
// damaged one leaves the layout unavailable, and the jersey page's digits can be cut.
TEST_F(PlayerNumbers, TheDefaultNumberFilesGiveTheirLayoutAndDigits) {
    std::vector<uint8_t> layout, page;
    std::string error;
    ASSERT_TRUE(Tools::buildShortsNumberLayout(2, &layout, &error)) << error;
    ASSERT_TRUE(Tools::buildJerseyNumberPage(&page, &error)) << error;
    NUMBERS_onShortsLayout(3, layout.data(), layout.size());
    const NumberLayout& l = NUMBERS_layout(NUMBER_SHORTS, 3);
    ASSERT_EQ(l.status, NUMBER_READY);
    EXPECT_EQ(l.rect[0].x, 4);
    EXPECT_EQ(l.rect[1].x, 16);
    EXPECT_EQ(l.rect[2].x, 10);
    EXPECT_EQ(l.rect[2].y, 8);
    EXPECT_EQ(l.rect[2].width, 12);
    NUMBERS_onShortsLayout(4, layout.data(), layout.size() / 2);
    EXPECT_EQ(NUMBERS_layout(NUMBER_SHORTS, 4).status, NUMBER_NONE);
    NUMBERS_onShortsLayout(4, nullptr, 0);
    EXPECT_EQ(NUMBERS_layout(NUMBER_SHORTS, 4).status, NUMBER_NONE);

    char message[96];
    ASSERT_TRUE(SHAPE_checkFsh(page.data(), page.size(), message, sizeof message)) << message;
    TexturePage jersey{};
    jersey.shape = SHAPE_getFshEntry(page.data(), 0);
    WVPlayer& p = person(0, 1, 8);
    NUMBERS_prepareDigitsFromPage(&jersey, &p, NUMBER_JERSEY);
    EXPECT_EQ(NUMBERS_digits(NUMBER_JERSEY, 1).status, NUMBER_READY);
}

TEST(PlayerOverlayPalette, FewColoursKeepTheirBinsAndTheTransparentEntryIsTheFirstNearBlack) {
    // Three colours over a 64 x 64 image: three bins, three entries.
    std::vector<uint32_t> image(64 * 64, 0xFF2040C0u);
    for (int i = 0; i < 64 * 32; ++i)
        image[size_t(i)] = 0xFFE0E0E0u;
    for (int i = 0; i < 64 * 8; ++i)
        image[size_t(i)] = 0x00000000u;
    uint32_t palette[32] = {};
    const int n = PLAYERTEX_buildPalette(image.data(), 64, 64, 32, palette);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(palette[0], 0u) << "the bin of transparent black, set to 0";
    EXPECT_EQ(palette[1], 0xF03050D0u) << "each bin's centre, in bin order";
    EXPECT_EQ(palette[2], 0xF0F0F0F0u);
    // More colours than the limit merge down to it.
    std::vector<uint32_t> many(64 * 64);
    for (int i = 0; i < 64 * 64; ++i)
        many[size_t(i)] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    EXPECT_EQ(PLAYERTEX_buildPalette(many.data(), 64, 64, 8, palette), 8);
    // The nearest search stops at the first entry within 79, even before an exact one, and a
    // limit leaves the later entries out.
    const uint32_t entries[3] = {0xFF00004Fu, 0xFF000000u, 0xFF00F000u};
    EXPECT_EQ(PLAYERTEX_nearest(entries, 3, 0xFF000000u, 0), 0);
    EXPECT_EQ(PLAYERTEX_nearest(entries, 3, 0xFF00FF00u, 0), 2);
    EXPECT_EQ(PLAYERTEX_nearest(entries, 3, 0xFF00FF00u, 2), 1);
}

} // namespace

namespace {

// The canvas reduced into a player's own page: a palettised page keeps the canvas's few colours
// exactly (index by index through its palette) and its mip levels average the level below; a
// 4444 page gets a plain copy with 4444 averages.
class OverlayReduction : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        scene_test::RecordingScene::SetUp();
        ASSERT_TRUE(SGSM_createTexturePoolOfSize(1 << 20));
    }
    void TearDown() override {
        PLAYERTEX_setCanvas(nullptr);
        SGSM_freeAllTexturePages();
        SGSM_destroyTexturePool();
        scene_test::RecordingScene::TearDown();
    }
    // A 32 x 32 canvas in 8 x 8 blocks of the given colours (row by row), as a shape file.
    void MakeCanvas(const std::vector<uint32_t>& blocks) {
        Tools::FshImage canvas;
        canvas.name = "uniq";
        canvas.width = canvas.height = 32;
        std::vector<uint32_t> argb(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                argb[size_t(y * 32 + x)] = blocks[size_t((y / 8) * 4 + x / 8) % blocks.size()];
        std::string error;
        ASSERT_TRUE(Tools::setPixelsFromArgb(&canvas, argb, &error)) << error;
        canvasFile_ = numberFsh(canvas);
        PLAYERTEX_setCanvas(SHAPE_getFshEntry(canvasFile_.data(), 0));
        canvasArgb_ = argb;
    }
    static uint32_t PaletteColour(ShapeRecord* shape, uint32_t index) {
        uint32_t table[256];
        return SHAPE_expandPalette(shape, table)[index & 255];
    }
    std::vector<uint8_t> canvasFile_;
    std::vector<uint32_t> canvasArgb_;
};

TEST_F(OverlayReduction, APalettisedPageKeepsFewColoursExactlyAndItsMipsAverage) {
    // Bin centres far apart (more than 79 from each other) and transparent black.
    const std::vector<uint32_t> colours = {0x00000000u, 0xF0F01010u, 0xF010F010u,
                                           0xF01010F0u, 0xF0F0F0F0u, 0x70F0F010u};
    MakeCanvas(colours);
    TexturePage* page = SGSM_createFontPage(nullptr, 32, 32, 0xFFFFFFu, 123, 5, 0x756E6971u);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(SHAPE_findPalette(page->shape), nullptr);
    // The palette's other entries hold old colours, which stay.
    const uint32_t before = PaletteColour(page->shape, 200);
    PLAYERTEX_reduceInto(page);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(PaletteColour(page->shape, SHAPE_getPixel(page->shape, x, y, 0)),
                      canvasArgb_[size_t(y * 32 + x)])
                << x << "," << y;
    EXPECT_EQ(PaletteColour(page->shape, 200), before);
    // Level 3 (4 x 4) takes one 8 x 8 block per pixel: its own colour. Level 4 (2 x 2) averages
    // four blocks of different colours and shows the palette entry nearest the average.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PaletteColour(page->shape, SHAPE_getPixel(page->shape, x, y, 3)),
                      canvasArgb_[size_t(y * 8 * 32 + x * 8)]);
    uint32_t sum[4] = {};
    for (const int k : {0, 1, 4, 5})
        for (int c = 0; c < 4; ++c)
            sum[c] += colours[size_t(k) % colours.size()] >> (8 * c) & 255;
    uint32_t average = 0;
    for (int c = 0; c < 4; ++c)
        average |= (sum[c] / 4) << (8 * c);
    uint32_t table[256];
    const uint32_t* palette = SHAPE_expandPalette(page->shape, table);
    EXPECT_EQ(SHAPE_getPixel(page->shape, 0, 0, 4),
              uint32_t(PLAYERTEX_nearest(palette, 256, average, 0)));
}

TEST_F(OverlayReduction, A4444PageGetsTheCanvasAndAveragedMips) {
    MakeCanvas({0xFF000000u, 0xFFF0F0F0u});
    TexturePage* page = SGSM_createFontPage4444(nullptr, 32, 32, 0xFFFFFFu, 5, 0x756E6971u);
    ASSERT_NE(page, nullptr);
    PLAYERTEX_reduceInto(page);
    EXPECT_EQ(SHAPE_getPixel(page->shape, 0, 0, 0), 0xF000u);
    EXPECT_EQ(SHAPE_getPixel(page->shape, 8, 0, 0), 0xFFFFu);
    // Level 4 pixel (0, 0) covers two black and two white blocks in each 16 x 16 quarter:
    // (0 + 240) / 2 = 120 per colour channel, 0x7 in the nibble.
    EXPECT_EQ(SHAPE_getPixel(page->shape, 0, 0, 4), 0xF777u);
    // The smallest level (1 x 1) is made too, not left from the page's earlier contents.
    EXPECT_EQ(SHAPE_getPixel(page->shape, 0, 0, 5), 0xF777u);
}

} // namespace
