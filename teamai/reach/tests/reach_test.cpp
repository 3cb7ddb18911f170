/*
 * Checks the reach measures, and two neighbouring position helpers, on small scenes built from the
 * position fixture. A test moves the ball or a few players, sets the speed, heading or state that
 * matters, and compares results on both sides of a limit. Scenes change in place between
 * expectations, so a later check depends on the placements made before it.
 */
#include "teamai/reach/reach.h"

#include "teamai/position/run_helpers.h"

#include "match/ball.h"
#include "match/pitch.h"
#include "system/game_maths.h"
#include "teamai/position/tests/position_fixture.h"

namespace {

using namespace position_test;

using ReachTest = PositionTest;

// The limit itself counts as outside: 200 in from a touchline fails at margin 200, and 201 passes.
// A negative margin widens the pitch, so a point 10 beyond the goal line is still inside at -20.
TEST_F(ReachTest, PitchMarginIsStrict) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        Vector3 point;
        float margin;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, 200.0f, true},
        {{f.halfWidth - 200.0f, 0, 0}, 200.0f, false},
        {{f.halfWidth - 201.0f, 0, 0}, 200.0f, true},
        {{0, 0, -f.halfLength + 200.0f}, 200.0f, false},
        {{0, 0, f.halfLength + 10.0f}, -20.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::FIELD_isInsideMargin(c.point, c.margin), c.inside)
            << c.point.x << "," << c.point.z << " margin " << c.margin;
    EXPECT_TRUE(AI::FIELD_isInsideMargin200(Vector3{0, 0, 0}));
}

TEST_F(ReachTest, ThrowTargetsAlongThePitchAreShortForOutfielders) {
    // The throw is measured from the ball, so the centre spot makes the distance to the mate
    // exactly 800 and the heading to him 0.
    AI::BALL_get().position = Vector3{0, 0, 0};
    AI::MatchPlayer* mate = player(0, 6);
    place(mate, 0.0f, 800.0f);
    // 800 along z with max 1000: beyond 0.7 x max for an outfield thrower only.
    EXPECT_FALSE(AI::PASS_isOpenForThrow(player(0, 5), mate, 1000.0f, 100.0f, 0.0f, 0.1f));
    EXPECT_TRUE(AI::PASS_isOpenForThrow(player(0, 0), mate, 1000.0f, 100.0f, 0.0f, 0.1f));
    EXPECT_FALSE(AI::PASS_isOpenForThrow(player(0, 0), mate, 1000.0f, 900.0f, 0.0f, 0.1f));
    // The mate lies a quarter turn from the wanted direction, more than the 0.1 allowed.
    EXPECT_FALSE(AI::PASS_isOpenForThrow(player(0, 0), mate, 1000.0f, 100.0f, 0.25f, 0.1f));
}

TEST_F(ReachTest, DistributionPointsFarOutsideHaveNoReceiver) {
    const float hw = AI::FIELD_get().halfWidth;
    AI::MatchPlayer* mate = player(0, 3);
    // He stands 311 and 309 from the first two points asked about, so what decides is how far the
    // point lies outside the touchline, 161 against 159.
    place(mate, hw - 150.0f, 500.0f);
    EXPECT_EQ(
        AI::TEAM_findDistributionReceiver(player(0, 0), Vector3{hw + 161.0f, 0, 500.0f}, 0, false),
        nullptr);
    EXPECT_EQ(
        AI::TEAM_findDistributionReceiver(player(0, 0), Vector3{hw + 159.0f, 0, 500.0f}, 0, false),
        mate);
    // An opponent strictly nearer takes it; level with the team-mate he does not.
    AI::MatchPlayer* opponent = player(1, 3);
    place(opponent, hw - 140.0f, 500.0f);
    EXPECT_EQ(AI::TEAM_findDistributionReceiver(player(0, 0), Vector3{hw, 0, 500.0f}, 0, false),
              opponent);
    place(opponent, hw - 150.0f, 500.0f);
    EXPECT_EQ(AI::TEAM_findDistributionReceiver(player(0, 0), Vector3{hw, 0, 500.0f}, 0, false),
              mate);
}

TEST_F(ReachTest, FirstToPointWithNobodyUsable) {
    // State 44 rules a player out of the search, so giving it to both teams leaves no candidate.
    // The two brought back below with state 3 are then the only ones in the race.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < team(side).count; ++i)
            player(side, i)->state = 44;
    EXPECT_EQ(AI::CPU_findFirstToPoint(player(0, 5), Vector3{0, 0, 300}), nullptr);
    // A team-mate near the point gets there first; an opponent far quicker takes it.
    AI::MatchPlayer* mate = player(0, 6);
    AI::MatchPlayer* opponent = player(1, 6);
    mate->state = opponent->state = 3;
    place(mate, 0.0f, 200.0f);
    place(opponent, 0.0f, 1500.0f);
    EXPECT_EQ(AI::CPU_findFirstToPoint(player(0, 5), Vector3{0, 0, 300}), mate);
    place(mate, 0.0f, -1500.0f);
    place(opponent, 0.0f, 320.0f);
    EXPECT_EQ(AI::CPU_findFirstToPoint(player(0, 5), Vector3{0, 0, 300}), opponent);
}

TEST_F(ReachTest, LeadPointsStayInsideTheTouchlinesOnly) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchPlayer* passer = player(0, 5);
    AI::MatchPlayer* receiver = player(0, 9);
    // Both stand nearer the touchline than the 800 that lead points must keep from it, so the
    // limit on x is really put to the test.
    place(passer, f.halfWidth - 700.0f, -800.0f);
    place(receiver, f.halfWidth - 500.0f, -400.0f); // wide, in his own half
    receiver->body.speed = 8.0f;
    Vector3 points[9];
    AI::CPU_buildLeadPoints(passer, receiver, 20.0f, points);
    float previous = -1.0f;
    for (const Vector3& p : points) {
        EXPECT_LE(p.x, f.halfWidth - 800.0f);
        EXPECT_GE(p.x, 800.0f - f.halfWidth);
        EXPECT_EQ(p.y, 0.0f);
        // Ordered nearest the receiver first (his own half: he is the reference).
        const float d = AI::GEOM_approxLength2D(p.x - receiver->body.position.x,
                                                p.z - receiver->body.position.z);
        // Compared as whole units with one unit of slack, so nearly equal distances pass in either
        // order. The starting value of -1 lets the first point through.
        EXPECT_GE(int(d), int(previous) - 1);
        previous = d;
    }
    // Beyond his own half no point lies behind him: such points come level with him.
    place(receiver, 0.0f, f.halfLength - 300.0f);
    place(passer, 0.0f, f.halfLength - 1300.0f);
    AI::CPU_buildLeadPoints(passer, receiver, 20.0f, points);
    for (const Vector3& p : points)
        EXPECT_GE(p.z, receiver->body.position.z - 0.01f);
}

} // namespace

namespace {

using namespace position_test;

TEST_F(PositionTest, LeadPointSafetyByTheNearestOpponentsArrival) {
    AI::MatchPlayer* receiver = player(0, 9);
    AI::MatchPlayer* opponent = player(1, 4);
    place(receiver, 0.0f, 500.0f);
    const Vector3 point{0.0f, 0.0f, 700.0f};
    place(opponent, 0.0f, 700.0f + 7.0f * 60.0f); // 60 ticks' run from the point
    struct Case {
        float ticks;
        bool contested, safe;
    } cases[] = {
        {30.0f, false, true},  // he is there 30 ticks before the opponent
        {50.0f, false, false}, // only 10 before: inside the margin of 15
        {50.0f, true, true},   // which is what a contested search looks for
        {30.0f, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::CPU_isLeadPointSafe(receiver, point, c.ticks, 15.0f, c.contested), c.safe)
            << c.ticks << " " << c.contested;
    const float hw = AI::FIELD_get().halfWidth;
    // At 0 ticks the opponent placed above is still at least 60 ticks away, so his arrival is not
    // what refuses this point.
    EXPECT_FALSE(AI::CPU_isLeadPointSafe(receiver, Vector3{hw - 150.0f, 0.0f, 700.0f}, 0.0f, 15.0f,
                                         false)); // within 200 of the touchline
}

TEST_F(PositionTest, CollisionCourseWithTheBallOwner) {
    AI::MatchPlayer* owner = player(0, 7);
    AI::MatchPlayer* p = player(1, 7);
    AI::BALL_get().owner = owner;
    place(owner, 0.0f, 0.0f);
    owner->body.speed = 6.0f;
    owner->body.locomotionHeading = 0.0f; // along +z
    // 200 ahead and 20 to the side, closing at 6 + 4 = 10 units a tick: the gap falls below 160 in
    // about five ticks.
    place(p, 20.0f, 200.0f);
    p->body.speed = 4.0f;
    p->body.locomotionHeading = 0.5f; // towards him
    EXPECT_TRUE(AI::PLAYER_isOnCollisionCourseWithOwner(p));
    p->body.locomotionHeading = 0.0f; // running away as fast: never within 160
    // With equal speed and heading the gap stays as placed, 200 to the side and 200 ahead. That is
    // the square root of 80000, about 282.84, which the search within 300 reports too.
    place(p, 200.0f, 200.0f);
    p->body.speed = 6.0f;
    EXPECT_FALSE(AI::PLAYER_isOnCollisionCourseWithOwner(p));
    int count = 0;
    const float nearest = AI::TEAM_findPlayersWithin(p, 300.0f, nullptr, nullptr, &count);
    EXPECT_EQ(count, 1); // the owner, 283 away
    EXPECT_NEAR(nearest, 282.84f, 0.01f);
}

} // namespace
