#include "frontend/natives/in_match_menu_natives.h"

#include "career/tournament_queries.h"
#include "frontend/gui_host.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/native_table.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "net/comm.h"
#include "platform/timer.h"
#include "pres/director/director.h"
#include "pres/director/pause_flow.h"
#include "pres/match_pres_services.h"
#include "pres/sequence/game_sequence.h"
#include "pres/replay.h"
#include "scene/scoreboard.h"
#include "scene/system/immediate_batch.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "teamai/substitutions.h"
#include "ui/runtime/vex_api.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace in_match_menu_detail {

constexpr int kEventMenuResume = 160;
constexpr int kMatchPhaseSubstitutions = 14;

InMatchMenuHooks gMenuHooks{};
bool gOpen = false;
InMatchMenuPayload gPayload{};
int gEndOfOnlineGame = 0;
bool gReplayPausedByMenu = false;
// A menu opened while this module's own close was being announced (the half-time menu handed
// from one side to the other): that close must leave the new menu open.
bool gClosing = false;
bool gReopened = false;
// UI frames the open menu has waited for an answer, and the menus opened so far (a menu that
// hands itself on opens the next one inside its own answer).
int gFramesOpen = 0;
int gMenusOpened = 0;
uint32_t gLastTimeMe = 0;

SettingsDatabase& menuSettings() {
    return SettingsDatabase::Instance();
}

void syncMachines() {
    if (gMenuHooks.syncMachines)
        gMenuHooks.syncMachines();
    else
        COMM_syncMachines();
}

void setExitCode(int code) {
    if (gMenuHooks.setExitCode) gMenuHooks.setExitCode(code);
}

void setReturnScreen(const char* screen, bool unplugScreenToo) {
    menuSettings().SetString("GUI/BE_RETURN_SCREEN", screen);
    if (unplugScreenToo) menuSettings().SetString("GUI/UNPLUG_RETURN_SCREEN", screen);
}

void chooseReturnScreens(int reason) {
    SettingsDatabase& db = menuSettings();
    const bool startedOnline = db.GetInt("STARTED_ONLINE_GAME") != 0;
    switch (reason) {
    case MENU_PAUSE:
    case MENU_PAUSE_5:
    case MENU_PAUSE_6:
        if (db.GetInt("PRACTICE_MODE"))
            setReturnScreen("PRACTICE", false);
        else
            setReturnScreen("MAINPAUSE", true);
        break;
    case MENU_MATCH_FACTS:
        setReturnScreen(startedOnline ? "MAINPAUSE" : "MATCHFACTS", true);
        break;
    case MENU_DRAW:
        syncMachines();
        if (startedOnline) {
            // A ranked online match (not LAN, direct IP or a tournament) ends at a draw.
            if (!db.GetInt("IS_PC_LAN_GAME") && !db.GetInt("IS_PC_DIRECT_IP") &&
                !db.GetInt("IS_TOURNAMENT")) {
                gEndOfOnlineGame = 1;
                setReturnScreen("POSTGAME", true);
            } else {
                setReturnScreen("DRAW", true);
            }
        } else if (TOURNAMENT_isActive()) {
            setReturnScreen("POSTGAME", false);
        } else {
            setReturnScreen("DRAW", true);
        }
        break;
    case MENU_MATCH_END:
        if (startedOnline) gEndOfOnlineGame = 1;
        setReturnScreen("POSTGAME", true);
        break;
    case MENU_SIDE_SELECT:
        setReturnScreen("OFFLINE_SIDESELECT", false);
        break;
    case MENU_PAUSE_MESSAGE:
        setReturnScreen("PAUSEMESSAGE", false);
        break;
    default: // 4 and unknown reasons keep the screens
        break;
    }
}

void onMenuOpened(const void* payload) {
    gPayload = InMatchMenuPayload{};
    if (payload) std::memcpy(&gPayload, payload, sizeof gPayload);
    gEndOfOnlineGame = 0;
    if (gClosing) gReopened = true;
    syncMachines();
    gOpen = true;
    gFramesOpen = 0;
    ++gMenusOpened;
    if (gMenuHooks.pauseMatch) gMenuHooks.pauseMatch();
    if (REPLAY_isPausable()) {
        REPLAY_setPaused(1);
        gReplayPausedByMenu = true;
    }
    SGSM_releaseShapeTextureCache();
    SGSM_requestScreenGrab();
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, 0);
    AI::STATS_exportToTeamSheet();
    RMSCOREBOARD_hideBanner();
    GUI::enableMouse(true);
    // The match's end and its draw are menus a client takes part in: its mouse shows too.
    if (gPayload.reason == MENU_DRAW || gPayload.reason == MENU_MATCH_END)
        GUI::setShowMouseOnClient(true);
    chooseReturnScreens(gPayload.reason);
    // A menu answered by the "INMATCH_MENU_SCRIPT" setting has no screen to show: the setting
    // stands in for the menu movie in runs that no one plays (headless, the automatic exit).
    const char* script = menuSettings().GetStringDefault("INMATCH_MENU_SCRIPT", "");
    if (!script || !*script) VEX_loadMovie("mainbe", "_level0");
    // The match is over for every machine: each leaves in order, not as a lost link.
    if (COMM_isNetworkGame() && gEndOfOnlineGame) COMM_finishNetworkGame();
    std::printf("In-match menu opened: reason %d\n", gPayload.reason);
}

void onMenuClosed() {
    if (gReopened) {
        // The close handed the menu on: the new one stays open and the match stays paused.
        gReopened = false;
        return;
    }
    gOpen = false;
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, 2);
    VEX_callScriptFunction("RestoreOnlinePauseMenu");
    VEX_callScriptFunction("ClearGlobalObjects");
    VEX_loadMovie("", "_level0");
    VEX_loadMovie("", "_level10");
    GUI::enableMouse(false);
    GUI::setShowMouseOnClient(false);
    if (AI::MATCH_state().phase == kMatchPhaseSubstitutions) AI::ApplyPendingSubstitutions(0);
    // Controllers pulled out while the menu was up leave the match; the rest are bound afresh.
    if (!menuSettings().GetInt("PRACTICE_MODE")) {
        INPUTSYS_dropAbsentControllers();
        INPUTSYS_buildControlRecords(1);
    }
    if (gMenuHooks.unpauseMatch) gMenuHooks.unpauseMatch();
    if (gReplayPausedByMenu) {
        REPLAY_setPaused(0);
        gReplayPausedByMenu = false;
    }
    syncMachines();
    std::printf("In-match menu closed: reason %d\n", gPayload.reason);
}

void onMenuEvent(int id, const void* payload) {
    if (id == MatchEventBus::EV_MENU_OPENED)
        onMenuOpened(payload);
    else if (id == MatchEventBus::EV_MENU_CLOSED)
        onMenuClosed();
}

// The argument a script command carries under its own name.
const char* commandArgument(const GuiNativeRequest& request) {
    const char* value = request.FindArg(request.name().c_str());
    return value ? value : "";
}

bool gremlins() {
    return menuSettings().Exists("VEX_GREMLINS") && menuSettings().GetInt("VEX_GREMLINS") != 0;
}

void resumeMatch() {
    if (gPayload.resume) MatchEventBus::Fire(kEventMenuResume);
    GUI::closeInMatchMenu();
}

void gameResume(const GuiNativeRequest&) {
    resumeMatch();
}

void gameRestart(const GuiNativeRequest&) {
    if (gremlins()) return;
    GUI::closeInMatchMenu();
    PRES_clearQueues();
    NIS_stop();
    NIS_resetFigures(0);
    setExitCode(6);
}

void gameDraw(const GuiNativeRequest& request) {
    const char* how = commandArgument(request);
    if (strcasecmp(how, "golden") == 0) {
        AI::MATCH_initPeriods(5);
    } else if (strcasecmp(how, "shootout") == 0) {
        AI::MATCH_setCurrentPeriod(4);
        AI::MATCH_initPeriods(2);
    }
    GUI::closeInMatchMenu();
}

void gameFinal(const GuiNativeRequest& request) {
    const char* how = commandArgument(request);
    if (strcasecmp(how, "continue") == 0) {
        setExitCode(2);
        GUI::closeInMatchMenu();
    } else if (strcasecmp(how, "replaymatch") == 0) {
        GUI::closeInMatchMenu();
        setExitCode(6);
    }
}

void gameStart(const GuiNativeRequest&) {
    // The screen the match was chosen on: a match that then cannot be played goes back to it,
    // with the reason in "FE_MATCH_MESSAGE".
    SettingsDatabase& db = menuSettings();
    const char* screen = db.GetStringDefault("GUI/CURRENT_SCREEN", "");
    db.SetString("FE_MATCH_SCREEN", screen ? screen : "");
    db.SetString("FE_MATCH_MESSAGE", "");
    if (gMenuHooks.endFrontEnd) gMenuHooks.endFrontEnd();
}

void timeMe(const GuiNativeRequest& request) {
    const uint32_t now = TIMER_getcount();
    VEX_printHook("##############TIMEME,%d,%d  (%s)\n", int(now), int(now - gLastTimeMe),
                  commandArgument(request));
    gLastTimeMe = now;
}

const GuiCommandRegistration gResume("game_resume", &gameResume);
const GuiCommandRegistration gRestart("game_restart", &gameRestart);
const GuiCommandRegistration gDraw("game_draw", &gameDraw);
const GuiCommandRegistration gFinal("game_final", &gameFinal);
const GuiCommandRegistration gStart("game_start", &gameStart);
const GuiCommandRegistration gTimeMe("timeMe", &timeMe);

} // namespace in_match_menu_detail

using namespace in_match_menu_detail;

void GUI_setInMatchMenuHooks(const InMatchMenuHooks* hooks) {
    gMenuHooks = hooks ? *hooks : InMatchMenuHooks{};
}

namespace GUI {

void registerInMatchMenuListeners() {
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_OPENED, 20, &onMenuEvent);
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_CLOSED, 20, &onMenuEvent);
    gReplayPausedByMenu = false;
}

bool isInMatchMenuOpen() {
    return gOpen;
}

void closeInMatchMenu() {
    const InMatchMenuPayload closing{gPayload.reason, {0, 0, 0}, gPayload.resume};
    gClosing = true;
    gReopened = false;
    MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED, &closing, int(sizeof closing));
    gClosing = false;
    gReopened = false;
}

void updateInMatchMenu() {
    if (!gOpen) return;
    const char* script = menuSettings().GetStringDefault("INMATCH_MENU_SCRIPT", "");
    if (!script || !*script) return; // the menu movie answers
    const int frames = menuSettings().GetIntDefault("INMATCH_MENU_FRAMES", 1);
    if (++gFramesOpen < frames) return;
    // A network match that cannot go on (its link lost, its machines out of step): a run no one
    // plays leaves the match and ends, unless "NET_LOST_MATCH_ANSWER" is "continue" (what a
    // player's "Continue" does: play on against the computer).
    if (gPayload.reason == MENU_PAUSE_5 || gPayload.reason == MENU_PAUSE_6) {
        const char* answer = menuSettings().GetStringDefault("NET_LOST_MATCH_ANSWER", "quit");
        if (answer && strcasecmp(answer, "continue") == 0) {
            std::printf("In-match menu answered: the match plays on against the computer\n");
            resumeMatch();
            return;
        }
        std::printf("In-match menu answered: the network match is over, the run ends\n");
        GuiQuitGame();
        setExitCode(4);
        return;
    }
    // "command" or "command=argument", as a movie sends it.
    char command[64] = {};
    const char* equals = std::strchr(script, '=');
    const size_t n = equals ? size_t(equals - script) : std::strlen(script);
    std::snprintf(command, sizeof command, "%.*s", int(n < sizeof command ? n : sizeof command - 1),
                  script);
    std::printf("In-match menu answered by \"%s\"\n", script);
    const int answered = gMenusOpened;
    onExternalCommand(command, equals ? equals + 1 : "");
    // A command that does not close the menu is not run again every frame. The half-time menu
    // of a network match hands itself to the other side's machine as it closes: that menu is a
    // new one, answered in its turn.
    if (gOpen && gMenusOpened == answered) gFramesOpen = -0x7FFFFFFF;
}

} // namespace GUI

int GuiGetEndOfOnlineGame() {
    return gEndOfOnlineGame;
}

void GuiQuitGame() {
    if (gremlins()) return;
    PRES_clearPauseRequest();
    setExitCode(menuSettings().Exists("EVLOG_BATCH_RUN") ? 4 : 3);
    COMM_leaveNetworkGame();
    GUI::closeInMatchMenu();
}

void GuiResumePractice(int changed, int type, int variant, int players, int cpuPlayers) {
    SettingsDatabase& db = menuSettings();
    if (db.GetInt("PRACTICEMODEFIRSTTIME")) {
        NIS_stop();
        NIS_resetFigures(1);
    }
    if (changed != 0) {
        db.SetInt("PRACTICE_PLAYERS", players);
        db.SetInt("PRACTICE_PLAYERS_CPU", cpuPlayers);
        switch (type) {
        case 0:
            db.SetInt("PRACTICE_MODE", 1);
            break;
        case 1:
            db.SetInt("PRACTICE_MODE", variant + 3);
            break;
        case 2:
            db.SetInt("PRACTICE_MODE", variant + 5);
            break;
        case 3:
            db.SetInt("PRACTICE_MODE", variant + 11);
            break;
        default:
            break;
        }
        db.SetInt("PRACTICEMODEFIRSTTIME", 0);
        setExitCode(6);
    }
    if (gPayload.resume) MatchEventBus::Fire(kEventMenuResume);
    GUI::closeInMatchMenu();
}

void GuiGetPracticeInfo(GuiResultHandle& result) {
    SettingsDatabase& db = menuSettings();
    const int m = db.GetInt("PRACTICE_MODE");
    const int mode = (m == 3 || m == 4)     ? 1
                     : (m >= 5 && m <= 10)  ? 2
                     : (m >= 11 && m <= 16) ? 3
                                            : 0;
    const int location = (m >= 5 && m <= 10) ? m - 5 : (m >= 11 && m <= 16) ? m - 11 : 0;
    const int user = db.GetInt("PRACTICE_PLAYERS");
    const int cpu = db.GetInt("PRACTICE_PLAYERS_CPU");
    result.Field("mode").SetInt(mode);
    result.Field("user").SetInt(user == 0 ? 0 : user - 8);
    result.Field("cpu").SetInt(cpu == 0 ? 3 : cpu - 8);
    result.Field("location").SetInt(location);
    result.Field("location2").SetInt(m == 4 ? 1 : 0);
}

int GuiIsReplayAvailable() {
    return REPLAY_getAvailableLength();
}
