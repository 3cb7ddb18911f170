// The computer carrier's decisions carried out through ball control: with team AI's answers
// installed, the decision hub run by ball control's gate leaves a real kick request in the
// carrier's ball-control block (a shot aimed at the goal line he attacks, a pass with its
// receiver), and the kick struck at its contact is noted as the pass to that receiver.
#include <gtest/gtest.h>

#include <cmath>

#include "match/ball.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/player_services.h"
#include "system/settings_database.h"
#include "teamai/ball_control_services.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/cpu/shot/cpu_shot.h"
#include "teamai/cpu/tests/cpu_test_fixture.h"
#include "teamai/intercept/loose_ball.h"

namespace {

using AI::MatchPlayer;

class CarrierRequests : public cpu_test::CpuFixture {
  protected:
    void SetUp() override {
        CpuFixture::SetUp();
        for (const char* key : {"CPUKEEPAWAY", "CPUDRIBBLE", "CPULOBPASS", "CPUTHROUGHPASSES",
                                "CPUCLEARANCE", "CPUSHOTS", "CPUCROSS"})
            SettingsDatabase::Instance().SetInt(key, 1);
        saved_ = &AI::PLAYERS_teamAi();
        AI::TEAMAI_installPlayerTeamAi();
    }
    void TearDown() override {
        // The team AI the program installed, not none: a match played later in this program (the
        // scripted play) had no ball-control answers, and its person never passed.
        AI::PLAYERS_setTeamAi(saved_);
        CpuFixture::TearDown();
    }
    AI::PlayerTeamAi* saved_ = nullptr;
    // Ball control's gate asks team AI once a tick until a request stands (or the ticks run out).
    const AI::PendingKickRequest* decide(MatchPlayer* carrier, int ticks) {
        *AI::BALLCONTROL_block(carrier) = AI::BallControlBlock{};
        AI::BALLCONTROL_block(carrier)->touchCount = 2;
        for (int i = 0; i < ticks && !AI::PLAYER_hasKickRequest(carrier); ++i) {
            carry(carrier);
            AI::PLAYERS_teamAi().onBallDecision(carrier);
        }
        return AI::PLAYER_hasKickRequest(carrier) ? &AI::BALLCONTROL_block(carrier)->request
                                                  : nullptr;
    }
};

TEST_F(CarrierRequests, AloneBeforeGoalTheCarrierShootsAtTheGoalLine) {
    const float line = AI::FIELD_get().halfLength;
    place(1, 0, 0.0f, line - 40.0f); // the goalkeeper on his line
    MatchPlayer* carrier = place(0, 9, 60.0f, line - 500.0f);
    const AI::PendingKickRequest* r = decide(carrier, 40);
    ASSERT_NE(r, nullptr) << "no request after 40 ticks of control";
    EXPECT_EQ(r->requestKind, AI::KICKREQ_AIMED);
    EXPECT_NEAR(r->target.z, line, 1.0f) << "a shot ends on the goal line he attacks";
    EXPECT_LT(std::fabs(r->target.x), 600.0f);
    EXPECT_GT(r->arrivalTicks, 0);
}

TEST_F(CarrierRequests, OnTheWingTheCarrierPlaysTheBallToATeamMateInTheBox) {
    const float line = AI::FIELD_get().halfLength;
    place(1, 0, 0.0f, line - 40.0f);
    MatchPlayer* carrier = place(0, 5, 1400.0f, line - 700.0f);
    MatchPlayer* mate = place(0, 9, 0.0f, line - 450.0f);
    place(1, 3, 1400.0f, line - 560.0f); // between him and the goal line
    const AI::PendingKickRequest* r = decide(carrier, 40);
    ASSERT_NE(r, nullptr) << "no request after 40 ticks of control; last class "
                          << AI::CPU_decisionState().lastClass;
    EXPECT_EQ(r->requestKind, AI::KICKREQ_AIMED);
    EXPECT_EQ(r->receiver, mate);
    // Struck at its contact: the flight is noted as the pass to him.
    AI::PLAYER_kickAtContact(carrier, AI::BALLCONTROL_block(carrier));
    EXPECT_GE(AI::BALL_getCurrentPassKind(), 3) << "an aimed kick";
    EXPECT_EQ(AI::BALL_getCurrentPassReceiver(), mate);
}

// In his own half a settled carrier who has been dribbling (the last decision a dribble) still
// looks for a pass: a free team-mate ahead in a clear lane gets the ball.
TEST_F(CarrierRequests, InHisOwnHalfASettledDribblerStillPasses) {
    MatchPlayer* carrier = place(0, 4, 0.0f, -1500.0f);
    MatchPlayer* mate = place(0, 7, 300.0f, -800.0f);
    AI::BALL_get().possessionTick = AI::MATCH_state().tick - 300; // long settled
    ASSERT_EQ(AI::CPU_decisionState().lastClass, 0);
    const AI::PendingKickRequest* r = decide(carrier, 40);
    ASSERT_NE(r, nullptr) << "no request after 40 ticks of control";
    EXPECT_EQ(r->requestKind, AI::KICKREQ_PASS);
    EXPECT_EQ(r->receiver, mate);
}

// However softly a shooter close in means to hit it, a shot aimed over the bar goes over it; one
// aimed low and wide, and one aimed at a corner, stay under it. A soft strike used to drop the
// shot aimed over into the window, on target, and a corner shot held near its aimed power was
// struck at the window's top and over the bar.
TEST_F(CarrierRequests, AShotGoesOverOrUnderAsItWasAimedHoweverHardItIsStruck) {
    const float line = AI::FIELD_get().halfLength;
    const float bar = AI::FIELD_get().crossbarHeight;
    place(1, 0, 0.0f, line - 40.0f);
    MatchPlayer* carrier = place(0, 9, 0.0f, line - 700.0f);
    struct Case {
        float power;
        bool over;
    } cases[] = {{1.2f, true}, {0.6f, false}, {0.87f, false}};
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i) {
            *AI::BALLCONTROL_block(carrier) = AI::BallControlBlock{};
            carry(carrier);
            AI::CPU_requestShot(carrier, 0.0f, c.power);
            ASSERT_TRUE(AI::PLAYER_hasKickRequest(carrier));
            const float height = AI::BALLCONTROL_block(carrier)->request.target.y;
            if (c.over) {
                EXPECT_GT(height, bar) << "aimed over";
            } else {
                EXPECT_LT(height, bar) << "aimed under the bar at " << c.power;
            }
        }
    }
}

// The hub renews a clearance's request every cycle until the ball is struck: one clearance is
// one computer shot attempt, and the next one (after a kick, or by another player) counts again.
TEST_F(CarrierRequests, AClearanceRenewedBeforeItsKickCountsOnce) {
    AI::STATS_reset();
    const float line = AI::FIELD_get().halfLength;
    MatchPlayer* carrier = place(0, 4, 100.0f, -line + 400.0f);
    MatchPlayer* mate = place(0, 5, -100.0f, -line + 500.0f);
    const int before = AI::STATS_side(0).aiShotAttempts;
    *AI::BALLCONTROL_block(carrier) = AI::BallControlBlock{};
    carry(carrier);
    for (int i = 0; i < 3; ++i) {
        AI::CPU_playClearance(carrier);
        ASSERT_TRUE(AI::PLAYER_hasKickRequest(carrier));
    }
    EXPECT_EQ(AI::STATS_side(0).aiShotAttempts, before + 1) << "renewals counted again";

    // Struck, and the ball comes back to him: a new clearance.
    ++AI::BALL_get().flightSerial;
    *AI::BALLCONTROL_block(carrier) = AI::BallControlBlock{};
    AI::CPU_playClearance(carrier);
    EXPECT_EQ(AI::STATS_side(0).aiShotAttempts, before + 2);

    // A team-mate's clearance on the same flight is his own attempt.
    *AI::BALLCONTROL_block(mate) = AI::BallControlBlock{};
    carry(mate);
    AI::CPU_playClearance(mate);
    AI::CPU_playClearance(mate);
    EXPECT_EQ(AI::STATS_side(0).aiShotAttempts, before + 3);
}

} // namespace
