#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "match/ball_possession.h"
#include "match/hud_feed.h"

#include "match/tests/people_fixture.h"

namespace {

using namespace people_test;
using StatsTest = PeopleTest;

// A scripted stretch of play: passes, shots, cards, fouls, offsides and possession, counted for
// the sides and the players' rows.
TEST_F(StatsTest, ScriptedPlayIsCounted) {
    const int a = idOf(0, 5), b = idOf(0, 9), c = idOf(1, 3);
    AI::STATS_recordPassCompleted(0, a);
    AI::STATS_recordPassCompleted(0, a);
    AI::STATS_recordPassLost(0, a);
    AI::STATS_recordPassCompleted(1, c);
    AI::STATS_recordShotTaken(0, b, true);
    AI::STATS_recordShotTaken(0, b, false);
    AI::STATS_recordShot(0, b);
    AI::STATS_recordTackle(1, c, true);
    AI::STATS_recordFoul(1, c);
    AI::STATS_recordOffside(0, b);
    AI::STATS_recordCard(1, c, 1);
    AI::STATS_recordBooking(1, c, false, 12, false);
    AI::STATS_recordCard(1, c, 1); // second yellow
    AI::STATS_recordBooking(1, c, true, 40, true);
    AI::STATS_recordCard(0, a, 2);
    AI::STATS_recordBooking(0, a, true, 41, false);
    // Possession: side 0 has the ball 300 ticks, side 1 100 ticks; a dead ball counts nothing.
    AI::STATS_countZoneTime(300, 0, 5, 0);
    AI::STATS_countZoneTime(100, 1, 3, 2000);
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    AI::STATS_countZoneTime(500, 1, 3, 0);

    const AI::MatchStats& s0 = AI::STATS_side(0);
    const AI::MatchStats& s1 = AI::STATS_side(1);
    EXPECT_EQ(s0.passAttempts, 3);
    EXPECT_EQ(s0.passesCompleted, 2);
    EXPECT_EQ(s1.passAttempts, 1);
    EXPECT_FLOAT_EQ(AI::STATS_getPassingPercent(0), 200.0f / 3.0f);
    EXPECT_FLOAT_EQ(AI::STATS_getPassingPercent(1), 100.0f);
    EXPECT_EQ(s0.shotAttempts, 2);
    EXPECT_EQ(s0.shotsOnGoal, 1);
    EXPECT_EQ(s0.aiShotAttempts, 1);
    EXPECT_EQ(s0.offsides, 1);
    EXPECT_EQ(s1.tackles, 1);
    EXPECT_EQ(s1.fouls, 1);
    EXPECT_EQ(s1.yellowCards, 1);
    EXPECT_EQ(s1.redCards, 1);
    EXPECT_EQ(s1.bookings, 2);
    EXPECT_EQ(s0.redCards, 1);
    EXPECT_EQ(AI::STATS_getPossessionPercent(0), 75);
    EXPECT_EQ(AI::STATS_getPossessionPercent(1), 25);

    const AI::MatchStatsPlayerRow* rb = AI::STATS_rowOf(0, b);
    const AI::MatchStatsPlayerRow* rc = AI::STATS_rowOf(1, c);
    ASSERT_TRUE(rb && rc);
    EXPECT_EQ(rb->shotAttempts, 2);
    EXPECT_EQ(rb->shotsOnGoal, 1);
    EXPECT_EQ(rb->aiShotAttempts, 1);
    EXPECT_EQ(rb->offsides, 1);
    EXPECT_EQ(AI::STATS_rowOf(0, a)->passesCompleted, 2);
    EXPECT_EQ(AI::STATS_rowOf(0, a)->zoneTicks[1], 300);
    // Side 1 attacks -z: z = 2000 lies beyond the zone line in its own half.
    EXPECT_EQ(rc->zoneTicks[0], 100);
    EXPECT_EQ(rc->possessionOwnEnd, 100);
    // Second yellow: yellow bit cleared, red set; a straight red sets red.
    EXPECT_EQ(rc->cards, AI::STATSCARD_RED);
    EXPECT_EQ(AI::STATS_rowOf(0, a)->cards, AI::STATSCARD_RED);
    EXPECT_EQ(AI::STATS_get().shotCount, 3);
    EXPECT_EQ(AI::STATS_get().tackleCount, 2); // the tackle and the foul
    EXPECT_EQ(AI::STATS_get().bookingCount, 3);
    EXPECT_TRUE(AI::HUDFEED_sendOffNoted());

    // Someone who is not on the team sheet is not recorded.
    AI::STATS_recordShotTaken(0, 999, true);
    AI::STATS_recordPassCompleted(0, idOf(1, 1)); // a side 1 player named for side 0
    EXPECT_EQ(s0.shotAttempts, 2);
    EXPECT_EQ(s0.passAttempts, 3);
}

// Published save figures count only the shots on target a keeper stops: his saves of crosses
// and passes, a save of his own side's shot and a second save of the same shot are not counted.
TEST_F(StatsTest, ASaveCountsWhenItStopsAShotOnTarget) {
    const int striker = idOf(0, 9), keeper = idOf(1, 0);
    AI::BallState& ball = AI::BALL_get();
    ball.flightSerial = 40;
    AI::STATS_recordSave(1, keeper); // a cross, no shot on target yet
    AI::STATS_recordShotTaken(0, striker, true);
    AI::STATS_recordSave(0, idOf(0, 0)); // the shooter's own keeper
    ball.flightSerial = 41;              // the shot's flight re-aimed on its way
    AI::STATS_recordSave(1, keeper);
    AI::STATS_recordSave(1, keeper); // the same shot again
    EXPECT_EQ(AI::STATS_shotSaves(1), 1);
    EXPECT_EQ(AI::STATS_shotSaves(0), 0);
    // A shot off target, and the ball long since played on, give the keeper no shot saved.
    AI::STATS_recordShotTaken(0, striker, false);
    AI::STATS_recordSave(1, keeper);
    AI::STATS_recordShotTaken(0, striker, true);
    ball.flightSerial = 60;
    AI::STATS_recordSave(1, keeper);
    EXPECT_EQ(AI::STATS_shotSaves(1), 1);
    AI::STATS_reset();
    EXPECT_EQ(AI::STATS_shotSaves(1), 0);
}

// A shot counted on target as it was struck that has neither gone in nor been saved or blocked by
// the time another flight is shot, or by the end of the match, was not on target after all (it
// struck the frame, or was turned away short of the line). Shots recorded on one flight (a
// situation's history) stand together, and a keeper's body keeping the last one out saves it.
TEST_F(StatsTest, AShotThatNeverReachedTheGoalIsOffTargetOnceTheNextIsStruck) {
    const int striker = idOf(0, 9);
    const AI::MatchStats& s0 = AI::STATS_side(0);
    AI::BallState& ball = AI::BALL_get();
    ball.flightSerial = 40;
    AI::STATS_recordShotTaken(0, striker, true);
    AI::STATS_recordShotTaken(0, striker, true);
    EXPECT_EQ(s0.shotsOnGoal, 2) << "two shots of one flight";
    AI::STATS_recordShotStopped(0, 41); // the shooter's own keeper: no save of it
    AI::STATS_recordShotStopped(1, 41); // the flight re-aimed on its way, kept out by his body
    EXPECT_EQ(AI::STATS_shotSaves(1), 1);
    ball.flightSerial = 50;
    AI::STATS_recordShotTaken(0, striker, true);
    ball.flightSerial = 70;
    AI::STATS_recordShotTaken(0, striker, true); // the shot of flight 50 came to nothing
    EXPECT_EQ(s0.shotsOnGoal, 3);
    EXPECT_EQ(AI::STATS_rowOf(0, striker)->shotsOnGoal, 3);
    AI::STATS_closeMatch(); // nor did the last
    EXPECT_EQ(s0.shotsOnGoal, 2);
    EXPECT_EQ(s0.shotAttempts, 4);
    EXPECT_EQ(AI::STATS_shotSaves(1), 1);
}

// Every goal in play that is not an own goal is a shot on target, as published figures count it:
// the shot on target it came from counts once, a shot counted wide that was turned in becomes one
// on target, and a goal no shot was recorded for (a header) counts a shot on target of its own.
TEST_F(StatsTest, EveryGoalIsAShotOnTarget) {
    struct Case {
        const char* what;
        int shotTicksBefore; // -1 no shot of the scorer's side
        bool onGoal;
        int shots, onTarget;
    } cases[] = {
        {"the shot on target went in", 40, true, 1, 1},
        {"a shot struck wide was turned in", 40, false, 1, 1},
        {"a header no shot was recorded for", -1, false, 1, 1},
        {"a shot wide long before, then a header", 600, false, 2, 1},
    };
    const int striker = idOf(0, 9);
    for (const Case& c : cases) {
        AI::STATS_reset();
        AI::MATCH_state().tick = 1000;
        AI::BALL_get().flightSerial = 5;
        if (c.shotTicksBefore >= 0) {
            AI::MATCH_state().tick = 1000 - c.shotTicksBefore;
            AI::STATS_recordShotTaken(0, striker, c.onGoal);
            AI::MATCH_state().tick = 1000;
        }
        AI::STATS_recordGoalShot(0, striker);
        AI::STATS_recordGoal(0, striker, false, false, 10);
        EXPECT_EQ(AI::STATS_side(0).shotAttempts, c.shots) << c.what;
        EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, c.onTarget) << c.what;
        EXPECT_EQ(AI::STATS_rowOf(0, striker)->shotsOnGoal, c.onTarget) << c.what;
        AI::STATS_closeMatch(); // the goal settled the shot: it stays on target
        EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, c.onTarget) << c.what;
    }
}

// A pass is judged by the first player other than its passer to play the ball: a team-mate in play
// completes it (owning it, or heading it on for whoever takes it next), an opponent's touch or a
// restart taker after the ball went out leaves it an attempt that did not arrive. The receiver's
// own first touch, a foot touch like a dribble's that he makes before he owns it, judges it as his
// owning it would; a touch off the passer himself leaves it waiting; a ball the carrier only
// touched on (a dribble) is no pass at all.
TEST_F(StatsTest, PassesAreJudgedByTheFirstPlayerToPlayTheBall) {
    AI::BallWorldHooks hooks{};
    hooks.teamOf = [](const AI::MatchPlayer* p) { return fake(p)->side; };
    AI::BALL_setWorldHooks(&hooks);
    constexpr int kFootTouch = 30; // trap and dribble touches
    struct Case {
        const char* what;
        bool passed; // the carrier played it as a pass (else he touched it on)
        int toucher; // who plays it on before anyone owns it: a side's man, 2 the carrier, -1 none
        int takerSide;        // who owns it next
        bool takerTouchFirst; // his first touch launches the ball before he owns it
        int phase;
        int attempts, completed;
    } cases[] = {
        {"to a team-mate", true, -1, 0, false, AI::PHASE_IN_PLAY, 1, 1},
        {"to a team-mate who traps it", true, -1, 0, true, AI::PHASE_IN_PLAY, 1, 1},
        {"cut out by an opponent who traps it", true, -1, 1, true, AI::PHASE_IN_PLAY, 1, 0},
        {"out of play, his side's throw", true, -1, 0, false, AI::PHASE_THROW_IN, 1, 0},
        {"headed on by a team-mate, the keeper takes it", true, 0, 1, false, AI::PHASE_IN_PLAY, 1,
         1},
        {"miscontrolled by the receiver, an opponent takes it", true, 0, 1, true, AI::PHASE_IN_PLAY,
         1, 1},
        {"blocked by an opponent, a team-mate takes it", true, 1, 0, false, AI::PHASE_IN_PLAY, 1,
         0},
        {"off the passer's own body, a team-mate takes it", true, 2, 0, false, AI::PHASE_IN_PLAY, 1,
         1},
        {"a dribble touch an opponent traps", false, -1, 1, true, AI::PHASE_IN_PLAY, 0, 0},
        {"a dribble touch a team-mate heads on", false, 0, 1, true, AI::PHASE_IN_PLAY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::STATS_reset();
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.previousOwner = ball.ownerBeforeThat = ball.passer = nullptr;
        ball.possessionTeam = -1;
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MatchPlayer* carrier = man(0, 5);
        AI::MatchPlayer* taker = man(c.takerSide, 7);
        AI::BALL_setOwner(carrier, false);
        AI::BALL_recordKicker(carrier, c.passed ? 2 : kFootTouch);
        if (c.passed) AI::BALL_markPass(carrier);
        AI::BALL_releaseOwner(carrier, false, false);
        if (c.toucher >= 0) AI::BALL_recordKicker(c.toucher == 2 ? carrier : man(c.toucher, 9), 0);
        AI::MATCH_state().phase = c.phase;
        if (c.takerTouchFirst) AI::BALL_recordKicker(taker, kFootTouch);
        AI::BALL_setOwner(taker, false);
        EXPECT_EQ(AI::STATS_side(0).passAttempts, c.attempts);
        EXPECT_EQ(AI::STATS_side(0).passesCompleted, c.completed);
        EXPECT_EQ(AI::STATS_side(1).passAttempts, 0);
        // Judged once: his next touch on owns nothing new.
        AI::BALL_setOwner(carrier, false);
        EXPECT_EQ(AI::STATS_side(0).passAttempts, c.attempts);
    }
    AI::BALL_setWorldHooks(nullptr);
}

// Published figures count only the shots the keeper saves and the goals on target: a shot on
// target that an outfield opponent takes before it reaches the keeper (the shot's flight or one
// of the next few) was stopped short of the goal, a blocked shot like one his body stopped.
TEST_F(StatsTest, AShotOnTargetTakenShortOfTheKeeperIsBlocked) {
    AI::BallWorldHooks hooks{};
    hooks.teamOf = [](const AI::MatchPlayer* p) { return fake(p)->side; };
    AI::BALL_setWorldHooks(&hooks);
    struct Case {
        const char* what;
        bool onTarget;
        int taker[2];   // side, index
        int toucher[2]; // who touched it last before he took it ({-1, -1}: the shooter)
        int flightsAfter;
        int phase;
        bool goalFirst;
        bool blocked;
    } cases[] = {
        {"a defender traps the shot", true, {1, 4}, {-1, -1}, 0, AI::PHASE_IN_PLAY, false, true},
        {"after a deflection or two", true, {1, 4}, {0, 7}, 3, AI::PHASE_IN_PLAY, false, true},
        {"a shot off target", false, {1, 4}, {-1, -1}, 0, AI::PHASE_IN_PLAY, false, false},
        {"the keeper takes it", true, {1, 0}, {-1, -1}, 0, AI::PHASE_IN_PLAY, false, false},
        {"a defender after the keeper", true, {1, 4}, {1, 0}, 1, AI::PHASE_IN_PLAY, false, false},
        {"the shooter's team-mate", true, {0, 7}, {-1, -1}, 0, AI::PHASE_IN_PLAY, false, false},
        {"play long since moved on", true, {1, 4}, {-1, -1}, 4, AI::PHASE_IN_PLAY, false, false},
        {"a restart taker", true, {1, 4}, {-1, -1}, 0, AI::PHASE_GOAL_KICK, false, false},
        {"the kick-off after the goal", true, {1, 4}, {-1, -1}, 1, AI::PHASE_IN_PLAY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::STATS_reset();
        AI::BallState& ball = AI::BALL_get();
        ball.owner = ball.previousOwner = ball.ownerBeforeThat = ball.passer = nullptr;
        ball.possessionTeam = 0;
        ball.flightSerial = 70;
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MatchPlayer* shooter = man(0, 9);
        AI::STATS_recordShotTaken(0, idOf(0, 9), c.onTarget);
        if (c.goalFirst) AI::STATS_recordGoal(0, idOf(0, 9), false, false, 30, nullptr);
        ball.lastToucher = c.toucher[0] < 0 ? shooter : man(c.toucher[0], c.toucher[1]);
        ball.flightSerial += c.flightsAfter;
        AI::MATCH_state().phase = c.phase;
        AI::BALL_setOwner(man(c.taker[0], c.taker[1]), false);
        EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, c.onTarget && !c.blocked ? 1 : 0);
        EXPECT_EQ(AI::STATS_rowOf(0, idOf(0, 9))->shotsOnGoal, c.onTarget && !c.blocked ? 1 : 0);
        EXPECT_EQ(AI::STATS_side(0).blockedShots, c.blocked ? 1 : 0);
        EXPECT_EQ(AI::STATS_side(1).blocks, c.blocked ? 1 : 0);
        EXPECT_EQ(AI::STATS_side(0).shotAttempts, 1);
        if (!c.blocked) continue;
        // Taken off once: a team-mate who takes it from him next blocks nothing more.
        AI::BALL_releaseOwner(man(c.taker[0], c.taker[1]), false, false);
        AI::BALL_setOwner(man(1, 6), false);
        EXPECT_EQ(AI::STATS_side(0).blockedShots, 1);
        EXPECT_EQ(AI::STATS_side(1).blocks, 1);
    }
    AI::BALL_setWorldHooks(nullptr);
}

TEST_F(StatsTest, PossessionPercentAddsUpToOneHundred) {
    struct Case {
        int t0, t1, p0, p1;
    } cases[] = {
        {1, 2, 34, 66}, // 33 + 66 = 99: side 0's share is raised
        {2, 1, 67, 33}, {1, 1, 50, 50}, {5, 0, 100, 0}, {0, 0, 0, 0}, {1, 5, 17, 83},
    };
    for (const Case& c : cases) {
        AI::STATS_reset();
        if (c.t0) AI::STATS_countZoneTime(c.t0, 0, -1, 0);
        if (c.t1) AI::STATS_countZoneTime(c.t1, 1, -1, 0);
        EXPECT_EQ(AI::STATS_getPossessionPercent(0), c.p0) << c.t0 << ":" << c.t1;
        EXPECT_EQ(AI::STATS_getPossessionPercent(1), c.p1) << c.t0 << ":" << c.t1;
    }
}

TEST_F(StatsTest, GoalsOwnGoalsPenaltiesAndShootOut) {
    const int striker = idOf(0, 9), defender = idOf(1, 2);
    AI::STATS_recordGoal(0, striker, false, true, 10);  // penalty
    AI::STATS_recordGoal(1, defender, true, false, 20); // own goal: for side 0
    AI::STATS_recordGoal(0, striker, false, false, 30);
    AI::MATCH_state().phase = AI::PHASE_SHOOT_OUT;
    AI::STATS_recordGoal(0, striker, false, true, 120);
    AI::STATS_recordShotTaken(0, striker, true); // nothing during a shoot-out

    const AI::MatchStatsBlock& b = AI::STATS_get();
    EXPECT_EQ(b.goals[0], 3);
    EXPECT_EQ(b.goals[1], 0);
    EXPECT_EQ(AI::MATCH_state().goals[0], 3);
    EXPECT_EQ(b.shootOutGoals[0], 1);
    EXPECT_EQ(b.goalCount, 4);
    EXPECT_EQ(b.goalList[1].flags, AI::STATSGOAL_SIDE1 | AI::STATSGOAL_OWN_GOAL);
    EXPECT_EQ(b.goalList[1].kind, 9);
    EXPECT_EQ(b.goalList[1].goalsAfter[0], 2);
    EXPECT_EQ(b.goalList[3].flags & AI::STATSGOAL_SHOOT_OUT, AI::STATSGOAL_SHOOT_OUT);
    EXPECT_EQ(b.goalList[3].kind, 6);
    EXPECT_EQ(AI::STATS_rowOf(0, striker)->goals, 2);
    EXPECT_EQ(AI::STATS_rowOf(1, defender)->ownGoals, 1);
    // The shoot-out penalty is not a penalty goal of the match.
    EXPECT_EQ(AI::STATS_countPenaltyGoals(0, striker), 1);
    EXPECT_EQ(AI::STATS_side(0).shotAttempts, 0);
}

// The goal list tells goals from close in from those from range (the computer's willingness to
// shoot from distance and the keeper's read of a repeated spot go by it): a goal the referee
// awards without a position keeps the spot of the scorer's shot, as the shot list holds it.
TEST_F(StatsTest, AGoalKeepsTheSpotOfTheScorersShot) {
    const int striker = idOf(0, 9), mate = idOf(0, 7), rival = idOf(1, 4);
    const float near[3] = {120.0f, 0.0f, 2300.0f}, far[3] = {-300.0f, 0.0f, 1100.0f};
    struct Shot {
        int side, id;
        const float* at;
        bool aiAttempt; // a clearance counted as an attempt, not a shot
    };
    struct Case {
        const char* what;
        int period;
        std::vector<Shot> shots;
        bool ownGoal;
        const float* given; // the position the caller passes, if any
        float expected[3];
    } cases[] = {
        {"his shot", 0, {{0, striker, near, false}}, false, nullptr, {120.0f, 0.0f, 2300.0f}},
        {"his shot in the second half, seen attacking +z",
         1,
         {{0, striker, near, false}},
         false,
         nullptr,
         {-120.0f, 0.0f, -2300.0f}},
        {"the other side's and a clearance after it",
         0,
         {{0, striker, far, false}, {1, rival, near, false}, {0, mate, near, true}},
         false,
         nullptr,
         {-300.0f, 0.0f, 1100.0f}},
        {"a team-mate shot last: not known",
         0,
         {{0, striker, far, false}, {0, mate, near, false}},
         false,
         nullptr,
         {0.0f, 0.0f, 0.0f}},
        {"no shot at all", 0, {}, false, nullptr, {0.0f, 0.0f, 0.0f}},
        {"an own goal", 0, {{1, rival, near, false}}, true, nullptr, {0.0f, 0.0f, 0.0f}},
        {"a position given", 0, {{0, striker, near, false}}, false, far, {-300.0f, 0.0f, 1100.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AI::STATS_reset();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().period = c.period;
        for (const Shot& shot : c.shots) {
            if (shot.aiAttempt)
                AI::STATS_recordShot(shot.side, shot.id, shot.at);
            else
                AI::STATS_recordShotTaken(shot.side, shot.id, true, shot.at);
        }
        if (c.ownGoal)
            AI::STATS_recordGoal(1, rival, true, false, 30, c.given);
        else
            AI::STATS_recordGoal(0, striker, false, false, 30, c.given);
        const AI::StatsGoalEntry& g = AI::STATS_get().goalList[0];
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(g.position[k], c.expected[k]) << k;
    }
    AI::MATCH_state().period = 0;
}

// Every list at its limit: the oldest entry makes room (the substitution log ignores the
// newcomer), and nothing beside the list is touched.
TEST_F(StatsTest, ListsAtTheirLimits) {
    struct Case {
        const char* name;
        int limit;
        bool dropsOldest;
        void (*add)(int n); // the n-th entry (from 1)
        int (*count)();
        int (*marker)(int i); // what identifies entry i
    } cases[] = {
        {"goals", AI::STATS_GOAL_LIST, true,
         [](int n) { AI::STATS_recordGoal(0, idOf(0, 9), false, false, n); },
         [] { return AI::STATS_get().goalCount; },
         [](int i) { return static_cast<int>(AI::STATS_get().goalList[i].minute); }},
        {"bookings", AI::STATS_BOOKING_LIST, true,
         [](int n) { AI::STATS_recordBooking(1, idOf(1, 4), false, n, false); },
         [] { return AI::STATS_get().bookingCount; },
         [](int i) { return static_cast<int>(AI::STATS_get().bookingList[i].value); }},
        {"shots", AI::STATS_SHOT_LIST, true,
         [](int n) {
             setHalf(0, n * 60, 300);
             AI::STATS_recordShotTaken(0, idOf(0, 9), true);
         },
         [] { return AI::STATS_get().shotCount; },
         [](int i) { return static_cast<int>(AI::STATS_get().shotList[i].minute); }},
        {"tackles", AI::STATS_TACKLE_LIST, true,
         [](int n) {
             setHalf(0, n * 60, 300);
             AI::STATS_recordTackle(1, idOf(1, 2), true);
         },
         [] { return AI::STATS_get().tackleCount; },
         [](int i) { return static_cast<int>(AI::STATS_get().tackleList[i].minute); }},
        {"injuries", AI::STATS_INJURY_LOG, true,
         [](int n) { AI::STATS_logIncident(0, idOf(0, 3), 1, n); },
         [] { return AI::STATS_get().injuryCount; },
         [](int i) { return static_cast<int>(AI::STATS_get().injuryLog[i].minute); }},
        {"kickers", AI::STATS_KICKERS, true,
         [](int n) {
             const float at[3] = {static_cast<float>(n), 0, 0};
             AI::STATS_recordKicker(man(0, 5), n, at);
         },
         [] { return AI::STATS_get().kickerCount; },
         [](int i) { return AI::STATS_get().kickers[i].value; }},
        {"substitutions", AI::STATS_SUBSTITUTIONS, false,
         [](int n) { AI::STATS_logSubstitution(0, n, 1000 + n); },
         [] { return AI::STATS_get().substitutionCount; },
         [](int i) { return AI::STATS_get().substitutions[i].leaving; }},
    };
    for (const Case& c : cases) {
        AI::STATS_reset();
        const AI::MatchStats before1 = AI::STATS_side(1);
        for (int n = 1; n <= c.limit + 1; ++n)
            c.add(n);
        EXPECT_EQ(c.count(), c.limit) << c.name;
        EXPECT_EQ(c.marker(0), c.dropsOldest ? 2 : 1) << c.name;
        EXPECT_EQ(c.marker(c.limit - 1), c.dropsOldest ? c.limit + 1 : c.limit) << c.name;
        for (int i = 1; i < c.limit; ++i)
            ASSERT_EQ(c.marker(i), c.marker(i - 1) + 1) << c.name << " entry " << i;
        // The lists beside it stay empty.
        const AI::MatchStatsBlock& b = AI::STATS_get();
        const int others = b.goalCount + b.bookingCount + b.shotCount + b.tackleCount +
                           b.injuryCount + b.kickerCount + b.substitutionCount - c.count();
        EXPECT_EQ(others, 0) << c.name;
        if (std::string(c.name) != "bookings" && std::string(c.name) != "tackles") {
            EXPECT_EQ(std::memcmp(&before1, &AI::STATS_side(1), sizeof(before1)), 0) << c.name;
        }
    }
    // The kicker history ignores the same kicker from the same ground position.
    AI::STATS_reset();
    const float at[3] = {10, 0, 20};
    AI::STATS_recordKicker(man(0, 5), 1, at);
    AI::STATS_recordKicker(man(0, 5), 2, at);
    EXPECT_EQ(AI::STATS_get().kickerCount, 1);
}

TEST_F(StatsTest, MinutesPlayed) {
    const int sentOff = idOf(0, 4), replaced = idOf(0, 6), sub = idOf(0, 11);
    setHalf(0, 1800); // 30:00
    AI::STATS_recordCard(0, sentOff, 2);
    AI::STATS_recordBooking(0, sentOff, true, 30, false);
    AI::STATS_markLeftPitch();
    setHalf(1, 900); // 60:00
    AI::STATS_logSubstitution(0, replaced, sub);
    setHalf(1, 2700); // 90:00
    AI::STATS_closeMatch();
    EXPECT_EQ(AI::STATS_getMinutesPlayed(0, sentOff), 30);
    EXPECT_EQ(AI::STATS_getMinutesPlayed(0, replaced), 60);
    EXPECT_EQ(AI::STATS_getMinutesPlayed(0, sub), 30);
    EXPECT_EQ(AI::STATS_getMinutesPlayed(0, idOf(0, 1)), 90);
    EXPECT_EQ(AI::STATS_getMinutesPlayed(0, idOf(0, 12)), 0) << "a substitute left on the bench";
    EXPECT_TRUE(AI::STATS_wasSubstitute(0, sub));
    EXPECT_FALSE(AI::STATS_wasSubstitute(0, replaced));
    EXPECT_EQ(AI::STATS_get().periodsPlayed, 2);
}

// Full time: the statistics go into the team sheets, and the match report written from them
// carries the same numbers.
TEST_F(StatsTest, ExportFillsTheTeamSheetsAndTheReport) {
    const int striker = idOf(0, 9), keeper = idOf(1, 0), hard = idOf(1, 3);
    const int replaced = idOf(0, 6), sub = idOf(0, 11);
    // The striker starts at fatigue 40: fitness 0.6.
    TEAMSHEET_get()->teams[0].players[9].stats.fatigue = 40;
    AI::STATS_reset();
    AI::STATS_recordGoal(0, striker, false, true, 20);
    AI::STATS_recordGoal(0, striker, false, false, 70);
    AI::STATS_recordShotTaken(0, striker, true);
    AI::STATS_recordShotTaken(0, striker, true);
    AI::STATS_recordShotTaken(0, striker, false);
    AI::STATS_recordSave(1, keeper);
    AI::STATS_recordGoalConceded(1, keeper);
    AI::STATS_recordGoalConceded(1, keeper);
    AI::STATS_recordPassCompleted(0, striker);
    AI::STATS_recordPassLost(0, striker);
    AI::STATS_recordCorner(0);
    AI::STATS_recordFoul(1, hard);
    AI::STATS_recordCard(1, hard, 1);
    AI::STATS_recordBooking(1, hard, false, 50, false);
    AI::STATS_recordTackleAttempt(1, hard);
    AI::STATS_recordTackle(1, hard, true);
    AI::STATS_logIncident(1, idOf(1, 7), 3, 60);
    AI::STATS_countZoneTime(300, 0, 9, 0);
    AI::STATS_countZoneTime(100, 1, 3, 0);
    setHalf(1, 900);
    AI::STATS_logSubstitution(0, replaced, sub);
    setHalf(1, 2700);
    AI::STATS_closeMatch();
    AI::STATS_exportToTeamSheet();

    const TeamSheet* sheet = TEAMSHEET_get();
    EXPECT_EQ(sheet->halfLength, 2700);
    EXPECT_EQ(sheet->gameTime, 5400);
    const TeamSheetTeamStats& h = sheet->teams[0].stats;
    const TeamSheetTeamStats& a = sheet->teams[1].stats;
    EXPECT_EQ(h.goals, 2);
    EXPECT_EQ(h.shotAttempts, 3);
    EXPECT_EQ(h.shotsOnGoal, 2);
    EXPECT_EQ(h.corners, 1);
    EXPECT_EQ(h.passAttempts, 2);
    EXPECT_EQ(h.passes, 1);
    EXPECT_EQ(h.possessionPercent, 75);
    EXPECT_EQ(h.result, TEAMSHEET_RESULT_WON);
    EXPECT_EQ(a.result, TEAMSHEET_RESULT_LOST);
    EXPECT_EQ(a.fouls, 1);
    EXPECT_EQ(a.yellowCards, 1);
    EXPECT_EQ(a.redCards, 0);
    EXPECT_EQ(a.saves, 1);
    EXPECT_EQ(a.goalsConceded, 2);
    EXPECT_EQ(a.tackles, 1);
    EXPECT_EQ(a.tackleAttempts, 1);
    EXPECT_EQ(a.possessionPercent, 25);

    const TeamSheetPlayerStats& ps = sheet->teams[0].players[9].stats;
    EXPECT_EQ(ps.goals, 2);
    EXPECT_EQ(ps.penaltyGoals, 1);
    EXPECT_EQ(ps.minutesPlayed, 90);
    EXPECT_EQ(ps.starter, 1);
    EXPECT_EQ(ps.fatigue, 39); // 99 - 0.6 x 99, truncated
    EXPECT_EQ(sheet->teams[0].players[1].stats.fatigue, 0);
    EXPECT_EQ(sheet->teams[0].players[6].stats.minutesPlayed, 60);
    EXPECT_EQ(sheet->teams[0].players[11].stats.minutesPlayed, 30);
    EXPECT_EQ(sheet->teams[0].players[11].stats.starter, 0);
    EXPECT_EQ(sheet->teams[0].players[12].stats.minutesPlayed, 0);
    EXPECT_EQ(sheet->teams[0].players[12].stats.starter, 0) << "unused, so not a starter either";
    EXPECT_EQ(sheet->teams[1].players[7].stats.injured, 1);
    EXPECT_EQ(sheet->teams[1].players[7].stats.injuryKind, 2);
    EXPECT_EQ(sheet->teams[1].players[3].stats.yellowCards, 1);

    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/gamestats.csv";
    ASSERT_EQ(TEAMSHEET_writeReportTo(path.c_str()), 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    std::filesystem::remove_all(dir);
    EXPECT_NE(report.find("Game Time,5400"), std::string::npos) << report;
    // Name, id, goals, shots on goal, shot attempts, penalty goals, corners, offsides, pass
    // attempts, passes, fouls, yellow, red, tackle attempts, tackles, saves, goals conceded.
    EXPECT_NE(report.find("Home,1,2,2,3,0,1,0,2,1,0,0,0,0,0,0,0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Away,2,0,0,0,0,0,0,0,0,1,1,0,1,1,1,2\n"), std::string::npos) << report;
    // The striker's row: minutes, shot attempts, on goal, goals, pass attempts, passes ...
    EXPECT_NE(report.find("P110,110,90,3,2,2,2,1,0,0,0,0,0,1,0,0,true,false"), std::string::npos)
        << report;
}

} // namespace
