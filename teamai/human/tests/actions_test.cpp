#include <cmath>

#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/setpiece_requests.h"
#include "players/team_orders.h"
#include "teamai/human/kick_targets.h"
#include "teamai/human/tests/human_fixture.h"

namespace human_test {
namespace {

// Pass choice stand-ins: the receiver and lead target a test names; lane ratings by candidate.
AI::MatchPlayer* g_receiver = nullptr;
Vector3 g_lead{};
float g_bestX = 1e9f;
AI::MatchPlayer* smartReceiver(const AI::MatchPlayer*, float, const AI::PassScoreWeights&) {
    return g_receiver;
}
bool leadSmart(const AI::MatchPlayer*, const AI::MatchPlayer*, Vector3* t, int* ticks, bool,
               bool* poor) {
    *t = g_lead;
    *ticks = 33;
    *poor = false;
    return false;
}
bool noLead(const AI::MatchPlayer*, const AI::MatchPlayer*, Vector3*, int*, bool*) {
    return false;
}
bool lobFails(const AI::MatchPlayer*, const AI::MatchPlayer*, float, Vector3* t, int* ticks,
              bool* poor) {
    *t = Vector3{100.0f, 0.0f, 900.0f};
    *ticks = -1;
    *poor = false;
    return false;
}
bool notPoor(const AI::MatchPlayer*, const AI::MatchPlayer*) {
    return false;
}
// Rates the candidate whose x lies nearest g_bestX highest.
float rateByX(const Vector3&, const Vector3& to, float, const AI::MatchPlayer*, float, bool) {
    return 1.0f / (1.0f + std::fabs(to.x - g_bestX));
}
const AI::HumanPassChoice kChoice = {
    .findSmartReceiver = &smartReceiver,
    .findThroughReceiver = &smartReceiver,
    .leadSmartTarget = &leadSmart,
    .leadThroughTarget = &noLead,
    .findLobTarget = &lobFails,
    .isPoorPass = &notPoor,
    .scoreLaneOpenness = &rateByX,
};

class ActionTest : public HumanTest {
  protected:
    void SetUp() override {
        HumanTest::SetUp();
        g_receiver = nullptr;
        g_bestX = 1e9f;
        AI::HUMAN_setPassChoice(&kChoice);
        SettingsDatabase& s = SettingsDatabase::Instance();
        s.SetFloat("MAX_USER_PASS_DIST", 60.0f);
        s.SetFloat("MIN_USER_PASS_DIST", 10.0f);
        s.SetFloat("MAX_USER_PASS_TIME", 40.0f);
        s.SetFloat("MIN_USER_PASS_TIME", 10.0f);
        me->body.facing = 0.0f;
        giveBall(me);
        step(Pad());
    }
};

TEST_F(ActionTest, SmartPassGoesToTheChosenReceiverOrAlongTheStick) {
    g_receiver = player(0, 9);
    g_lead = Vector3{50.0f, 0.0f, 300.0f};
    AI::USERACT_smartPass(me);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].receiver, g_receiver);
    EXPECT_EQ(requests()[0].arrival, 33);
    EXPECT_FLOAT_EQ(requests()[0].target.z, 300.0f);
    g_receiver = nullptr;
    AI::USERACT_smartPass(me);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[1].receiver, nullptr);
    EXPECT_NEAR(requests()[1].target.z, me->body.position.z + 960.0f, 1e-2f); // facing +z
}

TEST_F(ActionTest, SmartPassWaitsOutTheReKickLock) {
    // An opponent's pass for an opponent outfield player was struck 5 ticks ago.
    AI::MatchPlayer* kicker = player(1, 4);
    AI::MatchPlayer* target = player(1, 8);
    AI::BallState& ball = AI::BALL_get();
    ball.owner = nullptr;
    ball.lastKicker = kicker;
    ball.ticksSinceLaunch = 5;
    team(1).receiver = target;
    AI::HUMAN_recordPass(ball.flightSerial, 1);
    EXPECT_EQ(AI::USERACT_rekickLock(me), 20);
    AI::USERACT_smartPass(me);
    EXPECT_TRUE(requests().empty());
    ball.ticksSinceLaunch = 20;
    AI::USERACT_smartPass(me);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ActionTest, ManualPassPlaysTheBestRatedCandidateAndBlocksARepeat) {
    AI::POWERBAR_setLevel(0, 0.5f);
    // The candidates fan out from -5 to +5 degrees; the one rated best lies right of the stick.
    const float ahead = 0.5f * 960.0f + 160.0f;
    g_bestX = ahead * std::sin(5.0f / 360.0f * 6.2831853f);
    AI::USERACT_manualPass(me);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_NEAR(requests()[0].target.x, g_bestX, 25.0f);
    EXPECT_EQ(AI::HUMAN_playerData(me).kickBlockedUntil, AI::MATCH_state().tick + 20);
    AI::USERACT_manualPass(me);
    EXPECT_EQ(requests().size(), 1u) << "blocked for 20 ticks";
    // Without a team-mate near any candidate to rate it, the central candidate is played.
    AI::HumanPassChoice unrated = kChoice;
    unrated.scoreLaneOpenness = [](const Vector3&, const Vector3&, float, const AI::MatchPlayer*,
                                   float, bool) { return 0.0f; };
    AI::HUMAN_setPassChoice(&unrated);
    AI::HUMAN_playerData(me).kickBlockedUntil = 0;
    AI::USERACT_manualPass(me);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_NEAR(requests()[1].target.x, me->body.position.x, 1e-2f);
    EXPECT_NEAR(requests()[1].target.z, me->body.position.z + 0.5f * 960.0f + 160.0f, 1.0f);
}

TEST_F(ActionTest, ManualPassOfALooseBallIsASmartPass) {
    AI::BALL_get().owner = nullptr;
    AI::USERACT_manualPass(me);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].kind, Request::PASS_EX);
    EXPECT_EQ(requests()[0].passKind, 1);
}

TEST_F(ActionTest, ThroughPassWithoutATargetGoesJustAhead) {
    AI::USERACT_throughPass(me);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].arrival, 9); // 160 / 17
    EXPECT_EQ(requests()[0].passKind, 2);
}

TEST_F(ActionTest, LoftedThroughBallFallsBackWhenTheLobCannotBeTimed) {
    g_receiver = player(0, 9);
    AI::USERACT_loftedThroughPass(me);
    // The lob search failed: its target is played with a flight timed from the ball, then the
    // plain lofted ball along the stick follows as the fallback.
    ASSERT_EQ(requests().size(), 2u);
    const Vector3& b = AI::BALL_get().position;
    EXPECT_EQ(requests()[0].arrival,
              AI::BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, 0.0f, 160.0f));
    EXPECT_FLOAT_EQ(requests()[0].target.z, 900.0f);
    EXPECT_NEAR(requests()[1].target.z, me->body.position.z + 800.0f, 1e-2f);
}

// The thrower waits in state 10 with the ball at the line: his buttons take the throw, whether
// the match names him its restart taker or only the throw-in's record names him (as the thrower's
// own state does); a candidate receiver of the throw only chooses.
TEST_F(ActionTest, ThrowInButtonsWorkForTheWaitingThrower) {
    AI::MatchPlayer* const candidates[3] = {player(0, 9), player(0, 5), player(0, 10)};
    for (const bool namedTaker : {true, false}) {
        SCOPED_TRACE(namedTaker ? "the restart taker" : "the throw-in's taker");
        requests().clear();
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_THROW_IN;
        ms.holdFlags |= AI::HOLD_RESTART_READY;
        ms.restartTaker = namedTaker ? me : nullptr;
        me->state = 10;
        if (!namedTaker) AI::SETPIECE_openThrowIn(me, candidates);
        step(Pad());
        step(Pad().press(8));
        EXPECT_EQ(pad->context, AI::CONTEXT_RESTART_TAKER);
        ASSERT_EQ(count(Request::SET_PIECE), 1);
        EXPECT_EQ(requests().back().passKind, 5); // the short throw
        if (!namedTaker) {
            EXPECT_EQ(AI::CONTROL_computeContext(player(0, 5)), AI::CONTEXT_THROW_OWN);
        }
        me->state = 3; // not a thrower: nothing
        AI::USERACT_throwIn(me);
        EXPECT_EQ(count(Request::SET_PIECE), 1);
        AI::SETPIECE_closeThrowIn();
        step(Pad());
    }
}

// The kick-off taker under a person's control kicks off when a kick button is held; the players'
// kick-off state asks through its team service, so a person no longer waits out the long delay.
TEST_F(ActionTest, AControlledKickOffTakerAsksToKickWithAKickButton) {
    me->state = 8;
    step(Pad());
    EXPECT_FALSE(AI::CONTROL_wantsKickOff(me));
    for (int channel : {7, 8, 9}) {
        step(Pad().press(channel));
        EXPECT_TRUE(AI::CONTROL_wantsKickOff(me)) << channel;
        step(Pad());
        EXPECT_FALSE(AI::CONTROL_wantsKickOff(me)) << channel;
    }
    step(Pad().press(6)); // the through ball is no kick-off
    EXPECT_FALSE(AI::CONTROL_wantsKickOff(me));
    step(Pad().press(8));
    me->state = 9; // the partner does not take it
    EXPECT_FALSE(AI::CONTROL_wantsKickOff(me));
    me->state = 8;
    AI::MatchPlayer* cpu = player(0, 9);
    cpu->state = 8;
    EXPECT_FALSE(AI::CONTROL_wantsKickOff(cpu)) << "no controller";
}

TEST_F(ActionTest, SwitchingFollowsItsRules) {
    AI::USERACT_switchPlayer(me);
    EXPECT_EQ(me->controller, pad) << "the ball owner keeps control";
    // Two controllers on side 0: the third asked for is the second (3 mod 2).
    AI::CONTROL_bind(AI::CONTROL_get(4), player(0, 2));
    EXPECT_EQ(AI::CONTROL_getTeamController(3, 0), AI::CONTROL_get(4));
    EXPECT_EQ(AI::CONTROL_getTeamController(0, 1), nullptr);
    // The restart hands the team's first controller to the taker.
    AI::MatchPlayer* taker = player(0, 8);
    AI::CONTROL_giveToPlayer(0, taker);
    EXPECT_EQ(taker->controller, pad);
    EXPECT_EQ(me->controller, nullptr);
    // A low ball gives no landing take-over.
    AI::BALL_get().owner = nullptr;
    AI::USERACT_takeOverAtLanding(taker);
    EXPECT_EQ(taker->controller, pad);
}

// Defending, the switch button hands control to the team-mate better placed between the ball
// and his goal, and what the old player's buttons were doing is dropped.
TEST_F(ActionTest, SwitchButtonMovesControlWhileDefending) {
    for (int i = 1; i < team(0).count; ++i)
        place(player(0, i), -1500.0f, 2000.0f);
    AI::MatchPlayer* toucher = player(1, 9);
    place(toucher, 0.0f, -300.0f);
    AI::BallState& ball = AI::BALL_get();
    ball.owner = nullptr;
    ball.lastToucher = toucher;
    ball.position = Vector3{0.0f, 0.0f, -400.0f};
    place(me, 0.0f, 1400.0f);
    AI::MatchPlayer* better = player(0, 4);
    place(better, 0.0f, -600.0f);
    AI::MATCH_state().tick += 200;
    step(Pad());
    EXPECT_EQ(pad->context, AI::CONTEXT_OFF_BALL);
    step(Pad().press(8));
    EXPECT_EQ(better->controller, pad);
    EXPECT_EQ(me->controller, nullptr);
    EXPECT_EQ(AI::GESTURE_table(0)->gestures[2].skip, 1) << "the moved controller's gestures";
}

TEST_F(ActionTest, ThrowReceiverChoiceNeedsACandidate) {
    EXPECT_FALSE(AI::USERACT_chooseThrowReceiverShort(me)); // no throw-in set up
}

TEST_F(ActionTest, GoalkeeperHelpers) {
    const Vector3 target{me->body.position.x, 0.0f, me->body.position.z + 500.0f};
    EXPECT_EQ(AI::KEEPER_rollArrival(me, target, 40.0f), AI::BALL_rollTableLookup(500.0f, 25.0f));
    AI::MatchPlayer* opponent = player(1, 3);
    place(opponent, me->body.position.x, me->body.position.z + 300.0f);
    EXPECT_FLOAT_EQ(AI::PASS_laneOpenness(me, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(AI::PASS_laneOpenness(me, 0.5f), 1.0f);
}

TEST_F(ActionTest, EarlyCrossFliesAFixedLengthFromTheBall) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("MIN_USER_CROSS_DIST", 40.0f);
    s.SetFloat("MAX_USER_CROSS_DIST", 90.0f);
    const Vector3 b = AI::BALL_get().position;
    for (int i = 0; i < 20; ++i) {
        Vector3 t;
        bool ok = false;
        AI::USERACT_crossTarget(me, 0.0f, 0.3f, &t, &ok, true);
        EXPECT_TRUE(ok);
        const float d = std::hypot(t.x - b.x, t.z - b.z);
        EXPECT_TRUE(std::fabs(d - 1200.0f) < 0.5f || std::fabs(d - 1440.0f) < 0.5f) << d;
    }
}

TEST_F(ActionTest, LoftedKickIsCappedByLongBallsAndShotPowerFollowsTheBar) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("MIN_USER_LOB_DIST", 20.0f);
    s.SetFloat("MAX_USER_LOB_DIST", 120.0f);
    place(me, 0.0f, -2000.0f);
    giveBall(me);
    AI::POWERBAR_setLevel(0, 1.0f);
    AI::USERACT_loftedKick(me, false, false);
    ASSERT_EQ(requests().size(), 1u);
    const int cls = AI::PLAYER_getAttributeClass(me, AI::ATTR_LONG_BALLS);
    const float cap = cls == AI::ATTRCLASS_POOR      ? 0.85f
                      : cls == AI::ATTRCLASS_AVERAGE ? 0.9f
                      : cls == AI::ATTRCLASS_GOOD    ? 0.95f
                                                     : 1.0f;
    const Vector3& t = requests()[0].target;
    EXPECT_NEAR(std::hypot(t.x - me->body.position.x, t.z - me->body.position.z),
                320.0f + 1600.0f * cap, 1.0f);
    // With "SHOT_POWERUP_RATE" 0 the shot's power is the bar level itself.
    s.SetInt("SHOT_POWERUP_RATE", 0);
    place(me, 0.0f, 1500.0f);
    giveBall(me);
    AI::POWERBAR_setLevel(0, 0.62f);
    AI::USERACT_shotRelease(me);
    ASSERT_EQ(count(Request::SHOT), 1);
    EXPECT_FLOAT_EQ(requests().back().value, 0.62f);
}

TEST_F(ActionTest, LobNearGoalIsDrawnToATeamMate) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("MIN_USER_LOB_DIST", 50.0f);
    s.SetFloat("MAX_USER_LOB_DIST", 50.0f);
    place(me, 0.0f, 1000.0f); // far from the parked row
    const Vector3 straight{me->body.position.x, 0.0f, me->body.position.z + 800.0f};
    AI::MatchPlayer* mate = player(0, 9);
    place(mate, straight.x + 500.0f, straight.z);
    Vector3 t;
    bool ok = false;
    AI::USERACT_lobTargetNearGoal(me, 0.0f, 0.5f, &t, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(std::hypot(t.x - mate->body.position.x, t.z - mate->body.position.z), 400.0f, 0.5f);
    place(mate, straight.x + 300.0f, straight.z); // nearer than 400: left alone
    AI::USERACT_lobTargetNearGoal(me, 0.0f, 0.5f, &t, &ok);
    EXPECT_NEAR(t.z, straight.z, 0.5f);
}

} // namespace
} // namespace human_test
