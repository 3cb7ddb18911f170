#include "flow/league_season.h"

#include "platform/exit_list.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "flow/flow_hooks.h"
#include "flow/match_control.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"

namespace league_season_detail {

struct Fixture {
    int home, away;
};

// What the game database holds for a player, as written and as the loader reads it back.
void traceWrittenRows(std::FILE* f, const TeamSheetTeam& team) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    for (const TeamSheetPlayer& slot : team.players) {
        if (slot.playerId == 0) continue;
        DB::Query q = db->table("playerstats");
        q.where(DB::FieldEquals("playerid", slot.playerId));
        DB::ResultSet* rs = q.execute();
        q.release();
        if (!rs) continue;
        if (rs->count() > 0) {
            const DB::Row row = rs->row(0);
            std::fprintf(f,
                         "written %d team %d form %d morale %d fatigue %d appearances %d goals %d "
                         "manofmatch %d yellowcards %d redcards %d sheetmorale %d\n",
                         slot.playerId, team.teamId, row.getInt("form"), row.getInt("morale"),
                         row.getInt("fatigue"), row.getInt("appearances"), row.getInt("goals"),
                         row.getInt("manofmatch"), row.getInt("yellowcards"),
                         row.getInt("redcards"), slot.stats.morale);
        }
        rs->release();
    }
}

// The team loaded again by the game's own loader, as the next match will load it.
void traceLoadedTeam(std::FILE* f, int teamId) {
    auto team = std::make_unique<TeamSheetTeam>();
    team->reset();
    LoadTeamFromDb(team.get(), 0, teamId, 1);
    for (const TeamSheetPlayer& slot : team->players) {
        if (slot.playerId == 0) continue;
        std::fprintf(f, "loaded %d team %d form %d morale %d fatigue %d\n", slot.playerId, teamId,
                     slot.getAttribute(21), slot.stats.morale, slot.stats.fatigue);
    }
}

class LeagueSeasonHooks final : public FlowHooks {
  public:
    std::vector<Fixture> fixtures;
    size_t next = 0;
    int played = 0;
    std::string tracePath;
    bool traceFailed = false;

    void AfterMatch() override {
        SettingsDatabase& db = SettingsDatabase::Instance();
        if (BE_getExitCode() == BE_EXIT_COMPLETED && TEAMSHEET_isSetUp()) takeInMatch();
        nextFixture(db);
        FlowHooks::AfterMatch();
    }

    // The next fixture's teams are the match settings; after the last the teams stay.
    void nextFixture(SettingsDatabase& db) {
        if (next >= fixtures.size()) return;
        db.SetInt("HOME_TEAM", fixtures[next].home);
        db.SetInt("AWAY_TEAM", fixtures[next].away);
        ++next;
    }

    void takeInMatch() {
        TeamSheet* sheet = TEAMSHEET_get();
        ++played;
        // The morale of this match is part of what is written.
        TEAMSHEET_finish();
        TEAMSHEET_writeStats();
        std::printf("Season match %d: %d %d - %d %d\n", played, sheet->teams[0].teamId,
                    sheet->teams[0].stats.goals, sheet->teams[1].stats.goals,
                    sheet->teams[1].teamId);
        if (tracePath.empty()) return;
        std::FILE* f = std::fopen(tracePath.c_str(), "a");
        if (!f) {
            // An output file asked for that cannot be written fails the run (said once).
            if (!traceFailed)
                std::fprintf(stderr, "season: cannot write the trace file %s\n", tracePath.c_str());
            traceFailed = true;
            SYS_setfailure(1);
            return;
        }
        std::fprintf(f, "match %d\n", played);
        for (const TeamSheetTeam& team : sheet->teams)
            traceWrittenRows(f, team);
        for (const TeamSheetTeam& team : sheet->teams)
            traceLoadedTeam(f, team.teamId);
        std::fclose(f);
    }
};

LeagueSeasonHooks gSeason;

} // namespace league_season_detail

bool SEASON_startFromSettings() {
    using namespace league_season_detail;
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const int league = settings.GetIntDefault("SEASON_LEAGUE", 0);
    if (league <= 0) return false;
    gSeason.fixtures.clear();
    gSeason.next = 0;
    gSeason.played = 0;
    const char* trace = settings.GetStringDefault("SEASON_TRACE_FILE", "");
    gSeason.tracePath = trace ? trace : "";
    gSeason.traceFailed = false;
    // The league is a tournament of the game database: its fixtures in game-number order, each
    // side's team as the tournament resolves it.
    if (GAMEDB_getInterface()) {
        Tournaments::Tournament* tournament = GUI::getTournament();
        for (const Tournaments::FixtureRow& row : tournament->fixturesOfAsset(league))
            gSeason.fixtures.push_back(
                {tournament->getGameSideTeam(row, true), tournament->getGameSideTeam(row, false)});
    }
    if (gSeason.fixtures.empty()) {
        std::fprintf(stderr, "season: league %d has no fixtures; no season is played\n", league);
        return false;
    }
    // Game mode 2, the league season: teams' runs of results count for morale.
    settings.SetInt("OPTIONS/GAMEMODE", 2);
    // The first fixture is set when the flow enters its first pass.
    FlowHooks::SetCurrent(&gSeason);
    return true;
}

bool SEASON_isActive() {
    return FlowHooks::Current() == &league_season_detail::gSeason;
}

int SEASON_matchesPlayed() {
    return league_season_detail::gSeason.played;
}
