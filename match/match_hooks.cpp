/*
 * Holds one table of callbacks for each layer above the match, so that match code can call through
 * a getter without testing for null. A setter copies the whole table in, and null puts the neutral
 * one back; nothing is merged, so an entry left unset would be called as a null pointer. The last
 * function works the other way round and fills entries in the input system's own table.
 */
#include "match/match_hooks.h"

#include "match/aicmd.h"
#include "match/ball_possession.h"
#include "system/input_hooks.h"

namespace match_hooks_detail {

using namespace AI;

// A hook added to the struct needs a lambda here too, or callers would meet a null pointer until a
// table is installed.
constexpr MatchTeamHooks kNeutralTeam = {
    .controlBind = [](ControllerRecord*, MatchPlayer*) {},
    .controlMoved = [](const ControllerRecord*) {},
    .findNearestToBall = [](int) -> MatchPlayer* { return nullptr; },
    .substitute = [](int, int, int) {},
    .applyPendingSubstitutions = [](int) {},
    .applySheetFormation = [](int) {},
    .releaseRestart = [](int) {},
    .refreshRestartRoles = [](int, bool) {},
    .lineUpKickOff = [] {},
    .formationGetPosition = [](int, const MatchPlayer*, int, QV::Math::Vector3*) { return false; },
    .sniperModeActive = [] { return false; },
    .sniperStarter = []() -> MatchPlayer* { return nullptr; },
    .clearSniperTarget = [] {},
};

constexpr MatchPlayerStateHooks kNeutralPlayerStates = {
    .startStandingTrap = [](MatchPlayer*) {},
    .knockOver = [](MatchPlayer*, int) {},
    .isBlocking = [](const MatchPlayer*) { return false; },
    .appealArmUp = [](MatchPlayer*, int) {},
};

constexpr MatchFlowHooks kNeutralFlow = {
    .fullTime = [] {},
};

// Initialised from constants, so code that runs during static initialisation already finds the
// neutral entries.
MatchTeamHooks g_team = kNeutralTeam;
MatchPlayerStateHooks g_playerStates = kNeutralPlayerStates;
MatchFlowHooks g_flow = kNeutralFlow;

} // namespace match_hooks_detail

namespace AI {

namespace mhd = match_hooks_detail;

void MATCH_setTeamHooks(const MatchTeamHooks* hooks) {
    mhd::g_team = hooks ? *hooks : mhd::kNeutralTeam;
}
void MATCH_setPlayerStateHooks(const MatchPlayerStateHooks* hooks) {
    mhd::g_playerStates = hooks ? *hooks : mhd::kNeutralPlayerStates;
}
void MATCH_setFlowHooks(const MatchFlowHooks* hooks) {
    mhd::g_flow = hooks ? *hooks : mhd::kNeutralFlow;
}

// Returns the live table, so a reference kept across a later install reads the new entries.
const MatchTeamHooks& MATCH_teamHooks() {
    return mhd::g_team;
}
const MatchPlayerStateHooks& MATCH_playerStateHooks() {
    return mhd::g_playerStates;
}
const MatchFlowHooks& MATCH_flowHooks() {
    return mhd::g_flow;
}

void MATCH_installHooks() {
    // The two headers each define the number of the bind command; changing one alone stops the
    // build here.
    static_assert(INPUT_COMMAND_BIND == AICMD_BIND, "the input system binds through the stream");
    InputSystemHooks& input = INPUTSYS_hooks();
    input.writeCommand = &AICMD_write;
    input.commandsActive = &AICMD_isActive;
    input.controllingTeam = &BALL_getControllingTeam;
}

} // namespace AI
