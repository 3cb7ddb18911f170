#include "flow/match_flow.h"

#include "audio/audio.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "flow/game_loop.h"
#include "flow/match_control.h"
#include "frontend/gui_host.h"
#include "gamedb/game_database.h"
#include "net/comm.h"
#include "platform/timer.h"
#include "pres/camera.h"
#include "scene/render_system.h"
#include "system/input_system.h"
#include "system/memory_log.h"
#include "system/settings_database.h"


namespace match_flow_detail {

class BackEndLoop;
BackEndLoop* gCurrentMatchLoop = nullptr;
uint32_t gLoadBarTime = 0;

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
        if (db.GetInt("STARTED_ONLINE_GAME", 1) && !COMM_isNetworkGame())
            db.SetInt("IS_DISCONNECTED", 1);
    }
    int PreFrame() override {
        INPUTSYS_clearFrameFlag();
        return 0;
    }
    int Exit() override {
        fullRender_ = true;
        BE_applyQueuedPlayModeRequests();
        return 0;
    }
    void TickBegin() override {
        INPUTSYS_refreshControllerSides();
        BE_handlePadRequests();
    }
    void Tick() override {
        ticked_ = true;
        SYNCTASK_poll(0);
        BePlayMode before = BE_getPlayMode();
        BE_applyQueuedPlayModeRequests();
        if (BE_getPlayMode() != before)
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
        MatchRender(fullRender_ ? 1 : 0);
        fullRender_ = false;
    }
    void AfterRender() override {
        AUTOEXIT_countFrame();
        APP_logFrameTime();
        AUTOEXIT_checkFrame();
    }
    bool SkipCatchUpRender() override { return false; }

  private:
    bool fullRender_ = true;
    bool ticked_ = false;
};

} // namespace match_flow_detail

using namespace match_flow_detail;

void LoadBarPump() {
    uint32_t now = TIMER_getcount();
    if (now - gLoadBarTime >= 15) {
        GUI::update(150);
        gLoadBarTime = now;
    }
}

void MatchEnter() {
    MEMLOG_label("BE_ENTER");
    MEMLOG_selectFrameCategory(2);
    SettingsDatabase& db = SettingsDatabase::Instance();
    int online = COMM_isNetworkGame() ? 1 : 0;
    db.SetInt("STARTED_ONLINE_GAME", online);
    db.SetInt("LAST_GAME_WAS_ONLINE", online);
    COMM_setInactivityCheck(false);
    db.SetInt("JUST_QUIT_ONLINE", 0);
    DEBUG_trace("BE Enter Start");
    DEBUG_trace("BE_waitpreload");
    AUDIO_stopMusic();
    AUDIO_startLoadingMusic();
    DEBUG_trace("AUDIO_startLoadingMusic");
    if (!db.GetInt("PLAYING_SAVED_HIGHLIGHTS", 1)) MATCHSETUP_initWorldKits();
    GAMEDB_enterMatchMode();
    DEBUG_trace("be_initLoadScreen");
    LoadBarPump();
    DEBUG_trace("Asynchloader init");
    if (db.GetInt("CHEAT_RANDOM_TEAMS", 1)) db.SetInt("SKIP_FE", 1);
    DEBUG_trace("SKUBE enter");
    DEBUG_trace("BECOMM init");
    BE_initMatchEngine(nullptr);
    DEBUG_trace("BESIM init");
    NIS_init();
    DEBUG_trace("Script init");
    CAMERA_reset();
    PRES_init();
    DEBUG_trace("Choreo init");
    if (!db.GetInt("PLAYING_SAVED_HIGHLIGHTS", 1)) BE_restartMatchState(0);
    DEBUG_trace("BE START GAME");
    BE_initUserInterrupt();
    AUDIO_loadMatchBanks(&LoadBarPump);
    DEBUG_trace("Audio Pre-init");
    MATCHSETUP_initWorld();
    DEBUG_trace("WV init");
    DEBUG_trace("DB purge for BE");
    RM_matchInit();
    RM_showOverlays();
    DEBUG_trace("RM init");
    DEBUG_trace("ASYNCH LOAD FILES");
    RM_matchAllLoaded();
    DEBUG_trace("RM all loaded");
    AUDIO_startMatch();
    DEBUG_trace("AUDIO init");
    DEBUG_trace("SYS device init");
    DEBUG_trace("BEREP init");
    COMM_syncMachines();
    AUDIO_stopLoadingMusic();
    COMM_setInactivityCheck(true);
    gLoadBarTime = 0;
    BE_initReplayControl(0x5F000);
    DEBUG_trace("BE ENTER FINISHED");
    if (db.Exists("PRACTICE_MODE") && db.GetInt("PRACTICE_MODE", 1))
        db.SetInt("PRACTICEMODEFIRSTTIME", 1);
    db.SetString("GUI/UNPLUG_RETURN_SCREEN", "MAINPAUSE");
    AUTOEXIT_matchPass();
    COMM_syncMachines();
    DEBUG_trace("BE Enter End");
}

bool MatchRun() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    int code = BE_EXIT_RUNNING;
    do {
        COMM_syncMachines();
        if (code == BE_EXIT_REMATCH) BE_restartMatchState(1);
        BE_setPlayMode(BE_PLAYMODE_PLAY);
        do {
            BE_setExitCode(BE_EXIT_RUNNING);
            if (db.GetInt("VEX_GREMLINS", 1) && !db.GetInt("VEX_GREMLINS_BE", 1))
                BE_setExitCode(BE_EXIT_FRONT_END);
            BE_startPeriod();
            LoopRateRecord offline{}, network{};
            LOOP_matchRates(offline, network);
            BackEndLoop* loop = new BackEndLoop(offline, network);
            gCurrentMatchLoop = loop;
            GameLoop::run(*loop);
            code = BE_getExitCode();
            delete loop;
            gCurrentMatchLoop = nullptr;
        } while (code == BE_EXIT_RESTART);
    } while (code == BE_EXIT_REMATCH);
    return code == BE_EXIT_QUIT;
}

void MatchLeave() {
    MEMLOG_label("BE_LEAVE");
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("STARTED_ONLINE_GAME", 0);
    COMM_setInactivityCheck(false);
    AUDIO_unloadMatch();
    DEBUG_trace();
    NIS_shutdown();
    BE_shutdownMatchEngine();
    BE_shutdownReplayControl();
    DEBUG_trace();
    RM_showOverlays();
    RM_matchShutdown();
    GUI::shutdown();
}
