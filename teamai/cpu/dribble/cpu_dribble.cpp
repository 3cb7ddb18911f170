/*
 * Decides where a ball carrier should run and how good that run is. The plain dribble tries 24
 * headings around the full circle, the sprint dribble tries 16 aim points along the attacked goal
 * line, and each hands back one option with the best heading in targetX and a score to compare
 * with other options. Further functions test for skill moves and for knocking the ball ahead, and
 * the trap function reuses both evaluators in their first-touch form. Everything reads the shared
 * survey, the predicted ball and the current tuning, so those must be up to date before a call.
 * Headings and angles are in turns, where 0.25 is a right angle.
 */
#include "teamai/cpu/dribble/cpu_dribble.h"

#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "match/ball.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_common.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu_team.h"
#include "teamai/position/run_helpers.h"
#include "teamai/reach/reach.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace cpu_dribble_detail {

// CPU_chooseSkillMove returns a row number of this table. It measures column 1 of rows 1 to 9,
// while row 0 is returned only for the jump over a tackle, so reordering rows changes what its
// result means.
const char* const kSkillMoves[10][4] = {
    {"FLICK", "FLICK_JUMPOVER", "FLICK_JUMPOVER", "FLICK_JUMPOVER"},
    {"7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT"},
    {"7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT_RIGHT_B", "7SP_LANECHANGE_LEFT_RIGHT_B",
     "7SP_LANECHANGE_LEFT_RIGHT_B"},
    {"7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT_ROLLCASTLE", "7SP_LANECHANGE_LEFT_ROLLCASTLE",
     "7SP_LANECHANGE_LEFT_ROLLCASTLE_FAIL"},
    {"7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT",
     "7SP_LANECHANGE_RIGHT"},
    {"7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT_LEFT_B", "7SP_LANECHANGE_RIGHT_LEFT_B",
     "7SP_LANECHANGE_RIGHT_LEFT_B"},
    {"7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT_ROLLCASTLE", "7SP_LANECHANGE_RIGHT_ROLLCASTLE",
     "7SP_LANECHANGE_RIGHT_ROLLCASTLE_FAIL"},
    {"7SP_STEPOVER", "7SP_STEPOVER", "7SP_STEPOVER", "7SP_STEPOVER"},
    {"7SP_STEPOVER", "7SP_STEPOVER_GO_LEFT", "7SP_STEPOVER_GO_LEFT", "7SP_STEPOVER_GO_LEFT"},
    {"7SP_STEPOVER", "7SP_STEPOVER_GO_RIGHT", "7SP_STEPOVER_GO_RIGHT", "7SP_STEPOVER_GO_RIGHT"},
};

// Accepts null because the sprint evaluator passes the controlling opponent without checking him.
bool jostling(const AI::MatchPlayer* p) {
    return p && p->state == 37;
}

// The plain dribble's edge rule: a point near the pitch's edge is kept only when it moves the
// ball back from that edge.
bool passesEdge(const Vector3& P, const Vector3& ball, float m) {
    // Inside the margin any point passes. In the strip along one edge the point must be nearer the
    // middle than the ball on that axis and clear of the margin on the other. In a corner, where
    // both axes are within the margin, it fails even when it moves inward.
    if (AI::FIELD_isInsideMargin(P, m)) return true;
    const AI::PitchGeometry& f = AI::FIELD_get();
    return (std::fabs(P.z) < std::fabs(ball.z) && std::fabs(P.x) < f.halfWidth - m) ||
           (std::fabs(P.x) < std::fabs(ball.x) && std::fabs(P.z) < f.halfLength - m);
}

int controlChance(int cls) {
    // Percent chance by ball-control class, with classes outside 0..3 clamped. The top class
    // always passes, because the roll it is compared with goes no higher than 99.
    static const int kChance[4] = {15, 30, 60, 100};
    return kChance[std::clamp(cls, 0, 3)];
}

} // namespace cpu_dribble_detail

namespace AI {

namespace cdd = cpu_dribble_detail;

const char* CPU_skillMoveName(int index, int column) {
    if (index < 0 || index > 9 || column < 0 || column > 3) return nullptr;
    return cdd::kSkillMoves[index][column];
}

bool CPU_isWingRunner(const MatchPlayer* player, int marker) {
    // Only style 2 has wing runners. With the marker at 3, as the loader leaves it, players in
    // lanes 0 and 4 qualify wherever they stand; the others must be more than halfway from the
    // centre to the touchline.
    if (CPUTEAM_getStyle(cpu::sideOf(player)) != 2) return false;
    const int lane = ROLE_lane(player->role);
    if (lane == 0 && (marker == 2 || marker == 3 || marker == 4)) return true;
    if (lane == 4 && (marker == 0 || marker == 3 || marker == 4)) return true;
    return std::fabs(player->body.position.x) > FIELD_get().width / 4.0f;
}

float CPU_dribbleTurnFactor(float angle) {
    const float a = std::fabs(GEOM_wrapTurns(angle));
    // Full value up to a right angle, then a steep drop: a turn of 0.3 keeps 0.33, or 0.165 in
    // simple play, where turns beyond 60 degrees are halved again. Wrapping first makes 0.9 turns
    // count as 0.1.
    float f = a < 0.25f ? 1.0f : a < 0.375f ? 0.33f : 0.1f;
    if (CPU_decisionState().simplePlay && a > 1.0f / 6.0f) f *= 0.5f;
    return f;
}

float CPU_sprintTurnFactor(float angle) {
    const float a = std::fabs(GEOM_wrapTurns(angle));
    // Sprinting tolerates far less turning than the plain dribble: full value lasts only to about
    // 22 degrees, and a right angle already falls to 0.175.
    return a < 0.0611f  ? 1.0f
           : a < 0.125f ? 0.5f
           : a < 0.25f  ? 0.25f
           : a < 0.375f ? 0.175f
                        : 0.125f;
}

int CPU_scoreDribbleHeading(const MatchPlayer* player, const Vector3& P, float h, float s, float,
                            float opponentDx, float drift, bool firstTouch, bool outnumbered) {
    const CpuSurvey& sv = CPU_survey();
    const Vector3 ball = CPU_getPredictedBall();
    const float G = CPU_attackedGoalZ(player);
    const float fromGoal = std::fabs(ball.z - G), toGoal = std::fabs(G - P.z);
    // Positive when the point is nearer the pitch's long axis than the ball; forward below is
    // positive when it is nearer the attacked goal line.
    float inward = std::fabs(ball.x) - std::fabs(P.x);
    const int lane = ROLE_lane(player->role), line = ROLE_line(player->role);
    if (!sv.clearPath) inward = lane == 4 ? 0.0f : inward * 0.5f;
    float forward = fromGoal - toGoal;
    // Within 300 of a goal line there is little room ahead, so turning back costs only a quarter
    // of the usual penalty.
    if (forward < 0.0f && std::fabs(ball.z) > FIELD_get().halfLength - 300.0f) forward *= 0.25f;
    const float D = float(CPU_option(OPT_DRIBBLE)), F = float(CPU_option(OPT_DRIBBLE_FORWARD));
    const float f = float(cpu::tuning().forwardDribblePercent);
    const Vector3& pos = player->body.position;
    int base;
    float push;
    // The score is a base from the openness s plus a push from the ground gained, and each
    // situation below weighs the two differently. With s 1, D 1000, f 50, F 10 and 100 gained, the
    // own-third case gives 1000 + 1000, and the outnumbered case 1500 + 1500.
    if (sv.clearPath) {
        base = int(s * D * 0.9f);
        push = (0.9f * inward + 1.1f * forward) * f * F * 0.072f;
    } else if (CPU_isInOwnThird(player, pos) || line == 1) {
        base = int(s * D);
        push = forward * f * F * 0.02f;
    } else if (outnumbered) {
        base = int(s * D * 1.5f);
        push = forward * f * F * 0.03f;
    } else {
        const float z = (CPU_isInAttackingThird(player, pos) || line == 3) ? 1.25f : 1.15f;
        // Only this branch adds the inward gain to the forward gain at full weight; the two cases
        // above ignore sideways movement.
        forward += inward;
        if (CPUTEAM_getStyle(cpu::sideOf(player)) == 1) {
            base = int(s * D * z);
            push = forward * f * F * 0.04f;
        } else {
            base = int(s * D * 0.8f);
            push = forward * f * F * 0.03f;
        }
    }
    int score = base + int(push);
    // Rewards going against the opponent's sideways movement, when he is nearly level with the
    // ball or closing in on it. With a drift of 60, a point 105 to the other side scores on 165,
    // and one 105 to the same side on only 45.
    if (drift != 0.0f && (std::fabs(opponentDx) < 50.0f || (drift > 0.0f) != (opponentDx > 0.0f)))
        score += int(s * std::fabs(P.x - ball.x - drift) * float(CPU_option(OPT_DRIBBLE_MOMENTUM)));
    // Left out on a first touch, so there a sharp change of direction costs nothing.
    if (!firstTouch) score = int(CPU_dribbleTurnFactor(h - player->body.facing) * float(score));
    if (player->role == 0) score /= 8;
    return score;
}

int CPU_evaluateDribble(MatchPlayer* player, CpuOption* out, int room, bool firstTouch) {
    if (room < 1) return 0;
    const int MAX = cpu::maxValue();
    const CpuSurvey& sv = CPU_survey();
    const CpuDecisionState& ds = CPU_decisionState();
    int best = -MAX;
    // With every heading ruled out he keeps the heading last advised to him; one advised to
    // another carrier (of either side) would send him anywhere, over his own line among them.
    float bestH = player->body.facing;
    CPU_advisedHeading(player, &bestH);
    const MatchPlayer* Q = cpu::controller(player);
    // Radius within which opponents count, smaller for better control: an attribute of 80 gives
    // 420, or 620 on a first touch.
    const float r =
        float(100 - cpu::attr(player, ATTR_BALL_CONTROL) + 400 + (firstTouch ? 200 : 0));
    const Vector3 ball = CPU_getPredictedBall();
    const Vector3& pos = player->body.position;
    float qDist = 0.0f, qDx = 0.0f, qVx = 0.0f;
    bool avoid = false;
    float avoidHeading = 0.0f;
    if (Q) {
        const Vector3& qp = Q->body.position;
        qDist = cpu::distance(ball, qp);
        if (cpu::angleOff(cpu::heading(pos, qp), player->body.facing) >= 1.0f / 1440.0f)
            qDist *= 0.5f;
        qDx = qp.x - ball.x;
        if (qDist < 400.0f && std::fabs(qp.x - pos.x) < 96.0f) qVx = PLAYER_velocity(Q).x;
        // Slow sideways movement is treated as none, which switches off the momentum bonus in
        // CPU_scoreDribbleHeading.
        if (std::fabs(qVx) <= 3.0f) qVx = 0.0f;
        // A threatening opponent rules out the half circle centred on him. He counts as
        // threatening when the tackle test says so, or when he is within 240 and within 30 degrees
        // of the way the player faces.
        if (!ds.simplePlay && !sv.clearPath &&
            (PLAYER_tryAvoidTackle(Q) ||
             (cpu::octagonal(qp, pos) <= 240.0f &&
              cpu::angleOff(cpu::heading(pos, qp), player->body.facing) <= 1.0f / 12.0f))) {
            avoid = true;
            avoidHeading = cpu::heading(pos, qp);
        }
    }
    const bool outnumbered = CPU_isAttackOutnumbered(player);
    const float margin = firstTouch ? 300.0f : 150.0f;
    const int opp = cpu::opponentSide(player);
    const bool anyOpponent = TEAM_playerAt(opp, 0) != nullptr;
    const float simpleTarget =
        SettingsDatabase::Instance().GetInt("OPTIONS/DIFFICULTY_LEVEL") > 0 ? 0.4f : 0.25f;
    // Declared outside the loop because the crowd division after it needs the count. The count
    // depends on distance alone, not on the heading, so any heading that gets that far leaves the
    // same value.
    int n = 0;
    for (int i = 0; i < 24; ++i) {
        const float h = GEOM_wrapTurns(float(i) / 24.0f);
        if (avoid && cpu::angleOff(h, avoidHeading) < 0.25f) continue;
        float s = 0.0f;
        n = 0;
        if (!anyOpponent) {
            s = 1.0f;
        } else {
            for (int k = 0; k < TEAM_MAX_PLAYERS; ++k) {
                const MatchPlayer* o = TEAM_playerAt(opp, k);
                if (!o) continue;
                const float d = sv.opponentsNow[k].distance;
                if (d > r) continue;
                // Weight falls from 1 at the ball to 0 at the radius, slowly at first: halfway out
                // it is 1 - (0.2625 - 0.025) = 0.7625.
                float w = std::clamp(1.0f - (1.05f * d * d / (r * r) - 0.05f * d / r), 0.0f, 1.0f);
                if (o->role == 0) w *= 2.0f;
                // An opponent straight along the heading adds 0, one to the side half his weight,
                // and one directly behind all of it. The terms are summed, not averaged, so more
                // opponents raise s; the division by n after the loop offsets that.
                s += (1.0f - MATH_cos(cpu::angleOff(sv.opponentsNow[k].heading, h))) * w * 0.5f;
                ++n;
            }
            if (n == 0)
                s = 1.0f;
            else if (outnumbered)
                s *= float(n);
        }
        // Simple play prefers moderately open headings to the most open one. With a target of 0.4,
        // s = 0.4 becomes 1 and s = 1 becomes 0.4.
        if (ds.simplePlay) s = 1.0f - std::fabs(simpleTarget - s);
        const Vector3 P = cpu::moved(ball, 105.0f, h);
        // While shielding the ball from a jostling opponent, only headings within about 30 degrees
        // of directly away from him remain.
        if (Q && cdd::jostling(Q) && ds.shieldAway &&
            cpu::angleOff(h, cpu::heading(pos, Q->body.position)) < 0.4167f)
            continue;
        if (!cdd::passesEdge(P, ball, margin)) continue;
        const int v = CPU_scoreDribbleHeading(player, P, h, s, qDist, qDx, 15.0f * qVx, firstTouch,
                                              outnumbered);
        // The strict comparison lets the earliest heading win a tie, counting from heading 0.
        if (v > best) {
            best = v;
            bestH = h;
        }
    }
    int g = best;
    const CpuTuning& t = cpu::tuning();
    if (!sv.clearPath)
        g = std::max(2 * g, 100) * (t.plainDribblePercent * t.dribblePercent / 100) / 100;
    if (CPU_isInAttackingThird(player, pos)) g = std::max(g, 100);
    int F = 0;
    // More than 1584 from either goal line, the player holds on to the ball for a while after
    // winning it, longer with better control. Closer in, F stays 0 and possession time gives no
    // bonus.
    if (!(std::fabs(pos.z) > FIELD_get().halfLength - 864.0f - 720.0f)) {
        static const int kHold[4] = {10, 25, 50, 100};
        F = kHold[std::clamp(cpu::attrClass(player, ATTR_BALL_CONTROL), 0, 3)];
    }
    if (SettingsDatabase::Instance().GetInt("TEST_DRIBBLE") != 0 ||
        cpu::ticksSincePossession() < F || firstTouch)
        g += 150000;
    if (n > 0 && !ds.simplePlay && !sv.clearPath) {
        // The cap keeps a crowded first touch from being divided away. Without it, three opponents
        // late in possession divide the score by 3 and again by 3; when outnumbered, by 9 and then
        // by 3.
        if (firstTouch) n = std::min(n, 2);
        g /= outnumbered ? n * n : n;
        if (n > 1 && (cpu::ticksSincePossession() > 50 || CPU_isInOwnThird(player, pos))) g /= n;
    }
    if (PLAYER_getPreviousState(player) == 9) g /= 8;
    CpuOption o = cpu::blankOption(CPUOPT_DRIBBLE);
    // targetX carries a heading in turns here, not a coordinate.
    o.targetX = bestH;
    o.score = g;
    out[0] = o;
    return 1;
}

int CPU_scoreSprintHeading(const MatchPlayer* player, const Vector3& P, int g, float h,
                           const MatchPlayer* controller, bool firstTouch) {
    const CpuSurvey& sv = CPU_survey();
    const float S0 = float(CPU_option(OPT_SPRINTDRIBBLE));
    const float N = float(CPU_option(OPT_SPRINTDRIBBLE_NETDIST));
    const float Gs = float(CPU_option(OPT_SPRINTDRIBBLE_SAFE));
    const int lane = ROLE_lane(player->role);
    const int end = CPU_attackedGoalZ(player) > 0.0f ? 1 : 0;
    int score;
    // Three cases: with a clear path the surveyed goal distance is used. A wide player outside the
    // penalty area pays nothing for distance, provided his controller is absent or expected within
    // 800. Everyone else pays for distance and gets the double base only if no defender is counted
    // nearer the goal.
    if (sv.clearPath) {
        score = int(2.0f * S0 - N * sv.goal.distance + Gs * float(g));
    } else if ((lane == 0 || lane == 4) &&
               (!controller || sv.opponentsAhead[controller->rosterIndex].distance <= 800.0f) &&
               !FIELD_isInPenaltyAreaOf(end, P)) {
        score = int(S0 + Gs * float(g));
    } else {
        CpuSurveyRow goal{};
        int count = 0;
        CPU_countDefendersNearerGoal(player, P, &goal, &count);
        score = count == 0 ? int(2.0f * S0 - N * goal.distance + Gs * float(g))
                           : int(S0 - N * goal.distance + Gs * float(g));
    }
    // For a wing runner the gap decides almost everything: a gap of 0.1 turns arrives as g = 102
    // and adds 102000.
    if (CPU_isWingRunner(player, CPU_loadMarker(cpu::sideOf(player)))) score += 1000 * g;
    // The breakaway bonus needs the keeper to be still more than 400 away in the look-ahead
    // survey.
    if (sv.clearPath && sv.keeperInTheWay &&
        sv.opponentsAhead[sv.keeperInTheWay->rosterIndex].distance > 400.0f)
        score += CPU_option(OPT_DRIBBLE_BREAKAWAY);
    if (!firstTouch) score = int(CPU_sprintTurnFactor(h - player->body.facing) * float(score));
    return score;
}

int CPU_evaluateSprintDribble(MatchPlayer* player, CpuOption* out, int room, bool firstTouch) {
    if (room < 1) return 0;
    const CpuSurvey& sv = CPU_survey();
    const MatchPlayer* Q = cpu::controller(player);
    if (cdd::jostling(Q) || PLAYER_isInDribbleMove(player)) return 0;
    const Vector3& pos = player->body.position;
    const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
    // No sprint straight into the keeper: the distance kept is 384, and 720 while he is in state
    // 21.
    if (keeper &&
        cpu::octagonal(keeper->body.position, pos) < (keeper->state == 21 ? 720.0f : 384.0f))
        return 0;
    const PitchGeometry& f = FIELD_get();
    const float hg = 201.408f;
    const Vector3 ball = CPU_getPredictedBall();
    // Sixteen points span the whole goal line from touchline to touchline, since 15 steps of width
    // / 15 cover it. The cases below narrow the fan, to about 403 either side of the centre with a
    // clear path, or to the ball's own distance from the centre inside the penalty area. The value
    // a is the free angle needed, in degrees.
    float x0 = -f.halfWidth, step = f.width / 15.0f, a = 55.0f;
    if (sv.clearPath) {
        x0 = -2.0f * hg;
        step = 0.2667f * hg;
        a = 40.0f;
    } else if (CPU_isInAttackingThird(player, pos)) {
        a = CPU_isAttackOutnumbered(player) ? 55.0f : 40.0f;
        if (FIELD_isInPenaltyAreaOf(CPU_attackedGoalZ(player) > 0.0f ? 1 : 0, ball)) {
            x0 = -std::fabs(ball.x);
            step = 0.1333f * std::fabs(ball.x);
        }
        a = std::max(a, 30.0f);
    } else if (CPU_isInOwnThird(player, pos)) {
        a = 70.0f;
    }
    // R is how near an opponent must be to narrow the gap, and S how far ahead of the ball the run
    // is judged. A first touch looks less far in both.
    float R = 800.0f, S = 600.0f;
    if (firstTouch) {
        a = 55.0f;
        R = 600.0f;
        S = 400.0f;
    }
    const float G = CPU_attackedGoalZ(player);
    // A player not yet sprinting may only start within 5 degrees of where he faces; one already
    // sprinting, or on a first touch, may turn up to a right angle.
    const float turnLimit = (PLAYER_isSprintDribbling(player) || firstTouch) ? 0.25f : 1.0f / 72.0f;
    const int opp = cpu::opponentSide(player);
    int best = 0;
    bool any = false;
    float bestH = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const Vector3 aim{x0 + float(i) * step, 0.0f, G};
        const float h = cpu::heading(pos, aim);
        if (cpu::angleOff(h, player->body.facing) > turnLimit) continue;
        // lo and hi bound the free angle on each side of the heading, a right angle each way at
        // the start. The loop begins at slot 1 because slot 0 was dealt with by the keeper test
        // above.
        float lo = -0.25f, hi = 0.25f;
        for (int k = 1; k < TEAM_MAX_PLAYERS; ++k) {
            if (!TEAM_playerAt(opp, k)) continue;
            const float d = sv.opponentsNow[k].distance;
            if (!(d < R)) continue;
            const float m = GEOM_wrapTurns(sv.opponentsNow[k].heading - h);
            // Half the angle the opponent blocks, wider the nearer he is. If it covers the heading
            // itself, hi drops to 0 and the gap with it.
            const float w = d > 0.0f ? 10.185916f / d : 1.0f;
            if (w > std::fabs(m)) {
                hi = std::min(hi, 0.0f);
            } else {
                // Moves the bearing to the opponent's near edge. At distance 200 the half-angle is
                // about 0.051, so a bearing of 0.25 leaves 0.199, just enough for the 70 degrees
                // (0.194) wanted in the own third.
                const float mm = m - w * (m > 0.0f ? 1.0f : m < 0.0f ? -1.0f : 0.0f);
                if (mm < 0.0f)
                    lo = std::max(lo, mm);
                else
                    hi = std::min(hi, mm);
            }
        }
        const float gap = std::min(std::fabs(lo), std::fabs(hi));
        // With no defender blocking the goal, the required gap is waived.
        if (!(sv.blockers == 0 || a / 360.0f < gap)) continue;
        const Vector3 P = cpu::moved(ball, S, h);
        if (!cdd::passesEdge(P, ball, 150.0f)) continue;
        // The gap becomes an integer of at most 256, since neither side can exceed a quarter turn.
        const int v = CPU_scoreSprintHeading(player, P, int(1024.0f * gap), h, Q, firstTouch);
        if (!any || v > best) {
            best = v;
            bestH = h;
            any = true;
        }
    }
    // Returns without writing to out, so the caller's option stays as it was.
    if (!any || best <= 0) return 0;
    const CpuTuning& t = cpu::tuning();
    CpuOption o = cpu::blankOption(CPUOPT_DRIBBLE);
    o.targetX = bestH;
    o.subKind = 1;
    // A best of 500 with shares of 40 and 50 gives 5000 * 20 / 100 = 1000.
    o.score = std::max(10 * best, 100) * (t.sprintDribblePercent * t.dribblePercent / 100) / 100;
    if (firstTouch && !sv.clearPath) o.subKind = 0;
    if (sv.clearPath && sv.keeperInTheWay) {
        const Vector3 P = cpu::moved(ball, S, bestH);
        // Judges the keeper by where the run would end. Under 240, or with him in state 21, the
        // score is halved and subKind goes back to 0; under 480 it is quartered; farther away it
        // is doubled.
        const float k = cpu::octagonal(sv.keeperInTheWay->body.position, P);
        if (k < 240.0f || sv.keeperInTheWay->state == 21) {
            o.score /= 2;
            o.subKind = 0;
        } else if (k < 480.0f) {
            o.score /= 4;
        } else {
            o.score *= 2;
        }
    }
    out[0] = o;
    return 1;
}

bool CPU_canJumpTackle(const MatchPlayer* player, const MatchPlayer* tackler, float distance,
                       float heading) {
    if (!tackler || tackler->state != 36 || tackler->subState > 8) return false;
    // The player must be moving, with the tackler between 48 and 336 away. The tests that follow
    // want the tackler within 40 degrees of his path and travelling at a right angle or more to
    // it, that is from the side or head on.
    if (player->body.speed < 3.0f || distance < 48.0f || distance > 336.0f) return false;
    const float travel = PLAYER_travelHeading(player);
    if (cpu::angleOff(travel, heading) > 1.0f / 9.0f) return false;
    return cpu::angleOff(PLAYER_travelHeading(tackler), travel) >= 0.25f;
}

int CPU_chooseSkillMove(const MatchPlayer* player, int, float heading, bool extra) {
    const Vector3& pos = player->body.position;
    if (cpu::inOwnHalf(player, pos)) return -1;
    // The roll is drawn before the tests of the opponent, so moving it would change how many
    // random numbers are used.
    if (cdd::controlChance(cpu::attrClass(player, ATTR_BALL_CONTROL)) < int(GAMERAND_range(0, 99)))
        return -1;
    const MatchPlayer* Q = cpu::controller(player);
    if (!Q) return -1;
    const float dq = cpu::octagonal(pos, Q->body.position);
    if (dq > 288.0f) return -1;
    const float f = cpu::heading(pos, Q->body.position);
    // Tested before the state 31 check, because a tackler in state 36 would fail that check.
    if (CPU_canJumpTackle(player, Q, dq, f)) return 0;
    if (Q->state != 31 || cpu::angleOff(heading, f) > 1.0f / 6.0f ||
        cpu::angleOff(player->body.facing, f) > 1.0f / 6.0f)
        return -1;
    const PitchGeometry& field = FIELD_get();
    const float G = CPU_attackedGoalZ(player);
    // In the central strip or the last quarter of either half the wanted direction is the goal's
    // centre; elsewhere it is straight up the pitch, heading 0 towards positive z and half a turn
    // towards negative z. The opponent must stand within 30 degrees of it, or beating him gains
    // nothing.
    const float wanted =
        (std::fabs(pos.x) < 0.2f * field.halfWidth || std::fabs(pos.z) > 0.75f * field.halfLength)
            ? cpu::heading(pos, Vector3{0.0f, 0.0f, G})
            : (G > 0.0f ? 0.0f : GEOM_wrapTurns(0.5f));
    if (cpu::angleOff(wanted, f) > 1.0f / 12.0f) return -1;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(Q->side, i);
        // A second opponent within 288 of the first rules the move out, since he could cover for
        // the one beaten.
        if (o && o != Q && cpu::distance(o->body.position, Q->body.position) < 288.0f) return -1;
    }
    // The moment at which each animation is measured: 8 to 16, or 18 to 26 with extra.
    const float t = float(GAMERAND_range(0, 800)) * 0.01f + 8.0f + (extra ? 10.0f : 0.0f);
    Animation::SequenceBank* bank = Animation::SequenceBankList::FindBank(0);
    if (!bank) return -1;
    const float toBall = cpu::heading(pos, BALL_get().position);
    int chosen = -1;
    // Doubles as the acceptance limit: a move that leaves the wanted heading by about 22 degrees
    // or more is not taken, and -1 is returned if none is closer.
    float bestOff = 0.0611f;
    for (int index = 1; index <= 9; ++index) {
        const Animation::Sequence* seq = nullptr;
        if (!Animation::SequenceBank::Lookup(bank, &seq, cdd::kSkillMoves[index][1]) || !seq)
            continue;
        float distance = 0.0f, direction = 0.0f;
        seq->GetMoveBetween(0.0f, t, 0.0f, false, &distance, &direction);
        // The animation's own direction is added to the bearing of the ball, giving the way the
        // move would really carry the player.
        const float off = cpu::angleOff(GEOM_wrapTurns(toBall + direction), heading);
        if (off < bestOff) {
            bestOff = off;
            chosen = index;
        }
    }
    return chosen;
}

namespace {
// P on the same side of the halfway line as the defending side's offside line, and at least
// `beyond` deeper than it.
bool pastLine(const MatchPlayer* player, const Vector3& P, float beyond) {
    // With the line at z = 2000 and beyond = 112.5, the point must reach z = 2112.5; for a line at
    // -2000 it must reach -2112.5.
    float lineZ = 0.0f;
    TEAM_getOffsideLine(player->side, &lineZ);
    return (P.z >= 0.0f) == (lineZ >= 0.0f) && std::fabs(P.z) >= std::fabs(lineZ) + beyond;
}
float keeperDistance(const MatchPlayer* player, const Vector3& P) {
    const MatchPlayer* k = TEAM_playerAt(cpu::opponentSide(player), 0);
    // With no keeper the huge distance makes every minimum-distance test pass.
    return k ? cpu::distance(k->body.position, P) : 1e9f;
}
} // namespace

bool CPU_canKnockOnSprint(const MatchPlayer* player, float heading) {
    // The ball must be playable within 10 ticks, otherwise the predicted position used below lies
    // too far off to plan a sprint from.
    if (CPU_getExpectedContactTick() - cpu::now() > 10) return false;
    const Vector3 ball = CPU_getPredictedBall();
    const Vector3 P = cpu::moved(ball, 450.0f, heading);
    const float hl = FIELD_get().halfLength;
    // The knock is 450 long and must gain at least 225 along the pitch, so it may stray up to 60
    // degrees from straight ahead. It must also end at least 720 short of the goal line.
    if (std::fabs(P.z) > hl - 720.0f || std::fabs(P.z) < std::fabs(ball.z) + 225.0f) return false;
    if (!pastLine(player, P, 112.5f)) return false;
    return keeperDistance(player, P) >= (CPU_survey().clearPath ? 900.0f : 450.0f);
}

bool CPU_canTrapKnock(const MatchPlayer* player, float heading) {
    const Vector3 ball = CPU_getPredictedBall();
    // Same plan as the sprint version with a shorter knock: 400 long, at least 200 gained, ending
    // at least 384 from the goal line. There is no contact-tick test, but the controlling opponent
    // must be more than 240 away.
    const Vector3 P = cpu::moved(ball, 400.0f, heading);
    const float hl = FIELD_get().halfLength;
    if (std::fabs(P.z) > hl - 384.0f || std::fabs(P.z) < std::fabs(ball.z) + 200.0f) return false;
    if (!pastLine(player, P, 160.0f)) return false;
    if (keeperDistance(player, P) < (CPU_survey().clearPath ? 800.0f : 400.0f)) return false;
    const MatchPlayer* Q = cpu::controller(player);
    return !Q || cpu::octagonal(Q->body.position, player->body.position) > 240.0f;
}

bool CPU_getTrapDribbleHeading(MatchPlayer* player, float* heading) {
    CpuOption o{};
    // A sprint is tried only with the controller closer than 200. When it finds no heading it
    // leaves o unwritten, and the plain dribble, which yields an option whenever it has room for
    // one, supplies the heading.
    if (cpu::controllerSurveyDistance(player) < 200.0f &&
        CPU_evaluateSprintDribble(player, &o, 1, true) == 1) {
        *heading = o.targetX;
        return true;
    }
    if (CPU_evaluateDribble(player, &o, 1, true) == 1) {
        *heading = o.targetX;
        return true;
    }
    *heading = player->body.facing;
    return true;
}

} // namespace AI
