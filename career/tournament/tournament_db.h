// The tournament tables as rows of the game database ("rtsg", "team_lookup", "fixtures",
// "team_manager", "leagueteamlinks"): read whole into the tournament's tables, and the rows the
// tournament changed, added or removed written back through the database's cached tables.
#pragma once
#include <string>

namespace DB {
class Interface;
}

namespace Tournaments {

class TournamentTables;

// Whether the database holds tournament tables at all: "rtsg" keyed by "rtsg", "team_lookup" by
// "rtsgt" and "fixtures" with the "rtsg" of each game.
bool TOURNAMENTDB_hasTables(DB::Interface* db);
// Replaces the tables' rows by the database's; false, with the reason, when the database has no
// tournament tables (the tables are then left as they were).
bool TOURNAMENTDB_load(DB::Interface* db, TournamentTables* tables, std::string* error);
// Writes into the database what differs between the tables and `before` (the rows as last loaded
// or written): changed rows are updated, new rows inserted, missing rows deleted. False, with
// the first row that could not be written, when a cached table is full or missing; the rows
// written before it stay written. "leagueteamlinks" is only read.
bool TOURNAMENTDB_store(DB::Interface* db, const TournamentTables& tables,
                        const TournamentTables& before, std::string* error);

} // namespace Tournaments
