// The linesmen on a stand-in body: states from the referee's events (which touchline signals),
// their places level with the offside line or fixed, their places at each kind of restart and the
// signals they play once per state.
#include "match/officials/linesmen.h"
#include "match/officials/tests/officials_fixture.h"

namespace officials_test {
namespace {

// Gives each test both linesmen with bodies, cleared states and live event subscriptions. The
// helpers translate linesman k, 0 or 1, into his figure number and his entry.
class Linesmen : public OfficialsTest {
  protected:
    void SetUp() override {
        OfficialsTest::SetUp();
        ASSERT_TRUE(AI::LINESMEN_create());
        AI::LINESMEN_reset();
        AI::LINESMEN_subscribeEvents();
    }
    static FakeBody& body(int k) { return gBodies[AI::FIGURE_LINESMAN_0 + k]; }
    static int state(int k) { return AI::LINESMEN_entry(k).state; }
};

TEST_F(Linesmen, OnlyTheLinesmanOnTheBallsTouchlineSignalsAThrowIn) {
    struct Case {
        float ballX;
        int state0, state1;
    } cases[] = {
        {hw(), AI::LINESMAN_FOLLOWING, AI::LINESMAN_THROW_IN},
        {-hw(), AI::LINESMAN_THROW_IN, AI::LINESMAN_FOLLOWING},
        {0.0f, AI::LINESMAN_FOLLOWING, AI::LINESMAN_FOLLOWING}, // on neither side
    };
    for (const Case& c : cases) {
        // Clears the states and clips of the case before, so the clip counts below belong to this
        // case alone.
        AI::LINESMEN_reset();
        body(0).clips.clear();
        body(1).clips.clear();
        AI::BALL_get().position = {c.ballX, 0.0f, 500.0f};
        MatchEventBus::Fire(62);
        EXPECT_EQ(state(0), c.state0) << c.ballX;
        EXPECT_EQ(state(1), c.state1) << c.ballX;
        AI::LINESMEN_tick();
        // The second tick would show a signal that is played again while the state lasts.
        AI::LINESMEN_tick();
        for (int k = 0; k < 2; ++k) {
            const bool signals = (k == 0 ? c.state0 : c.state1) == AI::LINESMAN_THROW_IN;
            EXPECT_EQ(body(k).clips.size(), signals ? 1u : 0u) << "once per state " << c.ballX;
        }
    }
}

TEST_F(Linesmen, EventsSetTheirStates) {
    AI::MatchPlayer owner{};
    owner.side = 0; // his opponents (side 1) have the +z goal: end 1
    AI::BALL_get().owner = &owner;
    // An x of 200 puts the ball on the +x side, which is why linesman 1 is expected to take the
    // foul, corner and goal kick. Events 2 and 58 are expected from linesman 0, who watches the
    // goal the owner's side attacks.
    AI::BALL_get().position = {200.0f, 0.0f, 0.0f};
    struct Case {
        int event;
        int state0, state1;
    } cases[] = {
        {1, AI::LINESMAN_FOLLOWING, AI::LINESMAN_FOUL}, // foul on the +x side
        {2, AI::LINESMAN_FLAG_RAISED, AI::LINESMAN_FOLLOWING},
        {58, AI::LINESMAN_OFFSIDE_NOTED, AI::LINESMAN_FOLLOWING},
        {63, AI::LINESMAN_FOLLOWING, AI::LINESMAN_CORNER},
        {64, AI::LINESMAN_FOLLOWING, AI::LINESMAN_GOAL_KICK},
        {9, AI::LINESMAN_RESTART_PLACE, AI::LINESMAN_RESTART_PLACE},
        {0, AI::LINESMAN_FOLLOWING, AI::LINESMAN_FOLLOWING},
    };
    for (const Case& c : cases) {
        // Event 0 sets both men following, so no case depends on the one before it.
        MatchEventBus::Fire(0);
        MatchEventBus::Fire(c.event);
        EXPECT_EQ(state(0), c.state0) << c.event;
        EXPECT_EQ(state(1), c.state1) << c.event;
    }
    // A noted offside lasts one tick, without a signal.
    MatchEventBus::Fire(58);
    AI::LINESMEN_tick();
    EXPECT_EQ(state(0), AI::LINESMAN_FOLLOWING);
    // The loop above runs no tick, so an empty list also shows that firing the events alone plays
    // nothing.
    EXPECT_TRUE(body(0).clips.empty());
}

TEST_F(Linesmen, FollowingPlayTheyRunLevelWithTheOffsideLine) {
    AI::MatchPlayer last{};
    MatchEventBus::Fire(0);
    // Side 0 defends the -z half that linesman 1 watches.
    ASSERT_EQ(AI::LINESMAN_defendingSide(1), 0);
    ASSERT_EQ(AI::LINESMAN_defendingSide(0), 1);
    Vector3 p;
    AI::LINESMAN_offsideLinePlace(1, &p);
    EXPECT_FLOAT_EQ(p.x, hw() + 48.0f);
    EXPECT_FLOAT_EQ(p.z, -(hl() - 864.0f)) << "no rearmost player: the fixed place";
    // With a rearmost defender known, linesman 1 is expected to leave the fixed place for the
    // team's offside line.
    AI::MATCH_team(0).lastDefender = &last;
    for (float line : {-900.0f, -1500.0f, -300.0f}) {
        AI::MATCH_team(0).offsideLineZ = line;
        // Enough steps to finish each run: the longest move between lines is 1200, from -1500 to
        // -300, which takes 134 steps at the top speed of 9.
        for (int i = 0; i < 800; ++i)
            AI::LINESMEN_tick();
        EXPECT_NEAR(body(1).position.z, line, 1.0f) << line;
        EXPECT_FLOAT_EQ(body(1).position.x, hw() + 48.0f);
    }
    // Side 1 still has no rearmost player, so linesman 0 keeps to the fixed place at his own end.
    AI::LINESMAN_offsideLinePlace(0, &p);
    EXPECT_FLOAT_EQ(p.x, -(hw() + 48.0f));
    EXPECT_FLOAT_EQ(p.z, hl() - 864.0f);
}

TEST_F(Linesmen, RestartPlacesByPhase) {
    AI::MatchState& ms = AI::MATCH_state();
    const float fixed = hl() - 864.0f;
    // Each row gives the expected z of both men for one phase and restart depth. For a throw-in,
    // the man in that half stands 192 nearer his goal line: 1000 gives 1192 while the other waits
    // at 0. Near the corner, -hl + 56 - 192 would lie 136 behind the goal line, so he goes to the
    // other side of the throw, 384 back, at -hl + 248.
    struct Case {
        int phase;
        float restartZ;
        float z0, z1;
    } cases[] = {
        {AI::PHASE_CORNER, -hl(), fixed, -(hl() - 168.0f)},
        {AI::PHASE_CORNER, hl(), hl() - 168.0f, -fixed},
        {AI::PHASE_PENALTY, -(hl() - 528.0f), fixed, -hl()},
        {AI::PHASE_THROW_IN, -hl() + 56.0f, 0.0f, -hl() + 56.0f - 192.0f + 384.0f},
        {AI::PHASE_THROW_IN, 1000.0f, 1192.0f, 0.0f},
        {AI::PHASE_FREE_KICK, -(fixed - 500.0f), fixed, -fixed + 720.0f},
        {AI::PHASE_GOAL_KICK, hl(), fixed, -fixed},
    };
    for (const Case& c : cases) {
        ms.phase = c.phase;
        // Only the depth of the restart varies; the expectations check z alone.
        ms.restartPoint[2] = c.restartZ;
        Vector3 p0, p1;
        AI::LINESMAN_restartPlace(0, &p0);
        AI::LINESMAN_restartPlace(1, &p1);
        EXPECT_FLOAT_EQ(p0.z, c.z0) << c.phase << " " << c.restartZ;
        EXPECT_FLOAT_EQ(p1.z, c.z1) << c.phase << " " << c.restartZ;
    }
    // Event 9 puts them there at once.
    ms.phase = AI::PHASE_CORNER;
    ms.restartPoint[2] = -hl();
    // No tick runs before the check, so the position can only come from the event itself.
    MatchEventBus::Fire(9);
    EXPECT_FLOAT_EQ(body(1).position.z, -(hl() - 168.0f));
}

TEST_F(Linesmen, NothingMovesWhileNotShownOrHeldByAScript) {
    AI::MATCH_state().linesmenEnabled = 0;
    MatchEventBus::Fire(0);
    AI::LINESMEN_tick();
    // A linesman following play would have been given a nonzero z, so the untouched 0 shows that
    // no target was set.
    EXPECT_FLOAT_EQ(body(1).target.z, 0.0f);
    AI::MATCH_state().linesmenEnabled = 1;
    // The linesmen are shown again first, so the script hold alone must keep them still.
    AI::MATCH_state().holdFlags |= AI::HOLD_SCRIPT;
    AI::LINESMEN_tick();
    EXPECT_FLOAT_EQ(body(1).target.z, 0.0f);
    // Hiding sends both far off.
    AI::LINESMEN_hide();
    EXPECT_FLOAT_EQ(body(0).position.x, 10000.0f);
    EXPECT_FLOAT_EQ(body(1).position.z, 10000.0f);
}

} // namespace
} // namespace officials_test
