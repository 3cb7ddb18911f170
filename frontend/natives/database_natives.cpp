/*
 * Answers the database browser with numbered lists read from the game database. Each function
 * follows the same path: filter and join the rows, sort them, then write one set of fields per row
 * and the number of rows as "count". The functions keep nothing between calls; the screen passes
 * the league or team id from one list to ask for the next.
 */
#include "frontend/natives/database_natives.h"

#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

namespace database_natives_detail {

constexpr int kBench = 32;         // line-up positions 0..31; 32 and above are off the pitch
constexpr int kPositionText = 600; // the position names' texts: 600 + position code
constexpr int kMaxLevel = 6;       // the league levels the browser lists

// Position 5 reads text 605. Without a language manager the name is empty.
SYSTEM::STRING positionName(int position) {
    LanguageManager* language = LANG_getManager();
    return language ? language->getText(kPositionText + position) : SYSTEM::STRING();
}

} // namespace database_natives_detail

namespace dnd = database_natives_detail;

void GuiDatabaseLeagues(GuiResultHandle& result) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagues");
    rows.query().where(DB::FieldLessEqual("level", dnd::kMaxLevel));
    // The sort comes after the filter is set and before the loop, so the index in the reply is
    // also the place in the sorted list.
    GUI::sortRowsByText(rows.result(), "_leaguename", 1);
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        result.Field("leagueid", i).SetInt(row.getInt("leagueid"));
        result.Field("leaguename", i).SetString(row.getString("_leaguename"));
    }
    result.Field("count").SetInt(n);
}

void GuiDatabaseClubs(GuiResultHandle& result, int leagueId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    // The link rows hold the ids; the join brings in the club's name, by which they are sorted
    // below.
    rows.query().where(DB::FieldEquals("leagueid", leagueId)).join("teams");
    GUI::sortRowsByText(rows.result(), "_teamname", 1);
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        result.Field("teamid", i).SetInt(row.getInt("teamid"));
        result.Field("teamname", i).SetString(row.getString("_teamname"));
    }
    result.Field("count").SetInt(n);
}

void GuiDatabaseSquad(GuiResultHandle& result, int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::FieldEquals("teamid", teamId))
        .joinSecond("players", "playerstats", "playerwrite");
    GUI::sortRowsByInt(rows.result(), "jerseynumber", 1);
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int position = row.getInt("position");
        result.Field("playerid", i).SetInt(row.getInt("playerid"));
        result.Field("name", i).SetString(row.getString("_fullname"));
        result.Field("number", i).SetInt(row.getInt("jerseynumber"));
        // Position 7 shows text 607. A player at position 33 is off the pitch, so his preferred
        // position names him instead.
        result.Field("position", i)
            .SetString(dnd::positionName(
                position < dnd::kBench ? position : row.getInt("preferredposition1")));
        result.Field("overall", i).SetInt(row.getInt("_overall"));
    }
    result.Field("count").SetInt(n);
}
