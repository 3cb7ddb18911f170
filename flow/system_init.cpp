#include "flow/system_init.h"

#include "flow/app_shell.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "frontend/gui_host.h"
#include "gamedb/game_database.h"
#include "scene/render_system.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"

BoundOptions gOptions;

namespace system_init_detail {
bool gResidentPending = false;
} // namespace system_init_detail

namespace system_init_detail {
// Unattended soak runs set up their own flow.
void applySoakSettings() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.GetInt("SOAK_LOOPING", 1) == 1) {
        db.SetInt("SUPER_SOAK", 1);
        db.SetInt("AUTO_BUTTON_PRESSES", 1);
        db.SetInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
        if (!db.Exists("SUPER_SOAK_RANDOM_TEAMS") && !db.Exists("SUPER_SOAK_HOME_TEAM") &&
            !db.Exists("SUPER_SOAK_AWAY_TEAM"))
            db.SetInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 1);
        if (!db.Exists("SIDE_SELECT")) db.SetString("SIDE_SELECT", "--");
    } else if (db.GetInt("SOAK_NEVERENDING_GAME", 1) == 1) {
        db.SetInt("AUTO_BUTTON_PRESSES", 1);
        db.SetInt("SKIP_FE", 1);
        db.SetInt("STADIUM_MODEL", 107);
        db.SetInt("HOME_TEAM", 1);
        db.SetInt("AWAY_TEAM", 11);
        db.SetString("SIDE_SELECT", "--");
        db.SetInt("NEVERENDING_GAME", 1);
    }
}
} // namespace system_init_detail

void LoadOptionFiles() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    static const char* const kFiles[] = {"common.ini", "ai.ini",       "sku.ini",
                                         "product.ini", "locale.ini",  "player.ini",
                                         "situation.ini", "season.ini", "user.ini"};
    db.LoadBigIni("config.dat");
    for (const char* file : kFiles) db.LoadFile(file, nullptr);
    struct Binding {
        const char* key;
        int* variable;
    };
    const Binding bindings[] = {
        {"OPTIONS/DIFFICULTY_LEVEL", &gOptions.difficultyLevel},
        {"OPTIONS/VISUALINDICATORS", &gOptions.visualIndicators},
        {"OPTIONS/GAMEMODE", &gOptions.gameMode},
        {"OPTIONS/GAME_SPEED", &gOptions.gameSpeed},
        {"OPTIONS/HALF_LENGTH", &gOptions.halfLength},
        {"OPTIONS/TIMEDISPLAY", &gOptions.timeDisplay},
        {"OPTIONS/FATIGUEINDICATOR", &gOptions.fatigueIndicator},
        {"OPTIONS/RUNINDICATORS", &gOptions.runIndicators},
        {"OPTIONS/RADAR", &gOptions.radar},
        {"OPTIONS/MLSGAME", &gOptions.mlsGame},
        {"INTERPOLATION_OFF", &gOptions.interpolationOff},
        {"OPTIONS/PLAYERNUMBERS", &gOptions.playerNumbers},
    };
    for (const Binding& b : bindings) db.BindInt(b.key, b.variable);
    OptionsStore::SaveDefaults();
}

void SystemInit(int argc, char** argv) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.Init(1000);
    APP_init(argc, argv);
    SGSM_createSystem();
    db.LoadBigIni("data\\cmn\\ini.big");
    db.LoadBigIni("data\\cmn\\ini_pc.big");
    OptionsStore::BindOptionCallbacks();
    LoadOptionFiles();
    APP_initDisplay(argc, argv);
    // Configured once the command line has been applied over the settings files, so that a
    // command-line value beats the same key in a file.
    AUTOEXIT_configure(db.GetInt("AUTO_EXIT_ENABLED", 1) != 0, db.GetInt("AUTO_EXIT_FE_PASSES", 1),
                       db.GetInt("AUTO_EXIT_BE_PASSES", 1),
                       db.GetInt("AUTO_EXIT_TIMEOUT_IN_FRAMES", 1));
    SGSM_setProductId(db.GetInt("PRODUCT_ID", 1));
    RM_globalInit();
    PRESFONT_init();
    GAMEDB_init();
    SetInitialTextLanguage();
    system_init_detail::applySoakSettings();
    const char* language = db.GetString("OPTIONS/DEFAULT_TEXT_LANGUAGE");
    db.SetString("OPTIONS/TEXT_LANGUAGE", language ? language : "eng");
    DEBUG_trace();
}

void LoadResidentData() { system_init_detail::gResidentPending = true; }

int WaitResidentData() {
    if (!system_init_detail::gResidentPending) return 0;
    system_init_detail::gResidentPending = false;
    return 1;
}

void FreeResidentData() {
    system_init_detail::gResidentPending = false;
    AI::FORMATION_freeIndex();
    GAMEDB_shutdown();
    SGSM_destroySystem();
}

void SetInitialTextLanguage() {}

int GetPatchVersion() { return SettingsDatabase::Instance().GetInt("PATCH_VERSION", 1); }
