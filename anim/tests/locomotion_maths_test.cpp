// Angle, speed and root helpers of the locomotion code.
#include "anim/locomotion_maths.h"
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Pins the helpers at the inputs where their answer changes: wrap points, class limits, zero
// divisors and degenerate equations. Angles are in turns, so 0.5 is half a circle and 0.45 lies
// only 0.1 from -0.45. Results that may carry rounding error are compared with a tolerance, while
// the rounding helper and the sine and cosine memo are held to the exact bits of a reference
// function. The tests share no state and can run in any order.
TEST(LocomotionMaths, AnglesWrapAndTurnTheShortWay) {
    EXPECT_NEAR(MATH_turnToward(0.45f, -0.45f, 0.05f), -0.5f, 1e-6f); // through 0.5
    // The allowed step of 0.5 exceeds the 0.1 left to turn, so the result stops at the target.
    EXPECT_NEAR(MATH_turnToward(0.45f, -0.45f, 0.5f), -0.45f, 1e-6f);
    EXPECT_NEAR(MATH_turnToward(0.0f, -0.3f, 0.1f), -0.1f, 1e-6f);
    // A value a hair below 1 snaps to 0 instead of staying at 0.99995.
    EXPECT_EQ(MATH_wrap01(0.99995f), 0.0f);
    EXPECT_NEAR(MATH_wrap01(-0.25f), 0.75f, 1e-6f);
    EXPECT_NEAR(MATH_wrap01(2.5f), 0.5f, 1e-6f);
    // The period is half a turn, so opposite directions give the same result: 0.3 - 0.5 = -0.2,
    // and 0.75 - 1 = -0.25.
    EXPECT_NEAR(MATH_wrapHalfPeriod(0.3f), -0.2f, 1e-6f);
    EXPECT_NEAR(MATH_wrapHalfPeriod(-0.3f), 0.2f, 1e-6f);
    EXPECT_NEAR(MATH_wrapHalfPeriod(0.75f), 0.25f - 0.5f, 1e-6f);
    // Octants are 0.125 wide and centred on their headings. The lower edge belongs to the octant
    // and the upper one to the next: -0.0625 is in 0, but 0.0625 is already in 1.
    struct Case {
        float direction;
        int octant;
    } octants[] = {{-0.0625f, 0}, {0.0625f, 1}, {0.0f, 0}, {0.5f, 4}, {-0.125f, 7}, {0.99f, 0}};
    for (const Case& c : octants)
        EXPECT_EQ(MATH_octantOf(c.direction), c.octant) << c.direction;
    // 5 * 0.125 = 0.625, given as the equal heading -0.375.
    EXPECT_NEAR(MATH_octantHeading(5), -0.375f, 1e-6f);
    EXPECT_NEAR(MATH_headingTo({0, 0, 0}, {1, 0, 0}), 0.25f, 1e-6f);
}

// The snapping of steering directions rounds without the library; any float where the two differ
// in a bit (sign of zero included) would steer a player differently.
TEST(LocomotionMaths, RoundHalfAwayGivesTheLibrarysBitsForEveryKindOfFloat) {
    // 0.49999997 is the largest float below a half, and adding 0.5 to it in float already gives 1,
    // so a plain add and truncate fails there. From 8388608, which is 2 to the 23rd, floats have
    // no fraction left to round.
    const float edges[] = {0.0f,
                           -0.0f,
                           0.3f,
                           -0.3f,
                           0.5f,
                           -0.5f,
                           0.49999997f,
                           -0.49999997f,
                           1.5f,
                           -2.5f,
                           8388607.5f,
                           -8388607.5f,
                           8388608.0f,
                           1e30f,
                           1e-45f,
                           -1e-45f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    // Bits are compared because == takes 0 and -0 for equal.
    for (float y : edges)
        EXPECT_EQ(std::bit_cast<uint32_t>(MATH_roundHalfAway(y)),
                  std::bit_cast<uint32_t>(std::round(y)))
            << y;
    // NaN is checked by kind only, since its bits need not match.
    EXPECT_TRUE(std::isnan(MATH_roundHalfAway(std::numeric_limits<float>::quiet_NaN())));
    // A walk through every exponent and sign, and every float near the halves of small numbers.
    int differ = 0;
    // The counter has 64 bits because a 32-bit one would wrap before reaching the limit and loop
    // forever. An exponent spans 8388608 patterns, so steps of 997 land in each about 8400 times.
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 997) {
        const float y = std::bit_cast<float>(uint32_t(bits));
        if (std::isnan(y)) continue;
        differ += std::bit_cast<uint32_t>(MATH_roundHalfAway(y)) !=
                  std::bit_cast<uint32_t>(std::round(y));
    }
    for (int k = -40; k <= 40; ++k) {
        const uint32_t half = std::bit_cast<uint32_t>(float(k) + 0.5f);
        // Covers 65 neighbouring floats for each half: 32 on either side and the half itself.
        for (uint32_t b = half - 32; b != half + 33; ++b) {
            const float y = std::bit_cast<float>(b);
            differ += std::bit_cast<uint32_t>(MATH_roundHalfAway(y)) !=
                      std::bit_cast<uint32_t>(std::round(y));
        }
    }
    EXPECT_EQ(differ, 0);
}

TEST(LocomotionMaths, SpeedClassesAndInterpolation) {
    EXPECT_EQ(MATH_speedClass3(7.5f), 2);
    // The limits do not all fall the same way: 3.0 and 8.0 still count as the slower class, while
    // 2.0 already counts as the faster.
    EXPECT_EQ(MATH_speedClass3(3.0f), 0);
    EXPECT_EQ(MATH_speedClass3(3.1f), 1);
    EXPECT_EQ(MATH_speedClass4(8.0f), 2);
    EXPECT_EQ(MATH_speedClass4(8.1f), 3);
    EXPECT_EQ(MATH_speedClass4(2.0f), 1);
    EXPECT_EQ(MATH_speedClass4(1.9f), 0);
    EXPECT_EQ(MATH_turnRateForSpeed(4.0f), 0.06f);
    EXPECT_EQ(MATH_turnRateForSpeed(4.1f), 0.02f);
    EXPECT_EQ(MATH_inverseLerpClamped(2.0f, 4.0f, 3.0f), 0.5f);
    // (9 - 2) / (4 - 2) would be 3.5 and is held to 1.
    EXPECT_EQ(MATH_inverseLerpClamped(2.0f, 4.0f, 9.0f), 1.0f);
    EXPECT_EQ(MATH_lerpClamped(2.0f, 4.0f, -1.0f), 2.0f);
    // 1.05 and 0.95 both lie within the 0.1 margin of 1, so neither counts as clearly different.
    EXPECT_TRUE(MATH_notClearlyAbove(1.05f, 1.0f, 0.1f));
    EXPECT_FALSE(MATH_clearlyBelow(0.95f, 1.0f, 0.1f));
    EXPECT_FLOAT_EQ(MATH_length2D(3.0f, 4.0f), 5.0f);
    Vector3 v = {2.0f, 4.0f, 6.0f};
    // Dividing by zero gives the zero vector; an infinity or NaN in a component would spoil the
    // sum below.
    VECTOR_divideBy(&v, 0.0f);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
}

TEST(LocomotionMaths, QuadraticRoots) {
    float r1 = 0, r2 = 0;
    EXPECT_EQ(MATH_solveQuadratic(0, 0, 1, &r1, &r2), 0);
    // The discriminant is 9 - 8 = 1, so the roots are (3 + 1) / 2 and (3 - 1) / 2, the larger
    // first.
    EXPECT_EQ(MATH_solveQuadratic(1, -3, 2, &r1, &r2), 2);
    EXPECT_FLOAT_EQ(r1, 2.0f);
    EXPECT_FLOAT_EQ(r2, 1.0f);
    EXPECT_EQ(MATH_solveQuadratic(1, 2, 1, &r1, &r2), 1);
    EXPECT_FLOAT_EQ(r1, -1.0f);
    EXPECT_EQ(MATH_solveQuadratic(1, 0, 1, &r1, &r2), 0);
    EXPECT_EQ(MATH_solveQuadratic(0, 2, -4, &r1, &r2), 1);
    EXPECT_FLOAT_EQ(r1, 2.0f);
}

// The kept sine and cosine are those of the angle asked, bit for bit: a new angle, even one equal
// to the kept one as a number (minus zero), is computed again.
TEST(LocomotionMaths, SinCosMemoAnswersTheAngleAsked) {
    SinCosMemo memo;
    // One memo serves the whole list, so the order matters: the repeated 0.1 can be answered from
    // the kept value, -0.0 follows the 0.0 it compares equal to, and the last 0.1 returns after
    // other angles have replaced it.
    for (float turns : {0.1f, 0.1f, 0.0f, -0.0f, 0.25f, -0.375f, 0.1f}) {
        float s, c, sWanted, cWanted;
        memo.Of(&turns, &s, &c);
        MATH_sincos(&turns, &sWanted, &cWanted);
        EXPECT_EQ(std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(sWanted)) << turns;
        EXPECT_EQ(std::bit_cast<uint32_t>(c), std::bit_cast<uint32_t>(cWanted)) << turns;
    }
}

} // namespace
