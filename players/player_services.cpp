#include "players/player_services.h"

#include "anim/control/player_controller.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "players/player_bodies.h"

namespace AI {
void WALLPASS_tick() {}
void WALLPASS_reset() {}
void EVALBALL_tick() {}
bool PLAYER_teamHasPendingContact(const MatchPlayer*) {
    return false;
}
void KEEPER_resetRecords() {}
void KEEPER_tick(MatchPlayer* keeper) {
    PLAYER_tickGoalkeeper(keeper);
}
void KEEPER_setupPenalty(MatchPlayer*) {}
void PLAYER_collideWithPlayers(MatchPlayer*) {}
void PLAYER_collideWithEnvironment(MatchPlayer*) {}
void TURN_subscribeEvents() {}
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
}
} // namespace AI
