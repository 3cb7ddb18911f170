/*
 * Feeds button states to controller slot 0 one tick at a time and checks which kick requests come
 * out and under which context. A press goes through the command stream into the controller record,
 * the update step picks a context and runs the gestures, and the recording outlets append what
 * they send to one request list. That list is emptied in the fixture's set-up and not between
 * ticks, so a count is a running total for its test. The last test leaves the stream out and asks
 * the context chooser directly.
 */
#include "teamai/human/tests/human_fixture.h"

namespace human_test {
namespace {

class GestureTest : public HumanTest {
  protected:
    void SetUp() override {
        HumanTest::SetUp();
        SettingsDatabase::Instance().SetInt("FLAT_POWERUP", 1);
        // The player has to be placed before giveBall, which copies his position to the ball.
        place(me, 0.0f, 400.0f); // in the half side 0 attacks
        giveBall(me);
        me->state = 27;
        // A neutral tick lets the context settle with no button down, so that the first press of a
        // test counts as a fresh one.
        step(Pad());
    }
};

TEST_F(GestureTest, SmartPassFiresOnTheTickOfThePress) {
    step(Pad().press(8));
    EXPECT_EQ(pad->context, AI::CONTEXT_ON_BALL);
    ASSERT_EQ(count(Request::PASS_EX), 1);
    EXPECT_EQ(requests()[0].passKind, 1);
    step(Pad().press(8));
    EXPECT_EQ(count(Request::PASS_EX), 1) << "held: nothing more until pressed again";
}

TEST_F(GestureTest, ButtonHeldFromAStoppageMustBePressedAgain) {
    AI::MATCH_state().phase = AI::PHASE_FREE_KICK;
    step(Pad());
    step(Pad().press(8)); // context 9: the switch fires at the press
    EXPECT_EQ(pad->context, AI::CONTEXT_STOPPAGE);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    // The button was already down when the context changed, so these two held ticks bind nothing.
    // The zero below also shows that the press during the stoppage sent no smart pass.
    step(Pad().press(8));
    step(Pad().press(8));
    EXPECT_EQ(count(Request::PASS_EX), 0);
    step(Pad());
    step(Pad().press(8));
    EXPECT_EQ(count(Request::PASS_EX), 1);
}

TEST_F(GestureTest, AContextChangeCancelsAChargingShot) {
    step(Pad().press(7)); // the shot's wind-up starts at the press
    step(Pad().press(7));
    // This one request is the early one of the wind-up. An undisturbed shot sends a second at the
    // release, and that is the one the context change must suppress.
    ASSERT_EQ(count(Request::SHOT), 1);
    EXPECT_GT(AI::POWERBAR_getLevel(0), 0.0f);
    AI::MATCH_state().phase = AI::PHASE_FREE_KICK; // play stops
    step(Pad().press(7));
    step(Pad());
    EXPECT_EQ(count(Request::SHOT), 1) << "the release fires nothing";
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    step(Pad());
    step(Pad().press(7));
    EXPECT_EQ(count(Request::SHOT), 2) << "a new press starts a new shot";
}

TEST_F(GestureTest, TwoButtonsOfOneTickBindInGestureOrder) {
    // Channel 6 (through pass, gesture 0) before channel 8 (smart pass, gesture 2).
    step(Pad().press(6).press(8));
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[0].passKind, 2);
    EXPECT_EQ(requests()[1].passKind, 1);
}

TEST_F(GestureTest, TrappingPlayerWithoutTheBallUsesTheOnBallRules) {
    AI::MatchPlayer* opponent = player(1, 5);
    AI::BallState& ball = AI::BALL_get();
    // Set-up made this player the owner, so ownership is cleared first; otherwise the shot would
    // prove nothing about a player without the ball.
    ball.owner = nullptr;
    ball.lastToucher = opponent; // the last touch was the other side's: context 2
    ball.ticksSinceLaunch = 100;
    me->state = 28;
    step(Pad().press(7));
    EXPECT_EQ(count(Request::SHOT), 1);
}

TEST_F(GestureTest, SimpleRestartTakerBindsOnlyOnceSettled) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_GOAL_KICK;
    ms.holdFlags |= AI::HOLD_RESTART_READY;
    ms.restartTaker = me;
    me->state = 40;
    me->subState = 1;
    // At 12 ticks the context is already the simple restart, yet a press binds nothing; at 20 it
    // binds. The neutral tick between the two presses makes the second one new.
    me->stateTicks = 12;
    step(Pad());
    EXPECT_EQ(pad->context, AI::CONTEXT_SIMPLE_RESTART);
    step(Pad().press(8)); // not settled yet: nothing binds
    step(Pad());
    EXPECT_EQ(count(Request::SET_PIECE), 0);
    me->stateTicks = 20;
    for (int t = 0; t < 3; ++t)
        step(Pad().press(8));
    step(Pad());
    ASSERT_EQ(count(Request::SET_PIECE), 1);
    EXPECT_EQ(requests()[0].passKind, 2); // the restart pass, charged
}

struct ContextCase {
    const char* name;
    int phase;
    int state;
    bool owner, toucher, ready, taker;
    int expected;
};
TEST_F(GestureTest, ContextChooserTable) {
    const ContextCase cases[] = {
        {"on the ball", AI::PHASE_IN_PLAY, 3, true, true, false, false, AI::CONTEXT_ON_BALL},
        {"period start", AI::PHASE_PERIOD_START, 3, true, true, false, false, AI::CONTEXT_NONE},
        {"free-kick taker", AI::PHASE_FREE_KICK, 43, true, true, true, true, AI::CONTEXT_FREE_KICK},
        {"penalty taker ready", AI::PHASE_PENALTY, 11, true, true, true, true, AI::CONTEXT_PENALTY},
        {"penalty taker waiting", AI::PHASE_PENALTY, 11, true, true, false, true, AI::CONTEXT_NONE},
        {"thrower in state 10", AI::PHASE_THROW_IN, 10, true, true, true, true,
         AI::CONTEXT_RESTART_TAKER},
        {"other stoppage", AI::PHASE_CORNER, 3, false, false, false, false, AI::CONTEXT_STOPPAGE},
    };
    // Each row overwrites the same phase, flags, taker, player state and ball fields, so nothing
    // carries over from the row before. The two penalty rows differ only in the ready flag, which
    // alone turns the penalty context into none.
    for (const ContextCase& c : cases) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = c.phase;
        ms.holdFlags = c.ready ? AI::HOLD_RESTART_READY : 0u;
        ms.restartTaker = c.taker ? me : nullptr;
        me->state = c.state;
        me->subState = 1;
        AI::BallState& ball = AI::BALL_get();
        ball.owner = c.owner ? me : nullptr;
        ball.lastToucher = c.toucher ? me : nullptr;
        EXPECT_EQ(AI::CONTROL_computeContext(me), c.expected) << c.name;
    }
}

} // namespace
} // namespace human_test
