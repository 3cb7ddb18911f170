#include "teamai/team_services.h"

#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/match_hooks.h"
#include "system/input_hooks.h"
#include "platform/maths.h"
#include "players/contact/skill_trigger.h"
#include "teamai/ball_control_services.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/cpu_team.h"
#include "teamai/formation_index.h"
#include "teamai/human/controller.h"
#include "teamai/human/gestures.h"
#include "teamai/human/human_control.h"
#include "teamai/human/sniper.h"
#include "teamai/intercept/loose_ball.h"
#include "teamai/keeper_services.h"
#include "teamai/pass/regions.h"
#include "teamai/position/positioning.h"
#include "teamai/position/run_helpers.h"
#include "teamai/restart_setup.h"
#include "teamai/role_assignment.h"
#include "teamai/sequence_data_sets.h"
#include "teamai/squad_roles.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/substitutions.h"
#include "teamai/team_records.h"
#include "teamai/team_shape.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu/judge/pressure.h"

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
    return record ? record->state[(record->current & 1) ^ 1] : nullptr;
}
void CONTROL_flipStateSelector(ControllerRecord* record) {
    record->current ^= 1;
}
void CONTROL_resetControlState(ControllerRecord* record) {
    record->controlState = 0;
}
void CONTROL_unbind(ControllerRecord* record) {
    if (MatchPlayer* p = record->player) {
        if (p->controller == record) p->controller = nullptr;
        TeamRecord& team = MATCH_team(p->side);
        if (team.humanCount > 0) --team.humanCount;
    }
    record->player = nullptr;
}
void CONTROL_bind(ControllerRecord* record, MatchPlayer* player) {
    record->player = player;
    if (player) {
        player->controller = record;
        ++MATCH_team(player->side).humanCount;
        // A fresh binding starts in open-play context with its gestures idle and no state.
        const int slot = int(record - CONTROL_get(0));
        record->context = 0;
        GESTURE_buildTable(slot);
        CONTROL_clearStates(slot);
    }
}
void CONTROL_resetAll() {
    std::memset(team_services_detail::g_controllers, 0,
                sizeof(team_services_detail::g_controllers));
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        team_services_detail::g_controllers[slot].slot = slot;
        team_services_detail::g_controllers[slot].flickTick = -10000;
    }
}
void CONTROL_tick() {
    USERCTL_updateControllers();
}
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

int PLAYER_sideOf(const MatchPlayer* player) {
    return player && (player->side == 0 || player->side == 1) ? player->side : -1;
}
int PLAYER_sheetSlot(const MatchPlayer* player) {
    return player ? player->index : -1;
}
int PLAYER_indexOf(const MatchPlayer* player) {
    return player ? player->rosterIndex : -1;
}
bool PLAYER_hasController(const MatchPlayer* player) {
    return player && player->controller != nullptr;
}
bool PLAYER_isGoalkeeper(const MatchPlayer* player) {
    return player && player->role == 0;
}
MatchPlayer* TEAM_findNearestToBall(int side) {
    if (side != 0 && side != 1) return nullptr;
    return TEAM_findNearestToBall(MATCH_team(side), ROLE_NONE);
}
void TEAM_substitute(int side, int playerIdA, int playerIdB) {
    QueueSubstitution(side, playerIdA, playerIdB);
}
int TEAMSHEET_formationId(int side) {
    return TEAMSHEET_get()->teams[side == 1 ? 1 : 0].formationId;
}
void TEAM_recomputeDifficultyClass(int side) {
    TEAM_setDifficultyClass(side);
}
void TEAM_resetForMatch(int side, int players) {
    if (side == 0) {
        CONTROL_initAll();
        HUMAN_initForMatch();
        MATCH_createPlayers();
        FORMATION_resetShapes();
        FORMATION_ensureNormalList();
        SUBS_reset();
    }
    TEAM_initForMatch(side, players);
    if (side == 1) {
        // Both rosters are in place: positioning, switching and the reaction values start clean.
        POSITIONING_init();
        CPU_resetReactionValues();
        CPU_resetTackleClock();
    }
}
void TEAM_setupForPeriod(int side, int direction, int) {
    TEAM_startPeriod(side, direction);
}
void TEAM_releaseRestart(int side) {
    TEAM_setRepositioning(side, 0);
}
void TEAM_refreshRestartRoles(int side, bool stoppage) {
    if (stoppage) TEAM_clearOffsideFlags(side);
    // The restart's shape names its takers (the thrower, his receivers and their markers): it is
    // laid out for the new phase before either side sets its restart up.
    if (stoppage && side == 0) TEAMSHAPE_update(MATCH_state().phase, true);
    if (MATCH_team(side).count > 0) TEAM_setupRestart(side);
}
void TEAM_reduceSevenASide() {
    TEAM_removeUnlistedPlayers();
}

void TEAMSHAPE_tick(int phase) {
    TEAMSHAPE_update(phase, false);
}
void TEAMSHAPE_reset() {
    SHAPE_reset();
}
void POSITION_tickWithSwitching() {
    TEAM_updatePositioning();
}
void CPUTUNING_reset() {
    // Each side's load re-initialises its CPU manager.
    CPU_resetDecisionState();
    CPU_loadTeamTuning(0);
    CPU_loadTeamTuning(1);
}
void FORMATION_resetState() {
    FORMATION_orientTeams();
}
bool FORMATION_getPosition(int side, const MatchPlayer* player, int kind, Vector3* out) {
    if (!player || !FORMATION_getCurrent(side)) return false;
    FORMATION_getRestartPosition(kind, player, out);
    return true;
}

} // namespace AI

namespace AI {

void TEAMAI_installHooks() {
    TEAMAI_installPlayerTeamAi();
    static constexpr MatchTeamHooks hooks = {
        .controlGet = &CONTROL_get,
        .controlTick = &CONTROL_tick,
        .controlBind = &CONTROL_bind,
        .controlUnbind = &CONTROL_unbind,
        .controlFlipStateSelector = &CONTROL_flipStateSelector,
        .controlResetControlState = &CONTROL_resetControlState,
        .controlIsStickDeflected = &CONTROL_isStickDeflected,
        .controlIsLogicalButtonHeld = &CONTROL_isLogicalButtonHeld,
        .controlPlayEffect = &CONTROL_playEffect,
        .controlMoved = &GESTURE_cancelForControllerIfAny,
        .playerSideOf = &PLAYER_sideOf,
        .playerIndexOf = &PLAYER_indexOf,
        .playerHasController = &PLAYER_hasController,
        .playerIsGoalkeeper = &PLAYER_isGoalkeeper,
        .findNearestToBall = &TEAM_findNearestToBall,
        .substitute = &TEAM_substitute,
        .applyPendingSubstitutions = &ApplyPendingSubstitutions,
        .applySheetFormation = &TEAM_applySheetFormation,
        .sheetFormationId = &TEAMSHEET_formationId,
        .recomputeDifficultyClass = &TEAM_recomputeDifficultyClass,
        .resetForMatch = &TEAM_resetForMatch,
        .setupForPeriod = &TEAM_setupForPeriod,
        .releaseRestart = &TEAM_releaseRestart,
        .refreshRestartRoles = &TEAM_refreshRestartRoles,
        .lineUpKickOff = &TEAM_lineUpKickOff,
        .reduceSevenASide = &TEAM_reduceSevenASide,
        .teamShapeReset = &TEAMSHAPE_reset,
        .cpuTuningReset = &CPUTUNING_reset,
        .powerbarStopAll = &POWERBAR_stopAll,
        .formationResetState = &FORMATION_resetState,
        .formationGetPosition = &FORMATION_getPosition,
        .teamShapeTick = &TEAMSHAPE_tick,
        .positionTickWithSwitching = &POSITION_tickWithSwitching,
        .sniperModeActive = &PASS_isSniperModeActive,
        .sniperStarter = &PASS_getSniperHolder,
        .endSniperMode = &PASS_endSniperMode,
        .clearSniperTarget = [] { PASS_setSniperTarget(nullptr); },
        .teamTick = &TEAM_tick,
        .updatePlayerAnimation = &TEAM_updatePlayerAnimation,
        .runPlayerStates = &TEAM_runPlayerStates,
        .collidePlayers = &TEAM_collidePlayers,
        .cpuTeamTick = &CPUTEAM_tick,
        .regionsInit = &InitRegionPools,
        .regionsFree = &REGION_freePools,
        .regionRebuildSide0 = &REGION_rebuildSide0,
        .regionRebuildSide1 = &REGION_rebuildSide1,
        .regionRebuildCombined = &REGION_rebuildCombined,
    };
    MATCH_setTeamHooks(&hooks);
    HUMAN_installHooks();
    SEQSET_installAnimHooks();
    CPU_installStandardEvaluators();
    CPU_installShotHooks();
    static constexpr SquadRoleHooks roles = {
        .formation = &SQUAD_getFormation,
        .lineCost = &POSITION_getLineCost,
        .fitCost = &POSITION_getFitCost,
    };
    SQUAD_setRoleHooks(&roles);
    TEAMSHEET_setTeamAiHooks({
        .checkDesignatedPlayers = &TEAM_checkDesignatedPlayers,
        .findPlayerForRole =
            [](int side, int role) { return TEAM_findSheetPlayerForRole(side, role, false); },
        .applySheetFormation = &TEAM_applySheetFormation,
    });
    InputSystemHooks& input = INPUTSYS_hooks();
    input.padState = &CONTROL_getPadState;
    input.controlState = [](int slot) -> const int16_t* {
        static_assert(sizeof(ControllerRecord::state) == INPUT_CONTROL_STATE_BYTES);
        const ControllerRecord* record = CONTROL_get(slot);
        return record ? &record->state[0][0] : nullptr;
    };
    input.teamControllerSlot = [](int n, int team) {
        const ControllerRecord* record = CONTROL_getTeamController(n, team);
        return record ? int(record - CONTROL_get(0)) : -1;
    };
    CPU_installDifficultyHooks();
}

} // namespace AI
