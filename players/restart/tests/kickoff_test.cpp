// The kick-off: taker and partner lined up by their clips, the taker's wait (a computer taker,
// a human who never asks), the kick at the clip's contact frame, the restart reported, and the
// partner trapping the ball when it reaches him.
#include <cmath>

#include "match/controller_record.h"
#include "players/restart/restart_states.h"
#include "players/trap/trap_state.h"
#include "players/tests/state_fixture.h"
#include "teamai/team_services.h"

namespace {

using state_test::countOf;

// The referee's answer to a taken restart: play is on.
void playOn(int, const void*) {
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
}

class KickOffTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        MatchEventBus::Subscribe(50, 0, &playOn);
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_KICK_OFF;
        ms.restartSide = 0;
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < 11; ++i)
                AI::PLAYER_setState(man(side, i), 3, false, 0, 0);
    }
    void TearDown() override {
        AI::CONTROL_resetAll();
        StateTest::TearDown();
    }
    AI::MatchPlayer* taker() { return man(0, 9); }
    AI::MatchPlayer* partner() { return man(0, 10); }
    void lineUp() {
        AI::PLAYER_setState(taker(), 8, true, 0, 0);
        AI::PLAYER_setState(partner(), 9, true, 0, 0);
    }
};

TEST_F(KickOffTest, ComputerTakerKicksToHisPartnerWhoTrapsTheBall) {
    lineUp();
    // Lined up by the clips: the taker behind the ball facing the kick, the partner along it.
    const Vector3 t = taker()->body.position, p = partner()->body.position;
    EXPECT_NEAR(std::sqrt(t.x * t.x + t.z * t.z), 24.0f, 0.5f);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 200.0f, 0.5f);
    EXPECT_EQ(AI::BALL_get().owner, taker());
    EXPECT_EQ(AI::KICKOFF_findPartner(taker()), partner());

    const int kicked = run([&] { return countOf(90) > 0; }, 400);
    ASSERT_GT(kicked, 0);
    // A computer taker waits 250 ticks (his placing step first), then plays the clip to its
    // contact frame (20).
    EXPECT_GE(kicked, 250 + 20);
    EXPECT_LE(kicked, 250 + 20 + 3);
    EXPECT_EQ(countOf(50), 1);
    EXPECT_EQ(AI::MATCH_state().phase, AI::PHASE_IN_PLAY);
    EXPECT_EQ(taker()->state, 6);
    EXPECT_EQ(AI::BALL_get().owner, nullptr);
    EXPECT_EQ(AI::BALL_get().lastToucher, partner());
    // He receives it as any pass is received: his trap waits for this kick's ball, and he owns it
    // when it is at his feet, never while it rolls on past him.
    EXPECT_EQ(partner()->state, 28);
    ASSERT_NE(AI::TRAP_block(partner()), nullptr);
    EXPECT_EQ(AI::TRAP_block(partner())->ballSerial, AI::BALL_get().flightSerial);
    const int trapped = run([&] { return AI::BALL_get().owner == partner(); }, 400);
    ASSERT_GE(trapped, 0) << "the partner never took the ball";
    EXPECT_LT(AI::GEOM_groundDistance(partner()->body.position, AI::BALL_get().position), 100.0f);
    // He plays it on in ball control: an owner left in the in-play state would stand apart from
    // the ball for ever, and nobody goes for a ball that has an owner.
    EXPECT_GE(run([&] { return partner()->state == 27; }, 100), 0);
    EXPECT_EQ(countOf(50), 1);
    // The taker plays out the rest of his clip, then he is back in play.
    run([&] { return taker()->state == 3; }, 40);
    EXPECT_EQ(taker()->state, 3);
}

TEST_F(KickOffTest, HumanTakerWhoNeverAsksStillKicksAfter1500Ticks) {
    AI::ControllerRecord* pad = AI::CONTROL_get(0);
    ASSERT_NE(pad, nullptr);
    AI::CONTROL_bind(pad, taker());
    lineUp();
    EXPECT_EQ(run([&] { return countOf(90) > 0; }, 1400), -1);
    const int more = run([&] { return countOf(90) > 0; }, 200);
    ASSERT_GT(more, 0);
    EXPECT_EQ(countOf(50), 1);
}

TEST_F(KickOffTest, TakerLeavesWhenThePhaseIsNoLongerAKickOff) {
    lineUp();
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    step();
    EXPECT_EQ(taker()->state, 3);
    EXPECT_EQ(countOf(90), 0);
}

} // namespace
