#include "flow/system_init.h"

#include "flow/app_shell.h"
#include "platform/exit_list.h"
#include "flow/auto_exit.h"
#include "flow/debug_trace.h"
#include "frontend/gui_host.h"
#include "gfx/core/cage.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "image/shape_hooks.h"
#include "match/setplay/set_play.h"
#include "platform/async_file.h"
#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "port/os/clock.h"
#include "pres/sequence/script_library.h"
#include "scene/match_scene_services.h"
#include "scene/render_system.h"
#include "system/alloc_tagged.h"
#include "audio/crowd/crowd_excitement.h"
#include "system/asynch_loader.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/memory_log.h"
#include "platform/timer.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_tuning.h"
#include "teamai/formation_index.h"

#include <cstdio>
#include <cstring>

BoundOptions gOptions;

namespace system_init_detail {

bool gResidentPending = false;
ResidentData gResident = {};
int gFormdataSize = 0;
int gAicpuSize = 0;
int gSetplaysBinSize = 0;
int gSetplaysBigSize = 0;
int gCExciteSize = 0;
int gScriptBinSize = 0;

constexpr int kResidentPriority = 10;
constexpr int kLoaderStatuses = 502;

// The low 32 bits of the 64-bit monotonic clock, read at the moment of the call.
uint32_t clockLowWord() {
    return uint32_t(port::clockNowNs() & 0xFFFFFFFFu);
}

void releaseShape(void* block) {
    MEM_free(block);
}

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

bool tacticsIconOn() {
    return SettingsDatabase::Instance().GetInt("ZEROZURUZ/TACTICS_ICON", 1) != 0;
}

// A linked object of the data set, by its name.
bool isLinkedObject(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && std::strcmp(name + n - 4, ".ebo") == 0;
}

// Resident blocks come from the pointer cage (the linked objects), the game allocator, or from
// the memory classes before it exists.
void freeBlock(void*& block) {
    if (block && CAGE_contains(block)) {
        CAGE_free(block);
    } else if (block) {
        if (System::Allocator* allocator = System::GameAllocator())
            allocator->Free(block);
        else
            MEM_free(block);
    }
    block = nullptr;
}

} // namespace system_init_detail

const ResidentData& RESIDENT_get() {
    return system_init_detail::gResident;
}

bool RESIDENT_isPending() {
    return system_init_detail::gResidentPending;
}

void LoadOptionFiles() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    static const char* const kFiles[] = {"common.ini",    "ai.ini",     "sku.ini",
                                         "product.ini",   "locale.ini", "player.ini",
                                         "situation.ini", "season.ini", "user.ini"};
    db.LoadBigIni("config.dat");
    // Each is part of the data set: one that is missing is named as it is read, and the run is
    // not a success (the settings it held, the teams of common.ini among them, take defaults).
    for (const char* file : kFiles)
        if (db.LoadFile(file, nullptr) == 0 && !DATAFILE_exists(file)) SYS_setfailure(1);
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
    for (const Binding& b : bindings)
        db.BindInt(b.key, b.variable);
    OptionsStore::SaveDefaults();
    // The options the player saved from the options screen come over the data set's; a headless
    // run plays with the data set's own, so that the same command line gives the same run.
    if (db.GetIntDefault("HEADLESS", 0) != 1) {
        std::string error;
        if (!OptionsStore::LoadUserFile(OptionsStore::UserFilePath(), &error))
            PRINT_channel(PRINT_CHANNEL_ALERT, "SystemInit - the saved options: %s\n",
                          error.c_str());
    }
}

void SystemInit(int argc, char** argv) {
    using namespace system_init_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.Init(1000);
    APP_init(argc, argv);
    SHAPE_memoryHooks() = {&SGSM_allocShape, &SGSM_allocShapeMemory, &releaseShape};
    SGSM_createSystem();
    db.SetInt("MEM_TOTAL_ALLOC", APP_getMemoryBudget());
    // Archive members ("archive|member" paths, mounted archives) are read through the .big reader.
    BIGFILE_installlookup();
    // A second start in one process (tests) keeps the pool it has.
    if (!ASYNCFILE_initialised()) ASYNCFILE_init(20, 0);
    // An archive that is there and gives no settings was damaged: the game plays on with what it
    // has (and says so), but the run is not a success.
    if (db.LoadBigIni("data\\cmn\\ini.big") == 0) {
        // Without it the match has none of its tuning and cannot be played: a missing archive is
        // named as a damaged one is.
        if (!DATAFILE_exists("data\\cmn\\ini.big"))
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "SystemInit - the settings archive data/cmn/ini.big is missing from the "
                          "data root %s: none of its settings are loaded.\n",
                          DATAPATH_getFolder(DATAPATH_INSTALL));
        SYS_setfailure(1);
    }
    db.LoadBigIni("data\\cmn\\ini_pc.big");
    OptionsStore::BindOptionCallbacks();
    LoadOptionFiles();
    System::AsynchLoader::Create(nullptr, kLoaderStatuses);
    // Every archive of the data set is found through the file table: without one that lists them
    // nothing in them can be read, and what fails first (the animations) is not what is lost.
    if (!System::AsynchLoader::LoadFat("data/koru.fat", kLoaderStatuses) ||
        System::AsynchLoader::ArchiveCount() == 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "SystemInit - the file table data/koru.fat in the data root %s is %s: no "
                      "file in the data set's archives can be read.\n",
                      DATAPATH_getFolder(DATAPATH_INSTALL),
                      DATAFILE_exists("data/koru.fat") ? "damaged or lists no archive" : "missing");
        SYS_setfailure(1);
    }
    APP_initDisplay(argc, argv);
    // A run that no one plays (headless, or one the automatic exit ends) answers the in-match
    // menu itself and goes on; otherwise the menu's screen waits for the player.
    if ((APP_isHeadless() || db.GetIntDefault("AUTO_EXIT_ENABLED", 0) != 0) &&
        !db.Exists("INMATCH_MENU_SCRIPT"))
        db.SetString("INMATCH_MENU_SCRIPT", "game_resume");
    // Configured once the command line has been applied over the settings files, so that a
    // command-line value beats the same key in a file.
    AUTOEXIT_configure(db.GetInt("AUTO_EXIT_ENABLED", 1) != 0, db.GetInt("AUTO_EXIT_FE_PASSES", 1),
                       db.GetInt("AUTO_EXIT_BE_PASSES", 1),
                       db.GetInt("AUTO_EXIT_TIMEOUT_IN_FRAMES", 1));
    NIGHTRUN_init(TIMER_getrate());
    // A headless run gives the same run for the same command line: its generators start from
    // fixed seeds, not the clock.
    RAND_seed(APP_isHeadless() ? 1u : clockLowWord());
    GAMERAND_seed(APP_isHeadless() ? 1u : clockLowWord());
    SGSM_setProductId(db.GetInt("PRODUCT_ID", 1));
    RM_globalInit();
    PRESFONT_init();
    GAMEDB_init();
    SetInitialTextLanguage();
    applySoakSettings();
    System::AsynchLoader::CreateRequestPools(100);
    const char* language = db.GetString("OPTIONS/DEFAULT_TEXT_LANGUAGE");
    db.SetString("OPTIONS/TEXT_LANGUAGE", language ? language : "eng");
    DEBUG_trace();
}

void LoadResidentFile(const char* tag, const char* name, void** out, int alignment, int) {
    *out = nullptr;
    const int size = System::AsynchLoader::FileSize(name);
    if (size < 1) {
        // A member of the archives that the table does not list is one this data set leaves
        // out; a loose file of the data set (named with its folder) that is not there is lost.
        if (std::strchr(name, '/'))
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "LoadResidentFile - %s is missing: the game goes on without it\n", name);
        return;
    }
    // The character objects (".ebo") go into the pointer cage, where the animation library links
    // them where they lie for each match: held once for the run, never copied.
    *out = system_init_detail::isLinkedObject(name)
               ? CAGE_alloc(size_t(size), size_t(alignment))
               : System::AllocTagged(tag, name, size, 0, alignment, 0);
    if (!*out) return;
    if (std::strcmp(name, "formdata.big") == 0) system_init_detail::gFormdataSize = size;
    if (std::strcmp(name, "aicpu.big") == 0) system_init_detail::gAicpuSize = size;
    if (std::strcmp(name, "setplays.bin") == 0) system_init_detail::gSetplaysBinSize = size;
    if (std::strcmp(name, "setplays.big") == 0) system_init_detail::gSetplaysBigSize = size;
    if (std::strcmp(name, "c_excite.bin") == 0) system_init_detail::gCExciteSize = size;
    if (std::strcmp(name, "data/cmn/be/script.bin") == 0) system_init_detail::gScriptBinSize = size;
    // The block is filled when the loader's queue runs; a failed load leaves it as allocated.
    System::AsynchLoader::RequestLoadInto(name, *out, size, system_init_detail::kResidentPriority,
                                          nullptr, nullptr);
}

void LoadResidentData() {
    using namespace system_init_detail;
    ResidentData& r = gResident;
    r.motionArchive = DATAFILE_mountArchive("data\\cmn\\be\\motion.big", 0);
    LoadResidentFile("Animation", "ai.ebo", &r.aiEbo, 128, 0);
    LoadResidentFile("Animation", "skl.ebo", &r.sklEbo, 128, 0);
    LoadResidentFile("Animation", "skin_skl.ebo", &r.skinSklEbo, 128, 0);
    LoadResidentFile("AI", "aicpu.big", &r.aicpuBig, 16, 0);
    LoadResidentFile("PRES", "camkick.dat", &r.camkickDat, 16, 0);
    LoadResidentFile("Effects", "partcls.big", &r.partclsBig, 16, 0);
    LoadResidentFile("AI", "formdata.big", &r.formdataBig, 16, 0);
    LoadResidentFile("Animation", "data/cmn/be/script.bin", &r.scriptBin, 16, 0);
    LoadResidentFile("Audio", "c_excite.bin", &r.cExciteBin, 16, 0);
    if (tacticsIconOn()) LoadResidentFile("AI", "tacicon.big", &r.taciconBig, 16, 0);
    LoadResidentFile("AI", "setplays.bin", &r.setplaysBin, 16, 0);
    LoadResidentFile("AI", "setplays.big", &r.setplaysBig, 16, 0);
    gResidentPending = true;
}

int WaitResidentData() {
    using namespace system_init_detail;
    if (!gResidentPending) return 0;
    System::AsynchLoader::LoadAll(nullptr, 1);
    System::AsynchLoader::ReleaseRequestPools();
    // The formation index is read from the resident "formdata.big" (a damaged one is reported and
    // leaves no formations).
    if (gResident.formdataBig) AI::FORMATION_loadIndex(gResident.formdataBig, gFormdataSize);
    // The CPU sides' tuning files are read from the resident "aicpu.big" at each match.
    AI::CPU_setTuningArchive(gResident.aicpuBig, gResident.aicpuBig ? gAicpuSize : 0);
    // Each match hands the set-play index and archive to the set-play library.
    AI::SETPLAY_setLibrarySource(gResident.setplaysBin, gSetplaysBinSize, gResident.setplaysBig,
                                 gSetplaysBigSize);
    // The crowd's event modifiers are built from the resident "c_excite.bin" at each match.
    EXCITE_setModifierSource(gResident.cExciteBin, gResident.cExciteBin ? gCExciteSize : 0);
    // The scripted sequences' library is built from the resident "script.bin" when a match starts.
    PRES::SCRIPTLIB_setSource(gResident.scriptBin, gResident.scriptBin ? gScriptBinSize : 0);
    gResidentPending = false;
    return 1;
}

void FreeResidentData() {
    using namespace system_init_detail;
    ResidentData& r = gResident;
    System::AsynchLoader::Shutdown();
    freeBlock(r.aiEbo);
    freeBlock(r.sklEbo);
    freeBlock(r.skinSklEbo);
    AI::CPU_setTuningArchive(nullptr, 0);
    freeBlock(r.aicpuBig);
    freeBlock(r.camkickDat);
    freeBlock(r.partclsBig);
    PRES::SCRIPTLIB_setSource(nullptr, 0);
    freeBlock(r.scriptBin);
    freeBlock(r.formdataBig);
    if (r.motionArchive != 0) DATAFILE_unmountArchive(r.motionArchive);
    r.motionArchive = 0;
    if (tacticsIconOn()) freeBlock(r.taciconBig);
    AI::SETPLAY_setLibrarySource(nullptr, 0, nullptr, 0);
    freeBlock(r.setplaysBin);
    freeBlock(r.setplaysBig);
    // c_excite.bin belongs to crowd audio for the run; freed with the memory classes.
    EXCITE_setModifierSource(nullptr, 0);
    gResidentPending = false;
    GAMEDB_shutdown();
    SGSM_destroySystem();
}

void SetInitialTextLanguage() {
    char candidate[8];
    const char* system = LANG_getSystemLanguageCode();
    std::snprintf(candidate, sizeof candidate, "%s", system ? system : "eng");
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.Exists("TEXT_LANGUAGE_OVERRIDE")) {
        // The code becomes part of a data file path: only the three-letter code is taken, and
        // only when it is one of the available languages.
        const char* text = db.GetString("TEXT_LANGUAGE_OVERRIDE");
        std::snprintf(candidate, 4, "%s", text ? text : "");
        if (!LANG_isLanguageAvailable(candidate)) {
            PRINT_printf("LANG - \"TEXT_LANGUAGE_OVERRIDE\" is no available language: %.16s\n",
                         text ? text : "");
            return;
        }
    } else if (!LANG_isLanguageAvailable(candidate)) {
        return;
    }
    LanguageManager::setLanguage(candidate);
}

int GetPatchVersion() {
    return SettingsDatabase::Instance().GetInt("PATCH_VERSION", 1);
}
