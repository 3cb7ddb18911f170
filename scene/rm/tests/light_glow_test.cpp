// The default stadium's floodlight glow drawn on the OpenGL device offscreen and read back: a
// soft round glow centred on the lamp, brightest in its middle and fading smoothly into the night
// sky, not a flat disc or diamond of white with a hard rim.
#include "scene/core/debug_camera.h"
#include "scene/rm/particles_fx.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/tests/offscreen_fixture.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using scene_test::kHeight;
using scene_test::kWidth;

// A replay camera: nothing is hidden for a camera event.
int32_t glowTestCameraEvent() {
    return 7;
}

std::string glowTestRead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int brightness(uint32_t rgb) {
    return std::max({int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)});
}

class LightGlowTest : public scene_test::OffscreenScene {
  protected:
    void TearDown() override {
        RMPARTICLEFX_leave();
        STADIUM_setHooks(nullptr);
        OffscreenScene::TearDown();
    }
};

TEST_F(LightGlowTest, FloodlightGlowIsSoftAndRoundOnTheLamp) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "pitchside_glow_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ASSERT_TRUE(Tools::buildEffectsFiles(PITCHSIDE_SOURCE_DIR "/data", folder.c_str(), {7}));
    std::string archive = glowTestRead(std::filesystem::path(folder) / "data" / "fx07.big");
    const std::string lights = glowTestRead(std::filesystem::path(folder) / "data" / "flr07.loc");
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(archive.empty());
    float lamp[3] = {};
    int kind = -1;
    ASSERT_EQ(std::sscanf(lights.c_str(), "%d %f %f %f", &kind, &lamp[0], &lamp[1], &lamp[2]), 4);

    SettingsDatabase::Instance().SetInt("PARTICLES", 1);
    ASSERT_TRUE(RMPARTICLEFX_initFromArchive(7, archive.data(), archive.size()));
    StadiumHooks hooks{};
    hooks.cameraLastEvent = &glowTestCameraEvent;
    STADIUM_setHooks(&hooks);

    // Level with the lamp, 12 m in front of it (heading 0 looks towards -z), against a dark sky.
    constexpr int kSky = 38;
    SGR_setClearColour(kSky / 255.0f, kSky / 255.0f, kSky / 255.0f);
    SGR_beginFrame(1);
    SGR_setProjection(60.0f, 20.0f, 25000.0f);
    Matrix44 view;
    CAMERA_buildViewMatrix(&view, 0.0f, 0.0f, 0.0f, lamp[0], lamp[1], lamp[2] + 630.0f);
    SGR_setViewMatrix(&view);
    RMPARTICLEFX_renderPass1(nullptr, nullptr);
    const std::vector<uint32_t> pixels = ReadBack();
    SGR_endFrame();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    const auto at = [&](int x, int y) { return brightness(pixels[size_t(y * kWidth + x)]); };

    // The brightest pixel is the lamp's, in the middle of the picture.
    int bx = 0, by = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (at(x, y) > at(bx, by)) bx = x, by = y;
    EXPECT_NEAR(bx, kWidth / 2, 3);
    EXPECT_NEAR(by, kHeight / 2, 3);
    ASSERT_GT(at(bx, by), 200) << "the glow is bright in its middle";

    // Out from the middle in the four directions and the four diagonals: the light never grows,
    // never drops by a hard step, is back to the sky before the picture's edge, and only its
    // middle is whitened out.
    struct Ray {
        int dx, dy;
    } rays[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    std::vector<int> reaches;
    for (const Ray& r : rays) {
        int previous = at(bx, by), lit = 0, white = 0, steepest = 0;
        for (int x = bx, y = by; x >= 0 && y >= 0 && x < kWidth && y < kHeight;
             x += r.dx, y += r.dy) {
            const int b = at(x, y);
            EXPECT_LE(b, previous + 2) << "brighter going out at " << x << "," << y;
            steepest = std::max(steepest, previous - b);
            previous = b;
            lit += b > kSky + 4;
            white += b >= 250;
        }
        EXPECT_LE(previous, kSky + 4) << "the glow reaches the edge along " << r.dx << "," << r.dy;
        EXPECT_LT(steepest, 60) << "a hard rim along " << r.dx << "," << r.dy;
        EXPECT_LE(white * 3, lit) << "a flat white patch along " << r.dx << "," << r.dy;
        reaches.push_back(r.dx && r.dy ? lit * 141 / 100 : lit);
    }
    // Round: as far along the diagonals as along the axes (a diamond reaches half as far again
    // along its points as along its sides).
    const auto [least, most] = std::minmax_element(reaches.begin(), reaches.end());
    EXPECT_LE(*most, *least * 5 / 4 + 2) << "the glow is not round";
}

} // namespace
