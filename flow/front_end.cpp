#include "flow/front_end.h"

#include "audio/audio.h"
#include "career/career_services.h"
#include "flow/app_shell.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "flow/flow_hooks.h"
#include "flow/game_loop.h"
#include "flow/gui_requests.h"
#include "flow/lan_lobby.h"
#include "flow/league_season.h"
#include "flow/match_control.h"
#include "flow/match_flow.h"
#include "flow/system_init.h"
#include "frontend/front_end_services.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/gui_host.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "net/comm.h"
#include "net/net_session.h"
#include "net/online_flow_services.h"
#include "net/sys_comm.h"
#include "platform/exit_list.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/timer.h"
#include "port/font/font.h"
#include "port/os/clock.h"
#include "port/os/locale.h"
#include "scene/render_system.h"
#include "system/asynch_loader.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/game_random.h"
#include "system/input_system.h"
#include "system/memory_log.h"
#include "system/settings_database.h"
#include "ui/vex_script.h"
#include "ui/vex_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace front_end_detail {

bool gActive = false;
bool gQuit = false;
bool gBrowserRequested = false;
bool gBrowserEngine = false;
bool gLinkLost = false;
int gMusicWaitCounter = 3000;

// The two UI font slots: the loaded file of each, null when empty.
void* gFonts[2] = {nullptr, nullptr};
const char* const kFontFiles[2] = {"data/gui/helv_r.ttf", "data/gui/helv_b.ttf"};

// The changelist-number file read at UI start.
const char* const kChangelistFile = "data\\changelist.txt";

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
        const uint64_t elapsed = now - gLastFrameNs;
        if (elapsed < thirtieth) {
            port::sleepMs(uint32_t((thirtieth - elapsed) / 1000000u));
            now = port::clockNowNs();
        }
    }
    gLastFrameNs = now;
}

SettingsDatabase& feSettings() {
    return SettingsDatabase::Instance();
}

void soakFrameWork() {
    APP_logFrameTime();
    AUTOEXIT_countFrame();
    AUTOEXIT_checkFrame();
}

// After the lobby pressed Play: the machines are linked and the match set up, and the first
// input frame of the network game is waited for. False (callbacks removed) when they could not
// be linked.
bool startAgreedOnlineMatch() {
    FE_setOnlineFlags();
    BE_installCommCallbacks();
    FEB_startOnlineMatch();
    if (MM_getStatus() != MM_STATUS_CONNECTED) {
        COMM_removeLinkCallbacks();
        return false;
    }
    gLinkLost = false;
    INPUTSYS_command(INPUTCMD_START_NETWORK);
    while (COMM_isNetworkGame() && !INPUTSYS_command(INPUTCMD_FETCH_FRAME)) {
        SYNCTASK_poll(0);
        COMM_waitForPeers(20);
    }
    return true;
}

// One pass of the online service's browser flow.
void browserFlow() {
    SettingsDatabase& db = feSettings();
    gBrowserEngine = FEB_createEngine();
    FE_clearOnlineFlags();
    if (!gBrowserEngine) {
        COMM_removeLinkCallbacks();
        db.SetString("GUI/FE_RETURN_SCREEN", "MAINMENU");
        gBrowserRequested = false;
        return;
    }
    VEX_loadMovie("", "_level0");
    GUI::shutdown();
    gBrowserRequested = true;
    // The lobby, the link, the wait for the other machine's first frame (it may still be loading
    // its match) and the front end's last screens before the match run without the inactivity
    // check, as they do from the command line: nothing is sent over the link until the match
    // runs, and the match turns the check on. Without a match the front end's check is on again.
    COMM_setInactivityCheck(false);
    MM_connect();
    const int state = MM_getStatus();
    gBrowserRequested = false;
    GUI::init(0);
    VEX_loadMovie("main", "_level0");
    GUI::showWaitingMessage(5102);
    if (state != 1) {
        COMM_removeLinkCallbacks();
        COMM_setInactivityCheck(true);
        db.SetString("GUI/FE_RETURN_SCREEN", "MAINMENU");
        return;
    }
    if (startAgreedOnlineMatch()) {
        COMM_setInactivityCheck(false); // the link's set-up turns it on as it finishes
        db.SetString("GUI/FE_RETURN_SCREEN", "SIDESELECT");
        return;
    }
    COMM_setInactivityCheck(true);
    gBrowserRequested = true;
}

void handleLinkLost() {
    if (!gLinkLost) return;
    gLinkLost = false;
    if (feSettings().GetInt("IS_PC_LAN_GAME") && LAN_isSessionOpen()) LAN_closeSession();
    COMM_leaveNetworkGame();
    VEX_callScriptFunction("LostDisconnect");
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
        while (gActive && gBrowserRequested) {
            browserFlow();
            soakFrameWork();
        }
        handleLinkLost();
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
        soakFrameWork();
    }
};

void leaveFrontEnd() {
    if (gActive && AUDIO_isMusicPlaylistOn()) AUDIO_fadeOutMusic();
    gActive = false;
    gMusicWaitCounter = 3000;
}

// Creates an empty file (and writes the text when given).
void createFile(const char* path, const char* text) {
    int file = 0;
    if (!FILE_open(path, 6, 100, &file) || !file) return;
    if (text) FILE_write(file, 0, text, int(std::strlen(text)), 100);
    FILE_close(file, 100);
}

void setIfAbsent(const char* key, int value) {
    if (!feSettings().Exists(key)) feSettings().SetInt(key, value);
}

// User-team flags of the team sheet from the controllers that have sides.
void markUserTeams() {
    TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet) return;
    if (COMM_isNetworkGame()) INPUTSYS_command(INPUTCMD_FETCH_ALL);
    for (int i = 0; i < 8; ++i) {
        if (!COMM_isNetworkGame() && !INPUTSYS_isDeviceSlotConnected(i)) continue;
        const int side = INPUTSYS_getControllerSide(0, i);
        if (side == 0 || side == 1) sheet->teams[side].userTeam = 1;
    }
}

void applySideSelect() {
    SettingsDatabase& db = feSettings();
    if (!db.Exists("SIDE_SELECT")) return;
    int sides[8];
    FE_parseSideSelect(db.GetString("SIDE_SELECT"), sides);
    for (int i = 1; i < 8; ++i)
        if (sides[i] >= 0) INPUTSYS_assignLocalController(sides[i], i);
}

} // namespace front_end_detail

// ---- Flags ----

bool FE_isActive() {
    using namespace front_end_detail;
    return gActive;
}

bool FE_setActive(bool active) {
    using namespace front_end_detail;
    const bool previous = gActive;
    if (previous && !active && AUDIO_isMusicPlaylistOn()) AUDIO_fadeOutMusic();
    gActive = active;
    gMusicWaitCounter = 3000;
    return previous;
}

void FE_requestQuit() {
    using namespace front_end_detail;
    gActive = false;
    gQuit = true;
}

void BE_setQuitRequested() {
    using namespace front_end_detail;
    FE_requestQuit();
    BE_setExitCode(BE_EXIT_QUIT);
}

void FE_reset() {
    using namespace front_end_detail;
    gActive = false;
    gQuit = false;
    gBrowserRequested = false;
    gBrowserEngine = false;
    gLinkLost = false;
    gMusicWaitCounter = 3000;
    gFirstFrame = true;
}

bool FE_isBrowserRequested() {
    using namespace front_end_detail;
    return gBrowserRequested;
}

bool FE_requestBrowser() {
    using namespace front_end_detail;
    if (FEB_createEngine()) {
        gBrowserRequested = true;
        return true;
    }
    FEB_releaseEngine();
    gBrowserRequested = false;
    return false;
}

void FE_onLinkLost() {
    using namespace front_end_detail;
    gLinkLost = true;
}

bool FE_isLinkLost() {
    using namespace front_end_detail;
    return gLinkLost;
}

void BE_installCommCallbacks() {
    using namespace front_end_detail;
    gLinkLost = false;
    COMM_setLinkCallbacks(FE_onLinkLost);
}

void FE_clearOnlineFlags() {
    using namespace front_end_detail;
    SettingsDatabase& db = feSettings();
    for (const char* key :
         {"IS_PC_ONLINE", "IS_LAUNCH_QVSO", "IS_ONLINE_FLOW", "IS_TOURNAMENT", "TIEMODE"})
        db.SetInt(key, 0);
}

void FE_setOnlineFlags() {
    using namespace front_end_detail;
    SettingsDatabase& db = feSettings();
    for (const char* key : {"IS_PC_ONLINE", "IS_LAUNCH_QVSO", "IS_ONLINE_FLOW"})
        db.SetInt(key, 1);
}

int GUI_registerFonts() {
    using namespace front_end_detail;
    int registered = 0;
    for (int slot = 0; slot < 2; ++slot) {
        size_t size = 0;
        void* data = DATAFILE_loadWithSize("GUI::font", kFontFiles[slot], 0, &size, true);
        // A missing or damaged font is said, by name, before the menus fall back to the other one.
        const char* why = "missing";
        if (!data || !port::font::looksWhole(data, size, &why)) {
            PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the font %s cannot be used (%s)\n",
                          kFontFiles[slot], why ? why : "damaged");
            if (data) DATAFILE_free(data);
            continue;
        }
        if (GUI::registerFont(slot, data, size)) {
            gFonts[slot] = data;
            ++registered;
        } else {
            DATAFILE_free(data);
        }
    }
    return registered;
}

void GUI_unregisterFonts() {
    using namespace front_end_detail;
    for (int slot = 0; slot < 2; ++slot) {
        if (!gFonts[slot]) continue;
        GUI::unregisterFont(slot);
        DATAFILE_free(gFonts[slot]);
        gFonts[slot] = nullptr;
    }
}

int DB_lookupIntById(const char* table, const char* field, int id) {
    using namespace front_end_detail;
    REDUX::Database* meta = GAMEDB_getMetaDatabase();
    if (!meta || !meta->isLoaded() || !meta->getInterface() || !table || !field) return -1;
    DB::Query query = meta->getInterface()->table(table);
    if (!query.valid()) return -1;
    query.where(DB::FieldEquals("id", id));
    int value = -1;
    if (DB::ResultSet* rows = query.execute()) {
        if (rows->count() > 0 && !rows->row(0).isNull(field)) value = rows->row(0).getInt(field);
        rows->release();
    }
    query.release();
    return value;
}

// ---- Choices of the coming match ----

int FE_parseSideSelect(const char* text, int sides[8]) {
    using namespace front_end_detail;
    for (int i = 0; i < 8; ++i)
        sides[i] = -1;
    int assigned = 0;
    int index = 1;
    for (const char* p = text ? text : ""; *p && index < 8; ++p) {
        if (*p == 'h') {
            sides[index++] = 0;
            ++assigned;
        } else if (*p == 'a') {
            sides[index++] = 1;
            ++assigned;
        } else if (*p == '-') {
            ++index;
        }
    }
    return assigned;
}

int FE_randomLighting(bool overcast, bool night, bool online, uint32_t rand) {
    using namespace front_end_detail;
    if (online) return overcast ? int(rand & 1) : 0;
    if (overcast && night) return int(rand % 3);
    if (overcast) return int(rand & 1);
    if (night) return int(rand & 1) * 2;
    return 0;
}

void FE_chooseWeather() {
    using namespace front_end_detail;
    SettingsDatabase& db = feSettings();
    const int stadium = db.GetInt("STADIUM");
    int lighting = db.GetInt("LIGHTING");
    int weather = db.GetInt("SYNCTEST_SOAK") ? 0 : db.GetInt("OPTIONS/WEATHER_RAW");
    if (db.GetInt("PRACTICE_MODE") || stadium == -1) {
        lighting = 0;
        weather = 0;
    } else if (weather == 2) {
        const bool overcast = DB_lookupIntById("stadiummodelmap", "overcastday", stadium) != -1;
        const bool night = DB_lookupIntById("stadiummodelmap", "clearnight", stadium) != -1;
        lighting =
            FE_randomLighting(overcast, night, db.GetInt("IS_ONLINE_FLOW") != 0, GAMERAND_next());
        weather = lighting != 0 ? int(GAMERAND_next() & 1) : 0;
    }
    if (db.GetInt("ENABLE_STADIUM_SCREENSHOTS") == 1 || db.GetInt("AUTO_EXIT_ENABLED") == 1)
        weather = db.GetInt("OPTIONS/WEATHER");
    db.SetInt("OPTIONS/WEATHER", weather);
    db.SetInt("LIGHTING", lighting);
}

// ---- The pass ----

void GuiInit() {
    using namespace front_end_detail;
    SettingsDatabase& db = feSettings();
    GUI::mountArchives();
    // The UI fonts (1.5 MB) serve only drawn text: a run that draws no frame leaves them out.
    GUI::setFontsLeftOut(!APP_drawsFrames());
    if (APP_drawsFrames()) GUI_registerFonts();
    if (db.GetInt("VEX_GREMLINS") == 1) createFile("gremlinsOutput.txt", nullptr);
    if (db.GetInt("LONG_TEXT_STRINGS") == 1)
        createFile("longTextStrings.csv", "String,Language,OversizePct,OversizePixel,ScreenName\n");
    if (db.GetInt("SUPER_SOAK")) {
        db.SetInt("ATTRACT_DELAY_SEC", 10);
        setIfAbsent("ATTRACT_USE_RANDOM_TEAMS", 1);
        setIfAbsent("ATTRACT_USE_RANDOM_STADIUM", 1);
    }
    if (db.GetInt("ENABLE_ONLINE")) COMM_init();
    // Dutch (Belgium) and French (Belgium) users see the Belgian kits.
    const int language = port::userLanguageId();
    db.SetInt("SPECIAL_BELGIUM_KITS", (language == 0x0813 || language == 0x080C) ? 1 : 0);
    PRESFONT_clearSlots();
    PRESFONT_load(4, "data/gui/Score.ffn");
    PRESFONT_select(5);
    PRESFONT_releaseUnused();
    INPUTSYS_command(INPUTCMD_START);
    DEBUG_trace();
    db.LoadFile("gui.ini", nullptr);
    if (db.GetInt("VIDEO")) GUI::applyVideoSetting();
    if (DATAFILE_exists(kChangelistFile)) {
        char text[257] = {};
        DATAFILE_loadInto(kChangelistFile, text, 256);
        db.SetInt("CHANGELIST_NUMBER", std::atoi(text));
    }
    RESULTSIM_init();
}

void GuiShutdown() {
    using namespace front_end_detail;
    GUI::unmountArchives();
    INPUTSYS_command(INPUTCMD_SHUTDOWN);
    COMM_shutdown();
    PRESFONT_releaseAll();
    DEBUG_trace();
    GUI_unregisterFonts();
}

namespace front_end_detail {
// A match between two machines straight from the command line, with no menus and no lobby:
// -DIRECT_HOST=1 listens on -DIRECT_PORT, -DIRECT_JOIN=<address> calls the host there. A run that
// asked for it and could not link ends with a failure rather than playing alone.
void connectDirectGame(SettingsDatabase& db) {
    const bool hosting = db.GetInt("DIRECT_HOST") != 0;
    const char* join = db.GetStringDefault("DIRECT_JOIN", "");
    // A modem's number given as digits alone reads as a number.
    char number[16];
    if (db.GetType("DIRECT_JOIN") == SETTINGS_TYPE_INT) {
        std::snprintf(number, sizeof number, "%d", db.GetInt("DIRECT_JOIN"));
        join = number;
    }
    static bool tried = false; // one link for the run: a later match never dials again
    if (tried || (!hosting && (!join || !*join))) return;
    tried = true;
    db.SetInt("ENABLE_ONLINE", 1);
    const int port = db.GetIntDefault("DIRECT_PORT", 3658);
    const int timeout = db.GetIntDefault("DIRECT_TIMEOUT_MS", 30000);
    if (!COMM_connectDirect(hosting, join, port, uint32_t(timeout)))
        SYS_fatal("The direct network game could not be linked (see above)");
    // Linked: the two agree on their programs and data, the seed, the players and the host's
    // match settings before the match, as every network session does; a direct-IP game it is.
    db.SetInt("IS_PC_DIRECT_IP", 1);
    if (!NETSESSION_agreeDirectMatch())
        SYS_fatal("The direct network game's machines could not agree on the match (see above)");
}
// A LAN game (-LAN_HOST / -LAN_JOIN) or a peer-to-peer set-up (-P2P_HOST / -P2P_JOIN) from the
// command line runs once, and a run that asked for one and could not start the game ends with a
// failure rather than playing alone.
void connectLanGame(SettingsDatabase& db) {
    static bool tried = false;
    if (tried) return;
    tried = true;
    if (!FE_runLanLobby(db)) SYS_fatal("The LAN game could not be started (see above)");
    if (!FE_runPeerToPeer(db)) SYS_fatal("The direct-IP game could not be set up (see above)");
}
// A match through the online service's lobby without the menus (-QVSO_LOBBY_SCRIPT=<file>): the
// lobby runs once; a lobby that quits, or a match that cannot be linked, ends the run with a
// failure rather than playing alone.
void connectOnlineLobby(SettingsDatabase& db) {
    static bool tried = false;
    const char* script = db.GetStringDefault("QVSO_LOBBY_SCRIPT", "");
    if (tried || !script || !*script) return;
    tried = true;
    db.SetInt("ENABLE_ONLINE", 1);
    FE_clearOnlineFlags();
    if (!FEB_createEngine()) SYS_fatal("The online service's lobby could not be started");
    gActive = true; // the lobby runs while the front end is up
    MM_connect();
    gActive = false;
    if (MM_getStatus() != MM_STATUS_PLAY) SYS_fatal("The online lobby ended without Play");
    if (!startAgreedOnlineMatch()) SYS_fatal("The online match could not be linked (see above)");
}
} // namespace front_end_detail

void FrontEndEnter() {
    using namespace front_end_detail;
    COMM_setInactivityCheck(false);
    MEMLOG_label("FE_ENTER");
    NIGHTRUN_setmode(1);
    SettingsDatabase& db = feSettings();
    const bool skipFrontEnd = db.GetInt("SKIP_FE") != 0;
    if (skipFrontEnd) WaitResidentData();
    GAMEDB_enterFrontEndMode();
    GUIREQUESTS_frontEnd();
    AUDIO_loadFrontEndBank();
    if (skipFrontEnd) {
        MATCHSETUP_loadKitColours();
        // A league season goes on from match to match without the menus.
        if (SEASON_isActive()) FlowHooks::Current()->AfterMatch();
        connectDirectGame(db);
        connectLanGame(db);
        connectOnlineLobby(db);
        leaveFrontEnd();
        return;
    }
    gActive = true;
    gMusicWaitCounter = 3000;
    PRESFONT_select(5);
    db.SetInt("STADIUM", -1);
    GUI::init(0);
    if (!HOMEAWAY_isActive()) INPUTSYS_command(INPUTCMD_RESET_SIDES);
    VEX_loadMovie("main", "_level0");
    GUI::render(1);
    GUI::clearPendingScreen();
    db.SetInt("PLAYING_SAVED_HIGHLIGHTS", 0);
    MATCHSETUP_loadKitColours();
    AUTOEXIT_frontEndPass();
    FlowHooks::Current()->AfterMatch();
    DEBUG_trace();
}

bool FrontEndRun() {
    using namespace front_end_detail;
    SettingsDatabase& db = feSettings();
    if (db.GetInt("SKIP_FE") == 1) return false;
    if (APP_isHeadless() && !AUTOEXIT_endsFrontEndPass()) {
        // With no window no one can choose from the menus, so nothing would ever leave the front
        // end: the run says what ends it and quits.
        PRINT_printf("FrontEndRun - a headless run cannot leave the front end by itself: give "
                     "-SKIP_FE=1 to play a match, or -AUTO_EXIT_ENABLED=1 (with "
                     "-AUTO_EXIT_FE_PASSES=N, -AUTO_EXIT_BE_PASSES=N) to end the run. "
                     "Quitting.\n");
        SYS_setfailure(1); // nothing that was asked for was played
        FE_requestQuit();
        return true;
    }
    COMM_setInactivityCheck(true);
    if (db.GetInt("GUI/VL_TEST_MOCKUPS") == 1)
        db.SetString("GUI/FE_RETURN_SCREEN", "VL_TESTMOCKUPS");
    COMM_syncMachines();
    LoopRateRecord offline{}, network{};
    LOOP_frontEndRates(offline, network);
    FrontEndLoop* loop = new FrontEndLoop(offline, network);
    GameLoop::run(*loop);
    delete loop;
    return gQuit;
}

void FrontEndLeave() {
    using namespace front_end_detail;
    DEBUG_trace("FE Leave Start");
    SettingsDatabase& db = feSettings();
    if (!gQuit && !TEAMSHEET_isSetUp()) GuiInitializeDodaz();
    markUserTeams();
    COMM_setInactivityCheck(false);
    SysComm::ConfigureTimeouts();
    if (System::AsynchLoader::GetState() == System::AsynchLoader::STATE_LOADING) {
        System::AsynchLoader::LoadAll(nullptr, 1);
        System::AsynchLoader::ReleaseRequestPools();
    }
    FE_chooseWeather();
    DEBUG_trace();
    AUDIO_unloadFrontEndBank();
    GUI::registerInMatchMenuListeners();
    if (!gQuit && !TEAMSHEET_isSetUp()) GuiInitializeDodaz();
    applySideSelect();
    if (db.GetInt("SKIP_FE")) {
        GuiInitializeDodaz();
        return;
    }
    SGSM_releaseShapeTextureCache();
    if (db.GetInt("SKIP_BE") != 1) AUDIO_initSpeech();
    VEX_loadMovie("", "_level0");
    leaveFrontEnd();
    GUI::shutdown();
    FlowHooks::Current()->BeforeMatch();
    MATCHFLOW_giveBackFreeMemory();
    DEBUG_trace("FE Leave End");
}
