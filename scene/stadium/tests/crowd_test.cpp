// The crowd wears its sides' colours and the camera sees past the stand it stands behind.
#include "scene/stadium/crowd.h"

#include "image/shape.h"
#include "tools/lib/fsh_writer.h"

#include <gtest/gtest.h>

namespace {

uint32_t crowdShirt(uint32_t side, int shade) {
    return (side | uint32_t(shade)) << 24 | 0x00FFFFFFu;
}

TEST(Crowd, MarkedShirtsTakeTheirSidesColourAndShadeAndCanBePaintedAgain) {
    Tools::ShapeHeapScope heap;
    ShapeRecord* shape = SHAPE_create(4, 2, 32, 0, 1, 0, 0, 0);
    ASSERT_NE(shape, nullptr);
    SHAPE_setType(shape, SHAPE_8888);
    const uint32_t face = 0xFFE0B090u, seat = 0xFF2A2E36u, clear = 0x00000000u;
    const uint32_t texels[2][4] = {
        {crowdShirt(kCrowdHomeShirtAlpha, 15), crowdShirt(kCrowdHomeShirtAlpha, 0), face, clear},
        {crowdShirt(kCrowdAwayShirtAlpha, 15), seat, crowdShirt(kCrowdAwayShirtAlpha, 7), clear}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            SHAPE_setPixel(shape, x, y, 0, texels[y][x]);

    EXPECT_EQ(CROWD_paintShirts(shape, 0x2040E0u, 0xE02020u), 4);
    // A shirt in full light takes the side's colour, in its darkest fold 45% of it; the mark stays.
    EXPECT_EQ(SHAPE_getPixel(shape, 0, 0, 0),
              (crowdShirt(kCrowdHomeShirtAlpha, 15) & 0xFF000000u) | 0x2040E0u);
    EXPECT_EQ(SHAPE_getPixel(shape, 1, 0, 0) & 0xFFFFFFu, 0x0E1C65u);
    EXPECT_EQ(SHAPE_getPixel(shape, 0, 1, 0) & 0xFFFFFFu, 0xE02020u);
    // Faces, seats and clear texels are not shirts.
    EXPECT_EQ(SHAPE_getPixel(shape, 2, 0, 0), face);
    EXPECT_EQ(SHAPE_getPixel(shape, 1, 1, 0), seat);
    EXPECT_EQ(SHAPE_getPixel(shape, 3, 1, 0), clear);
    // The next match's kits: the same texels again, in the new colours.
    EXPECT_EQ(CROWD_paintShirts(shape, 0xFFFFFFu, 0x000000u), 4);
    EXPECT_EQ(SHAPE_getPixel(shape, 0, 0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(SHAPE_getPixel(shape, 0, 1, 0) & 0xFFFFFFu, 0x000000u);
    // The smaller level follows the painted one.
    EXPECT_NE(SHAPE_getPixel(shape, 0, 0, 1) & 0xFFFFFFu, 0xFFFFFFu);
    SHAPE_free(shape);
}

TEST(Crowd, TheStandTheCameraStandsBehindIsLeftOut) {
    const float w = 3570.0f, l = 5512.0f, m = 2.0f * 48.0f / 0.9144f;
    const struct {
        const char* where;
        float x, z;
        int hidden;
    } cases[] = {
        {"over the centre spot", 0, 0, 0},
        {"on the touch line", w / 2, 0, 0},
        {"just beyond the touch line", w / 2 + m - 1, 0, 0},
        {"in the main stand (+x)", w / 2 + m + 1, 100, 1},
        {"in the far stand (-x)", -w / 2 - 900, -100, 2},
        {"behind the goal at +z", 0, l / 2 + 400, 4},
        {"behind the goal at -z", 10, -l / 2 - 400, 8},
        {"in the corner at +x, -z", w / 2 + 500, -l / 2 - 500, 1 | 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CROWD_standsBehindCamera(c.x, c.z, w, l), c.hidden) << c.where;
}

} // namespace
