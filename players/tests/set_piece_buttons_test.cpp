// A person's set-piece buttons reach the restart states: each request fixes its kick once in the
// state it belongs to and nowhere else, the lofted free kick flies by the power bar, and a person's
// throw-in is taken at his button instead of after the side's waiting time.
#include <cmath>

#include "players/tests/scripted_team_ai.h"
#include "match/ball_solvers.h"
#include "match/setpiece_requests.h"
#include "players/restart/restart_states.h"
#include "players/set_piece_buttons.h"
#include "players/set_play_states.h"
#include "platform/maths.h"
#include "players/tests/state_fixture.h"

namespace {

using AI::MatchPlayer;

class SetPieceButtons : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        AI::SETPIECE_installRequestHooks();
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_FREE_KICK;
        ms.restartSide = 0;
        ms.restartPoint[0] = 200.0f;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = -400.0f;
        AI::BALL_placeAt(Vector3{200.0f, 0.0f, -400.0f}, false);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                men[side][i].body.moveTarget = men[side][i].body.position;
    }
    void TearDown() override {
        AI::SETPIECE_setRequestHooks(nullptr);
        AI::SETPIECE_closeThrowIn();
        StateTest::TearDown();
    }
    // A player put straight into a set-piece state with nothing chosen yet.
    MatchPlayer* inState(int side, int i, int state) {
        MatchPlayer* p = man(side, i);
        p->state = state;
        p->subState = 1;
        *AI::SETPLAY_takerOf(p) = AI::SetPlayTaker{};
        AI::SETPLAY_takerOf(p)->aimHeading = 0.1f;
        return p;
    }
};

struct ServiceCase {
    const char* name;
    int state;
    void (*press)(MatchPlayer* p, float level);
    int kind; // the kick kind fixed; 0: nothing fixed
};

// Every taker's button in its own state, and in a state it does not belong to.
TEST_F(SetPieceButtons, EachButtonFixesItsKickOnceInItsOwnState) {
    const ServiceCase cases[] = {
        {"restart kick", 40, &AI::SETPIECE_restartKick, 1},
        {"restart pass", 40, &AI::SETPIECE_restartPass, 2},
        {"restart kick of a free-kick taker", 41, &AI::SETPIECE_restartKick, 0},
        {"direct free kick power shot", 41, &AI::SETPIECE_throwIn, 4},
        {"direct free kick finesse shot", 41, &AI::SETPIECE_throwInLong, 1},
        {"direct free kick pass", 41, [](MatchPlayer* p, float) { AI::SETPIECE_throwInShort(p); },
         2},
        {"direct free-kick shot of a simple taker", 40, &AI::SETPIECE_throwIn, 0},
        {"worked free kick driven ball", 43, &AI::SETPIECE_freeKickShot, 4},
        {"worked free kick pass", 43, [](MatchPlayer* p, float) { AI::SETPIECE_freeKickPass(p); },
         2},
        {"worked free kick lofted ball", 43, &AI::SETPIECE_freeKickLofted, 1},
        {"lofted ball of a direct free-kick taker", 41, &AI::SETPIECE_freeKickLofted, 0},
        {"restart pass in open play", 3, &AI::SETPIECE_restartPass, 0},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        MatchPlayer* p = inState(0, 6, c.state);
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(p);
        c.press(p, 0.6f);
        if (c.kind == 0) {
            EXPECT_FALSE(t.fixed);
            continue;
        }
        ASSERT_TRUE(t.fixed);
        EXPECT_EQ(t.kind, c.kind);
        // Once: a second press with another power changes nothing.
        const AI::SetPlayTaker first = t;
        c.press(p, 0.1f);
        EXPECT_EQ(t.kind, first.kind);
        EXPECT_FLOAT_EQ(t.power, first.power);
        EXPECT_FLOAT_EQ(t.target[0], first.target[0]);
        EXPECT_FLOAT_EQ(t.target[2], first.target[2]);
        EXPECT_EQ(t.flightTicks, first.flightTicks);
    }
    // The direct free kick's shots carry the power of the bar.
    MatchPlayer* p = inState(0, 6, 41);
    AI::SETPIECE_throwIn(p, 0.35f);
    EXPECT_FLOAT_EQ(AI::SETPLAY_takerOf(p)->power, 0.35f);
}

// Without the players' states installed a button does nothing.
TEST_F(SetPieceButtons, UninstalledRequestsDoNothing) {
    AI::SETPIECE_setRequestHooks(nullptr);
    MatchPlayer* p = inState(0, 6, 40);
    AI::SETPIECE_restartKick(p, 0.5f);
    EXPECT_FALSE(AI::SETPLAY_takerOf(p)->fixed);
}

// The lofted free kick lands 480 + 2400 x power along the aim with an apex of 128 + 256 x power.
TEST_F(SetPieceButtons, LoftedFreeKickReachAndApexFollowThePower) {
    const Vector3 from{200.0f, 0.0f, -400.0f};
    for (const float power : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(power);
        MatchPlayer* p = inState(0, 6, 43);
        AI::SETPIECE_freeKickLofted(p, power);
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(p);
        ASSERT_TRUE(t.fixed);
        const float reach = 480.0f + 2400.0f * power;
        EXPECT_NEAR(std::hypot(t.target[0] - from.x, t.target[2] - from.z), reach, 0.05f);
        EXPECT_NEAR(t.target[0], from.x + MATH_sin(0.1f) * reach, 0.05f);
        EXPECT_EQ(t.flightTicks, AI::BALL_solveFlightTime(from, 0.0f, 128.0f + 256.0f * power));
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
    // Higher balls hang longer.
    EXPECT_LT(AI::BALL_solveFlightTime(from, 0.0f, 128.0f),
              AI::BALL_solveFlightTime(from, 0.0f, 384.0f));
}

// The wall jumps once at the button of a man in it, every member with his own delay.
TEST_F(SetPieceButtons, TheWallJumpsAtTheButtonOfAManInIt) {
    MatchPlayer* wall[3] = {man(1, 4), man(1, 5), man(1, 6)};
    for (MatchPlayer* w : wall) {
        w->state = 44;
        *AI::SETPLAY_wallOf(w) = AI::SetPlayWall{};
    }
    AI::SETPIECE_wallJump(man(1, 7), 1); // not in the wall
    EXPECT_EQ(AI::SETPLAY_wallOf(wall[0])->action, AI::WALL_NONE);
    AI::SETPIECE_wallJump(wall[1], 1);
    for (MatchPlayer* w : wall)
        EXPECT_EQ(AI::SETPLAY_wallOf(w)->action, AI::WALL_JUMP);
    EXPECT_EQ(AI::SETPLAY_wallOf(wall[1])->actionTick, AI::MATCH_state().tick);
}

// The worked free-kick taker is ready for the person's choice in his sub-state 1 only.
TEST_F(SetPieceButtons, FreeKickTakerReadyInSubStateOneOfState43) {
    MatchPlayer* p = inState(0, 6, 43);
    EXPECT_TRUE(AI::SETPIECE_isFreeKickTakerReady(p));
    p->subState = 2;
    EXPECT_FALSE(AI::SETPIECE_isFreeKickTakerReady(p));
    p->state = 41;
    p->subState = 1;
    EXPECT_FALSE(AI::SETPIECE_isFreeKickTakerReady(p));
    EXPECT_FALSE(AI::SETPIECE_isFreeKickTakerReady(nullptr));
}

// The three candidate receivers of the throw-in.
MatchPlayer* g_candidates[3] = {};

class PersonsThrowIn : public SetPieceButtons {
  protected:
    void SetUp() override {
        SetPieceButtons::SetUp();
        g_candidates[0] = man(0, 9);
        g_candidates[1] = man(0, 5);
        g_candidates[2] = man(0, 10);
        services_.throwInReceiver = [](int i) {
            return i >= 0 && i < 3 ? g_candidates[i] : nullptr;
        };
        AI::PLAYERS_setTeamServices(&services_);
        AI::MatchState& ms = AI::MATCH_state();
        const float hw = AI::FIELD_get().halfWidth;
        ms.phase = AI::PHASE_THROW_IN;
        ms.restartKind = 1;
        ms.restartPoint[0] = hw;
        ms.restartPoint[2] = 400.0f;
        AI::BALL_placeAt(Vector3{hw, 0.0f, 400.0f}, false);
        // The candidates stand at known distances from the throw: man 5 nearest.
        man(0, 9)->body.position = Vector3{hw - 900.0f, 0.0f, 900.0f};
        man(0, 5)->body.position = Vector3{hw - 300.0f, 0.0f, 500.0f};
        man(0, 10)->body.position = Vector3{hw - 700.0f, 0.0f, -300.0f};
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < 11; ++i) {
                MatchPlayer* q = man(side, i);
                q->body.moveTarget = q->body.position;
                AI::PLAYER_setState(q, 1, false, 0, 0);
            }
        AI::MATCH_team(0).humanCount = 1;
    }
    void TearDown() override {
        AI::MATCH_team(0).humanCount = 0;
        for (MatchPlayer*& c : g_candidates)
            c = nullptr;
        SetPieceButtons::TearDown();
    }
    // Steps until the thrower lets the ball go; the steps taken, -1 when he never does.
    int stepsToThrow(MatchPlayer* thrower, int most) {
        return run([&] { return AI::BALL_get().owner != thrower; }, most);
    }
    AI::PlayerTeamServices services_{};
};

TEST_F(PersonsThrowIn, TheRecordNamesTheThrowerAndIsNullOutsideAThrowIn) {
    EXPECT_EQ(AI::SETPIECE_getThrowIn(), nullptr);
    MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    const AI::ThrowInRecord* r = AI::SETPIECE_getThrowIn();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->taker, thrower);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r->candidates[i], g_candidates[i]) << i;
    EXPECT_EQ(r->chosen, nullptr);
    // Play going on, or the thrower gone from his state, leaves no throw-in to show.
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    EXPECT_EQ(AI::SETPIECE_getThrowIn(), nullptr);
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    EXPECT_NE(AI::SETPIECE_getThrowIn(), nullptr);
    thrower->state = 3;
    EXPECT_EQ(AI::SETPIECE_getThrowIn(), nullptr);
}

TEST_F(PersonsThrowIn, ThePersonsSideMayChooseOnceTheThrowerHoldsTheBall) {
    MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    EXPECT_EQ(AI::MATCH_state().holdFlags & AI::HOLD_RESTART_READY, 0u);
    step();
    EXPECT_NE(AI::MATCH_state().holdFlags & AI::HOLD_RESTART_READY, 0u);
}

struct ThrowCase {
    const char* name;
    void (*press)(MatchPlayer* thrower);
    int kind;
    int receiver; // roster place of the man thrown to; -1 his usual choice
};

// A person's throw is taken at once, where without a button the side waits ten seconds.
TEST_F(PersonsThrowIn, TheThrowInButtonsThrowAtOnce) {
    const ThrowCase cases[] = {
        {"no button", nullptr, 0, -1},
        {"short", [](MatchPlayer* p) { AI::SETPIECE_throwInShort(p); }, 0, 5},
        {"long", [](MatchPlayer* p) { AI::SETPIECE_throwInLong(p, 0.8f); }, 1, -1},
        {"by the bar", [](MatchPlayer* p) { AI::SETPIECE_throwIn(p, 0.4f); }, 4, -1},
        {"chosen by a candidate",
         [](MatchPlayer*) {
             AI::ThrowInRecord* r = AI::SETPIECE_getThrowIn();
             r->kind = 1;
             r->chosen = g_candidates[2];
         },
         1, 10},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MatchPlayer* thrower = man(0, 7);
        AI::PLAYER_setState(thrower, 10, true, 0, 0);
        ASSERT_EQ(AI::BALL_get().owner, thrower);
        for (int i = 0; i < 3; ++i)
            step();
        if (!c.press) {
            const int steps = stepsToThrow(thrower, 700);
            EXPECT_GT(steps, 400);
            TearDown();
            continue;
        }
        c.press(thrower);
        const AI::ThrowInRecord* r = AI::SETPIECE_getThrowIn();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, c.kind);
        const int steps = stepsToThrow(thrower, 150);
        EXPECT_GE(steps, 0) << "not thrown at the button";
        if (c.receiver >= 0) {
            // Thrown toward the man meant: the ball heads his way.
            const AI::BallState& ball = AI::BALL_get();
            const Vector3 to = man(0, c.receiver)->body.position;
            const float dx = to.x - ball.position.x, dz = to.z - ball.position.z;
            const float len = std::hypot(dx, dz),
                        speed = std::hypot(ball.velocity.x, ball.velocity.z);
            ASSERT_GT(speed, 0.0f);
            EXPECT_GT((dx * ball.velocity.x + dz * ball.velocity.z) / (len * speed), 0.9f);
        }
        // The record closes with the ball out of his hands.
        EXPECT_EQ(AI::SETPIECE_getThrowIn(), nullptr);
        TearDown();
    }
    SetUp();
}

// Once asked, the thrower keeps his first throw.
TEST_F(PersonsThrowIn, TheThrowersButtonCountsOnce) {
    MatchPlayer* thrower = man(0, 7);
    AI::PLAYER_setState(thrower, 10, true, 0, 0);
    ASSERT_TRUE(AI::THROWIN_request(thrower, 1, 0.8f));
    EXPECT_FALSE(AI::THROWIN_request(thrower, 0, 0.0f));
    EXPECT_EQ(AI::SETPIECE_getThrowIn()->kind, 1);
    EXPECT_FLOAT_EQ(AI::SETPIECE_getThrowIn()->power, 0.8f);
    EXPECT_FALSE(AI::THROWIN_request(man(0, 8), 1, 0.5f));
}

} // namespace
