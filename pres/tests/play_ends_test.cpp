// The presentation reads the end each side defends from the same direction word as the match
// engine: the replay situation of a corner or goal kick names the end where the match put the
// restart, and the first-person view of a restart looks at the goal the owner's side attacks.
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "pres/camera/first_person.h"
#include "pres/replay_director.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void playEndsSetSides(int side0Direction) {
    AI::MATCH_resetState();
    AI::BALL_get() = AI::BallState{};
    AI::MatchState& ms = AI::MATCH_state();
    ms.sideDirection[0] = side0Direction;
    ms.sideDirection[1] = 1 - side0Direction;
    AI::MATCH_team(0).direction = ms.sideDirection[0];
    AI::MATCH_team(1).direction = ms.sideDirection[1];
}

} // namespace

TEST(PlayEnds, ReplaySituationAndFirstPersonViewFollowTheRestartTheMatchSetUp) {
    for (const int side0Direction : {AI::END_NEG_Z, AI::END_POS_Z}) {
        for (const int side : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "side 0 direction " << side0Direction << ", side " << side);
            playEndsSetSides(side0Direction);
            AI::MATCH_setupCorner(side, 0);
            const float cornerZ = AI::MATCH_state().restartPoint[2];
            int kind = -1, who = -1, direction = -1;
            PRES::REPLAY_situation(&kind, &who, &direction);
            EXPECT_EQ(kind, 3);
            EXPECT_EQ(who, side);
            EXPECT_EQ(direction, cornerZ > 0.0f ? 1 : 0) << "the corner's end";

            // The corner is at the goal the side attacks: a player of the side at the centre
            // spot looks that way.
            AI::MatchPlayer owner{};
            owner.side = side;
            CAMERA_resetFirstPerson(&owner);
            const float towardCorner = cornerZ > 0.0f ? 0.0f : 0.5f; // turns: +z is heading 0
            const float expected = 3.14159265f + 2.0f * 3.14159265f * towardCorner;
            EXPECT_NEAR(std::remainder(CAMERA_firstPersonState().yaw - expected, 6.2831853f), 0.0f,
                        1e-4f);

            // The side's goal kick, after the ball went out over the line it defends.
            playEndsSetSides(side0Direction);
            AI::BALL_get().restartPoint = {0.0f, 0.0f, -1.01f * cornerZ};
            AI::MATCH_setupGoalKick(side);
            const float goalKickZ = AI::MATCH_state().restartPoint[2];
            ASSERT_LT(cornerZ * goalKickZ, 0.0f) << "a side's goal kick is at its own end";
            PRES::REPLAY_situation(&kind, &who, &direction);
            EXPECT_EQ(kind, 2);
            EXPECT_EQ(direction, goalKickZ > 0.0f ? 1 : 0) << "the goal kick's end";
        }
    }
}
