// Commentary reads a side's direction word as the play does: wherever the team AI keeps a side's
// own goal, commentary finds the side's own half and third there and its target at the far end.
#include "audio/commentary/match_audio.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "teamai/team_records.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CommentaryEnds, OwnHalfThirdAndTargetFollowTheGoalTheTeamDefends) {
    AI::MATCH_resetState();
    const float length = AI::FIELD_get().length;
    for (const int side : {0, 1}) {
        for (const int direction : {AI::END_NEG_Z, AI::END_POS_Z}) {
            SCOPED_TRACE(testing::Message() << "side " << side << ", direction " << direction);
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.direction = direction;
            const float ownGoal = AI::TEAM_ownGoalZ(team);
            ASSERT_GT(std::fabs(ownGoal), 0.0f);

            AI::MatchPlayer p{};
            p.side = side;
            p.body.position = {0.0f, 0.0f, 0.9f * ownGoal};
            EXPECT_TRUE(AiAUDIO_isInOwnHalf(&p));
            EXPECT_EQ(AiAUDIO_zoneOf(side, p.body.position.z), AIZONE_OWN);
            EXPECT_NEAR(AiAUDIO_distanceToAttackedGoal(&p), 0.95f * length, 1.0f);

            p.body.position.z = -0.9f * ownGoal;
            EXPECT_FALSE(AiAUDIO_isInOwnHalf(&p));
            EXPECT_EQ(AiAUDIO_zoneOf(side, p.body.position.z), AIZONE_ATTACKING);
            EXPECT_NEAR(AiAUDIO_distanceToAttackedGoal(&p), 0.05f * length, 1.0f);
        }
    }
}
