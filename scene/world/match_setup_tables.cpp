// The record tables of the match set-up read from the game databases: teams and their kits and
// the colour table from the main database, stadium models, stadium and goal data and banner
// colours from the meta database.
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "scene/world/match_setup.h"

#include <cstdio>

namespace match_setup_tables_detail {

// Column c ends up in colours[c] of a kit row, so the order here is the meaning of each index: 3
// is the jersey number colour, 8 the shorts number colour, 9 the first sock colour. Moving a name
// changes which colour every reader of that index gets.
constexpr const char* kColourColumns[11] = {
    "jerseycolor1", "jerseycolor2", "jerseycolor3",     "numbercolor", "namecolor",  "shortcolor1",
    "shortcolor2",  "shortcolor3",  "shortnumbercolor", "sockcolor1",  "sockcolor2"};

// Runs a query of one table of a database; calls use for each row (at most max rows) and
// returns the number of rows found.
template <class Use>
int queryRows(REDUX::Database* db, const char* table, const DB::Predicate& where, int max,
              Use use) {
    // A database that is absent or not loaded counts as zero rows, so the lookups below keep their
    // preset answer (-1, false or an empty name).
    if (!db || !db->isLoaded() || !db->getInterface()) return 0;
    DB::Query query = db->getInterface()->table(table);
    if (!query.valid()) return 0;
    query.where(where);
    int count = 0;
    if (DB::ResultSet* rows = query.execute()) {
        // The count is that of the whole result, not of the rows handed to use: with 5 matches and
        // max 2, use runs twice and 5 is returned.
        count = rows->count();
        for (int i = 0; i < count && i < max; ++i)
            use(rows->row(i));
        rows->release();
    }
    query.release();
    return count;
}

// A null field becomes -1, the same answer the lookups give when no row matches; callers cannot
// tell the two apart.
int intOf(const DB::Row& row, const char* field) {
    return row.isNull(field) ? -1 : row.getInt(field);
}

// The value is written through the captured reference only when a row is found, and max 1 means
// further rows with the same id are ignored.
int teamValue(int teamId, const char* field) {
    int value = -1;
    queryRows(GAMEDB_getDatabase(), "teams", DB::FieldEquals("teamid", teamId), 1,
              [&](const DB::Row& row) { value = intOf(row, field); });
    return value;
}

int teamAssetId(int teamId) {
    return teamValue(teamId, "assetid");
}
int teamLeagueId(int teamId) {
    return teamValue(teamId, "leagueid");
}

// Fills at most max entries of out but returns the number of matches, so a caller must clamp the
// result before using it as the length of its array.
int kitRows(int teamId, int kitType, MatchSetupKitRow* out, int max) {
    int n = 0;
    return queryRows(
        GAMEDB_getDatabase(), "teamkits",
        DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("kittype", kitType)), max,
        [&](const DB::Row& row) {
            MatchSetupKitRow& k = out[n++];
            // Cleared first, so a member that no column sets does not keep what the caller's
            // buffer held before.
            k = MatchSetupKitRow{};
            k.kittype = kitType;
            k.teamid = teamId;
            for (int c = 0; c < 11; ++c)
                k.colours[c] = row.getInt(kColourColumns[c]);
            k.wetkit = row.getInt("wetkit");
            k.collargeometry = row.getInt("collargeometry");
            k.numberplacementback = row.getInt("numberplacementback");
            k.numberplacementfront = row.getInt("numberplacementfront");
            k.nameplacement = row.getInt("nameplacement");
            k.shortnumberplacement = row.getInt("shortnumberplacement");
            k.jerseynumbercolorid = row.getInt("jerseynumbercolorid");
            k.shortsnumbercolorid = row.getInt("shortsnumbercolorid");
            k.shortsnumberhotspotid = row.getInt("shortsnumberhotspotid");
        });
}

int metaInt(const char* table, const char* field, int id) {
    int value = -1;
    queryRows(GAMEDB_getMetaDatabase(), table, DB::FieldEquals("id", id), 1,
              [&](const DB::Row& row) { value = intOf(row, field); });
    return value;
}

// The reverse of a metaInt lookup on stadiummodelmap: given a column such as "clearday" and a
// model number, it finds the stadium id that maps to it, or -1.
int stadiumForModel(const char* column, int value) {
    int id = -1;
    queryRows(GAMEDB_getMetaDatabase(), "stadiummodelmap", DB::FieldEquals(column, value), 1,
              [&](const DB::Row& row) { id = intOf(row, "id"); });
    return id;
}

// With max 0 no row is visited and the count alone answers. The pair is ordered: (3, 5) does not
// match a row holding (5, 3).
int bannerPairExists(int primary, int secondary) {
    return queryRows(GAMEDB_getMetaDatabase(), "aigenericbannerids",
                     DB::And(DB::FieldEquals("primary", primary),
                             DB::FieldEquals("secondary", secondary)),
                     0, [](const DB::Row&) {}) > 0;
}

// On false rgb is left as the caller had it.
bool colourRGB(int colourId, int rgb[3]) {
    return queryRows(GAMEDB_getDatabase(), "coloridtorgb", DB::FieldEquals("colorid", colourId),
                     1, [&](const DB::Row& row) {
                         rgb[0] = row.getInt("red");
                         rgb[1] = row.getInt("green");
                         rgb[2] = row.getInt("blue");
                     }) > 0;
}

void stadiumName(int stadium, char* out, int size) {
    if (!out || size <= 0) return;
    // Emptied before the query so that an unknown stadium gives an empty string; a long name is
    // cut to size - 1 characters.
    out[0] = 0;
    queryRows(GAMEDB_getDatabase(), "stadiums", DB::FieldEquals("stadiumid", stadium), 1,
              [&](const DB::Row& row) {
                  std::snprintf(out, size_t(size), "%s", row.getString("stadiumname").c_str());
              });
}

// Filled by position. teamAssetId and teamLeagueId have the same signature, so swapping them would
// still build and quietly exchange the two answers.
const MatchSetupTables kDatabaseTables = {teamAssetId,      teamLeagueId, kitRows,
                                          metaInt,          stadiumForModel, bannerPairExists,
                                          colourRGB,        stadiumName};

} // namespace match_setup_tables_detail

const MatchSetupTables* MATCHSETUP_databaseTables() {
    return &match_setup_tables_detail::kDatabaseTables;
}
