#include "flow/match_flow.h"

#include "anim/pose/animation_manager.h"
#include "audio/audio.h"
#include "flow/app_shell.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/gui_requests.h"
#include "flow/match_control.h"
#include "flow/match_trace.h"
#include "flow/net_match.h"
#include "frontend/gui_host.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/match_ui_services.h"
#include "gfx/core/cage.h"
#include "gamedb/game_database.h"
#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/match_services.h"
#include "match/match_stats.h"
#include "net/comm.h"
#include "net/online/match_report.h"
#include "net/online/matchmaking.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "pres/camera.h"
#include "pres/director/director.h"
#include "pres/match_pres_services.h"
#include "pres/replay.h"
#include "scene/render_system.h"
#include "scene/rm/particles_fx.h"
#include "scene/sgr/sgr.h"
#include "scene/world/world_view.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"
#include "flow/system_init.h"
#include "system/input_system.h"
#include "system/memory_log.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/vex_services.h"
#include "teamai/role_assignment.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace match_flow_detail {

class BackEndLoop;
BackEndLoop* gCurrentMatchLoop = nullptr;
uint32_t gLoadBarTime = 0;
// The animation list read for the match (front-end leave may have started the read already).
void* gAnimationList = nullptr;
size_t gAnimationListSize = 0;
bool gAnimationListPreloaded = false;
DataFileRead gAnimationListRead = {};
bool gAnimationListReading = false;

constexpr const char* kAnimationList = "data\\cmn\\be\\motion.big|animlist.bin";
constexpr int kPhaseGoalKick = 3;
constexpr int kPhaseFreeKick = 5;

bool isOn(const char* key) {
    return SettingsDatabase::Instance().GetInt(key, 1) != 0;
}

class BackEndLoop final : public GameLoop {
  public:
    BackEndLoop(const LoopRateRecord& offline, const LoopRateRecord& network)
        : GameLoop(offline, network) {}

    bool IsDone() override { return BE_getExitCode() != BE_EXIT_RUNNING; }
    void Enter() override {
        ticked_ = false;
        fullRender_ = true;
        RM_startMatchPlayers();
        COMM_syncMachines();
        SettingsDatabase& db = SettingsDatabase::Instance();
        if (db.GetInt("STARTED_ONLINE_GAME", 1) && !COMM_isNetworkGame()) {
            db.SetInt("IS_DISCONNECTED", 1);
            NETMATCH_lostBeforeKickOff();
        }
    }
    int PreFrame() override {
        APP_frameCheck();
        INPUTSYS_clearFrameFlag();
        MM_pollInterimScore(TIMER_getcount(), TIMER_getrate());
        return 0;
    }
    int Exit() override {
        fullRender_ = true;
        MatchPlayModeRequests();
        return 0;
    }
    void TickBegin() override {
        // The frame fetched for this tick is already in the input records. Clearing the flag now
        // makes the next tick of the same frame fetch a frame of its own: were it to reuse this
        // one, every machine would repeat inputs at different steps and the frames it left
        // unread would pile up until the connection counted as troubled and no tick ran again.
        INPUTSYS_clearFrameFlag();
        INPUTSYS_refreshControllerSides();
        BE_handlePadRequests();
    }
    void Tick() override {
        ticked_ = true;
        SYNCTASK_poll(0);
        if (MatchPlayModeRequests())
            COMM_syncMachines();
        else
            MatchTick();
    }
    void Frame() override {
        DEBUG_trace();
        RM_setFramePending(0);
        DEBUG_trace();
        RM_buildMatchFrame();
    }
    void Render() override {
        if (!APP_hasFocus()) return;
        if (!NIS_isRunning() && NIS_isMatchSceneShown()) {
            MatchRender(fullRender_ ? 1 : 0);
            fullRender_ = false;
        } else {
            // A scripted sequence draws over the match: every frame is drawn in full.
            MatchRender(1);
            fullRender_ = true;
        }
    }
    void AfterRender() override {
        AUTOEXIT_countFrame();
        APP_logFrameTime();
        AUTOEXIT_checkFrame();
        SOAK_pinScore();
    }
    // The match frame presents the previous frame after its scene update and begins its own.
    bool DrawsOwnFrames() const override { return true; }
    // Offline, in a window, each step of the loop is a frame of its own (60 a second). A network
    // game keeps drawing once a tick: its ticks wait on the other machines' inputs.
    bool SpreadsSteps() const override {
        return !COMM_isNetworkGame() && SGR_getDisplay() != nullptr;
    }
    bool SkipCatchUpRender() override {
        if (!COMM_isNetworkGame()) return false;
        const int phase = AI::MATCH_state().phase;
        return NIS_isRunning() || phase == kPhaseFreeKick || phase == kPhaseGoalKick;
    }

    bool ticked() const { return ticked_; }

  private:
    bool fullRender_ = true;
    bool ticked_ = false;
};

// The loading screen: the movie is shown and, when it is the standard one that reports its
// state, waited for until it says it is loaded.
void initLoadScreen() {
    GUI::init(1);
    const int driver1 = GUI::getDriverValue1();
    GUI::setDriverValue1(0x500);
    const int driver2 = GUI::getDriverValue2();
    GUI::setDriverValue2(0x500);
    char movie[260];
    if (const char* chosen = GUI::getChosenLoadingScreen())
        std::snprintf(movie, sizeof movie, "%s", chosen);
    else
        GUI::getDefaultLoadingScreen(movie, sizeof movie);
    GUI::setLoadingLogo(true, 320, 415);
    VEX_loadMovie(movie, "_level0");
    if (GUI::isStandardLoadingScreen(movie)) {
        char loaded[16] = "";
        // Waited for while it loads or runs without saying it has loaded; a screen that could not
        // be opened (or shows the missing-screen stand-in) is not waited for, and no wait outlasts
        // ten seconds of UI time.
        for (int waited = 0; waited < 1000 && GUI::loadingScreenPending(); ++waited) {
            VEX_getVariable("isLoaded", loaded, sizeof loaded);
            if (std::strcmp(loaded, "1") == 0) break;
            GUI::update(10);
            SYNCTASK_poll(0);
        }
        GUI::showLoadingTip();
    }
    GUI::updateAndRender(100);
    gLoadBarTime = TIMER_getcount();
    GUI::setDriverValue1(driver1);
    GUI::setDriverValue2(driver2);
}

void beginAnimationListRead() {
    gAnimationListSize = 0;
    gAnimationListReading =
        DATAFILE_beginRead(&gAnimationListRead, "Animation::animlist", kAnimationList, 0x100,
                           &gAnimationListSize, nullptr, 0, true);
}

void readAnimationList() {
    if (!gAnimationListPreloaded) {
        beginAnimationListRead();
        DEBUG_trace("BE_preload (for SKIP_FE)");
    }
    if (gAnimationListReading) gAnimationList = DATAFILE_finishRead(&gAnimationListRead);
    gAnimationListReading = false;
    gAnimationListPreloaded = false;
}

} // namespace match_flow_detail

using namespace match_flow_detail;

void MATCHFLOW_preloadAnimationList() {
    if (gAnimationListPreloaded) return;
    beginAnimationListRead();
    gAnimationListPreloaded = true;
}

GameLoop* MATCHFLOW_currentLoop() {
    return gCurrentMatchLoop;
}

void be_initLoadScreen() {
    initLoadScreen();
}

void LoadBarPump() {
    const uint32_t now = TIMER_getcount();
    if (now - gLoadBarTime >= 15) {
        GUI::updateAndRender(150);
        gLoadBarTime = now;
    }
}

void MatchEnter() {
    MEMLOG_label("BE_ENTER");
    NIGHTRUN_setmode(2);
    SettingsDatabase& db = SettingsDatabase::Instance();
    const int online = COMM_isNetworkGame() ? 1 : 0;
    db.SetInt("STARTED_ONLINE_GAME", online);
    db.SetInt("LAST_GAME_WAS_ONLINE", online);
    COMM_setInactivityCheck(false);
    db.SetInt("JUST_QUIT_ONLINE", 0);
    NETMATCH_matchEnter();
    DEBUG_trace("BE Enter Start");
    readAnimationList();
    DEBUG_trace("BE_waitpreload");
    AUDIO_stopMusic();
    AUDIO_startLoadingMusic();
    DEBUG_trace("AUDIO_startLoadingMusic");
    if (!isOn("PLAYING_SAVED_HIGHLIGHTS")) MATCHSETUP_initWorldKits();
    // The formation names come from the game database, which the match does without.
    AI::FORMATION_buildLists();
    GAMEDB_enterMatchMode();
    APP_applyDisplayMode(1);
    initLoadScreen();
    DEBUG_trace("be_initLoadScreen");
    // The resident files must be in before the match's loads replace the request pools (the
    // front end waits for them; a run that never showed its menus has not).
    WaitResidentData();
    System::AsynchLoader::CreateRequestPools(1999);
    LoadBarPump();
    DEBUG_trace("Asynchloader init");
    LoadBarPump();
    if (isOn("CHEAT_RANDOM_TEAMS")) db.SetInt("SKIP_FE", 1);
    APP_enterGameDisplay();
    LoadBarPump();
    DEBUG_trace("SKUBE enter");
    LoadBarPump();
    APP_applyQualityOptions(1);
    LoadBarPump();
    MatchEventBus::RegisterMatchListeners();
    DEBUG_trace();
    DEBUG_trace("BECOMM init");
    FPU_enterMatchMode();
    LoadBarPump();
    BE_initMatchEngine(gAnimationList, gAnimationListSize);
    gAnimationList = nullptr; // the animation start-up owns it now
    DEBUG_trace("BESIM init");
    FPU_leaveMatchMode();
    LoadBarPump();
    NIS_init();
    LoadBarPump();
    DEBUG_trace("Script init");
    CAMERA_reset();
    LoadBarPump();
    PRES_init();
    LoadBarPump();
    DEBUG_trace("Choreo init");
    MATCHTRACE_matchEnter();
    GUIREQUESTS_matchEnter();
    if (!isOn("PLAYING_SAVED_HIGHLIGHTS")) BE_restartMatchState(0);
    DEBUG_trace("BE START GAME");
    LoadBarPump();
    BE_initUserInterrupt();
    AUDIO_loadMatchBanks(&LoadBarPump);
    LoadBarPump();
    DEBUG_trace("Audio Pre-init");
    MATCHSETUP_initWorld();
    DEBUG_trace("WV init");
    LoadBarPump();
    DEBUG_trace("DB purge for BE");
    RM_matchInit();
    RM_showOverlays();
    LoadBarPump();
    DEBUG_trace("RM init");
    System::AsynchLoader::LoadAll(&LoadBarPump, 1);
    DEBUG_trace("ASYNCH LOAD FILES");
    System::AsynchLoader::ReleaseRequestPools();
    LoadBarPump();
    RM_matchAllLoaded();
    LoadBarPump();
    DEBUG_trace("RM all loaded");
    AUDIO_startMatch();
    DEBUG_trace("AUDIO init");
    LoadBarPump();
    DEBUG_trace("SYS device init");
    LoadBarPump();
    DEBUG_trace("BEREP init");
    COMM_syncMachines();
    AUDIO_stopLoadingMusic();
    LoadBarPump();
    RMPARTICLEFX_init(gWVWorld.stadium.nWhichStadium);
    COMM_setInactivityCheck(true);
    GUI::setLoadingLogo(false, 320, 415);
    GUI::updateAndRender(15);
    VEX_loadMovie("", "_level0");
    GUI::updateAndRender(100);
    gLoadBarTime = 0;
    // The loading screen's frames, told apart from the match's (their number follows the time
    // the loading took).
    if (const int frames = GUI::takeOwnFramesPresented())
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "GUI - loading screen: %d frames presented\n",
                      frames);
    BE_initReplayControl(0x5F000);
    DEBUG_trace("BE ENTER FINISHED");
    if (db.Exists("PRACTICE_MODE") && isOn("PRACTICE_MODE")) db.SetInt("PRACTICEMODEFIRSTTIME", 1);
    db.SetString("GUI/UNPLUG_RETURN_SCREEN", "MAINPAUSE");
    AUTOEXIT_matchPass();
    COMM_syncMachines();
    DEBUG_trace("BE Enter End");
}

namespace match_flow_detail {

// What the last check found missing, as the menus say it to the player.
std::string gUnplayableReason;

void noteUnplayable(const std::string& reason) {
    if (gUnplayableReason.empty()) gUnplayableReason = reason;
}

// A match needs its animation bank and two teams with players: without them it would run as an
// empty 0-0 that only looks played. Names what is missing; false when the match cannot be played.
bool matchCanBePlayed() {
    bool playable = true;
    gUnplayableReason.clear();
    const Animation::AnimationManager* animation = Animation::AnimationManager::Instance();
    if (!Animation::MainBank() || !animation || !animation->HasCharacters()) {
        PRINT_printf("MatchRun - the animations in data/cmn/be/motion.big could not be loaded "
                     "(see above): no match can be played.\n");
        noteUnplayable("the game's animations could not be loaded");
        playable = false;
    }
    const TeamSheet* sheet = TEAMSHEET_get();
    static const char* const kKeys[2] = {"HOME_TEAM", "AWAY_TEAM"};
    for (int side = 0; side < 2 && sheet; ++side) {
        const TeamSheetTeam& team = sheet->teams[side];
        int players = 0;
        for (int i = 0; i < TEAMSHEET_STARTERS; ++i)
            if (team.players[i].playerId != 0) ++players;
        if (players > 0 && team.name.Length() > 0) continue;
        // No setting at all is not a team missing from the database: the settings file that
        // gives the teams (common.ini) was not read.
        if (!SettingsDatabase::Instance().Exists(kKeys[side])) {
            PRINT_printf("MatchRun - \"%s\" is not set (the settings file common.ini gives it): "
                         "no match can be played.\n",
                         kKeys[side]);
            noteUnplayable("the game's settings do not name the teams");
            playable = false;
            continue;
        }
        PRINT_printf("MatchRun - team %d (\"%s\") %s: no match can be played.\n", team.teamId,
                     kKeys[side],
                     team.name.Length() > 0 ? "has no players"
                                            : "is not in the game database data/cmn/koru.db");
        noteUnplayable(team.name.Length() > 0 ? std::string(team.name.c_str()) + " has no players"
                                              : "a team is not in the game database");
        playable = false;
    }
    // A team cannot play itself: both sides would wear one kit and share one squad's players.
    if (sheet && playable && sheet->teams[0].teamId == sheet->teams[1].teamId) {
        PRINT_printf("MatchRun - \"HOME_TEAM\" and \"AWAY_TEAM\" are the same team %d (\"%s\"): "
                     "a team cannot play itself, no match can be played.\n",
                     sheet->teams[0].teamId, sheet->teams[0].name.c_str());
        noteUnplayable("a team cannot play itself");
        playable = false;
    }
    return playable;
}

// A match chosen on the menus that cannot be played goes back to them: the screen it was started
// from shows why, and the game goes on. A match the command line asked for (-SKIP_FE=1) ends the
// run as a failure instead, as nothing else was asked.
bool backToTheMenus() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("SKIP_FE") != 0) return false;
    const std::string reason = gUnplayableReason.empty() ? "see the game's log" : gUnplayableReason;
    const std::string message = "The match could not be played: " + reason + ".";
    db.SetString("FE_MATCH_MESSAGE", message.c_str());
    // No result to show: the front end goes back to the screen the match was chosen on.
    db.SetInt("FE_RESULT_PENDING", 0);
    PRINT_printf("MatchRun - back to the menus: %s\n", message.c_str());
    return true;
}

MatchPlayableCheck gPlayableCheck = nullptr;

} // namespace match_flow_detail

void MATCHFLOW_setPlayableCheck(MatchPlayableCheck check) {
    gPlayableCheck = check;
}

bool MatchRun() {
    gUnplayableReason.clear();
    if (!(gPlayableCheck ? gPlayableCheck() : matchCanBePlayed())) {
        if (backToTheMenus()) return false;
        SYS_setfailure(1);
        BE_setQuitRequested();
        return true;
    }
    // The frames the match presents (the in-match menus' included) and the time they took: what
    // a player sees of the match window's rate.
    const uint32_t framesBefore = SGR_getFramesPresented();
    const double spanBefore = SGR_getPresentSpanSeconds();
    int code = BE_EXIT_RUNNING;
    do {
        COMM_syncMachines();
        if (code == BE_EXIT_REMATCH) BE_restartMatchState(1);
        BE_setPlayMode(BE_PLAYMODE_PLAY);
        do {
            BE_setExitCode(BE_EXIT_RUNNING);
            // The automatic UI tester skips matches.
            if (isOn("VEX_GREMLINS") && !isOn("VEX_GREMLINS_BE")) BE_setExitCode(BE_EXIT_FRONT_END);
            if (isOn("PLAYING_SAVED_HIGHLIGHTS")) {
                BE_setPlayMode(BE_PLAYMODE_REPLAY);
                REPLAY_prepareHighlightPlayback();
                GuiReplayPanel::open();
            } else {
                BE_startPeriod();
            }
            LoopRateRecord offline{}, network{};
            LOOP_matchRates(offline, network);
            BackEndLoop* loop = new BackEndLoop(offline, network);
            gCurrentMatchLoop = loop;
            GameLoop::run(*loop);
            code = BE_getExitCode();
            delete loop;
            gCurrentMatchLoop = nullptr;
            REPLAY_stopPlayback(-1);
        } while (code == BE_EXIT_RESTART);
        if (!isOn("PLAYING_SAVED_HIGHLIGHTS")) {
            AI::STATS_exportToTeamSheet();
            FEB_buildMatchReport();
        }
    } while (code == BE_EXIT_REMATCH);
    const uint32_t frames = SGR_getFramesPresented() - framesBefore;
    const double seconds = SGR_getPresentSpanSeconds() - spanBefore;
    if (frames > 0 && seconds > 0.0)
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "GFX - the match presented %u frames in %.2f s: %.1f frames a second\n",
                      frames, seconds, double(frames) / seconds);
    FEB_endOnlineSession();
    return code == BE_EXIT_QUIT;
}

void MatchLeave() {
    MEMLOG_label("BE_LEAVE");
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("STARTED_ONLINE_GAME", 0);
    COMM_setInactivityCheck(false);
    NETMATCH_matchLeave();
    AUDIO_unloadMatch();
    // An existence test at the lowest priority returns only after every earlier file operation
    // has finished: the file system is drained.
    if (FILESYS_initialised()) FILE_existswait("bwahahahaha", 255);
    DEBUG_trace();
    NIS_shutdown();
    BE_shutdownMatchEngine();
    BE_shutdownReplayControl();
    DEBUG_trace();
    RM_showOverlays();
    RM_matchShutdown();
    GUI::shutdown();
    MATCHFLOW_giveBackFreeMemory();
}

void MATCHFLOW_giveBackFreeMemory() {
    MEM_trimall();
    CAGE_trim();
}
