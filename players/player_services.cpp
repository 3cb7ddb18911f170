#include "players/player_services.h"

#include "anim/control/player_controller.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "players/player_bodies.h"

namespace AI {
bool PLAYER_getPlannedContact(MatchPlayer** player, int* tick) {
    if (player) *player = nullptr;
    if (tick) *tick = 0;
    return false;
}
bool PLAYER_teamHasPendingContact(const MatchPlayer*) {
    return false;
}
void KEEPER_resetRecords() {}
void KEEPER_tick(MatchPlayer* keeper) {
    PLAYER_tickGoalkeeper(keeper);
}
bool PLAYER_isSprintDribbling(const MatchPlayer*) {
    return false;
}
bool PLAYER_isInContest(const MatchPlayer*) {
    return false;
}
void KEEPER_setupPenalty(MatchPlayer*) {}
void PLAYER_collideWithPlayers(MatchPlayer*) {}
void PLAYER_collideWithEnvironment(MatchPlayer*) {}
MatchPlayer* TEAM_getBallReceiver(int) {
    return nullptr;
}
bool PLAYER_getPlannedContactOf(const MatchPlayer*, int* tick) {
    if (tick) *tick = 0;
    return false;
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
void PLAYER_setSprint(MatchPlayer*, bool) {}
void PLAYER_requestPass(MatchPlayer*, const Vector3&, MatchPlayer*, int) {}
void PLAYER_requestPassEx(MatchPlayer*, const Vector3&, MatchPlayer*, int, int) {}
void PLAYER_setKickRequest(MatchPlayer*) {}
bool PLAYER_hasKickRequest(const MatchPlayer*) {
    return false;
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
