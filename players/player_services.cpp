#include "players/player_services.h"

#include "anim/control/player_controller.h"
#include "match/ball.h"
#include "match/kick_launch.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/player_collision.h"
#include "match/rules/referee.h"
#include "match/shot.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/contact/skill_trigger.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/player_bodies.h"
#include "players/set_piece_buttons.h"
#include "players/stoppage_idle.h"
#include "players/tackle/block.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_contact.h"
#include "players/generic/ball_evaluation.h"
#include "players/trap/trap_state.h"
#include "platform/maths.h"
#include "system/game_random.h"

#include <algorithm>
#include <cstring>

namespace AI {
// A contact is pending for his side while its last pass still names a receiver or he has planned
// his own touch on the ball: the referee judges offside on that contact.
bool PLAYER_teamHasPendingContact(const MatchPlayer* player) {
    if (!player || (player->side != 0 && player->side != 1)) return false;
    return MATCH_team(player->side).receiver != nullptr ||
           PLAYER_getPlannedContactOf(player, nullptr, nullptr);
}
void KEEPER_tick(MatchPlayer* keeper) {
    PLAYER_tickGoalkeeper(keeper);
    PLAYER_afterStateTick(keeper);
}
void KEEPER_setupPenalty(MatchPlayer* keeper) {
    // His in-play state puts him on the line of the goal beside the spot, facing the ball.
    if (keeper && keeper->state != 13) PLAYER_setState(keeper, 13, true, 0, 0);
}
void PLAYER_collideWithPlayers(MatchPlayer* player) {
    PLAYER_collidePlayers(player);
}
void PLAYER_collideWithEnvironment(MatchPlayer* player) {
    PLAYER_collideEnvironment(player);
}
bool PLAYER_isBodyDown(const MatchPlayer* player) {
    if (!player) return false;
    // Falling: the ball passes through him until he is up.
    if (player->state == 7) return true;
    // A goalkeeper whose save ends lying down: once his dive has met (or passed) the ball, and
    // while he gets up from there.
    const bool saveDone = player->state == 16 && !KEEPER_record(player).saveCommitted;
    if (player->role != 0 || (!saveDone && player->state != 23)) return false;
    const char* lying = KEEPER_record(player).getupPosition;
    return lying && std::strcmp(lying, "STANDING") != 0;
}
bool PLAYER_isDribbling(const MatchPlayer* player) {
    const Animation::PlayerController* c = PLAYER_animController(player);
    return c && c->IsDribbling();
}
float PLAYER_getDribbleHeading(const MatchPlayer* player) {
    const Animation::PlayerController* c = PLAYER_animController(player);
    const Animation::SequenceInstanceRef dribble =
        c ? c->GetDribbleInstance() : Animation::SequenceInstanceRef();
    if (dribble) return dribble->Facing();
    return player ? player->body.facing : 0.0f;
}
void PLAYER_requestFirstTouchKnock(MatchPlayer* player, float heading) {
    TRAP_setWantedDirection(player, heading);
}
void PLAYER_setRunFlag(MatchPlayer*, bool) {}
} // namespace AI

namespace player_services_detail {
// The ball came to rest at a player's feet after it struck his body: he takes it as it is.
void startStandingTrap(AI::MatchPlayer* player) {
    AI::TRAP_startStand(player, 0);
}
// Struck hard by the ball: he falls as from a challenge in which he is both sides.
void knockOver(AI::MatchPlayer* player, int capsule) {
    AI::TackleContact record{};
    record.contactBone = capsule;
    record.targetUnbalanced = 1;
    record.foulBone = 1;
    record.challenger = record.target = player;
    record.challengerBalance = record.targetBalance = 3;
    AI::TACKLE_startReaction(player, player, 1, &record);
}
// An appealing defender's arm goes up after the delay (and comes down again by itself).
void scheduleAppealArmUp(AI::MatchPlayer* player, int delay) {
    if (player) AI::PLAYER_scheduleCallback(player, &AI::GOALIE_startArmUp, delay);
}
} // namespace player_services_detail

namespace AI {
void PLAYERS_installHooks() {
    static constexpr MatchPlayerStateHooks hooks = {
        .startStandingTrap = &player_services_detail::startStandingTrap,
        .knockOver = &player_services_detail::knockOver,
        .isBlocking = &TACKLE_isBlocking,
        .appealArmUp = &player_services_detail::scheduleAppealArmUp,
    };
    MATCH_setPlayerStateHooks(&hooks);
    // A deflection that found the ball moving away launches nothing: neither keeper is facing that
    // shot any more. The ball's contact test keeps no block, so a bounce off a player blocks none.
    static constexpr KickHooks kick = {
        .keepersMissedDeflection = &KEEPER_missedDeflection,
        .blockContacts = nullptr,
    };
    KICK_setHooks(&kick);
    // The player ball evaluation picks for a loose ball goes to take it, not only towards it.
    EVALBALL_setTrapStarter([](MatchPlayer* player, int) { TRAP_startStand(player, 0); });
    KEEPER_installHooks();
    SETPIECE_installRequestHooks();
    // The players' restart states take every restart, so the referee waits for them.
    REF_setRestartsTakenByPlayers(true);
}
} // namespace AI

// Kick and touch requests of the CPU decisions, carried out by ball control's own requests.
namespace player_services_detail {
// The skill moves team AI asks for by number: the move, then the move after an outcome of 2 or 1.
const char* const kSkillMoves[10][3] = {
    {"FLICK_JUMPOVER", "FLICK_JUMPOVER", "FLICK_JUMPOVER"},
    {"7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT", "7SP_LANECHANGE_LEFT"},
    {"7SP_LANECHANGE_LEFT_RIGHT_B", "7SP_LANECHANGE_LEFT_RIGHT_B", "7SP_LANECHANGE_LEFT_RIGHT_B"},
    {"7SP_LANECHANGE_LEFT_ROLLCASTLE", "7SP_LANECHANGE_LEFT_ROLLCASTLE",
     "7SP_LANECHANGE_LEFT_ROLLCASTLE_FAIL"},
    {"7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT", "7SP_LANECHANGE_RIGHT"},
    {"7SP_LANECHANGE_RIGHT_LEFT_B", "7SP_LANECHANGE_RIGHT_LEFT_B", "7SP_LANECHANGE_RIGHT_LEFT_B"},
    {"7SP_LANECHANGE_RIGHT_ROLLCASTLE", "7SP_LANECHANGE_RIGHT_ROLLCASTLE",
     "7SP_LANECHANGE_RIGHT_ROLLCASTLE_FAIL"},
    {"7SP_STEPOVER", "7SP_STEPOVER", "7SP_STEPOVER"},
    {"7SP_STEPOVER_GO_LEFT", "7SP_STEPOVER_GO_LEFT", "7SP_STEPOVER_GO_LEFT"},
    {"7SP_STEPOVER_GO_RIGHT", "7SP_STEPOVER_GO_RIGHT", "7SP_STEPOVER_GO_RIGHT"},
};
constexpr float kShotHeight = 48.0f;
constexpr float kShotReach = 1600.0f;
constexpr float kChipReach = 480.0f;

// The point on the goal line he attacks along a heading from the ball (a long way along it when
// the heading runs away from that line).
Vector3 goalLinePoint(const AI::MatchPlayer* p, float heading, float height) {
    const Vector3& ball = AI::BALL_get().position;
    const float dx = MATH_sin(heading), dz = MATH_cos(heading);
    const float line = AI::MATCH_team(p->side).direction == AI::END_POS_Z
                           ? -AI::FIELD_get().halfLength
                           : AI::FIELD_get().halfLength;
    float reach = kShotReach;
    if (dz * (line - ball.z) > 0.0f && (dz > 0.05f || dz < -0.05f)) reach = (line - ball.z) / dz;
    return Vector3{ball.x + dx * reach, height, ball.z + dz * reach};
}
// The height a shot of that power crosses the goal line at when no bar level is given: beyond
// full power it is struck over the bar (rising by the kick code's 192 for each whole unit of
// power beyond); otherwise at a fixed low height.
float shotHeight(float power) {
    if (power <= 1.0f) return kShotHeight;
    return AI::FIELD_get().crossbarHeight * 1.05f + (power - 1.0f) * 192.0f;
}
// The height a shot struck with a bar level crosses the goal line at, by the kick code's own
// launch: driven flat below the window or from close in, rising with the level inside the window
// to just under the bar, over the bar at or above the window's top. Where the kick code gives a
// launch angle in place of a height (a long shot, a soft one from range) the ball leaves at that
// angle with the ground speed of its flight and crosses where gravity has brought it by then.
float struckShotHeight(const AI::ShotKickRequest& q, const Vector3& target, int ticks) {
    const Vector3& ball = AI::BALL_get().position;
    AI::ShotRequest s{};
    s.shooter = q.player;
    s.aimHeading = q.direction;
    s.windowLow = q.windowLow;
    s.windowHigh = q.windowHigh;
    s.distance = MATH_sqrt(ball.x * ball.x + (ball.z - target.z) * (ball.z - target.z));
    s.finesse = ball.y <= 112.0f && AI::SHOT_isFinesseShooter(q.player) ? 1 : 0;
    float elevation = 0.0f, height = 0.0f;
    if (AI::SHOT_standardElevation(s, q.barLevel, &elevation, &height)) return height;
    const float d = MATH_sqrt((target.x - ball.x) * (target.x - ball.x) +
                              (target.z - ball.z) * (target.z - ball.z));
    const float t = float(ticks);
    return std::max(0.0f, d * MATH_tan(elevation) + 0.5f * AI::BALL_get().tuning.gravity * t * t);
}
// Ticks for a shot of that strength (0..1) to reach the target: it flies in the speed range the
// kick code gives a shot from that far out (the least at power 0, the most at 1), not at a pace of
// its own that sent every shot near the ball's top speed and past any keeper. The pressure on the
// shooter is not known here, so the unpressed long-range boost is not given.
int shotFlightTicks(const AI::MatchPlayer* p, const Vector3& target, float strength) {
    const Vector3& ball = AI::BALL_get().position;
    const float dx = target.x - ball.x, dz = target.z - ball.z;
    const float d = MATH_sqrt(dx * dx + dz * dz);
    float lo = 0.0f, hi = 0.0f;
    AI::SHOT_speedRange(d, false, 1.0f, AI::PLAYER_getAttributeClass(p, AI::ATTR_SHOT_POWER), &lo,
                        &hi);
    const float speed = lo + (hi - lo) * std::clamp(strength, 0.0f, 1.0f);
    const int ticks = int(d / speed);
    return ticks < 8 ? 8 : ticks;
}
} // namespace player_services_detail

namespace AI {
void PLAYER_requestKick(const KickRequest& q) {
    PLAYER_requestKick(KickRequestRecord{q.player, q.target, q.arrivalTick, q.curve, q.receiver,
                                         q.flagA != 0, q.flagB != 0});
}
void PLAYER_requestShot(const ShotKickRequest& q) {
    namespace psd = player_services_detail;
    if (!q.player) return;
    Vector3 target = psd::goalLinePoint(q.player, q.direction, 0.0f);
    const float strength = q.strength < 0.0f ? q.power : q.strength;
    const int ticks = psd::shotFlightTicks(q.player, target, strength);
    target.y = q.windowLow < q.windowHigh ? psd::struckShotHeight(q, target, ticks)
                                          : psd::shotHeight(q.power);
    PLAYER_requestKick(KickRequestRecord{q.player, target, ticks, 0.0f, nullptr, false, false});
}
void PLAYER_setPendingKickPower(MatchPlayer* player, float value) {
    PLAYER_setRequestPower(player, value);
}
void PLAYER_setKickRequestFlag(MatchPlayer* player, int flag) {
    PLAYER_setKickRequestFlag(player, flag != 0);
}
void PLAYER_requestTouch(const TouchRequest& q) {
    namespace psd = player_services_detail;
    if (!q.player) return;
    const int move = q.move & 0xFF;
    if (move == TOUCH_KNOCK_FORWARD) {
        PLAYER_requestFirstTouchKnock(q.player, q.direction);
    } else if (move == TOUCH_CHIP) {
        // Lifted over the goalkeeper: a high, slow ball dropping behind him.
        const Vector3& ball = BALL_get().position;
        const Vector3 target{ball.x + MATH_sin(q.direction) * psd::kChipReach, 0.0f,
                             ball.z + MATH_cos(q.direction) * psd::kChipReach};
        PLAYER_requestKick(KickRequestRecord{q.player, target, 40, 0.0f, nullptr, false, false});
    } else if (move >= 0 && move < 10) {
        const int outcome = (q.move >> 8) & 0xFF;
        const int column = outcome == 2 ? 1 : outcome == 1 ? 2 : 0;
        const Animation::Sequence* s = tackle_common::findSequence(psd::kSkillMoves[move][column]);
        if (s) SKILL_trigger(q.player, true, q.direction, true, s, 0.0f);
    }
}
bool PLAYER_tryAvoidTackle(const MatchPlayer* player) {
    return PLAYER_tryAvoidTackle(const_cast<MatchPlayer*>(player), nullptr, false);
}
bool PLAYER_isInDribbleMove(const MatchPlayer* player) {
    return player && player->state == 27 && player->subState == BCS_SKILL_MOVE;
}
bool PLAYER_hasStruckBall(const MatchPlayer* player) {
    return player && player->state == 27 && BALLCONTROL_block(player)->kickerMarked != 0;
}
int PLAYER_rollSkillMoveOutcome(const MatchPlayer* player, int moveFlags) {
    static const int kChances[4][2] = {{60, 30}, {30, 40}, {15, 40}, {2, 18}};
    const int cls = PLAYER_getAttributeClass(player, ATTR_DRIBBLING);
    int first = kChances[cls < 0 ? 0 : cls > 3 ? 3 : cls][0];
    int second = kChances[cls < 0 ? 0 : cls > 3 ? 3 : cls][1];
    if (moveFlags & 0x20) {
        first += first / 4 + 10;
        if (first > 95) first = 95;
        if (first + second > 95) second = 95 - first;
    }
    // Below the first chance the move fails (1), below both it half works (2), else it works (4).
    const int roll = int(GAMERAND_range(0, 100));
    if (roll < first) return 1;
    if (roll < first + second) return 2;
    return 4;
}
int PLAYER_getBallControlCount(const MatchPlayer* player) {
    return player && (player->state == 27 || player->state == 28) ? player->stateTicks : -1;
}
} // namespace AI
