// Penalties: the result by "PK_RESULT" and by the taker's quality, the stick aim, the shoot-out
// run-up that gives up on a block the bank lacks, and a penalty taken through to the kick with the
// goalkeeper diving.
#include <cmath>

#include "anim/bank/sequence.h"
#include "match/controller_record.h"
#include "players/restart/restart_states.h"
#include "players/tests/state_fixture.h"

namespace {

using state_test::countOf;

void playOn(int, const void*) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
}

class PenaltyTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        MatchEventBus::Subscribe(50, 0, &playOn);
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_PENALTY;
        ms.restartSide = 0;
        ms.restartKind = 4;
        const Vector3 spot = AI::FIELD_get().penaltySpots[1];
        for (int i = 0; i < 3; ++i)
            ms.restartPoint[i] = i == 0 ? spot.x : (i == 1 ? 0.0f : spot.z);
    }
};

TEST_F(PenaltyTest, ResultKeyDecidesEveryPenalty) {
    set("PK_RESULT", 2);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(AI::PENALTY_chooseResult(man(0, 9), man(1, 0)), 2);
}

// Computer penalties score about as often as in real football (three in four), and the rest are
// saves, blocks and a few misses, so a shoot-out between two computer sides comes to an end.
TEST_F(PenaltyTest, ComputerPenaltiesMostlyScore) {
    int seen[4] = {};
    for (int i = 0; i < 2000; ++i) {
        const int r = AI::PENALTY_chooseResult(man(0, 9), man(1, 0));
        ASSERT_TRUE(r >= 0 && r <= 3);
        ++seen[r];
    }
    EXPECT_GT(seen[2], 2000 * 60 / 100);
    EXPECT_LT(seen[2], 2000 * 90 / 100);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

TEST_F(PenaltyTest, StickAimByDirection) {
    AI::ControllerRecord pad{};
    man(0, 9)->controller = &pad;
    struct Case {
        float magnitude, direction;
        int aim;
    } cases[] = {
        {0.0f, 0.6f, 2},  {0.4f, 0.6f, 2},  {1.0f, 0.25f, 2}, {1.0f, 0.28f, 2},  {1.0f, 0.40f, 0},
        {1.0f, 0.55f, 1}, {1.0f, 0.10f, 3}, {1.0f, -0.1f, 4}, {1.0f, -0.24f, 2},
    };
    for (const Case& c : cases) {
        pad.magnitude = c.magnitude;
        pad.direction = c.direction;
        EXPECT_EQ(AI::PENALTY_readStickAim(man(0, 9)), c.aim) << c.magnitude << " " << c.direction;
    }
    man(0, 9)->controller = nullptr;
    EXPECT_EQ(AI::PENALTY_readStickAim(man(0, 9)), 2);
}

TEST_F(PenaltyTest, ShootOutRunUpGivesUpOnABlockTheBankLacks) {
    // Blocks 0-3 and 8-11 are hard run-ups (present), the others soft ones (absent).
    for (int block = 0; block < 16; ++block) {
        bool mirror = false;
        int variant = -1;
        const Animation::ClipSequence* clip = AI::PENALTY_shootOutRunUp(block, &mirror, &variant);
        const bool hard = (block & 4) == 0;
        EXPECT_EQ(clip != nullptr, hard) << block;
        if (clip) {
            bool m = false;
            EXPECT_STREQ(clip->Name(), AI::PENALTY_shootOutName(block * 4 + variant, &m));
            EXPECT_EQ(mirror, m);
        }
    }
    bool mirror = true;
    EXPECT_STREQ(AI::PENALTY_shootOutName(0, &mirror), "PK_HARD_LF_L_SMALL_MISS_1");
    EXPECT_FALSE(mirror);
    EXPECT_STREQ(AI::PENALTY_shootOutName(1, &mirror), "PK_HARD_LF_R_SMALL_MISS_1");
    EXPECT_TRUE(mirror);
    EXPECT_STREQ(AI::PENALTY_shootOutName(63, &mirror), "PK_SOFT_LF_L_SMALL_GOAL_4");
}

TEST_F(PenaltyTest, TakerStrikesAndTheGoalkeeperDives) {
    set("PK_RESULT", 2);
    for (int i = 1; i < 11; ++i) {
        AI::PLAYER_setState(man(0, i), 0, false, 0, 0);
        AI::PLAYER_setState(man(1, i), 0, false, 0, 0);
    }
    AI::MatchPlayer* taker = man(0, 9);
    AI::MatchPlayer* keeper = man(1, 0);
    keeper->body.position = Vector3{0.0f, 0.0f, AI::FIELD_get().halfLength - 10.0f};
    AI::PLAYER_setState(taker, 11, true, 0, 0);
    EXPECT_EQ(AI::BALL_get().owner, taker);
    EXPECT_EQ(countOf(175), 1);
    const int steps = run([&] { return countOf(50) > 0; }, 600);
    ASSERT_GT(steps, 0);
    EXPECT_EQ(countOf(86), 1);
    EXPECT_EQ(countOf(92), 1);
    EXPECT_EQ(keeper->state, 25);
    EXPECT_EQ(AI::BALL_get().owner, nullptr);
    // The ball flies at the goal the taker attacks (+z for side 0).
    EXPECT_GT(AI::BALL_get().velocity.z, 0.0f);
    run([&] { return keeper->state != 25; }, 100);
    EXPECT_NE(keeper->state, 25);
}

// A shoot-out is taken at one goal by both sides: a taker whose side attacks the other end in
// play still stands behind the spot and shoots at the goal beside it.
TEST_F(PenaltyTest, ShootOutKickGoesAtTheGoalBesideTheSpot) {
    set("PK_RESULT", 2);
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_SHOOT_OUT;
    const Vector3 spot = AI::FIELD_get().penaltySpots[0]; // side 0 attacks +z in play
    for (int i = 0; i < 3; ++i)
        ms.restartPoint[i] = i == 0 ? spot.x : (i == 1 ? 0.0f : spot.z);
    for (int i = 1; i < 11; ++i) {
        AI::PLAYER_setState(man(0, i), 0, false, 0, 0);
        AI::PLAYER_setState(man(1, i), 0, false, 0, 0);
    }
    AI::MatchPlayer* taker = man(0, 9);
    man(1, 0)->body.position = Vector3{0.0f, 0.0f, -AI::FIELD_get().halfLength + 10.0f};
    AI::PLAYER_setState(taker, 12, true, 0, 0);
    // Placed behind the spot, on the side away from the goal beside it.
    EXPECT_GT(taker->body.position.z, spot.z);
    const int steps = run([&] { return countOf(51) > 0; }, 600);
    ASSERT_GT(steps, 0);
    EXPECT_LT(AI::BALL_get().velocity.z, 0.0f);
}

} // namespace
