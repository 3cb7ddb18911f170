/*
 * Rates the computer carrier's passes as options with a score, and carries out the lofted ones.
 * For ground passes, team-mates are filtered, given a lane and an aim point, scored, and the best
 * becomes one option; cut-backs and long balls are rated separately. The evaluators return how
 * many options they wrote, 0 or 1, and write nothing without room. They read distances and
 * headings from the shared survey, which must be up to date for the carrier beforehand. The
 * playing functions turn a chosen receiver into a kick request or refresh his target.
 */
#include "teamai/cpu/pass/cpu_passes.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/ball_tables.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/settings_database.h"
#include "teamai/human/kick_targets.h"
#include "teamai/cpu/cpu_common.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu_team.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/pass/regions.h"
#include "teamai/position/run_helpers.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"

namespace cpu_passes_detail {

bool jostling(const AI::MatchPlayer* p) {
    return p && p->state == 37;
}

int opponentsEnd(const AI::MatchPlayer* p) {
    return AI::CPU_attackedGoalZ(p) > 0.0f ? 1 : 0;
}

bool inOwnPenaltyArea(const AI::MatchPlayer* p) {
    return AI::FIELD_isInPenaltyAreaOf(1 - opponentsEnd(p), p->body.position);
}

// The settings are in feet and the pitch has 16 units to the foot, so a setting of 60 becomes 960.
float lobDistance(const char* key) {
    return float(SettingsDatabase::Instance().GetInt(key)) * 16.0f;
}

} // namespace cpu_passes_detail

namespace AI {

namespace cpd = cpu_passes_detail;

// The steps lie at about 67, 112 and 157 degrees from straight ahead. Beyond 120 degrees the
// factor may be quartered: 0.4 of a turn gives 0.7, or 0.175 with the penalty. Passing null for
// either player switches the penalty off, as CPU_evaluateLongBall does.
float CPU_passAngleFactor(float angle, const MatchPlayer* player, const MatchPlayer* opponent) {
    const float a = std::fabs(GEOM_wrapTurns(angle));
    float f = a < 0.1861f ? 1.0f : a < 0.3111f ? 0.9f : a < 0.4361f ? 0.7f : 0.5f;
    if (a > 1.0f / 3.0f && player && opponent &&
        (cpd::jostling(opponent) ||
         cpu::octagonal(opponent->body.position, player->body.position) > 192.0f ||
         CPU_decisionState().simplePlay))
        f *= 0.25f;
    return f;
}

// Weighs a pass against the carrier's own chance. With blockers before him the pass keeps its full
// score; with none, the keeper out of the way and the goal within a third of the pitch, it drops
// to 0 so that he does not pass up the shot. Otherwise defenders nearer goal than the target make
// it worthless, and a target nearer goal than he is keeps 0.8, any other 0.5.
float CPU_finishingFactor(float x, float z, const MatchPlayer* mate) {
    const CpuSurvey& sv = CPU_survey();
    if (sv.blockers > 0) return 1.0f;
    if (!sv.keeperInTheWay && sv.goal.distance < FIELD_get().length / 3.0f) return 0.0f;
    const Vector3 point{x, 0.0f, z};
    CpuSurveyRow goal{};
    int count = 0;
    const MatchPlayer* keeper = CPU_countDefendersNearerGoal(mate, point, &goal, &count);
    if (!keeper) return 1.0f;
    if (count > 0) return 0.0f;
    return sv.goal.distance > goal.distance ? 0.8f : 0.5f;
}

// Fills in the rest of each candidate whose mate is already set. The lane starts at 60 degrees to
// either side of him and is narrowed by opponents up to 100 units beyond his distance.
void CPU_buildPassCandidates(const MatchPlayer* player, CpuPassCandidate* cands, int count) {
    const CpuSurvey& sv = CPU_survey();
    const PitchGeometry& f = FIELD_get();
    const int opp = cpu::opponentSide(player);
    for (int k = 0; k < count; ++k) {
        CpuPassCandidate& c = cands[k];
        const CpuSurveyRow& row = sv.teammates[c.mate->rosterIndex];
        const float D = row.distance, H = row.heading;
        float lo = -1.0f / 6.0f, hi = 1.0f / 6.0f;
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
            if (!TEAM_playerAt(opp, i) || !(sv.opponentsNow[i].distance < D + 100.0f)) continue;
            // Each opponent is tested where he is and where he is expected to be, so a man running
            // into the lane closes it as well. One exactly on the line gives m = 0 and a half
            // angle of 0.
            const float ms[2] = {GEOM_wrapTurns(sv.opponentsNow[i].heading - H),
                                 GEOM_wrapTurns(sv.opponentsAhead[i].heading - H)};
            for (float m : ms) {
                if (m < 0.0f) {
                    if (m > lo) lo = m;
                } else if (m < hi) {
                    hi = m;
                }
            }
        }
        c.laneHalfAngle = std::min(std::fabs(lo), std::fabs(hi));
        c.open = c.laneHalfAngle > 1.0f / 12.0f ? 1 : 0;
        const float s = lo + hi;
        // The aim moves toward the middle of the lane, by 10 degrees at most. With lo = -0.05 and
        // hi = 0.1 the half angle is 0.05 and the shift 0.025 of a turn, or 9 degrees.
        const float shift = std::clamp(0.5f * s, -1.0f / 36.0f, 1.0f / 36.0f);
        const float direction = GEOM_wrapTurns(H + shift);
        // The cosine shortens the pass to the point on the shifted line nearest the team-mate; at
        // 9 degrees that is about 0.988 of D.
        const float length = D * std::cos(0.5f * std::fabs(s) * 6.2831853f);
        Vector3 t = cpu::moved(player->body.position, length, direction);
        FIELD_clampToPitchMargin(&t.x, &t.z, 200.0f);
        c.targetX = t.x;
        c.targetZ = t.z;
        c.reachTime = PLAYER_estimateArrivalTicks(c.mate, Vector3{t.x, 0.0f, t.z});
        c.marker = cpu::controller(c.mate);
        c.markerDistance =
            c.marker ? cpu::distance(c.marker->body.position, c.mate->body.position) : 1e9f;
        const float x = c.mate->body.position.x;
        c.touchlineDistance = std::min(f.halfWidth - x, f.halfWidth + x);
        c.length = cpu::distance(player->body.position, Vector3{t.x, 0.0f, t.z});
    }
}

// Adds up the receiver's room from his marker, the ground gained and the lane width, weighted by
// team options and tuning, then applies bonuses and factors. A challenger lifts the lane, backward
// and length refusals, so a carrier under challenge still gets a choice. k marks a counter-attack.
int CPU_scorePassCandidate(const CpuPassCandidate& c, const MatchPlayer* player,
                           const MatchPlayer* challenger, bool k, float minLength, float maxLength,
                           const MatchPlayer* controller) {
    const int MAX = cpu::maxValue();
    const Vector3 ball = CPU_getPredictedBall();
    const float G = CPU_attackedGoalZ(player);
    const MatchPlayer* mate = c.mate;
    const Vector3& mp = mate->body.position;
    const bool mateOwnThird = CPU_isInOwnThird(mate, mp);
    float fwd = std::fabs(G - ball.z) - std::fabs(G - c.targetZ);
    float inward = std::fabs(ball.x) - std::fabs(c.targetX);
    const bool carrierOwnHalf = cpu::inOwnHalf(player, player->body.position);
    const float M = std::min(c.markerDistance, carrierOwnHalf ? 800.0f : 400.0f);
    float gap = std::min(c.laneHalfAngle, 1.0f / 12.0f);
    if (!challenger) {
        // Refused passes still differ by their lane, so the widest ranks first among them. The
        // demanded opening grows with the danger: 15 degrees anywhere, 20 in the own third, 30 in
        // the own penalty area.
        const int reject = -MAX + int(1024.0f * gap);
        if (gap < 1.0f / 24.0f) return reject;
        if (gap < 1.0f / 18.0f && mateOwnThird) return reject;
        if (gap < 1.0f / 12.0f && cpd::inOwnPenaltyArea(mate)) return reject;
        // A ball may go back up to 800 units, or 1440 on a counter. This has to be tested before
        // fwd is capped and reshaped below.
        if ((!k && fwd < -800.0f) || (k && fwd < -1440.0f)) return int(-fwd) - MAX / 2;
    }
    fwd = std::min(fwd, 800.0f);
    inward = std::min(inward, 400.0f);
    if (ROLE_lane(mate->role) == 4) {
        inward = 0.0f;
        fwd *= 1.5f;
    } else {
        inward *= 0.5f;
    }
    // On a counter, a target outside the own third counts as at least 192 units of progress.
    // Without one, a backward pass shrinks its lane instead: 400 units back halves the gap.
    if (k && !mateOwnThird)
        fwd = std::max(fwd, 192.0f);
    else if (fwd < 0.0f && !k)
        gap = gap / (1.0f + 0.0025f * std::fabs(fwd));
    const int Gs = int(1024.0f * gap);
    if (!challenger && !(c.length > minLength && c.length < maxLength)) return -MAX;
    const CpuTuning& t = cpu::tuning();
    const float s = float(t.safeGroundPassPercent), f = float(t.forwardGroundPassPercent);
    const float RS = float(CPU_option(OPT_RECV_SAFE)), PF = float(CPU_option(OPT_PASS_FORWARD));
    const float PS = float(CPU_option(OPT_PASS_SAFE));
    float S;
    // The branches differ in how they weigh progress against room and lane. In the last one, with
    // all weights at 1, M = 400, fwd = 800 and a full lane (Gs = 85) give 16 + 16 + 170 = 202.
    if (k && !carrierOwnHalf && fwd > -1440.0f)
        S = RS * s * M * 0.04f + PF * f * fwd * 0.01f + 3.0f * PS * float(Gs);
    else if (mateOwnThird || ROLE_line(player->role) == 1)
        S = 0.04f * (RS * s * M + PF * f * fwd) + 2.0f * PS * float(Gs);
    else if (CPU_isInAttackingThird(player, player->body.position) || ROLE_line(player->role) == 3)
        S = 0.02f * ((inward + fwd) * PF * f + RS * s * M) + 2.0f * PS * float(Gs);
    else
        S = RS * s * M * 0.04f + PF * f * fwd * 0.02f + 2.0f * PS * float(Gs);
    int score = int(S);
    // Large enough to outweigh the ordinary terms: a fully open lane to a wing runner adds 3000 *
    // 85 = 255000.
    if (fwd > -400.0f && gap > 1.0f / 18.0f && CPU_isWingRunner(mate, CPU_loadMarker(mate->side)))
        score += 3000 * Gs;
    if (mate->role == 0) score /= 4;
    if (player->role == 0) score = gap < 0.125f ? 0 : score / 4;
    // Discourages two players from giving the ball straight back to each other, except when the
    // receiver is in the attacking third.
    if (!CPU_isInAttackingThird(mate, mp) && mate == BALL_get().previousOwner) score -= 100000;
    score = int(
        CPU_passAngleFactor(CPU_survey().teammates[mate->rosterIndex].heading - player->body.facing,
                            player, controller) *
        float(score));
    // Only positive scores are scaled, since a factor of 0 would lift a negative one up to 0.
    if (score > 0) score = int(CPU_finishingFactor(c.targetX, c.targetZ, mate) * float(score));
    // Halving passes in the first 50 ticks of possession leaves other options stronger just after
    // he wins the ball.
    if (SettingsDatabase::Instance().GetInt("TEST_DRIBBLE") != 0 ||
        cpu::ticksSincePossession() < 50)
        score /= 2;
    return score;
}

// Filters the team-mates, builds all candidates together, then keeps the highest score; on a tie
// the lower slot wins. The result is one option in out[0].
int CPU_evaluateGroundPass(MatchPlayer* player, CpuOption* out, int room, float minLength,
                           float maxLength, MatchPlayer* challenger) {
    if (room < 1) return 0;
    const int MAX = cpu::maxValue();
    const bool k = CPU_decisionState().keepAwayCount < 3 && CPU_isCounterOn(player);
    const CpuSurvey& sv = CPU_survey();
    const Vector3 ball = CPU_getPredictedBall();
    CpuPassCandidate cands[TEAM_MAX_PLAYERS];
    int n = 0;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const Vector3& mp = m->body.position;
        if (!FIELD_isOnPitch(mp) || PLAYER_getOffsideMargin(m) > 0.0f) continue;
        if (m->state == 6 || m->state == 7) continue;
        // Leaves out long square balls: more than 1200 units across the pitch with less than 400
        // of depth.
        if (std::fabs(ball.x - mp.x) > 1200.0f && std::fabs(ball.z - mp.z) < 400.0f) continue;
        float lo = minLength;
        if (FIELD_isInPenaltyAreaOf(cpd::opponentsEnd(player), mp)) lo *= 0.5f;
        const float d = sv.teammates[i].distance;
        if (!(d > lo && d < maxLength)) continue;
        cands[n] = CpuPassCandidate{};
        cands[n].mate = m;
        ++n;
    }
    CPU_buildPassCandidates(player, cands, n);
    const MatchPlayer* controller = cpu::controller(player);
    int best = -MAX, index = -1;
    for (int i = 0; i < n; ++i) {
        // A team-mate in the opponents' box keeps his halved minimum through the scoring.
        const float lo =
            FIELD_isInPenaltyAreaOf(cpd::opponentsEnd(player), cands[i].mate->body.position)
                ? minLength * 0.5f
                : minLength;
        const int s =
            CPU_scorePassCandidate(cands[i], player, challenger, k, lo, maxLength, controller);
        if (s > best) {
            best = s;
            index = i;
        }
    }
    if (index < 0) return 0;
    // While the controlling opponent jostles him, getting rid of the ball becomes urgent, so the
    // best pass is doubled and raised by 100000.
    if (cpd::jostling(controller)) best = 2 * best + 100000;
    const CpuPassCandidate& c = cands[index];
    const float h = cpu::heading(ball, Vector3{c.targetX, 0.0f, c.targetZ});
    // The earlier angle factor used the team-mate's own heading; this test uses the line from the
    // predicted ball to the final aim point, and drops the pass altogether beyond 120 degrees.
    if (cpu::angleOff(h, player->body.facing) > 1.0f / 3.0f && controller &&
        (cpd::jostling(controller) ||
         cpu::octagonal(controller->body.position, player->body.position) > 192.0f ||
         CPU_decisionState().simplePlay))
        return 0;
    CpuOption o = cpu::blankOption(CPUOPT_PASS);
    o.targetX = c.targetX;
    o.targetZ = c.targetZ;
    o.receiver = c.mate;
    o.arrival = int(c.reachTime);
    o.keepAway = k ? 1 : 0;
    const CpuTuning& t = cpu::tuning();
    // The score is tripled, held to at least 100 and scaled by both percentages: best = 5000 with
    // 80 and 50 gives 15000 * 40 / 100 = 6000.
    o.score = std::max(3 * best, 100) * (t.groundPassPercent * t.passPercent / 100) / 100;
    out[0] = o;
    return 1;
}

// Applies within 288 units of the goal line and outside the central strip. It picks the team-mate
// in the attacked penalty area with the most open lane, who must be no wider than the carrier and
// rate above 0.4. The option then gets the maximum score.
int CPU_evaluateCutBack(MatchPlayer* player, CpuOption* out, int room) {
    if (room < 1) return 0;
    const Vector3& pos = player->body.position;
    const float hl = FIELD_get().halfLength;
    if (!(std::fabs(pos.z) > hl - 288.0f && std::fabs(pos.x) > 201.408f)) return 0;
    const int end = cpd::opponentsEnd(player);
    MatchPlayer* chosen = nullptr;
    float best = 0.4f, ticks = 0.0f;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const Vector3& mp = m->body.position;
        if (std::fabs(mp.z) < hl - 720.0f || std::fabs(mp.x) > std::fabs(pos.x) ||
            !FIELD_isInPenaltyAreaOf(end, mp))
            continue;
        // Assumes 20 units a tick, so a team-mate 600 units away is reached in 30 ticks.
        const float t = 0.05f * cpu::octagonal(pos, mp);
        const float rating =
            PASS_scoreLaneOpenness(pos, mp, float(int(t)), player, 1.0f / 18.0f, false);
        if (rating > best) {
            best = rating;
            chosen = m;
            ticks = t;
        }
    }
    if (!chosen) return 0;
    CpuOption o = cpu::blankOption(CPUOPT_PASS);
    o.targetX = chosen->body.position.x;
    o.targetZ = chosen->body.position.z;
    o.receiver = chosen;
    o.arrival = int(ticks);
    o.high = 1;
    o.keepAway = 1;
    o.score = cpu::maxValue();
    out[0] = o;
    return 1;
}

bool CPU_isInCentralHalf(const MatchPlayer* player) {
    return std::fabs(player->body.position.z) < FIELD_get().length / 4.0f;
}

bool CPU_isCentralNearGoal(const MatchPlayer* player) {
    const Vector3& p = player->body.position;
    return std::fabs(p.x) < 1056.0f &&
           std::fabs(CPU_attackedGoalZ(player) - p.z) < FIELD_get().length / 3.0f;
}

int CPU_rateLongBallTarget(const MatchPlayer* carrier, const MatchPlayer* m) {
    if (ROLE_line(m->role) != 3) return 0;
    if (float(CPU_option(OPT_MIN_LOB_PASS_DIST)) > CPU_survey().teammates[m->rosterIndex].distance)
        return 0;
    const float G = CPU_attackedGoalZ(carrier);
    if (std::fabs(G - carrier->body.position.z) - std::fabs(G - m->body.position.z) < 1500.0f)
        return 0;
    const int lob = cpu::tuning().lobPassPercent;
    int w;
    if (CPU_isInCentralHalf(carrier)) {
        w = lob * (CPU_isCentralNearGoal(m) ? 3 : 2);
    } else {
        // From outside the central half the ball is only worth sending to a forward with heading
        // above 33, and from the own third it keeps a quarter of its weight.
        if (cpu::attr(m, ATTR_HEADING) <= 33) return 0;
        w = lob;
        if (CPU_isInOwnThird(carrier, carrier->body.position)) w /= 4;
    }
    w = std::min(w, 100);
    const int L45 = CPU_option(OPT_45DEGREE_CROSS);
    const int mentality = CPUTEAM_getMentality(cpu::sideOf(carrier));
    if (mentality == 4) return w * L45 * 2 / 100;
    if (mentality == 3) return w * L45 / 100;
    return w * L45 / 200;
}

int CPU_evaluateLongBall(MatchPlayer* player, CpuOption* out, int room) {
    if (room < 1 || CPU_isInAttackingThird(player, player->body.position)) return 0;
    int best = 0;
    MatchPlayer* forward = nullptr;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const int v = CPU_rateLongBallTarget(player, m);
        if (v > best) {
            best = v;
            forward = m;
        }
    }
    int kill = 0;
    // At mentality 0 a long ball may also serve to run down the clock, with five times the weight
    // when the side is forced to play safe.
    if (CPUTEAM_getMentality(cpu::sideOf(player)) == 0) {
        const int KT = CPU_option(OPT_LONGPASS_KILLTIME);
        kill = CPUTEAM_isSafeForced(player) ? 5 * KT : KT;
    }
    const int value = std::max(best, kill);
    // A time-killing ball also needs a forward who rated above 0, as there is otherwise no
    // receiver to name.
    if (value == 0 || !forward) return 0;
    const float a = CPU_survey().teammates[forward->rosterIndex].heading - player->body.facing;
    // The rating is scaled up by 20 with a floor of 100: a value of 60 at factor 0.5 gives 600,
    // while 4 at factor 1 gives 80 and is raised to 100.
    const int f = std::max(20 * int(CPU_passAngleFactor(a, nullptr, nullptr) * float(value)), 100);
    CpuOption o = cpu::blankOption(CPUOPT_LONG_BALL);
    // For this kind of option targetX holds the receiver's side and roster index packed into one
    // number, not a coordinate.
    o.targetX = float(forward->side * TEAM_MAX_PLAYERS + forward->rosterIndex);
    o.receiver = forward;
    o.subKind = best < kill ? 2 : 1;
    const CpuTuning& t = cpu::tuning();
    o.score = f * (t.lobPassPercent * t.passPercent / 100) / 100;
    out[0] = o;
    return 1;
}

void CPU_lobTo(MatchPlayer* player, MatchPlayer* receiver, float x, float z) {
    const float lo = cpd::lobDistance("MIN_USER_LOB_DIST");
    const float hi = cpd::lobDistance("MAX_USER_LOB_DIST");
    const Vector3& pos = player->body.position;
    const Vector3 aim{x, 0.0f, z};
    // Taking the larger of the two limits keeps the clamp's range valid if the settings are the
    // wrong way round.
    const float d = std::clamp(cpu::distance(pos, aim), lo, std::max(lo, hi));
    const float ratio = hi > 0.0f ? (d - lo) / hi : 0.0f;
    Vector3 target{};
    bool ok = false;
    const int ticks =
        USERACT_lobTargetNearGoal(player, cpu::heading(pos, aim), ratio, &target, &ok);
    if (receiver) {
        // Allows the receiver 6.5 units a tick while the ball is in the air and pulls the target
        // back to that reach. In 60 ticks he covers 390, so a target 600 away moves 0.35 of the
        // way toward him and ends 390 from him.
        const float limit = 6.5f * float(ticks);
        const float away = cpu::distance(receiver->body.position, target);
        if (away > limit && away > 0.0f) {
            const float k = (away - limit) / away;
            target.x += (receiver->body.position.x - target.x) * k;
            target.z += (receiver->body.position.z - target.z) * k;
        }
    }
    PLAYER_requestKick(KickRequest{player, target, ticks, 0.0f, receiver, 0, 0});
}

void CPU_playLongBall(MatchPlayer* player, MatchPlayer* forward, int reason) {
    if (!forward) return;
    const float lo = cpd::lobDistance("MIN_USER_LOB_DIST");
    const float hi = cpd::lobDistance("MAX_USER_LOB_DIST");
    const PitchGeometry& f = FIELD_get();
    const float G = CPU_attackedGoalZ(player);
    Vector3 target{};
    float c;
    if (reason == 2) {
        // This x lies beyond the touchline, as half the width is already the edge; the clamp
        // before the kick brings it back to the margin.
        target = Vector3{0.8f * f.width, 0.0f, 0.8f * G};
        c = 40.0f;
    } else {
        if (CPU_isCentralNearGoal(forward)) {
            SPACE_getRegionCornerNearestGoal(&target, forward);
        } else {
            const float w = std::fabs(G - forward->body.position.z);
            if (w < f.length / 6.0f) {
                SPACE_getMostAdvancedRegionCorner(&target, player);
            } else {
                target.x = std::fabs(forward->body.position.x) * f.length / (6.0f * w);
                target.z = (G > 0.0f ? 1.0f : -1.0f) * f.length / 6.0f;
            }
        }
        // The ticks the forward needs to get there, plus 20 to spare; the trial lob below is
        // compared with this.
        c = float(int(PLAYER_estimateArrivalTicks(forward, target))) + 20.0f;
    }
    const Vector3& pos = player->body.position;
    const float ratio = hi > 0.0f ? (cpu::distance(pos, target) - lo) / hi : 0.0f;
    Vector3 probe{};
    bool ok = false;
    const int ticks =
        USERACT_lobTargetNearGoal(player, cpu::heading(pos, target), ratio, &probe, &ok);
    // If the ball would come down before he can be there, it is played to where he stands,
    // provided that he is farther away than the shortest lob.
    if (float(ticks) < c && lo < cpu::octagonal(pos, forward->body.position))
        target = forward->body.position;
    FIELD_clampToPitchMargin(&target.x, &target.z, 200.0f);
    CPU_lobTo(player, forward, target.x, target.z);
}

// Looks again for a receiver along the heading just before the ball is played. If the search finds
// nobody, the old receiver is returned and target and arrival stay as they were.
MatchPlayer* CPU_recheckPassReceiver(MatchPlayer* player, MatchPlayer* receiver, float heading,
                                     Vector3* target, int* arrival) {
    float tolerance, speed;
    const bool owned = BALL_get().owner != nullptr;
    if (owned) {
        tolerance = 2.0f;
        speed = 20.0f;
    } else {
        const float a = cpu::angleOff(heading, player->body.facing);
        tolerance = a < 1.0f / 6.0f ? 2.0f : 1.0f;
        // For an unowned ball, the more he must turn, the slower the pass he is assumed to play:
        // 90 degrees off gives speed 13 and the tighter tolerance of 1.
        speed = a < 1.0f / 6.0f ? 16.0f : a < 1.0f / 3.0f ? 13.0f : 11.0f;
    }
    // The search works on copies, so a failed one cannot disturb the caller's values.
    Vector3 point = *target;
    float ticks = float(*arrival);
    MatchPlayer* found =
        PASS_findCpuPassTarget(player, nullptr, 0.0611f, heading, tolerance, speed, &point, &ticks);
    if (!found) return receiver;
    *target = point;
    *arrival = int(ticks);
    // An unowned ball keeps the arrival time from the search.
    if (owned) {
        // The arrival a ground ball at 21 to 25 units a tick really makes over that distance.
        const Vector3& from = BALL_get().position;
        const float d = cpu::distance(from, point);
        const float v = std::clamp(BALL_rollingSpeedFor(d, ticks), 21.0f, 25.0f);
        *arrival = BALL_rollTableLookup(d, v);
    }
    return found;
}

} // namespace AI
