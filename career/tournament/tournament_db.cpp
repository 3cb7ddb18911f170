/*
 * Copies the tournament rows between the game database and memory in both directions. One array
 * per table pairs each column name with a row member, and reading, comparing and writing all run
 * through these arrays, so a column is added in one place. Loading fills a temporary set of tables
 * and moves it over at the end. Storing compares the current rows with an earlier copy supplied by
 * the caller and touches only the differences, table by table, stopping at the first failure.
 */
#include "career/tournament/tournament_db.h"

#include <map>
#include <vector>

#include "career/tournament/tournament_tables.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/query.h"

namespace Tournaments {

namespace tournament_db_detail {

// One int field of a row type, by name.
template <class Row> struct Field {
    const char* name;
    // Returns a reference, so the same accessor serves to fill a member and to read it. It needs a
    // mutable row, which is why the helpers below work on copies of rows.
    int& (*at)(Row& row);
};

// The lambda captures nothing and so converts to the plain function pointer that Field holds.
#define TDB_FIELD(Row, name, member)                                                               \
    Field<Row> {                                                                                   \
        name, [](Row& r) -> int& { return r.member; }                                              \
    }

// The key column must stay first: storeTable looks rows up by entry 0 and never compares or
// updates it as an ordinary column. The weekday columns fill weekdayPriority from Monday at index
// 0 to Sunday at 6, the same numbering that weekdayOf returns.
const Field<GroupRow> kGroupFields[] = {
    TDB_FIELD(GroupRow, "rtsg", rtsg),
    TDB_FIELD(GroupRow, "asset_id", assetId),
    TDB_FIELD(GroupRow, "tournament_type", tournamentType),
    TDB_FIELD(GroupRow, "stage_tournament_index", stageTournamentIndex),
    TDB_FIELD(GroupRow, "num_games_per_team", numGamesPerTeam),
    TDB_FIELD(GroupRow, "first_played_in_year", firstPlayedInYear),
    TDB_FIELD(GroupRow, "start_month", startMonth),
    TDB_FIELD(GroupRow, "start_week", startWeek),
    TDB_FIELD(GroupRow, "start_next_year", startNextYear),
    TDB_FIELD(GroupRow, "end_month", endMonth),
    TDB_FIELD(GroupRow, "end_week", endWeek),
    TDB_FIELD(GroupRow, "end_next_year", endNextYear),
    TDB_FIELD(GroupRow, "monday", weekdayPriority[0]),
    TDB_FIELD(GroupRow, "tuesday", weekdayPriority[1]),
    TDB_FIELD(GroupRow, "wednesday", weekdayPriority[2]),
    TDB_FIELD(GroupRow, "thursday", weekdayPriority[3]),
    TDB_FIELD(GroupRow, "friday", weekdayPriority[4]),
    TDB_FIELD(GroupRow, "saturday", weekdayPriority[5]),
    TDB_FIELD(GroupRow, "sunday", weekdayPriority[6]),
    TDB_FIELD(GroupRow, "country_id", countryId),
    TDB_FIELD(GroupRow, "appears_in_tournament", appearsInTournament),
};

const Field<SlotRow> kSlotFields[] = {
    TDB_FIELD(SlotRow, "rtsgt", rtsgt),
    TDB_FIELD(SlotRow, "team_id", teamId),
    TDB_FIELD(SlotRow, "move_from_rtsgt", moveFromRtsgt),
    TDB_FIELD(SlotRow, "qualify_from_rtsgt", qualifyFromRtsgt),
    TDB_FIELD(SlotRow, "move_to_rtsgt", moveToRtsgt),
    TDB_FIELD(SlotRow, "num_wins", numWins),
    TDB_FIELD(SlotRow, "num_draws", numDraws),
    TDB_FIELD(SlotRow, "num_losses", numLosses),
    TDB_FIELD(SlotRow, "num_goals_for", numGoalsFor),
    TDB_FIELD(SlotRow, "num_goals_against", numGoalsAgainst),
    TDB_FIELD(SlotRow, "num_yellow_cards", numYellowCards),
    TDB_FIELD(SlotRow, "num_red_cards", numRedCards),
    TDB_FIELD(SlotRow, "num_clean_sheets", numCleanSheets),
};

const Field<FixtureRow> kFixtureFields[] = {
    TDB_FIELD(FixtureRow, "game_number", gameNumber),
    TDB_FIELD(FixtureRow, "rtsg", rtsg),
    TDB_FIELD(FixtureRow, "home", home),
    TDB_FIELD(FixtureRow, "away", away),
    TDB_FIELD(FixtureRow, "num_games_left_in_group", numGamesLeftInGroup),
    TDB_FIELD(FixtureRow, "time", time),
    TDB_FIELD(FixtureRow, "home_id", homeId),
    TDB_FIELD(FixtureRow, "away_id", awayId),
    TDB_FIELD(FixtureRow, "home_score", homeScore),
    TDB_FIELD(FixtureRow, "away_score", awayScore),
    TDB_FIELD(FixtureRow, "home_penalty", homePenalty),
    TDB_FIELD(FixtureRow, "away_penalty", awayPenalty),
};

const Field<ManagerRow> kManagerFields[] = {
    TDB_FIELD(ManagerRow, "manager_id", managerId),
    TDB_FIELD(ManagerRow, "team_id", teamId),
    TDB_FIELD(ManagerRow, "last_game_number", lastGameNumber),
    TDB_FIELD(ManagerRow, "season_count", seasonCount),
    TDB_FIELD(ManagerRow, "rt", rt),
    TDB_FIELD(ManagerRow, "prev_team_id", prevTeamId),
};

// Used for reading only, so its first entry is never taken as a row key; a team may appear in
// several links.
const Field<LeagueLink> kLeagueFields[] = {
    TDB_FIELD(LeagueLink, "teamid", teamId),
    TDB_FIELD(LeagueLink, "leagueid", leagueId),
};

#undef TDB_FIELD

bool tableHasField(DB::Interface* db, const char* table, const char* field) {
    // The descriptor lookup takes a table name but no database, so this database has to be the
    // current one first.
    db->makeCurrent();
    const DB::Handle descriptor = DB::tableDescriptor(table);
    return descriptor != DB::NO_ROW && DB::Table::findField(descriptor, field) >= 0;
}

template <class Row, size_t N>
std::vector<Row> readAll(DB::Interface* db, const char* table, const Field<Row> (&fields)[N]) {
    std::vector<Row> rows;
    DB::Query q = db->table(table);
    DB::ResultSet* rs = q.execute();
    q.release();
    // A query that yields no result set reads as a table without rows.
    if (!rs) return rows;
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row source = rs->row(i);
        Row row;
        for (const Field<Row>& f : fields)
            f.at(row) = source.getInt(f.name);
        rows.push_back(row);
    }
    rs->release();
    return rows;
}

// Takes both rows by value because the accessors want mutable references. The key is compared too,
// though storeTable only passes rows whose keys already match.
template <class Row, size_t N> bool sameRow(Row a, Row b, const Field<Row> (&fields)[N]) {
    for (const Field<Row>& f : fields)
        if (f.at(a) != f.at(b)) return false;
    return true;
}

// The first field is the key. Rows are written field by field: a changed row gets only its
// changed fields, a new row is inserted with its key and then given every other field.
template <class Row, size_t N>
bool storeTable(DB::Interface* db, const char* table, const std::vector<Row>& now,
                const std::vector<Row>& before, const Field<Row> (&fields)[N], std::string* error) {
    const Field<Row>& key = fields[0];
    // Starts with every earlier row and loses each one that is met again, so what remains at the
    // end are the rows to delete. With keys 1, 2, 3 before and 2, 3, 4 now, rows 2 and 3 are
    // compared, 4 is inserted and 1 is deleted.
    std::map<int, Row> old;
    for (Row r : before)
        old.emplace(key.at(r), r);
    // Gives back false so that a caller can report and leave in one statement. It reads the
    // database's last error, so it must run before another database call can replace that text.
    auto fail = [&](const char* what, int k) {
        if (error)
            *error = std::string("tournament: ") + what + " " + table + " row " + key.name + " " +
                     std::to_string(k) + ": " + DB::lastError();
        return false;
    };
    for (Row r : now) {
        const int k = key.at(r);
        auto found = old.find(k);
        if (found != old.end()) {
            // Copied before the erase, which destroys the map's own row.
            Row was = found->second;
            old.erase(found);
            if (sameRow(r, was, fields)) continue;
            // Each differing column gets its own update query, starting after the key. A slot
            // going from 2 to 3 wins and from 5 to 7 goals for takes two updates, and its other
            // columns are not written.
            for (size_t i = 1; i < N; ++i) {
                if (fields[i].at(r) == fields[i].at(was)) continue;
                DB::IntFieldValue value(fields[i].name, fields[i].at(r));
                DB::Query q = db->table(table);
                q.where(DB::FieldEquals(key.name, k));
                const int changed = q.update({&value});
                q.release();
                // No row changed means the key was not found in the database or the write failed,
                // and either one ends the whole store.
                if (changed < 1) return fail("cannot update", k);
            }
            continue;
        }
        // The insert supplies only the key; the remaining columns are then written straight into
        // the new row through the cached table, located by the index the inserter reports.
        DB::RowInserter inserter = db->openWriter(DB::RowKey(key.name, k)).insertInto(table);
        if (!inserter.insert()) return fail("cannot add", k);
        DB::CachedTable* cached = db->cachedTableByName(table);
        if (!cached) return fail("cannot add", k);
        const DB::Handle row = cached->rowHandle(inserter.insertedIndex());
        bool ok = true;
        // Stops at the first column that cannot be written. The result is kept in ok rather than
        // returned at once, so that the cached table is released on both paths.
        for (size_t i = 1; i < N && ok; ++i) {
            DB::IntFieldValue value(fields[i].name, fields[i].at(r));
            value.bind(cached->descriptor(), DB::NO_ROW);
            ok = cached->writeValue(row, value);
        }
        cached->release();
        if (!ok) return fail("cannot fill", k);
    }
    // Deletions come last, so a failed update or insert above returns before any row of this table
    // is removed.
    for (const auto& [k, row] : old) {
        (void)row;
        DB::Query q = db->table(table);
        q.where(DB::FieldEquals(key.name, k));
        q.deleteRows();
        q.release();
    }
    return true;
}

} // namespace tournament_db_detail

namespace tdbd = tournament_db_detail;

// A null database counts as one without tables. The manager table must also carry
// last_game_number, while leagueteamlinks is not checked here.
bool TOURNAMENTDB_hasTables(DB::Interface* db) {
    return db && tdbd::tableHasField(db, "rtsg", "rtsg") &&
           tdbd::tableHasField(db, "team_lookup", "rtsgt") &&
           tdbd::tableHasField(db, "fixtures", "rtsg") &&
           tdbd::tableHasField(db, "team_manager", "last_game_number");
}

bool TOURNAMENTDB_load(DB::Interface* db, TournamentTables* tables, std::string* error) {
    if (!tables) return false;
    if (!TOURNAMENTDB_hasTables(db)) {
        if (error) *error = "tournament: the game database has no tournament tables";
        return false;
    }
    // Filled through the insert methods, which sort by key, so the order of the database's rows
    // does not matter and the later of two rows with one key wins. Managers and league links are
    // plain lists and keep the database's order.
    TournamentTables loaded;
    for (const GroupRow& r : tdbd::readAll(db, "rtsg", tdbd::kGroupFields))
        loaded.insertGroup(r);
    for (const SlotRow& r : tdbd::readAll(db, "team_lookup", tdbd::kSlotFields))
        loaded.insertSlot(r);
    for (const FixtureRow& r : tdbd::readAll(db, "fixtures", tdbd::kFixtureFields))
        loaded.insertFixture(r);
    loaded.managers = tdbd::readAll(db, "team_manager", tdbd::kManagerFields);
    loaded.leagueLinks = tdbd::readAll(db, "leagueteamlinks", tdbd::kLeagueFields);
    // Only the rows: the tables' reset stays as it was set.
    tables->groups = std::move(loaded.groups);
    tables->slots = std::move(loaded.slots);
    tables->fixtures = std::move(loaded.fixtures);
    tables->managers = std::move(loaded.managers);
    tables->leagueLinks = std::move(loaded.leagueLinks);
    return true;
}

bool TOURNAMENTDB_store(DB::Interface* db, const TournamentTables& tables,
                        const TournamentTables& before, std::string* error) {
    if (!TOURNAMENTDB_hasTables(db)) {
        if (error) *error = "tournament: the game database has no tournament tables";
        return false;
    }
    // The chain stops at the first table that fails, leaving the later ones unwritten: when a slot
    // cannot be stored, groups are already written but fixtures and managers are not attempted.
    return tdbd::storeTable(db, "rtsg", tables.groups, before.groups, tdbd::kGroupFields, error) &&
           tdbd::storeTable(db, "team_lookup", tables.slots, before.slots, tdbd::kSlotFields,
                            error) &&
           tdbd::storeTable(db, "fixtures", tables.fixtures, before.fixtures, tdbd::kFixtureFields,
                            error) &&
           tdbd::storeTable(db, "team_manager", tables.managers, before.managers,
                            tdbd::kManagerFields, error);
}

} // namespace Tournaments
