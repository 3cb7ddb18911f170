/*
 * Turns the tournament tables held in memory into four database tables: rtsg, team_lookup,
 * fixtures and team_manager. The work has two steps that share only the DbWriter: one declares
 * each table's columns, the other adds a row for each record. The two are tied together by column
 * name alone, so a column added or renamed in the name lists must be changed in the row code too.
 * Manager rows go through a function of their own, which a caller can also use for a single
 * manager.
 */
#include "tools/lib/tournament_writer.h"

#include "career/tournament/tournament_tables.h"

namespace Tools {

namespace tournament_writer_detail {

// The bounds given for each packed column: -1073741824 to 1073741823. Their difference is
// 0x7FFFFFFF, so the whole span still fits a signed 32-bit integer.
constexpr int32_t kLow = -0x40000000, kHigh = 0x3FFFFFFF;

// The order matters here: the row code finds the weekday columns by position, with monday at index
// 11 and sunday at 17. A name inserted or removed before monday shifts them, and the 11 used there
// must change with it.
const char* const kGroupFields[] = {"asset_id",
                                    "tournament_type",
                                    "stage_tournament_index",
                                    "num_games_per_team",
                                    "first_played_in_year",
                                    "start_month",
                                    "start_week",
                                    "start_next_year",
                                    "end_month",
                                    "end_week",
                                    "end_next_year",
                                    "monday",
                                    "tuesday",
                                    "wednesday",
                                    "thursday",
                                    "friday",
                                    "saturday",
                                    "sunday",
                                    "country_id",
                                    "appears_in_tournament"};
const char* const kSlotFields[] = {"team_id",          "move_from_rtsgt", "qualify_from_rtsgt",
                                   "move_to_rtsgt",    "num_wins",        "num_draws",
                                   "num_losses",       "num_goals_for",   "num_goals_against",
                                   "num_yellow_cards", "num_red_cards",   "num_clean_sheets"};
const char* const kFixtureFields[] = {
    "rtsg",       "home",         "away",        "num_games_left_in_group",
    "time",       "home_id",      "away_id",     "home_score",
    "away_score", "home_penalty", "away_penalty"};
const char* const kManagerFields[] = {"team_id", "last_game_number", "season_count", "rt",
                                      "prev_team_id"};

// N is deduced from the array, so a list can grow without a count to keep in step. It takes a real
// array only; a plain pointer would not match.
template <size_t N> void addPacked(DbWriter::Table& table, const char* const (&names)[N]) {
    for (const char* n : names)
        table.addPacked(n, kLow, kHigh);
}

} // namespace tournament_writer_detail

namespace twd = tournament_writer_detail;

// Each table gets its key column first, as a plain integer, and then its packed columns in list
// order. The key is therefore left out of the name lists.
void TOURNAMENTWRITER_declareTables(DbWriter& db) {
    twd::addPacked(db.table("rtsg").addInt("rtsg"), twd::kGroupFields);
    twd::addPacked(db.table("team_lookup").addInt("rtsgt"), twd::kSlotFields);
    twd::addPacked(db.table("fixtures").addInt("game_number"), twd::kFixtureFields);
    twd::addPacked(db.table("team_manager").addInt("manager_id"), twd::kManagerFields);
}

// Fills every column declared for team_manager and hands back the new row, so the caller can go on
// setting values in it.
DbWriter::Row& TOURNAMENTWRITER_addManager(DbWriter& db, const Tournaments::ManagerRow& m) {
    return db.table("team_manager")
        .addRow()
        .set("manager_id", m.managerId)
        .set("team_id", m.teamId)
        .set("last_game_number", m.lastGameNumber)
        .set("season_count", m.seasonCount)
        .set("rt", m.rt)
        .set("prev_team_id", m.prevTeamId);
}

// Rows are added in the order the records stand in their vectors, and an empty vector adds none.
// Nothing here clears earlier rows or looks for duplicates.
void TOURNAMENTWRITER_addRows(DbWriter& db, const Tournaments::TournamentTables& tables) {
    DbWriter::Table& rtsg = db.table("rtsg");
    for (const Tournaments::GroupRow& g : tables.groups) {
        DbWriter::Row& r = rtsg.addRow();
        r.set("rtsg", g.rtsg)
            .set("asset_id", g.assetId)
            .set("tournament_type", g.tournamentType)
            .set("stage_tournament_index", g.stageTournamentIndex)
            .set("num_games_per_team", g.numGamesPerTeam)
            .set("first_played_in_year", g.firstPlayedInYear)
            .set("start_month", g.startMonth)
            .set("start_week", g.startWeek)
            .set("start_next_year", g.startNextYear)
            .set("end_month", g.endMonth)
            .set("end_week", g.endWeek)
            .set("end_next_year", g.endNextYear)
            .set("country_id", g.countryId)
            .set("appears_in_tournament", g.appearsInTournament);
        // weekdayPriority runs from Monday to Sunday: d = 0 sets kGroupFields[11], "monday", and d
        // = 6 sets kGroupFields[17], "sunday".
        for (int d = 0; d < 7; ++d)
            r.set(twd::kGroupFields[11 + d], g.weekdayPriority[d]);
    }
    DbWriter::Table& lookup = db.table("team_lookup");
    for (const Tournaments::SlotRow& s : tables.slots)
        lookup.addRow()
            .set("rtsgt", s.rtsgt)
            .set("team_id", s.teamId)
            .set("move_from_rtsgt", s.moveFromRtsgt)
            .set("qualify_from_rtsgt", s.qualifyFromRtsgt)
            .set("move_to_rtsgt", s.moveToRtsgt)
            .set("num_wins", s.numWins)
            .set("num_draws", s.numDraws)
            .set("num_losses", s.numLosses)
            .set("num_goals_for", s.numGoalsFor)
            .set("num_goals_against", s.numGoalsAgainst)
            .set("num_yellow_cards", s.numYellowCards)
            .set("num_red_cards", s.numRedCards)
            .set("num_clean_sheets", s.numCleanSheets);
    DbWriter::Table& fixtures = db.table("fixtures");
    for (const Tournaments::FixtureRow& f : tables.fixtures)
        fixtures.addRow()
            .set("game_number", f.gameNumber)
            .set("rtsg", f.rtsg)
            .set("home", f.home)
            .set("away", f.away)
            .set("num_games_left_in_group", f.numGamesLeftInGroup)
            .set("time", f.time)
            .set("home_id", f.homeId)
            .set("away_id", f.awayId)
            .set("home_score", f.homeScore)
            .set("away_score", f.awayScore)
            .set("home_penalty", f.homePenalty)
            .set("away_penalty", f.awayPenalty);
    // The returned row is not needed here, as the call has already set all six columns.
    for (const Tournaments::ManagerRow& m : tables.managers)
        TOURNAMENTWRITER_addManager(db, m);
}

} // namespace Tools
