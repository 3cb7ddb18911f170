#include "gamedb/game_database.h"

// Least bodies until the record database is built.
void GAMEDB_init() {}
void GAMEDB_setDefaultLoadClass() {}
void GAMEDB_enterFrontEndMode() {}
void GAMEDB_enterMatchMode() {}
void GAMEDB_shutdown() {}
void MATCHCONTEXT_fill() {}
