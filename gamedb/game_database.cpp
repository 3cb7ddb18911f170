/*
 * Moves four record databases between a full set for the front end and a reduced set for a match,
 * and keeps the changes made to writable tables while the files come and go. Database objects are
 * created on first use by database() and then stay in gDatabases, where they are loaded and
 * unloaded in place. Entering front-end mode loads the files, makes the cached tables the registry
 * still lacks and installs those it has into the loaded engines. Match mode drops the story and
 * main files while the registry keeps its references. A reset reaches an entry only while its
 * database has an engine.
 */
#include "gamedb/game_database.h"

#include <cstdio>
#include <cstring>

#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/language_services.h"
#include "gamedb/match_context.h"
#include "gamedb/record_helpers.h"
#include "platform/error.h"
#include "system/settings_database.h"

namespace game_database_detail {

enum Which : int { MAIN_DB, META_DB, STORY_DB, LANGUAGE_DB, DB_COUNT };

constexpr uint32_t FRONT_END_CHUNK = 0x80000;
constexpr uint32_t MATCH_LANGUAGE_PAGE = 256;
constexpr int32_t MATCH_LANGUAGE_BUFFER = 0x8000;
constexpr uint32_t STORY_CLASS = 256; // the high end of class 0

// One registry row. The engine of its database has to be current whenever the table is looked up,
// created, installed or reset.
struct CachedTableEntry {
    Which database;
    const char* table;
    bool copiesFileRows;
    // The cached table is set not to grow, so the room asked for here has to be enough: "teams"
    // asks for 64 extra rows and 2048 extra bytes of strings.
    int extraRows;
    int extraStringBytes;
    DB::CachedTable* cached; // one reference while set
};

// The array length and the rows must agree: a row left over would have a null table name, which
// the strcmp calls in resetNamed and GAMEDB_getCachedTable cannot take.
CachedTableEntry gRegistry[GAMEDB_CACHED_TABLES] = {
    {MAIN_DB, "teams", false, 64, 2048, nullptr},
    {MAIN_DB, "teamplayerlinks", true, 600, 0, nullptr},
    {MAIN_DB, "specialteamplayers", true, 100, 0, nullptr},
    {MAIN_DB, "playerstats", false, 2048, 0, nullptr},
    {LANGUAGE_DB, "language", false, 100, 3200, nullptr},
    {STORY_DB, "storydata", false, 50, 0, nullptr},
    {STORY_DB, "transferredplayers", false, 50, 0, nullptr},
    {STORY_DB, "injuredplayers", false, 30, 0, nullptr},
    {STORY_DB, "storydataobjectives", false, 200, 0, nullptr},
    {STORY_DB, "newsmatchresults", false, 15, 0, nullptr},
    {STORY_DB, "playerinterference", false, 30, 0, nullptr},
    {STORY_DB, "userplayerstats", false, 1500, 0, nullptr},
    {STORY_DB, "opponentplayerstats", false, 330, 0, nullptr},
    {STORY_DB, "highscores", false, 50, 0, nullptr},
    {MAIN_DB, "players", false, 600, 0, nullptr},
    {MAIN_DB, "playerwrite", true, 600, 19200, nullptr},
    {MAIN_DB, "teamkits", false, 64, 0, nullptr},
    {MAIN_DB, "dna", false, 20, 1056, nullptr},
    {MAIN_DB, "leagueteamlinks", true, 64, 0, nullptr},
    {MAIN_DB, "team_manager", false, 8, 32, nullptr},
    {MAIN_DB, "team_lookup", true, 256, 0, nullptr},
    {MAIN_DB, "fixtures", false, 500, 0, nullptr},
    {MAIN_DB, "rtsg", false, 128, 0, nullptr},
};

int gMode = GAMEDB_MODE_NONE;
REDUX::Database* gDatabases[DB_COUNT] = {};

// The language file of the current text language.
void languagePath(char* out, size_t size) {
    // The first source with any text wins: the manager's code, then the setting, then "eng". At
    // most three characters are used, so "eng" gives "data/cmn/fe/eng.db", the same form
    // LANG_buildDatabasePath makes.
    const char* code = LanguageManager::getLanguage();
    if (!code || !*code)
        code =
            SettingsDatabase::Instance().GetStringDefault("OPTIONS/DEFAULT_TEXT_LANGUAGE", "eng");
    if (!code || !*code) code = "eng";
    std::snprintf(out, size, "data/cmn/fe/%.3s.db", code);
}

// Creates the object without loading it, so its memory class can be set before the first load. The
// language file's name is taken from the language current at that moment; later changes go through
// SetPath in applyLanguage.
REDUX::Database* database(Which which) {
    if (!gDatabases[which]) {
        char path[64];
        switch (which) {
        case MAIN_DB:
            gDatabases[which] = new REDUX::Database("data/cmn/koru.db", 0);
            break;
        case META_DB:
            gDatabases[which] = new REDUX::Database("data/cmn/meta.db", 0);
            break;
        case STORY_DB:
            gDatabases[which] = new REDUX::Database("data/cmn/Story.db", STORY_CLASS);
            break;
        default:
            languagePath(path, sizeof path);
            gDatabases[which] = new REDUX::Database(path, 0);
            break;
        }
    }
    return gDatabases[which];
}

// A missing or damaged database leaves the game without its rows, not without a process: the
// engine has already said why.
void load(Which which, uint32_t memoryClass, uint32_t chunk, int32_t size) {
    REDUX::Database* db = database(which);
    if (!db->Load(memoryClass, chunk, size))
        PRINT_printf("GAMEDB - could not load %s: %s\n", db->path(), DB::lastError());
}

// Null both before the object exists and while it has no interface; the registry functions use
// this to pass over databases that are not loaded.
DB::Engine* engineOf(Which which) {
    REDUX::Database* db = gDatabases[which];
    DB::Interface* iface = db ? db->getInterface() : nullptr;
    return iface ? iface->engine() : nullptr;
}

// Positions and handles are looked up by name in the current engine, so the engine is switched for
// each row. Rows that already have a cached table are passed over, since a new one would lose the
// changes held in the old.
void makeRegistry() {
    for (CachedTableEntry& e : gRegistry) {
        DB::Engine* engine = engineOf(e.database);
        if (!engine || e.cached) continue;
        DB::setCurrent(engine);
        int position = DB::tablePosition(e.table);
        DB::Handle file = DB::tableHandle(e.table);
        if (position < 0 || file == DB::NO_ROW) continue; // this data set has no such table
        e.cached = DB::CachedTable::create(position, file, e.extraRows, e.extraStringBytes,
                                           !e.copiesFileRows);
        if (e.cached) e.cached->setGrowable(false);
    }
}

// Needed after each front-end load, because a cached table outlives the load it was installed in.
// The engine switched to last stays current; with every table present that is the main one, as the
// registry ends with main rows.
void installRegistry() {
    for (CachedTableEntry& e : gRegistry) {
        DB::Engine* engine = engineOf(e.database);
        if (!engine || !e.cached) continue;
        DB::setCurrent(engine);
        engine->installCachedTable(e.cached);
    }
}

void unload(Which which) {
    if (gDatabases[which]) gDatabases[which]->Unload();
}

// Puts the caller's engine back afterwards, so a reset can come in the middle of work on another
// database. During a match the main and story entries return early and keep their changes.
void resetEntry(CachedTableEntry& e) {
    DB::Engine* engine = engineOf(e.database);
    if (!engine || !e.cached) return; // its file rows cannot be read now
    DB::Engine* current = DB::getCurrent();
    DB::setCurrent(engine);
    e.cached->reset();
    DB::setCurrent(current);
}

void resetNamed(const char* const* names, int count) {
    for (CachedTableEntry& e : gRegistry)
        for (int i = 0; i < count; ++i)
            if (std::strcmp(e.table, names[i]) == 0) resetEntry(e);
}

} // namespace game_database_detail

namespace gdd = game_database_detail;

void GAMEDB_init() {
    // Rows answer the "_" fields (ratings, ages, localized names) from here on.
    GAMEDB_installComputedFields();
    // The order matters: the language list gives the largest file size that front-end mode uses
    // for its buffer, and the string cache takes its texts from the language database loaded
    // there.
    LanguageManager* language = LANG_getManager();
    language->readAvailableLanguages();
    GAMEDB_enterFrontEndMode();
    language->fillStringCache();
}

void GAMEDB_setDefaultLoadClass() {
    gdd::database(gdd::META_DB)->setMemoryClass(0);
    gdd::database(gdd::LANGUAGE_DB)->setMemoryClass(0);
    gdd::database(gdd::STORY_DB)->setMemoryClass(0);
}

void GAMEDB_setMemoryClass(uint32_t memoryClass) {
    gdd::database(gdd::META_DB)->setMemoryClass(memoryClass);
    gdd::database(gdd::LANGUAGE_DB)->setMemoryClass(memoryClass);
    gdd::database(gdd::MAIN_DB)->setMemoryClass(memoryClass);
}

void GAMEDB_enterFrontEndMode() {
    if (gdd::gMode == GAMEDB_MODE_FRONT_END) return;
    gdd::load(gdd::META_DB, 0, gdd::FRONT_END_CHUNK, -1);
    // Held whole: a buffer as large as the largest language file, so that a change of language
    // needs no new one (the file's own size when the languages are not known yet).
    const int largest = LANG_getManager()->largestLanguageFile();
    gdd::load(gdd::LANGUAGE_DB, 0, gdd::FRONT_END_CHUNK, largest > 0 ? largest : -1);
    // With the language file held whole, each text can be looked up directly.
    LANG_getManager()->setCacheEnabled(false);
    gdd::load(gdd::STORY_DB, gdd::STORY_CLASS, gdd::FRONT_END_CHUNK, -1);
    gdd::load(gdd::MAIN_DB, 0, gdd::FRONT_END_CHUNK, -1);
    // Made once; a table whose gdd::database could not be loaded before gets its cached table the
    // first time the gdd::database is there.
    gdd::makeRegistry();
    gdd::installRegistry();
    // Set even when a load failed, so a second call does not try again until the mode has changed
    // in between.
    gdd::gMode = GAMEDB_MODE_FRONT_END;
}

void GAMEDB_enterMatchMode() {
    if (gdd::gMode == GAMEDB_MODE_MATCH) return;
    gdd::unload(gdd::STORY_DB);
    gdd::load(gdd::META_DB, 0, gdd::FRONT_END_CHUNK, -1);
    gdd::load(gdd::LANGUAGE_DB, 0, gdd::MATCH_LANGUAGE_PAGE, gdd::MATCH_LANGUAGE_BUFFER);
    // The texts of a match come from the string cache while the language file is paged.
    LANG_getManager()->setCacheEnabled(true);
    gdd::unload(gdd::MAIN_DB); // its cached tables stay alive in the registry
    gdd::gMode = GAMEDB_MODE_MATCH;
}

void GAMEDB_shutdown() {
    for (gdd::CachedTableEntry& e : gdd::gRegistry) {
        // With the pointers cleared, a later entry into front-end mode makes new cached tables,
        // without the earlier changes.
        if (e.cached) e.cached->release();
        e.cached = nullptr;
    }
    gdd::unload(gdd::META_DB);
    // The manager unloads the language database and also empties the string cache.
    LANG_getManager()->releaseDatabase();
    gdd::unload(gdd::MAIN_DB);
    gdd::unload(gdd::STORY_DB);
    gdd::gMode = GAMEDB_MODE_NONE;
}

int GAMEDB_getMode() {
    return gdd::gMode;
}

void GAMEDB_resetCachedTables() {
    for (gdd::CachedTableEntry& e : gdd::gRegistry)
        gdd::resetEntry(e);
}

void GAMEDB_resetSquadTables() {
    static const char* const kNames[] = {
        "teamplayerlinks", "specialteamplayers", "players", "playerwrite", "dna", "teams"};
    gdd::resetNamed(kNames, 6);
}

void GAMEDB_resetPlayerStats() {
    static const char* const kNames[] = {"playerstats"};
    gdd::resetNamed(kNames, 1);
}

void GAMEDB_resetTables(const char* const* names, int count) {
    if (names && count > 0) gdd::resetNamed(names, count);
}

REDUX::Database* GAMEDB_getDatabase() {
    return gdd::database(gdd::MAIN_DB);
}
REDUX::Database* GAMEDB_getMetaDatabase() {
    return gdd::database(gdd::META_DB);
}
REDUX::Database* GAMEDB_getStoryDatabase() {
    return gdd::database(gdd::STORY_DB);
}
REDUX::Database* GAMEDB_getLanguageDatabase() {
    return gdd::database(gdd::LANGUAGE_DB);
}

// Unlike GAMEDB_getDatabase, this does not create the database object.
DB::Interface* GAMEDB_getInterface() {
    return gdd::gDatabases[gdd::MAIN_DB] ? gdd::gDatabases[gdd::MAIN_DB]->getInterface() : nullptr;
}

// A known name also gives null until its table has been made. The registry drops its reference at
// shutdown, so a longer-lived user needs its own.
DB::CachedTable* GAMEDB_getCachedTable(const char* tableName) {
    if (!tableName) return nullptr;
    for (gdd::CachedTableEntry& e : gdd::gRegistry)
        if (std::strcmp(e.table, tableName) == 0) return e.cached;
    return nullptr;
}

void MATCHCONTEXT_fill(const MatchContextInputs& in) {
    MATCHCONTEXT_fillNow(in);
}
