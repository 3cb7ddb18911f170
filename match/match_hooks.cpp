#include "match/match_hooks.h"

#include "match/aicmd.h"
#include "match/ball_possession.h"
#include "system/input_hooks.h"

namespace match_hooks_detail {

using namespace AI;

constexpr MatchTeamHooks kNeutralTeam = {
    .controlGet = [](int) -> ControllerRecord* { return nullptr; },
    .controlTick = [] {},
    .controlBind = [](ControllerRecord*, MatchPlayer*) {},
    .controlUnbind = [](ControllerRecord*) {},
    .controlFlipStateSelector = [](ControllerRecord*) {},
    .controlResetControlState = [](ControllerRecord*) {},
    .controlIsStickDeflected = [](const ControllerRecord*) { return false; },
    .controlIsLogicalButtonHeld = [](const ControllerRecord*, int) { return false; },
    .controlPlayEffect = [](const ControllerRecord*, int, float) { return 0; },
    .controlMoved = [](const ControllerRecord*) {},
    .playerSideOf = [](const MatchPlayer*) { return -1; },
    .playerIndexOf = [](const MatchPlayer*) { return -1; },
    .playerHasController = [](const MatchPlayer*) { return false; },
    .playerIsGoalkeeper = [](const MatchPlayer*) { return false; },
    .findNearestToBall = [](int) -> MatchPlayer* { return nullptr; },
    .substitute = [](int, int, int) {},
    .applyPendingSubstitutions = [](int) {},
    .applySheetFormation = [](int) {},
    .sheetFormationId = [](int) { return 0; },
    .recomputeDifficultyClass = [](int) {},
    .resetForMatch = [](int, int) {},
    .setupForPeriod = [](int, int, int) {},
    .releaseRestart = [](int) {},
    .refreshRestartRoles = [](int, bool) {},
    .lineUpKickOff = [] {},
    .reduceSevenASide = [] {},
    .teamShapeReset = [] {},
    .cpuTuningReset = [] {},
    .powerbarStopAll = [] {},
    .formationResetState = [] {},
    .formationGetPosition = [](int, const MatchPlayer*, int, QV::Math::Vector3*) { return false; },
    .teamShapeTick = [](int) {},
    .positionTickWithSwitching = [] {},
    .sniperModeActive = [] { return false; },
    .sniperStarter = []() -> MatchPlayer* { return nullptr; },
    .endSniperMode = [] {},
    .clearSniperTarget = [] {},
    .teamTick = [](int) {},
    .updatePlayerAnimation = [](int) {},
    .runPlayerStates = [](int) {},
    .collidePlayers = [](int) {},
    .cpuTeamTick = [] {},
    .regionsInit = [] {},
    .regionsFree = [] {},
    .regionRebuildSide0 = []() -> MatchPlayer* { return nullptr; },
    .regionRebuildSide1 = []() -> MatchPlayer* { return nullptr; },
    .regionRebuildCombined = [](MatchPlayer* const*) {},
};

constexpr MatchPlayerStateHooks kNeutralPlayerStates = {
    .wallPassTick = [] {},
    .wallPassReset = [] {},
    .evalBallTick = [] {},
    .plannedContact =
        [](MatchPlayer** player, int* tick) {
            if (player) *player = nullptr;
            if (tick) *tick = 0;
            return false;
        },
    .teamHasPendingContact = [](const MatchPlayer*) { return false; },
    .keeperResetRecords = [] {},
    .subscribeTurnEvents = [] {},
    .createBodies = [] {},
    .releaseBodies = [] {},
    .beginBodiesStep = [](float) {},
    .startStandingTrap = [](MatchPlayer*) {},
    .knockOver = [](MatchPlayer*, int) {},
    .isBlocking = [](const MatchPlayer*) { return false; },
    .appealArmUp = [](MatchPlayer*, int) {},
};

constexpr MatchAnimHooks kNeutralAnim = {
    .initForMatch = [](const void*, const void*, const void*, const char*, void*, size_t) {},
    .shutdownForMatch = [] {},
    .beginStep = [](float, bool, bool) {},
};

constexpr MatchFlowHooks kNeutralFlow = {
    .fullTime = [] {},
};

MatchTeamHooks g_team = kNeutralTeam;
MatchPlayerStateHooks g_playerStates = kNeutralPlayerStates;
MatchAnimHooks g_anim = kNeutralAnim;
MatchFlowHooks g_flow = kNeutralFlow;

constexpr MatchCrowdHooks kNeutralCrowd = {
    .reset = [] {},
    .subscribeEvents = [] {},
    .trackPossession = [] {},
    .starPlayer = [](int*, int*) { return false; },
};
MatchCrowdHooks g_crowd = kNeutralCrowd;

} // namespace match_hooks_detail

namespace AI {

namespace mhd = match_hooks_detail;

void MATCH_setTeamHooks(const MatchTeamHooks* hooks) {
    mhd::g_team = hooks ? *hooks : mhd::kNeutralTeam;
}
void MATCH_setPlayerStateHooks(const MatchPlayerStateHooks* hooks) {
    mhd::g_playerStates = hooks ? *hooks : mhd::kNeutralPlayerStates;
}
void MATCH_setAnimHooks(const MatchAnimHooks* hooks) {
    mhd::g_anim = hooks ? *hooks : mhd::kNeutralAnim;
}
void MATCH_setFlowHooks(const MatchFlowHooks* hooks) {
    mhd::g_flow = hooks ? *hooks : mhd::kNeutralFlow;
}

void MATCH_setCrowdHooks(const MatchCrowdHooks* hooks) {
    mhd::g_crowd = hooks ? *hooks : mhd::kNeutralCrowd;
}

const MatchTeamHooks& MATCH_teamHooks() {
    return mhd::g_team;
}
const MatchPlayerStateHooks& MATCH_playerStateHooks() {
    return mhd::g_playerStates;
}
const MatchAnimHooks& MATCH_animHooks() {
    return mhd::g_anim;
}
const MatchFlowHooks& MATCH_flowHooks() {
    return mhd::g_flow;
}
const MatchCrowdHooks& MATCH_crowdHooks() {
    return mhd::g_crowd;
}

void MATCH_installHooks() {
    static_assert(INPUT_COMMAND_BIND == AICMD_BIND, "the input system binds through the stream");
    InputSystemHooks& input = INPUTSYS_hooks();
    input.writeCommand = &AICMD_write;
    input.commandsActive = &AICMD_isActive;
    input.controllingTeam = &BALL_getControllingTeam;
}

} // namespace AI
