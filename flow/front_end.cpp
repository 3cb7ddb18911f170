#include "flow/front_end.h"

#include "audio/audio.h"
#include "flow/app_shell.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "flow/flow_hooks.h"
#include "flow/game_loop.h"
#include "flow/match_control.h"
#include "flow/system_init.h"
#include "frontend/gui_host.h"
#include "gamedb/game_database.h"
#include "net/comm.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "scene/render_system.h"
#include "system/input_system.h"
#include "system/settings_database.h"


namespace front_end_detail {

bool gActive = false;
bool gQuit = false;
int gMusicWaitCounter = 3000;

// The front end runs at most 30 frames per second; a headless run does not wait.
uint64_t gLastFrameNs = 0;
bool gFirstFrame = true;
void limitFrameRate() {
    if (APP_isHeadless()) return;
    uint64_t now = port::clockNowNs();
    if (gFirstFrame) {
        gFirstFrame = false;
    } else {
        const uint64_t thirtieth = port::kClockFrequency / 30;
        uint64_t elapsed = now - gLastFrameNs;
        if (elapsed < thirtieth) {
            port::sleepMs(uint32_t((thirtieth - elapsed) / 1000000u));
            now = port::clockNowNs();
        }
    }
    gLastFrameNs = now;
}

class FrontEndLoop final : public GameLoop {
  public:
    FrontEndLoop(const LoopRateRecord& offline, const LoopRateRecord& network)
        : GameLoop(offline, network) {}

    bool IsDone() override {
        if (gActive) return false;
        if (!COMM_isNetworkGame()) {
            gMusicWaitCounter -= 1;
            if (gMusicWaitCounter >= 0)
                return !Audio::RadioStation::IsOn() && !AUDIO_isMusicFading();
        }
        if (Audio::RadioStation::IsOn()) Audio::RadioStation::Stop(2);
        if (!AUDIO_isMusicIdle()) AUDIO_stopMusic();
        return true;
    }
    int PreFrame() override {
        limitFrameRate();
        DEBUG_trace();
        return 0;
    }
    void TickBegin() override { INPUTSYS_refreshControllerSides(); }
    void Tick() override { GUI::update(-1); }
    void Render() override { GUI::render(1); }
    void AfterRender() override {
        AUDIO_update(1);
        SYNCTASK_poll(0);
        APP_logFrameTime();
        AUTOEXIT_countFrame();
        AUTOEXIT_checkFrame();
    }
};

void leaveFrontEnd() {
    if (gActive && AUDIO_isMusicPlaylistOn()) AUDIO_fadeOutMusic();
    gActive = false;
    gMusicWaitCounter = 3000;
}

} // namespace front_end_detail

using namespace front_end_detail;

bool FE_isActive() { return gActive; }

bool FE_setActive(bool active) {
    bool previous = gActive;
    if (previous && !active && AUDIO_isMusicPlaylistOn()) AUDIO_fadeOutMusic();
    gActive = active;
    gMusicWaitCounter = 3000;
    return previous;
}

void FE_requestQuit() {
    gActive = false;
    gQuit = true;
}

void BE_setQuitRequested() {
    FE_requestQuit();
    BE_setExitCode(BE_EXIT_QUIT);
}

void FE_reset() {
    gActive = false;
    gQuit = false;
    gMusicWaitCounter = 3000;
}

void GuiInit() {
    GUI::mountArchives();
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("ENABLE_ONLINE", 1)) COMM_init();
    PRESFONT_clearSlots();
    PRESFONT_load(4, "data/gui/Score.ffn");
    PRESFONT_select(5);
    PRESFONT_releaseUnused();
    INPUTSYS_command(INPUTCMD_START);
    DEBUG_trace();
    db.LoadFile("gui.ini", nullptr);
    if (db.GetInt("VIDEO", 1)) GUI::applyVideoSetting();
}

void GuiShutdown() {
    GUI::unmountArchives();
    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    COMM_shutdown();
    PRESFONT_releaseAll();
    DEBUG_trace();
}

void FrontEndEnter() {
    COMM_setInactivityCheck(false);
    SettingsDatabase& db = SettingsDatabase::Instance();
    bool skipFrontEnd = db.GetInt("SKIP_FE", 1) != 0;
    if (skipFrontEnd) WaitResidentData();
    GAMEDB_enterFrontEndMode();
    AUDIO_loadFrontEndBank();
    if (skipFrontEnd) {
        MATCHSETUP_loadKitColours();
        leaveFrontEnd();
        return;
    }
    gActive = true;
    gMusicWaitCounter = 3000;
    PRESFONT_select(5);
    db.SetInt("STADIUM", -1);
    GUI::init(0);
    if (!HOMEAWAY_isActive()) INPUTSYS_command(INPUTCMD_RESET_SIDES);
    GUI::render(1);
    db.SetInt("PLAYING_SAVED_HIGHLIGHTS", 0);
    MATCHSETUP_loadKitColours();
    AUTOEXIT_frontEndPass();
    FlowHooks::Current()->AfterMatch();
    DEBUG_trace();
}

bool FrontEndRun() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("SKIP_FE", 1) == 1) return false;
    COMM_setInactivityCheck(true);
    COMM_syncMachines();
    LoopRateRecord offline{}, network{};
    LOOP_frontEndRates(offline, network);
    FrontEndLoop* loop = new FrontEndLoop(offline, network);
    GameLoop::run(*loop);
    delete loop;
    return gQuit;
}

void FrontEndLeave() {
    DEBUG_trace("FE Leave Start");
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (!gQuit) GuiInitializeDodaz();
    COMM_setInactivityCheck(false);
    DEBUG_trace();
    AUDIO_unloadFrontEndBank();
    GUI::registerInMatchMenuListeners();
    if (db.GetInt("SKIP_FE", 1)) {
        GuiInitializeDodaz();
        return;
    }
    SGSM_releaseShapeTextureCache();
    if (db.GetInt("SKIP_BE", 1) != 1) AUDIO_initSpeech();
    leaveFrontEnd();
    GUI::shutdown();
    FlowHooks::Current()->BeforeMatch();
    DEBUG_trace("FE Leave End");
}
