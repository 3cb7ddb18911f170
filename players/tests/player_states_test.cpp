// The player state rows and the state setter: the flags of every row, the order of leaving and
// entering a state, the goalkeeper's own in-play row, running the new state at once, and who
// may start a tackle.
#include <gtest/gtest.h>

#include <vector>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "players/player_services.h"
#include "players/player_states.h"

namespace {

using AI::MatchPlayer;

// Turns a list of bit numbers into one flag word: {0, 2, 5} gives 1 + 4 + 32 = 37, and an empty
// list gives 0.
uint32_t bits(const std::vector<int>& list) {
    uint32_t v = 0;
    for (int b : list)
        v |= 1u << b;
    return v;
}

TEST(PlayerStateTable, EveryRowCarriesItsFlags) {
    // The place in the outer list is the state number, so rows must stay in order. The eighth
    // entry, for state 7, is {0, 1, 2, 5, 11}: 1 + 2 + 4 + 32 + 2048 = 2087.
    const std::vector<std::vector<int>> expected = {
        {7},
        {7},
        {3, 7},
        {3, 7},
        {},
        {},
        {0, 2, 5, 7, 11},
        {0, 1, 2, 5, 11},
        {2, 7},
        {2, 7},
        {2},
        {7},
        {7},
        {7, 9, 11},
        {},
        {},
        {2},
        {2},
        {},
        {},
        {2, 9, 11},
        {7},
        {2},
        {7},
        {},
        {2, 11},
        {2, 7, 11},
        {2, 9, 11},
        {9, 11, 12},
        {0, 2, 5, 7, 11},
        {},
        {2, 3, 7, 9, 11},
        {0, 2, 10},
        {0, 2, 3, 9, 10},
        {0, 2, 3, 9},
        {},
        {0, 2},
        {2, 7, 9},
        {},
        {},
        {2, 3, 9, 11},
        {2, 3, 9, 11},
        {2, 9, 11},
        {2, 9, 11},
        {11},
        {2},
    };
    // A size mismatch has to stop the test here, because the loop indexes the list by state
    // number. The loop compares whole words, so an extra flag fails just as a missing one does.
    ASSERT_EQ(expected.size(), static_cast<size_t>(AI::PLAYER_STATE_COUNT));
    for (int s = 0; s < AI::PLAYER_STATE_COUNT; ++s)
        EXPECT_EQ(AI::PlayerStateTable[s].flags, bits(expected[s])) << "state " << s;
    // The rows run from 0 to 45; the numbers just outside either end have no flags.
    EXPECT_EQ(AI::PLAYER_stateFlags(-1), 0);
    EXPECT_EQ(AI::PLAYER_stateFlags(46), 0);
}

// What the test handlers saw, in order.
struct Seen {
    int state;
    int subState;
    int data0;
    char what; // 'x' exit, 'h' handler
};
// The row handlers are plain function pointers and cannot capture the fixture, so their records go
// through this global, emptied in SetUp.
std::vector<Seen> g_seen;

void exitRecord(MatchPlayer* p) {
    g_seen.push_back({p->state, p->subState, p->stateData[0], 'x'});
}
int handlerRecord(MatchPlayer* p) {
    g_seen.push_back({p->state, p->subState, p->stateData[0], 'h'});
    // The state is part of the result, so a test can tell whose handler answered: state 2 gives
    // 102, state 6 gives 106.
    return 100 + p->state;
}
// State 5's handler moves the player on to state 6 at once.
int handlerChain(MatchPlayer* p) {
    // Recorded before the nested call, which overwrites the state and clears its data.
    g_seen.push_back({p->state, p->subState, p->stateData[0], 'h'});
    return AI::PLAYER_setState(p, 6, true, 0, 0);
}

class PlayerStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AI::MATCH_resetState();
        AI::BALL_get().owner = nullptr;
        AI::BALL_get().flags = 0;
        g_seen.clear();
        // Starts from a copy of the real rows and replaces only four, so the other states keep
        // their own handlers and flags.
        for (int s = 0; s < AI::PLAYER_STATE_COUNT; ++s)
            rows[s] = AI::PlayerStateTable[s];
        rows[1] = {&handlerRecord, &exitRecord, AI::PSF_SOLID};
        rows[2] = {&handlerRecord, &exitRecord, AI::PSF_BALL_PASSES};
        rows[5] = {&handlerChain, nullptr, 0};
        rows[6] = {&handlerRecord, nullptr, 0};
        AI::PLAYERSTATE_useRows(rows);
        player = MatchPlayer{};
        player.role = 4;
        player.previousState = -1;
        player.body.maxSpeed = 9.0f;
        player.body.position = Vector3{100.0f, 0.0f, -250.0f};
    }
    void TearDown() override {
        // The rows are a member of this fixture and go with it, so the state setter has to be off
        // them before the next test.
        AI::PLAYERSTATE_useRows(nullptr);
        // The ball is global and outlives the test, so it must not keep a pointer to a test's own
        // player.
        AI::BALL_get().owner = nullptr;
        AI::MATCH_resetState();
    }
    AI::PlayerStateRow rows[AI::PLAYER_STATE_COUNT];
    MatchPlayer player{};
};

TEST_F(PlayerStateTest, ReenteringAStateRunsItsExitAndStartsItAfresh) {
    // The two entries get different ticks (10, then 30) and different arguments, so leftovers of
    // the first would show in the checks below.
    AI::MATCH_state().tick = 10;
    AI::PLAYER_setState(&player, 1, false, 7, 8);
    EXPECT_TRUE(g_seen.empty()); // no exit handler before, and the handler waits for the tick
    // Each field gets a value other than zero, so a zero after re-entry proves that it was
    // cleared.
    player.subState = 3;
    player.stateTicks = 40;
    player.stateData[0] = 55;
    player.stateTimer = 9;
    player.repositioning = 1;
    player.lookAtHeld = 1;
    AI::MATCH_state().tick = 30;

    EXPECT_EQ(AI::PLAYER_setState(&player, 1, false, 2, 3), 0);
    // The exit handler saw the old state's data before anything was cleared.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].what, 'x');
    EXPECT_EQ(g_seen[0].subState, 3);
    EXPECT_EQ(g_seen[0].data0, 55);
    EXPECT_EQ(player.state, 1);
    // Going from a state into itself still counts as leaving it, so the previous state is 1 as
    // well.
    EXPECT_EQ(player.previousState, 1);
    EXPECT_EQ(player.subState, 0);
    EXPECT_EQ(player.stateTicks, 0);
    EXPECT_EQ(player.stateData[0], 0);
    EXPECT_EQ(player.stateTimer, 0);
    EXPECT_EQ(player.repositioning, 0);
    EXPECT_EQ(player.lookAtHeld, 0);
    EXPECT_EQ(player.stateStartTick, 30);
    EXPECT_EQ(player.stateArg1, 2);
    EXPECT_EQ(player.stateArg2, 3);
}

TEST_F(PlayerStateTest, EntryTakesTheRowAndStartsFromAStandstillTarget) {
    player.body.moveTarget = Vector3{900.0f, 0.0f, 900.0f};
    player.body.targetSpeed = 9.0f;
    AI::PLAYER_setState(&player, 2, false, 0, 0);
    EXPECT_EQ(player.stateHandler, &handlerRecord);
    EXPECT_EQ(player.exitHandler, &exitRecord);
    EXPECT_EQ(player.ballPassesThrough, 1);
    EXPECT_EQ(player.solidBody, 0);
    // The far target at 900, 900 is replaced by the place where he stands, so he doesn't run on
    // towards the old state's target.
    EXPECT_EQ(player.body.moveTarget.x, 100.0f);
    EXPECT_EQ(player.body.moveTarget.z, -250.0f);
    EXPECT_EQ(player.body.moveTargetActive, 1);
    EXPECT_EQ(player.body.targetSpeed, 7.0f); // capped to a jog
    EXPECT_EQ(player.body.snapDirections, 1);
    EXPECT_EQ(player.body.moveGroupUpkeep, 1);

    player.body.maxSpeed = 5.0f; // a slower top speed is the cap itself
    AI::PLAYER_setState(&player, 1, false, 0, 0);
    EXPECT_EQ(player.body.targetSpeed, 5.0f);
    EXPECT_EQ(player.ballPassesThrough, 0);
    EXPECT_EQ(player.solidBody, 1);
    EXPECT_EQ(player.previousState, 2);
}

TEST_F(PlayerStateTest, FallingPlayerHasNoBodyAndTheBallPassesThrough) {
    AI::PLAYERSTATE_useRows(nullptr);
    // State 0 is entered first so that he has a solid body to lose: row 0 carries bit 7 alone, and
    // row 7 lacks it.
    AI::PLAYER_setState(&player, 0, false, 0, 0);
    EXPECT_EQ(player.solidBody, 1);
    AI::PLAYER_setState(&player, 7, false, 10, 0);
    EXPECT_EQ(player.solidBody, 0);
    EXPECT_EQ(player.ballPassesThrough, 1);
}

TEST_F(PlayerStateTest, GoalkeeperSentToPlayEntersHisOwnRow) {
    AI::PLAYERSTATE_useRows(nullptr);
    player.role = 0;
    AI::PLAYER_setState(&player, 26, false, 0, 0);
    AI::PLAYER_setState(&player, 3, false, 0, 0);
    EXPECT_EQ(player.state, 13);
    // The keeper's switch from 3 to 13 leaves no trace as a state of its own: the previous state
    // is 26, the one he really left.
    EXPECT_EQ(player.previousState, 26);
    EXPECT_EQ(AI::PLAYER_getPreviousState(&player), 26);
    EXPECT_EQ(player.body.snapDirections, 0);

    player.role = 5; // an outfield player stays in 3
    // He is in 13 at this point, yet 3 is kept: the role decides, not the state he comes from.
    AI::PLAYER_setState(&player, 3, false, 0, 0);
    EXPECT_EQ(player.state, 3);
}

TEST_F(PlayerStateTest, RunNowRunsTheNewStateBeforeReturning) {
    EXPECT_EQ(AI::PLAYER_setState(&player, 2, true, 0, 0), 102);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].what, 'h');
    EXPECT_EQ(g_seen[0].state, 2);

    // A handler that enters another state at once: the second state's first step runs within
    // the same call, after the first state's exit.
    g_seen.clear();
    EXPECT_EQ(AI::PLAYER_setState(&player, 5, true, 0, 0), 106);
    ASSERT_EQ(g_seen.size(), 3u);
    // The exit record still says state 2, so the exit handler ran before the new state was
    // written.
    EXPECT_EQ(g_seen[0].what, 'x');
    EXPECT_EQ(g_seen[0].state, 2);
    EXPECT_EQ(g_seen[1].state, 5);
    // State 5 has no exit handler, so moving on to 6 adds no 'x' record. The 106 from state 6
    // passes back through handlerChain to the outer call.
    EXPECT_EQ(g_seen[2].state, 6);
    EXPECT_EQ(player.state, 6);
    EXPECT_EQ(player.previousState, 5);

    // A row without a handler is never run.
    EXPECT_EQ(AI::PLAYER_setState(&player, 4, true, 0, 0), 0);
    EXPECT_EQ(player.state, 4);
}

TEST_F(PlayerStateTest, StateOutsideTheTableIsRefused) {
    AI::PLAYER_setState(&player, 1, false, 0, 0);
    player.stateData[0] = 4;
    g_seen.clear();
    // Asked to run at once, so an empty record shows that neither a handler nor the exit of state
    // 1 ran.
    EXPECT_EQ(AI::PLAYER_setState(&player, 46, true, 0, 0), 0);
    EXPECT_EQ(AI::PLAYER_setState(&player, -1, true, 0, 0), 0);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(player.state, 1);
    EXPECT_EQ(player.stateData[0], 4);
}

struct TackleCase {
    const char* name;
    int playerState;
    int pokeAgo;     // ticks since his last poke tackle began
    int keeperState; // the side-1 goalkeeper's state
    bool keeperOwns;
    bool held;
    bool expected;
};

TEST_F(PlayerStateTest, TackleAvailability) {
    AI::PLAYERSTATE_useRows(nullptr);
    // The two poke rows sit on either side of the limit: 24 ticks ago still bars him, 25 frees
    // him. States 20 and 22 bar him though the ball has no owner here, while state 36 does so only
    // when the keeper owns it.
    const TackleCase cases[] = {
        {"free", 3, 1000, 13, false, false, true},
        {"busy row", 6, 1000, 13, false, false, false},
        {"poke 24 ticks ago", 3, 24, 13, false, false, false},
        {"poke 25 ticks ago", 3, 25, 13, false, false, true},
        {"keeper holds in hands", 3, 1000, 13, true, true, false},
        {"keeper owns at his feet", 3, 1000, 13, true, false, true},
        {"keeper holding", 3, 1000, 20, false, false, false},
        {"keeper distributing", 3, 1000, 22, false, false, false},
        {"keeper tackling with ball", 3, 1000, 36, true, false, false},
        {"keeper tackling", 3, 1000, 36, false, false, true},
    };
    MatchPlayer keeper{};
    for (const TackleCase& c : cases) {
        AI::MATCH_state().tick = 5000;
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_team(1).goalkeeper = &keeper;
        keeper.state = c.keeperState;
        AI::BALL_get().owner = c.keeperOwns ? &keeper : nullptr;
        AI::BALL_get().flags = c.held ? uint32_t{AI::BALLF_HELD} : 0u;
        // Written directly instead of through the setter, so no entry work touches the other
        // fields.
        player.state = c.playerState;
        // For the 24-tick case this is 5000 - 24 = 4976.
        player.actionTick = 5000 - c.pokeAgo;
        EXPECT_EQ(AI::PLAYER_canStartTackle(&player), c.expected) << c.name;
    }
    // The keeper is a local of this test, so the team must drop its pointer before he goes out of
    // scope.
    AI::MATCH_team(1).goalkeeper = nullptr;
}

} // namespace
