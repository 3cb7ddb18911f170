// Shot arithmetic: the power window, the speed range, the power factor, the goal-line point of a
// heading (with its fixed tangent along the line), the aim spread and the miss roll.
#include <cmath>

#include "match/pitch.h"
#include "match/shot.h"
#include "match/tests/kick_fixture.h"
#include "platform/maths.h"

namespace {

using ShotTest = kick_test::KickTest;

TEST_F(ShotTest, PowerWindowNarrowsWithDistanceAndWidensWithAccuracy) {
    struct Case {
        float distance, accuracy;
        bool volleyHigh;
        float low, high;
    } cases[] = {
        {960.0f, 0.5f, false, 0.35f, 0.65f},
        {0.0f, 1.0f, false, 0.165f, 0.835f},
        {480.0f, 0.9f, false, 0.235f, 0.765f},
        {1920.0f, 0.0f, false, 0.5f, 0.5f}, // the width never goes below 0
        {0.0f, 1.0f, true, 0.065f, 0.735f}, // a high volley's window sits lower
    };
    for (const Case& c : cases) {
        float low, high;
        AI::SHOT_computePowerWindow(c.distance, c.accuracy, c.volleyHigh, &low, &high);
        EXPECT_NEAR(low, c.low, 1e-5f) << c.distance << " " << c.accuracy;
        EXPECT_NEAR(high, c.high, 1e-5f) << c.distance << " " << c.accuracy;
    }
    AI::SHOT_reset();
    AI::SHOT_get().windowLow = 0.3f;
    AI::SHOT_get().windowHigh = 0.7f;
    float low, high;
    EXPECT_NEAR(AI::SHOT_getPowerWindow(&low, &high), 0.4f, 1e-6f);
    EXPECT_EQ(AI::SHOT_getDuration(nullptr), 22);
    EXPECT_EQ(AI::SHOT_get().pressureBand, 2);
}

TEST_F(ShotTest, SpeedRangeByDistanceFinesseAndPower) {
    struct Case {
        float distance;
        bool finesse;
        float pressure;
        int powerClass;
        float min, max;
    } cases[] = {
        {160.0f, false, 0.0f, 0, 16.7979f, 22.9396f},
        {100.0f, false, 0.0f, 3, 16.7979f, 22.9396f},  // clamped to 160, near: no bonus
        {960.0f, false, 0.0f, 3, 28.6089f, 33.9895f},  // not beyond 960: no bonus
        {1500.0f, false, 0.0f, 3, 28.6089f, 36.7087f}, // excellent power: + 8 percent
        {1500.0f, false, 0.0f, 2, 28.6089f, 35.3491f}, // good: + 4 percent
        {1500.0f, false, 0.3f, 3, 28.6089f, 33.9895f}, // under pressure: none
        {500.0f, true, 0.0f, 0, 21.8176f, 27.1968f},   // finesse caps at 0.96
        {500.0f, false, 0.0f, 0, 21.8176f, 26.9135f},  // near shots at 0.95
    };
    for (const Case& c : cases) {
        float mn, mx;
        AI::SHOT_speedRange(c.distance, c.finesse, c.pressure, c.powerClass, &mn, &mx);
        EXPECT_NEAR(mn, c.min, 1e-3f) << c.distance;
        EXPECT_NEAR(mx, c.max, 1e-3f) << c.distance << " class " << c.powerClass;
    }
}

TEST_F(ShotTest, PowerFactor) {
    AI::ShotRequest s{};
    s.accuracy = 0.8f; // a = 0.04
    s.power = 0.6f;    // c = 0.03
    s.contactValue = 5.0f;
    s.windowLow = 0.4f;
    s.windowHigh = 0.7f;
    struct Case {
        uint32_t flags;
        bool chip;
        float facingError, bar, height, expected;
    } cases[] = {
        {0x10, false, 0.0f, 0.5f, 0.0f, 1.0f},                // on the ground: 1
        {0x10, false, 0.0f, 0.5f, 10.0f, 1.09f},              // in the air: a + 1.05
        {0x00, false, 0.0f, 0.5f, 0.0f, 0.95f},               // without 0x10: x (c + 0.92)
        {0x10, false, 0.2f, 0.5f, 0.0f, 0.86f},               // facing error above 0.125
        {0x10, false, 0.3f, 0.5f, 0.0f, 0.77f},               // above 0.2777778
        {0x10, true, 0.0f, 0.5f, 0.0f, 0.9f},                 // chip x 0.9
        {0x12, true, 0.0f, 0.5f, 0.0f, 0.82f},                // at least 0.82 for a chip
        {0x210, false, 0.0f, 0.5f, 0.0f, 0.73f},              // 0x200 without chip
        {0x10, false, 0.3f, 0.2f, 0.0f, 1.0f - 0.5f * 0.23f}, // below the window
    };
    for (const Case& c : cases) {
        s.facingError = c.facingError;
        EXPECT_NEAR(AI::SHOT_powerFactor(s, c.flags, c.chip, c.bar, c.height), c.expected, 1e-5f)
            << std::hex << c.flags << " chip " << c.chip << " fe " << c.facingError;
    }
}

TEST_F(ShotTest, GoalLinePointUsesTheFixedTangentAlongTheLine) {
    const float hl = AI::FIELD_get().halfLength;
    const float steep = float(std::tan(1.5770794750947914)); // about -159.15
    EXPECT_NEAR(steep, -159.15f, 0.05f);
    struct Case {
        float heading, x, z, aimX;
    } cases[] = {
        {0.0f, 50.0f, 0.0f, 50.0f},
        {0.125f, 0.0f, hl - 1000.0f, 1000.0f}, // 45 degrees to the +z line
        {0.375f, 0.0f, 0.0f, hl},              // 135 degrees: the -z line
        {-0.125f, 0.0f, hl + 100.0f, -16.0f},  // z kept 16 units inside the line
        {0.25f, 0.0f, 0.0f, hl * steep},       // along the line: the fixed tangent
        {0.2495f, 10.0f, 0.0f, 10.0f + hl * steep},
        {-0.25f, 0.0f, 0.0f, -hl * MATH_tan(-0.251f)}, // moved to -0.251, the -z line
    };
    for (const Case& c : cases) {
        const float got = AI::SHOT_goalLinePoint(c.heading, c.x, c.z);
        ASSERT_TRUE(std::isfinite(got)) << c.heading;
        EXPECT_NEAR(got, c.aimX, std::fabs(c.aimX) * 1e-4f + 0.05f) << c.heading;
    }
}

TEST_F(ShotTest, AimSpreadGrowsWithDistanceAndShrinksWithClass) {
    struct Case {
        int accuracyClass;
        float distance;
        bool finesse;
        float spread;
    } cases[] = {
        {0, 100.0f, false, 16.0f},   {0, 160.0f, false, 192.0f},  {0, 1840.0f, false, 528.0f},
        {0, 3000.0f, false, 528.0f}, {3, 319.0f, false, 16.0f},   {3, 1080.0f, false, 144.0f},
        {3, 2000.0f, true, 115.2f},  {2, 1048.0f, false, 208.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AI::SHOT_aimSpread(c.accuracyClass, c.distance, c.finesse), c.spread, 1e-3f)
            << c.accuracyClass << " " << c.distance;
}

TEST_F(ShotTest, BodyAnglePenalty) {
    struct Case {
        float turn, contact;
        int roll, balance;
        float penalty;
    } cases[] = {
        {0.0f, 5.0f, 0, 50, 0.0011111f}, {0.1f, 5.0f, 0, 50, 0.4011111f},
        {0.9f, 5.0f, 0, 50, 0.4011111f}, // 0.9 turns is 0.1 the other way
        {0.3f, 5.0f, 0, 50, 1.0f},       // capped at 0.25 turns, and at 100
        {0.0f, 8.0f, 0, 50, 0.5333333f}, // a hard contact: 80 x 2 / 3
        {0.0f, 9.0f, 60, 50, 1.0f},      // above 8 and the roll beats balance
        {0.0f, 9.0f, 40, 50, 0.8f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AI::SHOT_bodyAngle(c.turn, c.contact, c.roll, c.balance), c.penalty, 1e-5f)
            << c.turn << " " << c.contact;
}

class MissRollTest : public ShotTest {
  protected:
    // An on-target shot from far out by a poor shooter under full pressure.
    AI::ShotRequest farShot() {
        AI::ShotRequest s{};
        const float hl = AI::FIELD_get().halfLength;
        s.accuracyClass = 0;
        s.pressure = 1.0f;
        s.bodyAngle = 1.0f; // chance (1 + 1) x 25 + 15 beyond the band = 65
        s.origin = {0.0f, 0.0f, hl - 1000.0f};
        s.distance = 1000.0f;
        s.aimX = 50.0f;
        s.aimHeading = 0.0f;
        s.windowHigh = 0.7f;
        s.barLevel = 0.5f;
        return s;
    }
    // Seeds the generator so that the next roll 0..100 is at most `most`.
    void seedForRollAtMost(int most) {
        for (uint32_t seed = 1;; ++seed) {
            GAMERAND_seed(seed);
            if (int(GAMERAND_range(0, 100)) <= most) {
                GAMERAND_seed(seed);
                return;
            }
        }
    }
};

TEST_F(MissRollTest, AnOnTargetShotThatLosesTheRollGoesWideOfThePost) {
    const float ghw = AI::FIELD_get().goalHalfWidth;
    AI::ShotRequest s = farShot();
    seedForRollAtMost(65);
    ASSERT_TRUE(AI::SHOT_missRoll(&s, 0, 0.0f));
    EXPECT_NEAR(s.aimX, ghw + 65.0f * 0.64f + 64.0f, 1e-3f);
    // The heading now points at that spot on the goal line.
    EXPECT_NEAR(AI::SHOT_goalLinePoint(s.aimHeading, s.origin.x, s.origin.z), s.aimX, 0.05f);

    // Left of the goal it goes wide on the left; a near shot uses the 16-unit margin.
    s = farShot();
    s.aimX = -20.0f;
    s.distance = 800.0f;
    seedForRollAtMost(50);
    ASSERT_TRUE(AI::SHOT_missRoll(&s, 0, 0.0f));
    EXPECT_NEAR(s.aimX, -(ghw + 50.0f * 0.64f + 16.0f), 1e-3f);
}

TEST_F(MissRollTest, NoMissWhereTheRulesExcludeIt) {
    struct Case {
        const char* what;
        float aimX, distance, bar, originX;
    } cases[] = {
        {"aimed wide already", 300.0f, 1000.0f, 0.5f, 0.0f},
        {"within 640", 50.0f, 640.0f, 0.5f, 0.0f},
        {"bar above the window", 50.0f, 1000.0f, 0.8f, 0.0f},
        {"outside the cone", 50.0f, 1000.0f, 0.5f, 1500.0f},
    };
    for (const Case& c : cases) {
        AI::ShotRequest s = farShot();
        s.aimX = c.aimX;
        s.distance = c.distance;
        s.barLevel = c.bar;
        s.origin.x = c.originX;
        seedForRollAtMost(0);
        EXPECT_FALSE(AI::SHOT_missRoll(&s, 0, 0.0f)) << c.what;
        EXPECT_EQ(s.aimX, c.aimX) << c.what;
    }
    // An off-target shot draws no random number.
    AI::ShotRequest s = farShot();
    s.aimX = 500.0f;
    GAMERAND_seed(7);
    const GameRandomState before = *GAMERAND_state();
    AI::SHOT_missRoll(&s, 0, 0.0f);
    EXPECT_EQ(std::memcmp(&before, GAMERAND_state(), sizeof(before)), 0);
}

} // namespace
