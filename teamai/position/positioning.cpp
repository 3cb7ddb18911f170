#include "teamai/position/positioning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "anim/locomotion_maths.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/ai_geometry.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu_team.h"
#include "teamai/formation_index.h"
#include "teamai/position/auto_switch.h"
#include "teamai/position/run_helpers.h"
#include "teamai/reach/reach.h"
#include "teamai/role_assignment.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"

namespace positioning_detail {

using AI::MatchPlayer;
using AI::TeamRecord;

struct OffBallPace {
    float ballDistance;  // farther than this from the ball he is away from the play (0: never)
    float standDistance; // a nearer target is not chased (at ballDistance; widens with distance)
    float walkDistance;  // a nearer target is walked to
    int transitionTicks; // for this long after the ball changes sides its losers keep their pace
};

struct State {
    float defensiveDepth;
    float midfieldDepth;
    float gap;
    float offsideLine;
    int aheadCount;
    int opponentCount;
    bool teammatePressure;
    float autoSwitchScale;
    AI::PressSettings press;
    // The half the ball was in at the last step (-1 at negative z, +1 positive, 0 not yet seen)
    // and the tick it last crossed into the other.
    int ballHalf;
    int halfwayCrossTick;
    OffBallPace offBall;
};
State g_state;

float fwd(const TeamRecord& team, float z) {
    return AI::TEAM_attackSign(team) * z;
}
int lineOf(const MatchPlayer* p) {
    return AI::ROLE_line(p->role);
}
bool keeperHolds() {
    const AI::BallState& ball = AI::BALL_get();
    return ball.owner && ball.owner->role == 0 && (ball.flags & AI::BALLF_HELD);
}
// A ball slower than this (units per step along the ground) with nobody on it is lying loose.
constexpr float kLyingBallSpeed = 0.5f;
// A player away from the play (far from the ball, no task, no marking, his side settled in
// attack or defence) keeps his place at a walk: a target drifting with the ball or with its
// variety is not chased at a jog. The bands widen with his distance from the ball, and a target
// far beyond them still gets the line's own speed so that he is never left out of his shape.
// Only the side that has just lost the ball keeps the line's pace for a while (ticks < 0 while it
// defends): it must be back in shape before the ball comes forward. The side that won it loses
// nothing by moving up at its off-ball pace, and every touch that turns the shape round (a
// deflection, a challenge: over a thousand a match) would otherwise set its men far from the
// play running to the attacking shape each time.
float offBallSpeed(const OffBallPace& k, const MatchPlayer* p, float toTarget, float toBall,
                   int ticks, float speed) {
    if (!(k.ballDistance > 0.0f) || toBall <= k.ballDistance) return speed;
    if (p->marking || p->positioning.steppingUp || p->positioning.task != 0) return speed;
    if ((ticks < 0 && -ticks < k.transitionTicks) || keeperHolds()) return speed;
    // A ball lying loose is everyone's business: with nobody walking up to it, it could lie there
    // for many seconds while the nearest men keep their places.
    const AI::BallState& ball = AI::BALL_get();
    if (!ball.owner && !ball.holder &&
        ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z <
            kLyingBallSpeed * kLyingBallSpeed)
        return speed;
    const float far = std::min(toBall / k.ballDistance, 2.0f);
    if (toTarget < k.standDistance * far) return 0.0f;
    if (toTarget < k.walkDistance * far) return std::min(speed, 1.5f);
    if (toTarget < 2.0f * k.walkDistance * far) return std::min(speed, 3.0f);
    return speed;
}

// Roster indices 1..count-1 of a side (the outfield players of the formation).
template <typename F> void eachOutfield(int side, F f) {
    for (int i = 1; i < AI::MATCH_team(side).count; ++i)
        if (MatchPlayer* p = AI::TEAM_playerAt(side, i)) f(p);
}

// A value in +-span/2 from the low 16 bits of a word.
float spread(uint32_t word, float span) {
    return (float(word & 0xFFFFu) / 65535.0f - 0.5f) * span;
}

// A new variety for one player from three words: a place a few metres about his shape target,
// and his pace.
void newJitter(MatchPlayer* p, uint32_t a, uint32_t b, uint32_t c) {
    float sx = 256.0f, sz = 384.0f;
    switch (lineOf(p)) {
    case 2:
        sx = 512.0f, sz = 512.0f;
        break;
    case 3:
        sx = 640.0f, sz = 512.0f;
        break;
    default:
        break;
    }
    p->positioning.jitter.x = spread(a, sx);
    p->positioning.jitter.y = 0.0f;
    p->positioning.jitter.z = spread(b, sz);
    p->positioning.jitterFactor = 1.0f + spread(c, 0.1f);
}

// A word mixed from two (the finaliser of a well-known 32-bit hash).
uint32_t mixWords(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ b;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

void drawJitter() {
    const int side = int(GAMERAND_next() & 1u);
    const int count = AI::MATCH_team(side).count;
    if (count <= 0) return;
    MatchPlayer* p = AI::TEAM_playerAt(side, int(GAMERAND_next() % uint32_t(count)));
    if (!p) return;
    const uint32_t a = GAMERAND_next(), b = GAMERAND_next(), c = GAMERAND_next();
    newJitter(p, a, b, c);
}

// A man off the ball who has reached his place is given a new one about it every few seconds
// (each on his own beat): the shape moves only with the ball, and while it stayed in one corner
// for half a minute, men far from it stood still on the spot.
constexpr float kPlaceReached = 48.0f;
constexpr int kReplaceTicks = 200;

// The marking target of a marker on his attacker: goal side of him, led by their relative motion,
// never beyond the ball towards the marker's own goal.
void markTarget(MatchPlayer* marker, const MatchPlayer* attacker) {
    static constexpr float kDistance[4] = {160.0f, 128.0f, 112.0f, 96.0f};
    static constexpr float kLead[4] = {20.0f, 30.0f, 40.0f, 50.0f};
    const int k = std::clamp(AI::PLAYER_getAttributeClass(marker, AI::ATTR_MARKING), 0, 3);
    const Vector3 va = AI::PLAYER_velocity(attacker), vm = AI::PLAYER_velocity(marker);
    const float vx = va.x - vm.x, vz = va.z - vm.z;
    const float s = -AI::TEAM_attackSign(AI::TEAM_of(marker)); // towards his own goal
    const Vector3& a = attacker->body.position;
    Vector3& t = marker->positioning.target;
    t.x = 0.8f * a.x + kLead[k] * vx;
    t.y = a.y;
    t.z = a.z + s * kDistance[k] + kLead[k] * vz;
    const float hl = AI::FIELD_get().halfLength;
    const float bz = AI::BALL_get().position.z;
    if (s * bz > s * t.z) t.z = std::clamp(bz, -(hl - 288.0f), hl - 288.0f);
}

// The marking link of a pair ends when the attacker is no longer a danger to be marked: he has
// left his attacking third, he touched the ball last, his side lost the ball's initiative (the
// marker's side now attacks), or the marker is busy elsewhere (out of the in-play state, given a
// task, stepping up).
bool linkStillHolds(const MatchPlayer* marker, const MatchPlayer* attacker, int defendingSide) {
    if (marker->side != defendingSide || attacker->side == defendingSide) return false;
    if (!AI::PLAYER_isInAttackingThird(attacker)) return false;
    if (AI::BALL_get().lastToucher == attacker) return false;
    if (marker->state != 3 || marker->positioning.task != 0 || marker->positioning.steppingUp)
        return false;
    return !marker->offPitch && !attacker->offPitch;
}

bool swappable(const MatchPlayer* p) {
    return p && p->role != 0 && p->swapPartner;
}

void swapBack(MatchPlayer* p, bool attackingSide) {
    if (!swappable(p)) return;
    MatchPlayer* q = p->swapPartner;
    const bool applies = lineOf(p) == 1 ? attackingSide : !attackingSide;
    if (!applies) return;
    const Vector3& ball = AI::BALL_get().position;
    if (AI::GEOM_groundDistance(p->body.position, ball) >= 800.0f &&
        AI::GEOM_groundDistance(q->body.position, ball) >= 800.0f)
        AI::TEAM_swapRoles(p, q);
}

void carrierSwap(MatchPlayer* p) {
    MatchPlayer* owner = AI::BALL_get().owner;
    if (!owner || owner == p || owner->side != p->side || owner->role == 0) return;
    if (lineOf(p) == 1 || lineOf(owner) == 1) return;
    const Vector3& mine = p->positioning.shapeTarget;
    const Vector3& his = owner->positioning.shapeTarget;
    const float ownerToMine = AI::GEOM_groundDistance(owner->body.position, mine);
    if (!(ownerToMine < 400.0f)) return;
    if (AI::GEOM_groundDistance(p->body.position, mine) < 400.0f) return;
    if (AI::GEOM_groundDistance(owner->body.position, his) < ownerToMine + 80.0f) return;
    if (AI::GEOM_groundDistance(owner->body.position, his) -
            AI::GEOM_groundDistance(p->body.position, his) <
        320.0f)
        return;
    const int dl = std::abs(lineOf(p) - lineOf(owner));
    const int dn = std::abs(AI::ROLE_lane(p->role) - AI::ROLE_lane(owner->role));
    if (dl + 2 * dn < 3) AI::TEAM_swapRoles(owner, p);
}

void fullBackSwap(MatchPlayer* p) {
    if (p->role != 4 && p->role != 6) return;
    const Vector3& shape = p->positioning.shapeTarget;
    const float away = AI::GEOM_groundDistance(p->body.position, shape);
    if (!(away > 240.0f)) return;
    if (!(AI::GEOM_groundDistance(AI::BALL_get().position, shape) < 2.0f * away)) return;
    const int partnerRole = p->role == 4 ? 3 : 7;
    for (int i = 1; i < AI::MATCH_team(p->side).count; ++i) {
        MatchPlayer* q = AI::TEAM_playerAt(p->side, i);
        if (!q || q == p || q->role != partnerRole) continue;
        if (AI::GEOM_groundDistance(q->body.position, shape) < away - 80.0f)
            AI::TEAM_swapRoles(p, q);
        return;
    }
}

} // namespace positioning_detail

namespace AI {

namespace pd = positioning_detail;

void POSITIONING_init() {
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
            if (MatchPlayer* p = TEAM_record(side, i)) {
                p->positioning = PlayerPositioning{};
                p->positioning.jitterFactor = 1.0f;
                p->markedBy = p->marking = nullptr;
                p->pressCost = 0.0f;
            }
    pd::g_state = pd::State{};
    const SettingsDatabase& s = SettingsDatabase::Instance();
    pd::g_state.autoSwitchScale = s.GetFloat("AUTO_SWITCH_SCALE");
    PressSettings& f = pd::g_state.press;
    f.lead = s.GetFloat("FBI_LEAD");
    f.speedFactor = s.GetFloat("FBI_SPEEDFACTOR");
    f.hysteresisSeconds = s.GetFloat("FBI_HYSTERESIS_SECONDS");
    f.lineBonusMultiplier = s.GetFloat("FBI_LINE_BONUS_MULTIPLIER");
    static const char* const kLine[3] = {"DEF", "MID", "FWD"};
    for (int i = 0; i < 3; ++i) {
        char key[40];
        std::snprintf(key, sizeof key, "FBI_%s_BONUS_MAX", kLine[i]);
        f.bonusMax[i] = s.GetFloat(key);
        std::snprintf(key, sizeof key, "FBI_%s_BONUS_LINE", kLine[i]);
        f.bonusLine[i] = s.GetFloat(key);
        std::snprintf(key, sizeof key, "FBI_%s_BONUS_RANGE", kLine[i]);
        f.bonusRange[i] = s.GetFloat(key);
    }
    f.anglePenaltySeconds = s.GetFloat("FBI_ANGLE_PENALTY_SECONDS");
    f.secondMarkerThreshold = s.GetFloat("FBI_SECOND_MARKER_THRESHOLD");
    pd::OffBallPace& o = pd::g_state.offBall;
    o.ballDistance = s.GetFloat("OFFBALL_DISTANCE");
    o.standDistance = s.GetFloat("OFFBALL_STAND_DISTANCE");
    o.walkDistance = s.GetFloat("OFFBALL_WALK_DISTANCE");
    o.transitionTicks = s.GetInt("OFFBALL_TRANSITION_TICKS");
    CONTROL_resetSwitching();
}

float POSITIONING_defensiveDepth() {
    return pd::g_state.defensiveDepth;
}
float POSITIONING_midfieldDepth() {
    return pd::g_state.midfieldDepth;
}
bool POSITIONING_teammatePressure() {
    return pd::g_state.teammatePressure;
}
const PressSettings& POSITIONING_pressSettings() {
    return pd::g_state.press;
}
float POSITIONING_autoSwitchScale() {
    return pd::g_state.autoSwitchScale;
}
int TACTICS_lastHalfwayCrossTick() {
    return pd::g_state.halfwayCrossTick;
}
int POSITIONING_getAheadCount() {
    return pd::g_state.aheadCount;
}
int POSITIONING_getOpponentCount() {
    return pd::g_state.opponentCount;
}

float POSITIONING_lineDepth(const TeamRecord& team, int line) {
    float sum = 0.0f, weight = 0.0f;
    for (int i = 0; i < team.count; ++i) {
        const MatchPlayer* p = team.players[i];
        if (!p || ROLE_line(p->role) != line) continue;
        const int lane = ROLE_lane(p->role);
        const float w = (line == 1 && lane >= 1 && lane <= 3) ? 2.0f : 1.0f;
        sum += w * p->body.position.z;
        weight += w;
    }
    return weight > 0.0f ? pd::fwd(team, sum / weight) : 0.0f;
}

void POSITIONING_countAhead(int side) {
    const TeamRecord& team = MATCH_team(side);
    const float goal = TEAM_attackSign(team) * FIELD_get().halfLength;
    const float d = std::fabs(BALL_get().position.z - goal) - 320.0f;
    const auto count = [&](int s) {
        int n = 0;
        pd::eachOutfield(s, [&](MatchPlayer* p) {
            if (std::fabs(p->body.position.z - goal) < d) ++n;
        });
        return n;
    };
    pd::g_state.aheadCount = count(side);
    pd::g_state.opponentCount = count(1 - side);
}

void POSITIONING_copyShapeTargets(int side) {
    const Vector3* shape = FORMATION_shapePositions(side);
    if (!shape) return;
    pd::eachOutfield(side, [&](MatchPlayer* p) {
        if (p->formationSlot >= 0 && p->formationSlot < 11)
            p->positioning.shapeTarget = shape[p->formationSlot];
    });
}

void POSITIONING_keepOnside(int side, float line) {
    const TeamRecord& team = MATCH_team(side);
    const float sign = TEAM_attackSign(team);
    pd::eachOutfield(side, [&](MatchPlayer* p) {
        if (!(sign * p->body.position.z > 0.0f)) return;
        if (sign * p->positioning.target.z > sign * line)
            p->positioning.target.z = line - sign * 32.0f;
    });
}

void POSITIONING_releaseMarking(MatchPlayer* player) {
    if (!player) return;
    if (player->marking) {
        if (player->marking->markedBy == player) player->marking->markedBy = nullptr;
        player->marking = nullptr;
    }
    if (player->markedBy) {
        if (player->markedBy->marking == player) player->markedBy->marking = nullptr;
        player->markedBy = nullptr;
    }
}

void POSITIONING_assignMarkers(int side) {
    const int a = 1 - side;
    const TeamRecord& defenders = MATCH_team(side);
    const float hl = FIELD_get().halfLength;
    const MatchPlayer* toucher = BALL_get().lastToucher;
    // Links whose reason has gone are released; the rest follow their attacker.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
            MatchPlayer* m = TEAM_record(s, i);
            if (!m || !m->marking) continue;
            if (pd::linkStillHolds(m, m->marking, side))
                pd::markTarget(m, m->marking);
            else
                POSITIONING_releaseMarking(m);
        }
    MatchPlayer* attackers[TEAM_MAX_PLAYERS];
    float danger[TEAM_MAX_PLAYERS];
    int n = 0;
    pd::eachOutfield(a, [&](MatchPlayer* p) {
        if (p == toucher || p->markedBy) return;
        if (!PLAYER_isInAttackingThird(p)) return;
        const float gz = hl - std::fabs(p->body.position.z);
        attackers[n] = p;
        danger[n] = 2.0f * gz * gz + p->body.position.x * p->body.position.x;
        ++n;
    });
    // Most dangerous first (stable: roster order on ties).
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && danger[j] < danger[j - 1]; --j) {
            std::swap(danger[j], danger[j - 1]);
            std::swap(attackers[j], attackers[j - 1]);
        }
    for (int k = 0; k < n; ++k) {
        MatchPlayer* attacker = attackers[k];
        const float az = std::fabs(attacker->body.position.z);
        MatchPlayer* best = nullptr;
        float bestDistance = 720.0f;
        for (int i = 1; i < defenders.count; ++i) {
            MatchPlayer* m = defenders.players[i];
            if (!m || m->state != 3 || m->positioning.task != 0 || m->marking ||
                m->positioning.steppingUp)
                continue;
            const int line = pd::lineOf(m);
            if (line == 1 && !(az >= hl - 1200.0f)) continue;
            if (line == 2 && !(az <= pd::g_state.midfieldDepth - 80.0f)) continue;
            if (line != 1 && line != 2) continue;
            const float d =
                GEOM_groundDistance(m->positioning.shapeTarget, attacker->body.position);
            if (d < bestDistance) {
                bestDistance = d;
                best = m;
            }
        }
        if (!best) continue;
        pd::markTarget(best, attacker);
        attacker->markedBy = best;
        best->marking = attacker;
    }
}

void POSITIONING_assignPressers() {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    MatchPlayer* carrier = ball.lastToucher;
    if (ms.phase != PHASE_IN_PLAY || !carrier) return;
    const int side = 1 - carrier->side;
    const TeamRecord& team = MATCH_team(side);
    const PressSettings& f = pd::g_state.press;
    const float hl = FIELD_get().halfLength;
    // Where the carrier will be, and his run towards the goal the defenders protect.
    Vector3 P{};
    GEOM_pointAtHeading(&carrier->body.position, carrier->body.speed * f.lead, ball.heading, &P);
    P.y = 0.0f;
    Vector3 v{0.0f - P.x, 0.0f, TEAM_ownGoalZ(team) - P.z};
    const float dist0 = GEOM_setLength(&v, 9.0f);
    const float r = pd::fwd(team, SHAPE_getReference(side).z);
    float weight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        if (!(f.bonusRange[i] > 0.0f)) continue; // no range: the line earns no bonus
        weight[i + 1] = std::max(0.0f, f.bonusMax[i] - std::fabs(r - hl * f.bonusLine[i]) *
                                                           f.bonusMax[i] / (hl * f.bonusRange[i]));
    }
    MatchPlayer* first = nullptr;
    float firstCost = 0.0f;
    for (int i = 1; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (!p) continue;
        const float u = f.speedFactor * dist0 + 9.01f;
        float t = 0.0f, cost = 10000.0f;
        if (POSITIONING_interceptTime(P, p->body.position, v, u, &t)) {
            const int line = std::clamp(pd::lineOf(p), 0, 3);
            const int lane = ROLE_lane(p->role);
            cost = t - (p->positioning.previousTask != 0 ? f.hysteresisSeconds * 50.0f : 0.0f) -
                   f.lineBonusMultiplier * weight[line];
            if (line == 1 && lane >= 1 && lane <= 3 && r > 0.0f) cost += 10000.0f;
        }
        p->pressCost = cost;
        if (!first || cost < firstCost) {
            first = p;
            firstCost = cost;
        }
    }
    if (!first) return;
    first->positioning.task = 1;
    int humans = 0;
    for (int i = 1; i < team.count; ++i) {
        const MatchPlayer* p = team.players[i];
        if (p && p != first && p->controller && p->state == 31) ++humans;
    }
    const bool pressure = pd::g_state.teammatePressure;
    const bool deep = PLAYER_isInAttackingThird(carrier);
    MatchPlayer* second = nullptr;
    float secondCost = 0.0f;
    if (pressure || (deep && humans == 0)) {
        const float firstToBall = GEOM_groundDistance(first->body.position, ball.position);
        for (int i = 1; i < team.count; ++i) {
            MatchPlayer* u = team.players[i];
            if (!u || u == first) continue;
            const float a =
                std::fabs(GEOM_angleBetween(ball.position, first->body.position, u->body.position));
            if (a < 1.0f / 12.0f) continue;
            const float toBall = GEOM_groundDistance(u->body.position, ball.position);
            const float k = 1.0f - 2.0f * a;
            float pen = f.anglePenaltySeconds * 50.0f * k * k * k;
            if (toBall < 240.0f && toBall < firstToBall) pen = 0.0f;
            const float c = pen + u->pressCost;
            if (!second || c < secondCost) {
                second = u;
                secondCost = c;
            }
        }
    }
    float threshold = f.secondMarkerThreshold;
    if (team.humanCount > 0) threshold *= 0.5f;
    if (!first->controller) first->positioning.pressHuman = pressure ? 1 : 0;
    if (second && (pressure || secondCost <= threshold)) {
        if (first->controller && !second->controller)
            second->positioning.pressHuman = pressure ? 1 : 0;
        second->positioning.task = 1;
    }
}

float POSITIONING_lineGap(int side) {
    const TeamRecord& d = MATCH_team(side);
    const MatchPlayer* front = MATCH_team(1 - side).mostAdvanced;
    if (!front) return -100000.0f;
    return -TEAM_attackSign(d) * (front->body.position.z - d.offsideLineZ);
}

void POSITIONING_offsideTrap(int side) {
    const BallState& ball = BALL_get();
    if (!ball.owner || ball.owner->side == side) return;
    const TeamRecord& d = MATCH_team(side);
    const float s = POSITIONING_lineGap(side);
    const float line = d.offsideLineZ;
    if (!(s >= -80.0f && s <= 160.0f)) return;
    if (!(std::fabs(ball.position.z - line) >= 640.0f) || !(std::fabs(ball.position.z) >= 960.0f))
        return;
    if (!(pd::fwd(d, line) < -FIELD_get().length / 6.0f)) return;
    const float stepTo = line + TEAM_attackSign(d) * 320.0f;
    pd::eachOutfield(side, [&](MatchPlayer* p) {
        if (!(std::fabs(p->body.position.z - line) < 64.0f)) return;
        p->positioning.target.x = p->body.position.x;
        p->positioning.target.z = stepTo;
        p->positioning.steppingUp = 1;
    });
}

void POSITIONING_boxDefence(int side) {
    const BallState& ball = BALL_get();
    const MatchPlayer* toucher = ball.lastToucher;
    if (!toucher) return;
    const TeamRecord& d = MATCH_team(side);
    const auto inOwnBox = [&](const Vector3& q) {
        return pd::fwd(d, q.z) < 0.0f && FIELD_isInPenaltyArea(q);
    };
    if (!inOwnBox(toucher->body.position)) return;
    int given = 0;
    pd::eachOutfield(side, [&](MatchPlayer* p) {
        if (given >= 3 || p->marking || p->positioning.task != 0) return;
        if (!(GEOM_groundDistance(p->body.position, ball.position) < 400.0f)) return;
        if (!inOwnBox(p->body.position)) return;
        p->positioning.task = 3;
        ++given;
    });
}

// How far beyond a line a man may stand in play before he runs back on, and his least pace
// then (half a metre; a run).
constexpr float kBackOnSlack = 24.0f;
constexpr float kBackOnSpeed = 7.0f;
// How far inside the line he makes for (a metre and a half).
constexpr float kBackOnStride = 80.0f;

void POSITIONING_movePlayer(MatchPlayer* p, int ticks) {
    PlayerPositioning& ai = p->positioning;
    const TeamRecord& team = TEAM_of(p);
    const PitchGeometry& field = FIELD_get();
    const float hl = field.halfLength;
    const Vector3& ball = BALL_get().position;
    const Vector3& pos = p->body.position;
    Vector3 T = ai.target;
    // 1. Variety, never near his own goal: none within 720 of it, full beyond 2160.
    if (!p->marking && !ai.steppingUp) {
        const float g = pd::fwd(team, pos.z) + hl;
        const float f = g < 720.0f ? 0.0f : std::min((g - 720.0f) / 1440.0f, 1.0f);
        T.x += f * ai.jitter.x;
        T.z += f * ai.jitter.z;
    }
    // 2. Measures.
    RunMeasures m{};
    m.dT = GEOM_groundDistance(pos, T);
    if (!p->marking && !ai.steppingUp && ai.task == 0 && m.dT < pd::kPlaceReached &&
        (MATCH_state().tick + 37 * (p->side * 11 + p->index)) % pd::kReplaceTicks == 0) {
        // Its own words, from the tick and the man: the match's generator is left as it was.
        const uint32_t w =
            pd::mixWords(uint32_t(MATCH_state().tick), uint32_t(p->side * 11 + p->index));
        pd::newJitter(p, w, pd::mixWords(w, 1u), pd::mixWords(w, 2u));
    }
    const float forward = TEAM_attackSign(team) > 0.0f ? 0.0f : 0.5f;
    // Kept for the look point below, which asks for the same heading unless the target moves.
    const Vector3 measuredFrom = pos, measuredTo = T;
    const float headingToTarget = GEOM_headingTo(pos, T);
    m.bearing = std::fabs(MOVE_reduceTurn(headingToTarget - forward));
    m.t = float(ticks);
    m.dB = GEOM_groundDistance(T, ball);
    m.dbz = pd::fwd(team, ball.z) - pd::fwd(team, pos.z);
    m.bz = pd::fwd(team, ball.z);
    m.keeperHolds = pd::keeperHolds();
    m.halfLength = hl;
    m.defendersBetween = pd::g_state.opponentCount;
    // 3. Speed class.
    float speed = 0.0f;
    const int line = pd::lineOf(p);
    if (p->marking) {
        speed = m.dT < 32.0f    ? 1.5f
                : m.dT < 80.0f  ? 3.0f
                : m.dT < 160.0f ? 7.0f
                : m.dT < 320.0f ? 8.0f
                                : 9.0f;
    } else if (line == 0) {
        speed = 7.0f;
    } else if (line == 1) {
        speed = POSITIONING_defenderSpeed(m);
    } else if (line == 2) {
        m.offsideMargin = PLAYER_getOffsideMargin(p);
        speed = POSITIONING_midfielderSpeed(m);
    } else {
        m.offsideMargin = PLAYER_getOffsideMargin(p);
        m.longBall = CPUTEAM_getStyle(p->side) == 0;
        speed = POSITIONING_attackerSpeed(m);
    }
    // The line and gap rules hold the back line together; a marker follows his attacker instead.
    if (line == 1 && ticks < 0 && !p->marking) {
        const float y = pd::fwd(team, pos.z);
        const float L = pd::g_state.defensiveDepth;
        if (y < L - 128.0f) {
            speed *= 0.85f;
        } else if (y > L + 128.0f) {
            speed *= 1.1f;
        }
        if (!(y > L + 128.0f) && y < 0.0f && m.dT < 960.0f) {
            if (pd::g_state.gap > 1200.0f)
                speed = std::min(speed, 3.0f);
            else if (pd::g_state.gap > 864.0f)
                speed = std::min(speed, 4.5f);
        }
        speed = std::min(speed, 9.0f);
    }
    speed = pd::offBallSpeed(pd::g_state.offBall, p, m.dT, GEOM_groundDistance(pos, ball), ticks,
                             speed);
    // 4. Clear of the ball carrier's path.
    const MatchPlayer* toucher = BALL_get().lastToucher;
    if (toucher && toucher->side == p->side) POSITIONING_passLeadAdjust(p, &T, &speed);
    // 5. Look-turn rate and 6. look point.
    ai.turnRate = speed > 7.0f ? 0.4f : (m.dB > 1440.0f ? 0.08f : 0.24f);
    ai.lookPoint = ball;
    if (m.dB > 1280.0f || speed > 4.5f) {
        const float k = speed > 7.5f ? 0.0625f : (speed > 4.5f ? 0.125f : 0.5f);
        // The same points give the same bits (compared as bits: a zero's sign turns the heading).
        const bool samePoints =
            std::bit_cast<uint32_t>(T.x) == std::bit_cast<uint32_t>(measuredTo.x) &&
            std::bit_cast<uint32_t>(T.z) == std::bit_cast<uint32_t>(measuredTo.z) &&
            std::bit_cast<uint32_t>(pos.x) == std::bit_cast<uint32_t>(measuredFrom.x) &&
            std::bit_cast<uint32_t>(pos.z) == std::bit_cast<uint32_t>(measuredFrom.z);
        const float toTarget = samePoints ? headingToTarget : GEOM_headingTo(pos, T);
        const float h = MATH_turnToward(toTarget, GEOM_headingTo(pos, ball), k);
        GEOM_pointAtHeading(&pos, 480.0f, h, &ai.lookPoint);
    }
    // 7. Standing still far from play.
    if (speed < 1.5f && m.dT < 16.0f && m.dB > 3200.0f) speed = 0.0f;
    // 8. Settling after the attack changed hands, else the stamina caps.
    static constexpr int kDefendDelay[4] = {0, 8, 8, 100};
    static constexpr int kAttackDelay[4] = {0, 100, 30, 30};
    const int li = std::clamp(line, 0, 3);
    const int delay = ticks <= 0 ? kDefendDelay[li] : kAttackDelay[li];
    if (std::abs(ticks) < delay) {
        speed = std::min(speed, 3.0f);
        ai.turnRate = 0.08f;
    } else if (p->stamina < 0.25f) {
        if (speed > 4.5f && speed <= 7.0f) speed = 4.5f;
    } else if (p->stamina < 0.5f) {
        if (speed > 3.0f && speed <= 4.5f)
            speed = 3.0f;
        else if (speed > 4.5f && speed <= 8.0f)
            speed = 4.5f;
    }
    // 9. A task is done at a jog.
    if (ai.task != 0) speed = 4.5f;
    // A man whom a chase or his own pace carried beyond a touch or goal line while the ball is in
    // play comes back on at once: at a run, straight to the nearest place a stride inside the
    // line. At his off-ball walk, or on a slant towards his place, he stood seconds off the pitch.
    const float beyond = FIELD_distanceBeyondLines(pos);
    if (beyond > kBackOnSlack && MATCH_state().phase == PHASE_IN_PLAY) {
        speed = std::max(speed, kBackOnSpeed);
        const float insideX = field.halfWidth - kBackOnStride;
        const float insideZ = field.halfLength - kBackOnStride;
        T = Vector3{std::clamp(pos.x, -insideX, insideX), 0.0f,
                    std::clamp(pos.z, -insideZ, insideZ)};
    }
    // 10.
    ai.moveTarget = T;
    ai.speed = speed * ai.jitterFactor;
    ai.moved = 1;
}

void TEAM_swapRoles(MatchPlayer* a, MatchPlayer* b) {
    if (!a || !b || a == b || a->role == 0 || b->role == 0) return;
    if (a->swapPartner == b && b->swapPartner == a) {
        a->swapPartner = b->swapPartner = nullptr;
    } else if (a->role == a->assignedRole && b->role == b->assignedRole && !a->swapPartner &&
               !b->swapPartner) {
        a->swapPartner = b;
        b->swapPartner = a;
    } else {
        return;
    }
    std::swap(a->role, b->role);
    std::swap(a->formationSlot, b->formationSlot);
}

void TEAM_undoSwaps(TeamRecord& team) {
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (p && p->swapPartner) TEAM_swapRoles(p, p->swapPartner);
    }
}

void TEAM_updatePositioning() {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    pd::State& st = pd::g_state;
    const int A = SHAPE_getAttackingSide() == 1 ? 1 : 0;
    const int D = 1 - A;
    const int since = ms.tick - SHAPE_getAttackingSideChangeTick();
    const int half = ball.position.z < 0.0f ? -1 : 1;
    if (st.ballHalf != 0 && half != st.ballHalf) st.halfwayCrossTick = ms.tick;
    st.ballHalf = half;
    // 1.
    if (ms.tick % 20 == 0) pd::drawJitter();
    // 2.
    if (MatchPlayer* toucher = ball.lastToucher) {
        CPU_selectTuning(toucher, toucher->side);
        CPU_surveySituation(toucher);
    }
    // 3.
    const TeamRecord& dTeam = MATCH_team(D);
    st.defensiveDepth = POSITIONING_lineDepth(dTeam, 1);
    st.midfieldDepth = POSITIONING_lineDepth(dTeam, 2);
    st.gap = st.midfieldDepth - st.defensiveDepth;
    st.teammatePressure = false;
    pd::eachOutfield(D, [&](MatchPlayer* p) {
        p->positioning.previousTask = p->positioning.task;
        p->positioning.task = 0;
        p->positioning.pressHuman = 0;
        p->positioning.steppingUp = 0;
        if (p->controller && CONTROL_isButton10Held(p)) st.teammatePressure = true;
    });
    // 4. - 5.
    POSITIONING_countAhead(A);
    POSITIONING_copyShapeTargets(A);
    pd::eachOutfield(A, [&](MatchPlayer* p) {
        p->positioning.target = p->positioning.shapeTarget;
        p->positioning.previousTask = p->positioning.task;
        p->positioning.task = 0;
        p->positioning.pressHuman = 0;
        p->positioning.steppingUp = 0;
        pd::swapBack(p, true);
        pd::carrierSwap(p);
    });
    // 6.
    pd::eachOutfield(D, [&](MatchPlayer* p) {
        p->positioning.target = p->positioning.shapeTarget;
        pd::swapBack(p, false);
        if (since > 15) pd::fullBackSwap(p);
    });
    // 7. - 8.
    float line = 0.0f;
    if (TEAM_getOffsideLine(A, &line)) {
        st.offsideLine = line;
        POSITIONING_keepOnside(A, line);
    }
    pd::eachOutfield(A, [&](MatchPlayer* p) { POSITIONING_movePlayer(p, since); });
    // 9. - 12.
    POSITIONING_copyShapeTargets(D);
    if (!pd::keeperHolds() && !(ball.owner && ball.owner->role == 0 && ball.owner->state == 22))
        POSITIONING_assignPressers();
    const TeamSheet* sheet = TEAMSHEET_get();
    if (sheet && sheet->teams[D].tactics[2] != 0) POSITIONING_offsideTrap(D);
    POSITIONING_assignMarkers(D);
    // 13. - 14.
    pd::eachOutfield(D, [&](MatchPlayer* p) { POSITIONING_movePlayer(p, -since); });
    POSITIONING_boxDefence(D);
    // 15.
    if (ms.phase == PHASE_IN_PLAY) {
        MatchPlayer* human = TEAM_findHumanControlled(MATCH_team(D));
        if (human && !CONTROL_isButton10Held(human)) {
            int level = SettingsDatabase::Instance().GetInt(human->side == 0
                                                                ? "OPTIONS/HOME_AUTO_SWITCH_LEVEL"
                                                                : "OPTIONS/AWAY_AUTO_SWITCH_LEVEL");
            if (dTeam.humanCount > 1) level /= dTeam.humanCount;
            if (level > 0)
                CONTROL_autoSwitch(human, true, float(level) * 0.01f * st.autoSwitchScale);
        }
    }
}

} // namespace AI
