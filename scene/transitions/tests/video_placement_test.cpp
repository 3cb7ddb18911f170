// Where a full-screen movie lands for each fit mode, with and without the widescreen option.
#include "scene/transitions/video_playback.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoPlacement, FitModesPlaceAndScaleTheFrame) {
    struct Case {
        int mode;
        bool widescreen;
        float x, y, width, height; // of a 640x480 frame on a 640x480 screen
    } cases[] = {
        {1, true, 80, 0, 480, 480},  // bars left and right
        {0, true, 80, 0, 480, 480},  // the smaller side fits
        {2, true, 0, -80, 640, 640}, // the width fits; top and bottom run off
        {3, true, 40, -40, 560, 560}, {0, false, 0, 0, 640, 480}, {1, false, 0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        const VideoPlacement p = SGSM_videoPlacement(c.mode, c.widescreen, 640, 480, 640, 480);
        EXPECT_NEAR(p.x, c.x, 0.01f) << c.mode << c.widescreen;
        EXPECT_NEAR(p.y, c.y, 0.01f) << c.mode << c.widescreen;
        EXPECT_NEAR(p.scaleX * 640, c.width, 0.01f) << c.mode << c.widescreen;
        EXPECT_NEAR(p.scaleY * 480, c.height, 0.01f) << c.mode << c.widescreen;
    }
    // A smaller frame is scaled up to the same place.
    const VideoPlacement small = SGSM_videoPlacement(1, true, 320, 240, 640, 480);
    EXPECT_NEAR(small.scaleX * 320, 480.0f, 0.01f);
    EXPECT_NEAR(small.x, 80.0f, 0.01f);
}

} // namespace
