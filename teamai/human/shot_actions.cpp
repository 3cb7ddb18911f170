// The shot, lob, cross and clearance actions of human control.
#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/kick_requests.h"
#include "players/player_services.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/human/controller.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/kick_targets.h"
#include "teamai/human/pass_choice.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/pass/regions.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace shot_actions_detail {

int32_t now() {
    return AI::MATCH_state().tick;
}
// The block ends on the stored tick itself: a player blocked until tick 120 is refused at 119 and
// may kick at 120.
bool blocked(const AI::MatchPlayer* p) {
    return now() < AI::HUMAN_playerData(p).kickBlockedUntil;
}
bool receiverIsTaker() {
    const AI::MatchPlayer* r = AI::HUMAN_kickReceiver();
    return r && r == AI::MATCH_state().restartTaker;
}
// Equal serials mean that the current kick is the one last recorded as a pass. Without a known
// receiver the answer is false.
bool passToMate(const AI::MatchPlayer* p) {
    const AI::MatchPlayer* r = AI::HUMAN_kickReceiver();
    return AI::HUMAN_kickSerial() == AI::HUMAN_passSerial() && r && r->side == p->side;
}
Vector3 reference(const AI::MatchPlayer* p) {
    Vector3 q = p->body.position;
    Vector3 contact;
    if (AI::HUMAN_nextContact(&contact)) q = contact;
    return q;
}
// Scales down what a full bar is worth in a lofted kick: a poor long passer gets at most 0.85. A
// class not listed keeps the whole level.
float longBallCap(const AI::MatchPlayer* p) {
    switch (AI::PLAYER_getAttributeClass(p, AI::ATTR_LONG_BALLS)) {
    case AI::ATTRCLASS_POOR:
        return 0.85f;
    case AI::ATTRCLASS_AVERAGE:
        return 0.9f;
    case AI::ATTRCLASS_GOOD:
        return 0.95f;
    default:
        return 1.0f;
    }
}
float curveFor(const AI::MatchPlayer* p, const Vector3& target) {
    const float l =
        GEOM_wrapTurns(p->body.facing - AI::GEOM_headingTo(AI::BALL_get().position, target));
    const float a = std::fabs(l);
    if (a > 22.0f / 360.0f && a < 160.0f / 360.0f) return l < 0.0f ? 0.045f : -0.045f;
    return 0.0f;
}
float crossCurveScale(const AI::MatchPlayer* p, int attribute) {
    const int r = int(GAMERAND_range(0, 60)) - 30;
    // An attribute of 50 with r = 0 gives (0.25 + 0.5) * 1.3 = 0.975; r = -30 lowers that to 0.78.
    return ((float(AI::PLAYER_getAttribute(p, attribute, false)) + float(r)) * 0.005f + 0.5f) *
           1.3f;
}

} // namespace shot_actions_detail

namespace AI {

namespace sad = shot_actions_detail;

bool USERACT_isShotRefused(const MatchPlayer* p) {
    if (sad::receiverIsTaker()) return false;
    const Vector3 q = sad::reference(p);
    const float G = HUMAN_attackedGoalZ(p);
    const bool close = std::fabs(q.x) < 576.0f && std::fabs(q.z - G) < 768.0f;
    const BallState& ball = BALL_get();
    if (ball.owner && ball.owner->side != p->side && !close) return true;
    // From here on a refusal is only a wait, counted in ticks since the last kick. With a lock of
    // 20, a loose ball out of range and an opponent as receiver, the wait is 30; after a recorded
    // pass to another team-mate it is 20 + 5 - 5 = 20.
    int e = USERACT_rekickLock(p);
    const MatchPlayer* r = HUMAN_kickReceiver();
    if (!ball.owner && !(std::fabs(q.x) < 1056.0f && std::fabs(q.z - G) < 1680.0f) && r != p)
        e += r && r->side == p->side ? 5 : 10;
    if (sad::passToMate(p)) e -= 5;
    return HUMAN_flightAge() < e;
}

void USERACT_shoot(MatchPlayer* p, bool early) {
    const float d = CONTROL_passDirection(p);
    if (USERACT_isShotRefused(p) || sad::blocked(p)) return;
    float power = 0.0f;
    if (!early) {
        const float L = POWERBAR_getLevel(p->side);
        const int c = SettingsDatabase::Instance().GetInt("SHOT_POWERUP_RATE") * 85;
        // A rate of 20 gives a spread of 17, so a level of 0.6 becomes about 0.59 to 0.61, and a
        // rate of 0 leaves the level unchanged. The clamp stops a full bar from rising above 1.
        const int spread = c / 100;
        const int r = int(GAMERAND_range(uint32_t(1000 - spread), uint32_t(1000 + spread)));
        power = std::clamp(float(r) * L * 0.001f, 0.0f, 1.0f);
    }
    HUMAN_outlets().requestShot(ShotKickRequest{p, d, power, early ? 1 : 0, 0});
}
// With button 13 down only a fake shot is asked for, and outside the attacking half that does
// nothing. Otherwise the shot is requested at once with power 0, and the update handler supplies
// the bar level while it is pending.
void USERACT_shotStart(MatchPlayer* p, const float*) {
    if (p->controller && CONTROL_readButton(p->controller, 13) != 0)
        USERACT_fakeShot(p);
    else
        USERACT_shoot(p, true);
}
void USERACT_shotUpdate(MatchPlayer* p, const float*) {
    PLAYER_setPendingKickPower(p, POWERBAR_getLevel(p->side));
}
void USERACT_shotRelease(MatchPlayer* p, const float*) {
    USERACT_shoot(p, false);
}
void USERACT_fakeShot(MatchPlayer* p, const float*) {
    if (!HUMAN_isInAttackingHalf(p)) return;
    HUMAN_outlets().requestFakeShot(p, CONTROL_passDirection(p));
}
void USERACT_shootIfControlling(MatchPlayer* p, const float*) {
    if (p->state == 27) USERACT_shoot(p, false);
}
void USERACT_lobIfControlling(MatchPlayer* p, const float*) {
    if (p->state == 27) USERACT_lobOrClear(p);
}

bool USERACT_isClearanceRefused(const MatchPlayer* p) {
    if (sad::receiverIsTaker()) return false;
    const int ownEnd = TEAM_attackSign(TEAM_of(p)) > 0.0f ? 0 : 1;
    if (FIELD_isInPenaltyAreaOf(ownEnd, p->body.position)) return false;
    const MatchPlayer* s = SPACE_findControllingOpponent(p);
    // With no opponent found, half the pitch length stands in for his distance.
    const float g = s ? GEOM_approxLength2D(s->body.position.x - p->body.position.x,
                                            s->body.position.z - p->body.position.z)
                      : FIELD_get().halfLength;
    if (g < 480.0f) return false;
    // A lock of 20 becomes 10 when the ball is owned, or when the opponent is within 960 and the
    // player is outside the attacking third; otherwise it becomes 25. A recorded pass to a
    // team-mate takes off 5 more.
    int e = USERACT_rekickLock(p);
    if (BALL_get().owner || (g <= 960.0f && !PLAYER_isInAttackingThird(p)))
        e -= 10;
    else
        e += 5;
    if (sad::passToMate(p)) e -= 5;
    return HUMAN_flightAge() < e;
}

void USERACT_clearance(MatchPlayer* p, const float*) {
    if (sad::blocked(p) || USERACT_isClearanceRefused(p)) return;
    // A player without a controller has no stick to read, so he clears straight upfield: 0 points
    // along +z and 0.5 the opposite way.
    const float d = p->controller ? CONTROL_passDirection(p)
                                  : (TEAM_attackSign(TEAM_of(p)) < 0.0f ? 0.5f : 0.0f);
    Vector3 target;
    int arrival = 0;
    PASS_chooseClearance(p, d, &target, &arrival);
    HUMAN_outlets().requestKick(KickRequest{p, target, arrival, 0.0f, nullptr, 0, 1});
    STATS_recordShot(p->side, p->playerId);
}

// All four conditions must hold for a clearance, so a player whose side already owns the ball
// lofts it even under pressure in the area.
void USERACT_lobOrClear(MatchPlayer* p, const float*) {
    if (!HUMAN_isInAttackingHalf(p) && FIELD_isInPenaltyArea(p->body.position) &&
        !BALL_get().owner && PLAYER_getOpponentPressure(p, 1, nullptr, nullptr) > 0.1f) {
        USERACT_clearance(p);
        return;
    }
    USERACT_loftedKick(p, false, false);
}

void USERACT_loftedKick(MatchPlayer* p, bool isCross, bool early) {
    const float d = CONTROL_passDirection(p);
    const float L = std::min(POWERBAR_getLevel(p->side), sad::longBallCap(p));
    // This comes before the lock and block tests, so neither delays a sniper lob, and that lob
    // reads the bar itself without the cap above. The chosen receiver is excepted and kicks
    // normally.
    if (PASS_isSniperModeActive() && PASS_getSniperReceiver() != p) {
        PASS_playSniperLob(p);
        return;
    }
    if (!sad::receiverIsTaker() && HUMAN_flightAge() < USERACT_rekickLock(p)) return;
    if (sad::blocked(p)) return;
    Vector3 target;
    bool ok = false;
    int arrival;
    if (isCross) {
        arrival = USERACT_crossTarget(p, d, L, &target, &ok, early);
        // About one cross in ten keeps its unadjusted target.
        if (GAMERAND_range(0, 100) < 90) USERACT_adjustCrossTarget(p, &target);
    } else {
        arrival = USERACT_lobTargetNearGoal(p, d, L, &target, &ok);
    }
    float k = ok ? sad::curveFor(p, target) : 0.0f;
    if (FIELD_isCrossIntoBox(p, target)) k *= sad::crossCurveScale(p, ATTR_CROSSING);
    HUMAN_outlets().requestKick(KickRequest{p, target, arrival, k, nullptr, 0, 0});
}

// Unlike the lofted kick, a chip tests no re-kick lock, takes the bar level uncapped and scales
// its curve by the long-ball attribute wherever the target lies.
void USERACT_chip(MatchPlayer* p, const float*) {
    const float d = CONTROL_passDirection(p);
    const float L = POWERBAR_getLevel(p->side);
    if (PASS_isSniperModeActive() && PASS_getSniperReceiver() != p) {
        PASS_playSniperLob(p);
        return;
    }
    if (sad::blocked(p)) return;
    Vector3 target;
    bool ok = false;
    const int arrival = FIELD_isInAttackingBoxBand(p, p->body.position)
                            ? USERACT_lobTargetNearGoal(p, d, L, &target, &ok)
                            : USERACT_lobTargetTowardGoal(p, d, L, &target, &ok);
    float k = ok ? sad::curveFor(p, target) : 0.0f;
    k *= sad::crossCurveScale(p, ATTR_LONG_BALLS);
    HUMAN_outlets().requestKick(KickRequest{p, target, arrival, k, nullptr, 0, 0});
}

void USERACT_crossStart(MatchPlayer* p, const float*) {
    PLAYER_setKickHoldOff(p, 10);
    if (PLAYER_hasKickRequest(p)) USERACT_loftedKick(p, true, true);
}
void USERACT_crossRelease(MatchPlayer* p, const float*) {
    // A kick request still pending at release suppresses this cross, so one already asked for at
    // the press is not requested twice.
    if (!PLAYER_hasKickRequest(p)) USERACT_loftedKick(p, true, false);
}

} // namespace AI
