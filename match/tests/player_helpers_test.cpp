// Movement, control and query helpers on match players: onside targets, offside margins, control
// hand-overs, restart resets, steering and head tracking.
#include <cmath>

#include "gamedb/team_sheet.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "match/tests/kick_fixture.h"
#include "platform/maths.h"
#include "teamai/team_services.h"

namespace {

// Also the count the people hooks report for each side, so indices 4 and up have no man behind
// them even though the team sheet has entries there.
constexpr int kMen = 4;
// Kept at file scope because the hooks set in SetUp capture nothing and hand out pointers into
// this array. SetUp rebuilds each man in place, so his address is the same in every test.
AI::MatchPlayer gMen[2][kMen];

// Records the last call that reached the controller effect hook. The -1 values cannot be mistaken
// for slot 0 or effect 0, and calls tells "never called" from "called with these values".
struct Effect {
    int slot = -1;
    int effect = -1;
    float angle = 0.0f;
    int calls = 0;
};
// Global because the effect hook is a lambda without captures and has nowhere else to write. SetUp
// clears it so that a count from an earlier test does not carry over.
Effect gEffect;

// Fixture for the player helpers. The helpers work on shared match records, so SetUp rebuilds that
// state for each test and TearDown takes the hooks out again. Tests change only what their case
// needs and rely on the rest being as SetUp left it.
class HelpersTest : public ball_test::BallTest {
  protected:
    // Loads the players.ini text into the shared settings database. The assert comes first so that
    // an empty read ends this function before LoadText is called.
    void ExtraSettings() override {
        const std::string text = kick_test::readDataIni("players.ini");
        ASSERT_FALSE(text.empty());
        SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
    }
    // The base fixture goes first and this one builds on top of it. The shared records are reset
    // before the men are rebuilt, so no controller or team sheet entry from the previous test is
    // left when a test starts.
    void SetUp() override {
        BallTest::SetUp();
        TEAMSHEET_resetForTests();
        AI::STATS_reset();
        AI::CONTROL_resetAll();
        AI::MATCH_periodTable().rows[0].seconds = 2700;
        // A fixed seed makes the random draws repeat from run to run. Tests that depend on
        // particular draws seed again themselves.
        GAMERAND_seed(77);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kMen; ++i) {
                AI::MatchPlayer& p = gMen[side][i];
                // Assigning a fresh object clears whatever the previous test left in the man,
                // including his controller, callback and timers. The fields set below must
                // therefore come after it.
                p = AI::MatchPlayer{};
                p.side = side;
                p.index = i;
                p.role = i;
                p.stamina = 1.0f;
                p.fitness = 1.0f;
                // Spreads the men along x at -1500, -500, 500 and 1500, at z -2000, well away from
                // the origin where the ball is put. Both sides get the same four spots, so a test
                // that depends on distance places its own men.
                p.body.position = {float(i) * 1000.0f - 1500.0f, 0.0f, -2000.0f};
            }
        // Side 0 attacks +z, side 1 attacks -z.
        AI::MATCH_team(0).direction = AI::END_NEG_Z;
        // The stored end is the opposite of the attacking direction: side 1 attacks -z and holds
        // END_POS_Z. Swapping the two values would mirror the expected numbers in the offside,
        // onside and speed tests.
        AI::MATCH_team(1).direction = AI::END_POS_Z;
        // Static because the hooks are registered by address and are still used after SetUp has
        // returned. A plain local would leave a dangling pointer behind.
        static AI::MatchPeopleHooks people{};
        people.playersOnPitch = [](int) { return kMen; };
        people.playerAt = [](int side, int i) -> AI::MatchPlayer* {
            // An index outside 0 to 3 gives null instead of reading past the array. The sheet
            // entry test counts on this when it looks up entry 12.
            return i >= 0 && i < kMen ? &gMen[side][i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&people);
        ball().position = {0, 0, 0};
        gEffect = Effect{};
    }
    // Undoes SetUp in reverse: the hooks come out and the shared records are reset before the base
    // fixture tears down its own part.
    void TearDown() override {
        AI::MATCH_setPeopleHooks(nullptr);
        AI::CONTROL_resetEffectHook();
        AI::CONTROL_resetAll();
        TEAMSHEET_resetForTests();
        BallTest::TearDown();
    }
    static AI::MatchPlayer* man(int side, int i) { return &gMen[side][i]; }
    static float HL() { return AI::FIELD_get().halfLength; }
};

// --- Onside targets -----------------------------------------------------------------------

struct OnsideCase {
    const char* what;
    int phase;
    int side; // the player's side (0 attacks +z)
    bool defender;
    // World coordinates, not distances along the attack. A case for side 1 therefore has its signs
    // flipped: a defender at -800 gives a line at -784.
    float defenderZ, ballZ, playerZ;
    float inX, inZ;
    bool mate; // a team-mate stands at the adjusted target
    // The side size matters only in practice mode. With mode 1, 5 CPU players make the ball the
    // line and 7 leave it with the defender.
    int practiceMode, cpuPlayers;
    bool keeperHolds;
    float outX, outZ;
};

// The line is the last defender or, if nearer the goal line, the ball. It is never in the player's
// own half, and the target is held 16 short of it: a defender at 800 gives 784, a ball at 1000
// gives 984, a defender at -100 gives -16. A player already past that point keeps his own z, as
// with 790. A free kick moves a target near the spot 528 away along z: with the ball at 1000, 1300
// becomes 1528 and 800 becomes 472.
TEST_F(HelpersTest, KeepTargetOnsideStepByStep) {
    const OnsideCase cases[] = {
        {"target in own half", 9, 0, true, 800, 0, 300, 200, -500, false, 0, 0, false, 200, -500},
        {"no last defender", 9, 0, false, 800, 0, 300, 200, 1200, false, 0, 0, false, 200, 1200},
        {"defender in our half", 9, 0, true, -100, 0, 300, 200, 1200, false, 0, 0, false, 200, -16},
        {"defender in our half, side 1", 9, 1, true, 100, 0, -300, 200, -1200, false, 0, 0, false,
         200, 16},
        {"throw-in", 1, 0, true, 800, 0, 300, 200, 1200, false, 0, 0, false, 200, 1200},
        {"line from defender", 9, 0, true, 800, 0, 300, 200, 1200, false, 0, 0, false, 200, 784},
        {"line from defender, side 1", 9, 1, true, -800, 0, -300, 200, -1200, false, 0, 0, false,
         200, -784},
        {"line from ball nearer the goal line", 9, 0, true, 800, 1000, 300, 200, 1300, false, 0, 0,
         false, 200, 984},
        {"already within 16 of the line", 9, 0, true, 800, 0, 790, 200, 1200, false, 0, 0, false,
         200, 790},
        {"well onside stays", 9, 0, true, 800, 0, 300, 200, 700, false, 0, 0, false, 200, 700},
        {"team-mate there: towards the axis", 9, 0, true, 800, 0, 300, 200, 1200, true, 0, 0, false,
         104, 784},
        {"team-mate there: never across the axis", 9, 0, true, 800, 0, 300, -50, 1200, true, 0, 0,
         false, 0, 784},
        {"practice with a small CPU side: the ball", 9, 0, true, 800, 0, 300, 200, 1200, false, 1,
         5, false, 200, -16},
        {"practice with a full CPU side: the defender", 9, 0, true, 800, 0, 300, 200, 1200, false,
         1, 7, false, 200, 784},
        {"ball in the keeper's hands: the defender", 9, 0, true, 2000, 2450, 300, 200, 2300, false,
         0, 0, true, 200, 1984},
        {"loose ball near the line: kept", 9, 0, true, 2000, 2450, 300, 200, 2300, false, 0, 0,
         false, 200, 2300},
        {"free kick: out of the area beyond the ball", 5, 0, true, 1500, 1000, 300, 100, 1300,
         false, 0, 0, false, 100, 1528},
        {"free kick: out of the area before the ball", 5, 0, true, 1500, 1000, 300, 100, 800, false,
         0, 0, false, 100, 472},
        {"free kick: far from the spot", 5, 0, true, 1500, 1000, 300, 900, 1600, false, 0, 0, false,
         900, 1484},
    };
    for (const OnsideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts everyone back before each case. A team-mate left at the previous case's target
        // would trigger the sideways shift in a case that does not expect it.
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kMen; ++i)
                man(side, i)->body.position = {float(i) * 1000.0f - 1500.0f, 0.0f, -2000.0f};
        // The keeper case sets both the owner and the held flag, so both are cleared here.
        // Otherwise the following cases would still see a ball in the keeper's hands.
        ball().owner = nullptr;
        ball().flags &= ~uint32_t(AI::BALLF_HELD);
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = c.phase;
        ms.practiceMode = c.practiceMode;
        ms.practicePlayersCpu = c.cpuPlayers;
        // The restart point lies on the long axis at the ball's z. The free kick cases measure
        // from here: a target at x 100 is moved out, one at x 900 and z 1600 is only brought back
        // to the line.
        ms.restartPoint[0] = 0.0f;
        ms.restartPoint[2] = c.ballZ;
        AI::MatchPlayer* player = man(c.side, 2);
        player->body.position = {0, 0, c.playerZ};
        // Comes from the opposing side, since the line a player must respect is kept in the other
        // team's record.
        AI::MatchPlayer* defender = man(1 - c.side, 1);
        defender->body.position = {300, 0, c.defenderZ};
        AI::MATCH_team(1 - c.side).lastDefender = c.defender ? defender : nullptr;
        ball().position = {0, 0, c.ballZ};
        // Owner and flag together mean the keeper has the ball in his hands. The ball then no
        // longer sets the line: with the ball at 2450 and the defender at 2000 the target goes to
        // 1984, while a loose ball there leaves 2300 alone.
        if (c.keeperHolds) {
            ball().owner = man(1 - c.side, 0);
            ball().flags |= AI::BALLF_HELD;
        }
        // Placed at the z after adjustment, because the spot is checked for a team-mate only once
        // the line has been applied. He is 10 off in x, so being close is enough. The target then
        // moves 96 towards the axis, 200 to 104, and stops at 0 when it starts from -50.
        if (c.mate) man(c.side, 3)->body.position = {c.inX + 10.0f, 0, c.outZ};
        Vector3 out{};
        // The height of 50 has no part in the rule and has to come out as it went in.
        AI::PLAYER_keepTargetOnside(player, {c.inX, 50.0f, c.inZ}, &out);
        EXPECT_FLOAT_EQ(out.x, c.outX);
        EXPECT_FLOAT_EQ(out.z, c.outZ);
        EXPECT_FLOAT_EQ(out.y, 50.0f);
    }
}

// The margin is the player's distance past the line along his attack: 1000 against 800 gives 200,
// and 500 gives -300. In his own half, on the halfway line or with no last defender the result is
// a flat -1600, whatever the distances are.
TEST_F(HelpersTest, OffsideMarginIsPositiveBeyondTheLine) {
    struct Case {
        const char* what;
        bool defender;
        float lineZ, playerZ, ballZ;
        bool owned;
        float margin;
    } cases[] = {
        {"own half", true, 800, -300, 0, false, -1600},
        {"on the halfway line", true, 800, 0, 0, false, -1600},
        {"no last defender", false, 800, 1000, 0, false, -1600},
        {"beyond the line", true, 800, 1000, 0, false, 200},
        {"behind the line", true, 800, 500, 0, false, -300},
        {"owned ball nearer the goal line", true, 800, 1000, 1200, true, -200},
        {"loose ball nearer the goal line", true, 800, 1000, 1200, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::MATCH_team(1).lastDefender = c.defender ? man(1, 1) : nullptr;
        // For a player of side 0 the line is read from the record of side 1, the team that defends
        // it.
        AI::MATCH_team(1).offsideLineZ = c.lineZ;
        man(0, 2)->body.position = {0, 0, c.playerZ};
        ball().position = {0, 0, c.ballZ};
        // Ownership decides whether the ball can replace the line. An owned ball at 1200 turns 200
        // into 1000 - 1200 = -200, while a loose ball at the same place changes nothing.
        ball().owner = c.owned ? man(0, 3) : nullptr;
        EXPECT_FLOAT_EQ(AI::PLAYER_getOffsideMargin(man(0, 2)), c.margin);
    }
    // Side 1 attacks -z: the same distances mirrored.
    AI::MATCH_team(0).lastDefender = man(0, 1);
    // The line is a world z, so it is negative for the end that side 1 attacks. The margin is
    // still positive beyond it: -1000 against -800 gives 200.
    AI::MATCH_team(0).offsideLineZ = -800;
    ball().owner = nullptr;
    man(1, 2)->body.position = {0, 0, -1000};
    EXPECT_FLOAT_EQ(AI::PLAYER_getOffsideMargin(man(1, 2)), 200.0f);
    // Positive z is side 1's own half, so the fixed -1600 comes back.
    man(1, 2)->body.position = {0, 0, 1000};
    EXPECT_FLOAT_EQ(AI::PLAYER_getOffsideMargin(man(1, 2)), -1600.0f);
}

// With margin 0 a point outside lands exactly on the line and a point inside stays put. A margin
// of 16 moves the limit inwards on both axes.
TEST_F(HelpersTest, PitchMarginZeroClampsToTheLines) {
    const AI::PitchGeometry& g = AI::FIELD_get();
    struct Case {
        float x, z, margin, outX, outZ;
    } cases[] = {
        {5000, -9000, 0, g.halfWidth, -g.halfLength},
        {-5000, 9000, 0, -g.halfWidth, g.halfLength},
        {100, -200, 0, 100, -200},
        {5000, 9000, 16, g.halfWidth - 16, g.halfLength - 16},
    };
    for (const Case& c : cases) {
        // Copies, because the clamp writes its result through the pointers it is given.
        float x = c.x, z = c.z;
        AI::FIELD_clampToPitchMargin(&x, &z, c.margin);
        EXPECT_FLOAT_EQ(x, c.outX);
        EXPECT_FLOAT_EQ(z, c.outZ);
    }
}

// --- Control ------------------------------------------------------------------------------

TEST_F(HelpersTest, ControlTransferSwapsHandsOverOrRefuses) {
    // Two records are needed because the swap below has a controller on both sides. The three
    // stages run on the same men, and each one starts from the bindings the last one left.
    AI::ControllerRecord* a = AI::CONTROL_get(0);
    AI::ControllerRecord* b = AI::CONTROL_get(1);
    AI::MATCH_state().tick = 500;
    // A binding has two ends, record to player and player to record. Both are set here because the
    // checks below follow the link in both directions.
    auto bind = [](AI::ControllerRecord* r, AI::MatchPlayer* p) {
        r->player = p;
        p->controller = r;
    };

    // Hand-over: the receiver takes the controller, the giver keeps none.
    bind(a, man(0, 1));
    // Returns the record the receiver now holds, or null on refusal. The 7 ends up in the
    // receiver's controlValue and the 30 in the record's holdTicks, while the current tick is
    // stamped on both the player and the record.
    EXPECT_EQ(AI::CONTROL_transfer(man(0, 1), man(0, 2), true, 7, 30), a);
    EXPECT_EQ(man(0, 2)->controller, a);
    EXPECT_EQ(a->player, man(0, 2));
    EXPECT_EQ(man(0, 1)->controller, nullptr);
    EXPECT_EQ(man(0, 2)->controlTime, 500);
    EXPECT_EQ(man(0, 2)->controlValue, 7);
    EXPECT_EQ(a->transferTick, 500);
    EXPECT_EQ(a->holdTicks, 30);

    // Swap: both keep a controller; hold -1 leaves the record's hold alone.
    bind(b, man(0, 3));
    // Moving the clock on separates the two stamps. After the swap the receiver's controlTime is
    // 600, but the record's transferTick is still 500 because a hold of -1 leaves that part alone.
    AI::MATCH_state().tick = 600;
    EXPECT_EQ(AI::CONTROL_transfer(man(0, 2), man(0, 3), false, 9, -1), a);
    EXPECT_EQ(man(0, 3)->controller, a);
    EXPECT_EQ(a->player, man(0, 3));
    EXPECT_EQ(man(0, 2)->controller, b);
    EXPECT_EQ(b->player, man(0, 2));
    EXPECT_EQ(man(0, 3)->controlTime, 600);
    EXPECT_EQ(a->transferTick, 500);
    EXPECT_EQ(a->holdTicks, 30);

    // Refusals change nothing.
    struct Refusal {
        const char* what;
        AI::MatchPlayer* from;
        AI::MatchPlayer* to;
    } refusals[] = {
        {"other team", man(0, 3), man(1, 2)},
        {"same player", man(0, 3), man(0, 3)},
        {"giver without controller", man(0, 1), man(0, 0)},
        {"no receiver", man(0, 3), nullptr},
        {"no giver", nullptr, man(0, 0)},
    };
    // Each refusal has to return null and leave the bindings of the swap as they were: a with man
    // 3, b with man 2. Man 1 serves as the giver without a controller because he gave his away in
    // the first stage.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(AI::CONTROL_transfer(r.from, r.to, true, 1, 5), nullptr);
        EXPECT_EQ(man(0, 3)->controller, a);
        EXPECT_EQ(man(0, 2)->controller, b);
        EXPECT_EQ(man(1, 2)->controller, nullptr);
        EXPECT_EQ(man(0, 0)->controller, nullptr);
        EXPECT_EQ(a->holdTicks, 30);
    }
}

// The search starts after the given man in setPlayers, wraps round and skips men who have a
// controller: from 3 with 1 taken, the answer is 2. Someone who is not in the list starts it from
// the beginning.
TEST_F(HelpersTest, NextRestartPlayerCyclesThroughFreeSetPlayers) {
    AI::TeamRecord& team = AI::MATCH_team(0);
    team.setPlayers[0] = man(0, 1);
    team.setPlayers[1] = man(0, 2);
    team.setPlayers[2] = man(0, 3);
    AI::ControllerRecord* busy = AI::CONTROL_get(5);
    ball().position = {0, 0, 0};
    // Man 0 is not a set player, so standing nearest makes him the answer only when the choice
    // falls back to distance.
    man(0, 0)->body.position = {0, 0, 100}; // nearest the ball
    struct Case {
        const char* what;
        int from;
        int controlled; // -1 none, else a set player holding another controller
        int expected;
    } cases[] = {
        {"after the first", 1, -1, 2},
        {"skips a controlled one", 1, 2, 3},
        {"wraps around", 3, -1, 1},
        {"wraps past a controlled one", 3, 1, 2},
        {"not a set player: the first free", 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kMen; ++i)
            man(0, i)->controller = nullptr;
        // Only the player's end of the link is set, which is enough to make him count as taken
        // here.
        if (c.controlled >= 0) man(0, c.controlled)->controller = busy;
        EXPECT_EQ(AI::CONTROL_nextRestartPlayer(man(0, c.from)), man(0, c.expected));
    }
    // None free: the player nearest the ball, the taker excluded.
    for (int i = 1; i < kMen; ++i)
        man(0, i)->controller = busy;
    // With the three set players taken, distance to the ball decides and man 0 wins at 100.
    EXPECT_EQ(AI::CONTROL_nextRestartPlayer(man(0, 1)), man(0, 0));
    AI::MATCH_state().restartTaker = man(0, 0);
    // Man 3 at 400 is the nearest once the taker is left out. He is chosen although he has a
    // controller, so being taken does not count in this fallback.
    man(0, 3)->body.position = {0, 0, 400};
    EXPECT_EQ(AI::CONTROL_nextRestartPlayer(man(0, 1)), man(0, 3));
    // Nobody on the pitch: himself.
    static const AI::MatchPeopleHooks empty = {};
    // Hooks with no functions in them stand for an empty pitch. The helper then returns the man
    // who asked, not null. TearDown removes the pointer again.
    AI::MATCH_setPeopleHooks(&empty);
    EXPECT_EQ(AI::CONTROL_nextRestartPlayer(man(0, 1)), man(0, 1));
}

TEST_F(HelpersTest, ControllerEffectsTurnWithThePlayerAndReferencesClear) {
    // The hook writes to gEffect and returns 1. The null passed afterwards must not replace it,
    // which the call counted further down confirms.
    AI::CONTROL_setEffectHook([](int slot, int effect, float angle) {
        gEffect.slot = slot;
        gEffect.effect = effect;
        gEffect.angle = angle;
        ++gEffect.calls;
        return 1;
    });
    AI::CONTROL_setEffectHook(nullptr); // ignored
    AI::MatchPlayer* p = man(0, 2);
    AI::PLAYER_sendControllerEffect(p, 3, 0.1f); // CPU-controlled: nothing
    EXPECT_EQ(gEffect.calls, 0);
    p->controller = AI::CONTROL_get(4);
    p->body.facing = 0.4f;
    // The angle is taken relative to the facing and then moved on by a quarter turn: -0.4 - 0.4 =
    // -0.8, which wraps to 0.2, and 0.2 + 0.25 = 0.45.
    AI::PLAYER_sendControllerEffect(p, 3, -0.4f); // 0.2 turns relative, then a quarter on
    EXPECT_EQ(gEffect.calls, 1);
    EXPECT_EQ(gEffect.slot, 4);
    EXPECT_EQ(gEffect.effect, 3);
    EXPECT_NEAR(gEffect.angle, 0.45f, 1e-6f);

    AI::TeamRecord& team = AI::MATCH_team(0);
    team.receiver = p;
    team.previousOwner = man(0, 1);
    // Only references to this very player are dropped. The receiver goes, but previousOwner stays
    // while it names man 1 and is cleared once it names p.
    AI::PLAYER_clearReferences(p);
    EXPECT_EQ(team.receiver, nullptr);
    EXPECT_EQ(team.previousOwner, man(0, 1));
    team.previousOwner = p;
    AI::PLAYER_clearReferences(p);
    EXPECT_EQ(team.previousOwner, nullptr);
}

// --- Movement -----------------------------------------------------------------------------

TEST_F(HelpersTest, FaceMoveTargetDrivesLocomotion) {
    // A target farther than 16 away makes the player head for it at his desired speed. If a clip
    // still has time left and has run 25 ticks, his present facing and speed are kept instead (0.1
    // and 3). At 30 ticks the target takes over again, and state 2 ignores the clip altogether.
    struct Case {
        const char* what;
        bool active;
        float targetZ;
        int state;
        float clipRemaining;
        int clipTicksRun;
        bool slowDown;
        float speedLimit;
        bool driven;
        float heading, speed;
        bool flag;
    } cases[] = {
        {"no target", false, 500, 0, 0, 0, false, 0, false, 0, 0, false},
        {"within 16", true, 15, 0, 0, 0, false, 0, false, 0, 0, false},
        {"towards the target", true, 500, 0, 0, 0, false, 0, true, 0.5f, 6, true},
        {"state 26 clears the flag", true, 500, 26, 0, 0, false, 0, true, 0.5f, 6, false},
        {"clip playing out its turn", true, 500, 0, 20, 25, false, 0, true, 0.1f, 3, true},
        {"clip run too long", true, 500, 0, 20, 30, false, 0, true, 0.5f, 6, true},
        {"state 2 ignores the clip", true, 500, 2, 20, 25, false, 0, true, 0.5f, 6, true},
        {"slowing down: capped", true, 106, 0, 0, 0, true, 8, true, 0.5f, 5, true},
        {"slowing down: far enough", true, 500, 0, 0, 0, true, 8, true, 0.5f, 6, true},
        {"slowing down: tiny cap stops", true, 20, 0, 0, 0, true, 1, true, 0.5f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::MatchPlayer* p = man(0, 2);
        p->state = c.state;
        AI::PlayerBody& b = p->body;
        b.position = {0, 0, 0};
        b.facing = 0.1f;
        b.speed = 3.0f;
        b.desiredSpeed = 6.0f;
        // The table gives the distance as a positive number and the target is put behind the
        // origin. Heading 0 points to +z, so the expected heading is half a turn, 0.5.
        b.moveTarget = {0, 0, -c.targetZ};
        b.moveTargetActive = c.active;
        b.clipRemaining = c.clipRemaining;
        b.clipTicksRun = c.clipTicksRun;
        b.slowDown = c.slowDown;
        // The cap depends on the distance left as well as on this limit. With a limit of 8 a
        // target at 106 lowers the speed from 6 to 5 and one at 500 does not. A limit of 1 at
        // distance 20 brings it down to 0.
        b.speedLimit = c.speedLimit;
        // 9 is not an expected result in any case, so finding it afterwards means the helper left
        // locomotion alone.
        b.locomotionHeading = 9.0f;
        b.locomotionSpeed = 9.0f;
        b.locomotionFlag = 1;
        AI::PLAYER_faceMoveTarget(p);
        if (!c.driven) {
            EXPECT_EQ(b.locomotionSpeed, 9.0f);
            continue;
        }
        // Headings are cyclic, so the difference is wrapped before it is compared. 0.5 and -0.5
        // are the same direction, but a plain subtraction would give 1.
        EXPECT_NEAR(GEOM_wrapTurns(b.locomotionHeading - c.heading), 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(b.locomotionSpeed, c.speed);
        EXPECT_EQ(b.locomotionFlag != 0, c.flag);
    }
}

TEST_F(HelpersTest, SpeedScalesWithTheTargetsGapToTheBall) {
    struct Case {
        const char* what;
        int phase;
        float targetX, targetZ, ballZ;
        float factor;
    } cases[] = {
        {"kick-off: full speed", 0, 0, 2000, 0, 1.0f},
        {"shoot-out: full speed", 6, 0, 2000, 0, 1.0f},
        {"in play, level", 9, 500, 0, 0, 1.0f},
        {"in play, behind the ball", 9, 0, -175, 0, 0.5f},
        {"in play, beyond the ball", 9, 0, 137.5f, 0, 0.5f},
        {"in play, far beyond", 9, 0, 2000, 0, 0.1f},
        {"restart, same half", 5, 200, 175, 350, 0.5f},
        {"restart, other half: mean with the 3-D distance", 5, 200, -50, 100,
         1.0f - 200.0f / 350.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::MATCH_state().phase = c.phase;
        man(0, 2)->body.moveTarget = {c.targetX, 0, c.targetZ};
        ball().position = {0, 0, c.ballZ};
        EXPECT_NEAR(AI::PLAYER_scaleSpeedByBallGap(man(0, 2), 8.0f), 8.0f * c.factor, 1e-5f);
    }
    // Side 1 attacks -z: a target at lower z is the one beyond the ball.
    AI::MATCH_state().phase = 9;
    ball().position = {0, 0, 0};
    // The mirrored form of the "beyond the ball" case: for side 1 lower z is forward, so -137.5
    // halves 8 to 4.
    man(1, 2)->body.moveTarget = {0, 0, -137.5f};
    EXPECT_NEAR(AI::PLAYER_scaleSpeedByBallGap(man(1, 2), 8.0f), 4.0f, 1e-5f);
}

TEST_F(HelpersTest, StickAndAimPointsFollowTheStick) {
    AI::MatchPlayer* p = man(0, 2);
    AI::ControllerRecord* pad = AI::CONTROL_get(2);
    const float hl = HL(), hw = AI::FIELD_get().halfWidth;
    Vector3 out;

    p->body.position = {100, 0, 200};
    // Without a controller there is no stick to read, so the target is the player's own position.
    AI::PLAYER_getStickTarget(p, &out); // CPU: where he stands
    EXPECT_FLOAT_EQ(out.x, 100);
    EXPECT_FLOAT_EQ(out.z, 200);
    p->controller = pad;
    pad->direction = 0.25f; // towards +x
    // Half stick moves the target 240 along the stick direction, from x 100 to 340. Direction is
    // in turns, 0 towards +z and 0.25 towards +x.
    pad->magnitude = 0.5f;
    AI::PLAYER_getStickTarget(p, &out);
    EXPECT_NEAR(out.x, 340, 1e-3f);
    EXPECT_NEAR(out.z, 200, 1e-3f);
    // From here 240 further would be outside the pitch, so the result is held at the half width
    // less 16.
    p->body.position = {hw - 50, 0, 200}; // kept 16 inside the touch line
    AI::PLAYER_getStickTarget(p, &out);
    EXPECT_FLOAT_EQ(out.x, hw - 16);

    // Aim: 480 before the goal line of his half, moved by the stick.
    pad->magnitude = 0.0f;
    // The half comes from where the player stands, not from where his side attacks. Side 0 attacks
    // +z, yet at z -300 the aim point lies at the -z end.
    p->body.position = {0, 0, -300};
    AI::PLAYER_getAimPoint(p, &out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.z, -(hl - 480));
    // Full stick along the pitch adds 320 to the base point, which leaves 160 to the goal line.
    // Across the pitch the reach is larger, 512.
    pad->magnitude = 1.0f;
    pad->direction = 0.0f; // along +z: 320 at most
    p->body.position = {0, 0, 300};
    AI::PLAYER_getAimPoint(p, &out);
    EXPECT_NEAR(out.z, hl - 480 + 320, 1e-3f);
    pad->direction = -0.25f; // across: 512 at most
    AI::PLAYER_getAimPoint(p, &out);
    EXPECT_NEAR(out.x, -512, 1e-3f);
}

// --- Restart reset ------------------------------------------------------------------------

int gCallbackRuns;
// Counts in a global because the callback is handed only the player.
void countRun(AI::MatchPlayer*) {
    ++gCallbackRuns;
}

TEST_F(HelpersTest, ResetAtRestoresAFreshPlayer) {
    TeamSheetPlayer& slot = TEAMSHEET_get()->teams[0].players[2];
    slot.attributes[AI::ATTR_PACE] = 90;    // sprint 9.5
    slot.attributes[AI::ATTR_STAMINA] = 50; // average: recovery (1/3 + 1) x 0.0005
    // Differs from the 0.9 given to the player below, which shows where his fitness comes from:
    // 0.7 is taken over in the first period and 0.9 is kept later.
    AI::STATS_get().sides[0].rows[2].fitness = 0.7f;
    AI::MatchState& ms = AI::MATCH_state();
    // The callback ticks are measured against this 100. One due at 100 or 50 runs during the
    // reset, one due at 101 is left waiting.
    ms.tick = 100;
    ball().position = {0, 0, 1000};

    struct Case {
        const char* what;
        bool point;
        bool resetFlag;
        int period;
        int callbackDue;
        int disableTracking;
    } cases[] = {
        {"point, full reset, first period", true, true, 0, 100, 0},
        {"formation kind without formation, keep injury", false, false, 0, 101, 1},
        {"later period keeps fitness", true, false, 1, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::MatchPlayer* p = man(0, 2);
        // The height of 40 is there to be dropped. The player ends at y 0 whether he stays where
        // he is or goes to the given spot, whose own height is 90.
        p->body.position = {300, 40, 500};
        p->body.speed = 6.0f;
        // Far below what the pace attribute gives, so it shows whether the pace was applied: 9.5
        // after a full reset, still 1.0 otherwise.
        p->body.maxSpeed = 1.0f;
        p->body.moveTargetActive = 1;
        p->body.locomotionSpeed = 5.0f;
        p->body.pose = AI::POSE_SET_PIECE;
        p->stamina = 0.2f;
        p->fitness = 0.9f;
        p->injured = 1;
        p->stateData[3] = 12;
        p->stateTimer = 40;
        p->actionTick = 90;
        p->contactValue = 3;
        p->tackleValue = 4;
        p->lookKind = AI::LOOK_LANDING;
        p->callback = countRun;
        p->callbackTick = c.callbackDue;
        gCallbackRuns = 0;
        ms.period = c.period;
        SettingsDatabase::Instance().SetInt("DISABLE_HEAD_TRACKING", c.disableTracking);
        const Vector3 spot{-400, 90, 1000};
        // A null point leaves the player where he stands in x and z here, as no formation is set
        // up. The last argument decides whether the injury is cleared and the top speed is set
        // again.
        AI::PLAYER_resetAt(p, c.point ? &spot : nullptr, 8, c.resetFlag);

        const Vector3 expectAt = c.point ? Vector3{-400, 0, 1000} : Vector3{300, 0, 500};
        EXPECT_FLOAT_EQ(p->body.position.x, expectAt.x);
        EXPECT_FLOAT_EQ(p->body.position.y, 0.0f);
        EXPECT_FLOAT_EQ(p->body.position.z, expectAt.z);
        // The angle is asked for after the reset, so it holds for the new position. At -400, 1000
        // with the ball at 0, 1000 the player has to face +x.
        EXPECT_NEAR(GEOM_wrapTurns(p->body.facing - AI::PLAYER_getAngleToBall(p)), 0.0f, 1e-6f);
        const bool due = c.callbackDue <= 100;
        EXPECT_EQ(gCallbackRuns, due ? 1 : 0);
        // A callback that has run is removed so that it cannot run twice. One not yet due has to
        // survive the reset.
        EXPECT_EQ(p->callback == nullptr, due);
        EXPECT_EQ(p->stateData[3], 0);
        EXPECT_EQ(p->stateTimer, -1);
        EXPECT_EQ(p->actionTick, -1000);
        EXPECT_EQ(p->contactValue, 0);
        EXPECT_EQ(p->tackleValue, 0);
        EXPECT_EQ(p->lookKind, AI::LOOK_BALL);
        EXPECT_FLOAT_EQ(p->stamina, 1.0f);
        EXPECT_EQ(p->body.speed, 0.0f);
        EXPECT_EQ(p->body.locomotionSpeed, 0.0f);
        EXPECT_EQ(p->body.moveTargetActive, 0);
        EXPECT_EQ(p->body.pose, AI::POSE_NONE);
        EXPECT_EQ(p->injured, c.resetFlag ? 0 : 1);
        EXPECT_FLOAT_EQ(p->body.maxSpeed, c.resetFlag ? 9.5f : 1.0f);
        EXPECT_FLOAT_EQ(p->fitness, c.period == 0 ? 0.7f : 0.9f);
        // The injury has to be cleared before the stamina attribute is read. A stamina of 50 then
        // gives 4/3 x 0.0005, about 0.00067, while a player who stays injured reads 0 and gets
        // 0.0005.
        if (c.period == 0) {
            // An injured player's stamina attribute reads 50 lower: poor.
            EXPECT_FLOAT_EQ(p->recovery, c.resetFlag ? (0.33333334f + 1.0f) * 0.0005f : 0.0005f);
        }
        // The setting works in reverse: 1 switches both tracking entries off, 0 switches them on.
        EXPECT_EQ(p->body.headTracking[0], c.disableTracking ? 0 : 1);
        EXPECT_EQ(p->body.headTracking[1], c.disableTracking ? 0 : 1);
    }
}

// The keeper has a stamina of 90 as well, yet his recovery is still 0 afterwards, while the
// outfield player gets 0.001. The top speed is set for both, and a pace of 75 gives 9.0.
TEST_F(HelpersTest, ReapplyAttributesRefreshesSpeedAndOutfieldRecovery) {
    TEAMSHEET_get()->teams[0].players[0].attributes[AI::ATTR_STAMINA] = 90;
    TEAMSHEET_get()->teams[0].players[2].attributes[AI::ATTR_STAMINA] = 90;
    TEAMSHEET_get()->teams[0].players[2].attributes[AI::ATTR_PACE] = 75;
    AI::MatchPlayer* keeper = man(0, 0);
    AI::MatchPlayer* outfield = man(0, 2);
    AI::PLAYER_reapplyAttributes(keeper);
    AI::PLAYER_reapplyAttributes(outfield);
    EXPECT_EQ(keeper->recovery, 0.0f);
    EXPECT_FLOAT_EQ(outfield->recovery, 0.001f);
    EXPECT_FLOAT_EQ(keeper->body.maxSpeed, 8.0f);
    EXPECT_FLOAT_EQ(outfield->body.maxSpeed, 9.0f);
}

// --- Queries ------------------------------------------------------------------------------

TEST_F(HelpersTest, ContactTargetPrefersTheReceiverInFront) {
    AI::MatchPlayer* p = man(0, 2);
    AI::MatchPlayer* receiver = man(0, 3);
    AI::MatchPlayer* marked = man(0, 1);
    // Man 0 is used so that each source of a target has its own man and the result shows which one
    // was chosen.
    AI::MatchPlayer* stepTarget = man(0, 0);
    p->body.position = {0, 0, 0};
    // Facing +z makes the sign of z tell in front from behind in the table.
    p->body.facing = 0.0f; // towards +z
    struct Case {
        const char* what;
        bool owner;
        Vector3 receiverAt;
        bool markedSet;
        Vector3 markedAt;
        bool step;
        AI::MatchPlayer* expected;
    } cases[] = {
        {"near, wide angle", false, {100, 0, -20}, true, {0, 0, 500}, true, receiver},
        {"farther, in front", false, {0, 0, 350}, true, {0, 0, 500}, true, receiver},
        {"farther, too wide", false, {300, 0, -50}, true, {0, 0, 500}, true, marked},
        {"marked player behind", false, {300, 0, -50}, true, {0, 0, -500}, true, stepTarget},
        {"near but behind blocks the marked player",
         false,
         {0, 0, -100},
         true,
         {0, 0, 500},
         true,
         stepTarget},
        {"no step target: the candidate", false, {0, 0, -500}, false, {0, 0, 0}, false, receiver},
        {"holder uses his best receiver", true, {0, 0, 200}, false, {0, 0, 0}, false, receiver},
    };
    // The receiver is tried first, and the angle allowed depends on distance. At 100, -20 he is
    // just behind the shoulder and about 102 away, which is accepted. At 300, -50 the angle is
    // slightly smaller, but at 304 away it is too wide, so the marked player gets his turn. A near
    // receiver who is behind rules the marked player out, and the step target follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receiver->body.position = c.receiverAt;
        marked->body.position = c.markedAt;
        ball().owner = c.owner ? p : nullptr;
        // The holder looks at his own bestReceiver, anyone else at the receiver in the team
        // record. Only one of the two is set in each case, so the source is clear.
        p->bestReceiver = c.owner ? receiver : nullptr;
        AI::MATCH_team(0).receiver = c.owner ? nullptr : receiver;
        // The marked player belongs to side 0 but is noted in the record of side 1, the team that
        // marks him.
        AI::MATCH_team(1).markedPlayer = c.markedSet ? marked : nullptr;
        AI::MATCH_state().stepTarget = c.step ? stepTarget : nullptr;
        EXPECT_EQ(AI::PLAYER_pickContactTarget(p), c.expected);
    }
    // Nothing at all: himself.
    AI::MATCH_team(0).receiver = nullptr;
    ball().owner = nullptr;
    AI::MATCH_team(1).markedPlayer = nullptr;
    AI::MATCH_state().stepTarget = nullptr;
    // With no candidate left the player himself comes back, so the result is not null here.
    EXPECT_EQ(AI::PLAYER_pickContactTarget(p), p);
}

TEST_F(HelpersTest, RestartPosesByPhaseDistanceAndStamina) {
    // Role slots 8 and 9 decide who gets the taker and partner poses at a kick-off. Men outside
    // them get no pose.
    AI::MATCH_team(0).roleSlots[8] = man(0, 2);
    AI::MATCH_team(0).roleSlots[9] = man(0, 3);
    AI::MatchState& ms = AI::MATCH_state();
    // The ball is at the origin as well, so a man's z is his distance from both.
    ms.restartPoint[0] = ms.restartPoint[2] = 0.0f;
    struct Case {
        const char* what;
        int phase;
        int who;
        float distance;
        float stamina;
        // Matters between the near and far limits, where the old pose is kept so that a man around
        // 1000 does not flicker between the two. 700 switches to near and 1300 to far, whatever
        // came before.
        int previous;
        int pose;
    } cases[] = {
        {"kick-off taker", 0, 2, 100, 1, 0, AI::POSE_KICK_OFF_TAKER},
        {"kick-off partner", 0, 3, 100, 1, 0, AI::POSE_KICK_OFF_PARTNER},
        {"kick-off, others", 0, 1, 100, 1, 0, AI::POSE_NONE},
        {"throw-in, near", 1, 1, 700, 1, AI::POSE_IDLE_FAR, AI::POSE_IDLE_NEAR},
        {"in play, far", 9, 1, 1300, 1, AI::POSE_IDLE_NEAR, AI::POSE_IDLE_FAR},
        {"between: stays far", 9, 1, 1000, 1, AI::POSE_IDLE_FAR, AI::POSE_IDLE_FAR},
        {"between: stays near", 9, 1, 1000, 1, AI::POSE_IDLE_NEAR, AI::POSE_IDLE_NEAR},
        {"tired", 9, 1, 1300, 0.4f, 0, AI::POSE_IDLE_TIRED},
        {"corner", 2, 1, 100, 1, 0, AI::POSE_SET_PIECE},
        {"free kick", 5, 1, 100, 1, 0, AI::POSE_SET_PIECE},
        {"goal kick", 3, 1, 100, 1, AI::POSE_SET_PIECE, AI::POSE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ms.phase = c.phase;
        AI::MatchPlayer* p = man(0, c.who);
        p->body.position = {0, 0, c.distance};
        // Low stamina comes before distance: at 1300 a stamina of 0.4 gives the tired pose instead
        // of the far one.
        p->stamina = c.stamina;
        // The goal kick case starts with a set piece pose to show that the helper also clears an
        // old pose.
        p->body.pose = c.previous;
        EXPECT_EQ(AI::PLAYER_setRestartPoseFlags(p), c.pose);
        EXPECT_EQ(p->body.pose, c.pose);
    }
}

TEST_F(HelpersTest, LookTargetUsesTheGameGenerator) {
    AI::MatchPlayer* p = man(0, 2);
    AI::MatchState& ms = AI::MATCH_state();
    Vector3 out;
    ball().velocity = {0.5f, 0, 0.5f}; // slower than 1
    EXPECT_FALSE(AI::PLAYER_updateLookTarget(p, &out));
    ball().velocity = {3, 0, 0};
    // The ball is fast enough by now, so the refusal comes from the phase alone.
    ms.phase = AI::PHASE_SHOOT_OUT;
    EXPECT_FALSE(AI::PLAYER_updateLookTarget(p, &out));

    // At a restart: the restart spot, raised to 80.
    ms.phase = AI::PHASE_CORNER;
    ms.restartPoint[0] = 100;
    ms.restartPoint[1] = 0;
    ms.restartPoint[2] = 2000;
    ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
    EXPECT_FLOAT_EQ(out.x, 100);
    EXPECT_FLOAT_EQ(out.y, 80);
    EXPECT_FLOAT_EQ(out.z, 2000);

    // In play the timer is drawn from the game generator: the same seed, the same timers.
    ms.phase = AI::PHASE_IN_PLAY;
    ball().position = {0, 200, 0};
    p->body.position = {0, 0, 100};
    int timers[2];
    // A timer of 0 forces a new choice and the same seed comes before each one, so both rounds
    // must draw the same number.
    for (int& timer : timers) {
        GAMERAND_seed(9);
        p->lookTimer = 0;
        ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
        timer = p->lookTimer;
        EXPECT_EQ(p->lookKind, AI::LOOK_BALL);
        EXPECT_GE(timer, 50);
        EXPECT_LE(timer, 99);
        EXPECT_FLOAT_EQ(out.y, 200); // the ball, already above 80
    }
    // Repeats the draw by hand. It matches only if the timer is the first number taken from the
    // generator, so an extra draw before it in the helper would break this line.
    GAMERAND_seed(9);
    EXPECT_EQ(timers[0], int(GAMERAND_range(50, 99)));
    EXPECT_EQ(timers[1], timers[0]);
    // A running timer keeps the choice and counts ticks: the step asks for the look more than
    // once, and a second ask in the same tick neither counts nor re-picks.
    const int before = p->lookTimer;
    // The clock has not moved since the choice was made, so this is the tick from which its life
    // is counted.
    const int pickedAt = ms.tick;
    ++ms.tick;
    for (int ask = 0; ask < 3; ++ask) {
        ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
        EXPECT_EQ(p->lookTimer, before - 1);
    }
    // Asked twice a tick, the choice lasts as many ticks as its timer says.
    for (int tick = 0; tick < 200; ++tick) {
        ++ms.tick;
        GAMERAND_seed(uint32_t(tick));
        // Notes what the generator would give next, then seeds it again. If the same number still
        // comes after the two asks, the helper drew nothing and the old choice was kept.
        const uint32_t untouched = GAMERAND_next();
        GAMERAND_seed(uint32_t(tick));
        ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
        ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
        if (GAMERAND_next() != untouched) break; // re-picked: the generator moved
    }
    // Counting starts at the choice, so a timer of 70 means a new choice exactly 70 ticks later,
    // however often it was asked in between.
    EXPECT_EQ(ms.tick - pickedAt, before);

    // A far ball with full excitement and a holder's receiver: a choice other than the ball,
    // held for half a timer.
    AI::MATCH_team(0).excitement = 1.0f;
    // The holder and his receiver are from the other side, so the player may also look at an
    // opponent about to get the ball.
    man(1, 1)->bestReceiver = man(1, 3);
    man(1, 3)->body.position = {500, 0, 0};
    ball().owner = man(1, 1);
    p->body.position = {0, 0, 2000};
    bool sawOther = false;
    // The choice is random, so it gets up to 20 tries, each forced by a zero timer. The generator
    // was last seeded in the loop above, which makes the sequence the same on every run.
    for (int i = 0; i < 20 && !sawOther; ++i) {
        p->lookTimer = 0;
        ASSERT_TRUE(AI::PLAYER_updateLookTarget(p, &out));
        if (p->lookKind == AI::LOOK_RECEIVER) {
            sawOther = true;
            EXPECT_FLOAT_EQ(out.x, 500);
            EXPECT_FLOAT_EQ(out.y, 80);
            // Half of the longest timer: 99 / 2 is 49 in whole numbers.
            EXPECT_LE(p->lookTimer, 49);
        }
    }
    EXPECT_TRUE(sawOther);
}

TEST_F(HelpersTest, SheetEntriesAndThePassBlock) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[1];
    team.players[2].assetId = 4711;
    // The entry is matched against the sheet of the given side and its position there leads to the
    // man on the pitch. Entry 12 has no such man, and an entry from another side's sheet is not
    // found, so both give null.
    EXPECT_EQ(AI::TEAM_findPlayerBySheetEntry(1, &team.players[2]), man(1, 2));
    EXPECT_EQ(AI::TEAM_findPlayerBySheetEntry(1, &team.players[12]), nullptr); // on the bench
    EXPECT_EQ(AI::TEAM_findPlayerBySheetEntry(0, &team.players[2]), nullptr);  // other side's
    EXPECT_EQ(AI::PLAYER_getSheetAssetId(man(1, 2)), 4711);

    // A reference to the shared block, so what the clear does can be read here directly.
    AI::PassBlock& block = AI::MATCH_passBlock();
    // No value is zero, so each field shows whether it was cleared. The pass count and the aim go
    // to 0, while the kick words keep their values.
    block = AI::PassBlock{5, {6, 7}, {1, 2, 3, 4}};
    AI::MATCH_clearPassBlock();
    EXPECT_EQ(block.passCount, 0);
    EXPECT_EQ(block.aim[0], 0);
    EXPECT_EQ(block.aim[1], 0);
    EXPECT_EQ(block.kickWords[2], 3);
}

} // namespace
