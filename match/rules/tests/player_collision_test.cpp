#include "match/rules/player_collision.h"

#include "match/environment_collision.h"
#include "match/rules/tests/rules_fixture.h"
#include "platform/mem/mem.h"
#include "tools/lib/coll_writer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace rules_test {

class PlayerCollisionTest : public RulesTest {
  protected:
    void SetUp() override {
        RulesTest::SetUp();
        AI::FIELD_buildBoundarySegments(false);
        AI::MATCH_state().tick = 100;
        for (auto& side : men)
            for (AI::MatchPlayer& p : side) {
                p.solidBody = 1;
                p.body.position.x += 5000.0f; // far from each other's pushes below
            }
    }
    // A fresh start with one man of each side alone together, `gap` apart along x.
    std::pair<AI::MatchPlayer*, AI::MatchPlayer*> freshPair(float gap) {
        TearDown();
        SetUp();
        AI::MatchPlayer* a = man(0, 5);
        AI::MatchPlayer* b = man(1, 5);
        a->body.position = {0, 0, 0};
        b->body.position = {gap, 0, 0};
        return {a, b};
    }
};

// Two bodies overlapping by 10: both move 5 apart, or the one whose push-apart is on moves 10.
TEST_F(PlayerCollisionTest, OverlappingPlayersArePushedApart) {
    struct Case {
        bool secondOn;
        float firstMoves, secondMoves;
    } cases[] = {{true, 5.0f, 5.0f}, {false, 10.0f, 0.0f}};
    for (const Case& c : cases) {
        const auto [a, b] = freshPair(2 * AI::PLAYER_BODY_RADIUS - 10.0f);
        if (!c.secondOn) AI::PLAYER_setCollisionOff(b, -1);
        AI::PLAYER_collidePlayers(a);
        EXPECT_FLOAT_EQ(a->body.position.x, -c.firstMoves);
        EXPECT_FLOAT_EQ(b->body.position.x, 2 * AI::PLAYER_BODY_RADIUS - 10.0f + c.secondMoves);
        // Once apart, the other's own check moves nobody this tick.
        const Vector3 before = b->body.position;
        AI::PLAYER_collidePlayers(b);
        EXPECT_FLOAT_EQ(b->body.position.x, before.x);
    }
}

// Out of the nets, off the invisible walls when they are on, and a keeper holding the ball
// keeps it off his area's lines.
TEST_F(PlayerCollisionTest, PlayersAreHeldOutOfTheNetsAndInsideTheWalls) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::MatchPlayer* p = man(0, 5);
    // Just behind the +z goal line inside the net, 20 from its side netting.
    p->body.position = {f.goalHalfWidth - 20.0f, 0, f.halfLength + 60.0f};
    AI::PLAYER_collideEnvironment(p);
    EXPECT_FLOAT_EQ(p->body.position.x, f.goalHalfWidth - 48.0f);
    // Invisible walls: 10 inside a touchline is pushed to 48 inside.
    AI::FIELD_buildBoundarySegments(true);
    p->body.position = {f.halfWidth - 10.0f, 0, 0};
    AI::PLAYER_collideEnvironment(p);
    EXPECT_FLOAT_EQ(p->body.position.x, f.halfWidth - 48.0f);
    // The keeper with the ball 3 inside his area's front line moves 5 back.
    AI::MatchPlayer* keeper = man(0, 0);
    const float line = f.halfLength - 864.0f;
    keeper->body.position = {0, 0, -line - 10.0f};
    AI::BALL_placeAt({0, 0, -line - 3.0f}, false);
    AI::BALL_get().owner = keeper;
    AI::PLAYER_collideEnvironment(keeper);
    EXPECT_FLOAT_EQ(keeper->body.position.z, -line - 15.0f);
}

// What keeps a man on the pitch side of a net or a board never keeps one who has got past it off
// the pitch: he is pushed back towards the pitch, never further from it.
TEST_F(PlayerCollisionTest, NobodyIsPushedFurtherOffThePitch) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float back = f.halfLength + 120.0f; // the back netting of the +z goal
    const float board = f.halfWidth + 240.0f; // a board 8 thick beyond the touch line at +x
    // The stadium's segments are kept in the memory classes.
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(8 << 20), 0);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(Tools::buildCollisionFile(
        {Tools::makeCollisionBox({board, 0, -1000}, {board + 8.0f, 52, 1000})}, &image, &error))
        << error;
    ASSERT_EQ(AI::FIELD_setCollisionImage(image.data(), image.size()), AI::COLL_OK);
    struct Case {
        const char* what;
        Vector3 at, expected;
    } cases[] = {
        {"in the goal, 20 short of the back netting", {0, 0, back - 20.0f}, {0, 0, back - 48.0f}},
        {"behind the goal, 20 from the back netting", {0, 0, back + 20.0f}, {0, 0, back + 20.0f}},
        {"in front of the board", {board - 20.0f, 0, 0}, {board - 48.0f, 0, 0}},
        {"beyond the board", {board + 8.0f + 20.0f, 0, 0}, {board + 8.0f + 20.0f, 0, 0}},
    };
    AI::MatchPlayer* p = man(0, 5);
    for (const Case& c : cases) {
        p->body.position = c.at;
        AI::PLAYER_collideEnvironment(p);
        EXPECT_FLOAT_EQ(p->body.position.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ(p->body.position.z, c.expected.z) << c.what;
    }
    AI::FIELD_shutdownCollision();
    MEM_reset();
}

// The check is skipped for a few ticks only while the nearest other player was more than 144
// away: at exactly 144 the next tick still pushes; and a body just past touching distance is
// left alone while one just inside it is pushed.
TEST_F(PlayerCollisionTest, NearestDistanceDecidesTheNextChecks) {
    const float reach = 2 * AI::PLAYER_BODY_RADIUS;
    struct Case {
        float firstGap; // tick 100
        float gap;      // tick 101
        bool pushed;
    } cases[] = {
        {144.0f, reach - 10.0f, true},    {144.01f, reach - 10.0f, false},
        {200.0f, reach - 0.01f, false},   {100.0f, reach - 0.01f, true},
        {100.0f, reach * 1.0005f, false}, {100.0f, reach, false},
    };
    for (const Case& c : cases) {
        const auto [a, b] = freshPair(c.firstGap);
        AI::PLAYER_collidePlayers(a);
        EXPECT_EQ(a->body.position.x, 0.0f);
        AI::MATCH_state().tick = 101;
        b->body.position = {c.gap, 0, 0};
        AI::PLAYER_collidePlayers(a);
        EXPECT_EQ(a->body.position.x < 0.0f, c.pushed) << c.firstGap << " then " << c.gap;
    }
}

// A man behind the goal line beside the goal, sent to a post in front of it (a corner's
// goal-line guard), goes round the frame onto the pitch and reaches his post: heading straight
// at it, a match's guard stood pressed against the outside of the side netting, off the pitch,
// for as long as the target held.
TEST_F(PlayerCollisionTest, AManBehindTheGoalGoesRoundTheNetToAPostInFront) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3 post{f.goalHalfWidth + 8.0f, 0, -(f.halfLength - 8.0f)};
    for (const float x : {570.0f, 260.0f, -400.0f}) {
        AI::MatchPlayer* p = man(0, 5);
        p->body.position = {x, 0, -(f.halfLength + 90.0f)};
        const Vector3 target{x < 0.0f ? -post.x : post.x, 0, post.z};
        for (int step = 0; step < 200; ++step) {
            const Vector3 aim = AI::PLAYER_wayPastGoalFrame(p->body.position, target);
            const float dx = aim.x - p->body.position.x, dz = aim.z - p->body.position.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d > 1.0f) {
                const float s = std::min(d, 12.0f) / d;
                p->body.position.x += dx * s;
                p->body.position.z += dz * s;
            }
            AI::PLAYER_collideEnvironment(p);
        }
        EXPECT_LE(AI::FIELD_distanceBeyondLines(p->body.position), 0.0f) << x;
        EXPECT_LT(AI::GEOM_groundDistance(p->body.position, target), 64.0f) << x;
    }
    // On the pitch, inside the goal, or bound for a spot clear of the goal's width or off the
    // pitch, the way is the target itself.
    const float hl = f.halfLength;
    const Vector3 wide{f.goalHalfWidth + 200.0f, 0, -(hl - 100.0f)};
    const struct {
        Vector3 at, target;
    } straight[] = {{{570.0f, 0, -(hl - 10.0f)}, post},
                    {{0.0f, 0, -(hl + 60.0f)}, post},
                    {{570.0f, 0, -(hl + 90.0f)}, wide},
                    {{570.0f, 0, -(hl + 90.0f)}, {0.0f, 0, -(hl + 40.0f)}}};
    for (const auto& c : straight) {
        const Vector3 way = AI::PLAYER_wayPastGoalFrame(c.at, c.target);
        EXPECT_FLOAT_EQ(way.x, c.target.x);
        EXPECT_FLOAT_EQ(way.z, c.target.z);
    }
}

} // namespace rules_test
