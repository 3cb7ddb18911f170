// Ball evaluation: the loose ball is chased by the free runner who reaches it first at best, not
// by the thrower of a throw-in nobody has touched yet, nor while a player reacting to a challenge
// gets there first; a ball out of reach at every point sends nobody.
#include <cmath>

#include "match/ball_path.h"
#include "players/generic/ball_evaluation.h"
#include "players/tests/state_fixture.h"
#include "players/trap/trap_state.h"

namespace {

AI::MatchPlayer* g_sent = nullptr;
int g_sentCount = 0;
void recordTrap(AI::MatchPlayer* p, int) {
    g_sent = p;
    ++g_sentCount;
}

class BallEvaluationTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        g_sent = nullptr;
        g_sentCount = 0;
        AI::EVALBALL_setTrapStarter(&recordTrap);
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_IN_PLAY;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer* p = man(side, i);
                AI::PLAYER_setState(p, 3, false, 0, 0);
                // Everyone far from the ball's line but the players a test places.
                p->body.position = Vector3{-3000.0f + 100.0f * i, 0.0f, side ? 2500.0f : -2500.0f};
            }
    }
    void TearDown() override {
        AI::EVALBALL_setTrapStarter(nullptr);
        StateTest::TearDown();
    }
    // A ball rolling along +x from the origin, launched `age` ticks ago.
    void rollBall(float speed, float vy = 0.0f, int age = 12) {
        AI::BallState& ball = AI::BALL_get();
        AI::BALL_placeAt(Vector3{0.0f, vy > 0.0f ? 40.0f : 0.0f, 0.0f}, false);
        ball.owner = nullptr;
        ball.lastToucher = nullptr;
        AI::BALL_kick(&ball.path, Vector3{speed, vy, 0.0f}, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
        ball.ticksSinceLaunch = age;
    }
    void place(AI::MatchPlayer* p, float x, float z, float facing) {
        p->body.position = Vector3{x, 0.0f, z};
        p->body.facing = facing;
    }
};

TEST_F(BallEvaluationTest, NearestFreeRunnerIsSent) {
    rollBall(8.0f);
    place(man(0, 6), 600.0f, 150.0f, -0.5f); // beside the ball's line ahead of it
    place(man(1, 6), 900.0f, -250.0f, 0.0f); // farther along and farther off
    AI::EVALBALL_tick();
    EXPECT_EQ(g_sent, man(0, 6));
    const AI::EvalBallResult& r = AI::EVALBALL_result();
    ASSERT_GE(r.orderCount, 1);
    EXPECT_EQ(r.order[0], man(0, 6));
}

TEST_F(BallEvaluationTest, YoungFlightsOwnedBallsAndHighBallsSendNobody) {
    place(man(0, 6), 600.0f, 150.0f, -0.5f);
    rollBall(8.0f, 0.0f, 3); // too young a flight
    EXPECT_FALSE(AI::EVALBALL_shouldEvaluate());
    rollBall(8.0f);
    AI::BALL_get().owner = man(1, 3);
    EXPECT_FALSE(AI::EVALBALL_shouldEvaluate());
    // Playable height 0: every point of the path is out of reach.
    set("EVALBALL_MAX_PLAYABLE_HEIGHT", 0);
    rollBall(6.0f, 8.0f);
    AI::EVALBALL_tick();
    EXPECT_EQ(g_sent, nullptr);
}

// A ball last touched by a player still in play is gone for; a goalkeeper in play is in his own
// row, and a ball he knocked loose (a strip, a parry) is gone for as well, as is one that came off
// a set-play runner once it lies still. One touched last by a player still busy with it (a
// receiver trapping it) is left to him.
TEST_F(BallEvaluationTest, ABallLastTouchedByAPlayerInPlayIsGoneFor) {
    struct Case {
        const char* what;
        int side, index, state;
        float speed;
        bool sent;
    };
    for (const Case& c : {Case{"an outfield player in play", 1, 4, 3, 8.0f, true},
                          Case{"a goalkeeper in play", 1, 0, 13, 8.0f, true},
                          Case{"a set-play runner, the ball rolling on", 0, 4, 45, 8.0f, false},
                          Case{"a set-play runner, the ball lying still", 0, 4, 45, 0.0f, true},
                          Case{"a player trapping it", 1, 4, 28, 8.0f, false}}) {
        SCOPED_TRACE(c.what);
        g_sent = nullptr;
        rollBall(c.speed);
        place(man(0, 6), 600.0f, 150.0f, -0.5f);
        AI::MatchPlayer* last = man(c.side, c.index);
        last->state = c.state;
        AI::BALL_get().lastToucher = last;
        AI::EVALBALL_tick();
        EXPECT_EQ(g_sent != nullptr, c.sent);
        AI::PLAYER_setState(last, 3, false, 0, 0);
    }
}

// The thrower is passed over only while the ball is still on his throw: the last man to have had
// the ball later in the same spell of play (his own first touch, say) is gone for like anyone.
TEST_F(BallEvaluationTest, TheThrowerIsPassedOverOnlyWhileTheBallIsOnHisThrow) {
    struct Case {
        const char* what;
        int touchKind;
        int sent;
    };
    for (const Case& c : {Case{"the throw itself", 256, 7}, Case{"a first touch since", 30, 6},
                          Case{"a body touch since", 0x80, 6}}) {
        SCOPED_TRACE(c.what);
        g_sent = nullptr;
        rollBall(8.0f);
        place(man(0, 6), 600.0f, 150.0f, -0.5f);
        place(man(0, 7), 640.0f, -170.0f, -0.5f);
        AI::MATCH_state().restartKind = 1;
        AI::BALL_get().previousOwner = man(0, 6);
        AI::BALL_get().touchKind = c.touchKind;
        AI::EVALBALL_tick();
        EXPECT_EQ(g_sent, man(0, c.sent));
    }
}

TEST_F(BallEvaluationTest, ChallengeReactionThatArrivesFirstHoldsTheRunnerBack) {
    rollBall(8.0f);
    place(man(0, 6), 600.0f, 150.0f, -0.5f);
    // The same spot, reacting to a challenge: he arrives with the runner, who is not sent.
    place(man(1, 6), 600.0f, -150.0f, 0.0f);
    AI::PLAYER_setState(man(1, 6), 34, false, 0, 0);
    AI::EVALBALL_tick();
    EXPECT_EQ(g_sent, nullptr);
    // Far behind him he does not hold the runner back.
    place(man(1, 6), 2000.0f, -600.0f, 0.0f);
    AI::EVALBALL_tick();
    EXPECT_EQ(g_sent, man(0, 6));
}

} // namespace

struct CornerRest {
    const char* what;
    float x, z;     // signs of the corner
    float inX, inZ; // how far in from the touchline and the goal line
};
// On the goal line by the flag, on the touchline by it, and inside the corner arc.
const CornerRest kCornerRests[] = {
    {"goal line by the flag, +x +z", 1, 1, 40, 0},
    {"goal line by the flag, -x -z", -1, -1, 40, 0},
    {"touchline by the flag, -x +z", -1, 1, 0, 40},
    {"in the corner arc, +x -z", 1, -1, 12, 12},
};

class CornerRestTest : public BallEvaluationTest {
  protected:
    // The ball lying still at the corner, last touched by an opponent in play, with two players
    // in their positioning state 6 and 12 metres away on the pitch.
    Vector3 lieAtCorner(const CornerRest& c) {
        // Everyone else round the centre spot, away from every corner.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                man(side, i)->body.position =
                    Vector3{-500.0f + 100.0f * float(i), 0.0f, side ? 300.0f : -300.0f};
        const AI::PitchGeometry& f = AI::FIELD_get();
        const Vector3 at{c.x * (f.halfWidth - c.inX), 0.0f, c.z * (f.halfLength - c.inZ)};
        AI::BallState& ball = AI::BALL_get();
        AI::BALL_placeAt(at, false);
        ball.owner = nullptr;
        ball.lastToucher = man(1, 4);
        ball.ticksSinceLaunch = 400;
        place(man(0, 6), at.x - c.x * 315.0f, at.z - c.z * 40.0f, 0.0f);
        place(man(1, 6), at.x - c.x * 500.0f, at.z - c.z * 380.0f, 0.0f);
        for (AI::MatchPlayer* p : {man(0, 6), man(1, 6)})
            p->body.moveTarget = p->body.position;
        return at;
    }
};

// The nearer of the two is sent for it.
TEST_F(CornerRestTest, TheNearerPlayerIsSent) {
    for (const CornerRest& c : kCornerRests) {
        SCOPED_TRACE(c.what);
        g_sent = nullptr;
        lieAtCorner(c);
        AI::EVALBALL_tick();
        EXPECT_EQ(g_sent, man(0, 6));
    }
}

// Played through the players' states as the match sends them, the ball is reached and taken
// within a few seconds.
TEST_F(CornerRestTest, TheBallIsTakenWithinAFewSeconds) {
    AI::EVALBALL_setTrapStarter([](AI::MatchPlayer* p, int) { AI::TRAP_startStand(p, 0); });
    for (const CornerRest& c : kCornerRests) {
        SCOPED_TRACE(c.what);
        if (AI::MatchPlayer* owner = AI::BALL_get().owner)
            AI::BALL_releaseOwner(owner, true, false);
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < 11; ++i)
                AI::PLAYER_setState(man(side, i), 3, false, 0, 0);
        lieAtCorner(c);
        const int steps = run(
            [&] {
                AI::EVALBALL_tick();
                return AI::BALL_get().owner != nullptr;
            },
            250);
        EXPECT_GE(steps, 0) << "nobody took the ball in five seconds";
    }
}
