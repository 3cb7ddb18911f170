#include <cmath>
#include <limits>

#include "match/tests/ball_fixture.h"

namespace {

using namespace ball_test;

using BallStateTest = BallTest;

// Placing: inside the surroundings as given, beyond them clamped (and said so), not a point at
// all refused.
TEST_F(BallStateTest, PlacingClampsOrRejectsPointsOutsideThePitch) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    EXPECT_EQ(AI::BALL_placeAt({g.halfWidth + 20, 0, 0}, false), AI::BALL_PLACED); // throw-in spot
    EXPECT_EQ(ball().position.x, g.halfWidth + 20);
    EXPECT_TRUE(ball().flags & AI::BALLF_PLACED);

    EXPECT_EQ(AI::BALL_placeAt({0, 0, g.halfLength + 5000}, false), AI::BALL_PLACED_CLAMPED);
    EXPECT_LE(ball().position.z, g.halfLength + 480.0f);
    EXPECT_EQ(AI::BALL_placeAt({0, -30, 0}, false), AI::BALL_PLACED_CLAMPED);
    EXPECT_EQ(ball().position.y, 0.0f);

    const Vector3 before = ball().position;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(AI::BALL_placeAt({nan, 0, 0}, false), AI::BALL_PLACE_REJECTED);
    EXPECT_EQ(ball().position.x, before.x);
    // A placed ball rests: stepping keeps it where it is.
    step(50);
    EXPECT_EQ(ball().position.x, before.x);
    EXPECT_EQ(ball().position.z, before.z);
}

// A goal scored then a reset: possession forgotten, the ball dead at its position.
TEST_F(BallStateTest, ResetClearsPossessionAndPlacesTheBall) {
    AI::BALL_setOwner(player(0), false);
    launch({50, 0, 60}, {0, 3, 9}, 0.02f);
    step(10);
    AI::BALL_reset();
    EXPECT_EQ(ball().owner, nullptr);
    EXPECT_EQ(ball().previousOwner, nullptr);
    EXPECT_EQ(ball().possessionTeam, -1);
    EXPECT_EQ(ball().spin, 0.0f);
    EXPECT_TRUE(ball().flags & AI::BALLF_PLACED);
    const Vector3 at = ball().position;
    step(5);
    EXPECT_EQ(ball().position.z, at.z);
    EXPECT_EQ(ball().shownOrientation.w, 1.0f);
}

// Field sizes that cannot hold the markings are refused and leave the pitch as it was.
TEST(PitchTest, BadFieldSizesAreRefused) {
    AI::FIELD_reset();
    const float width = AI::FIELD_get().width;
    EXPECT_EQ(AI::FIELD_init(0.0f, 0.0f), AI::FIELD_BAD_SIZE);
    EXPECT_EQ(AI::FIELD_init(1000.0f, 5000.0f), AI::FIELD_BAD_SIZE);
    EXPECT_EQ(AI::FIELD_init(std::numeric_limits<float>::infinity(), 5000.0f), AI::FIELD_BAD_SIZE);
    EXPECT_EQ(AI::FIELD_get().width, width);
    ASSERT_EQ(AI::FIELD_init(3000.0f, 5000.0f), AI::FIELD_OK);
    EXPECT_EQ(AI::FIELD_get().halfLength, 2500.0f);
    EXPECT_TRUE(AI::FIELD_isInPenaltyAreaOf(1, {0, 0, 2000}));
    EXPECT_FALSE(AI::FIELD_isInPenaltyAreaOf(0, {0, 0, 2000}));
    EXPECT_TRUE(AI::FIELD_isInGoalArea({0, 0, -2300}));
    Vector3 c = {9000, 5, -9000};
    AI::FIELD_clampToPitch(&c);
    EXPECT_EQ(c.x, 1484.0f);
    EXPECT_EQ(c.z, -2484.0f);
    AI::FIELD_reset();
}

} // namespace
