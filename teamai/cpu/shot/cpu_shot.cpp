#include "teamai/cpu/shot/cpu_shot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "match/ball.h"
#include "match/difficulty.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "teamai/cpu/cpu_common.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/cpu_team.h"
#include "teamai/pass/clearance.h"
#include "teamai/team_records.h"

namespace cpu_shot_detail {

constexpr float kGoalWidth = 402.816f;
constexpr float kHalfGoal = 201.408f;
constexpr float kCrossbar = 136.96f;

// The last clearance counted as a shot attempt: who requested it, and the ball's flight then.
struct CountedClearance {
    const AI::MatchPlayer* player = nullptr;
    int32_t flightSerial = -1;
};
CountedClearance g_countedClearance;

Vector3 goalCentre(const AI::MatchPlayer* p) {
    return Vector3{0.0f, 0.0f, AI::CPU_attackedGoalZ(p)};
}

int attackedEnd(const AI::MatchPlayer* p) {
    return AI::CPU_attackedGoalZ(p) > 0.0f ? 1 : 0;
}

float sign(float v) {
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

// How far the carrier stands ahead of his team's deepest player along z.
float aheadOfDeepest(const AI::MatchPlayer* p) {
    const AI::MatchPlayer* d = AI::TEAM_of(p).deepest;
    if (!d) return 0.0f;
    return AI::TEAM_attackSign(AI::TEAM_of(p)) * (p->body.position.z - d->body.position.z);
}

bool trailing(const AI::MatchPlayer* p) {
    const AI::MatchStatsBlock& s = AI::STATS_get();
    const int side = AI::cpu::sideOf(p);
    return s.goals[side] < s.goals[1 - side];
}

int rand100() {
    return int(GAMERAND_range(0, 99));
}

// How hard the ball comes onto the shooter's foot: its speed relative to his own run, so that a
// ball he dribbles along with him is no hard contact while a driven pass struck first time is.
float contactSpeed(const AI::MatchPlayer* player) {
    const Vector3& v = AI::BALL_get().velocity;
    const Vector3& w = player->body.velocity;
    const float dx = v.x - w.x, dy = v.y, dz = v.z - w.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The kick code's miss roll on a shot aimed at the goal mouth: the nearest opponent's pressure,
// how far he must turn from his facing to strike it (and a hard ball knocking him off balance)
// and the range, against the shooter's accuracy class (his heading class for a ball above head
// height), may send it wide of the post; a volley from the air misses more often. The CPU's
// aimed shot does not pass through the kick code's own preparation, so it is rolled here.
void missRoll(const AI::MatchPlayer* player, Vector3* target) {
    const Vector3& ball = AI::BALL_get().position;
    AI::ShotRequest s{};
    if (ball.y > 112.0f)
        s.accuracyClass = std::max(AI::PLAYER_getAttributeClass(player, AI::ATTR_HEADING) - 1, 0);
    else
        s.accuracyClass = AI::PLAYER_getAttributeClass(player, AI::ATTR_SHOT_ACCURACY);
    s.pressure = AI::PLAYER_getOpponentPressure(player, 0, nullptr, nullptr);
    s.origin = ball;
    s.aimX = target->x;
    s.aimHeading = AI::cpu::heading(ball, *target);
    s.distance = AI::GEOM_groundDistance(ball, goalCentre(player));
    s.windowHigh = 1.0f;
    s.contactValue = contactSpeed(player);
    const int roll = s.contactValue > 8.0f ? int(GAMERAND_range(0, 100)) : 0;
    s.bodyAngle = AI::SHOT_bodyAngle(s.aimHeading - player->body.facing, s.contactValue, roll,
                                     AI::cpu::attr(player, AI::ATTR_BALANCE));
    const uint32_t flags = ball.y > 16.0f ? AI::SHOTF_VOLLEY : 0u;
    if (AI::SHOT_missRoll(&s, flags, ball.y)) target->x = s.aimX;
}

// The power window of a shot he strikes from here, as the kick code works it out when a shot
// is prepared on the power bar: his shooting accuracy (his heading, less so, for a ball above
// head height), the range, and the lower window of a volley. The computer never charges the bar,
// so the match's pending shot holds no window of his (a stale one, or none, from the last
// power-bar shot of the match) and cannot say how hard his kick was struck.
void shotWindow(const AI::MatchPlayer* player, float* low, float* high) {
    const Vector3& ball = AI::BALL_get().position;
    const float accuracy = ball.y > 112.0f
                               ? float(AI::cpu::attr(player, AI::ATTR_HEADING)) * 0.01f * 0.7f
                               : float(AI::cpu::attr(player, AI::ATTR_SHOT_ACCURACY)) * 0.01f;
    AI::SHOT_computePowerWindow(AI::GEOM_groundDistance(ball, goalCentre(player)), accuracy,
                                ball.y > 16.0f, low, high);
}

// The bar level a shot is struck with at that share of its window (0 the window's low end, 1 its
// top). Given a reference power, the level stays within a fifth of it: one aimed over the bar
// (1.2) is struck above any window, however softly he meant to hit it.
float levelInWindow(float low, float high, float share, float reference) {
    const float level = low + (high - low) * share;
    return reference > 0.0f ? std::clamp(level, 0.8f * reference, 1.2f * reference) : level;
}

} // namespace cpu_shot_detail

namespace AI {

namespace csd = cpu_shot_detail;

bool CPU_isInGoalDangerZone(const MatchPlayer* player) {
    const Vector3& p = player->body.position;
    return std::fabs(p.x) <= 1056.0f && std::fabs(p.z) >= FIELD_get().halfLength - 864.0f - 288.0f;
}

int CPU_scoreShot(const MatchPlayer* player, const MatchPlayer* K, int n, bool firstTouch) {
    const int MAX = cpu::maxValue();
    const CpuSurvey& sv = CPU_survey();
    const Vector3 ball = CPU_getPredictedBall();
    const float G = CPU_attackedGoalZ(player);
    const float e = cpu::heading(ball, Vector3{csd::kGoalWidth, 0.0f, G});
    const float h = cpu::heading(ball, Vector3{-csd::kGoalWidth, 0.0f, G});
    float m = cpu::angleOff(e, h);
    int base;
    float B;
    if (K) {
        const CpuSurveyRow& row = sv.opponentsNow[K->rosterIndex];
        const float w = row.distance, t = row.heading;
        const float v = std::max(cpu::angleOff(e, t), cpu::angleOff(h, t));
        if (firstTouch && (sv.goal.distance > 1500.0f ||
                           (sv.goal.distance > 1000.0f && w > 500.0f) || w > 800.0f))
            return 0;
        if (w > 1500.0f && cpu::ticksSincePossession() < 10) return 0;
        m = std::min(m, v);
        if (sv.clearPath && w > 1200.0f) return 0;
        base = 0;
        B = w;
    } else {
        base = MAX / 4;
        B = sv.goal.distance;
        n = 0;
    }
    const Vector3& pos = player->body.position;
    const bool deepWide =
        std::fabs(pos.z) > FIELD_get().halfLength - 288.0f && std::fabs(pos.x) > csd::kHalfGoal;
    const MatchPlayer* Q = cpu::controller(player);
    if (sv.clearPath && Q && PLAYER_tryAvoidTackle(Q) && m > 1.0f / 36.0f) {
        if (B < 480.0f) return MAX;
        if (B < 720.0f) return MAX / 3;
        if (B < 1056.0f) return MAX / 6;
    }
    if (m > 1.0f / 18.0f && B < 250.0f) return MAX;
    const float ballY = BALL_get().position.y;
    if (m > 1.0f / 24.0f && n == 0) {
        const int c = csd::rand100();
        const float reach = deepWide ? 250.0f : c > 49 ? 300.0f : 450.0f;
        if (B < reach) return base + MAX;
        if (!sv.clearPath) {
            if (B < 600.0f && m > 1.0f / 18.0f) return base + MAX / 3;
            if (B < 800.0f && m > 0.0694f && ballY < 48.0f)
                return CPU_decisionState().longShot ? base + MAX / 3 : base + MAX / 4;
        }
    }
    if (CPU_decisionState().longShot && n > 0 && !sv.clearPath && B < 1200.0f && m > 1.0f / 24.0f &&
        ballY < 48.0f)
        return MAX / 3;
    const int P = int(1024.0f * m);
    const int S = cpu::attr(player, ATTR_SHOT_POWER) + cpu::attr(player, ATTR_SHOT_ACCURACY) +
                  cpu::attr(player, ATTR_LONG_BALLS);
    float D = 0.001667f * float(S) + 0.75f;
    if (!firstTouch && cpu::ticksSincePossession() > 25 &&
        cpu::angleOff(player->body.facing, sv.opponentsNow[0].heading) <= 1.0f / 6.0f)
        D = 0.00333f * float(S) + 0.8f;
    const CpuTuning& t = cpu::tuning();
    const int F = std::max(int(float(t.shotAngle) / D), 40);
    const int Qd = int(float(t.shotDistance) * D);
    int score = base + MAX / 4 + (CPU_option(OPT_SHOT_ANGLE) * P * 11) / (F + 1) -
                CPU_option(OPT_SHOT_NUMDEF) * n;
    if (K)
        score +=
            int((sv.goal.distance + B) * float(CPU_option(OPT_SHOT_DIST)) * -15.0f / float(Qd + 1));
    if (m < 1.0f / 36.0f) score -= MAX / (P + 1);
    if (deepWide && !firstTouch) score /= 5;
    return score;
}

int CPU_evaluateShot(MatchPlayer* player, CpuOption* out, int room, bool firstTouch) {
    if (room < 1 || cpu::inOwnHalf(player, player->body.position)) return 0;
    const MatchPlayer* K = CPU_survey().keeperInTheWay;
    if (K && !FIELD_isInPenaltyAreaOf(csd::attackedEnd(player), K->body.position)) K = nullptr;
    if (K && !CPU_isInAttackingThird(player, player->body.position)) return 0;
    const int a = CPU_scoreShot(player, K, CPU_survey().blockers, firstTouch);
    CpuOption o = cpu::blankOption(CPUOPT_SHOT);
    o.arrival = K ? 0 : 1;
    o.score = std::max(10 * a, 100) * cpu::tuning().remainingPercent / 100;
    out[0] = o;
    return 1;
}

int CPU_evaluateFirstTouchClearance(MatchPlayer* player, CpuOption* out, int room) {
    if (room < 1) return 0;
    const int MAX = cpu::maxValue();
    const Vector3& pos = player->body.position;
    CpuOption o = cpu::blankOption(CPUOPT_CLEARANCE);
    o.targetX = pos.x;
    o.targetZ = pos.z + 1920.0f * csd::sign(CPU_attackedGoalZ(player));
    o.arrival = 120;
    const MatchPlayer* Q = cpu::controller(player);
    const float d = Q ? cpu::octagonal(pos, Q->body.position) : FIELD_get().length;
    int score = 0;
    if (d < 200.0f)
        score = MAX - int(csd::aheadOfDeepest(player) * float(CPU_option(OPT_CLEARANCE)));
    if (player->role == 0) score = std::max(score, MAX / 10);
    if (CPUTEAM_getMentality(cpu::sideOf(player)) == 0 && d < 400.0f &&
        CPU_isInGoalDangerZone(player))
        score = std::max(score, MAX / 6);
    score = std::min(score, MAX / 4);
    if (BALL_getMaxHeight() > 96.0f) {
        if (FIELD_isInPenaltyAreaOf(1 - csd::attackedEnd(player), pos))
            score = MAX / 3;
        else if (CPU_isInOwnThird(player, pos))
            score = std::max(score, MAX / 8);
    }
    if (std::fabs(pos.x) > 1056.0f) score -= 100000;
    o.score = score;
    out[0] = o;
    return 1;
}

int CPU_evaluateClearance(MatchPlayer* player, CpuOption* out, int room) {
    const Vector3& pos = player->body.position;
    if (room < 1 || !cpu::inOwnHalf(player, pos)) return 0;
    const int MAX = cpu::maxValue();
    const int base = TEAM_of(player).deepest == player ? MAX / 8 : 0;
    CpuOption o = cpu::blankOption(CPUOPT_CLEARANCE);
    o.targetX = pos.x;
    o.targetZ = pos.z + 1920.0f * csd::sign(CPU_attackedGoalZ(player));
    o.arrival = 120;
    float r = cpu::controllerSurveyDistance(player);
    if (r > FIELD_get().length) r = FIELD_get().length;
    int value =
        MAX / 2 + base - int((csd::aheadOfDeepest(player) + r) * float(CPU_option(OPT_CLEARANCE)));
    const CpuTuning& t = cpu::tuning();
    const int share = t.clearancePercent * t.passPercent / 100;
    if (BALL_getMaxHeight() > 96.0f) {
        value = std::max(20 * value, 100) * share / 100;
        if (FIELD_isInPenaltyAreaOf(1 - csd::attackedEnd(player), pos)) value += MAX / 3;
        if (CPU_isInOwnThird(player, pos)) value = std::max(value, MAX / 8);
    } else {
        value = std::max(10 * value, 100) * share / 100;
        if (value < 0) value = 0;
        if (CPUTEAM_getMentality(cpu::sideOf(player)) == 0 && r < 400.0f &&
            CPU_isInGoalDangerZone(player))
            value = std::max(value, MAX / 6);
    }
    if (player->role == 0) value += MAX;
    if (std::fabs(pos.x) > 1056.0f) value -= 100000;
    o.score = value;
    out[0] = o;
    return 1;
}

void CPU_resetClearanceCount() {
    csd::g_countedClearance = csd::CountedClearance{};
}

void CPU_playClearance(MatchPlayer* player) {
    const float heading = GEOM_wrapTurns(MATH_atan2(0.0f, -player->body.position.z));
    Vector3 target{};
    int ticks = 0;
    PASS_chooseClearance(player, heading, &target, &ticks);
    // The hub carries its best option out again every cycle until the ball is struck, each time
    // replacing the standing request: that is still the one clearance, counted once.
    const int32_t flight = BALL_get().flightSerial;
    const csd::CountedClearance& last = csd::g_countedClearance;
    const bool again =
        PLAYER_hasKickRequest(player) && last.player == player && last.flightSerial == flight;
    PLAYER_requestKick(KickRequest{player, target, ticks, 0.0f, nullptr, 0, 0});
    if (again) return;
    csd::g_countedClearance = csd::CountedClearance{player, flight};
    STATS_recordShot(cpu::sideOf(player), player->playerId);
}

bool CPU_tryChipOverKeeper(MatchPlayer* player, int touchCount) {
    if (touchCount <= 1 || PLAYER_hasKickRequest(player)) return false;
    if (BALL_get().position.y > 16.0f || csd::rand100() > 20) return false;
    const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
    if (!keeper || keeper->stateTicks <= 50) return false;
    const Vector3& pos = player->body.position;
    const float d = cpu::octagonal(pos, keeper->body.position);
    if (d < 240.0f || d > 512.0f) return false;
    const float toKeeper = cpu::heading(pos, keeper->body.position);
    if (cpu::angleOff(toKeeper, cpu::heading(pos, csd::goalCentre(player))) > 0.0611f) return false;
    for (int i = 1; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(cpu::opponentSide(player), i);
        if (o && std::fabs(o->body.position.z) > std::fabs(pos.z) - 80.0f) return false;
    }
    PLAYER_requestTouch(TouchRequest{player, toKeeper, TOUCH_CHIP});
    return true;
}

bool CPU_wantsChipShot(const MatchPlayer* player) {
    if (PEOPLE_humanControllers(cpu::sideOf(player)) > 0 || PLAYER_hasKickRequest(player) ||
        BALL_get().position.y > 32.0f)
        return false;
    const Vector3& pos = player->body.position;
    const bool w =
        std::fabs(pos.z) > FIELD_get().halfLength - 288.0f && std::fabs(pos.x) > csd::kHalfGoal;
    if (csd::rand100() > (w ? 60 : 30)) return false;
    const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
    if (!keeper || cpu::octagonal(pos, keeper->body.position) > (w ? 400.0f : 320.0f)) return false;
    return cpu::angleOff(cpu::heading(pos, keeper->body.position),
                         cpu::heading(pos, csd::goalCentre(player))) <= 0.0611f;
}

float CPU_aimHeightFactor(const MatchPlayer*, const Vector3& target) {
    const float g = cpu::octagonal(CPU_getPredictedBall(), target);
    return std::clamp((g - 600.0f) * 0.00005f + 0.91f, 0.0f, 1.0f);
}

void CPU_aimShot(const MatchPlayer* player, Vector3* target, float* power, bool firstTouch) {
    const float G = CPU_attackedGoalZ(player);
    *target = Vector3{0.0f, 0.0f, G};
    int b = cpu::attr(player, ATTR_SHOT_ACCURACY);
    const float height = BALL_getMaxHeight();
    if (height > 112.0f) {
        if (cpu::controllerSurveyDistance(player) < 400.0f) {
            *power = 0.8f;
            b = cpu::attr(player, ATTR_HEADING);
        } else {
            *power = 0.9f;
        }
    }
    const Vector3& ball = BALL_get().position;
    const MatchPlayer* keeper = CPU_survey().keeperInTheWay;
    if (keeper) {
        const float g = cpu::heading(ball, Vector3{csd::kHalfGoal, 0.0f, G});
        const float m = cpu::heading(ball, Vector3{-csd::kHalfGoal, 0.0f, G});
        const float k = cpu::heading(ball, keeper->body.position);
        const float mk = cpu::angleOff(m, k), gk = cpu::angleOff(g, k);
        float e;
        if (mk > gk + 1.0f / 120.0f) {
            e = -1.0f;
        } else if (mk + 1.0f / 120.0f < gk) {
            e = 1.0f;
        } else {
            const uint32_t word = GAMERAND_next();
            const bool decides = b < 90 ? (word & 1) != 0 : (word & 3) == 1;
            const float kx = csd::sign(keeper->body.position.x);
            e = decides ? kx : -kx;
        }
        const bool behind = csd::trailing(player);
        float F;
        if (height > 48.0f) {
            F = float(csd::rand100()) * 0.0015f + 0.35f - (behind ? 0.05f : 0.0f);
        } else {
            F = (firstTouch ? 0.42f : 0.46f) - (behind ? 0.02f : 0.0f);
            const float toLine = std::fabs(G - ball.z);
            if (std::fabs(ball.x) > toLine) F -= float(csd::rand100()) * 0.0008f;
            if (toLine < 384.0f && std::fabs(ball.x) > 1.5f * toLine)
                F -= float(csd::rand100()) * 0.0012f;
            if (ball.y > 32.0f && ball.y < 80.0f) F -= float(csd::rand100()) * 0.0008f;
        }
        target->x = F * csd::kGoalWidth * e;
    } else {
        const float m = float(csd::rand100()) * 0.0015f + 0.1f;
        const Vector3& pos = player->body.position;
        // A carrier in front of the goal shoots at its middle unless a defender guards it.
        float e = std::fabs(pos.x) > m * csd::kGoalWidth ? csd::sign(pos.x) : 0.0f;
        const MatchPlayer* first = TEAM_playerAt(cpu::opponentSide(player), 0);
        if (first && std::fabs(first->body.position.x) < csd::kHalfGoal &&
            std::fabs(first->body.position.z - G) < std::fabs(pos.z - G))
            e = -csd::sign(first->body.position.x);
        target->x = m * csd::kGoalWidth * e;
        *power = std::max(*power - 0.2f, 0.3f);
    }
    if (height < 112.0f && CPU_survey().opponentsNow[0].distance > 100.0f) {
        target->y = csd::kCrossbar * 0.5f;
        *power = std::clamp(CPU_aimHeightFactor(player, *target) - 0.05f, 0.8f, 1.0f);
    }
    if (ball.y > 48.0f) *power *= float(GAMERAND_range(0, 199)) * 0.001f + 0.4f;
}

float CPU_aimShotAtGoalLine(const MatchPlayer* player, Vector3* target, bool firstTouch) {
    float power = 0.7f;
    CPU_aimShot(player, target, &power, firstTouch);
    target->z = CPU_attackedGoalZ(player);
    return power;
}

bool CPU_aimShotOffTarget(const MatchPlayer* player, int missChance, Vector3* target, float* power,
                          bool firstTouch) {
    target->z = CPU_attackedGoalZ(player);
    const CpuSurvey& sv = CPU_survey();
    if (sv.clearPath && !sv.keeperInTheWay) return false;
    const int side = cpu::sideOf(player);
    const MatchStatsBlock& stats = STATS_get();
    const int own = stats.goals[side], other = stats.goals[1 - side];
    const float elapsed = MATCH_elapsedFraction();
    float d = float(missChance);
    if (own >= other && (elapsed < 0.9f || elapsed > 1.05f)) {
        static const float kFirst[5] = {0.3f, 0.4f, 0.55f, 0.7f, 0.85f};
        static const float kSettled[5] = {0.2f, 0.3f, 0.4f, 0.55f, 0.7f};
        const int lead = std::min(own - other, 4);
        const float ratio = std::clamp(CPUTEAM_getStrengthRatio(side, 1 - side), 0.5f, 2.0f);
        d = std::clamp((d + (100.0f - d) * (firstTouch ? kFirst : kSettled)[lead]) / ratio, 10.0f,
                       90.0f);
        if (lead == 0 && own < 2 && elapsed < 0.33f)
            d += (100.0f - d) * 0.5f;
        else if (lead == 1 && own <= 3 && elapsed < 0.4f)
            d += (100.0f - d) * 0.6f;
        else if (lead == 2 && own <= 5 && elapsed < 0.6f)
            d += (100.0f - d) * 0.7f;
    }
    if (!sv.keeperInTheWay) d *= 0.5f;
    if (BALL_get().position.y > 48.0f) d += (100.0f - d) * 0.33f;
    const float chance = CPUTEAM_getMentality(side) == 4 ? d + (100.0f - d) * 0.33f : d;
    if (!(float(csd::rand100()) < chance)) return false;
    const int t = csd::rand100();
    const float v = sv.opponentsNow[0].distance;
    const float ft = float(t);
    if (v < 600.0f) {
        target->y = 0.0f;
        if (t < 15) {
            target->x = csd::kHalfGoal + 3.0f * ft + 15.0f;
            *power = 0.6f;
        } else if (t < 30) {
            target->x = -csd::kHalfGoal - (3.0f * ft - 45.0f) - 15.0f;
            *power = 0.6f;
        } else {
            const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
            if (keeper) target->x = keeper->body.position.x;
            *power = 0.8f;
        }
    } else if (t >= 30 && t < 50) {
        // Unhurried, a poor shot is now and then struck straight at the keeper rather than
        // skied: a shot on target that troubles him little (a fifth of the poor ones; with none,
        // a match had two or three shots on target fewer than real ones).
        target->y = 0.0f;
        const MatchPlayer* keeper = TEAM_playerAt(cpu::opponentSide(player), 0);
        if (keeper) target->x = keeper->body.position.x;
        *power = 0.8f;
    } else {
        target->y = csd::kCrossbar;
        if (t < 15) {
            target->x = csd::kHalfGoal + 3.0f * ft + 15.0f;
            *power = 0.9f;
        } else if (t < 30) {
            // Wide of the left post by as much as the miss on the right is wide of its post.
            target->x = -csd::kHalfGoal - (3.0f * ft - 45.0f) - 15.0f;
            *power = 0.9f;
        } else {
            const int lo = int(-csd::kHalfGoal - ft), hi = int(ft + csd::kHalfGoal);
            target->x = float(lo + int(GAMERAND_range(0, uint32_t(hi - lo))));
            *power = 1.2f;
        }
    }
    return true;
}

float CPU_aimKickShot(const MatchPlayer* player, float heading, float* power, float* aimX) {
    if (std::fabs(player->body.position.z) > FIELD_get().halfLength) return heading;
    Vector3 target{};
    if (!CPU_aimShotOffTarget(player, DIFFICULTY_getValue(3, cpu::sideOf(player)), &target, power,
                              false))
        CPU_aimShot(player, &target, power, false);
    *power = CPU_shotPowerInWindow(player, *power, *power);
    const Vector3& ball = BALL_get().position;
    const float r = cpu::heading(ball, target);
    const float mirrored = cpu::heading(ball, Vector3{-target.x, target.y, target.z});
    if (cpu::angleOff(mirrored, heading) < cpu::angleOff(r, heading) &&
        cpu::angleOff(r, heading) > 1.0f / 12.0f) {
        *aimX = -target.x;
        return mirrored;
    }
    *aimX = target.x;
    return r;
}

float CPU_chooseShotAim(MatchPlayer* player, Vector3* target, bool firstTouch) {
    // The difficulty's bad-shot chance may pull the aim off target (wide, or at the keeper);
    // otherwise he picks his corner, and pressure and range may still send it wide.
    *target = Vector3{};
    float power = 0.7f;
    if (CPU_aimShotOffTarget(player,
                             DIFFICULTY_getValue(DIFFKEY_CPU_BAD_SHOT_PERCENT, cpu::sideOf(player)),
                             target, &power, firstTouch))
        return power;
    power = CPU_aimShotAtGoalLine(player, target, firstTouch);
    csd::missRoll(player, target);
    return power;
}

void CPU_aimAndShoot(MatchPlayer* player, bool firstTouch) {
    Vector3 target{};
    const float power = CPU_chooseShotAim(player, &target, firstTouch);
    CPU_shootAt(player, target, power);
}

void CPU_shootAt(MatchPlayer* player, const Vector3& target, float power) {
    Vector3 aim = target;
    aim.y = std::max(aim.y, 1.0f);
    Vector3 from = CPU_getPredictedBall();
    if (std::fabs(from.z) > FIELD_get().halfLength) from = player->body.position;
    CPU_requestShot(player, cpu::heading(from, aim), power);
}

float CPU_shotPowerFactor(const MatchPlayer* player) {
    if (player->controller) return 1.0f;
    if (cpu::distance(player->body.position, csd::goalCentre(player)) > 864.0f) return 1.0f;
    const float d = CPU_survey().opponentsNow[0].distance;
    if (d > 800.0f) return 1.0f;
    const int a = csd::rand100();
    if (d < 400.0f && a < 50) return 0.4f;
    if (d < 240.0f) return 0.3f;
    return a < 25 ? 0.5f : a < 45 ? 0.625f : a < 70 ? 0.75f : 1.0f;
}

float CPU_shotStrengthShare(float factor, float ratio) {
    return (factor * ratio - 0.4f) * 1.6667f;
}

float CPU_shotPowerInWindow(const MatchPlayer* player, float ratio, float reference) {
    float lo = 0.0f, hi = 0.0f;
    csd::shotWindow(player, &lo, &hi);
    return csd::levelInWindow(lo, hi, CPU_shotStrengthShare(CPU_shotPowerFactor(player), ratio),
                              reference);
}

void CPU_requestShot(MatchPlayer* player, float heading, float power) {
    // One draw of how hard he means to hit it sets both the ball's speed and the kick's strength:
    // a shooter close in with a defender on him side-foots it, so his shot flies at the soft end
    // of the speeds a shot from there may have, not at full pace like a free strike from range.
    // The level he strikes it with, in the window of a shot from here, sets how high the ball
    // flies and how loud the kick is. Only a shot aimed over the bar (a power beyond 1) is held
    // near its power, so that a soft strike still clears the bar: a shot aimed at a corner (0.8 to
    // 1.0) held so would be struck at or past the window's top and fly at or over the bar.
    const float share = CPU_shotStrengthShare(CPU_shotPowerFactor(player), power);
    ShotKickRequest q{player, heading, power, 0, 0};
    q.strength = std::clamp(share, 0.0f, 1.0f);
    csd::shotWindow(player, &q.windowLow, &q.windowHigh);
    q.barLevel = csd::levelInWindow(q.windowLow, q.windowHigh, share, power > 1.0f ? power : 0.0f);
    PLAYER_requestShot(q);
    PLAYER_setPendingKickPower(player, q.barLevel);
}

} // namespace AI
