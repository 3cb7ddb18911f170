// The game's record databases and their two memory modes.
//
// In the front end every database is held whole; for a match the main game database and the
// story data are dropped and the language database is read through a small page buffer. The
// changes the game makes to its 23 writable tables live in cached tables held by a registry, so
// they survive every mode change until a reset returns them to the file rows.
#pragma once
#include <cstdint>

namespace DB {
class Interface;
class CachedTable;
} // namespace DB
namespace REDUX {
class Database;
}

enum GameDbMode : int {
    GAMEDB_MODE_NONE = 0,
    GAMEDB_MODE_FRONT_END = 1,
    GAMEDB_MODE_MATCH = 2,
};

enum : int { GAMEDB_CACHED_TABLES = 23 };

// Reads the available languages, enters front-end mode and fills the language cache.
void GAMEDB_init();
// The front-end data, language and story databases load into memory class 0.
void GAMEDB_setDefaultLoadClass();
// Memory class of the front-end data, language and main databases.
void GAMEDB_setMemoryClass(uint32_t memoryClass);
void GAMEDB_enterFrontEndMode();
void GAMEDB_enterMatchMode();
// Releases the cached tables and unloads every database; the mode returns to none.
void GAMEDB_shutdown();
int GAMEDB_getMode();

// Reset cached tables to the rows of their files (tables of databases not loaded are left).
void GAMEDB_resetCachedTables();
void GAMEDB_resetSquadTables();
void GAMEDB_resetPlayerStats();
// Resets the cached tables of the named tables to their file rows.
void GAMEDB_resetTables(const char* const* names, int count);

// The database objects ("data/cmn/koru.db", "data/cmn/meta.db", "data/cmn/Story.db" and the
// current language's file under "data/cmn/fe/").
REDUX::Database* GAMEDB_getDatabase();
REDUX::Database* GAMEDB_getMetaDatabase();
REDUX::Database* GAMEDB_getStoryDatabase();
REDUX::Database* GAMEDB_getLanguageDatabase();
// The main game database's interface; null while it is not loaded.
DB::Interface* GAMEDB_getInterface();
// The registry's cached table of a table name (no reference added), or null.
DB::CachedTable* GAMEDB_getCachedTable(const char* tableName);

struct MatchContextInputs;
// Fills the match context for the match about to start.
void MATCHCONTEXT_fill(const MatchContextInputs& in);
