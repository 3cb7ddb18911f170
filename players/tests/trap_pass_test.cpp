// The first touch: where a trapped ball goes (mis-controlled high balls, players who stop with the
// ball, short endings, targets behind the ball), and a pass from one player to another on the
// default bank and tuning that ends with the receiver in ball control owning the ball.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "players/tests/scripted_team_ai.h"
#include "anim/bank/sequence.h"
#include "anim/control/player_controller.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/trap_instance.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/contact/aerial_contact.h"
#include "players/contact/contact_choice.h"
#include "players/contact/skill_moves.h"
#include "players/contact/skill_trigger.h"
#include "platform/maths.h"
#include "players/player_bodies.h"
#include "players/kick_requests.h"
#include "players/player_services.h"
#include "players/restart/restart_states.h"
#include "players/tackle/tackle_outside.h"
#include "players/tests/contact_test_support.h"
#include "players/trap/ball_control_calls.h"
#include "players/trap/trap_challenge.h"
#include "players/ball/contact_start.h"
#include "players/trap/trap_state.h"

namespace {

using AI::MatchPlayer;

Animation::TrapPlanInput plainTrap() {
    Animation::TrapPlanInput in = {};
    in.ball = Vector3{0.0f, 0.0f, 30.0f};
    in.endPoint = Vector3{0.0f, 0.0f, 20.0f};
    in.ballDirection = 0.0f;
    in.endSpeed = 5.0f;
    in.framesLeft = 16;
    in.ballMaxHeight = 4.0f;
    in.failRate = 1.0f;
    in.trapDistance = 20.0f;
    in.failRoll = 0.0f;
    in.deviationRoll = 1.0f;
    return in;
}

TEST(TrapPlan, WhereTheTrappedBallGoes) {
    {
        // A low ball is never mis-controlled, whatever the rate: end point + (TRAP_DIST + 40).
        const Animation::TrapPlan p = Animation::PlanTrapTouch(plainTrap());
        EXPECT_FALSE(p.failed);
        EXPECT_NEAR(p.target.z, 20.0f + 20.0f + 40.0f, 1e-3f);
        EXPECT_EQ(p.ticks, 16 + 5);
        EXPECT_EQ(p.extraTicks, 0);
    }
    {
        // A high ball and a failed roll: 100 further and up to 30 degrees off.
        Animation::TrapPlanInput in = plainTrap();
        in.ballMaxHeight = 40.0f;
        in.highBall = true;
        in.failRoll = 0.5f;
        in.failRate = 0.6f;
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_TRUE(p.failed);
        EXPECT_NEAR(p.ballDirection, 1.0f / 12.0f, 1e-5f);
        const float d =
            std::sqrt(p.target.x * p.target.x + (p.target.z - 20.0f) * (p.target.z - 20.0f));
        EXPECT_NEAR(d, 100.0f + 80.0f, 1e-2f);
        // The same ball with a roll above the rate is controlled.
        in.failRoll = 0.7f;
        EXPECT_FALSE(Animation::PlanTrapTouch(in).failed);
    }
    {
        // A player who stops with the ball keeps it 35 (plus TRAP_DIST) ahead.
        Animation::TrapPlanInput in = plainTrap();
        in.stopAfter = true;
        EXPECT_NEAR(Animation::PlanTrapTouch(in).target.z, 20.0f + 20.0f + 35.0f, 1e-3f);
    }
    {
        // Fewer than 10 frames after the contact: the missing ticks are added and the end point
        // runs on by them at the end speed.
        Animation::TrapPlanInput in = plainTrap();
        in.framesLeft = 6;
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_EQ(p.extraTicks, 4);
        EXPECT_EQ(p.ticks, 6 + 4 + 5);
        EXPECT_NEAR(p.target.z, 20.0f + 4.0f * 5.0f + 20.0f + 40.0f, 1e-3f);
    }
    {
        // A target more than a quarter turn off the ball's way becomes 5 ahead of the ball.
        Animation::TrapPlanInput in = plainTrap();
        in.ball = Vector3{0.0f, 0.0f, 200.0f};
        const Animation::TrapPlan p = Animation::PlanTrapTouch(in);
        EXPECT_NEAR(p.target.z, 205.0f, 1e-3f);
        EXPECT_NEAR(p.target.x, 0.0f, 1e-3f);
    }
}

// ---- A pass on the pitch ------------------------------------------------------------------------

MatchPlayer g_men[2];

class PassAndTrap : public contact_test::Pitch {
  protected:
    void SetUp() override {
        // A at one end facing B, B 600 away facing A.
        for (int i = 0; i < 2; ++i) {
            MatchPlayer& p = g_men[i];
            p = MatchPlayer{};
            p.side = 0;
            p.role = 1;
            p.rosterIndex = i;
            p.body.position = Vector3{0.0f, 0.0f, i == 0 ? -600.0f : 0.0f};
            p.body.facing = i == 0 ? 0.0f : -0.5f;
            p.body.maxSpeed = 9.0f;
            p.body.speedChangeRate = 0.4f;
        }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int side) { return side == 0 ? 2 : 0; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return side == 0 && i >= 0 && i < 2 ? &g_men[i] : nullptr;
        };
        StartPitch(hooks);
        // No team AI: what other tests installed is not ours.
        AI::BALLCONTROL_setHooks(nullptr);
    }
    void TearDown() override {
        AI::TRAP_resetAll();
        Pitch::TearDown();
    }
    // Player 0 rolls the ball from (0, 0, fromZ) to the receiver's spot at (0, 0, -20), arriving
    // in that many ticks, and the receiver (player 1) waits for it in his standing trap.
    static void PassToReceiver(float fromZ, int arrival) {
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, fromZ}, false);
        ASSERT_GE(AI::BALL_rollToPoint(&g_men[0], 0.0f, Vector3{0.0f, 0.0f, -20.0f}, arrival, 1),
                  0);
        AI::TRAP_startStand(&g_men[1], arrival);
    }
    // The receivers' side defends the goal at +z: its line's z.
    static float OwnLineAtPlusZ() {
        AI::MATCH_team(0).direction = AI::END_POS_Z;
        return AI::FIELD_get().halfLength;
    }
    // Plays on until the ball leaves the pitch (out) or the receiver has it at his feet again,
    // owning it in ball control after a touch of his own (again).
    static void FollowFirstTouch(MatchPlayer& receiver, bool* out, bool* again) {
        for (int step = 0; step < 400 && !*out && !*again; ++step) {
            Step();
            *out = !AI::FIELD_isOnPitch(AI::BALL_get().position);
            *again = receiver.state == 27 && AI::BALL_get().owner == &receiver &&
                     AI::PLAYER_getTouchCount(&receiver) >= 2;
        }
    }
    static void Step() {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        for (MatchPlayer& p : g_men) {
            AI::PLAYER_stepState(&p);
            AI::PLAYER_applyStateAnimFlags(&p);
            AI::PLAYER_updateLocomotion(&p);
        }
    }
};

// A plays the ball the last short way to B, who stands waiting with no wish to run on: the
// first touch fits at once and he stops it dead, and once the trap has played he is in ball control
// owning the ball.
// Team AI is asked to send an opponent for the ball once the receiver's first touch has rolled it
// on, never before.
struct OpponentTrapAsk {
    int count;
    int beforeTouch;
    const MatchPlayer* kicker;
};
OpponentTrapAsk g_ask;

TEST_F(PassAndTrap, ReceiverEndsInBallControlOwningTheBall) {
    MatchPlayer& b = g_men[1];
    // A person with his stick at rest: no wish to go on with the ball.
    AI::ControllerRecord pad{};
    b.controller = &pad;
    g_ask = OpponentTrapAsk{};
    AI::BallControlHooks hooks{};
    hooks.startOpponentTrap = [](const MatchPlayer* kicker) {
        ++g_ask.count;
        g_ask.kicker = kicker;
        if (AI::BALL_get().owner != kicker) ++g_ask.beforeTouch;
    };
    AI::BALLCONTROL_setHooks(&hooks);
    for (int i = 0; i < 3; ++i)
        Step();
    constexpr int kArrival = 8;
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-120.0f, kArrival));
    ASSERT_EQ(b.state, 28);
    const char* trap = nullptr;
    int controlledAt = -1;
    for (int step = 0; step < 150 && controlledAt < 0; ++step) {
        Step();
        if (b.state == 28 && b.subState == AI::TRAP_SUB_INSTANCE && !trap) {
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            trap = s ? s->Name() : "";
        }
        if (b.state == 27) controlledAt = step;
    }
    ASSERT_NE(trap, nullptr) << "a trap started";
    EXPECT_STREQ(trap, "0SP_DEAD_TRAP") << "a slow receiver with no wish stops the ball dead";
    ASSERT_GE(controlledAt, 0) << "the receiver passed into ball control";
    // He goes on with the ball at his feet: the dribble, which tries his kick requests, not the
    // waiting sub-state, where he would stand on the ball deaf to them.
    EXPECT_EQ(b.subState, AI::BCS_DRIBBLE);
    AI::BALLCONTROL_setHooks(nullptr);
    EXPECT_GT(g_ask.count, 0) << "asked while the trap's roll-away ran";
    EXPECT_EQ(g_ask.kicker, &b);
    EXPECT_EQ(g_ask.beforeTouch, 0) << "never before his touch";
    EXPECT_EQ(AI::BALL_get().owner, &b);
    const Vector3& ball = AI::BALL_get().position;
    EXPECT_LT(std::hypot(ball.x - b.body.position.x, ball.z - b.body.position.z), 120.0f)
        << "the ball stays at his feet";
    b.controller = nullptr;
}

// A controlled first touch books the receiver's next contact where and when his touch sends the
// ball: ahead of now, so that the others' contests see his claim on it.
TEST_F(PassAndTrap, AControlledFirstTouchBooksHisNextContactAhead) {
    MatchPlayer& b = g_men[1];
    // Well into a match: a count of ticks from the touch read as a tick would lie in the past.
    AI::MATCH_state().tick += 5000;
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-120.0f, 8));
    const int pass = AI::BALL_get().flightSerial;
    for (int step = 0; step < 150 && AI::BALL_get().flightSerial == pass; ++step)
        Step();
    ASSERT_NE(AI::BALL_get().flightSerial, pass) << "his first touch played the ball";
    int tick = 0;
    ASSERT_TRUE(AI::PLAYER_getPlannedContactOf(&b, &tick, nullptr));
    EXPECT_GE(tick, AI::MATCH_state().tick);
    EXPECT_LT(tick, AI::MATCH_state().tick + 100);
}

// A receiver still in a clip of his own that loops (a won tackle's lunge has no follow-on) is
// handed to a move group once its time has run, and goes to the ball; left in the loop he would
// walk off along it for ever, owning a ball he never reaches.
TEST_F(PassAndTrap, AReceiverInALoopingClipStillGoesToTheBall) {
    MatchPlayer& b = g_men[1];
    b.body.facing = 0.0f; // the lunge carries him away from the ball, toward +z
    Animation::PlayerController* c = AI::PLAYER_animController(&b);
    ASSERT_NE(c, nullptr);
    c->SetFacing(0.0f);
    const Animation::ClipSequence* lunge = AI::SEQUENCE_findClip("JOSTLE_AGGR_TACKLE_LEFT");
    ASSERT_NE(lunge, nullptr);
    c->PlayClip(lunge, 0.0f, 1.0f, 0.0f, 0.0f, false);
    const Vector3 ball{0.0f, 0.0f, -300.0f};
    AI::BALL_placeAt(ball, false);
    AI::TRAP_startStand(&b, 0);
    ASSERT_EQ(b.state, 28);
    float nearest = 1e9f;
    for (int step = 0; step < 300 && b.state == 28; ++step) {
        Step();
        const Vector3& at = b.body.position;
        nearest = std::fmin(nearest, std::hypot(at.x - ball.x, at.z - ball.z));
    }
    EXPECT_NE(c->GetCurrentSequence(), lunge);
    EXPECT_LT(nearest, 120.0f) << "he reached the ball";
}

// A trap animation played over before its touch (its end callback then never comes): the
// receiver no longer waits on it. With the ball kicked again meanwhile he lets it go, so that the
// team can send someone else for it; with his ball still coming he waits for it afresh and takes
// it. Left waiting on the lost trap he stood in it for the rest of the match, the last toucher of
// a ball nobody was ever sent for.
TEST_F(PassAndTrap, ATrapPlayedOverBeforeItsTouchIsNotWaitedOn) {
    const struct {
        const char* name;
        bool kickedAway;
    } cases[] = {{"the ball kicked away", true}, {"the ball still coming", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MatchPlayer& a = g_men[0];
        MatchPlayer& b = g_men[1];
        for (int i = 0; i < 3; ++i)
            Step();
        constexpr int kArrival = 30;
        ASSERT_NO_FATAL_FAILURE(PassToReceiver(-300.0f, kArrival));
        for (int step = 0; step < kArrival && b.subState != AI::TRAP_SUB_INSTANCE; ++step)
            Step();
        ASSERT_EQ(b.state, 28);
        ASSERT_EQ(b.subState, AI::TRAP_SUB_INSTANCE) << "his trap started";
        ASSERT_EQ(AI::BALL_get().owner, nullptr) << "before its touch";
        const Animation::ClipSequence* stand = AI::SEQUENCE_findClip("TRAP_STAND");
        ASSERT_NE(stand, nullptr);
        AI::PLAYER_animController(&b)->PlayClip(stand, b.body.facing, 1.0f, 0.0f, 0.0f, false);
        if (c.kickedAway) {
            ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{900.0f, 0.0f, -300.0f}, 60, 1), 0);
            for (int step = 0; step < 3; ++step)
                Step();
            EXPECT_NE(b.state, 28) << "he let the ball go";
            EXPECT_NE(AI::BALL_get().owner, &b);
            continue;
        }
        bool owned = false;
        for (int step = 0; step < 200 && !owned; ++step) {
            Step();
            owned = b.state == 27 && AI::BALL_get().owner == &b;
        }
        EXPECT_TRUE(owned) << "he took the ball after all (state " << b.state << ", sub-state "
                           << b.subState << ")";
    }
}

// A receiver set waiting again after a trap that ended without its touch (the trap's contact
// flag still up) lets the ball go once it is kicked elsewhere, like any receiver: he does not stay
// his side's receiver of a ball that is no longer his, which kept everyone else from being sent.
TEST_F(PassAndTrap, WaitingAgainAfterAnUntouchedTrapHeLetsAKickedBallGo) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-570.0f, 45));
    AI::TRAP_block(&b)->trapContactStarted = 1; // as an ended trap leaves it
    AI::TRAP_startStand(&b, 40);
    ASSERT_EQ(b.state, 28);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{400.0f, 0.0f, -570.0f}, 30, 1), 0);
    Step();
    EXPECT_NE(b.state, 28);
    EXPECT_EQ(AI::TEAM_getBallReceiver(0), nullptr);
}

// A first touch the choice waited a tick for and that then no longer fits (here a high trap kept
// for a ball at rest) does not bar every other: the next choice starts afresh and he takes the
// ball. Kept, it barred them all and he stood by the ball for the rest of the match.
TEST_F(PassAndTrap, AWaitedTrapThatNoLongerFitsBarsNoOther) {
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -40.0f}, false);
    AI::TRAP_startStand(&b, 0);
    ASSERT_EQ(b.state, 28);
    const Animation::ContactRecord* high = AI::TRAP_record("9SP_OVERHEAD_LFOOT_TRAP_CP");
    ASSERT_NE(high, nullptr);
    AI::TRAP_block(&b)->waitingRecord = high;
    bool owned = false;
    for (int step = 0; step < 200 && !owned; ++step) {
        Step();
        owned = b.state == 27 && AI::BALL_get().owner == &b;
    }
    EXPECT_TRUE(owned) << "state " << b.state << ", sub-state " << b.subState;
}

// The same pass with the ball kicked again before it arrives: the receiver lets it go.
// A loose ball rolling away from the player sent for it: he runs to cut it off where he can reach
// it and takes it on the run, rather than trailing behind it, slowing to stop where it lay, for as
// long as it rolls.
TEST_F(PassAndTrap, PlayerSentForARollingBallCatchesIt) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    a.body.position = Vector3{900.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        Step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -60.0f}, false);
    constexpr int kRoll = 300;
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, -1300.0f}, kRoll, 1), 0);
    AI::TRAP_startStand(&b, 0);
    ASSERT_EQ(b.state, 28);
    int controlledAt = -1;
    for (int step = 0; step < kRoll && controlledAt < 0; ++step) {
        Step();
        if (b.state == 27 && AI::BALL_get().owner == &b) controlledAt = step;
    }
    ASSERT_GE(controlledAt, 0) << "he has the ball before it stops";
    EXPECT_LT(controlledAt, kRoll / 2) << "taken on the run, not where it came to rest";
}

// The move that steers a contact's root to its touch point adds only what the animation's own
// travel leaves: a running trap steered by the whole way on top of its run went past the touch
// point by the run (72 units for a 9-a-tick trap over 8 frames), and the receiver's legs met the
// ball ticks before his foot was due to; in a match it struck his body and ran on over the line.
TEST_F(PassAndTrap, TheRootMoveToATouchCountsTheAnimationsOwnTravel) {
    MatchPlayer& b = g_men[1];
    b.body.position = Vector3{100.0f, 0.0f, -40.0f};
    b.body.facing = 0.0f;                     // facing +z, the way to the touch
    const Vector3 root{100.0f, 0.0f, 160.0f}; // 200 along +z
    struct Case {
        const char* name;
        float expectDz; // the move still to make
    };
    for (const Case& c :
         {Case{"9SP_FOOT_TRAPG_BI_CHASE", 200.0f - 9.0f * 8.0f}, Case{"0SP_FOOT_TRAPG", 200.0f}}) {
        SCOPED_TRACE(c.name);
        Animation::ContactRecord record{};
        Animation::BuildContactRecordByName(Animation::MainBank(), c.name, &record, nullptr);
        ASSERT_NE(record.sequence, nullptr);
        constexpr int kFrames = 8;
        AI::CONTACT_moveRootToTouch(&b, record, 0.0f, root, kFrames);
        float dx = 0.0f, dz = 0.0f, frames = 0.0f;
        ASSERT_TRUE(AI::PLAYER_animController(&b)->GetMoveOverTime(&dx, &dz, &frames, nullptr));
        EXPECT_NEAR(dx, 0.0f, 1e-3f);
        EXPECT_NEAR(dz, c.expectDz, 1e-2f);
        EXPECT_FLOAT_EQ(frames, float(kFrames));
    }
    // The running trap itself, on a ball lying 340 ahead: its root must stand the contact tag's
    // distance short of the ball at the touch, and its own run covers 9 a frame of the way there.
    AI::BALL_placeAt(Vector3{100.0f, 0.0f, 300.0f}, false);
    AI::TRAP_startStand(&b, 0);
    const Animation::ContactRecord* trap = AI::TRAP_record("9SP_FOOT_TRAPG_BI_CHASE");
    ASSERT_NE(trap, nullptr);
    ASSERT_NE(trap->contactTag, nullptr);
    const int frame = trap->contactTag->Frame();
    ASSERT_TRUE(AI::TRAP_start(&b, trap));
    float dz = 0.0f;
    ASSERT_TRUE(AI::PLAYER_animController(&b)->GetMoveOverTime(nullptr, &dz, nullptr, nullptr));
    const float way = 300.0f - Animation::ContactTagDistance(trap->contactTag) + 40.0f;
    EXPECT_NEAR(dz, way - trap->motionSpeed * float(frame), 1.0f);
}

// A computer receiver whom team AI gives a direction for the dribble that follows takes the ball
// along it: his trap's controlled touch plays the ball where team AI's first-touch placement puts
// it, along the wanted direction. Without such a direction the trap plays the ball by its own plan
// and the placement is never asked.
struct PlacementAsk {
    int asked;
    float wanted;
};
PlacementAsk g_place;

TEST_F(PassAndTrap, AReceiverTakesTheBallAlongWhereTeamAiPlacesIt) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    constexpr float kWanted = 0.25f; // across the pitch toward +x
    AI::BallControlHooks hooks{};
    hooks.firstTouchDirection = [](MatchPlayer*, float* direction) {
        *direction = kWanted;
        return true;
    };
    hooks.placeFirstTouch = [](const MatchPlayer*, float wanted, float, const Vector3&, float,
                               float* direction, float* distance, float* ticks) {
        ++g_place.asked;
        g_place.wanted = wanted;
        *direction = wanted;
        *distance = 300.0f;
        *ticks = 30.0f;
        return true;
    };
    for (const bool wish : {true, false}) {
        SCOPED_TRACE(wish ? "a wanted direction" : "no wanted direction");
        AI::BallControlHooks installed = hooks;
        if (!wish) installed.firstTouchDirection = nullptr;
        g_place = PlacementAsk{};
        AI::BALLCONTROL_setHooks(&installed);
        a.body.position = Vector3{900.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            Step();
        // A ball rolling away from him: he runs it down and takes it in his stride.
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, -60.0f}, false);
        ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, -1300.0f}, 300, 1), 0);
        AI::TRAP_startStand(&b, 0);
        float across = 0.0f;
        for (int step = 0; step < 300 && AI::BALL_get().owner != &b; ++step)
            Step();
        ASSERT_EQ(AI::BALL_get().owner, &b) << "he has the ball";
        const Vector3 touched = AI::BALL_get().position;
        for (int step = 0; step < 10; ++step)
            Step();
        across = AI::BALL_get().position.x - touched.x;
        AI::BALLCONTROL_setHooks(nullptr);
        if (wish) {
            EXPECT_EQ(g_place.asked, 1);
            EXPECT_FLOAT_EQ(g_place.wanted, kWanted);
            EXPECT_GT(across, 50.0f) << "the touch took the ball across, the way he wanted";
        } else {
            EXPECT_EQ(g_place.asked, 0);
            EXPECT_LT(std::fabs(across), 50.0f) << "the trap's own plan keeps it on his run";
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PassAndTrap, ANewKickEndsTheWait) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-570.0f, 45));
    for (int i = 0; i < 5; ++i)
        Step();
    ASSERT_EQ(b.state, 28);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{400.0f, 0.0f, -570.0f}, 30, 1), 0);
    Step();
    EXPECT_NE(b.state, 28);
    EXPECT_NE(AI::BALL_get().owner, &b);
}

// A receiver waiting for a ball that is not yet his to keep: team AI's chaser of one side (his own
// on every seventh tick, else the opponents') is sent for it, and the receiver makes way for a
// team-mate sent in his place. Nobody is sent for a ball he keeps or a dead ball at a restart, nor
// a chaser idling at a stoppage or one who has just played the ball himself.
struct ChaserAsk {
    int side;
    MatchPlayer* chaser;
};
ChaserAsk g_chaser;

TEST_F(PassAndTrap, AWaitingReceiverMakesWayForTeamAisChaser) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    struct Case {
        const char* what;
        int tick;
        int chaserState;
        bool chaserPlayedItLast;
        bool ballKept;
        int phase;
        int askedSide; // -1: team AI is not asked
        bool sent;
    };
    const Case cases[] = {
        {"his own side's chaser on the seventh tick", 707, 3, false, false, 9, 0, true},
        {"the opponents' chaser on other ticks (they have none)", 708, 3, false, false, 9, 1,
         false},
        {"a chaser idling at a stoppage", 707, 26, false, false, 9, 0, false},
        {"a chaser who has just played the ball himself", 707, 3, true, false, 9, 0, false},
        {"a ball owned and touched twice is the receiver's", 707, 3, false, true, 9, -1, false},
        {"a dead ball at a restart is the taker's", 707, 3, false, false, 2, -1, false},
    };
    AI::BallControlHooks hooks{};
    hooks.receiverCandidate = [](int side) {
        g_chaser.side = side;
        return side == 0 ? g_chaser.chaser : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::BALLCONTROL_setHooks(&hooks);
        for (int i = 0; i < 3; ++i)
            Step();
        ASSERT_NO_FATAL_FAILURE(PassToReceiver(-570.0f, 45));
        ASSERT_EQ(b.state, 28);
        AI::PLAYER_setState(&a, c.chaserState, false, 0, 0);
        g_chaser = ChaserAsk{-1, &a};
        AI::BallState& ball = AI::BALL_get();
        ball.owner = nullptr;
        ball.previousOwner = &a;
        ball.previousTouchKind = c.chaserPlayedItLast ? 256 : 1;
        if (c.ballKept) {
            ball.owner = &b;
            AI::BALLCONTROL_block(&b)->touchCount = 2;
        }
        AI::MATCH_state().tick = c.tick;
        AI::MATCH_state().phase = c.phase;
        AI::TRAP_tick(&b);
        EXPECT_EQ(g_chaser.side, c.askedSide);
        EXPECT_EQ(a.state, c.sent ? 28 : c.chaserState);
        EXPECT_EQ(b.state == 28, !c.sent) << "the receiver makes way only for a team-mate sent";
        AI::BALLCONTROL_setHooks(nullptr);
        TearDown();
        SetUp();
    }
}

// The ball is gathered into another player's hands (a keeper's catch keeps the flight it had) while
// the receiver's trap is under way: his touch finds nothing to play, the ball stays in the hands
// and he lets it go. His trap used to take it out of the keeper's hands, leaving the keeper
// holding nothing in front of an open goal.
TEST_F(PassAndTrap, ABallInAnotherPlayersHandsIsNotTrapped) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    constexpr int kArrival = 8;
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-120.0f, kArrival));
    ASSERT_EQ(b.state, 28);
    for (int step = 0; step < 20 && b.subState != AI::TRAP_SUB_INSTANCE; ++step)
        Step();
    ASSERT_EQ(b.subState, AI::TRAP_SUB_INSTANCE) << "his trap is under way";
    ASSERT_NE(AI::BALL_get().owner, &b) << "before his touch";
    AI::BALL_setOwner(&a, true);
    AI::BALL_holdByOwner(&a);
    bool touched = false;
    for (int step = 0; step < 60; ++step) {
        Step();
        touched |= AI::BALL_get().owner != &a;
    }
    EXPECT_FALSE(touched) << "the ball stayed in the hands";
    EXPECT_NE(b.state, 28) << "he let it go";
}

// A ball carrier draws forward, left, left, forward with the stick: the step-over to the left is
// chosen (when his dribbling allows its tier) and blocks the next trick for its length.
TEST_F(PassAndTrap, StickGestureChoosesASkillMove) {
    MatchPlayer& b = g_men[1];
    AI::PLAYER_setState(&b, 27, false, 0, 0);
    AI::TrapBlock* block = AI::TRAP_block(&b);
    ASSERT_NE(block, nullptr);
    block->touchCount = 1;
    block->firstTouchSerial = -1;
    const float facing = b.body.facing;
    auto tickWith = [&](float relative) {
        AI::MATCH_state().tick++;
        block->input.Push(AI::SKILL_INPUT_SAMPLE, AI::MATCH_state().tick);
        AI::SKILL_trigger(&b, true, facing + relative, false, nullptr, 0.0f);
    };
    for (float relative : {0.0f, -0.25f, -0.25f})
        tickWith(relative);
    EXPECT_EQ(block->stickDirection, -1);
    EXPECT_FALSE(block->trickPending);
    // The closing forward stroke; the tier is drawn afresh each tick.
    for (int i = 0; i < 20 && !block->trickPending; ++i)
        tickWith(0.0f);
    ASSERT_TRUE(block->trickPending);
    ASSERT_NE(block->trickSequence, nullptr);
    EXPECT_STREQ(block->trickSequence->Name(), "STEP_OVER_LEFT");
    EXPECT_EQ(block->trickUntilTick,
              AI::MATCH_state().tick + int(block->trickSequence->GetDuration()));
    // While the move is pending no other is taken.
    const Animation::Sequence* chosen = block->trickSequence;
    for (float relative : {0.0f, 0.25f, 0.25f, 0.0f})
        tickWith(relative);
    EXPECT_EQ(block->trickSequence, chosen);
}

// The held moves are drawn only while human control reports the hold button down: forward, back,
// back, forward draws the heel flick with it and never without it.
bool g_holdButton = false;

TEST_F(PassAndTrap, HeldMoveNeedsTheHoldButton) {
    MatchPlayer& b = g_men[1];
    AI::BallControlHooks hooks{};
    hooks.holdButton = [](const MatchPlayer*) { return g_holdButton; };
    AI::BALLCONTROL_setHooks(&hooks);
    for (bool held : {true, false}) {
        g_holdButton = held;
        AI::TRAP_resetAll();
        AI::PLAYER_setState(&b, 27, false, 0, 0);
        AI::TrapBlock* block = AI::TRAP_block(&b);
        block->touchCount = 1;
        block->firstTouchSerial = -1;
        const float facing = b.body.facing;
        auto tickWith = [&](float relative) {
            AI::MATCH_state().tick++;
            block->input.Push(AI::SKILL_INPUT_SAMPLE, AI::MATCH_state().tick);
            AI::SKILL_trigger(&b, true, facing + relative, false, nullptr, 0.0f);
        };
        for (float relative : {0.0f, 0.5f, 0.5f})
            tickWith(relative);
        // The closing forward stroke; the tier is drawn afresh each tick.
        for (int i = 0; i < 30 && !block->trickPending; ++i)
            tickWith(0.0f);
        const char* name = block->trickSequence ? block->trickSequence->Name() : "";
        if (held)
            EXPECT_STREQ(name, "9SP_HEEL_FLICK");
        else
            EXPECT_STRNE(name, "9SP_HEEL_FLICK");
    }
    g_holdButton = false;
    AI::BALLCONTROL_setHooks(nullptr);
}

// A fake shot asked for during the trap turns the first touch into the trap's dummy; in ball
// control without a dribble nothing is faked.
TEST_F(PassAndTrap, FakeShotDuringATrap) {
    MatchPlayer& b = g_men[1];
    AI::TRAP_startStand(&b, 30);
    AI::SKILL_fakeShot(&b);
    EXPECT_TRUE(AI::TRAP_block(&b)->fakeShotInTrap);
    AI::PLAYER_setState(&b, 27, false, 0, 0);
    AI::SKILL_fakeShot(&b);
    EXPECT_FALSE(AI::TRAP_block(&b)->trickPending);
}

// A step-over starts only with the ball where its first touch expects it; its touch plays the
// ball on at the marker's frame, and at its end the player dribbles on in ball control.
TEST_F(PassAndTrap, SkillMoveTouchesTheBallAndEndsInBallControl) {
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    const Animation::Sequence* move = Animation::MainBank()->FindByName("STEP_OVER_LEFT");
    ASSERT_NE(move, nullptr);
    AI::SkillTouchMarker m = {};
    ASSERT_TRUE(AI::SKILL_findTouchMarker(move, -1, &m));
    EXPECT_EQ(m.startFrame, 8);
    EXPECT_EQ(m.endFrame, 14);
    AI::SkillTouchMarker none = {};
    EXPECT_FALSE(AI::SKILL_findTouchMarker(move, 8, &none)) << "one touch only";
    AI::PLAYER_setState(&b, 27, false, 0, 0);
    AI::TrapBlock* block = AI::TRAP_block(&b);
    // The ball far from the touch: no move.
    AI::BALL_placeAt(Vector3{300.0f, 0.0f, 300.0f}, false);
    EXPECT_FALSE(AI::SKILL_start(&b, move));
    // The ball where the touch expects it.
    const float h = b.body.facing + m.direction;
    AI::BALL_placeAt(Vector3{b.body.position.x + m.distance * std::sin(h * 6.2831853f), 0.0f,
                             b.body.position.z + m.distance * std::cos(h * 6.2831853f)},
                     false);
    block->ballSerial = AI::BALL_get().flightSerial;
    AI::TRAP_shareTouch(&b, false);
    const int start = AI::MATCH_state().tick;
    ASSERT_TRUE(AI::SKILL_start(&b, move));
    EXPECT_TRUE(block->trickPending);
    EXPECT_EQ(block->touchTick, start + 8);
    EXPECT_EQ(AI::BALL_get().owner, &b);
    const int touches = block->touchCount;
    bool ended = false;
    for (int step = 0; step < 60 && !ended; ++step) {
        Step();
        AI::SKILL_tick(&b);
        if (AI::MATCH_state().tick == start + 8) {
            EXPECT_EQ(block->touchCount, touches + 1) << "the touch at the marker's frame";
            EXPECT_EQ(block->ballSerial, AI::BALL_get().flightSerial);
        }
        ended = !block->trickPending;
    }
    ASSERT_TRUE(ended) << "the move ended";
    EXPECT_EQ(b.state, 27);
    EXPECT_TRUE(AI::BALLCONTROL_isValid(&b));
}

TEST(AerialChallenge, WhenItApplies) {
    AI::ChallengeView base = {};
    base.speed = 3;
    base.receiverSpeed = 6;
    base.ballHeight = 90;
    base.runTargetGap = 40;
    base.nearestToTarget = 20;
    base.pairGap = 40;
    base.contactToMidpoint = 30;
    base.ticksToContact = 20;
    EXPECT_TRUE(AI::TRAP_challengeFits(base));
    struct Case {
        const char* what;
        void (*change)(AI::ChallengeView*);
    };
    const Case refused[] = {
        {"the rival's contact has started", [](AI::ChallengeView* v) { v->receiverBusy = true; }},
        {"both running", [](AI::ChallengeView* v) { v->speed = 5; }},
        {"a low ball", [](AI::ChallengeView* v) { v->ballHeight = 79; }},
        {"run targets apart", [](AI::ChallengeView* v) { v->runTargetGap = 49; }},
        {"neither at his target", [](AI::ChallengeView* v) { v->nearestToTarget = 25; }},
        {"players apart", [](AI::ChallengeView* v) { v->pairGap = 49; }},
        {"contact away from them", [](AI::ChallengeView* v) { v->contactToMidpoint = 49; }},
        {"too late", [](AI::ChallengeView* v) { v->ticksToContact = 8; }},
    };
    for (const Case& c : refused) {
        AI::ChallengeView v = base;
        c.change(&v);
        EXPECT_FALSE(AI::TRAP_challengeFits(v)) << c.what;
    }
    // A rival already in ball control needs no run-target match.
    AI::ChallengeView v = base;
    v.runTargetGap = 200;
    v.receiverInBallControl = true;
    EXPECT_TRUE(AI::TRAP_challengeFits(v));
}

// At the challenge's event tick the player who faces his opponent makes him head the ball and
// goes to a standing trap; a player facing away heads it himself.
TEST_F(PassAndTrap, AerialChallengeRoles) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    a.body.position = Vector3{0.0f, 0.0f, -20.0f};
    b.body.position = Vector3{0.0f, 0.0f, 20.0f};
    for (int i = 0; i < 2; ++i)
        Step();
    struct Case {
        float facingA;
        MatchPlayer* header;
        MatchPlayer* trapper;
        const char* animation;
    };
    const Case cases[] = {
        {0.0f, &b, &a, "0SP_2PLAYER_HEADER_FRONT_CP"},
        {0.5f, &a, &b, "0SP_2PLAYER_HEADER_BACK_CP"},
    };
    for (const Case& c : cases) {
        AI::TRAP_startChallenge(&a, &b, AI::MATCH_state().tick + 20, true);
        EXPECT_EQ(a.subState, AI::TRAP_SUB_CHALLENGE);
        EXPECT_EQ(AI::TRAP_block(&b)->contestOpponent, &a);
        EXPECT_FALSE(AI::TRAP_block(&b)->winFlag);
        a.body.facing = c.facingA;
        b.body.facing = -0.5f;
        EXPECT_EQ(AI::TRAP_resolveChallenge(&a), c.header);
        EXPECT_EQ(c.trapper->state, 28);
        EXPECT_EQ(c.trapper->subState, AI::TRAP_SUB_RECEIVING);
        const Animation::Sequence* s = AI::PLAYER_animController(c.header)->GetCurrentSequence();
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->Name(), c.animation);
        for (int i = 0; i < 40; ++i)
            Step();
        // The one who took the headed ball dribbles off with it: both stand as before for the
        // next case.
        AI::BALLCONTROL_leave(&a, false);
        AI::BALLCONTROL_leave(&b, false);
        a.body.position = Vector3{0.0f, 0.0f, -20.0f};
        b.body.position = Vector3{0.0f, 0.0f, 20.0f};
        for (int i = 0; i < 2; ++i)
            Step();
    }
}

// On the default bank a standing player meets a ball in front of him with the animation whose
// contact fits its height: a kick from the feet from the kick requests' contact table, or a header.
TEST_F(PassAndTrap, ContactChoiceMeetsTheBallAtItsHeight) {
    MatchPlayer& b = g_men[1];
    b.body.facing = 0.0f;
    for (int i = 0; i < 2; ++i)
        Step();
    struct Case {
        int kind;
        float height; // the ball's height at the animations' contact frame (8)
        float ahead;
        const char* expected; // null: nothing fits
    };
    const Case cases[] = {
        {AI::CONTACT_REQUEST_AIMED, 0.0f, 26.0f, "0SP_CLOSE_VOLLEY_SHOT_CP"},
        {AI::CONTACT_REQUEST_PASS, 0.0f, 24.0f, "0SP_VOLLEY_PASS_CP"},
        {AI::CONTACT_REQUEST_AIMED, 84.0f, 30.0f, "0SP_HEADER_SHOT_CP"},
        {AI::CONTACT_REQUEST_AIMED, 84.0f, 200.0f, nullptr},
        {AI::CONTACT_REQUEST_AIMED, 60.0f, 30.0f, nullptr},
    };
    for (const Case& c : cases) {
        const Vector3& p = b.body.position;
        // A ball let go falls about 5.75 over the 8 ticks to the contact; a ground ball stays.
        const float y = c.height > 0.0f ? c.height + 5.75f : 0.0f;
        AI::BALL_placeAt(Vector3{p.x, y, p.z + c.ahead}, false);
        AI::ContactRequest request = {};
        request.requestKind = c.kind;
        request.kickDirection = 0.0f;
        request.target = Vector3{p.x, 0.0f, p.z + 1500.0f};
        request.arrivalTicks = 60;
        Animation::ContactAttempt attempt = {};
        const bool chosen = AI::CONTACT_choose(&b, request, &attempt);
        EXPECT_EQ(chosen, c.expected != nullptr) << c.height << " " << c.ahead;
        if (chosen && c.expected) {
            ASSERT_NE(attempt.record.sequence, nullptr);
            EXPECT_STREQ(attempt.record.sequence->Name(), c.expected) << c.height;
        }
    }
}

// A wanted direction makes the first touch directional; once the trap has ended (touch locked)
// wishes are ignored.
TEST_F(PassAndTrap, WantedDirectionOfTheFirstTouch) {
    MatchPlayer& b = g_men[1];
    AI::TRAP_setWantedDirection(&b, 0.25f);
    EXPECT_FALSE(AI::TRAP_block(&b)->directionalTouch) << "only while trapping";
    AI::TRAP_startStand(&b, 30);
    AI::TRAP_setWantedDirection(&b, 0.25f);
    EXPECT_TRUE(AI::TRAP_block(&b)->directionalTouch);
    EXPECT_FLOAT_EQ(AI::TRAP_getWantedDirection(&b), 0.25f);
    AI::TRAP_block(&b)->touchLocked = 1;
    AI::TRAP_setWantedDirection(&b, -0.25f);
    EXPECT_FLOAT_EQ(AI::TRAP_getWantedDirection(&b), 0.25f);
}

// A person who redirects his trap before the ball arrives gets a directional first touch where,
// standing with no wish to go on, he would have stopped the ball dead; a redirection outside the
// trap is no trap's.
TEST_F(PassAndTrap, ARedirectedTrapTakesADirectionalFirstTouch) {
    MatchPlayer& b = g_men[1];
    AI::ControllerRecord pad{};
    b.controller = &pad;
    AI::PLAYER_redirectTrap(&b, 0.25f);
    EXPECT_FALSE(AI::TRAP_block(&b)->directionalTouch) << "not trapping yet";
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-120.0f, 8));
    AI::PLAYER_redirectTrap(&b, 0.25f);
    const char* trap = nullptr;
    for (int step = 0; step < 150 && !trap; ++step) {
        Step();
        if (b.state == 28 && b.subState == AI::TRAP_SUB_INSTANCE) {
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            trap = s ? s->Name() : "";
        }
    }
    ASSERT_NE(trap, nullptr) << "a trap started";
    EXPECT_STRNE(trap, "0SP_DEAD_TRAP");
    EXPECT_NE(std::strstr(trap, "FT"), nullptr) << trap << ": a first-touch record";
    b.controller = nullptr;
}

} // namespace

namespace {

// ---- The running approaches ----------------------------------------------------------------

TEST(TrapApproach, InterceptStopDistance) {
    const struct {
        int runTicks;
        float stop;
    } cases[] = {{2, 45.0f}, {3, 45.0f}, {5, 52.5f}, {7, 60.0f}, {8, 60.0f}, {9, 100.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AI::TRAP_interceptStopDistance(c.runTicks), c.stop) << c.runTicks;
}

// A receiver's pace to where he meets the ball gets him there by its arrival, counting his speed-up
// from a walk (or slow-down from a sprint) at 0.4 a tick, and is no faster than that needs; when
// no pace does, he goes flat out. Paced at the distance over the ticks left (6 a tick for the
// first row), a walker came late and the ball ran on past him.
TEST(TrapApproach, AReceiversPaceGetsHimThereBeforeTheBall) {
    constexpr float kTop = 9.0f;
    const struct {
        float speed, distance;
        int ticks;
        bool inTime; // some pace up to the top speed makes it
    } cases[] = {
        {2.0f, 300.0f, 50, true}, {0.0f, 120.0f, 40, true},  {8.5f, 150.0f, 60, true},
        {5.0f, 40.0f, 30, true},  {2.0f, 420.0f, 50, false}, {6.0f, 100.0f, 8, false},
        {1.0f, 200.0f, 0, false},
    };
    for (const auto& c : cases) {
        const float pace = AI::TRAP_receivingPace(c.speed, c.distance, c.ticks, kTop);
        const float budget = float(c.ticks);
        if (!c.inTime) {
            EXPECT_FLOAT_EQ(pace, kTop) << c.distance << " in " << c.ticks;
            continue;
        }
        EXPECT_LE(pace, kTop);
        EXPECT_LE(AI::PLAYER_timeToCover(c.speed, c.distance, pace), budget + 0.01f)
            << c.distance << " in " << c.ticks << " from " << c.speed;
        EXPECT_GT(AI::PLAYER_timeToCover(c.speed, c.distance, pace - 0.05f), budget)
            << "no faster than he needs: " << c.distance << " in " << c.ticks;
    }
}

// A standing receiver of a long pass walks to where the standing foot trap meets the ball, sets
// his feet (TRAP_STAND), meets it with the foot trap and passes into ball control with the ball.
TEST_F(PassAndTrap, LongPassWalkStandAndFootTrap) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    constexpr int kArrival = 45;
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{40.0f, 0.0f, -20.0f}, kArrival, 1), 0);
    AI::TRAP_startStand(&b, kArrival);
    bool waited = false, stood = false, standClip = false;
    const char* trap = nullptr;
    int controlledAt = -1;
    for (int step = 0; step < 150 && controlledAt < 0; ++step) {
        Step();
        if (b.state != 28) {
            if (b.state == 27) controlledAt = step;
            continue;
        }
        waited |= b.subState == AI::TRAP_SUB_WAIT_STAND;
        if (b.subState == AI::TRAP_SUB_STANDING_FOOT) {
            stood = true;
            EXPECT_EQ(AI::TRAP_block(&b)->trapKind, AI::TRAP_KIND_FOOT);
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            standClip |= s && std::string(s->Name()) == "TRAP_STAND";
        }
        if (b.subState == AI::TRAP_SUB_INSTANCE && !trap) {
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            trap = s ? s->Name() : "";
        }
    }
    EXPECT_TRUE(waited) << "the walk to the contact point";
    EXPECT_TRUE(stood) << "the standing foot trap waited for the ball";
    EXPECT_TRUE(standClip) << "he set his feet";
    ASSERT_NE(trap, nullptr);
    EXPECT_NE(std::string(trap).find("FOOT_TRAPG"), std::string::npos) << trap;
    ASSERT_GE(controlledAt, 0) << "the receiver passed into ball control";
    // He goes on with the ball at his feet: the dribble, which tries his kick requests, not the
    // waiting sub-state, where he would stand on the ball deaf to them.
    EXPECT_EQ(b.subState, AI::BCS_DRIBBLE);
    EXPECT_EQ(AI::BALL_get().owner, &b);
    const Vector3& ball = AI::BALL_get().position;
    EXPECT_LT(std::hypot(ball.x - b.body.position.x, ball.z - b.body.position.z), 120.0f);
}

// A ball that passes far to his side is run at: the running intercept (trap kind 3) with a run
// that ends before the ball arrives; a ball still in the air at its arrival gets no approach.
TEST_F(PassAndTrap, RunningInterceptAndHighBalls) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{220.0f, 0.0f, -60.0f}, 40, 1), 0);
    AI::TRAP_startStand(&b, 40);
    ASSERT_TRUE(AI::TRAP_startRunningTrap(&b, 40));
    const AI::TrapBlock* block = AI::TRAP_block(&b);
    EXPECT_EQ(b.subState, AI::TRAP_SUB_RUNNING);
    EXPECT_EQ(block->trapKind, AI::TRAP_KIND_RUNNING);
    const int now = AI::MATCH_state().tick;
    EXPECT_GT(block->nextEventTick, now);
    EXPECT_LE(block->nextEventTick, now + 40 - 5) << "the run ends before the ball arrives";
    const Vector3 from = b.body.position;
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_GT(b.body.position.x - from.x, 10.0f) << "he runs toward the ball's line";
    // A lofted ball still high at its arrival.
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    AI::KickToTarget kick = {};
    kick.player = &a;
    kick.target = Vector3{0.0f, 60.0f, -20.0f};
    kick.ticks = 40;
    ASSERT_GE(AI::BALL_kickToTarget(kick), 0);
    AI::TRAP_startStand(&b, 40);
    EXPECT_FALSE(AI::TRAP_startRunningTrap(&b, 40));
    EXPECT_EQ(b.subState, AI::TRAP_SUB_RECEIVING);
}

// Waiting with his feet set: a receiver still moving fast well before the touch starts waiting
// afresh; at the event tick the standing foot trap starts.
TEST_F(PassAndTrap, StandingFootTrapWaitsStill) {
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-570.0f, 45));
    AI::TrapBlock* block = AI::TRAP_block(&b);
    const int now = AI::MATCH_state().tick;
    b.subState = AI::TRAP_SUB_STANDING_FOOT;
    block->nextEventTick = now + 30;
    b.body.speed = 4.0f;
    AI::TRAP_tick(&b);
    EXPECT_EQ(b.subState, AI::TRAP_SUB_RECEIVING) << "moving 30 ticks before the touch";
    b.subState = AI::TRAP_SUB_STANDING_FOOT;
    block->nextEventTick = now + 10;
    AI::TRAP_tick(&b);
    EXPECT_EQ(b.subState, AI::TRAP_SUB_STANDING_FOOT) << "within 20 ticks he stays set";
    // Wanting to go onto the ball ends the wait in any of the waiting sub-states: a person
    // pushing the stick firmly toward the ball; the stick pushed away or let go keeps him there.
    b.body.speed = 0.0f;
    AI::ControllerRecord pad{};
    b.controller = &pad;
    const float toBall = AI::PLAYER_getAngleToBall(&b);
    struct Stick {
        float magnitude, direction;
        bool goes;
    } sticks[] = {{1.0f, toBall, true}, {1.0f, toBall + 0.5f, false}, {0.0f, 0.0f, false}};
    for (const Stick& st : sticks)
        for (int sub : {AI::TRAP_SUB_WAIT_STAND, AI::TRAP_SUB_CLOSE, AI::TRAP_SUB_STANDING_FOOT}) {
            AI::TRAP_startStand(&b, 45);
            b.subState = sub;
            block->nextEventTick = now + 10;
            block->standTick = now + 10;
            pad.magnitude = st.magnitude;
            pad.direction = st.direction;
            AI::TRAP_tick(&b);
            EXPECT_EQ(b.subState == AI::TRAP_SUB_RECEIVING, st.goes)
                << sub << " stick " << st.magnitude << " at " << st.direction;
            EXPECT_EQ(AI::BALLCONTROL_block(&b)->ballAhead != 0, st.goes) << sub;
        }
    b.controller = nullptr;
}

// ---- Follow-up skill moves -------------------------------------------------------------------

// The step-overs list each other as follow-ups; a move team AI asked for chains into the entry
// naming it at the chain frame, and an unforced move with no gesture drawn does not chain.
TEST_F(PassAndTrap, SkillMovesChainIntoTheirFollowUps) {
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* left = bank->FindByName("STEP_OVER_LEFT");
    const Animation::Sequence* right = bank->FindByName("STEP_OVER_RIGHT");
    ASSERT_TRUE(left && right);
    AI::SkillFollowUp e = {};
    ASSERT_TRUE(AI::SKILL_followUp(left, 0, &e));
    EXPECT_EQ(e.move, right);
    EXPECT_EQ(e.frame, 20);
    EXPECT_FALSE(AI::SKILL_followUp(left, 1, &e));
    EXPECT_FALSE(AI::SKILL_followUp(bank->FindByName("DRAG_BACK"), 0, &e)) << "no follow-ups";

    AI::SkillTouchMarker m = {};
    ASSERT_TRUE(AI::SKILL_findTouchMarker(left, -1, &m));
    auto startLeft = [&]() {
        AI::PLAYER_setState(&b, 27, false, 0, 0);
        const float h = b.body.facing + m.direction;
        AI::BALL_placeAt(Vector3{b.body.position.x + m.distance * std::sin(h * 6.2831853f), 0.0f,
                                 b.body.position.z + m.distance * std::cos(h * 6.2831853f)},
                         false);
        AI::TrapBlock* block = AI::TRAP_block(&b);
        block->ballSerial = AI::BALL_get().flightSerial;
        AI::TRAP_shareTouch(&b, false);
        return AI::SKILL_start(&b, left);
    };
    for (bool forced : {true, false}) {
        AI::TRAP_resetAll();
        ASSERT_TRUE(startLeft());
        AI::TrapBlock* block = AI::TRAP_block(&b);
        const int start = AI::MATCH_state().tick;
        EXPECT_EQ(block->chainTick, start + 20);
        block->trickForced = forced;
        block->forcedSequence = forced ? right : nullptr;
        const Animation::Sequence* atChain = nullptr;
        for (int step = 0; step < 25; ++step) {
            Step();
            AI::SKILL_tick(&b);
            if (AI::MATCH_state().tick == start + 20) atChain = block->trickSequence;
        }
        EXPECT_EQ(atChain, forced ? right : left) << (forced ? "forced" : "no gesture");
        if (forced) {
            const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->Name(), "STEP_OVER_RIGHT");
        }
    }
}

// ---- The flick over a challenger ---------------------------------------------------------------

MatchPlayer g_rival;
MatchPlayer* rivalOf(const MatchPlayer*) {
    return &g_rival;
}
bool flickSensible(const MatchPlayer*, const MatchPlayer*, float, float) {
    return true;
}
bool flickNotSensible(const MatchPlayer*, const MatchPlayer*, float, float) {
    return false;
}

// An excellent dribbler always takes the chance: the flick becomes pending (with the jump over
// as its alternative) only against a controlling opponent within 384 that team AI judges right.
TEST_F(PassAndTrap, FlickChanceAgainstAChallenger) {
    MatchPlayer& b = g_men[1];
    TEAMSHEET_get()->teams[0].players[b.index].attributes[AI::ATTR_DRIBBLING] = 100;
    ASSERT_EQ(AI::PLAYER_getAttributeClass(&b, AI::ATTR_DRIBBLING), AI::ATTRCLASS_EXCELLENT);
    AI::PLAYER_setState(&b, 27, false, 0, 0);
    AI::TackleTeamHooks tackle = {};
    tackle.findControllingOpponent = &rivalOf;
    AI::TACKLE_setTeamHooks(&tackle);
    struct Case {
        const char* what;
        float distance;
        bool (*test)(const MatchPlayer*, const MatchPlayer*, float, float);
        bool flick;
    };
    const Case cases[] = {
        {"close and sensible", 300.0f, &flickSensible, true},
        {"too far", 420.0f, &flickSensible, false},
        {"team AI says no", 300.0f, &flickNotSensible, false},
        {"no team AI", 300.0f, nullptr, false},
    };
    for (const Case& c : cases) {
        AI::TRAP_block(&b)->trickPending = 0;
        AI::TRAP_block(&b)->trickSequence = nullptr;
        g_rival = MatchPlayer{};
        g_rival.side = 1;
        g_rival.body.position = Vector3{b.body.position.x, 0.0f, b.body.position.z - c.distance};
        const AI::SkillTeamHooks team = {c.test};
        AI::SKILL_setTeamHooks(c.test ? &team : nullptr);
        EXPECT_EQ(AI::SKILL_flickChance(&b), c.flick) << c.what;
        const AI::TrapBlock* block = AI::TRAP_block(&b);
        if (c.flick) {
            ASSERT_NE(block->trickSequence, nullptr);
            EXPECT_STREQ(block->trickSequence->Name(), "FLICK");
            ASSERT_NE(block->flickAlternative, nullptr);
            EXPECT_STREQ(block->flickAlternative->Name(), "FLICK_JUMPOVER");
            EXPECT_TRUE(block->trickIgnoreHeight);
        } else {
            EXPECT_FALSE(block->trickPending) << c.what;
        }
    }
    AI::SKILL_setTeamHooks(nullptr);
    AI::TACKLE_setTeamHooks(nullptr);
}

// ---- The dive header's pull
// ----------------------------------------------------------------------

TEST(DiveHeader, PullsTheKickTowardTheBallsHeading) {
    const Vector3 ball{100.0f, 50.0f, 200.0f};
    const struct {
        float kick;
        float pulled;
    } cases[] = {
        {0.02f, 0.02f},         // within 20 degrees: kept
        {0.25f, 1.0f / 18.0f},  // a quarter turn off: pulled to 20 degrees
        {-0.4f, -1.0f / 18.0f}, // the other way
        {0.49f, 1.0f / 18.0f},  // nearly backwards
    };
    for (const auto& c : cases) {
        float direction = c.kick;
        Vector3 target{ball.x + 300.0f * std::sin(c.kick * 6.2831853f), 40.0f,
                       ball.z + 300.0f * std::cos(c.kick * 6.2831853f)};
        AI::CONTACT_pullToBallHeading(0.0f, ball, &direction, &target);
        EXPECT_NEAR(direction, c.pulled, 1e-5f) << c.kick;
        EXPECT_EQ(target.y, 0.0f);
        EXPECT_NEAR(std::hypot(target.x - ball.x, target.z - ball.z), 300.0f, 0.05f)
            << "the target keeps its distance from the ball";
        EXPECT_NEAR(target.x - ball.x, 300.0f * std::sin(c.pulled * 6.2831853f), 0.05f);
    }
}

// In the match the pull lands on ball control's pending request, and only when the header cannot
// turn the ball itself.
TEST_F(PassAndTrap, DiveHeaderPullsThePendingRequest) {
    MatchPlayer& b = g_men[1];
    AI::PLAYER_setState(&b, 27, false, 0, 0);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -100.0f}, false);
    ASSERT_GE(AI::BALL_rollToPoint(&g_men[0], 0.0f, Vector3{0.0f, 0.0f, 400.0f}, 40, 1), 0);
    const float heading = AI::BALL_get().heading;
    AI::ContactRequest request = {};
    request.requestKind = AI::KICKREQ_AIMED;
    request.kickDirection = GEOM_wrapTurns(heading + 0.25f);
    request.target = Vector3{600.0f, 30.0f, AI::BALL_get().position.z};
    for (bool turns : {true, false}) {
        AI::PendingKickRequest& pending = AI::BALLCONTROL_block(&b)->request;
        pending.requestKind = AI::KICKREQ_AIMED;
        pending.kickDirection = request.kickDirection;
        pending.target = request.target;
        AI::CONTACT_diveHeaderPull(&b, request, turns);
        const float off = GEOM_wrapTurns(pending.kickDirection - heading);
        EXPECT_NEAR(off, turns ? 0.25f : 1.0f / 18.0f, 1e-4f) << turns;
        EXPECT_EQ(pending.target.y, turns ? 30.0f : 0.0f);
    }
}

} // namespace

// ---- Meeting the ball with a contact instead of a trap
// -------------------------------------------

// A slow receiver who was asked to play the ball on first time does not trap it: the aerial try
// finds the tick at which the ball comes within the volley pass's reach, he takes charge in ball
// control's approach, and the pass is struck at the contact and goes on to its target.
TEST_F(PassAndTrap, SlowReceiverWithARequestPlaysItFirstTime) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    constexpr int kArrival = 40;
    ASSERT_NO_FATAL_FAILURE(PassToReceiver(-400.0f, kArrival));
    const Vector3 target{600.0f, 0.0f, 0.0f};
    AI::PLAYER_requestPass(&b, target, &a, 30);
    ASSERT_TRUE(AI::PLAYER_hasKickRequest(&b));
    const int kicked = AI::BALL_get().flightSerial;
    bool approached = false;
    int approachAt = -1, contactTick = 0;
    const char* approach = nullptr;
    for (int step = 0; step < 120 && AI::BALL_get().flightSerial == kicked; ++step) {
        Step();
        if (!approached && b.state == 27 && b.subState == AI::BCS_APPROACH) {
            approached = true;
            approachAt = AI::MATCH_state().tick;
            const AI::BallControlBlock* block = AI::BALLCONTROL_block(&b);
            approach = block->approachSequence ? block->approachSequence->Name() : "";
            EXPECT_TRUE(block->contactStarted);
            EXPECT_EQ(block->approachFlags, uint32_t(AI::AERIAL_PLAIN));
            EXPECT_GT(block->nextEventTick, approachAt) << "the animation starts later";
            ASSERT_TRUE(AI::PLAYER_getPlannedContactOf(&b, &contactTick, nullptr));
            EXPECT_GE(contactTick - block->nextEventTick, 8) << "its contact frame is 10";
        }
        EXPECT_NE(b.subState == AI::TRAP_SUB_INSTANCE && b.state == 28, true)
            << "no trap is played, step " << step;
    }
    ASSERT_TRUE(approached) << "the aerial try started the approach";
    EXPECT_STREQ(approach, "0SP_VOLLEY_PASS_CP");
    ASSERT_NE(AI::BALL_get().flightSerial, kicked) << "the pass was struck";
    EXPECT_NEAR(AI::MATCH_state().tick, contactTick, 1) << "at the planned contact";
    EXPECT_EQ(AI::BALL_get().lastKicker, &b);
    EXPECT_FALSE(AI::PLAYER_hasKickRequest(&b));
}

// A standing receiver turns before his run only when he faces well away from a target far enough
// off; the bank's turns are running turns, so a standing one runs at once.
TEST(TrapApproach, StandingReceiverTurnsBeforeRunning) {
    const struct {
        float off, distance;
        bool turns;
    } cases[] = {
        {0.10f, 1000.0f, false}, {0.13f, 97.0f, true},  {0.13f, 95.0f, false},
        {0.30f, 200.0f, true},   {0.33f, 241.0f, true}, {0.45f, 90.0f, false},
    };
    for (const auto& c : cases)
        for (float sign : {1.0f, -1.0f})
            EXPECT_EQ(AI::TRAP_turnsBeforeRunning(0.2f, 0.2f + sign * c.off, c.distance), c.turns)
                << c.off * sign << " at " << c.distance;
}

TEST_F(PassAndTrap, StandingReceiverFacingAwayRunsWhenNoTurnFits) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    for (int i = 0; i < 3; ++i)
        Step();
    b.body.facing = 0.0f; // his back to the ball coming from behind him
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, -570.0f}, false);
    ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, -300.0f}, 45, 1), 0);
    AI::TRAP_startStand(&b, 45);
    Step();
    EXPECT_EQ(AI::TRAP_block(&b)->turnEndTick, 0);
    EXPECT_TRUE(b.subState == AI::TRAP_SUB_WAIT_STAND || b.subState == AI::TRAP_SUB_RUNNING)
        << b.subState;
}

// A defender chases a loose ball rolling toward his own goal line and takes it on the run. His
// first touch must not roll it over the line ahead of him: it is cushioned short of the line, and
// he chases down what he played at full pace and has it at his feet again, in play. A first touch
// that rolled on faster than he jogged, and a jog after it, gave away a corner every few minutes.
TEST_F(PassAndTrap, ADefenderChasingBackKeepsHisFirstTouchInPlay) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    const float line = OwnLineAtPlusZ();
    struct Case {
        float ballFromLine; // where the loose ball starts, short of his line
        float pace;         // its pace
    };
    const Case cases[] = {{700.0f, 5.0f}, {600.0f, 4.0f}, {500.0f, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ballFromLine);
        AI::TRAP_resetAll();
        AI::PLAYER_setState(&b, 3, false, 0, 0);
        b.body.position = Vector3{0.0f, 0.0f, line - c.ballFromLine - 150.0f};
        b.body.facing = 0.0f;
        AI::PLAYER_animController(&b)->SetFacing(0.0f);
        a.body.position = Vector3{900.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            Step();
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, line - c.ballFromLine}, false);
        const int ticks = int((c.ballFromLine + 300.0f) / c.pace);
        ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, Vector3{0.0f, 0.0f, line + 300.0f}, ticks, 1), 0);
        AI::TRAP_startStand(&b, 0);
        ASSERT_EQ(b.state, 28);
        bool out = false, again = false;
        FollowFirstTouch(b, &out, &again);
        EXPECT_FALSE(out) << "the ball went over his own line";
        EXPECT_TRUE(again) << "he had it at his feet again";
    }
}

// A back-pass played across the goal mouth, between the receiver (the keeper a stride off his own
// line) and the line, turns him to face his goal to take it: his first touch then rolls on along
// his facing. Cushioned short of the line it still rolled on over it, away from him, into his own
// net: a touch that cannot stay in play rolls back to his feet instead.
TEST_F(PassAndTrap, AFirstTouchFacingHisOwnGoalDoesNotRollIntoIt) {
    MatchPlayer& a = g_men[0];
    MatchPlayer& b = g_men[1];
    const float line = OwnLineAtPlusZ();
    struct Case {
        float fromX;  // where the pass starts, across the goal mouth
        float pastZ;  // how far goal-side of him it ends
        float facing; // his facing as the pass is played (0: straight at his line)
    };
    const Case cases[] = {{-650.0f, 30.0f, 0.0f}, {600.0f, 20.0f, 0.05f}, {-400.0f, 10.0f, -0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromX);
        AI::TRAP_resetAll();
        AI::PLAYER_setState(&b, 3, false, 0, 0);
        b.body.position = Vector3{0.0f, 0.0f, line - 60.0f};
        b.body.facing = c.facing;
        AI::PLAYER_animController(&b)->SetFacing(c.facing);
        a.body.position = Vector3{c.fromX, 0.0f, line - 300.0f};
        for (int i = 0; i < 3; ++i)
            Step();
        AI::BALL_placeAt(Vector3{c.fromX, 0.0f, line - 260.0f}, false);
        const Vector3 to{0.0f, 0.0f, line - 60.0f + c.pastZ};
        const int ticks = int(std::fabs(c.fromX) / 15.0f);
        ASSERT_GE(AI::BALL_rollToPoint(&a, 0.0f, to, ticks, 1), 0);
        AI::TRAP_startStand(&b, ticks);
        ASSERT_EQ(b.state, 28);
        bool out = false, again = false;
        FollowFirstTouch(b, &out, &again);
        EXPECT_FALSE(out) << "the ball rolled over his own line";
        EXPECT_TRUE(again) << "he had it at his feet";
    }
}

// A ball come to rest a stride from a receiver whose wait for it is over, where no first touch
// reaches it from where he stands (beside him, behind him, right at his feet): he steps to where
// his standing trap meets it and takes it. Left standing there he waited beside it for the rest of
// the match, his side's receiver of a ball nobody else was sent for.
TEST_F(PassAndTrap, AReceiverBesideABallAtRestStepsToItAndTakesIt) {
    const struct {
        float x, z, facing;
        bool touchLocked;
    } cases[] = {
        {-3.0f, 15.0f, -0.5f, true},   // just behind him, after a trap that ended without its touch
        {-3.0f, 15.0f, -0.5f, false},  // the same with his touch free
        {14.0f, -4.0f, -0.5f, false},  // beside him
        {0.0f, -10.0f, -0.5f, true},   // at his feet in front
        {-10.0f, -10.0f, -0.5f, true}, // at his feet, half to the side
        {4.8f, 9.6f, -0.25f, false},   // behind his shoulder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ball at " << c.x << ", " << c.z);
        SetUp();
        MatchPlayer& b = g_men[1];
        b.body.facing = c.facing;
        AI::PLAYER_animController(&b)->SetFacing(c.facing);
        for (int i = 0; i < 3; ++i)
            Step();
        AI::BALL_placeAt(Vector3{c.x, 0.0f, c.z}, false);
        AI::TRAP_startStand(&b, 0);
        ASSERT_EQ(b.state, 28);
        AI::TRAP_block(&b)->touchLocked = c.touchLocked ? 1 : 0;
        bool owned = false;
        int step = 0;
        for (; step < 300 && !owned; ++step) {
            Step();
            owned = b.state == 27 && AI::BALL_get().owner == &b;
        }
        EXPECT_TRUE(owned) << "state " << b.state << ", sub-state " << b.subState;
        TearDown();
    }
}

// A receiver on the move takes a pass played across his path to a point ahead of him on his
// run, timed for him to get there at a run. Sent to the point itself he braked to stop on it and
// came to it late and slow, when every running first touch needs him at pace, and the pass ran on
// past him with nobody to play it (most often over the touchline).
TEST_F(PassAndTrap, AReceiverRunningOntoAPassAcrossHisPathTakesIt) {
    const struct {
        float runSpeed;  // his pace along +x as the pass is played
        float lead;      // how far ahead on his run the pass meets him
        float ballSpeed; // the pass's mean pace over its flight
        int arrival;     // ticks from the pass to the meeting point
        float angle;     // the pass's heading against his run, in turns (0.25: square across)
    } cases[] = {
        {3.0f, 180.0f, 16.0f, 30, 0.25f}, {5.0f, 200.0f, 15.0f, 30, 0.30f},
        {6.0f, 180.0f, 18.0f, 25, 0.25f}, {2.0f, 240.0f, 14.0f, 40, 0.25f},
        {4.0f, 150.0f, 16.0f, 28, 0.20f}, {7.0f, 210.0f, 17.0f, 30, 0.25f},
        {5.0f, 160.0f, 20.0f, 24, 0.35f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "run " << c.runSpeed << ", lead " << c.lead << ", pass " << c.ballSpeed
                     << " over " << c.arrival << ", angle " << c.angle);
        SetUp();
        MatchPlayer& b = g_men[1];
        b.body.position = Vector3{-500.0f, 0.0f, 0.0f};
        b.body.facing = 0.25f;
        AI::PLAYER_animController(&b)->SetFacing(0.25f);
        AI::PLAYER_setMoveTarget(&b, Vector3{3000.0f, 0.0f, 0.0f});
        b.body.targetSpeed = c.runSpeed;
        for (int i = 0; i < 40; ++i)
            Step();
        ASSERT_NEAR(b.body.speed, c.runSpeed, 0.5f);
        const Vector3 meet{b.body.position.x + c.lead, 0.0f, b.body.position.z};
        const float heading = 0.25f - c.angle; // the ball's way; it starts behind that way
        const float length = c.ballSpeed * float(c.arrival);
        AI::BALL_placeAt(Vector3{meet.x - length * std::sin(heading * 6.2831853f), 0.0f,
                                 meet.z - length * std::cos(heading * 6.2831853f)},
                         false);
        ASSERT_GE(AI::BALL_rollToPoint(&g_men[0], 0.0f, meet, c.arrival, 1), 0);
        AI::TRAP_startStand(&b, c.arrival);
        ASSERT_EQ(b.state, 28);
        bool touched = false;
        for (int step = 0; step < c.arrival + 40 && !touched; ++step) {
            Step();
            touched = AI::BALL_get().owner == &b;
        }
        const Vector3& ball = AI::BALL_get().position;
        EXPECT_TRUE(touched) << "state " << b.state << ", sub-state " << b.subState << ", ball "
                             << std::hypot(ball.x - b.body.position.x, ball.z - b.body.position.z)
                             << " from him";
        TearDown();
    }
}

// A receiver standing by where a pass will arrive walks into its path and waits for it facing the
// way it comes: his standing foot trap meets only a ball in front of him. Facing where it would
// arrive, seen from where he stood, turned him side-on or with his back to it, and it ran on off
// his body.
TEST_F(PassAndTrap, AReceiverWaitsInThePathFacingTheBall) {
    const struct {
        float x, z;   // where he stands, from the pass's arrival point
        float facing; // his facing as the ball is played
    } cases[] = {
        {-20.0f, 10.0f, 0.25f},
        {-15.0f, -20.0f, 0.0f},
        {10.0f, 25.0f, -0.5f},
        {-30.0f, 0.0f, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.z << " facing " << c.facing);
        SetUp();
        MatchPlayer& b = g_men[1];
        b.body.position = Vector3{c.x, 0.0f, c.z};
        b.body.facing = c.facing;
        AI::PLAYER_animController(&b)->SetFacing(c.facing);
        for (int i = 0; i < 3; ++i)
            Step();
        // A pass along +x from well to his side, arriving at the origin in 30 ticks.
        constexpr int kArrival = 30;
        AI::BALL_placeAt(Vector3{-480.0f, 0.0f, 0.0f}, false);
        ASSERT_GE(AI::BALL_rollToPoint(&g_men[0], 0.0f, Vector3{0.0f, 0.0f, 0.0f}, kArrival, 1), 0);
        AI::TRAP_startStand(&b, kArrival);
        ASSERT_EQ(b.state, 28);
        bool owned = false, trapped = false;
        for (int step = 0; step < kArrival + 40 && !owned; ++step) {
            Step();
            if (b.state == 28 && b.subState == AI::TRAP_SUB_INSTANCE && !trapped) {
                trapped = true;
                // The ball comes from -x: he faces it, a quarter turn from +z toward -x.
                EXPECT_LT(std::fabs(GEOM_wrapTurns(b.body.facing + 0.25f)), 0.1f)
                    << "facing " << b.body.facing;
            }
            owned = AI::BALL_get().owner == &b;
        }
        ASSERT_TRUE(trapped) << "his foot trap started";
        // His touch stops the ball in front of him; it does not carry it on the way it came.
        EXPECT_LE(AI::BALL_get().velocity.x, 0.5f);
        EXPECT_TRUE(owned) << "state " << b.state << ", sub-state " << b.subState;
        TearDown();
    }
}

// A ball that comes down steeply a stride in front of a computer receiver waiting for it (a punt
// or a long kick dropping, a high bounce): while it is still above his head his first touch is
// the standing high trap, which meets it at his chest. He wants to go on with the ball, so the
// dead trap, a touch on the ground, is not his only try; and the high trap reaches the height
// the choice hands it. Before, he had no touch for the ball until it lay at his feet, and it
// struck his body on the way down.
TEST_F(PassAndTrap, AReceiverUnderADroppingBallTakesItOnHisChest) {
    const struct {
        const char* what;
        float ahead, side;  // where the ball is, from him (he faces -z): in front, to his left
        float height, fall; // its height and its vertical speed
    } cases[] = {
        {"dropping steeply", 20.0f, 0.0f, 130.0f, -8.0f},
        {"dropping slower, half to his side", 16.0f, 6.0f, 100.0f, -4.0f},
        {"near the top of a bounce, a little to his right", 24.0f, -8.0f, 40.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        MatchPlayer& b = g_men[1];
        AI::BALL_placeAt(Vector3{c.side, c.height, -c.ahead}, false);
        AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, c.fall, -0.2f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
        Vector3 atContact;
        AI::BALL_getPredictedPos(8, true, &atContact);
        ASSERT_GT(atContact.y, 32.0f) << "the ball is still high when a touch would meet it";
        AI::TRAP_startStand(&b, 0);
        ASSERT_EQ(b.state, 28);
        AI::BALLCONTROL_steerReceiver(&b);
        ASSERT_TRUE(AI::TRAP_choose(&b)) << "a first touch meets the ball";
        const Animation::Sequence* s = AI::PLAYER_animController(&b)->GetCurrentSequence();
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->Name(), "S_TRAP_TIGHT_CP");
        EXPECT_TRUE(AI::TRAP_isContactStarted(&b));
        TearDown();
    }
}
