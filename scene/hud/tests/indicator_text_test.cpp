// The indicator text atlas: shelf layout and page sizes, re-rendering only what changed, and
// texts drawn with the outline font's own character map.
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "port/font/font.h"
#include "scene/hud/indicator_text.h"
#include "scene/hud/tests/fixed_width_text.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/rm2d.h"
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

// The HUD draws its texts from the page through the 2-D batch, which keeps the page's texture
// while it is drawn: a text changed later (the score after a goal) must reach that texture, not
// only the page's memory.
TEST_F(IndicatorAtlas, ATextChangedAfterItWasDrawnReachesTheTextureItIsDrawnFrom) {
    ASSERT_TRUE(RM2D_init());
    IndicatorTextAtlas_create(&atlas_, 2, 512);
    IndicatorTextItem* score = IndicatorTextAtlas_addText(&atlas_, {"000", 13, 0, 0});
    ASSERT_NE(score, nullptr);
    ASSERT_TRUE(IndicatorTextItem_setText(score, "0"));
    ShapeRecord* page = IndicatorTextAtlas_getTexture(&atlas_);
    ASSERT_NE(page, nullptr);
    RM2DSpriteSheet* sheet = RM2D_createSpriteSheet("text", page);
    ASSERT_NE(sheet, nullptr);
    // The slot's texels in the page and in the texture the batch drew the page with.
    const auto slot = [&](const uint8_t* pixels, int pitch) {
        std::vector<uint8_t> out;
        for (int r = 0; r < score->slotHeight; ++r) {
            const uint8_t* row = pixels + size_t(score->y + r) * size_t(pitch) + score->x * 2;
            out.insert(out.end(), row, row + score->slotWidth * 2);
        }
        return out;
    };
    const auto drawn = [&] {
        RM2D_drawFrameNatural(RM2D_getFrame(sheet, 0), 0, 0, 0xFFFFFFFF);
        RM2D_flush();
        std::vector<uint8_t> out;
        QVGL::TAR* shown = SGRDA_holdTexture(RM2D_texturedDrawArray());
        const QVGL::TARPrivate* record = shown ? shown->Shared() : nullptr;
        auto* texture =
            record ? static_cast<port::gpu::Texture*>(QVGL::TARHandle::Get(record->texture))
                   : nullptr;
        port::gpu::Surface* level = nullptr;
        port::gpu::LockedRect locked{};
        if (texture && texture->GetSurfaceLevel(0, &level) == port::gpu::D3D_OK && level) {
            if (level->LockRect(&locked, nullptr, port::gpu::LOCK_READONLY) == port::gpu::D3D_OK) {
                out = slot(static_cast<const uint8_t*>(locked.pBits), locked.Pitch);
                level->UnlockRect();
            }
            level->Release();
        }
        SGRDA_releaseTexture(shown);
        return out;
    };
    const std::vector<uint8_t> before = drawn();
    ASSERT_FALSE(before.empty()) << "the batch drew the page with no texture";
    EXPECT_EQ(before, slot(SHAPE_pixels(page), SHAPE_getPitch(page)));

    // The test font draws every letter as the same block: a score of two digits draws wider.
    ASSERT_TRUE(IndicatorTextItem_setText(score, "10"));
    ASSERT_TRUE(IndicatorTextAtlas_update(&atlas_));
    sheet = RM2D_updateSpriteSheet(sheet, atlas_.page, nullptr);
    ASSERT_NE(sheet, nullptr);
    const std::vector<uint8_t> after = drawn();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, slot(SHAPE_pixels(atlas_.page), SHAPE_getPitch(atlas_.page)));
    // The batch lets go of the page before the page goes (as the HUD's purge does).
    SGRDA_setShape(RM2D_texturedDrawArray(), nullptr);
    RM2D_freeSpriteSheet(sheet);
    RM2D_release();
    SGSM_destroyAllDrawArrays();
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
