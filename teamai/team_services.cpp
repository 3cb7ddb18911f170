#include "teamai/team_services.h"

#include <cstring>

#include "platform/maths.h"

namespace team_services_detail {
AI::ControllerRecord g_controllers[AI::CONTROL_SLOTS];
int noEffect(int, int, float) {
    return 0;
}
AI::ControllerEffectHook g_effectHook = noEffect;
} // namespace team_services_detail

namespace AI {

ControllerRecord* CONTROL_get(int slot) {
    if (slot < 0 || slot >= CONTROL_SLOTS) return nullptr;
    return &team_services_detail::g_controllers[slot];
}
int16_t* CONTROL_getPadState(int slot) {
    ControllerRecord* record = CONTROL_get(slot);
    return record ? record->state[record->current & 1] : nullptr;
}
ControllerRecord* CONTROL_getTeamController(int, int) {
    return nullptr; // no player is bound until team AI is built
}
void CONTROL_flipStateSelector(ControllerRecord* record) {
    record->current ^= 1;
}
void CONTROL_resetControlState(ControllerRecord* record) {
    record->controlState = 0;
}
void CONTROL_unbind(ControllerRecord* record) {
    record->player = nullptr;
}
void CONTROL_bind(ControllerRecord* record, MatchPlayer* player) {
    record->player = player;
}
void CONTROL_resetAll() {
    std::memset(team_services_detail::g_controllers, 0,
                sizeof(team_services_detail::g_controllers));
}
void CONTROL_tick() {}
int CONTROL_playEffect(const ControllerRecord* record, int effect, float angle) {
    using namespace team_services_detail;
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot)
        if (record == &g_controllers[slot])
            return g_effectHook(slot, effect, GEOM_wrapTurns(angle + 0.25f));
    return 0;
}
void CONTROL_setEffectHook(ControllerEffectHook hook) {
    if (hook) team_services_detail::g_effectHook = hook;
}
void CONTROL_resetEffectHook() {
    team_services_detail::g_effectHook = team_services_detail::noEffect;
}
bool CONTROL_isLogicalButtonHeld(const ControllerRecord* record, int button) {
    if (!record || button < 0 || button > 31) return false;
    return (record->logicalButtons >> button) & 1u;
}
bool CONTROL_isStickDeflected(const ControllerRecord* record) {
    return record && record->magnitude > 0.0f;
}

int PLAYER_sideOf(const MatchPlayer*) {
    return -1;
}
int PLAYER_sheetSlot(const MatchPlayer*) {
    return -1;
}
int PLAYER_indexOf(const MatchPlayer*) {
    return -1;
}
bool PLAYER_hasController(const MatchPlayer*) {
    return false;
}
bool PLAYER_isGoalkeeper(const MatchPlayer*) {
    return false;
}
MatchPlayer* TEAM_findNearestToBall(int) {
    return nullptr;
}
void TEAM_substitute(int, int, int) {}
void TEAM_applySheetFormation(int) {}
int TEAMSHEET_formationId(int) {
    return 0;
}
void TEAM_recomputeDifficultyClass(int) {}
void TEAM_resetForMatch(int, int) {}
void TEAM_setupForPeriod(int, int, int) {}
void TEAM_releaseRestart(int) {}
void TEAM_refreshRestartRoles(int, bool) {}
void TEAM_reduceSevenASide() {}

void TEAMSHAPE_tick(int) {}
void TEAMSHAPE_reset() {}
void POSITION_tickWithSwitching() {}
bool PASS_isSniperModeActive() {
    return false;
}
MatchPlayer* PASS_getSniperStarter() {
    return nullptr;
}
void PASS_endSniperMode() {}
void TEAMAI_tick(int) {}
void CPUTEAM_tick() {}
void CPUTUNING_reset() {}
void POWERBAR_stopAll() {}
void FORMATION_resetState() {}
bool FORMATION_getPosition(int, const MatchPlayer*, int, Vector3*) {
    return false; // no formation until team AI is built
}

} // namespace AI
