// Rating one pass target: the receiver's time to it, the ball's flight time, which opponents could
// reach the target or cut the ball's path first, and the value of the spot; the deliberately poor
// pass and the history of recent passes it reads.
#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_tables.h"
#include "match/difficulty.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/ai_geometry.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace pass_evaluate_detail {

// One history shared by both sides; the static methods of PassHistory all work on it.
AI::PassHistory g_history;

int opponentSide(const AI::MatchPlayer* p) {
    return p->side == 1 ? 0 : 1;
}

// The flight-time error of a pass: 0.3 for a poor one, else by the passer's passing.
float flightError(const AI::MatchPlayer* passer, bool poor) {
    // Passing 100 gives 0, 50 gives 0.1 and 0 gives 0.2, so a poor pass errs more than any
    // attribute from 0 to 100.
    if (poor) return 0.3f;
    return (1.0f - float(AI::PLAYER_getAttribute(passer, AI::ATTR_PASSING, false)) / 100.0f) * 0.2f;
}

float flightTime(const AI::MatchPlayer* passer, const Vector3& b, const Vector3& t, int kind,
                 bool poor, bool quick) {
    float e = flightError(passer, poor);
    if (AI::PLAYER_isInContest(passer)) e += 0.5f;
    float speed;
    if (kind == AI::PASSTARGET_THROUGH) {
        speed = quick ? 25.0f - 13.0f * e : 12.0f + 13.0f * e;
    } else {
        const float d = AI::PASS_planarDistance(b, t);
        if (d > 960.0f)
            speed = quick ? 22.5f - 4.5f * e : 18.0f + 4.5f * e;
        else if (d > 480.0f)
            speed = quick ? 20.0f - 8.0f * e : 12.0f + 8.0f * e;
        else
            speed = quick ? 15.0f - 5.0f * e : 10.0f + 5.0f * e;
    }
    float time = float(AI::BALL_rollTableLookupToPoint(t, b, speed));
    if (kind == AI::PASSTARGET_BACKWARD) {
        // A backward pass is timed at a second speed as well, and the later arrival counts.
        const float other = float(
            AI::BALL_rollTableLookupToPoint(t, b, quick ? 20.0f - 5.0f * e : 15.0f + 5.0f * e));
        time = std::max(time, other);
    }
    return time;
}

} // namespace pass_evaluate_detail

namespace AI {

namespace pevd = pass_evaluate_detail;

// Heading 0 points along +z because dx is the first argument; the attack headings used elsewhere
// rely on this.
float PASS_bearing(const Vector3& from, const Vector3& to) {
    return GEOM_wrapTurns(MATH_atan2(to.x - from.x, to.z - from.z));
}

// Height is ignored, so a ball in the air measures the same as one on the ground below it.
float PASS_planarDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

Vector3 PASS_pointAt(const Vector3& from, float distance, float heading) {
    Vector3 out{};
    GEOM_pointAtHeading(&from, distance, heading, &out);
    return out;
}

float PASS_topSpeed(const MatchPlayer* player) {
    if (!player) return 0.0f;
    return player->body.maxSpeed > 0.0f ? player->body.maxSpeed : PLAYER_getSprintSpeed(player);
}

// Where the ball will be at the planned contact. Without a plan, or once its tick has passed, the
// present position already in out is returned.
Vector3 PASS_ballReference() {
    MatchPlayer* contact = nullptr;
    int tick = 0;
    Vector3 out = BALL_get().position;
    if (PLAYER_getPlannedContact(&contact, &tick)) {
        const int ahead = tick - MATCH_state().tick;
        if (ahead >= 0) BALL_getPredictedPos(ahead, false, &out);
    }
    return out;
}

float PASS_openPenalty(float ex, float ez, float x0, float z0, float x1, float z1) {
    // The inner box is tested first because it lies inside the outer one: offsets of 100 and 150
    // against 128 by 192 cost 0.5, while 150 and 150 reach only the outer box and cost 0.1.
    if (ez < z0 && ex < x0) return 0.5f;
    if (ez < z1 && ex < x1) return 0.1f;
    return 0.0f;
}

// Scores how much later b comes than a, rising linearly from 0 at -below to 1 at +above. With 30
// and 20, equal times give 0.6. The two widths must not add up to 0.
float PASS_rampScore(float a, float b, float below, float above) {
    const float d = b - a;
    if (d < -below) return 0.0f;
    if (d > above) return 1.0f;
    return 1.0f - (above - d) / (below + above);
}

float PASS_estimateFlightTime(const MatchPlayer* passer, const Vector3& ballStart,
                              const Vector3& target, int kind, bool poor) {
    return pevd::flightTime(passer, ballStart, target, kind, poor, true);
}

float PASS_estimateSlowFlightTime(const MatchPlayer* passer, const Vector3& ballStart,
                                  const Vector3& target, int kind, bool poor) {
    return pevd::flightTime(passer, ballStart, target, kind, poor, false);
}

// Time for a run that first has to turn. The delay lets him turn and speed up beforehand but is
// not itself added to the result.
float PASS_estimateRunTime(const MatchPlayer* player, float distance, float heading, float topSpeed,
                           float delayTicks) {
    float turn = std::fabs(GEOM_wrapTurns(PLAYER_travelHeading(player) - heading));
    turn = std::max(0.0f, turn - 0.02f * delayTicks);
    float speed = std::min(player->body.speed + 0.4f * delayTicks, topSpeed);
    float steps = 0.0f, penalty = 0.0f;
    // Still more than 45 degrees off after the delay, he brakes to walking pace and pays 15 ticks
    // for turning. Speed 4 with 8 ticks of delay becomes 7.2, needs 16 steps to fall to 0.8, and
    // so costs 31 ticks before the run starts.
    if (turn > 0.125f) {
        while (speed > 1.0f) {
            speed -= 0.4f;
            steps += 1.0f;
        }
        penalty = 15.0f;
    }
    return steps + penalty + MOVE_timeToCover(speed, distance, topSpeed);
}

float PASS_estimateOpponentTime(const MatchPlayer* player, const Vector3& point, float topSpeed,
                                int mode, const Vector3& fromPosition, int availableTicks) {
    const float d = PASS_planarDistance(fromPosition, point);
    // He cannot get there in time even at 12 a tick, so a rough figure replaces the costly
    // estimate: d = 600 with 40 ticks available returns about 70.6.
    if (float(availableTicks) < d / 12.0f) return d / 8.5f;
    // Coming within 64 units counts as reaching the point.
    const float rest = d - 64.0f;
    if (rest < 0.0f) return 0.0f;
    if (rest < 32.0f) return 6.0f;
    InterceptRunner runner = PLAYER_interceptRunner(player);
    // Only the position is replaced by the caller's predicted one; speed and travel heading stay
    // those of the player now.
    runner.position = fromPosition;
    const float heading = PASS_bearing(fromPosition, point);
    // Mode 1 forces the quick estimate, mode 0 uses it for a moving player who must turn more than
    // 75 degrees, and mode 2 always takes the full one.
    bool quick = mode == 1;
    if (mode == 0 && player->body.speed > 1.6f &&
        std::fabs(GEOM_wrapTurns(runner.travelHeading - heading)) > 0.2083f)
        quick = true;
    return quick ? PLAYER_estimateReachTimeQuick(runner, rest, heading, topSpeed)
                 : PLAYER_estimateReachTime(runner, rest, heading, topSpeed);
}

// Narrows later work to opponents within two thirds of the lane's length: for a 900 pass, 600 from
// the line, or from its end point when they are not beside the line. All 11 flags are written,
// false for an empty slot.
void PASS_markLaneOpponents(const MatchPlayer* passer, const Vector3& from, const Vector3& to,
                            bool relevant[11]) {
    const float limit = 2.0f / 3.0f * PASS_planarDistance(from, to);
    for (int i = 0; i < 11; ++i) {
        relevant[i] = false;
        const MatchPlayer* o = TEAM_playerAt(pevd::opponentSide(passer), i);
        if (!o) continue;
        float t = 0.0f, d = 0.0f;
        GEOM_projectOnLine(from, to, o->body.position, &t, &d);
        if (t >= 0.0f && t <= 1.0f)
            relevant[i] = d <= limit;
        else
            relevant[i] = PASS_planarDistance(o->body.position, to) <= limit;
    }
}

void PASS_predictOpponents(int side, Vector3 out[11], float ticks, bool withStop) {
    for (int i = 0; i < 11; ++i) {
        const MatchPlayer* o = TEAM_playerAt(side, i);
        if (!o) {
            // An empty slot gets the origin, which is not a real position; readers must skip it,
            // as the relevance flags make them do.
            out[i] = Vector3{};
            continue;
        }
        const float v = o->body.speed;
        const float run = withStop ? v * (ticks + 1.25f * v) : v * ticks;
        out[i] = PASS_pointAt(o->body.position, run, PLAYER_travelHeading(o));
    }
}

// Rates one candidate whose target and kind are already set. Early returns leave usable false and
// the scores unset, so callers must check usable first. The threat array is added to, not cleared,
// so that the caller can total it over all candidates.
void PASS_evaluateTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                         const Vector3& ballStart, PassTargetCandidate* c, bool throughMode,
                         bool poor, const bool relevant[11], const Vector3 predicted[11],
                         float threat[11]) {
    const Vector3& T = c->target;
    const Vector3& R = receiver->body.position;
    const float v = receiver->body.speed;
    const float travel = PLAYER_travelHeading(receiver);
    Vector3 Q = PASS_pointAt(R, v * 8.0f, travel);
    // A target more than a quarter turn off his run means he has to stop first, so he starts from
    // the stopping point instead.
    if (std::fabs(GEOM_wrapTurns(PASS_bearing(Q, T) - travel)) > 0.25f)
        Q = PASS_pointAt(R, v * (1.25f * v + 8.0f), travel);
    const float facingOff = std::fabs(GEOM_wrapTurns(PASS_bearing(R, T) - receiver->body.facing));
    const float ballSpread =
        std::fabs(GEOM_wrapTurns(PASS_bearing(ballStart, Q) - PASS_bearing(ballStart, T)));
    const float L = PASS_planarDistance(Q, T);
    const float H = PASS_bearing(Q, T);
    const InterceptRunner runner = PLAYER_interceptRunner(receiver);
    float rt;
    // The detailed run time is kept for through passes to a receiver free of a clip and facing
    // within 120 degrees of the target.
    if (throughMode && receiver->body.clipRemaining <= 0.0f && facingOff <= 1.0f / 3.0f)
        rt = PASS_estimateRunTime(receiver, L, H, 9.0f, 8.0f);
    else
        rt = PLAYER_estimateReachTimeQuick(runner, L, H, 9.0f);
    rt += 2.0f;
    // He would overrun the target before stopping, so the time is at least that of braking from v
    // and regaining 8.5 at 0.4 a tick: v = 6 gives 36.25.
    if (1.25f * v * v > L) rt = std::max(rt, (v + 8.5f) * 2.5f);
    c->receiverTime = rt;
    c->usable = false;
    const float FT = PASS_estimateFlightTime(passer, ballStart, T, c->kind, poor);
    const float FTslow = PASS_estimateSlowFlightTime(passer, ballStart, T, c->kind, poor);
    // Even at a pace of 3 he beats the quick ball here. If the ball passes closer to him than the
    // distance it still has to roll, he would meet it earlier on its path, so the point is
    // dropped.
    if (!throughMode && PLAYER_estimateReachTimeQuick(runner, L, H, 3.0f) < FT) {
        float t = 0.0f, d = 0.0f;
        GEOM_projectOnLine(ballStart, T, Q, &t, &d);
        const float rest = PASS_planarDistance(ballStart, T) * (1.0f - t);
        if (t < 1.0f && rest > 48.0f && d < rest) return;
    }
    // He cannot reach the point before even the slow ball does.
    if (rt >= FTslow) return;
    // The ball is assumed to be weighted to arrive with him, so opponents race against the later
    // of the two times.
    const float AT = std::max(FT, rt);
    c->usable = true;
    c->open = c->intercept = c->contest = 1.0f;
    const float sign = TEAM_attackSign(TEAM_of(receiver));
    const int opp = pevd::opponentSide(receiver);
    bool threatened = false;
    for (int i = 0; i < 11; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        if (!o || !relevant[i]) continue;
        const Vector3& P = predicted[i];
        const float ex = std::fabs(P.x - T.x), ez = std::fabs(P.z - T.z);
        const float margin = PASS_estimateOpponentTime(o, T, 9.0f, 2, P, int(AT)) - AT;
        const float score = margin < -30.0f  ? 0.0f
                            : margin > 20.0f ? 1.0f
                                             : 1.0f - (20.0f - margin) * 0.02f;
        c->intercept = std::min(c->intercept, score);
        if (sign > 0.0f ? P.z > T.z : P.z < T.z)
            c->open -= PASS_openPenalty(ex, ez, 128.0f, 192.0f, 192.0f, 288.0f);
        float t = 0.0f, d = 0.0f;
        GEOM_projectOnLine(ballStart, T, P, &t, &d);
        // Looks a tenth of the length past the target, so an opponent just behind it still counts.
        if (t >= 0.0f && t <= 1.1f) {
            const Vector3 C{ballStart.x + t * (T.x - ballStart.x), 0.0f,
                            ballStart.z + t * (T.z - ballStart.z)};
            // The 2 extra ticks favour the passer slightly; an opponent level with the ball after
            // them scores 0.5.
            const float z = PASS_rampScore(
                t * AT, PASS_estimateOpponentTime(o, C, 9.0f, 2, P, int(t * AT)) + 2.0f, 10.0f,
                10.0f);
            c->contest = std::min(c->contest, z);
            threat[i] += 1.0f - z;
            // An opponent at a smaller angle from the ball's line than the receiver himself stands
            // between the two as seen from the ball.
            if (std::fabs(GEOM_wrapTurns(PASS_bearing(ballStart, P) - PASS_bearing(ballStart, T))) <
                ballSpread)
                threatened = true;
        }
    }
    if (!throughMode && threatened) {
        c->open *= 0.9f;
        c->intercept *= 0.9f;
        c->contest *= 0.9f;
    }
    // Several close opponents can push open below 0: three in the inner box leave -0.5.
    c->open = std::max(c->open, 0.0f);
    c->intercept = std::max(c->intercept, 0.0f);
    c->contest = std::max(c->contest, 0.0f);
    const PitchGeometry& f = FIELD_get();
    if (!throughMode) {
        // Rewards ground gained towards goal: no gain scores 0.5, 800 forward 1 and 800 back 0.
        c->position = std::clamp((sign * (T.z - Q.z) + 800.0f) / 1600.0f, 0.0f, 1.0f);
    } else {
        const float g = std::fabs(GEOM_wrapTurns(
            PASS_bearing(R, T) - PASS_bearing(T, Vector3{0.0f, 0.0f, sign * f.halfLength})));
        const float goalAim = g < 1.0f / 6.0f ? 1.0f - 6.0f * g : 0.0f;
        const float gap = std::fabs((f.halfLength - 576.0f) - std::fabs(T.z));
        const float depth = gap < 864.0f ? 1.0f - gap / 864.0f : 0.0f;
        const Vector3& pp = passer->body.position;
        // The goal angle is dropped only for a ball down one flank, with passer and receiver on
        // the same side of the pitch and the receiver wide in the attacking third.
        const bool sameSide = (pp.x >= 0.0f) == (R.x >= 0.0f);
        if (sameSide && std::fabs(R.x) > f.halfWidth - 960.0f &&
            PLAYER_isInAttackingThird(receiver))
            c->position = depth;
        else
            c->position = (depth + goalAim) / 2.0f;
    }
}

// Weighs the four scores by kind of pass; higher is better, but totals of different kinds are not
// on one scale.
float PASS_scoreTarget(const PassTargetCandidate& c, int kind, bool poor) {
    const float p = c.position, q = c.intercept, s = c.contest, r = c.open;
    // A poor pass seeks a contest score near 0.3 instead of the highest: 0.3 earns 1, while an
    // uncontested 1.0 earns only 0.3.
    const float near = 1.0f - std::fabs(s - 0.3f);
    switch (kind) {
    case PASSTARGET_BACKWARD:
        return poor ? near + 0.3f * p + 0.2f * q : s + 0.1f * p + 0.2f * q;
    case PASSTARGET_DIAGONAL:
        return poor ? near + 0.2f * p + 0.4f * q : 0.15f * p + 0.4f * s + 0.25f * q;
    case PASSTARGET_FORWARD:
        return poor ? 0.1f * (q + r) + near + 0.4f * p : 0.3f * p + 0.7f * s + 0.4f * q;
    case PASSTARGET_THROUGH:
        return poor ? 0.2f * (p + q) + near + 0.3f * r : 0.2f * (p + q) + 0.4f * s + 0.3f * r;
    default:
        return 0.0f;
    }
}

// Decides whether a pass should go astray. The order of the tests matters: a run of two one-touch
// passes with the ball loose makes it poor before any exemption is looked at, and the exemptions
// come before the chance.
bool PASS_isPoorPass(const MatchPlayer* passer, const MatchPlayer* receiver) {
    if (!passer || !receiver) return false;
    const bool loose = BALL_get().owner == nullptr;
    if (loose && PassHistory::countOneTouchRun(passer->side, 300) >= 2) return true;
    const Vector3& rp = receiver->body.position;
    const float sign = TEAM_attackSign(TEAM_of(receiver));
    if (sign * rp.z > 0.0f && FIELD_isInPenaltyArea(rp)) return false;
    const Vector3& pp = passer->body.position;
    const float d = PASS_planarDistance(pp, rp);
    if (d < 960.0f && std::fabs(GEOM_wrapTurns(PASS_bearing(pp, rp) - passer->body.facing)) < 0.25f)
        return false;
    if (d < 480.0f) return false;
    const SettingsDatabase& db = SettingsDatabase::Instance();
    const int passing = PLAYER_getAttribute(passer, ATTR_PASSING, false);
    if (passing > db.GetInt("ATTRIBUTE_EX")) return false;
    // The chance tops out at 60: 20, doubled for a loose ball outside the own third, plus 20 after
    // a single one-touch pass.
    int chance = passing <= db.GetInt("ATTRIBUTE_GOOD") ? 20 : 10;
    if (loose && !PLAYER_isInOwnThird(passer)) {
        chance *= 2;
        if (PassHistory::countOneTouchRun(passer->side, 300) == 1) chance += 20;
    }
    // No random number is drawn, so repeated calls in one tick agree. Id 1234 at tick 500 rolls
    // 34, which is poor at a chance of 40 but not at 20. A negative remainder is moved into 0 to
    // 99.
    const int64_t roll = (int64_t(passer->playerId) + MATCH_state().tick) % 100;
    return (roll < 0 ? roll + 100 : roll) < chance;
}

// Draws a random number once past the first test, so two calls for the same pass can disagree;
// take the result once and pass it on.
bool PASS_rollCpuPoorPass(const MatchPlayer* passer) {
    if (!passer || passer->controller || passer->role == 0) return false;
    int chance = DIFFICULTY_getValue(2, passer->side == 1 ? 1 : 0);
    if (PLAYER_getAttributeClass(passer, ATTR_PASSING) == ATTRCLASS_EXCELLENT) chance -= 30;
    return int(GAMERAND_range(0, 100)) < chance;
}

// Tick -1 marks an unused entry, and countOneTouchRun stops at it.
void PassHistory::reset() {
    pevd::g_history.head = 0;
    for (PassHistoryEntry& e : pevd::g_history.entries)
        e = PassHistoryEntry{0, 0, -1, 0, false};
}

const PassHistory& PassHistory::get() {
    return pevd::g_history;
}

void PassHistory::add(const MatchPlayer* kicker, int kind) {
    if (!kicker) return;
    PassHistory& h = pevd::g_history;
    // The kicker's control count is read here, so it must still describe the touches before this
    // kick. A count of 0 or less marks a one-touch pass.
    h.entries[h.head] = PassHistoryEntry{kicker->rosterIndex, kicker->side, MATCH_state().tick,
                                         kind, PLAYER_getBallControlCount(kicker) <= 0};
    h.head = (h.head + 1) % 32;
}

int PassHistory::countOneTouchRun(int side, int windowTicks) {
    const PassHistory& h = pevd::g_history;
    const int now = MATCH_state().tick;
    int count = 0;
    // Walks back from the newest entry, since head is the next slot to write. The first pass that
    // is too old, of kind 0, by the other side or not one-touch ends the run; an age of exactly
    // windowTicks still counts.
    for (int k = 1; k < 32; ++k) {
        const PassHistoryEntry& e = h.entries[(h.head - k + 32) % 32];
        if (e.tick == -1 || e.kind == 0 || now - e.tick > windowTicks || !e.oneTouch ||
            e.side != side)
            break;
        ++count;
    }
    return count;
}

} // namespace AI
