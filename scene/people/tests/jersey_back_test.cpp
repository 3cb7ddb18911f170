// The default player model and texture set drawn offscreen from behind: the overlay built at
// "RM all loaded" puts the shirt number on the model's back, a number with more strokes lights
// more of it, and a kit that shows no back number leaves the back bare.
#include "gfx/core/cage.h"
#include "gfx/object/dynamic_loader.h"
#include "image/shape.h"
#include "platform/maths.h"
#include "port/font/font.h"
#include "scene/people/player_numbers.h"
#include "scene/people/player_render.h"
#include "scene/people/tests/player_model_scene.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/texture_pages.h"
#include "scene/tests/recording_scene.h"
#include "scene/world/world_view.h"
#include "tools/lib/data_set.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/scene_models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kBackWidth = 128, kBackHeight = 128;

class JerseyBack : public people_test::PlayerModelScene {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene("jersey", kBackWidth, kBackHeight));
        if (IsSkipped()) return;
        gWVWorld = WVWorld{};
        gWVWorld.kit[0].jerseyNumberColorID = 3;
        WVPlayer& p = gWVWorld.player[0];
        p.iTeam = 0;
        p.nKitIndex = 0;
        p.bNumberBack = 1;
        p.fVerticalScale = 1.0f;
        // A red shirt, so that the white number stands out from it.
        red_ = SHAPE_create(4, 4, 32, 0, 0, 0, 0, 64);
        SHAPE_setType(red_, SHAPE_8888);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                SHAPE_setPixel(red_, x, y, 0, 0xFFFF0000u);
        redPage_.shape = red_;
        NUMBERS_create();
    }
    void TearDown() override {
        NUMBERS_destroy();
        StopPlayerScene([this] {
            if (red_) SHAPE_free(red_);
        });
    }

    // The back of the model with number n (or none shown), seen from 60 units behind: the
    // pixels lit far more green than the red shirt can be, in the left and right halves and the
    // upper and lower halves of the picture.
    struct Lit {
        int left = 0, right = 0, above = 0, below = 0;
        int all() const { return left + right; }
    };
    Lit numberPixels(int n, bool shown) {
        WVPlayer& p = gWVWorld.player[0];
        p.nJerseyNumber = n;
        p.bNumberBack = shown;
        return backPixels();
    }
    Lit backPixels() {
        RMPLAYER_buildAllNameTextures();
        const std::vector<uint32_t> pixels = frame(false);
        Lit count;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int r = (pixels[i] >> 16) & 255, g = (pixels[i] >> 8) & 255;
            if (!(g > 60 && g * 2 > r)) continue;
            const int x = int(i) % kBackWidth, y = int(i) / kBackWidth;
            ++(x < kBackWidth / 2 ? count.left : count.right);
            ++(y < kBackHeight / 2 ? count.above : count.below);
        }
        return count;
    }
    // The model's trunk drawn from 60 units behind (or in front), as 0xRRGGBB pixels.
    std::vector<uint32_t> frame(bool front) {
        Matrix44 view;
        MATRIX_identity(&view);
        if (!front) {
            view.m[0][0] = -1.0f; // turned to look along +z, at the model's back
            view.m[2][2] = -1.0f;
        }
        view.m[3][1] = -70.0f;
        view.m[3][2] = -60.0f;
        return CaptureFrame(view, [] {});
    }

    void buildPlayer() {
        ASSERT_NO_FATAL_FAILURE(BuildPlayerObject(&gWVWorld.player[0]));
        NUMBERS_prepareLayoutFor(0);
        SGR_replaceTexture(object_, 0x6B697463u, &redPage_); // 'kitc'
        // Skin and hair take their colours from the face page: red too, so that only the
        // overlay stands out.
        SGR_replaceTexture(object_, 0x66616365u, &redPage_); // 'face'
    }

    ShapeRecord* red_ = nullptr;
    TexturePage redPage_{};
};

TEST_F(JerseyBack, TheShirtNumberIsDrawnOnTheBackAndOnlyWhenTheKitShowsIt) {
    ASSERT_NO_FATAL_FAILURE(buildPlayer());
    const int eight = numberPixels(8, true).all();
    const int one = numberPixels(1, true).all();
    EXPECT_GT(eight, 40) << "the number shows on the back";
    EXPECT_GT(eight, one + one / 2) << "8 lights all seven strokes, 1 only two";
    EXPECT_GT(one, 0);
    // Read from behind, 10 has its 1 on the left and its 0, with three times the strokes, on
    // the right: a decal mapped the wrong way round would swap them.
    const Lit ten = numberPixels(10, true);
    EXPECT_GT(ten.right, ten.left * 2);
    EXPECT_EQ(numberPixels(8, false).all(), 0) << "a back number switched off leaves the back bare";
}

// The shirt name, written with the data set's font: above the number or below it as the kit
// places it, and nowhere when the kit shows none.
TEST_F(JerseyBack, TheNameIsWrittenWhereTheKitPlacesIt) {
    std::ifstream in(PITCHSIDE_BUILD_DIR "/data/gui/font.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "the default data set is not built";
    const std::vector<char> font((std::istreambuf_iterator<char>(in)), {});
    port::font::Face* face = port::font::load(font.data(), font.size());
    ASSERT_NE(face, nullptr);
    RMPLAYER_setNameFont(face);
    ASSERT_NO_FATAL_FAILURE(buildPlayer());
    WVPlayer& p = gWVWorld.player[0];
    std::snprintf(p.szJerseyName, sizeof p.szJerseyName, "%s", "silva");
    p.bNumberBack = 0;
    p.bNameTop = 1;
    const Lit top = backPixels();
    p.bNameTop = 0;
    p.bNameBottom = 1;
    const Lit bottom = backPixels();
    p.bNameBottom = 0;
    EXPECT_GT(top.above, 10);
    EXPECT_EQ(top.below, 0);
    EXPECT_GT(bottom.below, 10);
    EXPECT_EQ(bottom.above, 0);
    EXPECT_EQ(backPixels().all(), 0);
    RMPLAYER_setNameFont(nullptr);
    port::font::release(face);
}

// The kit's dirt: at the second level in every slot the front of the kit shows mud where it was
// clean, and a clean kit again looks as it did.
TEST_F(JerseyBack, DirtShowsOnTheKitAndWashesOff) {
    ASSERT_NO_FATAL_FAILURE(buildPlayer());
    WVPlayer& p = gWVWorld.player[0];
    const std::vector<uint32_t> clean = frame(true);
    for (int32_t& w : p.kitTextures)
        w = 1 | 2 << 2; // variant 1, level 2
    RMPLAYER_applyKitTextures(&p, 0);
    const std::vector<uint32_t> dirty = frame(true);
    RMPLAYER_resetAllKitTextures();
    const std::vector<uint32_t> washed = frame(true);
    ASSERT_EQ(clean.size(), dirty.size());
    int muddy = 0, changed = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        changed += clean[i] != dirty[i];
        const int r = (dirty[i] >> 16) & 255, g = (dirty[i] >> 8) & 255, b = dirty[i] & 255;
        muddy += clean[i] != dirty[i] && r > g && g > b && r < 200;
    }
    EXPECT_GT(muddy, 20) << "mud on the shirt, shorts and socks";
    EXPECT_GE(muddy * 10, changed * 9) << "what changed is mud";
    EXPECT_EQ(washed, clean);
}

} // namespace
