#include "players/player_services.h"

#include "anim/control/player_controller.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/rules/player_collision.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/player_bodies.h"
#include "system/game_random.h"

namespace AI {
bool PLAYER_teamHasPendingContact(const MatchPlayer*) {
    return false;
}
void KEEPER_tick(MatchPlayer* keeper) {
    PLAYER_tickGoalkeeper(keeper);
}
void KEEPER_setupPenalty(MatchPlayer*) {}
void PLAYER_collideWithPlayers(MatchPlayer* player) {
    PLAYER_collidePlayers(player);
}
void PLAYER_collideWithEnvironment(MatchPlayer* player) {
    PLAYER_collideEnvironment(player);
}
bool PLAYER_isBodyDown(const MatchPlayer*) {
    return false;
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
void PLAYER_requestFirstTouchKnock(MatchPlayer*, float) {}
void PLAYER_setRunFlag(MatchPlayer*, bool) {}
} // namespace AI

namespace AI {
void PLAYERS_installHooks() {
    static constexpr MatchPlayerStateHooks hooks = {
        .wallPassTick = &WALLPASS_tick,
        .wallPassReset = &WALLPASS_reset,
        .evalBallTick = &EVALBALL_tick,
        .plannedContact = &PLAYER_getPlannedContact,
        .teamHasPendingContact = &PLAYER_teamHasPendingContact,
        .keeperResetRecords = &KEEPER_resetRecords,
        .subscribeTurnEvents = &TURN_subscribeEvents,
        .createBodies = &PLAYER_createAnimControllers,
        .releaseBodies = &PLAYER_releaseAnimControllers,
        .beginBodiesStep = &PLAYER_beginBodiesStep,
    };
    MATCH_setPlayerStateHooks(&hooks);
    KEEPER_installHooks();
}
} // namespace AI

// Kick and touch requests of the CPU decisions (least bodies until ball control is built).
namespace AI {
void PLAYER_requestKick(const KickRequest&) {}
void PLAYER_requestShot(const ShotKickRequest&) {}
void PLAYER_setPendingKickPower(MatchPlayer*, float) {}
void PLAYER_setKickRequestFlag(MatchPlayer*, int) {}
void PLAYER_requestTouch(const TouchRequest&) {}
bool PLAYER_tryAvoidTackle(const MatchPlayer*) {
    return false;
}
bool PLAYER_isInDribbleMove(const MatchPlayer*) {
    return false;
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
