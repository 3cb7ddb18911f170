#include "pres/director/pause_flow.h"

#include "gamedb/language_services.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/ball_possession.h"
#include "pres/control_listener.h"
#include "pres/director/director.h"
#include "pres/director/extras.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <atomic>
#include <cstring>

namespace pause_flow_detail {

constexpr int kMessageChars = 192;
constexpr int kRefusedTicks = 180;
// Match ticks run 60 a second: the countdown is shown in those seconds.
constexpr int kTicksPerSecond = 60;

char16_t gMessage[kMessageChars];
bool gMessageShown = false;
// Set by the comm layer's handlers on its own thread.
std::atomic<int32_t> gDisconnectReported{0}, gOutOfSyncReported{0};
int32_t gDisconnectHandled = 0, gOutOfSyncHandled = 0;
PresNetworkHooks gNetworkHooks{};
// At half time of an online match the menu goes to side 0's machine and then to side 1's; the
// machine still to be given it (-1 none).
int32_t gHandOverNext = -1;
constexpr int kMachines = 4;

SettingsDatabase& pfSettings() {
    return SettingsDatabase::Instance();
}

PRES::ControlState& pfCs() {
    return PRES::controlState();
}

// Asked every step: looked up again only when the store changes.
CachedIntSetting gIsOnlineFlow("IS_ONLINE_FLOW");
CachedIntSetting gForceOnlineMode("FORCE_ONLINE_BE_MODE");

bool pfOnlineFlow() {
    return gIsOnlineFlow.Get() != 0 || gForceOnlineMode.Get() != 0;
}

bool pfPaused() {
    return PRES_isPaused() != 0;
}

void clearMessage() {
    gMessage[0] = 0;
    gMessageShown = false;
}

void showText(int textId, int value) {
    const SYSTEM::STRING text = LANG_formatTextWithInt(textId, &value);
    const char* src = text.c_str();
    int n = 0;
    if (src)
        for (; n < kMessageChars - 1 && src[n]; ++n)
            gMessage[n] = char16_t(static_cast<unsigned char>(src[n]));
    gMessage[n] = 0;
    gMessageShown = true;
}

void firePause(int reason) {
    PRES::MenuPayload p{};
    p.reason = reason;
    MatchEventBus::Fire(MatchEventBus::EV_MENU_OPENED, &p);
}

// The machine that plays a side: the one whose controllers are all on it; -1 when none.
int machineOfSide(int side) {
    for (int m = 0; m < kMachines; ++m)
        if (INPUTSYS_getMachineSide(m) == side) return m;
    return -1;
}

// Gives a side's machine the half-time menu.
void handMenuTo(int side, int machine) {
    const PRES::ControlState& s = pfCs();
    PRES::MenuPayload p{};
    p.reason = 1;
    p.side = side;
    p.pausesUsed = s.pausesUsed[side];
    p.pausesTotal = s.pausesUsed[side] + s.pausesLeft[side];
    MatchEventBus::Fire(MatchEventBus::EV_MENU_OPENED, &p);
    INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, machine);
}

void reportLost(std::atomic<int32_t>& reported, int32_t& handled, int reason) {
    if (!reported || handled) return;
    if (!(PRES::directorState().ticking && PRES::directorState().mode != 0)) return;
    void (*report)() = reason == 5 ? gNetworkHooks.reportDisconnect : gNetworkHooks.reportOutOfSync;
    if (report) report();
    if (pfPaused()) {
        PRES::MenuPayload p{};
        MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, &p);
    }
    firePause(reason);
    handled = 1;
}

} // namespace pause_flow_detail

namespace PRES {

using namespace pause_flow_detail;

void resetPauseFlow() {
    clearMessage();
    gDisconnectReported = gDisconnectHandled = 0;
    gOutOfSyncReported = gOutOfSyncHandled = 0;
    gHandOverNext = -1;
    ControlState& s = pfCs();
    s.pausesUsed[0] = s.pausesUsed[1] = 0;
    s.pausesLeft[0] = s.pausesLeft[1] = 3;
    s.autoResumeArmed = s.autoResumeCountdown = 0;
    s.noPausesLeftPending = s.notInPossessionPending = 0;
    s.statusRefresh = 0;
}

void pauseFlowAddAllowance(int side) {
    if (side == 0 || side == 1) pfCs().pausesLeft[side] += 1;
}

bool continueHalfTimeHandOver() {
    if (gHandOverNext < 0) return false;
    const int machine = gHandOverNext;
    gHandOverNext = -1;
    handMenuTo(1, machine);
    return true;
}

const char16_t* pauseMessage() {
    return gMessageShown ? gMessage : nullptr;
}

} // namespace PRES

using namespace pause_flow_detail;

void PRES_checkOnlineFlow() {
    PRES::ControlState& s = pfCs();
    if (!pfOnlineFlow()) {
        clearMessage();
        return;
    }
    if (s.autoResumeArmed) {
        if (s.autoResumeCountdown <= 0) {
            PRES::MenuPayload p{};
            MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, &p);
            s.autoResumeArmed = 0;
        } else {
            s.autoResumeCountdown -= 1;
        }
    }
    // One loss ends the network match: a second one (the other machine leaving after a loss of
    // synchronisation) changes nothing more.
    if (!gOutOfSyncHandled) reportLost(gDisconnectReported, gDisconnectHandled, 5);
    if (!gDisconnectHandled) reportLost(gOutOfSyncReported, gOutOfSyncHandled, 6);
    if (gDisconnectReported || gOutOfSyncReported) return;
    const AI::MatchState& m = AI::MATCH_state();
    if (s.notInPossessionPending && AI::BALL_getControllingTeam() == s.notInPossessionSide) {
        s.notInPossessionPending = 0;
        s.statusRefresh = 1;
    }
    if (s.noPausesLeftPending && PRES::presentationTick() - s.noPausesLeftTick >= kRefusedTicks) {
        s.noPausesLeftPending = 0;
        s.statusRefresh = 1;
    }
    if (s.menuClosedMark) {
        s.menuClosedMark = 0;
        clearMessage();
        s.statusRefresh = 1;
    }
    if (pfPaused()) {
        s.statusRefresh = 0;
        s.noPausesLeftPending = s.notInPossessionPending = 0;
        return;
    }
    if (!s.statusRefresh) return;
    s.statusRefresh = 0;
    const int local = PRES::localSide();
    if (s.noPausesLeftPending)
        showText(1370, s.pausesUsed[local]);
    else if (s.notInPossessionPending)
        showText(1371, s.notInPossessionSide);
    else
        clearMessage();
    (void)m;
}

void PRES_setNetworkHooks(const PresNetworkHooks* hooks) {
    gNetworkHooks = hooks ? *hooks : PresNetworkHooks{};
}

void PRES_installLinkHandlers() {
    if (gNetworkHooks.installLinkHandlers) gNetworkHooks.installLinkHandlers();
}

int PRES_onDisconnect() {
    gDisconnectReported = 1;
    return 0;
}

int PRES_onOutOfSync() {
    gOutOfSyncReported = 1;
    return 0;
}

int PRES_getPauseSecondsLeft() {
    return (pfCs().autoResumeCountdown + kTicksPerSecond - 1) / kTicksPerSecond;
}

int PRES_getLocalPausesLeft() {
    return pfCs().pausesLeft[PRES::localSide()];
}

void PRES_stopPauseCountdown() {
    pfCs().autoResumeArmed = 0;
}

void PRES_clearPauseRequest() {
    PRES::ControlState& cs = pfCs();
    cs.autoResumeArmed = 0;
    cs.autoResumeCountdown = 0;
    cs.noPausesLeftPending = 0;
    cs.notInPossessionPending = 0;
}

void PRES_pauseMenu(int reason) {
    if (pfSettings().GetInt("SYNCTEST_SOAK") != 0 && (reason == 2 || reason == 3)) {
        pfSettings().SetInt("SKIP_FE", 1);
        pfSettings().SetInt("EXIT_CODE", 3);
    }
    if (reason == 1 && pfSettings().GetInt("JUST_QUIT_ONLINE") != 0) {
        pfSettings().SetInt("JUST_QUIT_ONLINE", 0);
        return;
    }
    if (reason == 1 && pfOnlineFlow()) {
        // Each side's machine has its turn with the half-time menu (its team talk and changes):
        // side 1's comes when side 0 closes the menu. Side 1 plays on the other machine of a
        // two-machine game when no controller names it.
        const int side0 = machineOfSide(0);
        int side1 = machineOfSide(1);
        if (side1 < 0) side1 = 1;
        if (side0 >= 0) {
            gHandOverNext = side1;
            handMenuTo(0, side0);
        } else {
            handMenuTo(1, side1);
        }
        return;
    }
    if (reason == 2 && pfOnlineFlow()) INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, 0);
    firePause(reason);
}
