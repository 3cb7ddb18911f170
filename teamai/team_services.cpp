/*
 * Gives the match engine one set of entry points into team AI. Most functions here forward a call
 * to the routine that does the work, adding a side check, a fixed argument or an order of calls.
 * The per-match reset is split between the calls for side 0 and side 1, so that order matters.
 * TEAMAI_installHooks hands several of these functions, with others from the AI modules, to the
 * match, squad, team sheet and input systems, which reach them through function pointers.
 */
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

namespace AI {

// The record must be an element of the array that starts at CONTROL_get(0), because its slot
// number comes from pointer subtraction. With a null player only record->player changes:
// humanCount and the former player's controller pointer stay as they were.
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
void CONTROL_tick() {
    USERCTL_updateControllers();
}

// ROLE_NONE excludes no role, so the goalkeeper can be the answer too.
MatchPlayer* TEAM_findNearestToBall(int side) {
    if (side != 0 && side != 1) return nullptr;
    return TEAM_findNearestToBall(MATCH_team(side), ROLE_NONE);
}
void TEAM_substitute(int side, int playerIdA, int playerIdB) {
    QueueSubstitution(side, playerIdA, playerIdB);
}
// Any side other than 1 reads team 0's sheet.
int TEAMSHEET_formationId(int side) {
    return TEAMSHEET_get()->teams[side == 1 ? 1 : 0].formationId;
}
void TEAM_recomputeDifficultyClass(int side) {
    TEAM_setDifficultyClass(side);
}
// Call it for side 0 first, then side 1. The side 0 call does the shared set-up, and
// MATCH_createPlayers zeroes all 22 records, so running it second would wipe the side already set
// up.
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
// The third argument, the phase, is ignored.
void TEAM_setupForPeriod(int side, int direction, int) {
    TEAM_startPeriod(side, direction);
}
void TEAM_releaseRestart(int side) {
    TEAM_setRepositioning(side, 0);
}
// On a stoppage side 0 must come before side 1: its call lays out both sides' shape, which side
// 1's set-up then relies on. The forced update rebuilds the shape even when the reference point
// has not moved.
void TEAM_refreshRestartRoles(int side, bool stoppage) {
    if (stoppage) TEAM_clearOffsideFlags(side);
    // The restart's shape names its takers (the thrower, his receivers and their markers): it is
    // laid out for the new phase before either side sets its restart up.
    if (stoppage && side == 0) TEAMSHAPE_update(MATCH_state().phase, true);
    // A side with no players on the pitch has no restart to set up.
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
// On false, out is left untouched. The side only decides whether a formation exists; the position
// itself is looked up from the player.
bool FORMATION_getPosition(int side, const MatchPlayer* player, int kind, Vector3* out) {
    if (!player || !FORMATION_getCurrent(side)) return false;
    FORMATION_getRestartPosition(kind, player, out);
    return true;
}

} // namespace AI

namespace AI {

void TEAMAI_installHooks() {
    TEAMAI_installPlayerTeamAi();
    // Static storage keeps the table alive after this function returns, since the match engine is
    // given its address.
    static constexpr MatchTeamHooks hooks = {
        .controlBind = &CONTROL_bind,
        .controlMoved = &GESTURE_cancelForControllerIfAny,
        .findNearestToBall = &TEAM_findNearestToBall,
        .substitute = &TEAM_substitute,
        .applyPendingSubstitutions = &ApplyPendingSubstitutions,
        .applySheetFormation = &TEAM_applySheetFormation,
        .releaseRestart = &TEAM_releaseRestart,
        .refreshRestartRoles = &TEAM_refreshRestartRoles,
        .lineUpKickOff = &TEAM_lineUpKickOff,
        .formationGetPosition = &FORMATION_getPosition,
        .sniperModeActive = &PASS_isSniperModeActive,
        .sniperStarter = &PASS_getSniperHolder,
        .clearSniperTarget = [] { PASS_setSniperTarget(nullptr); },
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
    // Exposes the record's two-dimensional state as one flat run of int16_t. The assertion stops
    // the build if its size and the input system's expected byte count drift apart.
    input.controlState = [](int slot) -> const int16_t* {
        static_assert(sizeof(ControllerRecord::state) == INPUT_CONTROL_STATE_BYTES);
        const ControllerRecord* record = CONTROL_get(slot);
        return record ? &record->state[0][0] : nullptr;
    };
    // Turns the record pointer into a slot number; -1 means the team has no human controller.
    input.teamControllerSlot = [](int n, int team) {
        const ControllerRecord* record = CONTROL_getTeamController(n, team);
        return record ? int(record - CONTROL_get(0)) : -1;
    };
    CPU_installDifficultyHooks();
}

} // namespace AI
