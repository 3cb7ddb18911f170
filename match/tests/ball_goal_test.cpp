#include <cmath>

#include "match/tests/ball_fixture.h"

namespace {

using namespace ball_test;

using BallGoalTest = BallTest;

float HL() {
    return AI::FIELD_get().halfLength;
}

// Walks the ball until a condition on its step flags holds; returns the tick or -1.
template <class F> int walkUntil(BallTest* t, F&& cond, int limit = 400) {
    for (int i = 1; i <= limit; ++i) {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        if (cond(AI::BALL_get().stepFlags)) return i;
    }
    (void)t;
    return -1;
}

std::vector<int> only(std::initializer_list<int> ids) {
    std::vector<int> out;
    for (const Posted& p : posted())
        for (int id : ids)
            if (p.id == id) out.push_back(id);
    return out;
}

// A shot along the ground into the middle of the goal: the goal is decided as it crosses the
// mouth, the back net catches it, and the ball is out of play with the goal flag.
TEST_F(BallGoalTest, ShotIntoTheGoalIsAGoalAndEndsInTheNet) {
    AI::BALL_setLastToucher(nullptr);
    launch({0, 0, HL() - 600}, {0, 0, 18.0f});
    ball().lastKicker = player(0); // team 0 attacks +z: not an own goal
    Vector3 p;
    AI::BALL_getPredictedPos(200, true, &p);
    const AI::BallPath& path = ball().path;
    ASSERT_GE(path.events[AI::BPE_GOAL], 0);
    uint32_t f = 0;
    int offset = 0;
    ASSERT_TRUE(AI::BALL_getPathEvent(path.events[AI::BPE_GOAL], &p, &offset, &f));
    EXPECT_EQ(f & 0x30u, 0x30u);
    EXPECT_GT(p.z, HL() + AI::BALL_getRadius());
    EXPECT_TRUE(AI::BALLPATH_isGoalPredicted());

    const int inNet = walkUntil(this, [](uint32_t fl) { return (fl & AI::BPF_IN_NET) != 0; });
    ASSERT_GT(inNet, 0);
    EXPECT_TRUE(ball().stepFlags & 0x80000u) << "caught by the back net from inside";
    EXPECT_EQ(ball().netState, 2);
    EXPECT_EQ(ball().netContactKind, 4);
    EXPECT_TRUE(ball().flags & AI::BALLF_OUT);
    EXPECT_TRUE(ball().flags & AI::BALLF_GOAL);
    EXPECT_FALSE(ball().flags & AI::BALLF_OWN_GOAL);
    // The first net contact posts 69 and 70 once; leaving play posts 61.
    step(30);
    EXPECT_EQ(only({69, 70}), (std::vector<int>{69, 70}));
    EXPECT_FALSE(only({61}).empty());
    // The net holds the ball behind the line.
    EXPECT_GT(ball().position.z, HL());
    EXPECT_LT(ball().position.z, HL() + 130.0f);
}

TEST_F(BallGoalTest, ShotIntoTheOwnGoalSetsTheOwnGoalFlag) {
    launch({0, 0, HL() - 600}, {0, 0, 18.0f});
    ball().lastKicker = player(2); // team 1 attacks -z
    Vector3 p;
    AI::BALL_getPredictedPos(200, true, &p);
    ASSERT_GE(ball().path.events[AI::BPE_GOAL], 0);
    EXPECT_TRUE(ball().flags & AI::BALLF_OWN_GOAL);
}

// Posts and crossbar: the ball comes back at half its speed, loses its side spin at a post,
// posts its event, and the next touch is marked as after a frame hit.
TEST_F(BallGoalTest, PostAndCrossbarReturnTheBallAtHalfSpeed) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    struct Case {
        const char* name;
        Vector3 from, velocity;
        uint32_t flag;
        int event;
    } cases[] = {
        {"post",
         {g.goalHalfWidth + g.postThickness / 2, 0, HL() - 200},
         {0, 0, 15.0f},
         AI::BPF_POST,
         65},
        {"crossbar", {0, 135.0f, HL() - 40}, {0, 0.4f, 20.0f}, AI::BPF_CROSSBAR, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.from, c.velocity, 0.01f);
        ball().possessionTeam = 1;
        const int hit = walkUntil(this, [&](uint32_t f) { return (f & c.flag) != 0; });
        ASSERT_GT(hit, 0);
        EXPECT_GE(ball().path.events[AI::BPE_FRAME], 0);
        EXPECT_LT(ball().path.events[AI::BPE_GOAL], 0);
        EXPECT_EQ(ball().comingTouchKind, 64);
        const std::vector<int> ev = only({65, 66});
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0], c.event);
        for (const Posted& p : posted())
            if (p.id == c.event) {
                EXPECT_EQ(p.word(16), 1) << "side last in possession";
            }
        // Next tick: moving back towards the pitch at about half the speed it came with.
        step();
        EXPECT_LT(ball().velocity.z, 0.0f);
        EXPECT_NEAR(std::fabs(ball().velocity.z), 0.5f * c.velocity.z, 0.25f * c.velocity.z);
        if (c.flag == AI::BPF_POST) {
            EXPECT_EQ(ball().path.spin, 0.0f);
        }
    }
}

// A ball that drops onto the crossbar, or runs along it slowly, rolls off the round bar to one
// side and falls: it never comes to rest balanced on top of it, wherever it lands on the bar.
TEST_F(BallGoalTest, ABallNeverRestsOnTheCrossbar) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    const float barZ = HL() - g.postThickness / 2;
    struct Case {
        const char* name;
        float dz, vz;
    } cases[] = {
        {"dropped dead centre", 0.0f, 0.0f},
        {"dropped a little on the pitch side", -0.5f, 0.0f},
        {"dropped a little on the net side", 0.5f, 0.0f},
        {"creeping towards the net", 0.0f, 0.05f},
        {"creeping towards the pitch", 0.0f, -0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch({30.0f, g.crossbarHeight + 60.0f, barZ + c.dz}, {0.0f, 0.0f, c.vz});
        ball().possessionTeam = 1;
        int above = 0;
        for (int i = 0; i < 600; ++i) {
            step();
            above += ball().position.y > g.crossbarHeight;
        }
        EXPECT_LT(above, 200) << "steps above the bar";
        EXPECT_LT(ball().position.y, g.crossbarHeight);
    }
}

// The goal decision: a goal unless the flight struck the stadium earlier, or the ball had been out
// for 10 steps or more; a goal is decided once.
TEST_F(BallGoalTest, GoalDecisionRules) {
    struct Case {
        int stadium, out, goal;
        bool scores;
    } cases[] = {
        {-1, -1, -1, true},  {50, -1, -1, false}, {51, -1, -1, true},
        {-1, 40, -1, false}, {-1, 41, -1, true},  {-1, -1, 30, false},
    };
    for (const Case& c : cases) {
        AI::BallPath& path = ball().path;
        AI::BALLPATH_clear(&path);
        path.step = 50;
        path.events[AI::BPE_STADIUM] = static_cast<int16_t>(c.stadium);
        path.events[AI::BPE_OUT] = static_cast<int16_t>(c.out);
        path.events[AI::BPE_GOAL] = static_cast<int16_t>(c.goal);
        AI::BallPathEntry e{};
        AI::BALL_decideGoal(&ball(), &path, &e);
        EXPECT_EQ((e.flags & 0x30u) == 0x30u, c.scores)
            << "stadium " << c.stadium << " out " << c.out << " goal " << c.goal;
        if (c.scores) {
            EXPECT_EQ(path.events[AI::BPE_GOAL], 50);
        }
    }
}

// The stadium beyond the lines: a ball lofted over the goal strikes a wall behind it, comes back
// off it with the wall's restitution and records the stadium step (which rules out a goal).
TEST_F(BallGoalTest, BallStrikesTheStadiumBeyondTheLine) {
    const float z = HL() + 400.0f;
    static AI::BallCollisionTriangle tris[1];
    tris[0] = {{-3000, -10, z}, {3000, -10, z}, {0, 3000, z}, {0, 0, -1}};
    static AI::BallCollisionObject wall;
    wall = {{-3000, -10, z - 1}, {3000, 3000, z + 1}, tris, 1};
    AI::BALL_setCollisionGeometry(&wall, 1);
    launch({0, 0, HL() - 300}, {0, 12.0f, 22.0f});
    const int hit = walkUntil(this, [](uint32_t f) { return (f & AI::BPF_OBSTACLE) != 0; });
    ASSERT_GT(hit, 0);
    EXPECT_GE(ball().path.events[AI::BPE_STADIUM], 0);
    EXPECT_LE(ball().position.z + AI::BALL_getRadius(), z + 0.01f);
    step();
    EXPECT_LT(ball().velocity.z, 0.0f);
    EXPECT_LT(ball().path.events[AI::BPE_GOAL], 0);
}

// A ball touching the outside of the side net is out of play, never a goal.
TEST_F(BallGoalTest, OutsideOfTheSideNetIsOutOfPlay) {
    launch({240, 0, HL() - 20}, {-3.0f, 0, 6.0f});
    const int hit = walkUntil(this, [](uint32_t f) { return (f & 0x600000u) != 0; });
    ASSERT_GT(hit, 0);
    EXPECT_TRUE(ball().flags & AI::BALLF_OUT);
    EXPECT_FALSE(ball().flags & AI::BALLF_GOAL);
    EXPECT_LT(ball().path.events[AI::BPE_GOAL], 0);
    EXPECT_GT(ball().position.x, 0.0f);
}

class InvisibleWallTest : public BallTest {
  protected:
    void ExtraSettings() override {
        SettingsDatabase::Instance().SetInt("AI_UNLOCK/INVISIBLE_WALLS", 1);
    }
};

// With the invisible walls a ball at the touch line comes back at 0.75 of its speed across,
// keeping its speed along.
TEST_F(InvisibleWallTest, TouchLineWallReturnsTheBall) {
    const float hw = AI::FIELD_get().halfWidth;
    launch({hw - 100, 0, 0}, {12.0f, 0, 4.0f});
    const int hit = walkUntil(this, [](uint32_t f) { return (f & AI::BPF_INVISIBLE_WALL) != 0; });
    ASSERT_GT(hit, 0);
    EXPECT_TRUE(ball().flags & AI::BALLF_WALL);
    EXPECT_EQ(only({67}).size(), 1u);
    step();
    EXPECT_LT(ball().velocity.x, 0.0f);
    EXPECT_NEAR(-ball().velocity.x / ball().velocity.z, 0.75f * 12.0f / 4.0f, 0.1f);
    EXPECT_LT(ball().position.x, hw);
}

} // namespace

namespace {

// A ball that lies wholly outside the pitch is out of play even when it never crossed a line (it
// was put into play from beyond it, as a throw that never came in is); one just inside is not.
TEST_F(BallGoalTest, BallOutsideThePitchIsNeverInPlay) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float r = AI::BALL_getRadius();
    struct Case {
        Vector3 from, velocity;
        bool out;
    } cases[] = {
        {{f.halfWidth + 300, 0, 500}, {4.0f, 0, 0}, true},    // rolling on away from the line
        {{-f.halfWidth - 400, 0, -900}, {0, 0, 1.0f}, true},  // along the line, far outside
        {{600, 0, -HL() - 200}, {2.0f, 0, 0}, true},          // behind the goal line, wide
        {{f.halfWidth - 2 * r, 0, 500}, {0, 0, 1.0f}, false}, // just inside the touchline
        {{600, 0, HL() - 2 * r}, {2.0f, 0, 0}, false},        // just inside the goal line
    };
    for (const Case& c : cases) {
        AI::BALL_get().flags &= ~AI::BALLF_OUT;
        launch(c.from, c.velocity);
        step(2);
        EXPECT_EQ((ball().flags & AI::BALLF_OUT) != 0, c.out)
            << "from " << c.from.x << " " << c.from.z;
    }
}

} // namespace
