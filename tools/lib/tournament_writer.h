// The tournament tables ("rtsg", "team_lookup", "fixtures", "team_manager") in the layout the
// tournament reads them from the game database: one int key each, every other field packed over
// a wide signed range (slots and scores are negative while unknown).
#pragma once

#include "tools/lib/db_writer.h"

namespace Tournaments {
class TournamentTables;
struct ManagerRow;
} // namespace Tournaments

namespace Tools {

// Declares the four tables (or adds their fields to tables already begun).
void TOURNAMENTWRITER_declareTables(DbWriter& db);
// Adds the rows of the tables: groups, slots, fixtures and managers.
void TOURNAMENTWRITER_addRows(DbWriter& db, const Tournaments::TournamentTables& tables);
// One manager row, returned so that the caller can set the fields of its own it declared.
DbWriter::Row& TOURNAMENTWRITER_addManager(DbWriter& db, const Tournaments::ManagerRow& row);

} // namespace Tools
