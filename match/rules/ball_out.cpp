#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "match/rules/tie_rules.h"
#include "match/rules_interrupt.h"
#include "match/setplay/set_play.h"
#include "system/game_random.h"

namespace ball_out_detail {

using namespace rules_common;

AI::MatchPlayer* g_scorer;
AI::MatchPlayer* g_ownGoal;

AI::MatchState& bms() {
    return AI::MATCH_state();
}

// The restart events 52-55: byte 8 kind, byte 16 side, byte 20 the goal side.
void postRestart(int id, int kind, int side, int goalSide = 0) {
    int32_t payload[8] = {};
    payload[2] = kind;
    payload[4] = side;
    payload[5] = goalSide;
    AI::REF_state().lastOutKind = kind;
    AI::REF_state().lastOutSide = side;
    MatchEventBus::Fire(id, payload);
}

// The side attacking the end (0: the goal at -z).
int sideAttacking(int end) {
    return attackEnd(0) == end ? 0 : 1;
}

// The nearest player of a side to a point.
AI::MatchPlayer* nearestOf(int side, const Vector3& point) {
    AI::MatchPlayer* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < onPitchCount(side); ++i) {
        AI::MatchPlayer* p = onPitchPlayer(side, i);
        if (!p) continue;
        const float d = AI::GEOM_groundDistance(positionOf(p), point);
        if (!best || d < bestDistance) best = p, bestDistance = d;
    }
    return best;
}

// Scorer and own-goal player of a goal for side m.
void attributeGoal(int m) {
    const AI::BallState& ball = AI::BALL_get();
    AI::MatchPlayer* K = ball.lastKicker;
    AI::MatchPlayer* owner = ball.owner;
    AI::MatchPlayer* P2 = ball.ownerBeforeThat;
    const int other = 1 - m;
    const bool parry = ball.launchedByPlayer == 1;
    AI::MatchPlayer* S = nullptr;
    AI::MatchPlayer* O = nullptr;
    if (sideOf(K) == m) S = K;
    if (sideOf(owner) == m) S = owner;
    if (K && sideOf(K) == other && isKeeper(K) && parry) {
        S = ball.lastKickerOfTeam[m];
        if (sideOf(P2) == other) S = O = P2;
    }
    if (sideOf(owner) == other && !(isKeeper(owner) && parry)) S = O = owner;
    if (!S) {
        if (parry && sideOf(P2) == m && ball.lastKickerOfTeam[m]) {
            S = ball.lastKickerOfTeam[m];
        } else {
            O = sideOf(K) == other ? K : nullptr;
            if (sideOf(owner) == other) O = owner;
            if (!O) O = nearestOf(other, ball.restartPoint);
            S = O;
        }
    }
    g_scorer = S;
    g_ownGoal = O;
}

// The spot of a practised free kick: drawn anywhere in the zones of the mode's type (modes 5-10
// and 11-16 each run through the types 1 to 6), at the practising side's attacking end. Without
// such a zone in the table it is given at the edge of that end's penalty area.
Vector3 practiceFreeKickSpot(int mode, int attack) {
    const float toward = attack == 1 ? 1.0f : -1.0f;
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
    AI::SETPLAY_getZoneTypeBounds((mode - 5) % 6 + 1, &x0, &z0, &x1, &z1);
    if (!(z0 <= z1)) return {0.0f, 0.0f, toward * (AI::FIELD_get().penaltyAreaLine - 64.0f)};
    // The right-hand types give their x range negated, so its ends come the other way round.
    const float lowX = std::min(x0, x1), highX = std::max(x0, x1);
    const auto draw = [](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(GAMERAND_range(0, 1024)) / 1024.0f;
    };
    const float x = draw(lowX, highX);
    const float z = draw(z0, z1);
    return {x, 0.0f, toward * z};
}

} // namespace ball_out_detail

namespace AI {

using namespace ball_out_detail;

MatchPlayer* RULES_scorer() {
    return g_scorer;
}

MatchPlayer* RULES_ownGoalPlayer() {
    return g_ownGoal;
}

bool REF_isShotOffTarget() {
    const BallState& ball = BALL_get();
    const PitchGeometry& f = FIELD_get();
    if (std::fabs(ball.position.x) > f.goalHalfWidth + 16.0f) return true;
    if (std::fabs(ball.position.z) > f.halfLength + 48.0f) return true;
    return (ball.position.z > 0.0f && ball.velocity.z < 0.0f) ||
           (ball.position.z < 0.0f && ball.velocity.z > 0.0f);
}

void REF_keepersDropBall() {
    BallState& ball = BALL_get();
    for (int side = 0; side < 2; ++side) {
        MatchPlayer* keeper = MATCH_team(side).goalkeeper;
        if (keeper && ball.owner == keeper && (ball.flags & BALLF_HELD))
            BALL_releaseOwner(keeper, false, true);
    }
}

void RULES_judgeBallOut() {
    MatchState& m = bms();
    BallState& ball = BALL_get();
    const PitchGeometry& f = FIELD_get();
    MatchPlayer* const taker = m.restartTaker;
    m.restartTaker = nullptr;
    g_scorer = g_ownGoal = nullptr;
    // 1. Who is credited with the last touch: the owner, else whoever touched it last (a
    // deflection off a defender or his header over his own line is his touch, not the
    // shooter's), else the previous owner or the last kicker.
    MatchPlayer* C = ball.owner ? ball.owner : ball.lastTouch;
    if (!C) C = ball.previousOwner ? ball.previousOwner : ball.lastKicker;
    // 3. Practice modes.
    if (m.practiceMode == 3 || m.practiceMode == 4) {
        RULES_startPracticeRestart(true);
        return;
    }
    if (m.practiceMode >= 5 && m.practiceMode <= 16) {
        RULES_startSetPieceRestart(true);
        return;
    }
    Vector3 out = ball.restartPoint;
    const float r = ball.radius > 0.0f ? ball.radius : 6.75f;
    // 4. How far beyond each line.
    const float e = std::fabs(out.x) - (r + f.halfWidth);
    const float h = std::fabs(out.z) - (r + f.halfLength);
    const bool inPlay = m.phase == PHASE_IN_PLAY;
    const int shootOut = m.periodKind == PERIOD_KIND_SHOOT_OUT;
    const int cSide = sideOf(C) < 0 ? 0 : sideOf(C);
    // 6. Over the touchline.
    if (e > h) {
        if (inPlay) {
            postRestart(54, RESTART_THROW_IN, 1 - cSide);
        }
        return;
    }
    const int end = out.z > 0.0f ? 1 : 0;
    if (!(ball.flags & BALLF_GOAL)) {
        // 7a. A near miss.
        if (inPlay && !BALLPATH_isGoalPredicted() && !shootOut && std::fabs(out.x) <= 480.0f) {
            const MatchPlayer* shooter =
                ball.lastKicker ? ball.lastKicker : (!ball.owner ? ball.previousOwner : nullptr);
            if (shooter && attackEnd(sideOf(shooter)) == end) {
                int32_t payload[3] = {static_cast<int32_t>((std::fabs(out.x) - 201.408f) / 16.0f),
                                      static_cast<int32_t>((out.y - 136.96f) / 16.0f),
                                      sideOf(shooter)};
                MatchEventBus::Fire(21, payload);
            }
        }
        // 7b. Corner or goal kick.
        if (ownEnd(cSide) == end || m.phase == PHASE_PENALTY)
            postRestart(53, RESTART_CORNER, 1 - cSide);
        else
            postRestart(52, RESTART_GOAL_KICK, 1 - cSide);
        if (m.phase == REFPHASE_PLAY_ON) REF_state().lastOutKind = 18, REF_state().lastOutSide = 2;
        return;
    }
    // 8a. A throw-in thrown straight into a goal is no goal: a goal kick when it went into the
    // opponents' goal, a corner when into the thrower's own.
    if (m.previousPhase == PHASE_THROW_IN && C && C == taker && ball.lastKicker == C &&
        (!ball.lastToucher || ball.lastToucher == C)) {
        int32_t payload[8] = {};
        payload[4] = 1 - cSide;
        MatchEventBus::Fire(131, payload);
        if (ownEnd(cSide) == end)
            postRestart(53, RESTART_CORNER, 1 - cSide);
        else
            postRestart(52, RESTART_GOAL_KICK, 1 - cSide);
        return;
    }
    // 8b. A free kick put straight into the taker's own goal.
    if (m.previousPhase == PHASE_FREE_KICK && taker && ball.previousOwner == taker &&
        sideAttacking(end) != sideOf(taker)) {
        postRestart(53, RESTART_CORNER, sideAttacking(end));
        return;
    }
    // 8c. A goal.
    const int goalSide = shootOut ? ((m.holdFlags & 0x20u) ? 1 : 0) : sideAttacking(end);
    attributeGoal(goalSide);
    RULES_mayInterrupt[0] = RULES_mayInterrupt[1] = 1;
    if (hasHuman(0) || hasHuman(1)) {
        const int k = g_ownGoal ? 1 - sideOf(g_ownGoal) : (g_scorer ? sideOf(g_scorer) : goalSide);
        RULES_mayInterrupt[k] = 1;
        RULES_mayInterrupt[1 - k] = hasHuman(k) ? 0 : 1;
    }
    postRestart(55, 6, 1 - goalSide, goalSide);
    if (m.phase == REFPHASE_PLAY_ON) REF_state().lastOutKind = 18, REF_state().lastOutSide = 2;
}

// The farthest beyond the touchline that a throw-in is taken from.
constexpr float kThrowInBeyondLine = 64.0f;

void RULES_computeRestartSpot(int kind) {
    MatchState& m = bms();
    const BallState& ball = BALL_get();
    const PitchGeometry& f = FIELD_get();
    Vector3 base = ball.restartPoint;
    base.y = 0.0f;
    Vector3 spot = base;
    switch (kind) {
    case RESTART_KICK_OFF:
        spot = f.centreSpot;
        break;
    case RESTART_THROW_IN: {
        // The throw is taken where the ball crossed the line: an out point found farther out (a
        // ball that was seen out late) comes back to the line, and never beyond the goal lines.
        const float x = std::min(std::fabs(base.x) + 32.0f, f.halfWidth + kThrowInBeyondLine);
        spot.x = base.x > 0.0f ? x : -x;
        spot.z = std::clamp(base.z, -f.halfLength, f.halfLength);
        break;
    }
    case RESTART_CORNER:
        FIELD_getCornerSpot(base, &spot);
        break;
    case RESTART_GOAL_KICK:
        FIELD_getGoalKickSpot(base, &spot);
        break;
    case RESTART_PENALTY:
        spot = f.penaltySpots[attackEnd(m.restartSide)];
        break;
    case RESTART_FREE_KICK: {
        const RefereeDecision& d = REF_decision();
        spot = d.position;
        spot.y = 0.0f;
        const int offSide = sideOf(d.offender);
        if (offSide >= 0) {
            const int offAttack = attackEnd(offSide);
            const bool inAttackHalf = offAttack == 1 ? spot.z > 0.0f : spot.z < 0.0f;
            if (inAttackHalf && std::fabs(spot.z) > f.goalAreaLine)
                spot.z = spot.z > 0.0f ? f.goalAreaLine : -f.goalAreaLine;
            // Near the offender's own goal a free kick in a set-play zone is taken from the
            // zone's spot: the set play places its wall and runners around that spot.
            float zoneSpot[3];
            if (!inAttackHalf && SETPLAY_getZoneCentre(&spot.x, zoneSpot)) {
                spot.x = zoneSpot[0];
                spot.z = zoneSpot[2];
            }
        }
        break;
    }
    case RESTART_SHOOT_OUT:
        spot = f.penaltySpots[ownEnd(m.restartSide)];
        break;
    default:
        break;
    }
    m.restartPoint[0] = spot.x;
    m.restartPoint[1] = spot.y;
    m.restartPoint[2] = spot.z;
}

void RULES_startPracticeRestart(bool post) {
    MatchState& m = bms();
    RefereeState& state = REF_state();
    if (state.practiceRestartStarted || (m.practiceMode != 3 && m.practiceMode != 4)) return;
    const int side = hasHuman(1) ? 1 : 0;
    const int end = attackEnd(side);
    const bool ownAtMinusZ = ownEnd(side) == 0;
    const bool plus = m.practiceMode == 3 ? ownAtMinusZ : !ownAtMinusZ;
    BallState& ball = BALL_get();
    ball.restartPoint = {plus ? 1200.0f : -1200.0f, 0.0f, FIELD_goalLineZ(end)};
    m.phaseChangeTick = m.tick;
    if (post) postRestart(53, RESTART_CORNER, side);
    state.practiceRestartStarted = 1;
}

void RULES_startSetPieceRestart(bool post) {
    MatchState& m = bms();
    RefereeState& state = REF_state();
    if (state.practiceRestartStarted || REF_decision().offender || m.practiceMode < 5 ||
        m.practiceMode > 16)
        return;
    const int side = hasHuman(1) ? 1 : 0;
    RefereeDecision& d = REF_decision();
    d.offender = onPitchPlayer(1 - side, 0);
    d.victim = onPitchPlayer(side, 0);
    d.position = practiceFreeKickSpot(m.practiceMode, attackEnd(side));
    // The award that the posted event makes takes the byte from the decision: both carry it.
    d.inSetPlayZone = m.practiceMode >= 11 ? 1 : 0;
    state.freeKickInZone = static_cast<uint8_t>(d.inSetPlayZone);
    state.practiceRestartStarted = 1;
    m.phaseChangeTick = m.tick;
    if (post) {
        FoulReport report = {};
        report.offender = REF_handleOf(d.offender);
        report.victim = REF_handleOf(d.victim);
        report.kind = 1;
        MatchEventBus::Fire(60, &report);
    }
}

void RULES_restartPracticeSetPlay(bool post) {
    MatchState& m = bms();
    if (m.practiceMode < 5 || m.practiceMode > 16) return;
    REF_state().practiceRestartStarted = 0;
    REF_decision().offender = nullptr;
    RULES_startSetPieceRestart(post);
}

} // namespace AI
