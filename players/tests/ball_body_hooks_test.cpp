// What the match asks of the player states when the ball strikes a body: the player in play at
// whose feet it drops takes it in a standing trap, a player struck hard by the insane ball falls
// as from a challenge, and nobody standing is blocking.
#include <gtest/gtest.h>

#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/kick_launch.h"
#include "match/match_hooks.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/keeper/keeper_record.h"
#include "players/player_services.h"
#include "players/tackle/tackle_match.h"
#include "players/tackle/tackle_records.h"
#include "players/tests/contact_test_support.h"

namespace {

AI::MatchPlayer g_struck;

class BallBodyHooks : public contact_test::Pitch {
  protected:
    void SetUp() override {
        g_struck = AI::MatchPlayer{};
        g_struck.role = 1;
        g_struck.body.maxSpeed = 9.0f;
        g_struck.body.speedChangeRate = 0.4f;
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return side == 0 ? 1 : 0; };
        hooks.playerAt = [](int side, int i) -> AI::MatchPlayer* {
            return side == 0 && i == 0 ? &g_struck : nullptr;
        };
        StartPitch(hooks);
        AI::PLAYERS_installHooks();
        AI::TACKLE_initForMatch();
        AI::MATCH_team(0).players[0] = &g_struck;
        AI::MATCH_team(0).count = 1;
        AI::PLAYER_setState(&g_struck, 3, false, 0, 0);
    }
    void TearDown() override {
        AI::TACKLE_shutdownForMatch();
        AI::MATCH_team(0) = AI::TeamRecord{};
        Pitch::TearDown();
    }
};

TEST_F(BallBodyHooks, TheBallAtHisFeetIsTrapped) {
    EXPECT_FALSE(AI::MATCH_playerStateHooks().isBlocking(&g_struck));
    AI::MATCH_playerStateHooks().startStandingTrap(&g_struck);
    EXPECT_EQ(g_struck.state, 28);
}

TEST_F(BallBodyHooks, TheInsaneBallKnocksHimOver) {
    AI::BALL_setOwner(&g_struck, false);
    AI::MATCH_playerStateHooks().knockOver(&g_struck, 4);
    EXPECT_EQ(g_struck.state, 34);
    EXPECT_EQ(AI::BALL_get().owner, nullptr) << "he lets the ball go as he falls";
    EXPECT_EQ(g_struck.solidBody, 1);
    // A meeting in which he is both sides: the struck part, unbalanced, falling.
    const AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(&g_struck);
    ASSERT_NE(r, nullptr);
    const AI::ReactionWork& w = r->work.reaction;
    EXPECT_EQ(w.mode, 1);
    EXPECT_EQ(w.opponent, &g_struck);
    EXPECT_EQ(w.contact.contactBone, 4);
    EXPECT_EQ(w.contact.isFoul, 0);
    EXPECT_EQ(w.contact.targetUnbalanced, 1);
    EXPECT_EQ(w.contact.foulBone, 1);
    EXPECT_EQ(w.contact.challenger, &g_struck);
    EXPECT_EQ(w.contact.target, &g_struck);
    EXPECT_EQ(w.contact.challengerBalance, 3);
    EXPECT_EQ(w.contact.targetBalance, 3);
}

// A deflection off a surface the ball is already leaving launches nothing, and both keepers stop
// treating the flight as a shot they face.
TEST(KickHooks, AMissedDeflectionClearsBothKeepersShot) {
    AI::PLAYERS_installHooks();
    AI::MatchPlayer keepers[2]{};
    for (int side = 0; side < 2; ++side) {
        keepers[side].side = side;
        AI::MATCH_team(side).goalkeeper = &keepers[side];
        AI::KEEPER_setShotSerial(&keepers[side], 7);
    }
    const AI::BallState saved = AI::BALL_get();
    AI::BALL_get().velocity = {0.0f, 0.0f, 5.0f};
    AI::BallSurface surface;
    AI::BALL_makeSurface(&surface, {0.0f, 0.0f, 1.0f}, 0.5f, nullptr);
    EXPECT_FALSE(AI::BALL_kickAtTarget(nullptr, surface, 0.0f, 1.0f, false, false, 0.0f));
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(AI::KEEPER_record(&keepers[side]).shotSerial, -1) << side;
    AI::BALL_get() = saved;
    AI::KEEPER_resetRecords();
    AI::MATCH_team(0) = AI::TeamRecord{};
    AI::MATCH_team(1) = AI::TeamRecord{};
    AI::KICK_setHooks(nullptr);
}

} // namespace
