// The pass, through-ball, cross and dribble evaluators of the CPU ball carrier over hand-placed
// situations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "match/controller_record.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/pass/cpu_passes.h"
#include "teamai/cpu/pass/cpu_through_cross.h"
#include "teamai/ball_control_services.h"
#include "teamai/cpu_team.h"
#include "cpu_test_fixture.h"

namespace {

using AI::CpuOption;
using AI::MatchPlayer;

class EvaluatorTest : public cpu_test::CpuFixture {};

TEST_F(EvaluatorTest, GroundPassBandAndTheOpponentsBox) {
    // A team-mate 150 away is inside the band (min 192) only in the opponents' penalty area,
    // where the minimum is halved.
    struct Case {
        const char* name;
        float carrierZ, mateZ;
        int options;
    };
    const Case cases[] = {
        {"midfield, too short", 0.0f, 150.0f, 0},
        {"the opponents' box", 2300.0f, 2450.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchPlayer* carrier = place(0, 9, 500.0f, c.carrierZ);
        place(0, 10, 500.0f, c.mateZ);
        // Defenders on their line keep him onside.
        place(1, 0, 0.0f, 2700.0f);
        place(1, 2, -900.0f, 2600.0f);
        carry(carrier);
        CpuOption out{};
        ASSERT_EQ(AI::CPU_evaluateGroundPass(carrier, &out, 1, 192.0f, 1600.0f, nullptr),
                  c.options);
        if (c.options) {
            EXPECT_EQ(out.kind, AI::CPUOPT_PASS);
            EXPECT_EQ(out.receiver, player(0, 10));
        }
    }
}

TEST_F(EvaluatorTest, PassAngleFactor) {
    struct Case {
        float angle, factor;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.18f, 1.0f}, {-0.19f, 0.9f},
                          {0.3f, 0.9f}, {0.4f, 0.7f},  {0.45f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AI::CPU_passAngleFactor(c.angle, nullptr, nullptr), c.factor) << c.angle;
    // Far behind him with an opponent more than 192 away: a quarter.
    MatchPlayer* p = place(0, 9, 0.0f, 0.0f);
    MatchPlayer* o = place(1, 9, 0.0f, 400.0f);
    EXPECT_FLOAT_EQ(AI::CPU_passAngleFactor(0.4f, p, o), 0.7f * 0.25f);
    place(1, 9, 0.0f, 100.0f);
    EXPECT_FLOAT_EQ(AI::CPU_passAngleFactor(0.4f, p, o), 0.7f);
}

TEST_F(EvaluatorTest, CutBackFromTheByline) {
    MatchPlayer* carrier = place(0, 9, 900.0f, 2600.0f);
    MatchPlayer* mate = place(0, 10, 100.0f, 2200.0f);
    carry(carrier);
    CpuOption out{};
    ASSERT_EQ(AI::CPU_evaluateCutBack(carrier, &out, 1), 1);
    EXPECT_EQ(out.receiver, mate);
    EXPECT_EQ(out.high, 1);
    EXPECT_EQ(out.keepAway, 1);
    EXPECT_EQ(out.score, AI::CPU_option(AI::OPT_MAX_OPTION_VALUE));
    // Not from the goal mouth, nor short of the byline.
    place(0, 9, 100.0f, 2600.0f);
    EXPECT_EQ(AI::CPU_evaluateCutBack(carrier, &out, 1), 0);
    place(0, 9, 900.0f, 2400.0f);
    EXPECT_EQ(AI::CPU_evaluateCutBack(carrier, &out, 1), 0);
}

TEST_F(EvaluatorTest, KillTimeAloneGivesNoLongBall) {
    // Mentality 0 with a positive kill-time value, but no forward far enough ahead.
    AI::CPUTEAM_setValues(0, 0, 1, 0, 0);
    MatchPlayer* carrier = place(0, 4, 0.0f, -1800.0f);
    carry(carrier);
    CpuOption out{};
    EXPECT_GT(AI::CPU_option(AI::OPT_LONGPASS_KILLTIME), 0);
    EXPECT_EQ(AI::CPU_evaluateLongBall(carrier, &out, 1), 0);
    // Nor from the attacking third.
    place(0, 4, 0.0f, 1200.0f);
    EXPECT_EQ(AI::CPU_evaluateLongBall(carrier, &out, 1), 0);
}

TEST_F(EvaluatorTest, ThroughBallsRespectOffside) {
    struct Case {
        int runOffside;
        bool offered;
    };
    const Case cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runOffside);
        SettingsDatabase::Instance().SetInt("CPURUNOFFSIDE", c.runOffside);
        MatchPlayer* carrier = place(0, 6, 0.0f, 400.0f);
        // The runner already beyond the defenders' line at 1400 (but not flagged offside).
        place(0, 9, 300.0f, 1500.0f);
        AI::MATCH_team(1).offsideLineZ = 1400.0f;
        carry(carrier);
        AI::MATCH_team(1).offsideLineZ = 1400.0f;
        CpuOption out{};
        int best = -100000;
        AI::CPU_tryThroughTarget(carrier, player(0, 9), Vector3{300.0f, 0.0f, 2000.0f}, 1.0f,
                                 1400.0f, &out, &best, false);
        EXPECT_EQ(best > -100000, c.offered);
    }
}

TEST_F(EvaluatorTest, ThroughTargetTooNearIsRejected) {
    MatchPlayer* carrier = place(0, 6, 0.0f, 1500.0f);
    MatchPlayer* runner = place(0, 9, 10.0f, 1520.0f);
    carry(carrier);
    CpuOption out{};
    int best = -100000;
    AI::CPU_rateThroughTarget(carrier, runner, Vector3{0.0f, 0.0f, 1530.0f}, &out, &best, false);
    EXPECT_EQ(best, -100000);
}

TEST_F(EvaluatorTest, ConeClear) {
    MatchPlayer* carrier = place(0, 6, 0.0f, 0.0f);
    place(1, 5, 0.0f, 500.0f);
    carry(carrier);
    const Vector3 ahead{0.0f, 0.0f, 1000.0f}, aside{1000.0f, 0.0f, 0.0f};
    const AI::CpuSurveyRow* table = AI::CPU_survey().opponentsNow;
    EXPECT_FALSE(AI::CPU_isConeClear(carrier, nullptr, ahead, 1000.0f, 10.0f, table, false));
    EXPECT_TRUE(AI::CPU_isConeClear(carrier, nullptr, ahead, 1000.0f, 10.0f, table, true));
    EXPECT_TRUE(AI::CPU_isConeClear(carrier, nullptr, aside, 1000.0f, 10.0f, table, false));
    // Beyond the pass length he does not count.
    EXPECT_TRUE(AI::CPU_isConeClear(carrier, nullptr, ahead, 400.0f, 10.0f, table, false));
}

TEST_F(EvaluatorTest, CrossesForEveryTeamMateInTheMiddle) {
    MatchPlayer* carrier = place(0, 10, 1300.0f, 2100.0f);
    place(1, 0, 0.0f, 2700.0f);   // the goalkeeper on his line
    place(1, 4, 900.0f, 2450.0f); // blocks the way to goal: no clear path
    place(0, 8, 0.0f, 2180.0f);   // on the penalty spot
    place(0, 9, -500.0f, 2300.0f);
    place(0, 7, 600.0f, 1500.0f); // too far out (|z| under 2100)
    carry(carrier);
    CpuOption out[4]{};
    ASSERT_EQ(AI::CPU_evaluateCrosses(carrier, out, 4), 2);
    EXPECT_EQ(out[0].kind, AI::CPUOPT_CROSS);
    EXPECT_EQ(out[0].receiver, player(0, 8));
    EXPECT_EQ(out[1].receiver, player(0, 9));
    EXPECT_GT(out[0].score, out[1].score);
    EXPECT_FLOAT_EQ(out[1].targetX, -480.0f);
    EXPECT_EQ(out[0].score, AI::CPU_option(AI::OPT_MAX_OPTION_VALUE) / 2);
    // Not from the middle of the pitch.
    place(0, 10, 500.0f, 2100.0f);
    EXPECT_EQ(AI::CPU_evaluateCrosses(carrier, out, 4), 0);
}

TEST_F(EvaluatorTest, CrossScoreFromTheCarrierAndTheManInTheMiddle) {
    // One team-mate at a time, with the carrier out wide near the goal line (the goalkeeper on
    // his line at z 2700): who is offered a cross, and at what score. The score falls by
    // 5 x OPTION_VALUE_CROSS per unit of his distance from the penalty spot (0, 2180).
    const int MAX = AI::CPU_option(AI::OPT_MAX_OPTION_VALUE);
    const int CR = AI::CPU_option(AI::OPT_CROSS);
    struct Case {
        const char* name;
        float carrierX, carrierZ, mateX, mateZ;
        bool offered;
        float spotDistance; // his distance from the penalty spot when offered
        float targetX;      // where the ball is aimed across
    };
    const Case cases[] = {
        {"on the penalty spot", 1300.0f, 2100.0f, 0.0f, 2180.0f, true, 0.0f, 0.0f},
        {"near post, aimed inside the goal area's width", 1300.0f, 2000.0f, 600.0f, 2500.0f, true,
         680.0f, 480.0f},
        {"far post from the left", -1200.0f, 1800.0f, 300.0f, 2580.0f, true, 500.0f, 300.0f},
        {"carrier in the middle of the pitch", 800.0f, 2100.0f, 0.0f, 2180.0f, false, 0.0f, 0.0f},
        {"carrier short of 60 % of the way to goal", 1300.0f, 1600.0f, 0.0f, 2180.0f, false, 0.0f,
         0.0f},
        {"team-mate short of the box", 1300.0f, 2100.0f, 0.0f, 2050.0f, false, 0.0f, 0.0f},
        {"team-mate out wide", 1300.0f, 2100.0f, 1100.0f, 2300.0f, false, 0.0f, 0.0f},
        {"team-mate within 720 of the carrier", 1300.0f, 2100.0f, 700.0f, 2300.0f, false, 0.0f,
         0.0f},
        {"team-mate no nearer the goalkeeper than the carrier", 950.0f, 2600.0f, -900.0f, 2150.0f,
         false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchPlayer* carrier = place(0, 10, c.carrierX, c.carrierZ);
        place(1, 0, 0.0f, 2700.0f);
        // A defender on the way from the carrier to the goal: no clear path to run at.
        place(1, 4, 0.7f * c.carrierX, c.carrierZ + 0.3f * (2756.0f - c.carrierZ));
        MatchPlayer* mate = place(0, 8, c.mateX, c.mateZ);
        carry(carrier);
        CpuOption out[4]{};
        const int count = AI::CPU_evaluateCrosses(carrier, out, 4);
        ASSERT_EQ(count, c.offered ? 1 : 0);
        if (!c.offered) continue;
        EXPECT_EQ(out[0].kind, AI::CPUOPT_CROSS);
        EXPECT_EQ(out[0].receiver, mate);
        EXPECT_NEAR(float(out[0].score), float(MAX / 2) - 5.0f * float(CR) * c.spotDistance, 5.0f);
        EXPECT_FLOAT_EQ(out[0].targetX, c.targetX);
        EXPECT_FLOAT_EQ(out[0].targetZ, c.mateZ);
        EXPECT_EQ(out[0].high, 0);
    }
}

TEST_F(EvaluatorTest, CrossIsAimedAtTheGoalAreaAndNeverBeyondTheGoalLine) {
    // The carrier out wide on the right; the ball goes to where the man in the middle stands,
    // except that a man short of 2600 is found in the goal area instead, at a depth drawn from a
    // band 149 deep from 2700. On this pitch (goal line at 2756) that band would end beyond the
    // line, so it is moved in to end 48 inside it: the ball stays in play, he runs to a point on
    // the pitch, and the crosses still spread over the band. Over many draws, at both ends.
    const float line = AI::FIELD_get().halfLength;
    const float deepest = line - 48.0f, shallowest = deepest - 149.0f;
    struct Case {
        const char* name;
        int side;
        float mateX, mateZ;
        float minDepth, maxDepth; // |target z|
    };
    const Case cases[] = {
        {"short of the goal area, attacking +z", 0, 300.0f, 2200.0f, shallowest, deepest},
        {"short of the goal area, attacking -z", 1, -200.0f, -2300.0f, shallowest, deepest},
        {"already in the goal area: his own spot", 0, -150.0f, 2650.0f, 2650.0f, 2650.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float sign = c.mateZ < 0.0f ? -1.0f : 1.0f;
        MatchPlayer* carrier = place(c.side, 10, 1300.0f, sign * 2000.0f);
        MatchPlayer* mate = place(c.side, 8, c.mateX, c.mateZ);
        float lo = 1e9f, hi = 0.0f;
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            GAMERAND_seed(seed);
            carry(carrier);
            *AI::BALLCONTROL_block(carrier) = AI::BallControlBlock{};
            AI::CPU_playCross(carrier, mate);
            ASSERT_TRUE(AI::PLAYER_hasKickRequest(carrier));
            const Vector3& t = AI::BALLCONTROL_block(carrier)->request.target;
            EXPECT_EQ(AI::BALLCONTROL_block(carrier)->request.receiver, mate);
            EXPECT_FLOAT_EQ(t.x, c.mateX);
            EXPECT_EQ(t.z < 0.0f, sign < 0.0f);
            lo = std::min(lo, std::fabs(t.z));
            hi = std::max(hi, std::fabs(t.z));
        }
        EXPECT_GE(lo, c.minDepth);
        EXPECT_LE(hi, c.maxDepth);
        // The draws spread over the band rather than piling up on one depth.
        EXPECT_GE(hi - lo, 0.8f * (c.maxDepth - c.minDepth));
    }
}

TEST_F(EvaluatorTest, DribbleAfterKickOffAndFirstTouch) {
    MatchPlayer* carrier = place(0, 9, 0.0f, 0.0f);
    carry(carrier);
    CpuOption normal{}, afterKickOff{}, firstTouch{};
    ASSERT_EQ(AI::CPU_evaluateDribble(carrier, &normal, 1, false), 1);
    EXPECT_EQ(normal.kind, AI::CPUOPT_DRIBBLE);
    carrier->previousState = 9;
    AI::CPU_evaluateDribble(carrier, &afterKickOff, 1, false);
    EXPECT_EQ(afterKickOff.score, normal.score / 8);
    carrier->previousState = 3;
    AI::CPU_evaluateDribble(carrier, &firstTouch, 1, true);
    EXPECT_GE(firstTouch.score, 150000);
    // With nobody near the heading goes forward (toward +z).
    EXPECT_NEAR(normal.targetX, 0.0f, 1.0f / 24.0f + 1e-4f);
}

// A computer receiver wants his first touch to take the ball along the heading of the dribble that
// follows only where the first-touch knock finds room to run into: beyond the defenders' line,
// short of the goalkeeper, with no opponent on him. A person's player, or any player of a side
// with human controllers, has no such wish of team AI's.
TEST_F(EvaluatorTest, AReceiverTakesTheBallAlongOnlyIntoRoom) {
    struct Case {
        const char* what;
        float opponentZ; // of the one defender in front of him (-2600: none)
        bool person;
        int humans; // controllers of his side
        bool wanted;
    };
    const Case cases[] = {
        {"room beyond a high line", -2600.0f, false, 0, true},
        {"an opponent on him", 720.0f, false, 0, false},
        {"a person's player", -2600.0f, true, 0, false},
        {"a side with human controllers", -2600.0f, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 1; i < 11; ++i)
            place(1, i, -1500.0f + 300.0f * i, 300.0f);
        place(1, 0, 0.0f, 2700.0f);
        if (c.opponentZ > -2600.0f) place(1, 5, 30.0f, c.opponentZ);
        AI::MATCH_team(1).offsideLineZ = 300.0f;
        MatchPlayer* receiver = place(0, 9, 0.0f, 600.0f);
        carry(receiver);
        receiver->state = 28;
        AI::ControllerRecord pad{};
        receiver->controller = c.person ? &pad : nullptr;
        AI::MATCH_team(0).humanCount = c.humans;
        float heading = 9.0f;
        EXPECT_EQ(AI::PLAYER_cpuFirstTouchDirection(receiver, &heading), c.wanted);
        if (c.wanted) {
            EXPECT_LT(std::fabs(GEOM_wrapTurns(heading)), 0.25f) << "on toward the goal he attacks";
        }
        receiver->controller = nullptr;
        AI::MATCH_team(0).humanCount = 0;
    }
}

TEST_F(EvaluatorTest, SprintDribbleWithAClearPathAimsAtTheGoal) {
    MatchPlayer* carrier = place(0, 9, 0.0f, 900.0f);
    carrier->state = 27;
    carry(carrier);
    ASSERT_EQ(AI::CPU_isPathClear(), 1);
    CpuOption out{};
    ASSERT_EQ(AI::CPU_evaluateSprintDribble(carrier, &out, 1, true), 1);
    // The heading points between -402.8 and +402.8 on the goal line.
    const float z = 2756.0f - 900.0f;
    const float x = std::tan(out.targetX * 6.2831853f) * z;
    EXPECT_LE(std::fabs(x), 402.82f);
}

TEST_F(EvaluatorTest, TurnFactors) {
    struct Case {
        float angle, dribble, sprint;
    };
    const Case cases[] = {{0.0f, 1.0f, 1.0f},
                          {0.1f, 1.0f, 0.5f},
                          {0.2f, 1.0f, 0.25f},
                          {0.3f, 0.33f, 0.175f},
                          {-0.45f, 0.1f, 0.125f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(AI::CPU_dribbleTurnFactor(c.angle), c.dribble) << c.angle;
        EXPECT_FLOAT_EQ(AI::CPU_sprintTurnFactor(c.angle), c.sprint) << c.angle;
    }
}

TEST_F(EvaluatorTest, SkillMoveJumpOverOnlyAgainstATackle) {
    MatchPlayer* carrier = place(0, 9, 0.0f, 600.0f);
    carrier->body.speed = 5.0f;
    MatchPlayer* tackler = place(1, 4, 0.0f, 800.0f);
    tackler->body.locomotionHeading = 0.25f;
    tackler->state = 36;
    tackler->subState = 2;
    EXPECT_TRUE(AI::CPU_canJumpTackle(carrier, tackler, 200.0f, 0.0f));
    tackler->state = 31;
    EXPECT_FALSE(AI::CPU_canJumpTackle(carrier, tackler, 200.0f, 0.0f));
    tackler->state = 36;
    EXPECT_FALSE(AI::CPU_canJumpTackle(carrier, tackler, 400.0f, 0.0f)); // too far
    EXPECT_FALSE(AI::CPU_canJumpTackle(carrier, tackler, 200.0f, 0.2f)); // off his run
    EXPECT_STREQ(AI::CPU_skillMoveName(3, 3), "7SP_LANECHANGE_LEFT_ROLLCASTLE_FAIL");
    EXPECT_EQ(AI::CPU_skillMoveName(10, 0), nullptr);
}

} // namespace

namespace {

// The hub with the real evaluators: what an unmarked carrier does in front of goal.
TEST_F(EvaluatorTest, UnmarkedCarrierBeforeGoalShoots) {
    for (const char* key : {"CPUKEEPAWAY", "CPUDRIBBLE", "CPULOBPASS", "CPUTHROUGHPASSES",
                            "CPUCLEARANCE", "CPUSHOTS", "CPUCROSS"})
        SettingsDatabase::Instance().SetInt(key, 1);
    MatchPlayer* carrier = place(0, 9, 0.0f, 2300.0f);
    place(1, 0, 0.0f, 2700.0f); // the goalkeeper on his line
    carry(carrier);
    AI::BALL_get().possessionTick = AI::MATCH_state().tick - 300;
    int dribbles = 0;
    for (int i = 0; i < 4; ++i) {
        ++AI::MATCH_state().tick;
        if (AI::CpuBallDecision(carrier, 1, 3, nullptr) == 0) ++dribbles;
    }
    EXPECT_EQ(dribbles, 0);
    EXPECT_EQ(AI::CPU_decisionState().lastClass, 3);
    EXPECT_EQ(AI::CPU_decisionState().best.kind, AI::CPUOPT_SHOT);
}

} // namespace
