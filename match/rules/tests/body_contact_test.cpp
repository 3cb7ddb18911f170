#include "match/rules/body_contact.h"

#include <cmath>

#include "match/ball_path.h"
#include "match/ball_possession.h"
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

// What the player states were asked to do (the test's player-state hooks).
struct StateCalls {
    std::vector<const AI::MatchPlayer*> trapped;
    std::vector<std::pair<const AI::MatchPlayer*, int>> knockedOver;
    bool blocking = false;
};
StateCalls gCalls;

void installStateHooks() {
    gCalls = StateCalls{};
    AI::MatchPlayerStateHooks hooks = AI::MATCH_playerStateHooks();
    hooks.startStandingTrap = [](AI::MatchPlayer* p) { gCalls.trapped.push_back(p); };
    hooks.knockOver = [](AI::MatchPlayer* p, int capsule) {
        gCalls.knockedOver.emplace_back(p, capsule);
    };
    hooks.isBlocking = [](const AI::MatchPlayer*) { return gCalls.blocking; };
    AI::MATCH_setPlayerStateHooks(&hooks);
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
        installStateHooks();
        // Players belong to their sides, as in a match: a touch moves the ball's possession.
        AI::BallWorldHooks hooks = AI::BALL_hooks();
        hooks.teamOf = [](const AI::MatchPlayer* p) { return p->side; };
        AI::BALL_setWorldHooks(&hooks);
    }
    void TearDown() override {
        AI::BODY_setBoneSource(nullptr);
        AI::BODY_setDeflection(nullptr);
        RulesTest::TearDown();
    }
    // Moves a player (and his figure) to a point.
    void place(AI::MatchPlayer* p, const Vector3& at) {
        p->body.position = at;
        standAt(p->side * 11 + p->index, at);
    }
    // The ball comes at the player from `from` to `to` (underside, relative to him) this step,
    // struck `pathTicks` ago, after a touch of `kindBefore`.
    void ballAt(const AI::MatchPlayer* p, const Vector3& from, const Vector3& to, int pathTicks,
                int kindBefore = 0x80) {
        AI::BallState& ball = AI::BALL_get();
        const Vector3 at = p->body.position;
        ball.previousPosition = {at.x + from.x, from.y, at.z + from.z};
        ball.position = {at.x + to.x, to.y, at.z + to.z};
        ball.velocity = {to.x - from.x, to.y - from.y, to.z - from.z};
        ball.ticksSinceLaunch = pathTicks;
        ball.touchKind = kindBefore;
    }
    // A shot on the goal side 0 defends (at -z), struck by `shooter`, that reaches the player
    // standing 400 in front of that goal line this step.
    // `across` moves it sideways as much each tick.
    void shotAt(AI::MatchPlayer* p, AI::MatchPlayer* shooter, float across = 0.0f) {
        const float line = -AI::FIELD_get().halfLength;
        place(p, {0.0f, 0.0f, line + 400.0f});
        AI::BallState& ball = AI::BALL_get();
        ball.position = {-across, 50.0f, line + 439.0f};
        AI::BALL_kick(&ball.path, {across, 0.0f, -30.0f}, 0.0f, 0.0f, 60, AI::BALL_NO_FACING);
        // Struck from his feet: his release left the ball no last toucher, only his last touch.
        ball.lastToucher = nullptr;
        ball.lastTouch = shooter;
        ball.previousPosition = ball.position;
        ball.position = {0.0f, 50.0f, line + 409.0f};
    }
    static float speed() {
        const Vector3& v = AI::BALL_get().velocity;
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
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

// The ball comes off a body part cushioned by the part: a ball driven into the chest drops at the
// player's feet, and a player in play takes it there in a standing trap.
TEST_F(BodyContactTest, ABallCushionedByTheBodyIsTrappedByAPlayerInPlay) {
    struct Case {
        const char* what;
        int state;
        bool trapped;
    } cases[] = {
        {"in play", 3, true},
        {"standing idle", 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MatchPlayer* p = man(0, 5);
        p->state = c.state;
        ballAt(p, {0, 50, 40}, {0, 50, 9}, 30);
        AI::BALL_checkBodyContacts();
        ASSERT_TRUE(posted(133)) << c.what;
        EXPECT_LT(speed(), 5.0f) << c.what;
        EXPECT_GT(AI::BALL_get().velocity.z, 0.0f) << c.what << ": off his chest, back the way";
        EXPECT_EQ(AI::BALL_get().touchKind, 0x80) << c.what;
        EXPECT_EQ(gCalls.trapped.size(), c.trapped ? 1u : 0u) << c.what;
        // The same flight does not touch him twice.
        gEvents.clear();
        ++AI::MATCH_state().tick;
        AI::BALL_checkBodyContacts();
        EXPECT_FALSE(posted(133)) << c.what;
    }
}

// A ball driven into a part comes off the face it met on its way, even when its step carried it
// past the part's axis: struck at a shin or a thigh it rebounds and loses its pace; one that only
// grazes the side of the shin goes on by.
TEST_F(BodyContactTest, ABallDrivenIntoALegComesOffItsFront) {
    struct Case {
        const char* what;
        Vector3 from, to; // ball underside, relative to the player
        bool rebounds;
    } cases[] = {
        {"through the shin in one step", {6, 5, 40}, {6, 5, -2}, true},
        {"through the thigh in one step", {4, 30, 40}, {4, 30, -4}, true},
        {"grazing the outside of the shin", {19, 5, 40}, {17, 5, -2}, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MatchPlayer* p = man(0, 5);
        p->state = 0;
        ballAt(p, c.from, c.to, 30);
        const float before = speed();
        AI::BALL_checkBodyContacts();
        ASSERT_TRUE(posted(133)) << c.what;
        if (c.rebounds) {
            EXPECT_GT(AI::BALL_get().velocity.z, 0.0f) << c.what << ": back off the leg";
            EXPECT_LT(speed(), 0.5f * before) << c.what;
        } else {
            EXPECT_LT(AI::BALL_get().velocity.z, 0.0f) << c.what << ": on past him";
            EXPECT_GT(speed(), 0.6f * before) << c.what;
        }
    }
}

// A slow ball that a player going for it runs onto is his to control: his body does not knock it
// on over his own goal line ahead of him. A hard ball, a player not going for it, or the
// opponents' goal line: the deflection goes out.
TEST_F(BodyContactTest, APlayerRunningOntoASlowBallDoesNotKnockItOverHisLine) {
    struct Case {
        const char* what;
        int side;
        int state;
        float ballSpeed; // along his run; a hard ball comes at him
        bool staysIn;
    } cases[] = {
        {"trapping, slow ball", 0, 28, 4.0f, true},
        {"closing down, slow ball", 0, 31, 4.0f, true},
        {"in play, slow ball", 0, 3, 4.0f, true},
        {"trapping, hard ball at him", 0, 28, 20.0f, false},
        {"tackling, slow ball", 0, 36, 4.0f, false},
        {"at the opponents' goal line", 1, 28, 4.0f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        // Side 0 defends the goal at -z: he runs at 8 towards that line 40 ahead of him and meets
        // the ball with his heel, which it reaches along his run.
        AI::MatchPlayer* p = man(c.side, 5);
        p->state = c.state;
        place(p, {300.0f, 0.0f, -AI::FIELD_get().halfLength + 40.0f});
        p->body.velocity = {0.0f, 0.0f, -8.0f};
        ballAt(p, {6, 0, -22}, {6, 0, -8}, 30);
        AI::BallState& ball = AI::BALL_get();
        const float v = c.ballSpeed == 20.0f ? 20.0f : -c.ballSpeed;
        AI::BALL_kick(&ball.path, {0.0f, 0.0f, v}, 0.0f, 0.0f, 60, AI::BALL_NO_FACING);
        ball.previousPosition = {ball.position.x, 0.0f, ball.position.z - 14.0f};
        AI::BALL_checkBodyContacts();
        ASSERT_TRUE(posted(133)) << c.what;
        EXPECT_LE(ball.velocity.z, 0.0f) << c.what << ": never back past him";
        EXPECT_EQ(AI::BALLPATH_staysOnPitch(300), c.staysIn) << c.what;
    }
}

// A touch takes the ball off anyone else who owns it (a tackle that knocks the ball away leaves
// the carrier without it); the owner's own touch keeps it his.
TEST_F(BodyContactTest, ATouchTakesTheBallOffItsOwner) {
    struct Case {
        const char* what;
        int ownerSide, ownerIndex;
        bool keepsOwner;
    } cases[] = {
        {"an opponent's ball", 1, 9, false},
        {"a team-mate's ball", 0, 7, false},
        {"his own ball", 0, 5, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MatchPlayer* p = man(0, 5);
        AI::MatchPlayer* owner = man(c.ownerSide, c.ownerIndex);
        p->state = 31;
        ballAt(p, {0, 50, 40}, {0, 50, 9}, 30);
        AI::BALL_get().owner = owner;
        AI::BALL_get().lastToucher = owner;
        ASSERT_TRUE(AI::BALL_tryPlayerContact(p, true)) << c.what;
        EXPECT_EQ(AI::BALL_get().owner, c.keepsOwner ? owner : nullptr) << c.what;
        EXPECT_EQ(AI::BALL_get().lastTouch, p) << c.what;
        // Anyone else's touch was his possession for an instant: he is the ball's last owner.
        if (!c.keepsOwner) {
            EXPECT_EQ(AI::BALL_get().previousOwner, p) << c.what;
        }
    }
}

// A touch is the toucher's possession for an instant: the ball is his and at once released, not
// lost. Its possession passes to his side (told once, when it changes) and he is its last owner,
// with nobody owning it after.
TEST_F(BodyContactTest, ATouchIsHisPossessionForAnInstant) {
    struct Case {
        const char* what;
        int passerSide, toucherSide;
        bool changes;
    } cases[] = {
        {"an opponent's pass", 1, 0, true},
        {"a team-mate's pass", 0, 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AI::MatchPlayer* passer = man(c.passerSide, 3);
        AI::MatchPlayer* p = man(c.toucherSide, 5);
        p->state = 3;
        AI::BallState& ball = AI::BALL_get();
        ball.possessionTeam = c.passerSide;
        ball.previousOwner = passer;
        ballAt(p, {0, 50, 40}, {0, 50, 9}, 30, 2);
        gEvents.clear();
        ASSERT_TRUE(AI::BALL_tryPlayerContact(p, true)) << c.what;
        EXPECT_EQ(ball.possessionTeam, c.toucherSide) << c.what;
        EXPECT_EQ(posted(93), c.changes) << c.what;
        EXPECT_TRUE(posted(31) && posted(32)) << c.what;
        EXPECT_FALSE(posted(56)) << c.what << ": a touch loses nothing";
        EXPECT_EQ(ball.owner, nullptr) << c.what;
        EXPECT_EQ(ball.previousOwner, p) << c.what;
        EXPECT_EQ(ball.ownerBeforeThat, passer) << c.what;
        EXPECT_EQ(ball.lastTouch, p) << c.what;
    }
}

// A touch ends every pass in flight: both sides forget their receivers and the aimed pass its
// man, whoever touched it and whatever the touch did to it. A ball that misses him forgets
// nothing.
TEST_F(BodyContactTest, ATouchEndsThePassesInFlight) {
    static int cleared = 0;
    struct Case {
        const char* what;
        bool resolve, touches;
    } cases[] = {
        {"a touch", true, true},
        {"a touch asked about only", false, true},
        {"a ball going past", true, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const AI::MatchTeamHooks before = AI::MATCH_teamHooks();
        AI::MatchTeamHooks hooks = before;
        cleared = 0;
        hooks.clearSniperTarget = [] { ++cleared; };
        AI::MATCH_setTeamHooks(&hooks);
        AI::MatchPlayer* p = man(1, 4);
        p->state = 3;
        AI::MATCH_team(0).receiver = man(0, 9);
        AI::MATCH_team(1).receiver = man(1, 7);
        ballAt(p, {0, 50, c.touches ? 40.0f : 90.0f}, {0, 50, c.touches ? 9.0f : 60.0f}, 30);
        AI::BALL_get().lastToucher = man(0, 2);
        EXPECT_EQ(AI::BALL_tryPlayerContact(p, c.resolve), c.touches) << c.what;
        EXPECT_EQ(AI::MATCH_team(0).receiver, c.touches ? nullptr : man(0, 9)) << c.what;
        EXPECT_EQ(AI::MATCH_team(1).receiver, c.touches ? nullptr : man(1, 7)) << c.what;
        EXPECT_EQ(cleared, c.touches ? 1 : 0) << c.what;
        AI::MATCH_setTeamHooks(&before);
    }
}

// A ball moving away from the part it touches is no controlled touch: it goes on past him at the
// speed it had, and a forearm touched that way is no hand ball.
TEST_F(BodyContactTest, ABallOvertakenByTheBodyGoesOnItsWay) {
    AI::MatchPlayer* p = man(0, 5);
    p->state = 3;
    p->body.velocity = {-60.0f, 0.0f, 0.0f};
    ballAt(p, {38, 50, 0}, {29, 50, 0}, 30);
    AI::BALL_get().velocity = {-9.0f, 0.0f, 0.0f};
    AI::BALL_checkBodyContacts();
    ASSERT_TRUE(posted(133));
    EXPECT_FALSE(posted(59));
    EXPECT_NEAR(speed(), 9.0f, 0.5f);
    EXPECT_LT(AI::BALL_get().velocity.x, 0.0f);
    // Struck from inside the reach of his trunk and moving away from it: pushed out to his side,
    // it goes on its own way, not along the push.
    TearDown();
    SetUp();
    p->state = 3;
    ballAt(p, {3, 50, 0}, {5, 50, -20}, 30);
    AI::BALL_checkBodyContacts();
    ASSERT_TRUE(posted(133));
    EXPECT_FLOAT_EQ(AI::BALL_get().velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(AI::BALL_get().velocity.z, -20.0f);
}

// The whole touch on a forearm: a controlled touch deflected after the ball had been on its way
// is a hand ball; the insane ball knocks the player over when it comes hard.
TEST_F(BodyContactTest, ForearmTouches) {
    struct Case {
        const char* what;
        Vector3 from;
        int pathTicks;
        int insane;
        bool handBall;
        bool knockedOver;
    } cases[] = {
        {"struck 12 ticks ago", {60, 50, 0}, 12, 0, true, false},
        {"struck 3 ticks ago", {60, 50, 0}, 3, 0, false, false},
        {"insane ball, hard", {60, 50, 0}, 3, 1, false, true},
        {"insane ball, soft", {40, 50, 0}, 3, 1, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("UNLOCKABLES/INSANE_BALL", c.insane);
        AI::MatchPlayer* p = man(0, 5);
        p->state = 3;
        ballAt(p, c.from, {29, 50, 0}, c.pathTicks);
        AI::BALL_checkBodyContacts();
        ASSERT_TRUE(posted(133)) << c.what;
        EXPECT_EQ(posted(59), c.handBall) << c.what;
        EXPECT_EQ(AI::REF_handBallCount(), c.handBall ? 1 : 0) << c.what;
        ASSERT_EQ(gCalls.knockedOver.size(), c.knockedOver ? 1u : 0u) << c.what;
        if (c.knockedOver) {
            EXPECT_EQ(gCalls.knockedOver[0].first, p) << c.what;
            EXPECT_EQ(gCalls.knockedOver[0].second, 4) << c.what << ": the forearm";
        }
    }
}

// A ball struck up off a body rises at no more than 15.
TEST_F(BodyContactTest, ABallRisingOffABodyIsCapped) {
    AI::MatchPlayer* p = man(0, 5);
    AI::BODY_setDeflection([](AI::MatchPlayer*, float, const Vector3&) {
        AI::BALL_kick(&AI::BALL_get().path, {0.0f, 40.0f, 5.0f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
        return true;
    });
    ballAt(p, {0, 50, 40}, {0, 50, 9}, 30);
    AI::BALL_checkBodyContacts();
    ASSERT_TRUE(posted(133));
    EXPECT_FLOAT_EQ(AI::BALL_get().velocity.y, 15.0f);
    EXPECT_FLOAT_EQ(AI::BALL_get().velocity.z, 5.0f);
}

// A shot on goal stopped by an outfield player's body counts as a blocked shot for the shooter's
// side, off target, and a block for the defender's; a goalkeeper's touch is a save event of its
// own kind, and when it keeps the shot out a save of the shot on target, blocking or not.
TEST_F(BodyContactTest, BlockedShotsAndKeeperTouches) {
    struct Case {
        const char* what;
        int blocker;    // index on side 0
        int shooter[2]; // side, index
        float across;   // 0 on goal
        bool passesBy;  // the ball goes on past him
        bool shootOut;
        bool keeperBlocking;
        int event;
        bool counted; // a blocked shot
        bool saved;   // a shot on target saved
    } cases[] = {
        {"defender blocks a shot", 5, {1, 9}, 0.0f, false, false, false, 133, true, false},
        {"shot goes on past him", 5, {1, 9}, 0.0f, true, false, false, 133, false, false},
        {"team-mate's shot", 5, {0, 9}, 0.0f, false, false, false, 133, false, false},
        {"shot going wide", 5, {1, 9}, 40.0f, false, false, false, 133, false, false},
        {"in a shoot-out", 5, {1, 9}, 0.0f, false, true, false, 133, false, false},
        {"keeper not blocking", 0, {1, 9}, 0.0f, false, false, false, 78, false, true},
        {"keeper's shot goes on past him", 0, {1, 9}, 0.0f, true, false, false, 78, false, false},
        {"keeper's block stops a shot", 0, {1, 9}, 0.0f, false, false, true, 134, false, true},
        {"keeper's block of his own side's ball",
         0,
         {0, 9},
         0.0f,
         false,
         false,
         true,
         135,
         false,
         false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        gCalls.blocking = c.keeperBlocking;
        if (c.passesBy)
            AI::BODY_setDeflection([](AI::MatchPlayer*, float, const Vector3&) { return false; });
        if (c.shootOut) AI::MATCH_state().periodKind = AI::PERIOD_KIND_SHOOT_OUT;
        AI::MatchPlayer* shooter = man(c.shooter[0], c.shooter[1]);
        shotAt(man(0, c.blocker), shooter, c.across);
        ASSERT_EQ(AI::BALLPATH_isGoalPredicted(), c.across == 0.0f) << c.what;
        // Counted on target as it was struck: a block takes it off target again.
        AI::STATS_recordShotTaken(c.shooter[0], shooter->playerId, true);
        ASSERT_EQ(AI::STATS_side(c.shooter[0]).shotsOnGoal, 1) << c.what;
        gEvents.clear();
        AI::BALL_checkBodyContacts();
        EXPECT_TRUE(posted(c.event)) << c.what;
        // His touch is the last one, whoever shot: a ball that goes out now is against his side.
        EXPECT_EQ(AI::BALL_get().lastTouch, man(0, c.blocker)) << c.what;
        for (int other : {78, 133, 134, 135})
            EXPECT_EQ(posted(other), other == c.event) << c.what << " " << other;
        EXPECT_EQ(AI::STATS_side(1).blockedShots, c.counted ? 1 : 0) << c.what;
        EXPECT_EQ(AI::STATS_side(0).blocks, c.counted ? 1 : 0) << c.what;
        EXPECT_EQ(AI::STATS_side(0).blockedShots + AI::STATS_side(1).blocks, 0) << c.what;
        EXPECT_EQ(AI::STATS_side(c.shooter[0]).shotsOnGoal, c.counted ? 0 : 1) << c.what;
        EXPECT_EQ(AI::STATS_side(c.shooter[0]).shotAttempts, 1) << c.what;
        EXPECT_EQ(AI::STATS_shotSaves(0), c.saved ? 1 : 0) << c.what;
    }
}

// Only the flight of the shot counted on target is taken off target: a block of a later ball
// (a rebound, a pass that would have gone in) leaves the earlier shot on target.
TEST_F(BodyContactTest, ABlockOfAnotherFlightLeavesTheShotOnTarget) {
    AI::MatchPlayer* shooter = man(1, 9);
    AI::STATS_recordShotTaken(1, shooter->playerId, true);
    shotAt(man(0, 5), shooter);
    AI::BALL_checkBodyContacts();
    EXPECT_EQ(AI::STATS_side(1).blockedShots, 1);
    EXPECT_EQ(AI::STATS_side(1).shotsOnGoal, 1);
}

// A man who plays the ball with an opponent closing in on him at arm's length may be caught late:
// the challenger is reported for the foul, which is given outside the penalty areas and is no
// caution by itself, even from behind.
TEST_F(BodyContactTest, LateChallengeOnTheManWhoPlaysTheBall) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        int kicker;         // side 0's man who plays the ball
        float z;            // where he plays it
        float gap;          // the challenger's distance behind him (+z)
        float challengerVz; // the challenger's speed along z (negative: toward him)
        int percent;        // "LATE_CHALLENGE_PERCENT"
        bool reported;
        bool given;
    } cases[] = {
        {"closing in midfield", 5, 0.0f, 50.0f, -8.0f, 100, true, true},
        {"in the challenger's own area", 5, f.halfLength - 300.0f, 50.0f, -8.0f, 100, true, false},
        {"standing still", 5, 0.0f, 50.0f, 0.0f, 100, false, false},
        {"running away", 5, 0.0f, 50.0f, 8.0f, 100, false, false},
        {"out of reach", 5, 0.0f, 90.0f, -8.0f, 100, false, false},
        {"a keeper playing it", 0, 0.0f, 50.0f, -8.0f, 100, false, false},
        {"never, by the setting", 5, 0.0f, 50.0f, -8.0f, 0, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("LATE_CHALLENGE_PERCENT", c.percent);
        // Everybody else far off: the challenger is the only man near.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                place(man(side, i), {-2500.0f + 400.0f * i, 0.0f, side == 0 ? -1500.0f : 1500.0f});
        AI::MatchPlayer* kicker = man(0, c.kicker);
        AI::MatchPlayer* challenger = man(1, 5);
        place(kicker, {0.0f, 0.0f, c.z});
        place(challenger, {0.0f, 0.0f, c.z + c.gap});
        challenger->body.velocity = {0.0f, 0.0f, c.challengerVz};
        challenger->body.speed = std::fabs(c.challengerVz);
        kicker->body.facing = -0.5f; // facing -z, away from the challenger
        AI::BALL_recordKicker(kicker, 0);
        EXPECT_EQ(posted(59), c.reported) << c.what;
        if (!c.reported) continue;
        EXPECT_EQ(AI::REF_decision().offender, challenger) << c.what;
        EXPECT_EQ(posted(115), c.given) << c.what;
        EXPECT_EQ(posted(116), !c.given) << c.what;
        EXPECT_EQ(AI::REF_decision().card, 0) << c.what;
    }
}

} // namespace rules_test
