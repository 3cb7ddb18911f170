// What team AI answers ball control about the held skill moves and a loose ball after a kick.
#include <gtest/gtest.h>

#include "match/controller_record.h"
#include "match/match_player.h"
#include "players/ball/ball_control.h"
#include "teamai/ball_control_services.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/human/user_actions.h"
#include "teamai/intercept/loose_ball.h"

namespace {

// A held move is released once the person lets go of its button; a computer carrier has no
// button and his held move stands.
TEST(BallControlServices, HeldSkillMoveIsReleasedWithItsButton) {
    AI::TeamAiForPlayers teamAi;
    AI::MatchPlayer p{};
    EXPECT_FALSE(AI::CONTROL_isSkillReleased(&p)) << "no controller";
    EXPECT_FALSE(AI::CONTROL_isSkillReleased(nullptr));
    AI::ControllerRecord pad{};
    pad.state[0][23] = 0; // on/off buttons
    p.controller = &pad;
    pad.state[0][11] = 1;
    ASSERT_TRUE(AI::CONTROL_isButton11Down(&p));
    EXPECT_FALSE(AI::CONTROL_isSkillReleased(&p)) << "held";
    EXPECT_TRUE(teamAi.isButton11Down(&p)) << "the held skill moves' button";
    EXPECT_FALSE(teamAi.skillReleased(&p));
    pad.state[0][11] = 0;
    ASSERT_FALSE(AI::CONTROL_isButton11Down(&p));
    EXPECT_TRUE(AI::CONTROL_isSkillReleased(&p)) << "let go";
    EXPECT_TRUE(teamAi.skillReleased(&p));
}

} // namespace
