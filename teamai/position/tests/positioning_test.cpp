#include <cmath>

#include "match/pitch.h"
#include "teamai/position/run_helpers.h"
#include "teamai/position/tests/position_fixture.h"

namespace {

using namespace position_test;

// Side 0 attacks +z (own goal line at -hl), side 1 attacks -z (own goal line at +hl).
float hl() {
    return AI::FIELD_get().halfLength;
}

TEST_F(PositionTest, JitterFadesInOnlyAwayFromOwnGoal) {
    struct Case {
        float fromGoal, share;
    } cases[] = {{0.0f, 0.0f},    {400.0f, 0.0f},  {719.0f, 0.0f},
                 {1440.0f, 0.5f}, {2160.0f, 1.0f}, {3000.0f, 1.0f}};
    AI::MatchPlayer* p = player(0, 5);
    for (const Case& c : cases) {
        place(p, 0.0f, -hl() + c.fromGoal);
        p->positioning.target = Vector3{300.0f, 0.0f, -hl() + c.fromGoal};
        p->positioning.jitter = Vector3{100.0f, 0.0f, 60.0f};
        AI::POSITIONING_movePlayer(p, 500);
        EXPECT_FLOAT_EQ(p->positioning.moveTarget.x, 300.0f + 100.0f * c.share) << c.fromGoal;
        EXPECT_FLOAT_EQ(p->positioning.moveTarget.z, -hl() + c.fromGoal + 60.0f * c.share)
            << c.fromGoal;
        EXPECT_EQ(p->positioning.moved, 1);
    }
    // A marker or a player stepping up keeps his exact target anywhere.
    place(p, 0.0f, 1000.0f);
    p->positioning.target = Vector3{0.0f, 0.0f, 1200.0f};
    p->positioning.steppingUp = 1;
    AI::POSITIONING_movePlayer(p, 500);
    EXPECT_FLOAT_EQ(p->positioning.moveTarget.x, 0.0f);
}

TEST_F(PositionTest, AttackersStayOnside) {
    const float line = 1500.0f;
    struct Case {
        float z, targetZ, expected;
    } cases[] = {
        {1000.0f, 1800.0f, line - 32.0f}, // beyond the line: brought back 32 inside it
        {1000.0f, 1400.0f, 1400.0f},      // onside already
        {-200.0f, 1800.0f, 1800.0f},      // still in his own half: untouched
    };
    for (const Case& c : cases) {
        AI::MatchPlayer* p = player(0, 9);
        place(p, 0.0f, c.z);
        p->positioning.target = Vector3{0.0f, 0.0f, c.targetZ};
        AI::POSITIONING_keepOnside(0, line);
        EXPECT_FLOAT_EQ(p->positioning.target.z, c.expected) << c.z << " " << c.targetZ;
    }
    // Mirrored for the side attacking -z.
    AI::MatchPlayer* q = player(1, 9);
    place(q, 0.0f, -1000.0f);
    q->positioning.target = Vector3{0.0f, 0.0f, -1800.0f};
    AI::POSITIONING_keepOnside(1, -line);
    EXPECT_FLOAT_EQ(q->positioning.target.z, -line + 32.0f);
}

// Side 1 defends its goal at +hl against the attacker of side 0.
class MarkingTest : public PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        attacker = player(0, 9);
        marker = player(1, 2);
        place(attacker, 100.0f, hl() - 600.0f);
        marker->role = 3; // a central defender
        place(marker, 150.0f, hl() - 300.0f);
        marker->positioning.shapeTarget = Vector3{150.0f, 0.0f, hl() - 300.0f};
        // Nobody else is free to mark.
        for (int i = 1; i < team(1).count; ++i)
            if (player(1, i) != marker) player(1, i)->state = 26;
        AI::BALL_get().position = Vector3{0.0f, 0.0f, 0.0f};
    }
    AI::MatchPlayer* attacker = nullptr;
    AI::MatchPlayer* marker = nullptr;
};

TEST_F(MarkingTest, DefenderMarksGoalSideOfTheDangerousAttacker) {
    AI::POSITIONING_assignMarkers(1);
    ASSERT_EQ(marker->marking, attacker);
    EXPECT_EQ(attacker->markedBy, marker);
    static constexpr float kDistance[4] = {160.0f, 128.0f, 112.0f, 96.0f};
    const int k = AI::PLAYER_getAttributeClass(marker, AI::ATTR_MARKING);
    EXPECT_FLOAT_EQ(marker->positioning.target.x, 80.0f);
    EXPECT_FLOAT_EQ(marker->positioning.target.z, hl() - 600.0f + kDistance[k]); // goal side
    // Marking speeds by the distance left to the target: a marker within 32 walks.
    struct Case {
        float gap, speed;
    } cases[] = {{20.0f, 1.5f}, {60.0f, 3.0f}, {120.0f, 7.0f}, {200.0f, 8.0f}, {400.0f, 9.0f}};
    for (const Case& c : cases) {
        marker->stamina = 1.0f;
        marker->positioning.target = Vector3{150.0f + c.gap, 0.0f, hl() - 300.0f};
        AI::POSITIONING_movePlayer(marker, -500);
        EXPECT_FLOAT_EQ(marker->positioning.speed, c.speed) << c.gap;
    }
}

TEST_F(MarkingTest, MarkerNeverFollowsBeyondTheBall) {
    AI::BALL_get().position = Vector3{0.0f, 0.0f, hl() - 100.0f};
    AI::POSITIONING_assignMarkers(1);
    ASSERT_EQ(marker->marking, attacker);
    EXPECT_FLOAT_EQ(marker->positioning.target.z, hl() - 288.0f);
}

TEST_F(MarkingTest, LinkEndsWhenItsReasonEnds) {
    AI::POSITIONING_assignMarkers(1);
    ASSERT_EQ(marker->marking, attacker);
    // Still dangerous: the link holds and the target follows him.
    place(attacker, -200.0f, hl() - 700.0f);
    AI::POSITIONING_assignMarkers(1);
    ASSERT_EQ(marker->marking, attacker);
    EXPECT_FLOAT_EQ(marker->positioning.target.x, -160.0f);
    // He drops out of his attacking third: both ends of the link are released.
    place(attacker, 0.0f, 0.0f);
    AI::POSITIONING_assignMarkers(1);
    EXPECT_EQ(marker->marking, nullptr);
    EXPECT_EQ(attacker->markedBy, nullptr);
    // Another attacker comes in: the released defender is free to take him.
    AI::MatchPlayer* other = player(0, 10);
    place(other, 300.0f, hl() - 500.0f);
    AI::POSITIONING_assignMarkers(1);
    EXPECT_EQ(marker->marking, other);
    // A task of his own (pressing) ends the link too.
    marker->positioning.task = 1;
    AI::POSITIONING_assignMarkers(1);
    EXPECT_EQ(marker->marking, nullptr);
    EXPECT_EQ(other->markedBy, nullptr);
}

TEST_F(PositionTest, AtMostThreeCloseDownInTheBox) {
    AI::BallState& ball = AI::BALL_get();
    ball.lastToucher = player(0, 9);
    place(player(0, 9), 0.0f, hl() - 400.0f);
    ball.position = Vector3{0.0f, 0.0f, hl() - 400.0f};
    for (int i = 1; i <= 5; ++i)
        place(player(1, i), -250.0f + 100.0f * float(i), hl() - 250.0f);
    player(1, 1)->positioning.task = 1; // already pressing
    AI::POSITIONING_boxDefence(1);
    int given = 0;
    for (int i = 1; i < team(1).count; ++i)
        given += player(1, i)->positioning.task == 3;
    EXPECT_EQ(given, 3);
    EXPECT_EQ(player(1, 1)->positioning.task, 1);
    EXPECT_EQ(player(1, 5)->positioning.task, 0); // the fourth free one in roster order
}

TEST_F(PositionTest, OffsideTrapStepsTheLineUp) {
    AI::BallState& ball = AI::BALL_get();
    const float line = hl() - 700.0f; // inside side 1's defensive third
    team(1).offsideLineZ = line;
    AI::MatchPlayer* front = player(0, 10);
    place(front, 0.0f, line - 50.0f);
    team(0).mostAdvanced = front;
    ball.owner = player(0, 7);
    ball.position = Vector3{0.0f, 0.0f, 1200.0f};
    place(player(1, 2), -300.0f, line + 10.0f);
    place(player(1, 3), 300.0f, line - 40.0f);
    place(player(1, 4), 600.0f, line + 100.0f); // not on the line
    AI::POSITIONING_offsideTrap(1);
    for (int i : {2, 3}) {
        EXPECT_EQ(player(1, i)->positioning.steppingUp, 1) << i;
        EXPECT_FLOAT_EQ(player(1, i)->positioning.target.z, line - 320.0f) << i;
        EXPECT_FLOAT_EQ(player(1, i)->positioning.target.x, player(1, i)->body.position.x);
    }
    EXPECT_EQ(player(1, 4)->positioning.steppingUp, 0);

    // No trap while the attacker is well behind the line, or the ball is near it.
    struct Case {
        float frontZ, ballZ;
    } off[] = {{line - 200.0f, 1200.0f}, {line - 50.0f, line - 500.0f}, {line - 50.0f, 500.0f}};
    for (const Case& c : off) {
        for (int i = 1; i < team(1).count; ++i)
            player(1, i)->positioning.steppingUp = 0;
        place(front, 0.0f, c.frontZ);
        ball.position = Vector3{0.0f, 0.0f, c.ballZ};
        AI::POSITIONING_offsideTrap(1);
        EXPECT_EQ(player(1, 2)->positioning.steppingUp, 0) << c.frontZ << " " << c.ballZ;
    }
}

TEST_F(PositionTest, NearestPresserClosesTheCarrierDown) {
    AI::BallState& ball = AI::BALL_get();
    AI::MatchPlayer* carrier = player(0, 7);
    place(carrier, 0.0f, 500.0f);
    ball.position = carrier->body.position;
    ball.lastToucher = ball.owner = carrier;
    AI::MatchPlayer* nearMid = player(1, 6);
    AI::MatchPlayer* farMid = player(1, 7);
    nearMid->role = farMid->role = 16;
    place(nearMid, 100.0f, 900.0f);
    place(farMid, -900.0f, 2000.0f);
    AI::POSITIONING_assignPressers();
    EXPECT_EQ(nearMid->positioning.task, 1);
    EXPECT_EQ(farMid->positioning.task, 0);
    EXPECT_LT(nearMid->pressCost, farMid->pressCost);
    // Pressing is done at a jog.
    nearMid->stamina = 1.0f;
    AI::POSITIONING_movePlayer(nearMid, -500);
    EXPECT_FLOAT_EQ(nearMid->positioning.speed, 4.5f);
}

TEST_F(PositionTest, DefendingLineAndSettlingShapeTheSpeed) {
    AI::MatchPlayer* d = player(1, 2);
    d->role = 3;
    d->stamina = 1.0f;
    place(d, 0.0f, 1000.0f);
    d->positioning.target = Vector3{0.0f, 0.0f, -1000.0f}; // far ahead of him
    AI::BALL_get().position = Vector3{0.0f, 0.0f, -1500.0f};
    AI::POSITIONING_movePlayer(d, -500);
    const float free = d->positioning.speed;
    EXPECT_GT(free, 3.0f);
    // Just after his side lost the ball a defender settles at 3 at most.
    AI::POSITIONING_movePlayer(d, -4);
    EXPECT_FLOAT_EQ(d->positioning.speed, 3.0f);
    EXPECT_FLOAT_EQ(d->positioning.turnRate, 0.08f);
}

// Away from the play a player does not chase a target that drifted a little: he stands or walks.
// Near the ball, just after the ball changed sides, far out of his place or with the ball lying
// loose he keeps the pace his line's table gives.
TEST_F(PositionTest, AwayFromThePlayPlayersWalkToSmallShifts) {
    struct Case {
        const char* what;
        int role;    // 3 central defender, 11 central midfielder
        float ballZ; // the ball on the centre line; the player (side 1) stands at z 2000
        float drift; // how far his target lies from him, straight towards his own goal
        int ticks;   // since the ball changed sides (negative: his side defends)
        float atMost, atLeast;
        bool lying = false; // the ball lies loose, nobody on it (else a carrier has it)
    } cases[] = {
        {"defender, drift inside the dead band", 3, -1000.0f, 20.0f, -500, 0.0f, 0.0f},
        {"defender, small drift", 3, -1000.0f, 600.0f, -500, 1.5f, 0.0f},
        {"midfielder, small drift", 11, -1000.0f, 600.0f, 500, 1.5f, 0.0f},
        {"defender, far out of his place", 3, -1000.0f, 3000.0f, -500, 9.0f, 4.5f},
        {"defender near the ball", 3, 1700.0f, 600.0f, -500, 9.0f, 4.5f},
        {"defender just after the ball changed sides", 3, -1000.0f, 600.0f, -40, 9.0f, 3.0f},
        {"defender, small drift, the ball lying loose", 3, -1000.0f, 600.0f, -500, 9.0f, 4.5f,
         true},
    };
    ASSERT_TRUE(loadIni("positioning.ini"));
    AI::POSITIONING_init();
    for (const Case& c : cases) {
        AI::MatchPlayer* p = player(1, 2);
        p->role = c.role;
        p->stamina = 1.0f;
        place(p, 0.0f, 2000.0f);
        p->positioning.target = Vector3{0.0f, 0.0f, 2000.0f + c.drift};
        AI::BALL_get().position = Vector3{0.0f, 0.0f, c.ballZ};
        AI::BALL_get().velocity = Vector3{};
        AI::BALL_get().owner = c.lying ? nullptr : player(0, 7);
        AI::POSITIONING_movePlayer(p, c.ticks);
        EXPECT_LE(p->positioning.speed, c.atMost) << c.what;
        EXPECT_GE(p->positioning.speed, c.atLeast) << c.what;
    }
}

} // namespace

namespace {

using namespace position_test;

bool isSpeedClass(float v) {
    for (float c : {0.0f, 1.5f, 3.0f, 4.5f, 7.0f, 8.0f, 9.0f})
        if (v == c) return true;
    return false;
}

TEST_F(PositionTest, OffBallPlayersHoldTheirShapeInTheStep) {
    AI::BallState& ball = AI::BALL_get();
    AI::MatchPlayer* carrier = player(0, 7);
    place(carrier, 0.0f, -300.0f);
    ball.owner = ball.lastToucher = carrier;
    ball.position = carrier->body.position;
    AI::MATCH_state().tick = 1001;
    AI::TEAMSHAPE_update(AI::PHASE_IN_PLAY, true);
    ASSERT_EQ(AI::SHAPE_getAttackingSide(), 0);
    AI::TEAM_updatePositioning();
    const Vector3* shape = AI::FORMATION_shapePositions(0);
    for (int i = 1; i < team(0).count; ++i) {
        const AI::MatchPlayer* p = player(0, i);
        const AI::PlayerPositioning& ai = p->positioning;
        EXPECT_FLOAT_EQ(ai.shapeTarget.x, shape[p->formationSlot].x) << i;
        EXPECT_FLOAT_EQ(ai.moveTarget.x, ai.shapeTarget.x) << i;
        EXPECT_LE(ai.moveTarget.z, ai.shapeTarget.z) << i; // at most brought back onside
        EXPECT_EQ(ai.moved, 1) << i;
        EXPECT_TRUE(isSpeedClass(ai.speed / ai.jitterFactor)) << i << ": " << ai.speed;
    }
    // The defending side sends exactly one player at the carrier (no second without the keys).
    int pressing = 0;
    for (int i = 1; i < team(1).count; ++i)
        pressing += player(1, i)->positioning.task == 1;
    EXPECT_EQ(pressing, 1);
    // Every twentieth tick one player of one side gets new variety, the same on every run.
    AI::MATCH_state().tick = 1020;
    GAMERAND_seed(99);
    AI::TEAM_updatePositioning();
    int varied = 0;
    Vector3 jitter{};
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < team(side).count; ++i)
            if (player(side, i)->positioning.jitterFactor != 1.0f) {
                ++varied;
                jitter = player(side, i)->positioning.jitter;
            }
    EXPECT_EQ(varied, 1);
    EXPECT_LE(std::fabs(jitter.x), 320.0f);
    EXPECT_LE(std::fabs(jitter.z), 256.0f);
}

// Away from the play (the ball 1280 ahead, his target 400 to the side) a midfielder walks once
// his side is settled. Only the side that has just lost the ball (ticks < 0) keeps the line's
// pace for the transition's 250 steps; the side that has just won it walks up at once.
TEST_F(PositionTest, OnlyTheSideThatLostTheBallKeepsItsPaceAfterTheTurn) {
    ASSERT_TRUE(loadIni("positioning.ini"));
    AI::POSITIONING_init();
    AI::MatchPlayer* p = player(1, 6); // side 1 attacks -z
    p->role = 11;                      // a central midfielder
    struct Case {
        int ticks; // since the ball changed sides: > 0 his side has it, < 0 the other
        float speed;
    } cases[] = {{40, 1.5f}, {300, 1.5f}, {-40, 4.5f}, {-200, 4.5f}, {-300, 1.5f}};
    AI::BallState& ball = AI::BALL_get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        AI::MatchPlayer* owner = c.ticks > 0 ? player(1, 9) : player(0, 9);
        place(owner, 0.0f, -1280.0f);
        ball.position = owner->body.position;
        ball.owner = owner;
        place(p, 0.0f, 0.0f);
        p->positioning.target = Vector3{400.0f, 0.0f, 0.0f};
        AI::POSITIONING_movePlayer(p, c.ticks);
        EXPECT_FLOAT_EQ(p->positioning.speed, c.speed);
    }
}

TEST_F(PositionTest, RoleSwapsAreUndone) {
    AI::MatchPlayer* a = player(0, 5);
    AI::MatchPlayer* b = player(0, 6);
    const int ra = a->role, rb = b->role, sa = a->formationSlot, sb = b->formationSlot;
    ASSERT_EQ(a->role, a->assignedRole);
    AI::TEAM_swapRoles(a, b);
    EXPECT_EQ(a->role, rb);
    EXPECT_EQ(b->formationSlot, sa);
    EXPECT_EQ(a->swapPartner, b);
    AI::TEAM_swapRoles(a, player(0, 7)); // already linked: no second swap
    EXPECT_EQ(a->role, rb);
    AI::TEAM_undoSwaps(team(0));
    EXPECT_EQ(a->role, ra);
    EXPECT_EQ(b->role, rb);
    EXPECT_EQ(a->formationSlot, sa);
    EXPECT_EQ(b->formationSlot, sb);
    EXPECT_EQ(a->swapPartner, nullptr);
    AI::TEAM_swapRoles(player(0, 0), a); // the goalkeeper never swaps
    EXPECT_EQ(a->role, ra);
}

} // namespace
