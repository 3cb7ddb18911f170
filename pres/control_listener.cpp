/*
 * Turns match events into presentation state, queued scripts and camera calls. PRES_onControlEvent
 * is subscribed under a list of ids and picks a handler by id; the handlers share gState and the
 * HOLD_PRESENTATION bit of the match state. A user interrupt either skips the running script or
 * asks for the menu. Opening the menu sets the hold, and closing it releases the hold unless a
 * half-time hand-over or an open unplug prompt still needs it. The match reset has to run before
 * play, as it fills the pause budget that network requests spend.
 */
#include "pres/control_listener.h"

#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "pres/camera_control.h"
#include "pres/director/pause_flow.h"
#include "pres/match_pres_services.h"
#include "scene/scoreboard.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "teamai/team_services.h"

#include <cstring>

namespace control_listener_detail {

PRES::ControlState gState{};
PRES::BannerTexts gBanner; // constructed before main, destroyed at exit

constexpr PRES::NetHooks kOffline = {
    .networkGame = [] { return false; },
    .localMachineId = [] { return 0; },
};
PRES::NetHooks gNet = kOffline;
// Stamps the no-pauses notice; neither reset function sets it back.
int32_t gPresTicks = 0;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

uint32_t& holdFlags() {
    return AI::MATCH_state().holdFlags;
}

void skipRunningScripts() {
    // Channel 0 is marked without a test because every caller has already found it active. Zeroing
    // the counter makes the next interrupt wait until it reaches 50 again.
    gState.channels[0].skipRequest = 1;
    if (gState.channels[1].active) gState.channels[1].skipRequest = 1;
    gState.quietCounter = 0;
}

void onUserInterrupt() {
    if (gState.quietCounter < 50 || (holdFlags() & AI::HOLD_PRESENTATION)) return;
    RMSCOREBOARD_hideBanner();
    if (gState.channels[0].active) {
        skipRunningScripts();
        return;
    }
    // A request that passes by the block below, offline or from a machine without a side, stays
    // allowed, counts as side 0 and spends no pause.
    bool allowed = true;
    int side = 0;
    const int requestMachine = INPUTSYS_command(INPUTCMD_REQUEST_MACHINE);
    const bool network = gNet.networkGame() || settings().GetInt("FORCE_ONLINE_BE_MODE") != 0;
    const int machineSide = INPUTSYS_getMachineSide(requestMachine);
    if (network && machineSide != INPUT_SIDE_NONE) {
        side = machineSide == 1 ? 1 : 0;
        const int source = INPUTSYS_command(INPUTCMD_REQUEST_SOURCE);
        const int s = INPUTSYS_getControllerSide(requestMachine, source);
        const int ballSide = AI::BALL_getControllingTeam();
        // A source other than 0 needs a side of its own; source 0 may have none, or must be on the
        // side controlling the ball.
        const bool eligible = (source != 0 && s != INPUT_SIDE_NONE) ||
                              (source == 0 && (s == INPUT_SIDE_NONE || s == ballSide));
        if (!eligible) {
            allowed = false;
        } else if (gState.pausesLeft[side] > 0) {
            // A pause is spent only while the asking side controls the ball: 3 left and 0 used
            // become 2 and 1. Otherwise the budget stays and a notice is raised.
            if (ballSide == side) {
                gState.pausesLeft[side] -= 1;
                gState.pausesUsed[side] += 1;
            } else {
                allowed = false;
                gState.notInPossessionPending = 1;
                gState.notInPossessionSide = side;
                gState.statusRefresh = 1;
            }
        } else {
            allowed = false;
            // The refusal is recorded only on the machine that asked.
            if (requestMachine == gNet.localMachineId()) {
                gState.noPausesLeftPending = 1;
                gState.noPausesLeftTick = gPresTicks;
                gState.statusRefresh = 1;
            }
        }
    }
    if (allowed && settings().GetInt("SYNCTEST_SOAK") == 0) {
        PRES::MenuPayload payload{};
        payload.reason = 0;
        payload.pausesUsed = gState.pausesUsed[side];
        payload.pausesTotal = gState.pausesUsed[side] + gState.pausesLeft[side];
        payload.side = side;
        if (settings().GetInt("IS_ONLINE_FLOW") == 0)
            payload.unplugged = INPUTSYS_raiseUnplugPrompts();
        MatchEventBus::Fire(MatchEventBus::EV_MENU_OPENED, &payload);
        INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, requestMachine);
    }
    // Reset after a refusal too, so repeated requests are spaced out by the counter.
    gState.quietCounter = 0;
}

void onMenuOpened(const void* payload) {
    PRES::MenuPayload p{};
    // Without a payload the zeroed copy reads as reason 0, which arms the auto-resume below.
    if (payload) std::memcpy(&p, payload, sizeof p);
    // Has to test the hold before the next line sets it, so a second opening under the same hold
    // queues no further script.
    if (!(holdFlags() & AI::HOLD_PRESENTATION)) PRES_queueScript(75);
    holdFlags() |= AI::HOLD_PRESENTATION;
    if (p.reason == 0 || p.reason == 1) {
        gState.autoResumeArmed = 1;
        gState.autoResumeCountdown = 1500;
    }
}

void onMenuClosed(const void* payload) {
    PRES::MenuPayload p{};
    if (payload) std::memcpy(&p, payload, sizeof p);
    gState.menuClosedMark = 1;
    gState.statusClearRequest = 1;
    if (settings().Exists("PRACTICEMODEFIRSTTIME") &&
        settings().GetInt("PRACTICEMODEFIRSTTIME") == 2) {
        settings().SetInt("PRACTICEMODEFIRSTTIME", 0);
        PRES_queueScript(12);
    }
    gState.autoResumeArmed = 0;
    // Side 1's turn with the half-time menu: play does not resume yet.
    if (PRES::continueHalfTimeHandOver()) return;
    bool queued = false;
    if (gState.unplugInProgress) {
        // A disconnect drops both prompts and releases the hold at once, without queuing script
        // 72.
        if (gState.disconnected) {
            gState.unplugPromptMachine[0] = gState.unplugPromptMachine[1] = -1;
            gState.unplugInProgress = 0;
            holdFlags() &= ~uint32_t(AI::HOLD_PRESENTATION);
            return;
        }
        // -1 means no prompt; while either entry still names a machine, the hold stays on.
        if (gState.unplugPromptMachine[0] != -1 || gState.unplugPromptMachine[1] != -1) return;
        gState.unplugInProgress = 0;
        PRES_queueScript(72);
        queued = true;
    }
    // The queued flag prevents a second script 72 when an unplug has just ended; reasons 0 and 7
    // queue none by themselves.
    if (p.reason != 0 && p.reason != 7 && !queued) PRES_queueScript(72);
    if (gState.highlightsReel && gState.channels[0].active) skipRunningScripts();
    holdFlags() &= ~uint32_t(AI::HOLD_PRESENTATION);
}

void onReplayStopped() {
    // Undoes event 141 in reverse: slot 0 is cleared while the replay's record is still current,
    // then the pop brings back the saved one.
    CAMERA_setParam(0, 0);
    CAMERA_pop();
    const int scheme = settings().GetInt("OPTIONS/CAMERA");
    // Whole-number division turns the settings into levels: 49 and 50 both give 5, and 99 gives
    // 10.
    const int height = (settings().GetInt("OPTIONS/CAMERA_HEIGHT") + 1) / 10;
    const int zoom = (settings().GetInt("OPTIONS/CAMERA_ZOOM") + 1) / 10;
    if (scheme != CAMERA_getScheme()) CAMERA_setScheme(scheme);
    if (height != CAMERA_getHeight()) CAMERA_setHeight(height);
    if (zoom != CAMERA_getZoom()) CAMERA_setZoom(zoom);
    if (!(holdFlags() & AI::HOLD_PRESENTATION)) RMSCOREBOARD_hideBanner();
}

// A shot against the post or the crossbar: a highlight for the replay manager.
void onWoodwork(const void* payload) {
    const AI::MatchState& state = AI::MATCH_state();
    const AI::BallState& ball = AI::BALL_get();
    if (state.phase != AI::PHASE_IN_PLAY || ball.touchKind != 4 || !payload) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    float z = 0.0f;
    int32_t side = 0;
    // The payload is read as raw bytes, z at 12 and side at 16, so it needs at least 20; both ids
    // are subscribed with 24.
    std::memcpy(&z, bytes + 12, sizeof z);
    std::memcpy(&side, bytes + 16, sizeof side);
    PRES::PendingHighlight& h = gState.highlight;
    // Later hits rank higher: tick 1800 gives 25, and the cap of 200 first bites at tick 33480.
    const int importance = state.tick / 180 + 15;
    h.importance = importance > 200 ? 200 : importance;
    h.length = 120;
    h.kind = 4;
    h.endFlag = z > 0.0f ? 1 : 0;
    h.side = side;
    // The side may have no last kicker (a deflection off the woodwork with nobody recorded):
    // the highlight then names no player.
    const AI::MatchPlayer* kicker =
        (side == 0 || side == 1) ? ball.lastKickerOfTeam[side] : nullptr;
    h.player = kicker ? AI::PLAYER_sheetSlot(kicker) : -1;
    PRES_queueScript(20);
}

void onRestartTaker() {
    const void* taker = AI::MATCH_state().restartTaker;
    // A repeated event for the same taker queues nothing. The match reset clears the remembered
    // pointer, so the first taker counts as new.
    if (taker == gState.lastRestartTaker) return;
    gState.lastRestartTaker = taker;
    PRES_queueScript(26);
}

} // namespace control_listener_detail

namespace PRES {

void setNetHooks(const NetHooks* hooks) {
    // The pair is copied. Both members must be set, as they are called without a null check.
    control_listener_detail::gNet = hooks ? *hooks : control_listener_detail::kOffline;
}

bool netGame() {
    return control_listener_detail::gNet.networkGame();
}

int localSide() {
    using namespace control_listener_detail;
    return INPUTSYS_getMachineSide(gNet.localMachineId()) == 1 ? 1 : 0;
}

int32_t presentationTick() {
    return control_listener_detail::gPresTicks;
}

void countPresentationTick() {
    control_listener_detail::gPresTicks += 1;
}

ControlState& controlState() {
    using namespace control_listener_detail;
    return gState;
}

void resetControlStateForMatch() {
    using namespace control_listener_detail;
    gState.pausesUsed[0] = gState.pausesUsed[1] = 0;
    gState.pausesLeft[0] = gState.pausesLeft[1] = 3;
    gState.lastRestartTaker = nullptr;
    std::memset(gState.channels, 0, sizeof gState.channels);
    gState.disconnected = 0;
    gState.autoResumeArmed = gState.autoResumeCountdown = 0;
    gState.unplugInProgress = 0;
    // -1 rather than 0, since 0 is a real machine number.
    gState.unplugPromptMachine[0] = gState.unplugPromptMachine[1] = -1;
}

void resetControlStateForTests() {
    using namespace control_listener_detail;
    gState = ControlState{};
    // Zeroes alone would mean no pauses left and prompts open on machine 0, so the match reset
    // follows.
    resetControlStateForMatch();
}

void subscribeControlListener() {
    using namespace control_listener_detail;
    // Pairs of event id and payload size in bytes; 20 matches the five words of MenuPayload.
    static const int kIds[][2] = {{141, 0},  {142, 0}, {160, 0}, {16, 0},  {185, 20},
                                  {184, 20}, {26, 0},  {23, 0},  {173, 0}, {65, 24},
                                  {66, 24},  {187, 0}, {188, 0}, {194, 0}, {195, 0},
                                  {186, 4},  {19, 0},  {18, 0},  {20, 0}};
    for (const auto& row : kIds)
        MatchEventBus::Subscribe(row[0], row[1], &PRES_onControlEvent);
}

BannerTexts& bannerTexts() {
    using namespace control_listener_detail;
    return gBanner;
}

} // namespace PRES

void PRES_onControlEvent(int id, const void* payload) {
    using namespace control_listener_detail;
    switch (id) {
    case 16:
        onUserInterrupt();
        break;
    case 184:
        onMenuOpened(payload);
        break;
    case 185:
        onMenuClosed(payload);
        break;
    case 141:
        CAMERA_push();
        CAMERA_setParam(0, 1);
        break;
    case 142:
        onReplayStopped();
        break;
    case 65:
    case 66:
        onWoodwork(payload);
        break;
    case 20:
        onRestartTaker();
        break;
    case 23:
        gState.sequenceEndSignal = 1;
        break;
    case 173:
        gState.signal173 = 1;
        break;
    case 26:
        CAMERA_onEvent(27, 0);
        break;
    case 186: {
        int32_t value = 0;
        if (payload) std::memcpy(&value, payload, sizeof value);
        // A missing payload reads as 0 and raises no cue.
        if (value == 1 || value == 2) gState.cueFlag = 1;
        break;
    }
    case 187:
        if (gState.highlightsReel && gState.channels[0].active) skipRunningScripts();
        break;
    case 188:
        if (!gState.highlightsReel) PRES_queueScript(76);
        break;
    case 194:
        PRES_queueScript(77);
        break;
    case 195:
        PRES_queueScript(78);
        break;
    default:
        break;
    }
}
