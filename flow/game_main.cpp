#include "flow/game_main.h"

#include "audio/audio.h"
#include "flow/app_shell.h"
#include "flow/debug_trace.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/match_flow.h"
#include "flow/system_init.h"
#include "frontend/gui_host.h"
#include "gamedb/game_database.h"
#include "match/aicmd.h"
#include "net/browser_front_end.h"
#include "platform/error.h"
#include "port/os/process.h"
#include "pres/camera.h"
#include "scene/render_system.h"
#include "system/input_system.h"
#include "system/memory_log.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"

namespace game_main_detail {
int gPassCount = 0;

void MatchSystemsInit() {
    RM_initConfig();
    AI::FORMATION_allocIndex();
    CAMERA_create();
    STORY_getMomentType();
}

void RenderShutdown() {
    PRESFONT_shutdown();
    RM_shutdown();
    AUDIO_stopLoadingMusic();
    DEBUG_trace();
    CAMERA_destroy();
    AI::FORMATION_freeIndex();
}
} // namespace game_main_detail

int GameMain_passCount() {
    return game_main_detail::gPassCount;
}
void GameMain_resetPassCount() {
    game_main_detail::gPassCount = 0;
}

void GameStartUp(int argc, char** argv) {
    SystemInit(argc, argv);
    NIGHTRUN_startphase(1);
    APP_initDevices();
    LoadResidentData();
    GuiInit();
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    game_main_detail::MatchSystemsInit();
    GAMEDB_setDefaultLoadClass();
    AUDIO_init();
    DEBUG_trace();
    if (SettingsDatabase::Instance().GetInt("LAUNCH_QVSO", 1) == 1) FEB_runFrontEnd();
    INPUTSYS_createPlugStateTable();
}

bool GameOuterLoopPass() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    game_main_detail::gPassCount += 1;
    PRINT_printf("\n*****\n* Entering Game: %i\n*****\n", game_main_detail::gPassCount);
    FrontEndEnter();
    bool quit = false;
    if (HOMEAWAY_isActive() && HOMEAWAY_isSecondLegDue())
        HOMEAWAY_setupSecondLeg();
    else
        quit = FrontEndRun();
    NIGHTRUN_startphase(2);
    FrontEndLeave();
    if (HOMEAWAY_isActive()) GUI::setHomeStadium();
    if (!quit) MATCHCONTEXT_fill();
    if (quit) return true;
    if (db.GetInt("SKIP_BE", 1) == 1) return false;
    DEBUG_trace();
    MatchEnter();
    NIGHTRUN_endphase(2);
    if (db.GetInt("GENERATE_DUMP", 1) == 1) MEMLOG_writeDump("STC_BE_ENTER.csv");
    quit = MatchRun();
    NIGHTRUN_setmode(4);
    NIGHTRUN_startphase(3);
    MatchLeave();
    NIGHTRUN_resetphases();
    return quit;
}

void GameShutDown() {
    INPUTSYS_freePlugStateTable();
    GuiShutdown();
    game_main_detail::RenderShutdown();
    AUDIO_shutdown();
    AI::AICMD_freeFrameBuffer();
    FreeResidentData();
    APP_shutdown();
}

void GameMain(int argc, char** argv) {
    GameStartUp(argc, argv);
    while (!GameOuterLoopPass()) {
    }
    GameShutDown();
}

int Flow_main(int argc, char** argv) {
    port::pinProcessToFirstProcessor();
    GameMain(argc, argv);
    return 0;
}
