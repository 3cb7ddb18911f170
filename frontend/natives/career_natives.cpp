/*
 * Serves the career screens by reading and changing the shared tournament tables and the settings
 * database, and hands answers back as named result fields. A career begins by resetting the
 * tables, giving the first manager row the club and setting game mode 2, and then the fixtures are
 * generated. From there the current game is simulated through the team sheet and handed to the
 * flow hooks. Once no fixture is left, the next season clears the standings and schedules again.
 * The scheduling, simulating, summary and next-season calls first look up the running career's
 * league group and do nothing without one.
 */
#include "frontend/natives/career_natives.h"

#include "career/resultsim/result_simulator.h"
#include "career/resultsim/team_sheet_sim.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/natives/tournament_result_natives.h"
#include "frontend/natives/tournament_stage_queries.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace career_natives_detail {

// The user's league record this good (more wins, at most these losses) is news for the
// commentary.
constexpr int kRecordWins = 19;
// With these limits 20 wins and 3 losses set the flag, while 19 wins or 4 losses do not.
constexpr int kRecordLosses = 3;
constexpr unsigned kRecordFlag = 0x20000;
// The competition whose tournament becomes the user's when its game is current.
constexpr int kSeasonAsset = 85;

SYSTEM::STRING text(int id) {
    return LANG_getManager()->getText(id);
}

SYSTEM::STRING number(int value) {
    return SYSTEM::STRING(value);
}

// The "stadiumid" of the team's "teams" row; -1 without one.
int teamStadium(int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", teamId)).setOption(1);
    return rows.count() > 0 ? rows.row(0).getInt("stadiumid") : -1;
}

// The stadium's name when the home team is the one club at home there.
SYSTEM::STRING homeStadiumName(int homeTeam) {
    GuiQueryRows rows(GAMEDB_getInterface(), "stadiums");
    rows.query().where(DB::FieldEquals("hometeamid", homeTeam));
    // Exactly one stadium row must name the team as its home team. With none, or with two, the
    // name stays empty.
    if (rows.count() != 1 || rows.row(0).getInt("stadiumid") < 1) return "";
    // The name comes from the stadium on the team's own row, not from the row just found, which
    // serves only as the test.
    const int stadium = teamStadium(homeTeam);
    return stadium < 0 ? SYSTEM::STRING() : LANG_getStadiumName(stadium);
}

} // namespace career_natives_detail

namespace cnd = career_natives_detail;

bool GuiCareerAreGamesLeftInSeason() {
    return GUI::getTournament()->HasCurrentFixture();
}

// Tests for an empty table, not for games still to come: played fixtures count too, so a season
// played to its end does not ask for scheduling here.
bool GuiCareerNeedsScheduling() {
    return GUI::getTournament()->tables()->fixtures.empty();
}

int GuiCareerGetTeamId() {
    // The tournament is fetched first, though the result is dropped, so the user's team is read
    // only after that call.
    GUI::getTournament();
    return TOURN_getUserTeamId();
}

// Writes the names, ids and date straight from the current game, then walks the group's ranked
// slots to find the two teams' records. It takes the tournament as a parameter, so a caller can
// describe one other than that of GUI::getTournament.
void TOURN_buildCurrentGameInfo(Tournaments::Tournament& tournament, GuiResultHandle& result) {
    const Tournaments::TournamentGame& g = tournament.currentGame();
    if (g.groupId < 0) return;
    result.Field("homeName").SetString(LANG_getTeamShortName(g.homeTeam));
    result.Field("awayName").SetString(LANG_getTeamShortName(g.awayTeam));
    result.Field("homeNameLong").SetString(LANG_getTeamName15(g.homeTeam));
    result.Field("awayNameLong").SetString(LANG_getTeamName15(g.awayTeam));
    result.Field("homeId").SetInt(g.homeTeam);
    result.Field("awayId").SetInt(g.awayTeam);
    // The game number doubles as the date: it is decoded here for the day and formatted below for
    // the text.
    result.Field("gregorianDate").SetInt(GameDate::fromDbValue(g.gameNumber).day);
    result.Field("dateAsString").SetString(TOURN_formatGameDate(g.gameNumber));
    const Tournaments::TournamentTables& tables = *tournament.tables();
    // The ranking yields indices into tables.slots, best first, so the loop counter below is the
    // team's standing counted from 0.
    const std::vector<int> ranked =
        TOURN_slotsByRanking(tables.slotsIn(Tournaments::groupSlots(g.groupId)));
    for (int i = 0; i < int(ranked.size()); ++i) {
        const Tournaments::SlotRow& slot = tables.slots[size_t(ranked[size_t(i)])];
        const bool home = slot.teamId == g.homeTeam, away = slot.teamId == g.awayTeam;
        if (!home && !away) continue;
        SYSTEM::STRING record;
        // Outside knockout games the text depends on the standing: the leader (i = 0) uses text
        // 1894 and the fourth team (i = 3) text 1897, each filled with the slot's points.
        if (!tournament.isKnockoutGame()) {
            const int points = slot.points();
            record = LANG_formatTextWithInt(1894 + i, &points);
        } else if (g.leg == 2) {
            // Only the second leg has a first-leg score to show. In other knockout games the
            // record stays an empty string, which is still written so that the field exists.
            const int firstLeg = home ? g.earlierHomeGoals : g.earlierAwayGoals;
            record = LANG_formatTextWithInt(5573, &firstLeg);
        }
        result.Field(home ? "homeRecord" : "awayRecord").SetString(record);
    }
    // The name can be empty while the id below is valid, because the name also needs the single
    // stadium row that homeStadiumName checks for.
    result.Field("stadium").SetString(cnd::homeStadiumName(g.homeTeam));
    result.Field("stadiumId").SetInt(cnd::teamStadium(g.homeTeam));
    result.Field("tournament").SetString(LANG_getLeagueName15(g.assetId));
}

void GuiCareerGetCurrentGameInfo(GuiResultHandle& result) {
    TOURN_buildCurrentGameInfo(*GUI::getTournament(), result);
}

// Builds two texts, the last match seen from the user's side and the league record. In between it
// may rewrite the manager rows, so this getter also changes and commits tournament data.
void GuiCareerGetPrevGameInfo(GuiResultHandle& result) {
    Tournaments::Tournament* tournament = GUI::getTournament();
    const int user = GuiCareerGetTeamId();
    const Tournaments::TournamentGame& last = GUI::getLastTournamentGame();
    // The last game is shared state that GuiCareerStart resets; without a group, or with another
    // stage type, the match text is emptied.
    if (last.stageType == 1 && last.groupId >= 0) {
        // From here each value is turned to the user's side; when the user is not the home team he
        // is taken to be the away team.
        const bool home = last.homeTeam == user;
        const int goals = home ? last.homeGoals : last.awayGoals;
        const int against = home ? last.awayGoals : last.homeGoals;
        const int pens = home ? last.homePenalties : last.awayPenalties;
        const int pensAgainst = home ? last.awayPenalties : last.homePenalties;
        const int opponent = home ? last.awayTeam : last.homeTeam;
        // Judged on goals alone: 0 won, 1 lost, 2 level. An away user in a game that ended 2-1 has
        // goals 1 and against 2, so the outcome is 1 and text 1087 is used. A tie settled on
        // penalties still counts as level here.
        const int outcome = goals > against ? 0 : goals < against ? 1 : 2;
        // Equal counts, such as 0 and 0 when there was no shoot-out, leave "penaltyScore"
        // unwritten.
        if (pens != pensAgainst)
            result.Field("penaltyScore")
                .SetString(LANG_formatTextWithTwoInts(1041, &pens, &pensAgainst));
        result.Field("lastMatch")
            .SetString(SYSTEM::FormatWithFourStrings(cnd::text(1889), cnd::text(1086 + outcome),
                                                     cnd::number(goals), cnd::number(against),
                                                     LANG_getTeamShortName(opponent)));
    } else {
        result.Field("lastMatch").SetText("");
    }
    Tournaments::TournamentTables& tables = *tournament->tables();
    const Tournaments::TournamentGame& current = tournament->currentGame();
    // When the current game belongs to this competition, every manager row is moved to its
    // tournament. The first group with the asset is enough, so the loop ends after one commit.
    if (current.groupId >= 0 && current.assetId == cnd::kSeasonAsset) {
        for (const Tournaments::GroupRow& group : tables.groups) {
            if (group.assetId != cnd::kSeasonAsset) continue;
            for (Tournaments::ManagerRow& m : tables.managers)
                m.rt = group.rtsg & ~0xFFFFF;
            TOURNAMENT_commit();
            break;
        }
    }
    // Read after the step above, which may just have changed the managers' rt.
    const int userTournament = TOURN_getUserTournamentId();
    const Tournaments::GroupRow* league = tables.findGroup(userTournament);
    // Only a league group has a win, draw and loss record to show; for anything else the field is
    // emptied.
    if (!league || league->tournamentType != 1) {
        result.Field("record").SetText("");
        return;
    }
    for (int row : TOURN_slotsByRanking(tables.slotsIn(Tournaments::groupSlots(userTournament)))) {
        const Tournaments::SlotRow& slot = tables.slots[size_t(row)];
        if (slot.teamId != user) continue;
        // This runs each time the screen asks, so the flag is added again on every call while the
        // record holds.
        if (slot.numWins > cnd::kRecordWins && slot.numLosses <= cnd::kRecordLosses)
            TOURN_addContextFlags(cnd::kRecordFlag);
        result.Field("record").SetString(SYSTEM::FormatWithThreeStrings(
            cnd::text(1888), cnd::number(slot.numWins), cnd::number(slot.numDraws),
            cnd::number(slot.numLosses)));
        return;
    }
}

// Draws lighting first and weather from it, then stores both as settings. Which lightings can come
// up depends on the stadium's unlock setting and on whether it has an overcast model.
void GuiCareerSetRandomWeather(int stadiumId) {
    // The mask keeps each draw within 0 to 32767 whatever the platform's RAND_MAX, so the
    // remainders below cannot be negative.
    const int r1 = std::rand() & 0x7FFF;
    const int r2 = std::rand() & 0x7FFF;
    SettingsDatabase& settings = SettingsDatabase::Instance();
    char key[40];
    std::snprintf(key, sizeof key, "UNLOCK/STAD%d", stadiumId);
    // A stadium without the setting counts as locked.
    const int unlocked = settings.GetIntDefault(key, 0);
    const int overcast = GUI::getStadiumModel(stadiumId, "overcastday");
    int lighting;
    // Without an overcast model lighting 1 must not come up: an unlocked stadium gets 2 for an odd
    // draw and 0 for an even one, a locked one gets 0. With the model, a draw of 5 gives 5 % 3 = 2
    // when unlocked and 5 % 2 = 1 when locked.
    if (overcast == -1)
        lighting = unlocked == 1 && (r1 & 1) ? 2 : 0;
    else
        lighting = unlocked == 1 ? r1 % 3 : r1 % 2;
    // Lighting 0 goes only with weather 0; the other lightings take 0 or 1 from the second draw.
    const int weather = lighting != 0 ? r2 % 2 : 0;
    settings.SetInt("OPTIONS/WEATHER", weather);
    settings.SetInt("OPTIONS/WEATHER_RAW", weather);
    settings.SetInt("LIGHTING", lighting);
}

// ---------------------------------------------------------------------------------------------
// A career from the menus

namespace career_natives_detail {

// The format may use up to two ints; those it does not use are ignored. A message longer than 199
// characters is cut short.
void alert(const char* format, int a = 0, int b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - career: %s\n", text);
}

// The league's group (a league stage of the game database's tournaments); null without one.
const Tournaments::GroupRow* leagueGroup(const Tournaments::TournamentTables& tables,
                                         int leagueId) {
    for (const Tournaments::GroupRow& g : tables.groups)
        if (g.assetId == leagueId && g.tournamentType == 1) return &g;
    return nullptr;
}

// The group of the career's league: the first league group of the tournament being played, while
// a career runs (game mode 2 and a club held); null otherwise.
const Tournaments::GroupRow* careerGroup(const Tournaments::TournamentTables& tables) {
    // This test keeps the career calls from acting on a tournament of another game mode. It also
    // means that mode and club must be set before GuiCareerScheduleSeason is called.
    if (GUI::getGameMode() != 2 || TOURN_getUserTeamId() <= 0) return nullptr;
    const Tournaments::IdRange block = Tournaments::tournamentBlock(TOURN_getUserTournamentId());
    for (const Tournaments::GroupRow& g : tables.groups)
        if (block.contains(g.rtsg) && g.tournamentType == 1) return &g;
    return nullptr;
}

void commit() {
    // Without a game database there is nothing to commit to, so the tables keep the change in
    // memory only.
    if (GAMEDB_getInterface()) TOURNAMENT_commit();
}

// Whole names for lists with room; 15-character ones beside them.
SYSTEM::STRING wholeName(int teamId) {
    // A negative id stands for a team not known yet and gets a fixed text instead of a name.
    return teamId < 0 ? text(1042) : LANG_getTeamName(teamId);
}

} // namespace career_natives_detail

// Checks the league and the club before touching anything, so a refusal at that point leaves the
// running tournament as it was. After that it resets the tables, fills in the managers and
// settings, installs the hooks and lets GuiCareerScheduleSeason make the fixtures, whose success
// decides the return value.
int GuiCareerStart(int leagueId, int teamId) {
    Tournaments::Tournament* t = GUI::getTournament();
    {
        const Tournaments::GroupRow* group = cnd::leagueGroup(*t->tables(), leagueId);
        if (!group) {
            cnd::alert("league %d has no season in the game database; no career starts", leagueId);
            return 0;
        }
        bool inLeague = false;
        for (int row : t->tables()->slotsIn(Tournaments::groupSlots(group->rtsg)))
            inLeague |= t->tables()->slots[size_t(row)].teamId == teamId;
        // An id of 0 or less is refused even if a slot holds it, because careerGroup reads such an
        // id as no club held.
        if (!inLeague || teamId <= 0) {
            cnd::alert("team %d does not play in league %d; no career starts", teamId, leagueId);
            return 0;
        }
    }
    // The tournament rows as the database ships them, the league's own games only.
    t->clearAll();
    Tournaments::TournamentTables& tables = *t->tables();
    // Looked up again because the reset may have replaced the rows; the pointer found before it
    // ended with its block.
    const Tournaments::GroupRow* group = cnd::leagueGroup(tables, leagueId);
    if (!group) {
        cnd::alert("league %d lost its season with the tournament's reset", leagueId);
        return 0;
    }
    const int base = group->rtsg & ~0xFFFFF;
    // GuiCareerScheduleSeason returns early when any fixture exists, so the shipped ones must go
    // or no season would be generated.
    tables.fixtures.clear();
    // At least one manager row is needed to hold the user's club.
    if (tables.managers.empty()) tables.managers.push_back(Tournaments::ManagerRow{});
    for (size_t i = 0; i < tables.managers.size(); ++i) {
        Tournaments::ManagerRow& m = tables.managers[i];
        // Only the first row keeps the club; the others get 0, so one user team remains, while all
        // rows point at the same tournament.
        m.teamId = i == 0 ? teamId : 0;
        m.rt = base;
        m.lastGameNumber = 0;
        m.seasonCount = 1;
    }
    // Must come before the scheduling at the end, since careerGroup finds nothing outside game
    // mode 2.
    GUI::setGameMode(2);
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("OPTIONS/MYLEAGUE", leagueId);
    s.SetInt("OPTIONS/MYTEAM", teamId);
    s.SetInt("TOURNAMENT/TYPE", 1);
    s.SetInt("GUI/TOURNAMNET_END", 0);
    s.SetInt("GUI/USER_WIN_TOURNAMENT", 0);
    // Drops the last match of whatever was played before, which GuiCareerGetPrevGameInfo would
    // otherwise read.
    GUI::getLastTournamentGame() = Tournaments::TournamentGame{};
    // The tournament's flow hooks record each game, played or simulated, into the league and
    // the players' careers.
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    // Missing hooks do not stop the career from starting; they only raise the alert.
    if (hooks.tournament)
        hooks.tournament();
    else
        cnd::alert("the game flow's tournament hooks are not installed; games are not recorded");
    t->onDaysAdvanced = &TOURN_onDaysPassed;
    t->onTournamentWon = &TOURN_onTournamentWon;
    cnd::commit();
    return GuiCareerScheduleSeason() ? 1 : 0;
}

// Can be called repeatedly: with fixtures in the table it reports success and generates nothing.
// Both GuiCareerStart and GuiCareerStartNextSeason rely on it as their last step.
bool GuiCareerScheduleSeason() {
    Tournaments::Tournament* t = GUI::getTournament();
    if (!cnd::careerGroup(*t->tables())) {
        cnd::alert("no career runs; nothing scheduled");
        return false;
    }
    if (!t->tables()->fixtures.empty()) return true;
    // The season's windows are counted from the last game played (the first season from the
    // game's start date): each new season falls a year after the one before.
    t->searchFlag = false;
    const Tournaments::ScheduleResult r = t->generateStageFixtures(TOURN_getUserTournamentId());
    // Set back on before the result is looked at, so a failed generation leaves the flag on as
    // well.
    t->searchFlag = true;
    if (!r.ok)
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - career: the season cannot be scheduled: %s\n",
                      r.message.c_str());
    cnd::commit();
    // A generation that reports success but yields no fixtures still counts as not scheduled.
    return r.ok && !t->tables()->fixtures.empty();
}

// Plays the other teams' games first, then runs the user's game through the team sheet and passes
// the score to the same flow hooks that GuiCareerStart installs. Each early return leaves the
// result without fields.
void GuiCareerSimulateGame(GuiResultHandle& result) {
    Tournaments::Tournament* t = GUI::getTournament();
    if (!cnd::careerGroup(*t->tables())) {
        cnd::alert("no career runs; nothing simulated");
        return;
    }
    // The others' games up to the user's.
    GuiTournamentCmnSimNonUserGames();
    // Fetched afresh, because the simulated games have moved the tournament on and the earlier
    // pointer is not relied upon.
    t = TOURNAMENT_peek();
    // A copy, so the ids reported below remain those of this game even if the tournament's current
    // game changes.
    const Tournaments::TournamentGame game = t->currentGame();
    if (!t->resultPending() || !(GuiIsUserTeam(game.homeTeam) || GuiIsUserTeam(game.awayTeam))) {
        cnd::alert("no game of the user's club waits to be played; nothing simulated");
        return;
    }
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    // Checked before simulating: without this hook the score could not be recorded and the game
    // would stay pending.
    if (!hooks.setResult) {
        cnd::alert("the game flow's result hook is not installed; the game is not simulated");
        return;
    }
    // The sheet must be set up for this fixture before it is played, as the first-leg goals used
    // below are read from it.
    TEAMSHEET_setupFixture(game.homeTeam, game.awayTeam, cnd::teamStadium(game.homeTeam),
                           t->isKnockoutGame() ? 1 : 0, 0);
    TeamSheet* sheet = TEAMSHEET_get();
    ResultSim::ResultSimulator simulator;
    const int tieKind =
        ResultSim::tieKindForSetting(SettingsDatabase::Instance().GetIntDefault("TIEMODE", 0));
    ResultSim::playTeamSheet(sheet, simulator, ResultSim::FREE, tieKind,
                             sheet->teams[0].firstLegGoals, sheet->teams[1].firstLegGoals);
    // The sheet's numbers are read out before the hooks run, so the result does not depend on what
    // they do to it.
    const int home = sheet->teams[0].stats.goals, away = sheet->teams[1].stats.goals;
    result.Field("homeId").SetInt(game.homeTeam);
    result.Field("awayId").SetInt(game.awayTeam);
    result.Field("homeName").SetString(cnd::wholeName(game.homeTeam));
    result.Field("awayName").SetString(cnd::wholeName(game.awayTeam));
    result.Field("homegoals").SetInt(home);
    result.Field("awaygoals").SetInt(away);
    result.Field("homePenalties").SetInt(sheet->teams[0].stats.penaltyGoals);
    result.Field("awayPenalties").SetInt(sheet->teams[1].stats.penaltyGoals);
    // The score is recorded first, then the fixture is closed if that hook is installed, and the
    // commit comes last so that it covers both.
    hooks.setResult(home, away);
    if (hooks.fixtureFinished) hooks.fixtureFinished(0);
    cnd::commit();
}

void GuiCareerGetSeasonSummary(GuiResultHandle& result) {
    Tournaments::Tournament* t = GUI::getTournament();
    const Tournaments::GroupRow* group = cnd::careerGroup(*t->tables());
    if (!group) return;
    const int groupId = group->rtsg;
    const std::vector<int> rows = t->tables()->slotsIn(Tournaments::groupSlots(groupId));
    // Unlike TOURN_slotsByRanking, which gives slot indices, this ranking gives team ids, so the
    // user's row has to be searched for separately below.
    const std::vector<int> order = t->rankGroup(groupId, rows);
    const int user = TOURN_getUserTeamId();
    result.Field("seasonNumber").SetInt(t->getSeasonCount());
    result.Field("over").SetInt(t->HasCurrentFixture() ? 0 : 1);
    result.Field("numTeams").SetInt(int(order.size()));
    // Written during the season too, when the first team is merely the present leader; "over"
    // tells the two cases apart.
    if (!order.empty()) {
        result.Field("championId").SetInt(order.front());
        result.Field("championName").SetString(cnd::wholeName(order.front()));
    }
    for (size_t place = 0; place < order.size(); ++place) {
        if (order[place] != user) continue;
        for (int row : rows) {
            const Tournaments::SlotRow& slot = t->tables()->slots[size_t(row)];
            if (slot.teamId != user) continue;
            // Places count from 1: the team at index 3 is fourth.
            result.Field("place").SetInt(int(place) + 1);
            // Games played are not read from a stored count but summed: 20 won, 10 drawn and 8
            // lost make 38.
            result.Field("played").SetInt(slot.numWins + slot.numDraws + slot.numLosses);
            result.Field("won").SetInt(slot.numWins);
            result.Field("drawn").SetInt(slot.numDraws);
            result.Field("lost").SetInt(slot.numLosses);
            result.Field("goalsFor").SetInt(slot.numGoalsFor);
            result.Field("goalsAgainst").SetInt(slot.numGoalsAgainst);
            result.Field("points").SetInt(slot.points());
        }
    }
}

// Refuses while a fixture is left. Otherwise it starts the new season, blanks the standings of the
// career's tournament and schedules through GuiCareerScheduleSeason, which needs the old fixtures
// gone.
int GuiCareerStartNextSeason() {
    Tournaments::Tournament* t = GUI::getTournament();
    const Tournaments::GroupRow* group = cnd::careerGroup(*t->tables());
    if (!group) {
        cnd::alert("no career runs; no new season");
        return 0;
    }
    if (t->HasCurrentFixture()) {
        cnd::alert(
            "the season is not over: %d of its games are to come",
            int(std::count_if(t->tables()->fixtures.begin(), t->tables()->fixtures.end(),
                              [](const Tournaments::FixtureRow& f) { return f.homeScore < 0; })));
        return 0;
    }
    // A new season: last season's fixtures go, the season count rises, and the table starts
    // again from nothing; the players' careers carry on.
    const Tournaments::IdRange block = Tournaments::tournamentBlock(group->rtsg);
    t->startNewSeason();
    for (Tournaments::SlotRow& slot : t->tables()->slots) {
        // Slots of other tournaments keep their standings.
        if (!block.contains(slot.rtsgt)) continue;
        const int team = slot.teamId;
        const int rtsgt = slot.rtsgt, from = slot.moveFromRtsgt, qualify = slot.qualifyFromRtsgt,
                  to = slot.moveToRtsgt;
        // Resetting the whole row clears every statistic at once. The five values saved above are
        // put back because they say which slot this is, who holds it and how it links to other
        // slots; without them the group would lose its teams.
        slot = Tournaments::SlotRow{};
        slot.rtsgt = rtsgt;
        slot.teamId = team;
        slot.moveFromRtsgt = from;
        slot.qualifyFromRtsgt = qualify;
        slot.moveToRtsgt = to;
    }
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("GUI/TOURNAMNET_END", 0);
    s.SetInt("GUI/USER_WIN_TOURNAMENT", 0);
    s.SetInt("TOURNAMENT/TYPE", 1);
    cnd::commit();
    if (!GuiCareerScheduleSeason()) return 0;
    // The summer passes when the new season's first game is loaded: its days since the last
    // game of the old season rest every player and heal the injured.
    return t->getSeasonCount();
}

void GuiCareerQuit() {
    GuiTournamentQuit();
}

// Walks the fixtures in table order and writes one indexed entry for each that involves a user
// team, leaving out those whose teams are not both known. The totals come last, so "numFixtures"
// is written even when it is 0.
void GuiGetUserFixtures(GuiResultHandle& result) {
    Tournaments::Tournament* t = GUI::getTournament();
    Tournaments::TournamentTables& tables = *t->tables();
    const Tournaments::IdRange block = Tournaments::tournamentBlock(TOURN_getUserTournamentId());
    // An unplayed fixture names slots, not teams. The group id combined with the slot number gives
    // the slot's id, and -1 comes back when no such slot exists.
    auto slotTeam = [&](int slotId) {
        const Tournaments::SlotRow* slot = tables.findSlot(slotId);
        return slot ? slot->teamId : -1;
    };
    int i = 0, played = 0;
    bool nextFound = false;
    // Iterates over a copy, so calls such as loadGame and TOURN_writeTieInfo cannot disturb the
    // loop by changing the table.
    const std::vector<Tournaments::FixtureRow> fixtures = tables.fixtures;
    for (const Tournaments::FixtureRow& f : fixtures) {
        if (!block.contains(f.rtsg)) continue;
        const bool isPlayed = f.homeScore >= 0;
        // A played fixture carries its own team ids, which stay right even if the slots are filled
        // differently later.
        const int home = isPlayed ? f.homeId : slotTeam(f.rtsg | f.home);
        const int away = isPlayed ? f.awayId : slotTeam(f.rtsg | f.away);
        if (home <= 0 || away <= 0) continue; // not decided yet
        int user = -1;
        // When both sides are user teams the home team is taken, and "result" is told from its
        // side.
        if (GuiIsUserTeam(home))
            user = home;
        else if (GuiIsUserTeam(away))
            user = away;
        if (user < 0) continue;
        result.Field("gameNumber", i).SetInt(f.gameNumber);
        result.Field("dateAsString", i).SetString(TOURN_formatGameDate(f.gameNumber));
        // A league's games carry the league's name; a cup's their round.
        const Tournaments::GroupRow* group = tables.findGroup(f.rtsg);
        result.Field("stageName", i)
            .SetString(group && group->tournamentType == 1 ? LANG_getLeagueName15(group->assetId)
                                                           : TOURN_getStageName(f.rtsg, -1));
        result.Field("homeId", i).SetInt(home);
        result.Field("awayId", i).SetInt(away);
        result.Field("homeName", i).SetString(cnd::wholeName(home));
        result.Field("awayName", i).SetString(cnd::wholeName(away));
        result.Field("homeName15", i).SetString(LANG_getTeamName15(home));
        result.Field("awayName15", i).SetString(LANG_getTeamName15(away));
        result.Field("homeScore", i).SetInt(isPlayed ? f.homeScore : -1);
        result.Field("awayScore", i).SetInt(isPlayed ? f.awayScore : -1);
        int outcome = -1;
        if (isPlayed) {
            // Turns the game's 1, -1 or other value into the screens' 0 won, 1 lost and 2 drawn.
            switch (t->loadGame(f.gameNumber).outcomeFor(user)) {
            case 1:
                outcome = 0;
                break;
            case -1:
                outcome = 1;
                break;
            default:
                outcome = 2;
                break;
            }
            ++played;
        }
        result.Field("result", i).SetInt(outcome);
        // Marks the first unplayed entry only: with three games played, the fourth gets 1 and the
        // fifth 0. Fixtures skipped above do not use up the mark.
        result.Field("isNext", i).SetInt(!isPlayed && !nextFound ? 1 : 0);
        if (!isPlayed) nextFound = true;
        TOURN_writeTieInfo(f.gameNumber, result, i);
        // Advances only for entries written, so the indices have no gaps.
        ++i;
    }
    result.Field("numFixtures").SetInt(i);
    result.Field("numPlayed").SetInt(played);
}
