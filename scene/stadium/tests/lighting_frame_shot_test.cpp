// The lighting kind reaches the picture: the same moment of the same match drawn by day and at
// night, where the default lighting files give the night's floodlights about half the day's
// light, comes out clearly darker at night, and the sky seen between the stands takes each
// lighting kind's own sky colour.
#include "scene/tests/frame_shot_run.h"
#include "tools/lib/frame_shot.h"
#include "tools/lib/stadium_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace shot = Tools::FrameShot;

// Mean brightness (0-255) of the pixels that are not pure black: the bands above and below the
// view and the players' footprints are black whatever the lighting.
double lightingFrameMeanBrightness(const shot::Image& image) {
    double sum = 0;
    long count = 0;
    for (uint32_t p : image.argb) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        if (r + g + b == 0) continue;
        sum += (r + g + b) / 3.0;
        ++count;
    }
    return count ? sum / double(count) : 0.0;
}

// How many pixels of the frame's top eighth lie on the lower half of a sky's gradient, from its
// horizon colour halfway to its colour overhead (within a few levels of each channel): the sky
// seen over and between the stands.
long lightingFrameSkyPixels(const shot::Image& image, uint32_t horizon, uint32_t zenith) {
    auto channel = [](uint32_t c, int shift) { return float(c >> shift & 0xFF); };
    long count = 0;
    for (int y = 0; y < image.height / 8; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            bool near = false;
            for (int step = 0; step <= 8 && !near; ++step) {
                const float t = float(step) / 16.0f;
                near = true;
                for (int shift : {0, 8, 16}) {
                    const float sky =
                        channel(horizon, shift) * (1 - t) + channel(zenith, shift) * t;
                    near = near && std::fabs(channel(p, shift) - sky) <= 8.0f;
                }
            }
            count += near;
        }
    return count;
}

TEST(LightingFrameShot, ANightFrameAndItsSkyAreDarkerThanADayFrame) {
    double brightness[2] = {0, 0};
    // The default stadium's day model lights as kind 0, its night model as kind 3; its sky dome
    // takes each kind's own sky.
    uint32_t horizon[2] = {0, 0}, zenith[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(Tools::stadiumSkyColours(k * 3, &horizon[k], &zenith[k]));
    long skyPixels[2][2] = {}; // [frame][sky colour]
    // "LIGHTING" 0 is a clear day; 2 a clear night, which the stadium gives its night lighting.
    for (int night = 0; night < 2; ++night) {
        const std::string folder = night ? "lighting_night" : "lighting_day";
        const scene_test::FrameShotRun run =
            scene_test::runFrameShot(folder, {"step:101=f"}, night ? "-LIGHTING=2" : "-LIGHTING=0");
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        ASSERT_EQ(run.status, 0) << run.output;
        shot::Image image;
        std::string error;
        ASSERT_TRUE(shot::readPng(run.folder + "/f.png", &image, &error)) << error;
        brightness[night] = lightingFrameMeanBrightness(image);
        for (int k = 0; k < 2; ++k)
            skyPixels[night][k] = lightingFrameSkyPixels(image, horizon[k], zenith[k]);
        std::filesystem::remove_all(run.folder);
    }
    ASSERT_GT(brightness[0], 0.0);
    // The shadows of a night's extra floodlights alone darken the frame by a few per cent; the
    // lights themselves by a fifth.
    EXPECT_LT(brightness[1], 0.9 * brightness[0])
        << "day " << brightness[0] << ", night " << brightness[1];
    // Each frame shows its own sky, and the other's colours at most by chance (a dark roof by
    // day).
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_GE(skyPixels[frame][frame], 50) << (frame ? "night" : "day");
        EXPECT_LT(4 * skyPixels[frame][1 - frame], skyPixels[frame][frame])
            << (frame ? "night" : "day");
    }
}

} // namespace
