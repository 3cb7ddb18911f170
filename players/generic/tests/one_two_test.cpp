// One-twos: a requested one-two starts when none runs, the runner is sent on, the partner's touch
// asks for the return, and the one-two ends on time, on an opponent's touch or on a keeper's body
// touch, whose abort does not outlive that one-two.
#include "players/generic/one_two.h"
#include "players/tests/state_fixture.h"

namespace {

class OneTwoTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        AI::WALLPASS_reset();
        AI::WALLPASS_subscribe();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < 11; ++i)
                AI::PLAYER_setState(man(side, i), 3, false, 0, 0);
        AI::BallState& ball = AI::BALL_get();
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
        ball.owner = nullptr;
    }
    AI::MatchPlayer* runner() { return man(0, 6); }
    AI::MatchPlayer* partner() { return man(0, 7); }
    void start() {
        ASSERT_EQ(AI::WALLPASS_begin(runner(), partner(), 1), partner());
        AI::BALL_get().lastToucher = runner();
        AI::WALLPASS_tick();
    }
};

TEST_F(OneTwoTest, ARequestStartsAOneTwoAndSendsTheRunnerOn) {
    const AI::WallPassRecord& r = AI::WALLPASS_record();
    EXPECT_EQ(r.stage, AI::WALLPASS_OVER);
    start();
    EXPECT_EQ(r.stage, AI::WALLPASS_RUNNING);
    EXPECT_EQ(runner()->state, 2);
    EXPECT_TRUE(AI::WALLPASS_isRunnerBusy(runner()));
    // Side 0 attacks +z: the run goes up the pitch.
    EXPECT_GT(r.runTarget.z, runner()->body.position.z);
    // Without a partner the request is refused and nothing runs.
    AI::WALLPASS_reset();
    EXPECT_EQ(AI::WALLPASS_begin(runner(), nullptr, 1), nullptr);
    EXPECT_EQ(r.stage, AI::WALLPASS_OVER);
}

TEST_F(OneTwoTest, PartnerWhoNeverTouchesTheBallEndsItAfter100Ticks) {
    start();
    const AI::WallPassRecord& r = AI::WALLPASS_record();
    int ticks = 0;
    while (r.stage == AI::WALLPASS_RUNNING && ticks < 200) {
        ++AI::MATCH_state().tick;
        AI::WALLPASS_tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 101);
    EXPECT_EQ(r.runner, nullptr);
    EXPECT_FALSE(AI::WALLPASS_isRunnerBusy(runner()));
}

TEST_F(OneTwoTest, OpponentsTouchEndsItAtOnce) {
    start();
    AI::BALL_get().lastToucher = man(1, 4);
    AI::WALLPASS_tick();
    EXPECT_EQ(AI::WALLPASS_record().stage, AI::WALLPASS_OVER);
}

TEST_F(OneTwoTest, KeepersBodyTouchAbortsOnlyTheOneTwoItHappensIn) {
    start();
    AI::WallPassRecord& r = AI::WALLPASS_record();
    // The partner plays the return, someone owns the ball: stage 2.
    AI::BallState& ball = AI::BALL_get();
    partner()->body.position = Vector3{0.0f, 0.0f, 50.0f};
    ball.lastToucher = partner();
    AI::WALLPASS_tick();
    EXPECT_TRUE(r.returnRequested);
    ball.owner = partner();
    AI::WALLPASS_tick();
    ASSERT_EQ(r.stage, AI::WALLPASS_RETURNED);
    MatchEventBus::Fire(78);
    EXPECT_TRUE(r.aborted);
    AI::WALLPASS_tick();
    EXPECT_EQ(r.stage, AI::WALLPASS_OVER);
    // The next one-two starts without that abort and runs its stages.
    ball.owner = nullptr;
    start();
    EXPECT_FALSE(r.aborted);
    ball.lastToucher = partner();
    AI::WALLPASS_tick();
    ball.owner = partner();
    AI::WALLPASS_tick();
    AI::WALLPASS_tick();
    EXPECT_EQ(r.stage, AI::WALLPASS_RETURNED);
}

} // namespace
