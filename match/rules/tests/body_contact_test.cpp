#include "match/rules/body_contact.h"

#include <cmath>

#include "match/rules/tests/rules_fixture.h"

namespace rules_test {

namespace {

// Standing figures: bones at fixed heights above the player's position (arms out to the sides).
Matrix44 gBones[22][AI::BODY_BONES];

void standAt(int handle, const Vector3& at) {
    static const float kBone[AI::BODY_BONES][3] = {
        {0, 0, 0},    {0, 48, 0},   {0, 60, 0},   {0, 72, 0},   {0, 84, 0},   {0, 96, 0},
        {0, 80, 0},   {10, 80, 0},  {14, 80, 0},  {18, 70, 0},  {20, 62, 0},  {22, 55, 0},
        {-10, 80, 0}, {-14, 80, 0}, {-18, 70, 0}, {-20, 62, 0}, {-20, 60, 0}, {-22, 55, 0},
        {6, 26, 0},   {6, 4, 0},    {6, 1, 8},    {6, 1, 14},   {-6, 26, 0},  {-6, 4, 0},
        {-6, 1, 8},   {-6, 1, 14},
    };
    for (int b = 0; b < AI::BODY_BONES; ++b) {
        Matrix44& m = gBones[handle][b];
        m = Matrix44{};
        for (int i = 0; i < 4; ++i)
            m.m[i][i] = 1.0f;
        m.m[3][0] = at.x + kBone[b][0];
        m.m[3][1] = at.y + kBone[b][1];
        m.m[3][2] = at.z + kBone[b][2];
    }
}

bool boneSource(const AI::MatchPlayer* player, const Matrix44** current,
                const Matrix44** previous) {
    const int h = AI::REF_handleOf(player);
    if (h < 0 || h >= 22) return false;
    *current = gBones[h];
    *previous = nullptr;
    return true;
}

} // namespace

class BodyContactTest : public RulesTest {
  protected:
    void SetUp() override {
        RulesTest::SetUp();
        AI::BODY_resetForMatch();
        AI::BODY_setBoneSource(&boneSource);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                standAt(side * 11 + i, men[side][i].body.position);
        // A match whose hand-ball coin came up true.
        for (uint32_t seed = 1; !AI::REF_handBallCoin(); ++seed) {
            GAMERAND_seed(seed);
            AI::REF_initBadDecisions();
        }
        AI::MATCH_state().tick = 1000;
    }
    void TearDown() override {
        AI::BODY_setBoneSource(nullptr);
        RulesTest::TearDown();
    }
};

TEST_F(BodyContactTest, CapsulesAndReach) {
    // Two players standing 10 apart touch with their bodies; 100 apart they do not.
    standAt(0, {0, 0, 0});
    standAt(11, {0, 0, 10});
    EXPECT_TRUE(AI::BODY_capsulesTouch(gBones[0], 1, gBones[11], 1));
    standAt(11, {0, 0, 100});
    EXPECT_FALSE(AI::BODY_capsulesTouch(gBones[0], 1, gBones[11], 1));
    EXPECT_FALSE(AI::BODY_capsulesTouch(gBones[0], 15, gBones[11], 1)) << "no capsule";
    // Reach: a goalkeeper always reaches 144; an outfield player less with height.
    EXPECT_FLOAT_EQ(AI::BALL_reachRadius(man(0, 0), 70.0f), 144.0f);
    EXPECT_FLOAT_EQ(AI::BALL_reachRadius(man(0, 5), 0.0f), 144.0f);
    EXPECT_FLOAT_EQ(AI::BALL_reachRadius(man(0, 5), 72.0f), 48.0f);
    // A ball 150 away and 200 high is never touched.
    AI::BallState& ball = AI::BALL_get();
    const Vector3 at = man(0, 5)->body.position;
    ball.previousPosition = ball.position = {at.x + 150.0f, 200.0f, at.z};
    EXPECT_FALSE(AI::BALL_tryPlayerContact(man(0, 5), false));
}

// The ball against the capsules: the deepest contact wins and the ball is pushed out.
TEST_F(BodyContactTest, BallTouchesTheRightBodyPart) {
    AI::BallState& ball = AI::BALL_get();
    const Vector3 at = man(0, 5)->body.position;
    struct Case {
        Vector3 from, to; // ball underside, relative to the player
        int capsule;
    } cases[] = {
        {{-40, 60, 0}, {-1, 60, 0}, 1},  // into the trunk
        {{60, 50, 0}, {21, 50, 0}, 4},   // onto the right forearm
        {{0, 90, -40}, {0, 86, -4}, 0},  // a header
        {{100, 60, 0}, {80, 60, 0}, -1}, // short of him
    };
    for (const Case& c : cases) {
        AI::BODY_resetForMatch();
        ball.previousPosition = {at.x + c.from.x, c.from.y, at.z + c.from.z};
        ball.position = {at.x + c.to.x, c.to.y, at.z + c.to.z};
        int capsule = -1;
        Vector3 point{};
        EXPECT_EQ(AI::BODY_findBallContact(man(0, 5), false, &point, &capsule), c.capsule >= 0);
        EXPECT_EQ(capsule, c.capsule) << c.to.x << " " << c.to.y;
    }
}

// A forearm touch is a hand ball only when the ball had been on its way long enough and was
// deflected, and the report is given only where the rules allow it.
TEST_F(BodyContactTest, HandBalls) {
    struct Case {
        const char* what;
        int capsule;
        float turns;
        int pathTicks;
        int kindBefore;
        int state;
        bool handBall;
    } cases[] = {
        {"3 ticks after the kick", 4, 0.2f, 3, 0x80, 0, false},
        {"12 ticks, deflected", 4, 0.2f, 12, 0x80, 0, true},
        {"12 ticks, barely deflected", 6, 0.05f, 12, 0x80, 0, false},
        {"not a body touch before, 5 ticks", 6, 0.1f, 5, 0, 0, true},
        {"upper arm", 3, 0.3f, 30, 0x80, 0, false},
        {"trapping", 4, 0.0f, 0, 0x80, 28, true},
    };
    for (const Case& c : cases) {
        man(0, 5)->state = c.state;
        EXPECT_EQ(
            AI::BODY_isHandBallTouch(man(0, 5), c.capsule, c.turns, c.pathTicks, c.kindBefore),
            c.handBall)
            << c.what;
    }
    set("AI_UNLOCK/BEACH_BALL", 1);
    man(0, 5)->state = 0;
    EXPECT_FALSE(AI::BODY_isHandBallTouch(man(0, 5), 4, 0.2f, 12, 0x80));
}

TEST_F(BodyContactTest, HandBallReports) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        int index;
        Vector3 at;
        bool reported;
        bool given;
    } cases[] = {
        {"midfield", 5, {100, 0, 300}, true, true},
        {"own penalty area", 5, {100, 0, -(f.halfLength - 300)}, false, false},
        // Reported, but a foul in an area that is not bookable is not given.
        {"opponents' area", 5, {100, 0, f.halfLength - 300}, true, false},
        {"off the pitch", 5, {f.halfWidth + 50, 0, 300}, false, false},
        {"goalkeeper", 0, {100, 0, 300}, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MatchPlayer* p = man(0, c.index);
        p->body.position = c.at;
        AI::BALL_reportHandBall(p);
        EXPECT_EQ(AI::REF_handBallCount(), c.reported ? 1 : 0) << c.what;
        EXPECT_EQ(posted(59), c.reported) << c.what;
        if (!c.reported) continue;
        EXPECT_EQ(posted(116), !c.given) << c.what;
        if (!c.given) continue;
        // A foul the referee never plays advantage on: awarded as soon as it is given.
        EXPECT_TRUE(posted(115)) << c.what;
        EXPECT_EQ(AI::REF_state().state, 3) << c.what;
        EXPECT_TRUE(AI::REF_decision().handBall) << c.what;
        EXPECT_EQ(AI::MATCH_state().restartSide, 1) << c.what;
    }
    // Without "MAX_HAND_BALLS" a second hand ball is never reported; the setting raises the cap.
    TearDown();
    SetUp();
    man(0, 5)->body.position = {100, 0, 300};
    man(0, 6)->body.position = {200, 0, 300};
    AI::BALL_reportHandBall(man(0, 5));
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::BALL_reportHandBall(man(0, 6));
    EXPECT_EQ(AI::REF_handBallCount(), 1);
    set("MAX_HAND_BALLS", 2);
    AI::BALL_reportHandBall(man(0, 6));
    EXPECT_EQ(AI::REF_handBallCount(), 2);
}

} // namespace rules_test
