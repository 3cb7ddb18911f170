#include "flow/game_main.h"
#include "flow/league_season.h"

#include "audio/audio.h"
#include "flow/app_shell.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "flow/flow_hooks.h"
#include "flow/front_end.h"
#include "flow/layer_hooks.h"
#include "flow/match_flow.h"
#include "flow/match_result.h"
#include "flow/match_trace.h"
#include "flow/system_init.h"
#include "frontend/gui_host.h"
#include "gamedb/db_database.h"
#include "flow/match_context_inputs.h"
#include "gamedb/game_database.h"
#include "match/aicmd.h"
#include "net/online/matchmaking.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "port/os/process.h"
#include "pres/camera.h"
#include "scene/render_system.h"
#include "system/input_system.h"
#include "system/data_paths.h"
#include "system/memory_log.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"
#include "teamai/role_assignment.h"

#include <cstdio>
#include <sys/stat.h>

namespace game_main_detail {
int gPassCount = 0;

// The game's own print channel for its progress lines ("* Entering Game"), on the standard
// output; the alert channel (errors and warnings) goes to the standard error.
constexpr int kProgressChannel = FLOW_PROGRESS_CHANNEL;

void consoleOutput(int channel, const char* text) {
    std::fputs(text, channel == PRINT_CHANNEL_ALERT ? stderr : stdout);
}

constexpr const char* kUsage = R"(Usage: pitchside [-KEY[=VALUE]]...
Each argument is one setting: a minus sign, a key and optionally "=" and a value (a key alone
sets it to 1). A setting given here beats the same key in the settings files.

  bash scripts/play.sh    build and play (headless without a display: one match)
  bash scripts/test.sh    build with the sanitizers and run the tests
  build/pitchside -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0
                          play one match headless and end

Common keys:
  -HEADLESS=1                     no window (also when there is no display)
  -WINDOWED=1                     a window instead of the full screen
  -SKIP_FE=1                      no front end: a match at once
  -SKIP_BE=1                      no match: the front end only
  -HOME_TEAM=N -AWAY_TEAM=N       the teams of the match
  -HALF_SECONDS=N                 periods of N seconds of play (5 to 3600)
  -AUTO_EXIT_ENABLED=1            end the run by itself, after
  -AUTO_EXIT_FE_PASSES=N            N front-end passes, or
  -AUTO_EXIT_BE_PASSES=N            N matches begun,
  -AUTO_EXIT_TIMEOUT_IN_FRAMES=N    once the last pass has run N frames
  -DATA_ROOT=PATH                 the game's data (default: the program's folder)
)";

void printUsage(const char* argument) {
    std::fprintf(stderr, "pitchside: \"%.200s\" is not a setting.\n%s", argument ? argument : "",
                 kUsage);
}

void MatchSystemsInit() {
    RM_initConfig();
    AI::FORMATION_allocIndex();
    AI::ROLE_setFrontEndQuery(FE_isActive);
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
    FLOW_installLayerHooks();
    SystemInit(argc, argv);
    // Without its game database the game has no teams to play: a data error, not an empty match.
    if (!GAMEDB_getInterface()) {
        // Name the folder that was searched, so that a wrong or missing data folder shows.
        const char* folder = DATAPATH_getFolder(DATAPATH_INSTALL);
        struct stat info {};
        const bool there = folder && *folder && stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
        SYS_error("GameStartUp - THE GAME DATABASE %s CANNOT BE LOADED from the data folder %s%s "
                  "(-DATA_ROOT=PATH names another)\n",
                  GAMEDB_getDatabase()->path(), folder ? folder : "",
                  there ? "" : ", which does not exist");
    }
    // The loops keep time with the 64-bit monotonic clock on any processor; the process is held
    // to one only when asked.
    if (SettingsDatabase::Instance().GetInt("PIN_TO_FIRST_PROCESSOR") == 1)
        port::pinProcessToFirstProcessor();
    NIGHTRUN_startphase(1);
    APP_initDevices();
    LoadResidentData();
    GuiInit();
    AI::AICMD_allocFrameBuffer();
    AI::AICMD_init();
    game_main_detail::MatchSystemsInit();
    GAMEDB_setDefaultLoadClass();
    AUDIO_init();
    // The game's sound pauses while its window is in the background.
    APP_addFocusCallback([](int lost) { lost ? AUDIO_suspend() : AUDIO_resume(); });
    DEBUG_trace();
    if (SettingsDatabase::Instance().GetInt("LAUNCH_QVSO", 1) == 1) FEB_startOnlineMatch();
    INPUTSYS_createPlugStateTable();
    SEASON_startFromSettings();
}

bool GameOuterLoopPass() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    game_main_detail::gPassCount += 1;
    // A pass that the automatic exit ends at its first frame plays nothing: its banner would only
    // follow the last result of a run that is ending.
    const bool endsAtOnce = db.GetInt("SKIP_FE") == 1 && db.GetInt("SKIP_BE", 1) != 1 &&
                            AUTOEXIT_endsNextMatchPassAtOnce();
    if (!endsAtOnce)
        PRINT_channel(game_main_detail::kProgressChannel, "\n*****\n* Entering Game: %i\n*****\n",
                      game_main_detail::gPassCount);
    FrontEndEnter();
    bool quit = false;
    if (HOMEAWAY_isActive() && HOMEAWAY_isSecondLegDue())
        HOMEAWAY_setupSecondLeg();
    else
        quit = FrontEndRun();
    NIGHTRUN_startphase(2);
    FrontEndLeave();
    if (HOMEAWAY_isActive()) GUI::setHomeStadium();
    if (!quit) MATCHCONTEXT_fill(FLOW_gatherMatchContextInputs());
    if (quit) return true;
    if (db.GetInt("SKIP_BE", 1) == 1) {
        // With the front end skipped as well, no pass would ever do anything: say so and quit
        // rather than spin.
        if (db.GetInt("SKIP_FE") == 1) {
            PRINT_printf("GameOuterLoopPass - -SKIP_FE=1 with -SKIP_BE=1 leaves nothing to run. "
                         "Quitting.\n");
            return true;
        }
        return false;
    }
    DEBUG_trace();
    MatchEnter();
    NIGHTRUN_endphase(2);
    if (db.GetInt("GENERATE_DUMP", 1) == 1) MEMLOG_writeDump("STC_BE_ENTER.csv");
    quit = MatchRun();
    NIGHTRUN_setmode(4);
    NIGHTRUN_startphase(3);
    MatchLeave();
    MATCHRESULT_print();
    MATCHTRACE_matchFinished();
    // A whole match has read whatever it reads: a command-line key nothing asked for is most
    // likely misspelt, and is named now rather than after a long run.
    db.ReportUnreadArguments();
    NIGHTRUN_resetphases();
    return quit;
}

void GameShutDown() {
    INPUTSYS_freePlugStateTable();
    GuiShutdown();
    game_main_detail::RenderShutdown();
    AUDIO_shutdown();
    MATCHTRACE_shutdown();
    AI::AICMD_freeFrameBuffer();
    FreeResidentData();
    // A run that played no match (the front end, a quit before kick-off) names them here.
    SettingsDatabase::Instance().ReportUnreadArguments();
    APP_shutdown();
}

namespace game_main_detail {
// What a tool that runs the game and ends it itself says of the run's end, or null.
const char* gRunEnd = nullptr;
} // namespace game_main_detail

void GameMain_setHowTheRunEnds(const char* text) {
    game_main_detail::gRunEnd = text;
}

void GameMain_sayHowTheRunEnds() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (!APP_isHeadless() || db.GetInt("SKIP_FE") != 1 || db.GetInt("SKIP_BE", 1) == 1) return;
    if (game_main_detail::gRunEnd) {
        PRINT_channel(game_main_detail::kProgressChannel, "Headless run: %s.\n",
                      game_main_detail::gRunEnd);
        return;
    }
    const int passes = db.GetInt("AUTO_EXIT_BE_PASSES", 1);
    if (db.GetInt("AUTO_EXIT_ENABLED", 1) != 0 && passes > 0) {
        const int frames = db.GetInt("AUTO_EXIT_TIMEOUT_IN_FRAMES", 1);
        PRINT_channel(game_main_detail::kProgressChannel,
                      "Headless run: the automatic exit ends it %d frame%s into match %d "
                      "(-AUTO_EXIT_BE_PASSES=%d).\n",
                      frames < 0 ? 0 : frames, frames == 1 ? "" : "s", passes, passes);
    } else {
        PRINT_channel(game_main_detail::kProgressChannel,
                      "Headless run: plays match after match until interrupted (Ctrl+C); "
                      "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "
                      "ends it after one match.\n");
    }
}

void GameMain(int argc, char** argv) {
    GameStartUp(argc, argv);
    GameMain_sayHowTheRunEnds();
    while (!GameOuterLoopPass()) {
    }
    GameShutDown();
}

void Flow_setUpOutput() {
    // Line by line, so that a run that is killed keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    PRINT_registerdevice(PRINT_DEVICE_CONSOLE, "console", &game_main_detail::consoleOutput);
    PRINT_namechannel(game_main_detail::kProgressChannel, "progress");
    PRINT_setchannel(game_main_detail::kProgressChannel, true);
}

int Flow_main(int argc, char** argv) {
    Flow_setUpOutput();
    for (int i = 1; i < argc; ++i) {
        if (!SettingsDatabase::IsArgumentSetting(argv[i])) {
            game_main_detail::printUsage(argv[i]);
            return 2;
        }
    }
    GameMain(argc, argv);
    return SYS_exitstatus();
}
