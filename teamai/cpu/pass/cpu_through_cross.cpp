/*
 * Rates the through balls and crosses open to a CPU ball carrier and turns a chosen cross or
 * lofted through ball into a kick request. For through balls, up to three points per team-mate
 * pass from CPU_evaluateThroughBalls through an offside-line filter to the rating, which share one
 * option and one best score; at most one option comes out. Crosses are rated per team-mate and may
 * fill several options, up to the room given. The ratings read the shared survey and the predicted
 * ball, so both must be current before an evaluator runs. The two play functions only issue
 * requests, and the cross also sends its receiver running.
 */
#include "teamai/cpu/pass/cpu_through_cross.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/human/kick_targets.h"
#include "teamai/cpu/cpu_common.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/pass/cpu_passes.h"
#include "teamai/cpu_team.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/lob_target.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/pass/regions.h"
#include "teamai/position/run_helpers.h"
#include "teamai/team_records.h"

namespace cpu_through_detail {

// A cross to a man short of the goal area is aimed at a depth drawn from a band of that width
// starting at that depth, and at the deepest that far inside the goal line.
constexpr float kCrossBandStart = 2700.0f;
constexpr float kCrossBandWidth = 149.0f;
constexpr float kCrossGoalLineMargin = 48.0f;

Vector3 clamped(Vector3 p) {
    AI::FIELD_clampToPitchMargin(&p.x, &p.z, 400.0f);
    return p;
}

// Gives the ground point two thirds of the way along: from z 1500 to z 3000 it is z 2500. Height
// is dropped to 0.
Vector3 twoThirds(const Vector3& from, const Vector3& to) {
    return Vector3{from.x + (to.x - from.x) * 2.0f / 3.0f, 0.0f,
                   from.z + (to.z - from.z) * 2.0f / 3.0f};
}

} // namespace cpu_through_detail

namespace AI {

namespace thcrd = cpu_through_detail;

bool CPU_isConeClear(const MatchPlayer* carrier, const MatchPlayer*, const Vector3& target,
                     float distance, float spread, const CpuSurveyRow* table, bool contested) {
    // Half-angle of the cone in turns, widened by a fixed 1/72 turn (5 degrees). With spread 60
    // and distance 960 it is atan2(480, 960), about 0.074, plus 0.014, so roughly 0.088 turn or 32
    // degrees to either side.
    const float c = GEOM_wrapTurns(MATH_atan2(8.0f * spread, distance) + 1.0f / 72.0f);
    const float e = cpu::heading(carrier->body.position, target);
    bool inCone = false;
    for (int i = 0; i < TEAM_MAX_PLAYERS && !inCone; ++i) {
        // Row i of the table belongs to roster slot i, so an empty slot must be skipped before its
        // row is read.
        if (!TEAM_playerAt(cpu::opponentSide(carrier), i)) continue;
        // An opponent at or beyond the pass distance doesn't count, however well he is lined up
        // with the target.
        if (table[i].distance < distance && cpu::angleOff(table[i].heading, e) < std::fabs(c))
            inCone = true;
    }
    return contested ? inCone : !inCone;
}

// Returns 0 for a target that is ruled out, and can go negative when the distance costs outweigh
// the lane value. v is the lane's openness, with 1 as fully open, and D is the pass length from
// the predicted ball.
int CPU_throughBaseScore(const MatchPlayer* carrier, const MatchPlayer* mate, float v, float D,
                         const Vector3& T, bool firstTouch) {
    const CpuSurvey& sv = CPU_survey();
    const int MAX = cpu::maxValue();
    const Vector3 ball = CPU_getPredictedBall();
    const float d = CPU_attackedGoalZ(carrier) - T.z;
    // Distance to the centre of the goal with the sideways part halved, so being wide costs less
    // than being short of the goal.
    const float g = std::sqrt(0.25f * T.x * T.x + d * d);
    if (sv.clearPath && v == 0.0f) return 0;
    // Applies only to targets farther from the middle than the ball. The sideways limit is 400
    // with no blocker, 800 with one and 1200 with more.
    if (std::fabs(T.x) > std::fabs(ball.x)) {
        const float wide = std::fabs(T.x - ball.x);
        if (sv.blockers <= 1 && wide > 400.0f * float(sv.blockers + 1)) return 0;
        if (wide > 1200.0f) return 0;
    }
    const float TMIN = float(CPU_option(OPT_MIN_THROUGH_PASS_DIST));
    const float TMAX = float(CPU_option(OPT_MAX_THROUGH_PASS_DIST));
    const float TF = float(CPU_option(OPT_THROUGH_PASS_FORWARD));
    const float TS = float(CPU_option(OPT_THROUGH_PASS_SAFE));
    // Openness sets the starting value: v = 1 gives MAX, v = 0.5 gives 0.4 MAX and v = 0 a quarter
    // of MAX. Distance to goal and pass length are then subtracted.
    const auto formula = [&] { return int(float(MAX) / (4.0f - 3.0f * v) - TF * g - TS * D); };
    int t = 0;
    const Vector3& pos = carrier->body.position;
    // A first-touch pass has half the normal length window and no long-range case, so outside that
    // window it scores 0.
    if (firstTouch) {
        if (!cpu::inOwnHalf(carrier, pos) && D > TMIN / 2.0f && D < TMAX / 2.0f) t = formula();
    } else if (!CPU_isInOwnThird(carrier, pos) && D > TMIN && D < TMAX) {
        t = formula();
    } else if (D > TMAX && D < 2.0f * TMAX) {
        // Beyond the normal maximum the value ignores the lane and fades with length: at 1.5 times
        // TMAX and 100 percent it is MAX/3 * 2/3, or 2/9 of MAX. This branch has no own-third
        // test.
        t = int(float(MAX / 3) * TMAX * (float(cpu::tuning().throughPassPercent) / D) * 0.01f);
    }
    t = int(CPU_passAngleFactor(cpu::heading(ball, T) - carrier->body.facing, nullptr, nullptr) *
            float(t));
    if (t > 0) t = int(CPU_finishingFactor(T.x, T.z, mate) * float(t));
    return sv.clearPath ? t / 4 : t;
}

// Rates one point and, if its base score beats *best, rewrites option and *best together, so *best
// is the score of the option held. Otherwise both stay untouched.
void CPU_rateThroughTarget(const MatchPlayer* carrier, MatchPlayer* m, const Vector3& T,
                           CpuOption* option, int* best, bool firstTouch) {
    const CpuSurvey& sv = CPU_survey();
    const Vector3 ball = CPU_getPredictedBall();
    const float D = cpu::distance(ball, T);
    // The pass takes as long as the mate needs to get there, but the ball is not assumed to cover
    // more than 30 units a tick.
    const float t = std::max(PLAYER_estimateArrivalTicks(m, T), D / 30.0f);
    // The t test must come first, as it keeps the division valid. A 900-unit pass whose runner
    // needs 100 ticks would average 9 units a tick and is dropped as too slow.
    if (t <= 1.0f || D < 50.0f || D / t < 10.0f) return;
    float v;
    // With a clear path v is just 1 or 0, and 0 makes the base score 0; otherwise it is a graded
    // lane score.
    if (sv.clearPath)
        v = CPU_isConeClear(carrier, m, T, D, 2.0f * (t + 10.0f), sv.opponentsAhead, false) ? 1.0f
                                                                                            : 0.0f;
    else
        v = PASS_scoreLaneOpenness(carrier->body.position, T, float(int(t) + 10), carrier,
                                   1.0f / 18.0f, false);
    int E = CPU_throughBaseScore(carrier, m, v, D, T, firstTouch);
    if (E <= *best) return;
    float h = 0.72f, q = 0.88f;
    const bool exPasser = cpu::attrClass(carrier, ATTR_PASSING) == ATTRCLASS_EXCELLENT;
    // Raising h to 0.85 sends more passes into the air, and the larger q raises the score of those
    // that go there.
    if (CPUTEAM_getStyle(cpu::sideOf(carrier)) == 0 || (exPasser && D < 1200.0f)) {
        h = 0.85f;
        q = 2.0f;
    }
    // A short pass with two or more blockers stays on the ground even through a poor lane.
    const bool ground = v > h || (D < 800.0f && sv.blockers > 1);
    const bool high = !ground;
    if (high || v > 0.6f) {
        // Passing skill scales the score by k squared plus 0.5: a rating of 50 gives 0.75, 80
        // gives 1.14 and 100 gives 1.5.
        const float k = float(cpu::attr(carrier, ATTR_PASSING)) / 100.0f;
        E = int((k * k + 0.5f) * float(E));
        if (exPasser) E = int(1.5f * float(E));
        if (high) E = int(q * float(E));
    }
    const BallState& b = BALL_get();
    // Playing it straight back to the previous owner, or into a lane below 0.3, halves the score.
    // If the carrier also had the ball before that owner, it drops to an eighth, which discourages
    // two men swapping the ball endlessly.
    if (m == b.previousOwner || v < 0.3f) E = b.ownerBeforeThat == carrier ? E / 8 : E / 2;
    const Vector3 goal{0.0f, 0.0f, CPU_attackedGoalZ(carrier)};
    if (cpu::distance(T, goal) > cpu::distance(carrier->body.position, goal) + 480.0f) E /= 4;
    if (CPU_isWingRunner(carrier, CPU_loadMarker(cpu::sideOf(carrier)))) E /= 2;
    if (CPUTEAM_isSafeForced(carrier) && v < 0.85f &&
        FIELD_isInWideCrossingZone(carrier, b.position))
        E /= 100;
    *option = cpu::blankOption(CPUOPT_THROUGH);
    option->targetX = T.x;
    option->targetZ = T.z;
    option->receiver = m;
    option->arrival = t <= 1.0f ? 10 : int(t);
    option->run = 1;
    option->high = high ? 1 : 0;
    option->length = D;
    option->score = E;
    *best = E;
}

// Lets a point through to the rating only if it lies deeper than lineZ on the attacked side. side
// must be exactly 1 or -1, since it is compared for equality.
void CPU_tryThroughTarget(const MatchPlayer* carrier, MatchPlayer* m, const Vector3& T, float side,
                          float lineZ, CpuOption* option, int* best, bool firstTouch) {
    // A carrier already inside a penalty area doesn't play the ball back out of it.
    if (FIELD_isInPenaltyArea(carrier->body.position) && !FIELD_isInPenaltyArea(T)) return;
    const float mz = m->body.position.z;
    // Depth is compared by magnitude, so the sign test is needed to keep a man at the other end
    // from counting as beyond the line.
    const bool mBeyond = std::fabs(mz) > std::fabs(lineZ) && (mz >= 0.0f) == (lineZ >= 0.0f);
    if (mBeyond && SettingsDatabase::Instance().GetInt("CPURUNOFFSIDE") == 0) return;
    if (!(std::fabs(T.z) > std::fabs(lineZ)) || (T.z > 0.0f ? 1.0f : -1.0f) != side) return;
    CPU_rateThroughTarget(carrier, m, T, option, best, firstTouch);
}

int CPU_evaluateThroughBalls(MatchPlayer* player, CpuOption* out, int room, bool firstTouch) {
    if (room < 1) return 0;
    int best = -cpu::maxValue();
    if (PASS_rollCpuPoorPass(player)) return 0;
    const float side = TEAM_attackSign(TEAM_of(player));
    float lineZ = 0.0f;
    TEAM_getOffsideLine(player->side, &lineZ);
    float r = 0.0f;
    if (!firstTouch) r = cpu::octagonal(player->body.position, CPU_getPredictedBall());
    const bool late = CPU_getExpectedContactTick() - cpu::now() > 15;
    CpuOption option = cpu::blankOption(CPUOPT_THROUGH);
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const float o = PLAYER_getOffsideMargin(m);
        // Outside the attacking third a mate must also have a margin of at least -144, which
        // leaves out men well short of the line.
        if (o > 0.0f || (!CPU_isInAttackingThird(m, m->body.position) && o < -144.0f)) continue;
        Vector3 A{}, B{};
        SPACE_getRegionCornerNearestGoal(&A, m);
        const Vector3& mp = m->body.position;
        // With more than 15 ticks until contact, the corner is pushed on along the mate's run by
        // the carrier's distance to the predicted ball. This has to precede the two-thirds point,
        // which is derived from A.
        if (!firstTouch && late) A = cpu::moved(A, r, cpu::heading(mp, A));
        SPACE_getMostAdvancedRegionCorner(&B, m);
        const Vector3 targets[3] = {thcrd::clamped(A), thcrd::clamped(thcrd::twoThirds(mp, A)),
                                    thcrd::clamped(thcrd::twoThirds(mp, B))};
        for (const Vector3& T : targets)
            CPU_tryThroughTarget(player, m, T, side, lineZ, &option, &best, firstTouch);
    }
    if (best <= 0) return 0;
    const CpuTuning& t = cpu::tuning();
    // The floor of 100 applies before the tuning percentages. A best of 500 with percentages 80
    // and 90 gives 5000 * 72 / 100 = 3600.
    option.score = std::max(10 * best, 100) * (t.throughPassPercent * t.passPercent / 100) / 100;
    out[0] = option;
    return 1;
}

// Writes one option per suitable mate and returns their number. The carrier must be at least 60
// percent of the way from halfway to the attacked goal line and more than 912 from the middle.
int CPU_evaluateCrosses(MatchPlayer* player, CpuOption* out, int room) {
    const Vector3& pos = player->body.position;
    const float hl = FIELD_get().halfLength;
    if (TEAM_attackSign(TEAM_of(player)) * pos.z < 0.6f * hl ||
        std::fabs(pos.x) <= 1056.0f - 144.0f)
        return 0;
    if (CPU_survey().clearPath && !PLAYER_tryAvoidTackle(player)) return 0;
    const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
    if (!keeper) return 0;
    const float a = cpu::distance(pos, keeper->body.position);
    const int MAX = cpu::maxValue();
    const int CR = CPU_option(OPT_CROSS);
    int count = 0;
    for (int i = 0; i < TEAM_MAX_PLAYERS && count < room; ++i) {
        MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const Vector3& mp = m->body.position;
        const float l = cpu::distance(mp, keeper->body.position);
        // The mate must be nearer the opposing keeper than the carrier is, which also ties the
        // unsigned depth test to the right end of the pitch.
        if (!(a > l) || !(cpu::distance(mp, pos) > 720.0f) || !(std::fabs(mp.z) > 2100.0f) ||
            !(std::fabs(mp.x) < 1056.0f))
            continue;
        CpuOption o = cpu::blankOption(CPUOPT_CROSS);
        o.receiver = m;
        o.targetX = std::clamp(mp.x, -480.0f, 480.0f);
        o.targetZ = mp.z;
        o.arrival = int(0.05f * l);
        // The score falls with the mate's distance from a central spot 576 in front of the goal
        // line, starting from MAX / 2 at that spot. It can go negative for a distant mate.
        const float dz = hl - 576.0f - std::fabs(mp.z);
        const float n = std::sqrt(mp.x * mp.x + dz * dz);
        o.score = MAX / 2 - int(float(CR) * n * 5.0f);
        if (CPUTEAM_isSafeForced(player)) o.score /= 1000;
        out[count++] = o;
    }
    return count;
}

// Needs a receiver on the move and not heading back, with the ball within 576 of the goal line,
// level with him to within 288, and at least 48 deeper than the deepest opponent if one is
// recorded.
bool CPU_isNearPostChance(const MatchPlayer* player, const MatchPlayer* receiver) {
    if (receiver->body.speed < 4.0f) return false;
    if (std::fabs(receiver->body.moveTarget.z) < std::fabs(receiver->body.position.z)) return false;
    const Vector3& ball = BALL_get().position;
    if (std::fabs(ball.z) < FIELD_get().halfLength - 576.0f) return false;
    if (std::fabs(ball.z - receiver->body.position.z) > 288.0f) return false;
    const TeamRecord& opp = MATCH_team(cpu::opponentSide(player));
    if (opp.deepest && std::fabs(ball.z) < std::fabs(opp.deepest->body.position.z) + 48.0f)
        return false;
    // The roll comes last, so a random number is drawn only when the position qualifies; it then
    // succeeds about one time in five.
    return int(GAMERAND_range(0, 99)) < 21;
}

void CPU_playCross(MatchPlayer* player, MatchPlayer* receiver) {
    if (!receiver) return;
    const SettingsDatabase& db = SettingsDatabase::Instance();
    const float lo = float(db.GetInt("MIN_USER_LOB_DIST")) * 16.0f;
    const float hi = float(db.GetInt("MAX_USER_LOB_DIST")) * 16.0f;
    Vector3 target = receiver->body.position;
    if (std::fabs(target.z) < 2600.0f) {
        // A depth drawn in a band of the goal area; on a pitch too short for the band it is
        // moved in to end inside the goal line, since a ball aimed beyond the line goes out of
        // play and the man attacking it runs over the line.
        const float base =
            std::min(thcrd::kCrossBandStart,
                     FIELD_get().halfLength - thcrd::kCrossGoalLineMargin - thcrd::kCrossBandWidth);
        // With a half-length of 2880 the base is 2880 - 48 - 149 = 2683, so the deepest draw is
        // 2832, still 48 inside the line.
        const float depth = base + float(GAMERAND_range(0, int(thcrd::kCrossBandWidth)));
        target.z = (target.z < 0.0f ? -1.0f : 1.0f) * depth;
    }
    const Vector3& pos = player->body.position;
    const float heading = cpu::heading(pos, target);
    Vector3 setup{};
    bool ok = false;
    int ticks;
    if (CPU_isNearPostChance(player, receiver)) {
        ticks = USERACT_crossTarget(player, heading, 1.0f, &setup, &ok, true);
    } else {
        // std::clamp needs an upper bound no lower than the lower one, hence max(lo, hi) in case
        // the settings are reversed.
        const float d = std::clamp(cpu::distance(pos, target), lo, std::max(lo, hi));
        // Never below 0.33, and a zero maximum can't cause a division by zero. With lo 480 and hi
        // 1600, a distance of 1280 gives 0.5.
        const float ratio = std::max(hi > 0.0f ? (d - lo) / hi : 0.0f, 0.33f);
        ticks = USERACT_lobTargetNearGoal(player, heading, ratio, &setup, &ok);
    }
    float curl = 0.0f;
    const float t = GEOM_wrapTurns(player->body.facing - cpu::heading(BALL_get().position, target));
    // Curl is added only when the target is between about 22 and 160 degrees off the player's
    // facing; its sign is opposite to the angle's.
    if (std::fabs(t) > 0.0611f && std::fabs(t) < 0.4444f) {
        curl = t < 0.0f ? 0.045f : -0.045f;
        if (FIELD_isCrossIntoBox(player, target)) curl *= 2.0f;
    }
    PLAYER_requestKick(KickRequest{player, target, ticks, curl, receiver, 0, 0});
    PLAYER_startRunTo(receiver, target);
}

// A null receiver is allowed: the search is then skipped and the ball goes to the given point.
void CPU_playLoftedThroughBall(MatchPlayer* player, MatchPlayer* receiver, float x, float z) {
    const Vector3 aim{x, 0.0f, z};
    Vector3 target = aim;
    int ticks = 0;
    bool poor = false;
    if (!receiver || !PASS_findLobTarget(player, receiver, cpu::heading(player->body.position, aim),
                                         &target, &ticks, &poor)) {
        // Both values are set afresh here, so nothing a failed search may have written to them
        // reaches the kick.
        target = aim;
        ticks = BALL_solveFlightTime(BALL_get().position, 0.0f, 160.0f);
    }
    PLAYER_requestKick(KickRequest{player, target, ticks, 0.0f, receiver, 1, 0});
    PLAYER_setKickRequestFlag(player, poor);
}

} // namespace AI
