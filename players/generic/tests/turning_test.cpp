// Turning with the stick: when a standing, jogging or sprinting turn clip is chosen over a
// gradual turn, which variant, the strafe sets, and how fast speed may change through steering.
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/instances/move_group_instance.h"
#include "match/controller_record.h"
#include "match/match_hooks.h"
#include "players/generic/turning.h"
#include "players/tests/state_fixture.h"

namespace {

class TurningTest : public state_test::StateTest {
  protected:
    // A move group instance facing +z, travelling along the facing at the speed.
    Animation::SequenceInstanceRef group(float speed) {
        Animation::SequenceInstanceRef inst = Animation::MakeInstance<Animation::MoveGroupInstance>(
            AI::PLAYER_moveGroups().phase, 0.0f, speed, 0.0f);
        auto* mg = static_cast<Animation::MoveGroupInstance*>(inst.Get());
        mg->SetFacing(0.0f);
        mg->SetTravelDirection(0.0f);
        mg->SetSpeed(speed);
        return inst;
    }
    const char* steer(float speed, float heading, float wanted, float* newSpeed = nullptr) {
        Animation::SequenceInstanceRef inst = group(speed);
        auto* mg = static_cast<Animation::MoveGroupInstance*>(inst.Get());
        const Animation::ClipSequence* clip = nullptr;
        float facing = 0.0f;
        AI::TURN_steerRun(man(0, 5), mg, heading, wanted, false, &clip, &facing);
        if (newSpeed) *newSpeed = mg->Speed();
        return clip ? clip->Name() : nullptr;
    }
};

TEST_F(TurningTest, TheTurnSetsAreLoaded) {
    AI::LoadTurnAnimations();
    for (int i = 0; i < AI::TURNSET_COUNT; ++i) {
        const AI::TurnSet& set = AI::TURN_set(i);
        ASSERT_NE(set.sequence, nullptr) << i;
        EXPECT_EQ(set.sequence->GetVariantCount(), 3) << i;
    }
    EXPECT_FLOAT_EQ(AI::TURN_set(AI::TURNSET_STRAFE_BACKPEDAL).travel, 0.5f);
    EXPECT_FLOAT_EQ(AI::TURN_set(AI::TURNSET_STAND).travel, 0.0f);
}

TEST_F(TurningTest, ClipOrGradualTurnBySpeedAndAngle) {
    AI::LoadTurnAnimations();
    man(0, 5)->body.maxSpeed = 9.5f;
    struct Case {
        float speed, heading;
        const char* clip; // null: a gradual turn
    } cases[] = {
        {0.0f, 0.2f, "0SP_FWD_TURN"}, // standing, a fifth of a turn: the quarter turn
        {0.0f, -0.24f, "0SP_FWD_TURN_L90"},
        {0.0f, 0.5f - 0.01f, "0SP_FWD_TURN_180"},
        {0.0f, 0.15f, nullptr},             // standing, not enough to need a clip
        {9.0f, 0.25f, "9SP_FWD_TURN"},      // sprinting
        {8.0f, 0.25f, nullptr},             // exactly 8: neither a jog nor a sprint turn
        {5.0f, -0.25f, "7SP_FWD_TURN_L90"}, // jogging
        {5.0f, 0.1f, nullptr},              // a small change at a jog
    };
    for (const Case& c : cases) {
        const char* got = steer(c.speed, c.heading, c.speed);
        if (c.clip)
            EXPECT_STREQ(got, c.clip) << c.speed << " " << c.heading;
        else
            EXPECT_EQ(got, nullptr) << c.speed << " " << c.heading << " " << (got ? got : "");
    }
}

TEST_F(TurningTest, SpeedChangesAtMostPointFourUpAndPointTwoDown) {
    AI::LoadTurnAnimations();
    float v = 0.0f;
    steer(3.0f, 0.0f, 9.0f, &v);
    EXPECT_NEAR(v, 3.4f, 1e-4f);
    steer(7.0f, 0.0f, 0.0f, &v);
    EXPECT_NEAR(v, 6.8f, 1e-4f);
    steer(5.0f, 0.0f, 5.1f, &v);
    EXPECT_NEAR(v, 5.1f, 1e-4f);
}

TEST_F(TurningTest, StrafeSetFollowsFacingAgainstTravel) {
    struct Case {
        float travel;
        int set;
    } cases[] = {{0.0f, 0}, {0.1f, 0}, {0.45f, 1}, {-0.45f, 1}, {-0.25f, 2}, {0.25f, 3}};
    for (const Case& c : cases) {
        Animation::SequenceInstanceRef inst = group(4.0f);
        auto* mg = static_cast<Animation::MoveGroupInstance*>(inst.Get());
        mg->SetTravelDirection(c.travel);
        EXPECT_EQ(AI::TURN_strafeSetIndex(mg), c.set) << c.travel;
    }
}

TEST_F(TurningTest, DefenderNearAFreeKickIsTurnedAwayOrStopped) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_FREE_KICK;
    ms.restartSide = 0;
    ms.restartPoint[0] = 0.0f;
    ms.restartPoint[2] = 500.0f;
    AI::MatchPlayer* d = man(1, 5);
    d->body.position = Vector3{0.0f, 0.0f, 0.0f}; // 500 from the spot, inside 576
    float heading = 0.0f, speed = 7.0f;           // straight at it
    AI::PLAYER_avoidRestartArea(d, &heading, &speed);
    EXPECT_EQ(speed, 0.0f);
    heading = 0.2f;
    speed = 7.0f;
    AI::PLAYER_avoidRestartArea(d, &heading, &speed);
    EXPECT_NEAR(heading, 0.3125f, 1e-5f);
    EXPECT_EQ(speed, 7.0f);
    // The kicking side is not held off.
    heading = 0.0f;
    AI::PLAYER_avoidRestartArea(man(0, 5), &heading, &speed);
    EXPECT_EQ(speed, 7.0f);
}

AI::ControllerRecord g_turnPad;

// A person jogging up the pitch pushes the stick to the side or back: a turn clip may take him
// round, and he then runs the new way; he never keeps turning on the spot.
TEST_F(TurningTest, AJogTurnLeavesThePersonRunningTheWayTheStickPoints) {
    AI::LoadTurnAnimations();
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::BALL_placeAt(Vector3{-2000.0f, 0.0f, -2000.0f}, false);
    for (float turn : {0.25f, -0.25f, 0.5f, 0.3f}) {
        SCOPED_TRACE(turn);
        AI::MatchPlayer* p = man(0, 5);
        AI::PLAYER_setState(p, 3, false, 0, 0);
        p->body.position = Vector3{0.0f, 0.0f, -1200.0f};
        if (Animation::PlayerController* c = AI::PLAYER_animController(p))
            c->SetPosition(p->body.position);
        g_turnPad = AI::ControllerRecord{};
        g_turnPad.player = p;
        g_turnPad.magnitude = 1.0f;
        g_turnPad.direction = 0.0f;
        p->controller = &g_turnPad;
        for (int i = 0; i < 80; ++i)
            step();
        const Animation::PlayerController* c = AI::PLAYER_animController(p);
        if (!c) break;
        EXPECT_GT(c->GetSpeed(), 3.0f) << "not jogging before the turn";
        g_turnPad.direction = turn;
        for (int i = 0; i < 90; ++i)
            step();
        // Running the new way: travel within 30 degrees of the stick, and the last second's
        // ground covered along it.
        const Vector3 before = p->body.position;
        for (int i = 0; i < 50; ++i)
            step();
        const float dx = p->body.position.x - before.x, dz = p->body.position.z - before.z;
        const float along = dx * std::sin(turn * 6.2831853f) + dz * std::cos(turn * 6.2831853f);
        EXPECT_LT(std::fabs(std::remainder(c->GetTravelDirection() - turn, 1.0f)), 1.0f / 12.0f);
        EXPECT_GT(along, 150.0f) << (c->GetCurrentSequence() ? c->GetCurrentSequence()->Name()
                                                             : "(none)");
        p->controller = nullptr;
    }
}

} // namespace
