#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "match/ball_path.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "match/rules/tests/rules_fixture.h"
#include "match/match_services.h"
#include "match/rules_clock.h"
#include "match/setplay/set_play.h"

namespace rules_test {

using AI::MatchState;

// Where every kind of restart is taken, from the point where the ball left the pitch.
TEST_F(RulesTest, RestartSpotForEveryKind) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::BallState& ball = AI::BALL_get();
    MatchState& ms = AI::MATCH_state();
    AI::RefereeDecision& d = AI::REF_decision();
    d.offender = man(1, 4); // side 1 defends +z
    AI::SETPLAY_reset();    // the set-play zones of this pitch, as a match's set-up builds them
    struct Case {
        int kind;
        Vector3 out;
        int side;
        Vector3 decision;
        Vector3 spot;
    } cases[] = {
        {AI::RESTART_KICK_OFF, {300, 0, 500}, 0, {}, {0, 0, 0}},
        {AI::RESTART_THROW_IN, {f.halfWidth + 7, 10, 800}, 0, {}, {f.halfWidth + 39, 0, 800}},
        {AI::RESTART_THROW_IN, {-f.halfWidth - 7, 10, -90}, 1, {}, {-f.halfWidth - 39, 0, -90}},
        // An out point found well beyond the line (or beyond a goal line) comes back to it.
        {AI::RESTART_THROW_IN, {f.halfWidth + 700, 0, 800}, 0, {}, {f.halfWidth + 64, 0, 800}},
        {AI::RESTART_THROW_IN,
         {-f.halfWidth - 300, 0, -f.halfLength - 90},
         1,
         {},
         {-f.halfWidth - 64, 0, -f.halfLength}},
        {AI::RESTART_CORNER, {-600, 0, f.halfLength + 8}, 0, {}, {-f.halfWidth, 0, f.halfLength}},
        {AI::RESTART_GOAL_KICK, {500, 0, -f.halfLength - 8}, 0, {}, {0, 0, 0}},
        {AI::RESTART_PENALTY, {}, 0, {}, f.penaltySpots[1]},
        {AI::RESTART_PENALTY, {}, 1, {}, f.penaltySpots[0]},
        // A free kick in the offender's attacking half beyond the goal-area line comes back to
        // that line; in a set-play zone near his own goal it moves to the zone's spot (zone 10's
        // centre lies just across the middle, so a foul left of the middle is taken right of it,
        // where the set play is placed for it); elsewhere it stays where the foul was.
        {AI::RESTART_FREE_KICK, {}, 0, {100, 0, -(f.halfLength - 100)}, {100, 0, -f.goalAreaLine}},
        {AI::RESTART_FREE_KICK, {}, 0, {100, 0, 400}, {100, 0, 400}},
        {AI::RESTART_FREE_KICK, {}, 0, {1500, 0, 1900}, {f.halfWidth - 288, 0, f.halfLength - 648}},
        {AI::RESTART_FREE_KICK,
         {},
         0,
         {-100, 0, 1400},
         {-(f.halfWidth - 1620 - 268.8f), 0, f.halfLength - 1248 - 192}},
        {AI::RESTART_SHOOT_OUT, {}, 1, {}, f.penaltySpots[1]},
    };
    for (const Case& c : cases) {
        ball.restartPoint = c.out;
        ms.restartSide = c.side;
        d.position = c.decision;
        AI::RULES_computeRestartSpot(c.kind);
        Vector3 expected = c.spot;
        if (c.kind == AI::RESTART_GOAL_KICK) AI::FIELD_getGoalKickSpot(c.out, &expected);
        if (c.kind == AI::RESTART_CORNER) AI::FIELD_getCornerSpot(c.out, &expected);
        EXPECT_FLOAT_EQ(ms.restartPoint[0], expected.x) << c.kind;
        EXPECT_FLOAT_EQ(ms.restartPoint[1], 0.0f) << c.kind;
        EXPECT_FLOAT_EQ(ms.restartPoint[2], expected.z) << c.kind;
    }
}

// The set-piece practice starts each period with a free kick for the practising side drawn in
// the zones of its mode's type, at the end that side attacks; once set up it is not set up again
// until the attempt is ended.
TEST_F(RulesTest, PracticeFreeKicksAreDrawnInTheirZones) {
    AI::SETPLAY_reset();
    MatchState& ms = AI::MATCH_state();
    AI::RefereeDecision& d = AI::REF_decision();
    for (int mode = 5; mode <= 16; ++mode) {
        ms.practiceMode = mode;
        AI::REF_state().practiceRestartStarted = 0;
        d = AI::RefereeDecision{};
        gEvents.clear();
        AI::RULES_practiceRestart(AI::RESTART_FREE_KICK, 0.0f);
        EXPECT_TRUE(posted(60)) << mode;
        float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
        AI::SETPLAY_getZoneTypeBounds((mode - 5) % 6 + 1, &x0, &z0, &x1, &z1);
        ASSERT_LE(z0, z1) << "the default zones have every type";
        EXPECT_GE(d.position.x, std::min(x0, x1)) << mode;
        EXPECT_LE(d.position.x, std::max(x0, x1)) << mode;
        // Side 0 defends -z: it attacks +z.
        EXPECT_GE(d.position.z, z0) << mode;
        EXPECT_LE(d.position.z, z1) << mode;
        EXPECT_EQ(AI::REF_state().freeKickInZone, mode >= 11 ? 1 : 0) << mode;
        gEvents.clear();
        AI::RULES_startSetPieceRestart(true);
        EXPECT_FALSE(posted(60)) << "an attempt already set up: " << mode;
        AI::RULES_restartPracticeSetPlay(true);
        EXPECT_TRUE(posted(60)) << "the attempt ended and began again: " << mode;
    }
    // The corner practice and no practice at all set up no free kick.
    for (int mode : {0, 3}) {
        ms.practiceMode = mode;
        AI::REF_state().practiceRestartStarted = 0;
        d = AI::RefereeDecision{};
        gEvents.clear();
        AI::RULES_restartPracticeSetPlay(true);
        EXPECT_FALSE(posted(60)) << mode;
    }
}

// A bounce ends a practice attempt, once it has run 150 ticks: the corner practice when the ball
// drops at or beyond a penalty-area line (towards the goal line), the set-piece practice when it
// is back within a third of the half length of halfway.
TEST_F(RulesTest, APracticeAttemptStartsAgainAtABounceOnceOver) {
    AI::SETPLAY_reset();
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        int mode;
        float z;
        int ticksSinceStart;
        int event; // posted at the bounce, 0 none
    } cases[] = {
        {"no practice", 0, 0.0f, 400, 0},
        {"set piece: back near halfway", 5, 100.0f, 400, 60},
        {"set piece: too soon", 5, 100.0f, 100, 0},
        {"set piece: still near goal", 5, f.halfLength - 600.0f, 400, 0},
        {"corner: beyond the area line", 3, -(f.penaltyAreaLine + 200.0f), 400, 53},
        {"corner: short of the area line", 4, f.penaltyAreaLine - 300.0f, 400, 0},
    };
    MatchState& ms = AI::MATCH_state();
    AI::BallState& ball = AI::BALL_get();
    for (const Case& c : cases) {
        ms.practiceMode = c.mode;
        ms.tick = 1000;
        ms.phaseChangeTick = ms.tick - c.ticksSinceStart;
        AI::REF_state().practiceRestartStarted = 0;
        AI::REF_decision() = AI::RefereeDecision{};
        AI::BALL_placeAt({0.0f, 0.0f, c.z}, false);
        AI::BALL_kick(&ball.path, {0.0f, 4.0f, 0.0f}, 0.0f, 0.0f, -1, AI::BALL_NO_FACING);
        gEvents.clear();
        for (int i = 0; i < 300 && ball.bounceCount == 0; ++i)
            AI::BALL_update();
        ASSERT_EQ(ball.bounceCount, 1) << c.what;
        EXPECT_EQ(posted(60), c.event == 60) << c.what;
        EXPECT_EQ(posted(53), c.event == 53) << c.what;
    }
}

// The ball-out judgement: who restarts, and how, for each way the ball leaves the pitch.
TEST_F(RulesTest, BallOutAwardsTheRightRestart) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::BallState& ball = AI::BALL_get();
    MatchState& ms = AI::MATCH_state();
    struct Case {
        const char* what;
        Vector3 out;
        bool goal;
        int kickerSide;
        int phase, previousPhase;
        bool kickerIsTaker;
        int restartKind; // -1: a goal
        int restartSide;
    } cases[] = {
        {"touchline", {f.halfWidth + 10, 0, 100}, false, 0, 9, 9, false, 1, 1},
        {"goal line by defender", {400, 0, -f.halfLength - 10}, false, 0, 9, 9, false, 2, 1},
        {"goal line by attacker", {400, 0, f.halfLength + 10}, false, 0, 9, 9, false, 3, 1},
        {"goal", {0, 0, f.halfLength + 10}, true, 0, 9, 9, false, -1, 1},
        {"own goal", {0, 0, -f.halfLength - 10}, true, 0, 9, 9, false, -1, 0},
        {"throw-in into the goal", {0, 0, f.halfLength + 10}, true, 0, 9, 1, true, 3, 1},
        {"throw-in into own goal", {0, 0, -f.halfLength - 10}, true, 0, 9, 1, true, 2, 1},
        {"free kick into own goal", {0, 0, -f.halfLength - 10}, true, 0, 9, 5, true, 2, 1},
    };
    for (const Case& c : cases) {
        TearDown();
        TearDown();
        SetUp();
        ms.phase = c.phase;
        ms.previousPhase = c.previousPhase;
        AI::MatchPlayer* kicker = man(c.kickerSide, 9);
        ball.lastKicker = kicker;
        ball.previousOwner = kicker;
        ball.lastToucher = kicker;
        ball.owner = nullptr;
        ms.restartTaker = c.kickerIsTaker ? kicker : nullptr;
        ball.restartPoint = c.out;
        ball.flags = c.goal ? static_cast<uint32_t>(AI::BALLF_GOAL) : 0u;
        MatchEventBus::Fire(61);
        if (c.restartKind < 0) {
            EXPECT_EQ(ms.goals[1 - c.restartSide], 1) << c.what;
            EXPECT_EQ(AI::REF_state().state, 6) << c.what;
            EXPECT_EQ(ms.restartKind, AI::RESTART_KICK_OFF) << c.what;
        } else {
            EXPECT_EQ(ms.goals[0] + ms.goals[1], 0) << c.what;
            EXPECT_EQ(AI::REF_state().state, 15) << c.what;
            EXPECT_EQ(ms.restartKind, c.restartKind) << c.what;
        }
        EXPECT_EQ(ms.restartSide, c.restartSide) << c.what;
        EXPECT_EQ(ms.phase, c.restartKind < 0 ? 13 : 8) << c.what;
    }
}

// Substitutions queued during play are made at the stoppage: a throw-in or a corner shows them
// while the ball is out (reason 2), and any still queued when the restart is set up are made
// then (reason 1); a goal kick leaves them to its set-up. Once the restart is set up nobody waits
// for a change still being shown.
TEST_F(RulesTest, QueuedSubstitutionsAreMadeAtTheStoppage) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    static std::vector<int> reasons;
    static AI::MatchTeamHooks hooks;
    const struct {
        const char* what;
        Vector3 out;
        int kickerSide;
        std::vector<int> atAward;
    } cases[] = {
        {"throw-in", {f.halfWidth + 10, 0, 100}, 0, {2}},
        {"corner", {400, 0, -f.halfLength - 10}, 0, {2}},
        {"goal kick", {400, 0, f.halfLength + 10}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        hooks = AI::MATCH_teamHooks();
        hooks.applyPendingSubstitutions = [](int reason) { reasons.push_back(reason); };
        AI::MATCH_setTeamHooks(&hooks);
        reasons.clear();
        AI::BallState& ball = AI::BALL_get();
        AI::MatchPlayer* kicker = man(c.kickerSide, 9);
        ball.lastKicker = ball.previousOwner = ball.lastToucher = kicker;
        ball.owner = nullptr;
        ball.restartPoint = c.out;
        ball.flags = 0;
        MatchEventBus::Fire(61);
        EXPECT_EQ(reasons, c.atAward);
        AI::MATCH_state().holdFlags |= AI::HOLD_SUBS_PENDING; // a change still being shown
        AI::REF_signalReady(0);
        ASSERT_EQ(AI::REF_state().state, 2) << "the restart is set up";
        std::vector<int> all = c.atAward;
        all.push_back(1);
        EXPECT_EQ(reasons, all);
        EXPECT_FALSE(AI::MATCH_substitutionsPending()) << "the takers never wait for it";
    }
}

// Over the goal line the side that touched the ball last loses it, whoever owned it before: a
// shot deflected off a defender, or a defender's header or a keeper's tip, gives a corner.
TEST_F(RulesTest, TheLastTouchDecidesCornerOrGoalKick) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::BallState& ball = AI::BALL_get();
    MatchState& ms = AI::MATCH_state();
    struct Touch {
        int side, index; // side -1: nobody
    };
    struct Case {
        const char* what;
        Touch previousOwner, kicker, lastTouch;
        Vector3 out;
        int restartKind, restartSide;
    } cases[] = {
        // Side 1 defends the goal at +z.
        {"shot deflected off a defender",
         {0, 9},
         {0, 9},
         {1, 4},
         {500, 0, f.halfLength + 10},
         2,
         0},
        {"shot wide untouched", {0, 9}, {0, 9}, {0, 9}, {500, 0, f.halfLength + 10}, 3, 1},
        {"defender heads a cross behind",
         {0, 7},
         {1, 5},
         {1, 5},
         {-300, 0, f.halfLength + 8},
         2,
         0},
        {"keeper tips a shot behind", {1, 0}, {1, 0}, {1, 0}, {260, 90, f.halfLength + 8}, 2, 0},
        {"clearance deflected off an attacker",
         {1, 3},
         {1, 3},
         {0, 8},
         {700, 0, f.halfLength + 9},
         3,
         1},
        {"no touch known: the previous owner",
         {1, 2},
         {-1, 0},
         {-1, 0},
         {0, 0, f.halfLength + 9},
         2,
         0},
        {"deflected off a defender over the touchline",
         {0, 9},
         {0, 9},
         {1, 4},
         {f.halfWidth + 10, 0, 900},
         1,
         0},
    };
    const auto who = [&](Touch t) { return t.side < 0 ? nullptr : man(t.side, t.index); };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        ms.previousPhase = AI::PHASE_IN_PLAY;
        ball.owner = nullptr;
        ball.previousOwner = who(c.previousOwner);
        ball.lastKicker = who(c.kicker);
        ball.lastToucher = nullptr;
        ball.lastTouch = who(c.lastTouch);
        ball.restartPoint = c.out;
        ball.flags = 0;
        MatchEventBus::Fire(61);
        EXPECT_EQ(ms.restartKind, c.restartKind) << c.what;
        EXPECT_EQ(ms.restartSide, c.restartSide) << c.what;
    }
}

// The offside scene: side 1's line at z 1500, held by its defender 3; side 0's runner 10 `beyond`
// past it and his side's most advanced man; the passer 6 in his own half. Returns the passer.
AI::MatchPlayer* offsideScene(AI::MatchPlayer (&men)[2][11], float beyond) {
    AI::TeamRecord& defence = AI::MATCH_team(1);
    defence.lastDefender = &men[1][3];
    defence.offsideLineZ = 1500.0f;
    men[1][3].body.position = {-300, 0, 1500.0f};
    men[0][6].body.position = {0, 0, 200};
    men[0][10].body.position = {300, 0, 1500.0f + beyond};
    AI::MATCH_team(0).mostAdvanced = &men[0][10];
    return &men[0][6];
}

// Offside is judged when the ball is taken: a team-mate of the passer who stood 40 beyond the
// line when it was played is flagged as he takes it, even when the defenders have dropped off past
// him meanwhile, unless he has come well back himself; an onside team-mate, or a defender who
// takes it first, ends the snapshot.
TEST_F(RulesTest, TakingThePassIsJudgedForOffside) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> takers; // side, index in the order they take the ball
        bool flagged;
        float lineThen = 1500.0f;   // the defenders' line when he takes it
        float runnerThen = 1540.0f; // the runner's z when he takes it
    } cases[] = {
        {"the offside runner", {{0, 10}}, true},
        {"an onside team-mate", {{0, 8}}, false},
        {"the onside team-mate, then the runner", {{0, 8}, {0, 10}}, false},
        {"a defender, then the runner", {{1, 3}, {0, 10}}, false},
        {"the runner, the line dropped 400 past him", {{0, 10}}, true, 1900.0f},
        {"the runner, 60 back from where he stood", {{0, 10}}, true, 1500.0f, 1480.0f},
        {"the runner, 130 back from where he stood", {{0, 10}}, false, 1500.0f, 1410.0f},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/OFFSIDE", 1);
        AI::BallWorldHooks pending{};
        pending.pendingContact = [](const AI::MatchPlayer*) { return true; };
        AI::BALL_setWorldHooks(&pending);
        AI::MatchPlayer* passer = offsideScene(men, 40.0f);
        man(0, 8)->body.position = {-200, 0, 1300.0f};
        AI::BALL_get().position = passer->body.position;
        AI::BALL_get().owner = passer;
        AI::REF_takeOffsideSnapshot(passer); // as the pass leaves his foot
        AI::BALL_get().owner = nullptr;
        ASSERT_TRUE(AI::REF_isOffsideCandidate(man(0, 10), nullptr)) << c.what;
        AI::MATCH_team(1).offsideLineZ = c.lineThen;
        man(1, 3)->body.position.z = c.lineThen;
        man(0, 10)->body.position.z = c.runnerThen;
        for (const auto& [side, index] : c.takers) {
            AI::BALL_setOwner(man(side, index), false);
            AI::BALL_releaseOwner(man(side, index), false, false);
        }
        EXPECT_EQ(AI::REF_state().state == 5, c.flagged) << c.what;
        EXPECT_EQ(AI::STATS_side(0).offsides, c.flagged ? 1 : 0) << c.what;
        if (c.flagged) {
            EXPECT_EQ(AI::REF_decision().offender, man(0, 10)) << c.what;
        }
    }
}

// The step's contact-due rule judges the touch still to come: the passer's own kick, planned for
// the tick the ball left his foot, leaves the snapshot it took alone, and the runner's touch a few
// ticks ahead is flagged.
namespace contact_due {
AI::MatchPlayer* gContact = nullptr;
int gContactTick = 0;
} // namespace contact_due

TEST_F(RulesTest, TheContactDueIsTheTouchStillToCome) {
    struct Case {
        const char* what;
        bool runnerTouches; // else the passer's own contact, planned for the launch tick
        int ticksAhead;
        bool flagged;
    } cases[] = {
        {"the passer's kick", false, 0, false},
        {"the runner, 5 ticks ahead", true, 5, true},
        {"the runner, 25 ticks ahead", true, 25, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/OFFSIDE", 1);
        AI::MatchState& ms = AI::MATCH_state();
        ms.tick = 1000;
        AI::MatchPlayer* passer = offsideScene(men, 60.0f);
        AI::BallState& ball = AI::BALL_get();
        ball.position = passer->body.position;
        ball.owner = passer;
        ball.path.launchTick = ms.tick;
        AI::REF_takeOffsideSnapshot(passer);
        ball.owner = nullptr;
        contact_due::gContact = c.runnerTouches ? man(0, 10) : passer;
        contact_due::gContactTick = ms.tick + c.ticksAhead;
        AI::MATCH_judgeContactDue(contact_due::gContact, contact_due::gContactTick, true);
        EXPECT_EQ(AI::REF_state().state == 5, c.flagged) << c.what;
        EXPECT_EQ(AI::STATS_side(0).offsides, c.flagged ? 1 : 0) << c.what;
        // Nothing judged: the snapshot stands for the runner's touch to come.
        if (!c.flagged) {
            EXPECT_TRUE(AI::REF_isOffsideCandidate(man(0, 10), nullptr)) << c.what;
        }
        contact_due::gContact = nullptr;
    }
}

// After a kick-off the kick-off pair is spared only while one of them plays the ball himself: a
// striker of the pair left beyond the line when a team-mate passes later in that spell is judged
// like anybody else.
TEST_F(RulesTest, TheKickOffPairIsNotSparedForTheWholeSpell) {
    struct Case {
        const char* what;
        int passer;
        bool runnerListed;
    } cases[] = {
        {"a midfielder passes", 6, true},
        {"the pair's other man passes", 9, true},
        {"the runner himself plays it", 10, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/OFFSIDE", 1);
        AI::MatchState& ms = AI::MATCH_state();
        ms.previousPhase = AI::PHASE_KICK_OFF;
        offsideScene(men, 60.0f);
        AI::TeamRecord& attack = AI::MATCH_team(0);
        attack.roleSlots[8] = man(0, 9);
        attack.roleSlots[9] = man(0, 10);
        man(0, 9)->body.position = {-100, 0, 600.0f};
        AI::MatchPlayer* passer = man(0, c.passer);
        AI::BALL_get().position = passer->body.position;
        AI::REF_takeOffsideSnapshot(passer);
        EXPECT_EQ(AI::REF_isOffsideCandidate(man(0, 10), nullptr), c.runnerListed) << c.what;
    }
}

// Own goals and parries: the scorer of record.
TEST_F(RulesTest, GoalAttribution) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    AI::BallState& ball = AI::BALL_get();
    ball.restartPoint = {0, 0, f.halfLength + 10};
    ball.flags = AI::BALLF_GOAL;
    // A parry by the conceding keeper: the scoring side's last kicker scores.
    ball.lastKicker = man(1, 0);
    ball.launchedByPlayer = 1;
    ball.lastKickerOfTeam[0] = man(0, 10);
    MatchEventBus::Fire(61);
    EXPECT_EQ(AI::RULES_scorer(), man(0, 10));
    EXPECT_EQ(AI::RULES_ownGoalPlayer(), nullptr);
    EXPECT_EQ(AI::MATCH_state().goals[0], 1);
    // No parry, last touched by a defender: his own goal.
    TearDown();
    SetUp();
    ball.restartPoint = {0, 0, f.halfLength + 10};
    ball.flags = AI::BALLF_GOAL;
    ball.lastKicker = man(1, 3);
    MatchEventBus::Fire(61);
    EXPECT_EQ(AI::RULES_ownGoalPlayer(), man(1, 3));
    EXPECT_EQ(AI::MATCH_state().goals[0], 1);
    EXPECT_EQ(AI::STATS_rowOf(1, people_test::idOf(1, 3))->ownGoals, 1);
}

// A foul report judged: given or not, the card, and what the award does.
TEST_F(RulesTest, FoulsAndCards) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        int strictness;
        float angle;
        int bookable;
        uint8_t soft, fromBehind;
        bool inArea;        // the victim stands in the offender's penalty area
        bool bookedAlready; // the offender has a yellow card
        int noSecondYellow;
        bool given;
        int card;             // after the foul call
        int earlierFouls = 0; // side-on fouls by the offender's side just before this one
    } cases[] = {
        {"trip from the side", 0, 0.2f, 1, 0, 0, false, false, 0, true, 0},
        {"soft contact", 0, 0.1f, 1, 1, 0, false, false, 0, false, 0},
        {"from behind", 0, 0.45f, 1, 0, 1, false, false, 0, true, 1},
        {"second booking", 0, 0.45f, 1, 0, 1, false, true, 0, true, 2},
        {"second booking spared", 0, 0.45f, 1, 0, 1, false, true, 1, true, 0},
        {"not bookable in the area", 0, 0.2f, 0, 0, 0, true, false, 0, false, 0},
        {"bookable in the area", 0, 0.2f, 1, 0, 0, true, false, 0, true, 0},
        {"lenient, from behind", 1, 0.45f, 1, 0, 1, false, false, 0, true, 0},
        {"lenient, not bookable", 1, 0.45f, 0, 0, 1, false, false, 0, false, 0},
        // Persistent fouling: the third trip in quick succession is booked, from the side too.
        {"second trip in a row", 0, 0.2f, 1, 0, 0, false, false, 0, true, 0, 1},
        {"third trip in a row", 0, 0.2f, 1, 0, 0, false, false, 0, true, 1, 2},
        {"third trip, not bookable", 0, 0.2f, 0, 0, 0, false, false, 0, true, 0, 2},
        {"third trip, lenient", 1, 0.2f, 1, 0, 0, false, false, 0, true, 0, 2},
        // The side's persistent fouling is no second caution for a man already booked.
        {"third trip by a booked man", 0, 0.2f, 1, 0, 0, false, true, 0, true, 0, 2},
    };
    for (const Case& c : cases) {
        TearDown();
        TearDown();
        SetUp();
        set("OPTIONS/BOOKINGS", 1);
        set("NO_IMMEDIATE_RED_CARDS", 1);
        set("REFEREE_STRICTNESS", c.strictness);
        set("NO_SECOND_YELLOW", c.noSecondYellow);
        AI::MatchPlayer* offender = man(1, 4);
        AI::MatchPlayer* victim = man(0, 9);
        victim->body.position =
            c.inArea ? Vector3{100, 0, f.halfLength - 300} : Vector3{100, 0, 300};
        if (c.bookedAlready) AI::STATS_recordCard(1, offender->playerId, 1);
        for (int i = 0; i < c.earlierFouls; ++i) {
            AI::FoulReport trip = {};
            trip.offender = AI::REF_handleOf(man(1, 5));
            trip.victim = AI::REF_handleOf(man(0, 8));
            trip.approachAngle = 0.2f;
            trip.bookable = 1;
            trip.contact = 1;
            MatchEventBus::Fire(59, &trip);
            ASSERT_EQ(AI::REF_decision().card, 0) << c.what;
        }
        AI::FoulReport report = {};
        report.offender = AI::REF_handleOf(offender);
        report.victim = AI::REF_handleOf(victim);
        report.approachAngle = c.angle;
        report.bookable = c.bookable;
        report.soft = c.soft;
        report.contact = 1;
        report.fromBehind = c.fromBehind;
        MatchEventBus::Fire(59, &report);
        EXPECT_EQ(AI::REF_state().state == 17, c.given) << c.what;
        EXPECT_EQ(posted(116), !c.given) << c.what;
        if (!c.given) continue;
        // The advantage gives way to the foul when nobody of the victim's side has the ball.
        for (int t = 0; t < 200 && AI::REF_state().state == 17; ++t) {
            AI::REF_state().timer += 1;
            AI::REF_stateAdvantage();
        }
        EXPECT_EQ(AI::REF_state().state, 3) << c.what;
        EXPECT_EQ(AI::REF_decision().card, c.card) << c.what;
        EXPECT_EQ(AI::MATCH_state().restartSide, 0) << c.what;
        EXPECT_EQ(AI::MATCH_state().restartKind,
                  c.inArea ? AI::RESTART_PENALTY : AI::RESTART_FREE_KICK)
            << c.what;
        EXPECT_EQ(AI::REF_decision().secondYellow, c.card == 2 ? 1 : 0) << c.what;
    }
}

// The shooting-range answer of team AI for the man fouled in the case below.
bool gThroughOnGoal = false;

// A foul denies an obvious goal chance, and is a red card, only when the man fouled was through
// on goal (no outfield defender nearer it), had the ball or had it loose within his stride, and
// was making for goal; a last-man foul on a man without the ball, or going across the pitch, is
// an ordinary foul.
TEST_F(RulesTest, ARedCardForDenyingAGoalChanceNeedsTheBallAndTheGoalAhead) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        bool throughOnGoal; // nearer the goal than every outfield defender
        int ball;           // 0 at his feet, his own; 1 loose a stride ahead; 2 a team-mate's
        float facing;       // turns; side 0 attacks +z (facing 0)
        bool red;
    } cases[] = {
        {"through on goal with the ball", true, 0, 0.0f, true},
        {"through on goal, the ball loose at his stride", true, 1, 0.05f, true},
        {"through on goal, the ball a team-mate's", true, 2, 0.0f, false},
        {"through on goal, running across the pitch", true, 0, 0.25f, false},
        {"a defender nearer the goal", false, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/BOOKINGS", 1);
        AI::BallWorldHooks hooks{};
        hooks.inShootingRange = [](const AI::MatchPlayer*) { return gThroughOnGoal; };
        AI::BALL_setWorldHooks(&hooks);
        gThroughOnGoal = c.throughOnGoal;
        AI::MatchPlayer* offender = man(1, 4);
        AI::MatchPlayer* victim = man(0, 9);
        victim->body.position = Vector3{100.0f, 0.0f, f.halfLength - 1600.0f};
        victim->body.facing = c.facing;
        offender->body.position = Vector3{100.0f, 0.0f, f.halfLength - 1700.0f};
        AI::BallState& ball = AI::BALL_get();
        ball.position = Vector3{100.0f, 0.0f, f.halfLength - (c.ball == 1 ? 1520.0f : 1580.0f)};
        ball.owner = c.ball == 0 ? victim : (c.ball == 2 ? man(0, 7) : nullptr);
        AI::FoulReport report = {};
        report.offender = AI::REF_handleOf(offender);
        report.victim = AI::REF_handleOf(victim);
        report.approachAngle = 0.45f;
        report.bookable = 1;
        report.contact = 1;
        report.fromBehind = 1;
        MatchEventBus::Fire(59, &report);
        EXPECT_EQ(AI::REF_decision().card == 2, c.red) << c.what;
        // A red card stops play at once; any other foul is given with advantage first.
        EXPECT_EQ(AI::REF_state().state, c.red ? 3 : 17) << c.what;
    }
}

// How fast the referee's feeling for the match cools decides whether fouls spread over a match add
// up to a booking: cooled within seconds (the values without settings) side-on trips five minutes
// apart are never booked; with a side's count kept until a card clears it, the fourth is booked as
// persistent fouling; with the count fading over twenty minutes or so, only the fifth is. (No foul
// is awarded here, so no card clears the count.)
TEST_F(RulesTest, PersistentFoulingOverAMatchIsBookedOnlyWhenTheCountKeeps) {
    struct Case {
        const char* what;
        bool cooling;    // the cooling settings are given
        float sideDecay; // the side's count's cooling per step
        int cards[5];    // the card of each trip
    } cases[] = {
        {"cooling within seconds", false, 0.0f, {0, 0, 0, 0, 0}},
        {"a side's count kept", true, 0.0f, {0, 0, 0, 1, 1}},
        {"a side's count fading slowly", true, 0.000004f, {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/BOOKINGS", 1);
        set("NO_IMMEDIATE_RED_CARDS", 1);
        if (c.cooling) {
            SettingsDatabase::Instance().SetFloat("REF_TEMPERATURE_DECAY", 0.00002f);
            SettingsDatabase::Instance().SetFloat("REF_SIDE_FOULS_DECAY", c.sideDecay);
        }
        AI::REF_initBadDecisions();
        for (int trip = 0; trip < 5; ++trip) {
            for (int step = 0; step < 15000; ++step)
                AI::REF_decayTemperatures();
            AI::FoulReport report = {};
            report.offender = AI::REF_handleOf(man(1, 2 + trip));
            report.victim = AI::REF_handleOf(man(0, 9));
            report.approachAngle = 0.2f;
            report.bookable = 1;
            report.contact = 1;
            MatchEventBus::Fire(59, &report);
            EXPECT_EQ(AI::REF_decision().card, c.cards[trip]) << c.what << ", trip " << trip;
        }
    }
}

// With "PREVENT_PENALTIES" a foul in the area becomes a free kick 1008 units from the goal line.
TEST_F(RulesTest, PreventPenaltiesMovesTheFreeKickOut) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    set("PREVENT_PENALTIES", 1);
    man(0, 9)->body.position = {100, 0, f.halfLength - 300};
    AI::FoulReport report = {};
    report.offender = AI::REF_handleOf(man(1, 4));
    report.victim = AI::REF_handleOf(man(0, 9));
    report.bookable = 1;
    report.contact = 1;
    report.approachAngle = 0.2f;
    MatchEventBus::Fire(59, &report);
    EXPECT_EQ(AI::REF_decision().penalty, 0);
    EXPECT_FLOAT_EQ(AI::REF_decision().position.z, f.halfLength - 1008.0f);
}

// Advantage: a hand ball is never played on; a victim's side in a good position plays on.
TEST_F(RulesTest, Advantage) {
    struct Case {
        const char* what;
        int kind;
        bool victimSideHasBall;
        int endState; // 3 foul awarded, 0 advantage played
    } cases[] = {
        {"hand ball", AI::FOUL_KIND_HAND_BALL, true, 3},
        {"attack goes on", 0, true, 0},
        {"ball lost", 0, false, 3},
    };
    for (const Case& c : cases) {
        TearDown();
        TearDown();
        SetUp();
        const AI::PitchGeometry& f = AI::FIELD_get();
        AI::MatchPlayer* victim = man(0, 9);
        victim->body.position = {100, 0, f.halfLength - 1500};
        AI::MatchPlayer* mate = man(0, 10);
        mate->body.position = {0, 0, f.halfLength - 400}; // in the penalty area
        AI::FoulReport report = {};
        report.offender = AI::REF_handleOf(man(1, 4));
        report.victim = AI::REF_handleOf(victim);
        report.bookable = 1;
        report.contact = 1;
        report.approachAngle = 0.2f;
        report.kind = c.kind;
        MatchEventBus::Fire(59, &report);
        AI::BALL_get().owner = c.victimSideHasBall ? mate : man(1, 5);
        for (int t = 0; t < 200 && AI::REF_state().state == 17; ++t) {
            AI::REF_state().timer += 1;
            AI::REF_stateAdvantage();
        }
        EXPECT_EQ(AI::REF_state().state, c.endState) << c.what;
        if (c.endState == 0) {
            EXPECT_TRUE(posted(117)) << c.what;
        }
    }
}

// A foul that earned a card counts as a foul and books the offender, whether it is awarded or
// advantage is played: from then on he is a booked man, so his next yellow is a second one and
// sends him off (at the foul call's end, or at the next stoppage when play went on).
TEST_F(RulesTest, ACardBooksThePlayerWhetherAwardedOrPlayedOn) {
    struct Case {
        const char* what;
        bool advantage, bookedAlready;
        int newYellows, newReds, sendOff;
    } cases[] = {
        {"awarded, first booking", false, false, 1, 0, 0},
        {"awarded, second yellow", false, true, 0, 1, 1},
        {"played on, first booking", true, false, 1, 0, 0},
        {"played on, second yellow", true, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        set("OPTIONS/BOOKINGS", 1);
        set("NO_IMMEDIATE_RED_CARDS", 1);
        const AI::PitchGeometry& f = AI::FIELD_get();
        AI::MatchPlayer* offender = man(1, 4);
        AI::MatchPlayer* victim = man(0, 9);
        victim->body.position = {100, 0, f.halfLength - 1500};
        AI::MatchPlayer* mate = man(0, 10);
        mate->body.position = {0, 0, f.halfLength - 400}; // in the penalty area
        if (c.bookedAlready) AI::STATS_recordCard(1, offender->playerId, 1);
        const int yellows = AI::STATS_side(1).yellowCards, reds = AI::STATS_side(1).redCards;
        const int fouls = AI::STATS_side(1).fouls;
        AI::FoulReport report = {};
        report.offender = AI::REF_handleOf(offender);
        report.victim = AI::REF_handleOf(victim);
        report.bookable = 1;
        report.contact = 1;
        report.approachAngle = 0.45f;
        report.fromBehind = 1;
        MatchEventBus::Fire(59, &report);
        ASSERT_EQ(AI::REF_decision().card, 1) << c.what;
        AI::BALL_get().owner = c.advantage ? mate : man(1, 5);
        for (int t = 0; t < 200 && AI::REF_state().state == 17; ++t) {
            AI::REF_state().timer += 1;
            AI::REF_stateAdvantage();
        }
        ASSERT_EQ(AI::REF_state().state, c.advantage ? 0 : 3) << c.what;
        for (int t = 0; t < 200 && AI::REF_state().state == 3; ++t) {
            AI::REF_state().timer += 1;
            AI::REF_stateFoulCall();
        }
        EXPECT_TRUE(AI::STATS_isPlayerBooked(1, offender->playerId) ||
                    AI::STATS_rowOf(1, offender->playerId)->cards & AI::STATSCARD_RED)
            << c.what;
        EXPECT_EQ(AI::STATS_side(1).yellowCards - yellows, c.newYellows) << c.what;
        EXPECT_EQ(AI::STATS_side(1).redCards - reds, c.newReds) << c.what;
        // The foul itself is counted once, played on or not.
        EXPECT_EQ(AI::STATS_side(1).fouls - fouls, 1) << c.what;
        EXPECT_EQ(AI::REF_state().sendOffPending, c.sendOff) << c.what;
    }
}

namespace arm_up {
std::vector<std::pair<AI::MatchPlayer*, int>> gRaised;
void raise(AI::MatchPlayer* player, int delay) {
    gRaised.emplace_back(player, delay);
}
} // namespace arm_up

// Offside: a player 20 units beyond the line when the ball was played is appealed against but
// not flagged; one 40 units beyond is flagged and gives the defenders a free kick. Each appealing
// defender raises his arm 1 to 10 ticks later.
TEST_F(RulesTest, Offside) {
    set("OPTIONS/OFFSIDE", 1);
    struct Case {
        float beyond;
        bool flagged;
    } cases[] = {{20.0f, false}, {40.0f, true}, {-10.0f, false}, {31.0f, false}, {32.0f, true}};
    for (const Case& c : cases) {
        TearDown();
        TearDown();
        SetUp();
        set("OPTIONS/OFFSIDE", 1);
        AI::MatchPlayerStateHooks hooks = AI::MATCH_playerStateHooks();
        hooks.appealArmUp = &arm_up::raise;
        AI::MATCH_setPlayerStateHooks(&hooks);
        arm_up::gRaised.clear();
        AI::MatchState& ms = AI::MATCH_state();
        AI::TeamRecord& defence = AI::MATCH_team(1);
        defence.lastDefender = man(1, 3);
        defence.offsideLineZ = 1500.0f;
        AI::MatchPlayer* passer = man(0, 6);
        passer->body.position = {0, 0, 200};
        AI::MatchPlayer* runner = man(0, 10);
        runner->body.position = {300, 0, 1500.0f + c.beyond};
        AI::MATCH_team(0).mostAdvanced = runner;
        ms.previousPhase = AI::PHASE_IN_PLAY;
        AI::REF_takeOffsideSnapshot(passer);
        // Defenders level with the rearmost one (other than the nearest) appeal against any
        // candidate, flagged or not.
        man(1, 3)->body.position = {-300, 0, 1500.0f};
        man(1, 4)->body.position = {-900, 0, 1450.0f};
        AI::MATCH_onBallContactDue(runner);
        EXPECT_EQ(AI::REF_state().state == 5, c.flagged) << c.beyond;
        EXPECT_EQ(AI::REF_isAppealing(man(1, 4)), c.beyond > -16.0f) << c.beyond;
        bool raised = false;
        for (const auto& [player, delay] : arm_up::gRaised) {
            EXPECT_TRUE(AI::REF_isAppealing(player)) << c.beyond;
            EXPECT_GE(delay, 1) << c.beyond;
            EXPECT_LE(delay, 10) << c.beyond;
            raised = raised || player == man(1, 4);
        }
        EXPECT_EQ(raised, c.beyond > -16.0f) << c.beyond;
        if (c.flagged) {
            EXPECT_EQ(ms.restartSide, 1) << c.beyond;
            EXPECT_EQ(AI::REF_decision().kind, AI::DECISION_OFFSIDE);
        }
        // Offside off: never flagged.
        TearDown();
        TearDown();
        SetUp();
        set("OFFSIDES_OFF", 1);
        AI::MATCH_team(1).lastDefender = man(1, 3);
        AI::MATCH_team(1).offsideLineZ = 1500.0f;
        man(0, 10)->body.position = {300, 0, 1500.0f + c.beyond};
        AI::MATCH_team(0).mostAdvanced = man(0, 10);
        AI::REF_takeOffsideSnapshot(man(0, 6));
        AI::MATCH_onBallContactDue(man(0, 10));
        EXPECT_NE(AI::REF_state().state, 5);
    }
}

// Without their settings no wrong decision is ever made; the cap stops them once reached.
TEST_F(RulesTest, BadDecisionsOnlyWhenAsked) {
    for (int kind = 0; kind < 18; ++kind)
        EXPECT_EQ(AI::REF_badDecisionChance(kind), 0) << kind;
    set("BAD_REF_DECISIONS/MISS_OFFSIDE", 100);
    set("BAD_REF_DECISIONS/MAX_CALLS", 1);
    AI::REF_initBadDecisions();
    EXPECT_EQ(AI::REF_badDecisionChance(0), 100);
    AI::MatchPlayer* p = man(0, 10);
    p->body.speed = 8.0f;
    EXPECT_TRUE(AI::REF_missOffside(p, 40.0f));
    EXPECT_FALSE(AI::REF_badDecisionsAvailable());
    EXPECT_FALSE(AI::REF_missOffside(p, 40.0f)) << "the cap is reached";
    set("BAD_REF_DECISIONS/REF_PERFECT_GAME_CHANCE", 100);
    AI::REF_initBadDecisions();
    EXPECT_EQ(AI::REF_badDecisionChance(0), 0);
}

// A ball event that arrives while a foul award is being set up is handled once it is done.
TEST_F(RulesTest, EventsDuringAnAwardAreQueuedNotLost) {
    set("OPTIONS/OFFSIDE", 1);
    AI::MATCH_team(1).lastDefender = man(1, 3);
    AI::MATCH_team(1).offsideLineZ = 1500.0f;
    man(0, 10)->body.position = {300, 0, 1600.0f};
    AI::MATCH_team(0).mostAdvanced = man(0, 10);
    AI::REF_decision().offender = man(1, 4);
    AI::REF_decision().victim = man(0, 9);
    // A listener of the foul call's event 1 reports the ball played away at once.
    MatchEventBus::Subscribe(1, 0, [](int, const void*) {
        AI::MatchEventRecord record = {};
        record.words[0] = 6; // side 0, roster 6
        MatchEventBus::Fire(56, &record);
    });
    AI::REF_awardFoul(nullptr);
    EXPECT_EQ(AI::REF_state().awardGuard, 0);
    EXPECT_TRUE(AI::REF_isOffsideCandidate(man(0, 10), nullptr));
}

// The end-of-match reset tells the listeners of a finished half that the match is over.
TEST_F(RulesTest, TheEndOfMatchResetPostsTheEndOfAHalf) {
    AI::RULES_resetForMatchEnd();
    EXPECT_TRUE(posted(193));
}

// The turbo setting makes every game second last 70 ticks, not only the first.
TEST_F(RulesTest, TurboModeSlowsEverySecond) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.periodLength = 1000;
    ms.rulesFlags = 0;
    set("UNLOCKABLES/TURBO_MODE", 1);
    for (int t = 0; t < 350; ++t)
        AI::RULES_tickClock(1);
    EXPECT_EQ(ms.periodSeconds, 5);
    set("UNLOCKABLES/TURBO_MODE", 0);
    for (int t = 0; t < 100; ++t)
        AI::RULES_tickClock(1);
    EXPECT_EQ(ms.periodSeconds, 7);
}

// The clock runs on through the part of a stoppage the restart does not show: match seconds by
// the kind of restart, scaled to the period's real length, and none where the clock stops.
TEST_F(RulesTest, AStoppageRunsTheClockOnByItsKind) {
    const struct {
        const char* what;
        int kind, call, periodSeconds, length, clockOption, seconds;
    } cases[] = {
        {"throw-in", AI::RESTART_THROW_IN, 0, 600, 2700, 0, 13},
        {"throw-in in a half of four minutes", AI::RESTART_THROW_IN, 0, 100, 240, 0, 1},
        {"goal kick in a half of four minutes", AI::RESTART_GOAL_KICK, 0, 100, 240, 0, 2},
        {"foul", AI::RESTART_FREE_KICK, 0, 600, 2700, 0, 23},
        {"offside", AI::RESTART_FREE_KICK, 7, 600, 2700, 0, 18},
        {"kick-off after a goal", AI::RESTART_KICK_OFF, 0, 600, 2700, 0, 55},
        {"kick-off starting the period", AI::RESTART_KICK_OFF, 0, 0, 2700, 0, 0},
        {"corner without a setting", AI::RESTART_CORNER, 0, 600, 2700, 0, 0},
        {"clock stopped while the ball is dead", AI::RESTART_THROW_IN, 0, 600, 2700, 1, 0},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        set("STOPPAGE_THROW_IN", 13);
        set("STOPPAGE_GOAL_KICK", 20);
        set("STOPPAGE_FOUL", 23);
        set("STOPPAGE_OFFSIDE", 18);
        set("STOPPAGE_GOAL", 55);
        set("OPTIONS/CLOCK", c.clockOption);
        MatchState& ms = AI::MATCH_state();
        AI::MATCH_periodTable().rows[0].minutes = 45;
        ms.period = 0;
        ms.periodLength = c.length;
        ms.periodSeconds = c.periodSeconds;
        ms.periodSubTicks = 0;
        ms.rulesFlags = 0;
        ms.restartKind = c.kind;
        AI::REF_decision().kind = c.call;
        AI::RESTART_release(0);
        AI::REFEREE_tick();
        EXPECT_EQ(ms.periodSeconds - c.periodSeconds, c.seconds) << c.what;
    }
}

// Shoot-out records: decided as soon as one side cannot be caught.
TEST_F(RulesTest, ShootOutDecidedAsEarlyAsPossible) {
    AI::SHOOTOUT_start();
    AI::ShootOut& so = AI::SHOOTOUT_get();
    // Side 1 kicks first. 3-1 for side 1 after side 0's fourth kick: decided.
    const bool kicks[] = {true, true, true, false, true, false, false, false};
    int winner = 2;
    int taken = 0;
    for (bool scored : kicks) {
        winner = AI::SHOOTOUT_recordKick(scored);
        ++taken;
        if (winner != 2) break;
    }
    EXPECT_EQ(winner, 1);
    EXPECT_EQ(taken, 8);
    EXPECT_EQ(so.goals[1], 3u);
    EXPECT_EQ(so.goals[0], 1u);
    // 3-2 after side 1's fourth kick: nothing decided.
    AI::SHOOTOUT_start();
    const bool kicks2[] = {true, true, true, true, false, false, true};
    for (bool scored : kicks2)
        EXPECT_EQ(AI::SHOOTOUT_recordKick(scored), 2);
    EXPECT_EQ(so.goals[1], 3u);
    EXPECT_EQ(so.goals[0], 2u);
    // Level after five each: sudden death, one kick each.
    AI::SHOOTOUT_start();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(AI::SHOOTOUT_recordKick(true), 2);
    EXPECT_EQ(so.remaining[0], 1);
    EXPECT_EQ(so.remaining[1], 1);
    EXPECT_EQ(AI::SHOOTOUT_recordKick(false), 2);
    EXPECT_EQ(AI::SHOOTOUT_recordKick(true), 0);
}

} // namespace rules_test

namespace rules_test {

// A red card in the foul call: the offender leaves only when the stoppage has been shown, before
// the restart is set up.
TEST_F(RulesTest, RedCardSendsOffAtTheNextReady) {
    set("OPTIONS/BOOKINGS", 1);
    AI::MatchPlayer* keeper = man(1, 0);
    AI::BALL_get().owner = keeper;
    AI::MatchPlayer* offender = man(0, 9);
    AI::FoulReport report = {};
    report.offender = AI::REF_handleOf(offender);
    report.victim = AI::REF_handleOf(keeper);
    report.bookable = 1;
    report.contact = 1;
    report.approachAngle = 0.2f;
    MatchEventBus::Fire(59, &report);
    EXPECT_EQ(AI::REF_decision().card, 2);
    EXPECT_EQ(AI::REF_state().state, 3);
    for (int t = 0; t < 100 && AI::REF_state().state == 3; ++t) {
        AI::REF_state().timer += 1;
        AI::REF_stateFoulCall();
    }
    EXPECT_EQ(AI::REF_state().sendOffPending, 1);
    EXPECT_EQ(AI::MATCH_team(0).count, 11) << "still on the pitch until the stoppage is shown";
    AI::REF_signalReady(0);
    EXPECT_EQ(AI::MATCH_team(0).count, 10);
    EXPECT_EQ(AI::REF_state().state, 2) << "then the restart is set up";
    EXPECT_EQ(AI::MATCH_state().restartKind, AI::RESTART_FREE_KICK);
    EXPECT_EQ(AI::MATCH_state().restartSide, 1);
}

// With "OPTIONS/CLOCK" 1 the period ends on the first event 49 without asking whether play may
// go on; otherwise a ball in play with time added keeps the period going.
TEST_F(RulesTest, PeriodEndByTheClock) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.periodKind = 1;
    ms.periodLength = 100;
    ms.periodSeconds = 100;
    ms.addedSeconds = 120;
    set("OPTIONS/HALF_LENGTH", 45);
    MatchEventBus::Fire(49);
    EXPECT_EQ(AI::REF_state().state, 0) << "added time still to play";
    set("OPTIONS/CLOCK", 1);
    MatchEventBus::Fire(49);
    EXPECT_EQ(AI::REF_state().state, 7);
    EXPECT_EQ(AI::RULES_outcome().endCode, 15) << "over and level";
}

} // namespace rules_test
