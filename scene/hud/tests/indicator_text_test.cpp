// The indicator text atlas: shelf layout and page sizes, re-rendering only what changed, and
// texts drawn with the outline font's own character map.
#include "image/shape.h"
#include "port/font/font.h"
#include "scene/hud/indicator_text.h"
#include "scene/hud/tests/fixed_width_text.h"
#include "scene/tests/recording_scene.h"

#include <fstream>
#include <iterator>

namespace {

class IndicatorAtlas : public scene_test::RecordingScene {
  protected:
    void SetUp() override {
        RecordingScene::SetUp();
        IndicatorText_setService(&hud_fixed_text::kService);
    }
    void TearDown() override {
        IndicatorTextAtlas_release(&atlas_);
        IndicatorText_setService(nullptr);
        IndicatorText_setFont(nullptr);
        RecordingScene::TearDown();
    }
    IndicatorTextAtlas atlas_;
};

TEST_F(IndicatorAtlas, ShelvesRowsAndPowerOfTwoPages) {
    struct Case {
        std::vector<std::pair<int, int>> slots; // width, height
        int pageWidth, pageHeight;
        std::vector<std::pair<int, int>> places;
    } cases[] = {
        // 512 - 300 - 1 < 302: the second item starts a new row.
        {{{300, 20}, {300, 20}}, 512, 64, {{1, 1}, {1, 22}}},
        // Packed height 1 + 40 + 1 + 40 + 1 + 43 + 1 = 127 fits 128; one more row pixel is 256.
        {{{300, 40}, {300, 40}, {300, 43}}, 512, 128, {{1, 1}, {1, 42}, {1, 83}}},
        {{{300, 40}, {300, 40}, {300, 46}}, 512, 256, {{1, 1}, {1, 42}, {1, 83}}},
        // Small items share a row; a slot wider than the least width widens the page.
        {{{100, 10}, {100, 12}, {700, 5}}, 1024, 16, {{1, 1}, {102, 1}, {203, 1}}},
    };
    for (const Case& c : cases) {
        IndicatorTextAtlas_create(&atlas_, 8, 512);
        std::vector<IndicatorTextItem*> items;
        for (auto [w, h] : c.slots)
            items.push_back(IndicatorTextAtlas_allocItem(&atlas_, w, h));
        ASSERT_NE(IndicatorTextAtlas_getTexture(&atlas_), nullptr);
        EXPECT_EQ(atlas_.pageWidth, c.pageWidth);
        EXPECT_EQ(atlas_.pageHeight, c.pageHeight);
        EXPECT_EQ(SHAPE_type(atlas_.page) & 0x7F, SHAPE_4444);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->x, c.places[i].first) << i;
            EXPECT_EQ(items[i]->y, c.places[i].second) << i;
        }
    }
}

TEST_F(IndicatorAtlas, OnlyChangedTextsRenderAgainIntoTheirSlots) {
    IndicatorTextAtlas_create(&atlas_, 4, 512);
    IndicatorTextItem* name = IndicatorTextAtlas_addText(&atlas_, {"Rovers", 13, 0, 0});
    IndicatorTextItem* score = IndicatorTextAtlas_addText(&atlas_, {"000", 13, 0, 0});
    ASSERT_TRUE(name && score);
    EXPECT_EQ(score->slotWidth, 21);
    EXPECT_TRUE(IndicatorTextItem_setText(score, "9"));
    EXPECT_TRUE(IndicatorTextAtlas_update(&atlas_));
    EXPECT_EQ(atlas_.renders, 2);
    const int x = score->x, y = score->y;

    // The same text again changes nothing and renders nothing.
    EXPECT_FALSE(IndicatorTextItem_setText(score, "9"));
    EXPECT_FALSE(IndicatorTextAtlas_update(&atlas_));
    EXPECT_EQ(atlas_.renders, 2);

    EXPECT_TRUE(IndicatorTextItem_setText(score, "10"));
    EXPECT_TRUE(IndicatorTextAtlas_update(&atlas_));
    EXPECT_EQ(atlas_.renders, 3);
    EXPECT_EQ(score->x, x);
    EXPECT_EQ(score->y, y);
    EXPECT_EQ(score->width, 14);
    EXPECT_FLOAT_EQ(score->u1 - score->u0, 14.0f / float(atlas_.pageWidth));
    // The text's pixels are white with coverage in alpha; beyond it the slot is clear.
    const uint8_t* row =
        SHAPE_pixels(atlas_.page) + size_t(y) * size_t(SHAPE_getPitch(atlas_.page));
    EXPECT_EQ(SHAPE_rd16(row + 2 * (x + 13)), 0xFFFFu);
    EXPECT_EQ(SHAPE_rd16(row + 2 * (x + 14)), 0u);

    // A text wider than its slot is clipped to the slot, and so is its quad.
    EXPECT_TRUE(IndicatorTextItem_setText(score, "12345"));
    IndicatorTextAtlas_update(&atlas_);
    EXPECT_EQ(score->width, 21);
    EXPECT_EQ(SHAPE_rd16(row + 2 * (x + 21)), 0u);
}

TEST_F(IndicatorAtlas, AddingAfterLayoutLaysOutAgainAndAFullAtlasGivesNoItem) {
    IndicatorTextAtlas_create(&atlas_, 2, 512);
    ASSERT_NE(IndicatorTextAtlas_addText(&atlas_, {"A", 13, 0, 0}), nullptr);
    IndicatorTextAtlas_update(&atlas_);
    ASSERT_NE(atlas_.page, nullptr);
    ASSERT_NE(IndicatorTextAtlas_addText(&atlas_, {"B", 13, 0, 0}), nullptr);
    EXPECT_EQ(atlas_.page, nullptr);
    EXPECT_EQ(IndicatorTextAtlas_addText(&atlas_, {"C", 13, 0, 0}), nullptr);
    EXPECT_TRUE(IndicatorTextAtlas_update(&atlas_));
    EXPECT_EQ(atlas_.renders, 3); // the first item once, then both again
}

TEST_F(IndicatorAtlas, LettersBeyondLatin1UseTheFontsOwnGlyphs) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "no free outline font on this machine";
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
    port::font::Face* face = port::font::load(data.data(), data.size());
    ASSERT_NE(face, nullptr);
    IndicatorText_setService(nullptr);
    IndicatorText_setFont(face);
    // "Ł" and "ć" are their own letters, not the Latin-1 letters a byte-wise reading gives.
    const char* pairs[][2] = {{"\xC5\x81", "A"}, {"\xC4\x87", "G"}};
    for (auto& p : pairs) {
        IndicatorTextAtlas_create(&atlas_, 2, 64);
        IndicatorTextItem* a = IndicatorTextAtlas_addText(&atlas_, {p[0], 20, 0, 0});
        IndicatorTextItem* b = IndicatorTextAtlas_addText(&atlas_, {p[1], 20, 0, 0});
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(IndicatorTextAtlas_update(&atlas_));
        EXPECT_GT(a->width, 0);
        bool differs = false;
        const uint8_t* px = SHAPE_pixels(atlas_.page);
        const int pitch = SHAPE_getPitch(atlas_.page);
        for (int r = 0; r < std::min(a->height, b->height); ++r)
            for (int c = 0; c < std::min(a->width, b->width); ++c)
                differs |= SHAPE_rd16(px + (a->y + r) * pitch + 2 * (a->x + c)) !=
                           SHAPE_rd16(px + (b->y + r) * pitch + 2 * (b->x + c));
        EXPECT_TRUE(differs) << p[0];
    }
    IndicatorTextAtlas_release(&atlas_);
    IndicatorText_setFont(nullptr);
    port::font::release(face);
}

} // namespace
