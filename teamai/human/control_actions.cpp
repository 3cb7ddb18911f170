// Switching, restart, defending and goalkeeper actions of human control, and the button queries
// other code asks of a player's controller.
#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setpiece_requests.h"
#include "platform/maths.h"
#include "players/kick_requests.h"
#include "system/game_maths.h"
#include "teamai/human/controller.h"
#include "teamai/human_control_services.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/pass/regions.h"
#include "teamai/position/auto_switch.h"
#include "teamai/reach/reach.h"
#include "teamai/human/pass_choice.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace control_actions_detail {

int g_sceneHold = 0;

// A null player or one without a controller counts as not pressing.
bool active(const AI::MatchPlayer* p, int channel) {
    return p && p->controller && AI::CONTROL_readButton(p->controller, channel) != 0;
}
// The power bar belongs to the side, so two people on one side read the same level. p must not be
// null.
float level(const AI::MatchPlayer* p) {
    return AI::POWERBAR_getLevel(p->side);
}
// True while the goalkeeper has the ball in either sense: the ball's holder has role 0, or its
// owner is distributing. Challenges and the defending query both stand down on it.
bool keeperBusy() {
    const AI::MatchPlayer* holder = AI::BALL_get().holder;
    return (holder && holder->role == 0) ||
           (AI::BALL_get().owner && AI::KEEPER_isDistributing(AI::BALL_get().owner));
}
// In a throw-in with its record and the restart-ready flag: the flag is cleared when the player
// owns the ball.
void takeThrowFlag(const AI::MatchPlayer* p) {
    AI::MatchState& ms = AI::MATCH_state();
    if (ms.phase == AI::PHASE_THROW_IN && AI::SETPIECE_getThrowIn() && AI::BALL_get().owner == p &&
        (ms.holdFlags & AI::HOLD_RESTART_READY))
        ms.holdFlags &= ~uint32_t(AI::HOLD_RESTART_READY);
}
// Books p as the receiver, with kind 0 for short and 1 for long. Only the three candidates in the
// record can be chosen; a press by another player changes nothing and keeps the flag.
bool chooseThrowReceiver(AI::MatchPlayer* p, int kind) {
    AI::MatchState& ms = AI::MATCH_state();
    AI::ThrowInRecord* t = AI::SETPIECE_getThrowIn();
    if (ms.phase != AI::PHASE_THROW_IN || !t || !(ms.holdFlags & AI::HOLD_RESTART_READY))
        return false;
    if (t->candidates[0] != p && t->candidates[1] != p && t->candidates[2] != p) return false;
    t->kind = kind;
    t->chosen = p;
    // The choice uses up the ready flag, so a second candidate pressing later fails the first
    // check until the flag is set again.
    ms.holdFlags &= ~uint32_t(AI::HOLD_RESTART_READY);
    return true;
}

} // namespace control_actions_detail

namespace AI {

namespace cad = control_actions_detail;

// Switching.
void USERACT_switchPlayer(MatchPlayer* p, const float*) {
    if (BALL_get().owner == p) return;
    const ThrowInRecord* t = SETPIECE_getThrowIn();
    const bool chosenReceiver = t && t->chosen == p;
    // In a stoppage the receiver chosen for the throw keeps his controller; in open play a
    // leftover choice in the record does not block switching.
    if (MATCH_state().phase == PHASE_IN_PLAY || !chosenReceiver) CONTROL_autoSwitch(p, false, 0.0f);
}
// Gives null for a ball whose peak is 96 or lower, so callers need a fallback. They also allow for
// the result being p himself.
MatchPlayer* USERACT_nearestToLanding(MatchPlayer* p) {
    if (BALL_getMaxHeight() <= 96.0f) return nullptr;
    return TEAM_findNearestToPoint(HUMAN_landingPoint(), TEAM_of(p), ROLE_NONE, nullptr);
}
void USERACT_takeOverAtLanding(MatchPlayer* p, const float*) {
    if (BALL_get().owner == p) return;
    MatchPlayer* mate = USERACT_nearestToLanding(p);
    // A team mate who already has a controller is left alone, so one person cannot push another
    // off his player.
    if (mate && mate != p && !mate->controller) CONTROL_transfer(p, mate, false, 0, -1);
}
ControllerRecord* CONTROL_getTeamController(int n, int team) {
    const int count = MATCH_team(team).humanCount;
    if (count <= 0) return nullptr;
    // Brings any n, negative ones included, into 0..count-1. With two people on the team, 3 and -1
    // both give 1.
    n = ((n % count) + count) % count;
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        ControllerRecord* c = CONTROL_get(slot);
        // The decrement stands last in the condition, so n drops only for records whose player is
        // on this team. For n = 1 the first match lowers it to 0 and the second is returned.
        if (c->player && c->player->side == team && n-- == 0) return c;
    }
    return nullptr;
}
void CONTROL_giveToPlayer(int n, MatchPlayer* p) {
    ControllerRecord* c = CONTROL_getTeamController(n, p->side);
    if (c && c != p->controller && c->player) CONTROL_transfer(c->player, p, true, 0, -1);
}
void CONTROL_giveAllToNearestBall() {
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        ControllerRecord* c = CONTROL_get(slot);
        MatchPlayer* q = c->player;
        if (!q) continue;
        MatchPlayer* best =
            TEAM_findNearestSelectableAnyRole(BALL_get().position, TEAM_of(q), q->role, true);
        if (best && best != q) CONTROL_transfer(q, best, true, 0, -1);
    }
}
void CONTROL_sendEffectToAll(int effect, float a, float) {
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot)
        if (const MatchPlayer* p = CONTROL_get(slot)->player)
            PLAYER_sendControllerEffect(p, effect, a);
}

// Set pieces.
bool USERACT_isThrower(const MatchPlayer* p) {
    // State 41 is enough by itself. State 10 counts only in the throw-in phase and for the taker,
    // whom either the match state or the throw-in record may name.
    if (p->state == 41) return true;
    const MatchState& ms = MATCH_state();
    const ThrowInRecord* t = SETPIECE_getThrowIn();
    return p->state == 10 && ms.phase == PHASE_THROW_IN &&
           (ms.restartTaker == p || (t && t->taker == p));
}
bool HUMAN_wantsKickOff(const MatchPlayer* p) {
    if (!p || p->state != 8) return false;
    return cad::active(p, 7) || cad::active(p, 8) || cad::active(p, 9);
}
void USERACT_restartKick(MatchPlayer* p, const float*) {
    if (p->state == 40)
        HUMAN_outlets().restartKick(p, cad::level(p));
    else if (USERACT_isThrower(p))
        HUMAN_outlets().throwIn(p, cad::level(p));
}
void USERACT_restartPass(MatchPlayer* p, const float*) {
    if (p->state == 40) HUMAN_outlets().restartPass(p, cad::level(p));
}
// USERACT_isThrower holds only in state 41 or 10, so the shared call passes over its state 40 kick
// and ends in the throw.
void USERACT_throwIn(MatchPlayer* p, const float*) {
    if (USERACT_isThrower(p)) USERACT_restartKick(p);
}
void USERACT_throwInLong(MatchPlayer* p, const float*) {
    cad::takeThrowFlag(p);
    if (USERACT_isThrower(p)) HUMAN_outlets().throwInLong(p, cad::level(p));
}
void USERACT_throwInShort(MatchPlayer* p, const float*) {
    cad::takeThrowFlag(p);
    if (USERACT_isThrower(p)) HUMAN_outlets().throwInShort(p);
}
bool USERACT_chooseThrowReceiverShort(MatchPlayer* p) {
    return cad::chooseThrowReceiver(p, 0);
}
bool USERACT_chooseThrowReceiverLong(MatchPlayer* p) {
    return cad::chooseThrowReceiver(p, 1);
}
void USERACT_chooseThrowReceiverShortAction(MatchPlayer* p, const float*) {
    USERACT_chooseThrowReceiverShort(p);
}
void USERACT_chooseThrowReceiverLongAction(MatchPlayer* p, const float*) {
    USERACT_chooseThrowReceiverLong(p);
}
// A null aim stores 0, 0. Clearing the ready flag ends the aiming: without it
// CONTROL_computeContext gives a player in state 11 or 12 CONTEXT_NONE, so a second press has no
// effect until it is set again.
void USERACT_setPenaltyAim(MatchPlayer* p, const float* aim) {
    HumanPlayerData& data = HUMAN_playerData(p);
    data.penaltyAim[0] = aim ? aim[0] : 0.0f;
    data.penaltyAim[1] = aim ? aim[1] : 0.0f;
    MATCH_state().holdFlags &= ~uint32_t(HOLD_RESTART_READY);
}
void USERACT_wallJump(MatchPlayer* p, const float*) {
    if (p->state == 44) SETPIECE_wallJump(p, 1);
}
void USERACT_freeKickShot(MatchPlayer* p, const float*) {
    HUMAN_outlets().freeKickShot(p, cad::level(p));
}
void USERACT_freeKickPass(MatchPlayer* p, const float*) {
    HUMAN_outlets().freeKickPass(p);
}
void USERACT_freeKickLofted(MatchPlayer* p, const float*) {
    HUMAN_outlets().freeKickLofted(p, cad::level(p));
}
// Refused while the goalkeeper has the ball, in states 33, 36 and 37, for a fallen player and
// beyond the pitch lines. State 31 blocks it for its first ticks too: refused at stateTicks 15,
// allowed at 16.
void USERACT_challenge(MatchPlayer* p, const float*) {
    const PitchGeometry& f = FIELD_get();
    if (cad::keeperBusy() || p->state == 33 || p->state == 36 || p->state == 37 ||
        PLAYER_getFallenCounter(p) > 0 || std::fabs(p->body.position.x) > f.halfWidth ||
        std::fabs(p->body.position.z) > f.halfLength || (p->state == 31 && p->stateTicks <= 15))
        return;
    HUMAN_outlets().startChallenge(p, 1);
}
void USERACT_keeperPunt(MatchPlayer* p, const float*) {
    KEEPER_userPunt(p, 0);
}
void USERACT_keeperThrow(MatchPlayer* p, const float*) {
    KEEPER_userThrow(p, 0);
}
void USERACT_keeperDropBall(MatchPlayer* p, const float*) {
    KEEPER_userDropBall(p, 0);
}

// Queries.
bool CONTROL_isButton11Down(const MatchPlayer* p) {
    return cad::active(p, 11);
}
bool CONTROL_isButton10Down(const MatchPlayer* p) {
    return cad::active(p, 10);
}
bool CONTROL_isButton7Down(const MatchPlayer* p) {
    return cad::active(p, 7);
}
// p supplies just the side; the button is read from the controller in that side's keeper link,
// which can be another player's. CONTROL_computeContext sets the link while channel 6 is held.
bool CONTROL_isKeeperButton11Down(const MatchPlayer* p) {
    const ControllerRecord* c = p ? HUMAN_keeperLink(p->side) : nullptr;
    return c && CONTROL_readButton(c, 11) != 0;
}
bool CONTROL_isKeeperButton13Down(const MatchPlayer* p) {
    const ControllerRecord* c = p ? HUMAN_keeperLink(p->side) : nullptr;
    return c && CONTROL_readButton(c, 13) != 0;
}
bool CONTROL_isButton9Recent(const MatchPlayer* p) {
    if (!p || !p->controller) return false;
    // Held now, or last seen fewer than 15 ticks ago: at tick 100 a last tick of 86 passes and 85
    // does not.
    return cad::active(p, 9) || MATCH_state().tick - HUMAN_playerData(p).lastButton9Tick < 15;
}
bool CONTROL_isHumanDefending(const MatchPlayer* p) {
    if (!p || !p->controller) return false;
    const BallState& ball = BALL_get();
    if (ball.owner && ball.owner->role == 0 && (ball.flags & 0x20)) return false;
    if (cad::keeperBusy()) return false;
    return ball.lastToucher && ball.lastToucher->side != p->side;
}
bool CONTROL_wasShootPassLobReleased(const MatchPlayer* p) {
    const ControllerRecord* c = p ? p->controller : nullptr;
    return c &&
           (CONTROL_wasReleased(c, 7) || CONTROL_wasReleased(c, 8) || CONTROL_wasReleased(c, 9));
}
bool CONTROL_isHuman(const MatchPlayer* p) {
    return p && p->controller;
}
// Needs channels 12 and 13 down together in one of the listed phases. Channel 12 also toggles
// sniper mode in the on-ball bindings, and the combo is off while that mode is active.
bool CONTROL_isManagementCombo(const MatchPlayer* p) {
    const int phase = MATCH_state().phase;
    const bool phaseOk = phase == 1 || phase == 2 || phase == 3 || phase == 5 || phase == 9;
    return phaseOk && !PASS_isSniperModeActive() && cad::active(p, 12) && cad::active(p, 13);
}
bool CONTROL_isButton15Held(const MatchPlayer* p) {
    const ControllerRecord* c = p ? p->controller : nullptr;
    float aim = 0.0f;
    return c && !CONTROL_getAimDirection(c, &aim) && CONTROL_hasChannel(c, 15) &&
           CONTROL_readButton(c, 15) != 0;
}
int CONTROL_getComboAxis(const MatchPlayer* p, bool horizontal) {
    if (!CONTROL_isManagementCombo(p)) return 0;
    const ControllerRecord* c = p->controller;
    const int axis = horizontal ? 4 : 5;
    const auto sign = [](int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    // The second stick pair has first say; when it rests or is absent, the main left stick
    // decides.
    if (CONTROL_hasChannel(c, axis) && CONTROL_isUnitChannel(c, axis)) {
        const int v = CONTROL_readButton(c, axis);
        if (v != 0) return sign(v);
    }
    const int stick = horizontal ? 0 : 1;
    if (CONTROL_isFullRangeChannel(c, stick)) {
        const int raw = CONTROL_readRaw(c, stick);
        // About half of the full range is needed before the stick counts: a raw 65 gives 1 and 64
        // gives 0.
        return raw > 64 ? 1 : (raw < -64 ? -1 : 0);
    }
    return sign(CONTROL_readButton(c, stick));
}
void CONTROL_resetSceneHold() {
    cad::g_sceneHold = 0;
}
int CONTROL_getSceneHold() {
    return cad::g_sceneHold;
}
void CONTROL_takeSceneHold() {
    // Stops at zero, so surplus calls cannot turn the counter negative.
    if (cad::g_sceneHold > 0) --cad::g_sceneHold;
}
bool CONTROL_getPressedFaceButton(const ControllerRecord* c, int* index) {
    // The index is the place in this list, not the channel, and earlier places win. A press of 8
    // alone gives 2; 7 and 9 on the same tick give 0. On false, index is left unwritten.
    const int order[4] = {7, 6, 8, 9};
    for (int i = 0; i < 4; ++i) {
        if (c && CONTROL_wasPressed(c, order[i])) {
            *index = i;
            return true;
        }
    }
    return false;
}
bool CONTROL_getPressedConfirmButton(const ControllerRecord* c, int* index) {
    if (c && CONTROL_wasPressed(c, 7)) {
        *index = 0;
        return true;
    }
    if (c && CONTROL_wasPressed(c, 6)) {
        *index = 1;
        return true;
    }
    return false;
}

// Goalkeeper helpers.
int KEEPER_rollArrival(const MatchPlayer* keeper, const Vector3& target, float speed) {
    const float g = GEOM_groundDistance(keeper->body.position, target);
    // The permitted speeds rise with the distance: over 1500 units a speed of 35 is cut to 30, and
    // over 500 units a speed of 10 is raised to 15.
    if (g < 1000.0f)
        speed = std::clamp(speed, 15.0f, 25.0f);
    else if (g < 1800.0f)
        speed = std::clamp(speed, 20.0f, 30.0f);
    else
        speed = std::clamp(speed, 25.0f, 40.0f);
    return BALL_rollTableLookup(g, speed);
}
MatchPlayer* KEEPER_pickThrowReceiver(const MatchPlayer* keeper, float direction) {
    MatchPlayer* best = nullptr;
    float bestScore = -10000000.0f;
    const Vector3& b = BALL_get().position;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* m = TEAM_playerAt(keeper->side, i);
        if (!m || m == keeper || m->state == 33 || m->state == 36 || m->state == 44 ||
            PLAYER_getFallenCounter(m) >= 1)
            continue;
        if (!PASS_isOpenForThrow(keeper, m, 2400.0f, 480.0f, direction, 1.0f / 6.0f)) continue;
        if (m->body.position.x == keeper->body.position.x &&
            m->body.position.z == keeper->body.position.z)
            continue;
        const float d = GEOM_groundDistance(b, m->body.position);
        const float off =
            std::fabs(GEOM_wrapTurns(GEOM_headingTo(b, m->body.position) - direction));
        const float pressure = PLAYER_getOpponentPressure(m, 3, nullptr, nullptr);
        // Less pressure, a smaller angle off the direction and a distance near 1600 score higher.
        // Pressure 0.1, 0.05 turn off and distance 1200 give -10 - 10 - 8 = -28.
        float score = -100.0f * pressure - 200.0f * off - 0.02f * std::fabs(d - 1600.0f);
        // Mates inside these limits and under the pressure limit score no worse than about -76, so
        // -1000 ranks a mate outside them behind the rest yet keeps him as a last resort.
        if (d < 480.0f || d > 2400.0f || off > 1.0f / 6.0f) score = -1000.0f;
        // A pressure of 0.2 or more rules a mate out whatever his score. On equal scores the later
        // player in the team wins.
        if (pressure < 0.2f && score >= bestScore) {
            best = m;
            bestScore = score;
        }
    }
    return best;
}
float GEOM_degreesToTurns(float degrees) {
    // The factor is about 1/360, so 90 degrees give 0.25.
    return GEOM_wrapTurns(degrees * 0.0027778f);
}

} // namespace AI
