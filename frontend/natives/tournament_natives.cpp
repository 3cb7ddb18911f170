/*
 * Answers the screens' questions about a tournament and carries out their orders: scheduling,
 * simulating the games between two games of the user, forfeits, fatigue and injuries, team draws,
 * standings and option lists. A native that the screens call usually syncs first, works on the
 * tournament's tables in memory and then commits, so that menu queries see the change. A
 * simulation run goes from the start native, through the one-game step until it returns 100, to
 * the stop native, with its counters kept in gRun. Starting a tournament hooks the day and victory
 * services defined here into it. Scores played out on a team sheet go to the game flow through
 * hooks, and an absent hook leads to an alert.
 */
#include "frontend/natives/tournament_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "career/career_match.h"
#include "career/resultsim/result_simulator.h"
#include "career/resultsim/team_sheet_sim.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/native_table.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/system_natives.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"
#include "match/rules/tie_rules.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace tournament_natives_detail {

using Tournaments::FixtureRow;
using Tournaments::GroupRow;
using Tournaments::SlotRow;
using Tournaments::Tournament;
using Tournaments::TournamentTables;

constexpr int kVictorsLeagueAsset = 223;
// Keep these ids consecutive: GuiTournamentIsUserCreated accepts the whole span from the first to
// the last, 401 to 403, and GuiSetCurrentTournamentModeVar picks a game mode by each of them.
constexpr int kUserAssetLeague = 401, kUserAssetKnockout = 402, kUserAssetLeagueKnockout = 403;
// Stands in for the team name of a place without a team, and for the league name of a team that
// belongs to no league.
constexpr int kOpenSlotText = 1042;
constexpr int kFixtureText = 1209;
constexpr int kDateText = 147, kFirstMonthText = 148;
// The choice lists offer the domestic regions only.
constexpr int kInternationalRegions = 0x05000000;
// The most slots one group holds (the slot byte) and the most teams a tournament's first stage
// takes; a league is one group the fixture scheduler must still be able to plan.
constexpr int kMaxTournamentTeams = 256;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// The natives read the tournament's rows from the game database once, when the screens call
// them (sync); the work inside a call, and the services other code calls during a game's
// commit, use the tables as they stand, so that no reference into them is replaced mid-way.
void sync() {
    GUI::getTournament();
}

// Hands out the tournament as it stands, so a native has to sync before it asks. A reference
// obtained here should not be held across a call to another native that syncs; several functions
// below take theirs after such a call for that reason.
Tournament& tournament() {
    return *TOURNAMENT_peek();
}

SYSTEM::STRING text(int id) {
    return LANG_getManager()->getText(id);
}

// The slots of the tournament block that holds the id.
Tournaments::IdRange blockOf(int tournamentId) {
    return Tournaments::tournamentBlock(tournamentId);
}

// The next stage of a stage-group: the stage byte one higher, group and slot bytes cleared.
Tournaments::IdRange stageOf(int stageGroupId) {
    return Tournaments::stageGroups(stageGroupId);
}

// The first match in table order wins, and a range without rows gives nullptr, which the callers
// have to test.
const GroupRow* firstGroupIn(const TournamentTables& tables, Tournaments::IdRange range) {
    for (const GroupRow& g : tables.groups)
        if (range.contains(g.rtsg)) return &g;
    return nullptr;
}

// Gives -1 both for an id without a row and for a row whose place has no team yet, so callers can
// treat the two alike.
int slotTeam(TournamentTables& tables, int slotId) {
    const SlotRow* slot = tables.findSlot(slotId);
    return slot ? slot->teamId : -1;
}

int countSlots(const TournamentTables& tables, Tournaments::IdRange range) {
    int n = 0;
    for (const SlotRow& s : tables.slots)
        n += range.contains(s.rtsgt);
    return n;
}

// Writes what the natives changed into the game database now, so that the menus' own queries
// (and a reload) see it.
void commit() {
    if (GAMEDB_getInterface()) TOURNAMENT_commit();
}

void alert(const char* what) {
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - tournament: %s\n", what);
}

// ---- The simulation run ----

struct SimRun {
    // Owned by the run: made by the start native, or by the step if no start came before it, and
    // dropped by the stop native.
    std::unique_ptr<ResultSim::ResultSimulator> simulator;
    // total and remaining cover the fixtures up to and including the user's next game.
    // userGamesMet counts the user's games reached in this run and takes over the progress figure
    // when a run goes through several of them.
    int total = 0, remaining = 0, userGamesMet = 0;
    // Debug settings, kept from run to run.
    int gamesPerUserGame = 1;
    int outcomeMode = 0; // 0 simulate, 1 the user wins, 2 draw, 3 the user loses
    bool instantResults = false;
};
SimRun gRun;
// Bits are ORed in by TOURN_addContextFlags and stay until TOURN_resetContextFlags, so adding the
// same bit twice changes nothing.
uint32_t gContextFlags = 0;

// A null text counts as not containing the word, because strstr must not be given a null pointer.
bool textHas(const char* haystack, const char* needle) {
    return haystack && std::strstr(haystack, needle) != nullptr;
}

// Leaves gRun as it is unless screen debugging is on and the games setting exists, so values read
// for an earlier run stay in force.
void readDebugSettings() {
    SettingsDatabase& s = settings();
    if (s.GetIntDefault("GUI/ALLOW_SCREEN_DEBUG", 0) != 1 || !s.Exists("CAREER/PLAY_EVERY_N_GAMES"))
        return;
    gRun.gamesPerUserGame = s.GetIntDefault("CAREER/PLAY_EVERY_N_GAMES", 1);
    const char* outcome = s.GetStringDefault("CAREER/OUTCOME_USER_GAMES", "SIMULATE");
    // The first word found decides, in the order DRAW, WIN, LOSE. A text with none of them, such
    // as the default SIMULATE, gives 0.
    gRun.outcomeMode = textHas(outcome, "DRAW")   ? 2
                       : textHas(outcome, "WIN")  ? 1
                       : textHas(outcome, "LOSE") ? 3
                                                  : 0;
    // The flag is set here but not cleared, so once on it holds for later runs until gRun itself
    // is replaced.
    if (textHas(s.GetStringDefault("CAREER/CHEAT_NO_COMP_SIM", "SIM"), "NO SIM"))
        gRun.instantResults = true;
}

// Returns false when there is no hook to take the score, so that the step native can end its run
// instead of simulating games whose results go nowhere.
bool flowSetResult(int home, int away) {
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    if (!hooks.setResult) {
        alert("the game flow's result hook is not installed; the game is not recorded");
        return false;
    }
    hooks.setResult(home, away);
    return true;
}

// Tells the game flow that a game of the user is over: played is 0 when the step native simulated
// it and 1 when it ended through GuiTournamentCmnEndCurrentGame.
void flowFixtureFinished(int played) {
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    if (hooks.fixtureFinished)
        hooks.fixtureFinished(played);
    else
        alert("the game flow's fixture hook is not installed");
}

// Percentage done, where 100 also tells the caller to stop. With several user games per run the
// fixture count is no use, as it reaches just to the first of them, so user games are counted
// instead: 1 met of 3 gives 33. Otherwise 3 fixtures with 2 remaining give 33, and rounding down
// keeps the figure below 100 while one remains.
int runProgress() {
    if (gRun.gamesPerUserGame > 1) return gRun.userGamesMet * 100 / gRun.gamesPerUserGame;
    // A run that counted no game has nothing left to do.
    if (gRun.total <= 0) return 100;
    return (gRun.total - gRun.remaining) * 100 / gRun.total;
}

// The simulator's forced outcome for a game: the user team wins or loses as the debug setting
// asks; the others' games are played out in full.
int simulatorMode(bool userPlays, bool userAtHome) {
    if (gRun.outcomeMode == 2) return ResultSim::FORCE_DRAW;
    if (!userPlays) return ResultSim::FREE;
    const bool userWins = gRun.outcomeMode == 1;
    return userAtHome == userWins ? ResultSim::FORCE_TEAM0 : ResultSim::FORCE_TEAM1;
}

// ---- Fatigue and injuries between games ----

struct StatsRow {
    int playerId, teamId, value;
};

// Copies the two ids and one chosen field of the matching rows; a null predicate takes the whole
// table. The copy lets callers write to playerstats while they loop, since the result set is
// already released by then. Without a database the list is empty.
std::vector<StatsRow> statsRows(const char* field, const DB::Predicate* where) {
    std::vector<StatsRow> rows;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return rows;
    DB::Query q = db->table("playerstats");
    if (where) q.where(*where);
    DB::ResultSet* rs = q.execute();
    // The query can go as soon as it has run; the result set is held separately and needs its own
    // release below.
    q.release();
    if (!rs) return rows;
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row r = rs->row(i);
        rows.push_back({r.getInt("playerid"), r.getInt("teamid"), r.getInt(field)});
    }
    rs->release();
    return rows;
}

// Selects by player and team together: with the player id alone, a row of the same player under
// another team would be overwritten too.
void writeStat(const StatsRow& row, const char* field, int value) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::IntFieldValue v(field, value);
    DB::Query q = db->table("playerstats");
    q.where(
        DB::And(DB::FieldEquals("playerid", row.playerId), DB::FieldEquals("teamid", row.teamId)));
    q.update({&v});
    q.release();
}

// Fatigue runs 0-100; a recovery never takes it below 0.
int clampFatigue(int value) {
    return std::clamp(value, 0, 100);
}

// ---- The Victors League draw ----

struct PoolEntry {
    int teamId;
    bool taken;
};

// first and third are copied into lists 0 and 2 of a TeamPool, while slots names the places of the
// draw that this pool fills.
struct Pool {
    std::vector<int> first, third;
    std::vector<int> slots;
};

// The slot lists share out the places 0 to 31 with no place missing or listed twice. The draw uses
// the pool found for a slot as an array index without testing for -1, so an edit must keep each
// drawn place in exactly one pool.
const Pool kPools[12] = {
    {{241, 242, 243, 461},
     {1854, 448, 240, 479, 477, 1860, 1853, 573, 456, 452, 453, 449, 457, 244, 481, 483},
     {0, 4, 20, 24}},
    {{1, 5, 9, 11},
     {7, 144, 10, 12, 13, 1792, 2, 88, 3, 4, 89, 1799, 1790, 17, 18, 109},
     {1, 12, 16, 29}},
    {{69, 66, 73},
     {614, 57, 1819, 1820, 68, 71, 226, 59, 65, 72, 219, 64, 76, 58, 210, 74, 1809},
     {2, 13, 30}},
    {{101047, 101059, 100545, 326}, {325, 1873, 1871, 2022}, {3, 11, 15, 23}},
    {{44, 45, 47, 52},
     {39, 189, 190, 1842, 192, 110374, 46, 347, 1844, 1845, 1843, 50, 203, 1837, 1838, 55},
     {5, 9, 21, 25}},
    {{32, 21, 38}, {29, 171, 169, 159, 22, 23, 34, 28, 485, 27, 166, 25, 36, 160, 175}, {6, 8, 27}},
    {{1884, 315, 267, 280}, {330, 393, 734}, {7, 14, 17, 31}},
    {{247, 245},
     {650, 1906, 635, 100624, 1915, 1908, 1903, 246, 1904, 1910, 1911, 1905, 1902, 1913, 1909,
      1907},
     {10, 18}},
    {{298}, {1464, 918, 2041, 1756, 299, 417, 1456, 919, 1465, 917, 418, 920, 300}, {19}},
    {{78}, {77, 180, 181, 182, 80, 81, 620, 82, 621, 83, 86}, {22}},
    {{229},
     {231, 672, 8001, 675, 674, 673, 2007, 669, 1750, 682, 681, 239, 504, 1747, 670, 680, 232},
     {26}},
    {{236},
     {1901, 1898, 1891, 1889, 1893, 10020, 100741, 1888, 1900, 744, 1897, 234, 237, 1896, 1895, 665,
      1887},
     {28}},
};

// One pool's lists during a draw (the second-choice list is empty in every pool).
struct TeamPool {
    std::vector<PoolEntry> lists[3];

    // Clears before filling, so a repeated fill starts over with all teams free and none listed
    // twice.
    void fill(const Pool& pool) {
        for (auto& l : lists)
            l.clear();
        for (int id : pool.first)
            lists[0].push_back({id, false});
        for (int id : pool.third)
            lists[2].push_back({id, false});
    }
    static bool hasFree(const std::vector<PoolEntry>& list) {
        return std::any_of(list.begin(), list.end(), [](const PoolEntry& e) { return !e.taken; });
    }
    // Draws until it hits an entry not yet taken, and marks it so that a later slot cannot get the
    // same team from this list. The list must hold a free entry, or the loop would not end; pick
    // tests that with hasFree.
    static int takeRandom(std::vector<PoolEntry>& list) {
        for (;;) {
            PoolEntry& e = list[RAND_next() % list.size()];
            if (e.taken) continue;
            e.taken = true;
            return e.teamId;
        }
    }
    // Draws a number from 1 to 100: 10 to 100 choose the first list, 9 the second and 1 to 8 the
    // third. The second is empty, so a 9 is drawn again, which leaves the odds at 91 to 8. A
    // chosen list whose teams are all taken gives 1 rather than another draw.
    int pick() {
        for (;;) {
            const uint32_t r = RAND_next() % 100 + 1;
            std::vector<PoolEntry>& list = r >= 10 ? lists[0] : r == 9 ? lists[1] : lists[2];
            if (list.empty()) continue;
            return hasFree(list) ? takeRandom(list) : 1;
        }
    }
};

// ---- Team facts for the lists ----

int teamLeague(int teamId) {
    return tournament().teamLeague(teamId);
}

// Gives 0 both without a database and for a team that has no row.
int teamAssetId(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return 0;
    DB::Query q = db->table("teams");
    q.where(DB::FieldEquals("teamid", teamId));
    DB::ResultSet* rs = q.execute();
    q.release();
    int asset = 0;
    if (rs) {
        if (rs->count() > 0) asset = rs->row(0).getInt("assetid");
        rs->release();
    }
    return asset;
}

// The team's strength as the lists show it: the band 1-10 of its players' mean overall.
int teamStrength(int teamId) {
    return GAMEDB_getTeamRatingBand(teamId);
}

// Finds the place of a field within the table's key, or -1 if the field is not part of it. The key
// fields are taken to be the first keyCount fields of the table, so a larger index means an
// ordinary column; the last test keeps the result inside what a RowKey can hold.
int keySlotOf(DB::Interface* db, const char* table, const char* field) {
    // The table calls below take no database argument, so the one meant has to be made current
    // first.
    db->makeCurrent();
    const DB::Handle desc = DB::tableDescriptor(table);
    if (desc == DB::NO_ROW) return -1;
    const int index = DB::Table::findField(desc, field);
    return index >= 0 && index < DB::Table::keyCount(desc) && index < DB::RowKey::SLOTS ? index
                                                                                        : -1;
}

} // namespace tournament_natives_detail

namespace tnd = tournament_natives_detail;

// ---------------------------------------------------------------------------------------------
// Progress between the user's games

bool GuiIsUserTeam(int teamId) {
    // While a match is on, the team sheet answers, and a team that is not on it is no user team.
    // Otherwise the tournament's managers decide; the test for a positive id turns away the -1
    // that slotTeam gives for an open place.
    if (!GUI_isFrontEndActive() && TEAMSHEET_isActive()) {
        const TeamSheet& sheet = *TEAMSHEET_get();
        if (teamId == sheet.teams[0].teamId) return sheet.teams[0].userTeam != 0;
        if (teamId == sheet.teams[1].teamId) return sheet.teams[1].userTeam != 0;
        return false;
    }
    return teamId > 0 && tnd::tournament().isUserTeam(teamId);
}

// Prepares a run and counts what it has to go through: the fixtures after the current game up to
// and including the user's next one. If the next three games are two of other teams and then one
// of the user, total is 3. With a result still pending the count stays 0, which runProgress
// reports as done.
void GuiTournamentCmnStartSimNonUserGames() {
    tnd::sync();
    tnd::gRun.simulator = std::make_unique<ResultSim::ResultSimulator>();
    tnd::readDebugSettings();
    Tournaments::Tournament& t = tnd::tournament();
    Tournaments::TournamentTables& tables = *t.tables();
    int count = 0;
    if (!t.resultPending()) {
        const int current = t.currentGame().gameNumber;
        for (const Tournaments::FixtureRow& row : tables.fixtures) {
            if (row.gameNumber <= current) continue;
            ++count;
            const int home = tnd::slotTeam(tables, row.rtsg | row.home);
            const int away = tnd::slotTeam(tables, row.rtsg | row.away);
            // The user's game is counted before the loop ends. Stopping at the first one found is
            // right only while the fixtures stand in playing order.
            if (GuiIsUserTeam(home) || GuiIsUserTeam(away)) break;
        }
    }
    tnd::gRun.userGamesMet = 0;
    tnd::gRun.total = tnd::gRun.remaining = count;
}

// Moves on by one game and plays it unless the run should stop there. It returns the progress, and
// 100 means stop: the user's game has come up, no fixture is left, a result is still pending or
// the score could not be handed over.
int GuiTournamentCmnSimNonUserGame() {
    tnd::sync();
    Tournaments::Tournament& t = tnd::tournament();
    if (t.resultPending() || !t.HasCurrentFixture()) return 100;
    // The move to the next game is committed at once, before it is known whether the game will be
    // simulated, so the database already has the user's game as the current one when the run stops
    // at it.
    t.advanceToNextGame();
    tnd::commit();
    const Tournaments::TournamentGame& game = t.currentGame();
    const int home = game.homeTeam, away = game.awayTeam;
    const bool userAtHome = GuiIsUserTeam(home);
    const bool userPlays = userAtHome || GuiIsUserTeam(away);
    // Stops in front of the user's game without playing it. With gamesPerUserGame at 3, the first
    // two user games fall through and are simulated, and the third ends the run. The counter goes
    // up only for games with a user team, as && skips the increment otherwise.
    if (userPlays && ++tnd::gRun.userGamesMet >= tnd::gRun.gamesPerUserGame) return 100;
    if (tnd::gRun.instantResults && !userPlays) {
        // Goals shared out by strength: between equal teams always a draw.
        const int d = std::rand() % 7;
        // Adding 1 to each strength keeps the divisor above zero when both bands are 0. With d = 5
        // and strengths 7 and 3, h is 8 and a is 4: the home side gets 40 / 12 = 3 goals and the
        // away side 20 / 12 = 1.
        const int h = tnd::teamStrength(home) + 1, a = tnd::teamStrength(away) + 1;
        t.setScore(d * h / (h + a), d * a / (h + a));
        t.recordResult();
        tnd::commit();
    } else {
        // The step can be called without the start native before it, so the simulator is made here
        // when needed.
        if (!tnd::gRun.simulator)
            tnd::gRun.simulator = std::make_unique<ResultSim::ResultSimulator>();
        // A game without the user reaches this branch only when instant results are off, so quick
        // is 1 for the games of others and 0 for a user's game.
        const int quick = !userPlays && !tnd::gRun.instantResults ? 1 : 0;
        TEAMSHEET_setupFixture(home, away, 0, t.isKnockoutGame() ? 1 : 0, quick);
        TeamSheet* sheet = TEAMSHEET_get();
        ResultSim::playTeamSheet(sheet, *tnd::gRun.simulator,
                                 tnd::simulatorMode(userPlays, userAtHome), TOURN_getTieModeKind(),
                                 sheet->teams[0].firstLegGoals, sheet->teams[1].firstLegGoals);
        if (!tnd::flowSetResult(sheet->teams[0].stats.goals, sheet->teams[1].stats.goals))
            return 100; // nothing can be recorded: the run ends here
        // A simulated game of the user is reported as finished but not played. Games between other
        // teams are not reported.
        if (userPlays) tnd::flowFixtureFinished(0);
    }
    --tnd::gRun.remaining;
    return tnd::runProgress();
}

void GuiTournamentCmnSimNonUserGames() {
    GuiTournamentCmnStartSimNonUserGames();
    while (GuiTournamentCmnSimNonUserGame() < 100) {
    }
    GuiTournamentCmnStopSimNonUserGames();
}

void GuiTournamentCmnStopSimNonUserGames() {
    tnd::gRun.simulator.reset();
}

// Plays the team sheet as it is set up now and returns the goals. Nothing is recorded in the
// tournament, so the current game stays open.
void GuiTournamentCmnDbgSimGame(GuiResultHandle& result, int outcome) {
    tnd::sync();
    tnd::gRun.simulator = std::make_unique<ResultSim::ResultSimulator>();
    TeamSheet* sheet = TEAMSHEET_get();
    ResultSim::playTeamSheet(sheet, *tnd::gRun.simulator, outcome, TOURN_getTieModeKind(),
                             sheet->teams[0].firstLegGoals, sheet->teams[1].firstLegGoals);
    tnd::gRun.simulator.reset();
    result.Field("homegoals").SetInt(sheet->teams[0].stats.goals);
    result.Field("awaygoals").SetInt(sheet->teams[1].stats.goals);
}

void GuiTournamentCmnEndCurrentGame(int homeGoals, int awayGoals) {
    tnd::sync();
    // A copy, not a reference: handing over the result may move the tournament on, and the two
    // teams are still needed afterwards to tell whether the user took part.
    const Tournaments::TournamentGame game = tnd::tournament().currentGame();
    tnd::flowSetResult(homeGoals, awayGoals);
    if (GuiIsUserTeam(game.homeTeam) || GuiIsUserTeam(game.awayTeam)) tnd::flowFixtureFinished(1);
    tnd::commit();
}

// Records a 3-0 against the side that cannot field a team. The home side is not examined: when the
// away side has enough players, the home side is taken as the one forfeiting. Call it only after
// GuiNeedToForfeit has answered 1.
void GuiForfeitMatch() {
    tnd::sync();
    const Tournaments::TournamentGame game = tnd::tournament().currentGame();
    const bool awayForfeits = SQUAD_isShortOfPlayers(game.awayTeam);
    TEAMSHEET_setupFixture(game.homeTeam, game.awayTeam, 1, 0, 1);
    if (awayForfeits)
        GuiTournamentCmnEndCurrentGame(3, 0);
    else
        GuiTournamentCmnEndCurrentGame(0, 3);
}

// Tests the away side first, as GuiForfeitMatch does, so if both are short the team named here is
// also the one that loses the game there. The field teamToForfeit is left out when nobody has to
// forfeit.
void GuiNeedToForfeit(GuiResultHandle& result) {
    tnd::sync();
    const Tournaments::TournamentGame game = tnd::tournament().currentGame();
    int team = -1;
    // A negative group id means that there is no current game, and so no teams to examine.
    if (game.groupId >= 0) {
        if (SQUAD_isShortOfPlayers(game.awayTeam))
            team = game.awayTeam;
        else if (SQUAD_isShortOfPlayers(game.homeTeam))
            team = game.homeTeam;
    }
    if (team >= 0) result.Field("teamToForfeit").SetString(LANG_getTeamName15(team));
    result.Field("needToForfeit").SetText(team >= 0 ? "1" : "0");
}

void GuiGetHomeAwayResults(GuiResultHandle& result) {
    // The reply carries "showResults" once, with the value a reader of the original's doubled
    // property takes (the later one).
    if (GUI::getGameMode() != 3 || !GUI::isFirstLegRecorded()) {
        result.Field("showResults").SetInt(0);
        return;
    }
    const TeamSheet& sheet = *TEAMSHEET_get();
    result.Field("showResults").SetInt(1);
    result.Field("homeTeamName").SetString(sheet.teams[0].name);
    result.Field("awayTeamName").SetString(sheet.teams[1].name);
    int sh = 0, sa = 0;
    AI::RULES_getScore(&sh, &sa);
    const AI::ShootOut& shootOut = AI::SHOOTOUT_get();
    const int ph = int(shootOut.goals[0]), pa = int(shootOut.goals[1]);
    // Keeps the goals of this match before sh and sa are raised for the shoot-out; otherwise its
    // extra goal would count twice in the totals below. With 1 goal from the first leg, 2 in this
    // match and a shoot-out won, a side is shown with 1 + 2 + 1 = 4.
    const int homeMatch = sh, awayMatch = sa;
    if (ph > pa) ++sh;
    if (pa > ph) ++sa;
    result.Field("winnerName").SetString(sa > sh ? sheet.teams[1].name : sheet.teams[0].name);
    result.Field("homeTeamScore")
        .SetInt(sheet.teams[0].firstLegGoals + homeMatch + (ph > pa ? 1 : 0));
    result.Field("awayTeamScore")
        .SetInt(sheet.teams[1].firstLegGoals + awayMatch + (pa > ph ? 1 : 0));
}

void GuiTournamentCmnGetCurrentDate(GuiResultHandle& result) {
    tnd::sync();
    // The game number carries the day of the game, so the date needs no fixture row.
    const GameDate date{Tournaments::GameNumber::dayOf(tnd::tournament().currentGame().gameNumber)};
    result.Field("gregorianDate").SetInt(date.day);
    int year = 0, month = 0, day = 0;
    date.toYMD(&year, &month, &day);
    result.Field("dateAsString")
        .SetString(SYSTEM::FormatWithStringAndTwoInts(
            tnd::text(tnd::kDateText), tnd::text(tnd::kFirstMonthText + month), day, year));
}

// Falls back to the group of the first fixture when no game is current, and to 0 when there are no
// fixtures at all.
int TOURN_getCurrentStageGroup() {
    Tournaments::Tournament& t = tnd::tournament();
    if (t.currentGame().groupId >= 0) return t.currentGame().groupId;
    const auto& fixtures = t.tables()->fixtures;
    return fixtures.empty() ? 0 : fixtures.front().rtsg;
}

// Names the kind of stage from its rows: a league if the first group's type is 1, a group stage if
// some group has more than 2 slots, a knockout otherwise. A stage without groups therefore counts
// as a knockout.
SYSTEM::STRING TOURN_getStageType(int stageGroupId) {
    const Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    const Tournaments::IdRange stage{stageGroupId, tnd::stageOf(stageGroupId).end};
    const std::vector<int> groups = tables.groupsIn(stage);
    if (!groups.empty() && tables.groups[size_t(groups[0])].tournamentType == 1)
        return "league_stage";
    for (int g : groups)
        if (tnd::countSlots(tables, Tournaments::groupSlots(tables.groups[size_t(g)].rtsg)) > 2)
            return "group_stage";
    return "ko_stage";
}

SYSTEM::STRING GuiGetCurrentStageType() {
    tnd::sync();
    return TOURN_getStageType(TOURN_getCurrentStageGroup());
}

void GuiGetUserTeamList(GuiResultHandle& result) {
    tnd::sync();
    int i = 0;
    for (const Tournaments::ManagerRow& m : tnd::tournament().tables()->managers) {
        // Managers without a team are skipped before the index moves on, so the reply has no gaps.
        if (m.teamId <= 0) continue;
        result.Field("id", i).SetInt(m.teamId);
        result.Field("name", i).SetString(LANG_getTeamName15(m.teamId));
        ++i;
    }
}

// Reads the first manager alone, which is enough because TOURN_setUserTournamentId gives all
// managers the same id. Without managers the result is 0.
int TOURN_getUserTournamentId() {
    const auto& managers = tnd::tournament().tables()->managers;
    return managers.empty() ? 0 : managers.front().rt;
}

void TOURN_setUserTournamentId(int tournamentId) {
    for (Tournaments::ManagerRow& m : tnd::tournament().tables()->managers)
        m.rt = tournamentId;
    tnd::commit();
}

// Called by the tournament when it has a winner, through the pointer set in GuiStartTournament or
// GuiTournamentReset. The end flag is set whoever won; the win flag is written either way, so that
// a 1 from an earlier tournament does not linger.
void TOURN_onTournamentWon(int teamId, int stageGroupId) {
    SettingsDatabase& s = tnd::settings();
    if (GuiIsUserTeam(teamId)) {
        s.SetInt("GUI/USER_WIN_TOURNAMENT", 1);
        const Tournaments::GroupRow* group = tnd::tournament().tables()->findGroup(stageGroupId);
        const int asset = group ? group->assetId : 0;
        const bool league = group && group->tournamentType != 0;
        // 48 bytes are enough: the longer prefix has 16 characters, an int at most 11 and the
        // terminator 1. A missing group row gives the key of cup 0, as both asset and league then
        // take their fallback values.
        char key[48];
        std::snprintf(key, sizeof key, league ? "ACCOMP/WINLEAGUE%d" : "ACCOMP/WINCUP%d", asset);
        CAREER_raiseAccomplishment(key);
    } else {
        s.SetInt("GUI/USER_WIN_TOURNAMENT", 0);
    }
    s.SetInt("GUI/TOURNAMNET_END", 1);
}

int TOURN_getTeamStreak(int) {
    return 0;
}

void TOURN_addContextFlags(uint32_t bits) {
    tnd::gContextFlags |= bits;
}

uint32_t TOURN_getContextFlags() {
    return tnd::gContextFlags;
}

void TOURN_resetContextFlags() {
    tnd::gContextFlags = 0;
}

// Codes outside 0 to 25 fall into class 3, negative ones included, and so does the code 33 that
// the roster gives the reserves.
int GUI_getPositionClass(int positionCode) {
    if (positionCode == 0) return 0;
    if (positionCode >= 1 && positionCode <= 8) return 1;
    if (positionCode >= 9 && positionCode <= 25) return 2;
    return 3;
}

// ---------------------------------------------------------------------------------------------
// Set-up and control

void GuiTournSetTournament(int tournamentId) {
    // Makes the given tournament the user's and schedules it anew, dropping the old fixtures.
    // Scores already in the fixtures are lost, so this belongs before the first game.
    tnd::sync();
    Tournaments::Tournament& t = tnd::tournament();
    Tournaments::TournamentTables& tables = *t.tables();
    tables.fixtures.clear();
    // The fixtures are new: no game of them was committed yet.
    for (Tournaments::ManagerRow& m : tables.managers)
        m.lastGameNumber = 0;
    TOURN_setUserTournamentId(tournamentId);
    // The flag is off only while the fixtures are generated, and it goes back on whether or not
    // the scheduler succeeded. A failure is reported, and the commit and the type still follow.
    t.searchFlag = false;
    const Tournaments::ScheduleResult scheduled = t.generateStageFixtures(tournamentId);
    t.searchFlag = true;
    if (!scheduled.ok)
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - tournament %08X cannot be scheduled: %s\n",
                      unsigned(tournamentId), scheduled.message.c_str());
    tnd::commit();
    tnd::settings().SetInt("TOURNAMENT/TYPE", 1);
}

void GuiStartVictorsLeague() {
    tnd::sync();
    int id = -1;
    for (const Tournaments::GroupRow& g : tnd::tournament().tables()->groups)
        if (g.assetId == tnd::kVictorsLeagueAsset) {
            // Clearing the low 20 bits turns the id of a group into the id of the tournament block
            // that holds it, the form GuiTournSetTournament takes.
            id = g.rtsg & int(0xFFF00000u);
            break;
        }
    if (id == -1) {
        // Without its rows there is nothing to play: no key is set, so that no screen goes on
        // as if the Victors League had started.
        tnd::alert("the game database has no Victors League; it is not started");
        return;
    }
    GuiTournSetTournament(id);
    SettingsDatabase& s = tnd::settings();
    // Has to come after GuiTournSetTournament, which writes 1 here. GuiStartTournament reads the 2
    // as a sign that the fixtures are already made and does not schedule them again.
    s.SetInt("TOURNAMENT/TYPE", 2);
    s.SetInt("OFFSIDE", 1);
    s.SetInt("INJURIES", 1);
    s.SetInt("BOOKINGS", 1);
}

void GuiStartTournament() {
    tnd::sync();
    GUI::setGameMode(1);
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    if (hooks.tournament)
        hooks.tournament();
    else
        tnd::alert("the game flow's tournament hooks are not installed");
    // The Victors League, type 2, was scheduled by GuiStartVictorsLeague. Any other type is
    // scheduled here from the id that the managers carry.
    if (tnd::settings().GetIntDefault("TOURNAMENT/TYPE", 0) != 2)
        GuiTournSetTournament(TOURN_getUserTournamentId());
    Tournaments::Tournament& t = tnd::tournament();
    // From here on, the tournament itself reports days that pass and a final win, so fatigue,
    // injuries and the end flags need no call from the screens.
    t.onDaysAdvanced = &TOURN_onDaysPassed;
    t.onTournamentWon = &TOURN_onTournamentWon;
}

void GuiTournamentQuit() {
    const GuiFlowHookSelectors& hooks = GUI_flowHookSelectors();
    if (hooks.resetToDefault)
        hooks.resetToDefault();
    else
        tnd::alert("the game flow's default hooks are not installed");
    GUI::setGameMode(0);
    tnd::settings().SetInt("TOURNAMENT/TYPE", 0);
    GAMEDB_resetCachedTables();
    // The tournament's rows went back to the file's: read them again rather than write the
    // quit tournament's over them.
    TOURNAMENT_reload();
    tnd::settings().SetInt("MAINMENU_RELOAD_ROSTERS", 1);
    // Replaces the last game with an empty one, so nothing of the quit tournament is shown
    // afterwards.
    GUI::getLastTournamentGame() = Tournaments::TournamentGame{};
}

// Clears the tournament and its fixtures and commits that at once. GuiTournamentGetCountries calls
// it too, so opening the choice of countries already discards a tournament under way.
void GuiTournamentReset() {
    tnd::sync();
    GUI::setGameMode(1);
    Tournaments::Tournament& t = tnd::tournament();
    t.clearAll();
    t.onTournamentWon = &TOURN_onTournamentWon;
    t.tables()->fixtures.clear();
    tnd::commit();
}

void GuiResetTournamentType() {
    tnd::settings().SetInt("TOURNAMENT/TYPE", 0);
}

// The tournament is over when no fixture is current and the last game has both its scores. A goal
// count of -1 marks a game without a result, which keeps a tournament that has not begun from
// counting as finished. Asking has an effect: a yes also sets the tournament type back to 0.
int GuiIsEndOfTournament() {
    tnd::sync();
    const Tournaments::Tournament& t = tnd::tournament();
    const Tournaments::TournamentGame& game = t.currentGame();
    if (t.HasCurrentFixture() || game.homeGoals == -1 || game.awayGoals == -1) return 0;
    tnd::settings().SetInt("TOURNAMENT/TYPE", 0);
    return 1;
}

bool GuiTournamentIsUserCreated() {
    tnd::sync();
    const int asset = tnd::tournament().currentGame().assetId;
    return GUI::getGameMode() == 1 && asset >= tnd::kUserAssetLeague &&
           asset <= tnd::kUserAssetLeagueKnockout;
}

namespace tournament_natives_detail {

// Counts how often n can be halved before it reaches 1: 20 goes to 10, 5, 2, 1 and gives 4, and 16
// gives 4 as well. Values of 1 or less give 0.
int floorLog2(int n) {
    int k = 0;
    while (n > 1) {
        n /= 2;
        ++k;
    }
    return k;
}

// Builds the user tournament of the kind; false (with the reason given) for options it cannot
// be built from.
bool buildUserTournament(const SYSTEM::STRING& kind, const GuiCommaList& o) {
    Tournament& t = tournament();
    // Item 0 is the name and item 1 the number of teams for all three kinds; the meaning of the
    // later items depends on the kind. A refusal comes before any name or setting is written, so
    // it leaves the earlier options alone.
    const int teams = o.intItem(1);
    if (teams > kMaxTournamentTeams) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - a tournament of %d teams is refused: at most %d take part\n", teams,
                      kMaxTournamentTeams);
        return false;
    }
    SettingsDatabase& s = settings();
    if (LANG_compareStrings(kind.c_str(), "league") == 0) {
        if (teams > Tournaments::FixtureScheduler::MAX_TEAMS) {
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - a league of %d teams is refused: at most %d play in one\n", teams,
                          Tournaments::FixtureScheduler::MAX_TEAMS);
            return false;
        }
        LANG_setLeagueName15(kUserAssetLeague, o.item(0));
        // A league is one stage with a single group of all its teams. Item 2 is the number of
        // games, which GuiGetTournamentOpt later reports as fixtures.
        t.createCustomTournament(1, teams, o.intItem(2), 1, 1, kUserAssetLeague);
        s.SetInt("OPTIONS/SUSPENSIONS", o.intItem(3));
        return true;
    }
    if (LANG_compareStrings(kind.c_str(), "knockout") == 0) {
        LANG_setLeagueName15(kUserAssetKnockout, o.item(0));
        // One stage for each halving of the field: 16 teams need 4 stages. Other numbers are
        // rounded down to a power of two, so 20 teams also give 4 stages. Fewer than 2 teams give
        // none.
        const int stages = teams >= 2 ? floorLog2(teams) : 0;
        // Pairs are groups of 2. Item 2, the legs of the earlier rounds, is passed twice because
        // there is no group stage to set apart; item 3 holds the legs of the final.
        t.createCustomTournament(stages, 2, o.intItem(2), o.intItem(2), o.intItem(3),
                                 kUserAssetKnockout);
        s.SetInt("TIEMODE", o.intItem(5));
        s.SetInt("OPTIONS/SUSPENSIONS", o.intItem(6));
        return true;
    }
    if (LANG_compareStrings(kind.c_str(), "leagueKnockout") == 0) {
        // Item 2 is the group size in this kind, which moves the numbers of games and legs to
        // items 3, 4 and 5. The lower bound of 2 also keeps the division below from dividing by
        // zero.
        const int groupSize = o.intItem(2);
        if (groupSize < 2 || groupSize > Tournaments::FixtureScheduler::MAX_TEAMS) {
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - groups of %d teams are refused: 2 to %d play in one\n", groupSize,
                          Tournaments::FixtureScheduler::MAX_TEAMS);
            return false;
        }
        s.SetInt("LEAGUEPLUSKNOCKOUT_TIEMODE", o.intItem(7));
        s.SetInt("OPTIONS/SUSPENSIONS", o.intItem(8));
        LANG_setLeagueName15(kUserAssetLeagueKnockout, o.item(0));
        const int groups = teams / groupSize;
        // The knockout stages that follow the groups. With 16 teams in groups of 4 there are 4
        // groups, so k is floorLog2(4) + 1 = 3, and 4 stages are built with the group stage. Fewer
        // teams than one group needs give no groups and k = 0.
        const int k = groups == 0 ? 0 : floorLog2(groups) + 1;
        t.createCustomTournament(k + 1, groupSize, o.intItem(3), o.intItem(4), o.intItem(5),
                                 kUserAssetLeagueKnockout);
        return true;
    }
    return false;
}

} // namespace tournament_natives_detail

void GuiSetTournamentOpt(SYSTEM::STRING kind, const GuiCommaList& options) {
    tnd::sync();
    Tournaments::Tournament& t = tnd::tournament();
    // The search flag is held off while the rows are built, as in GuiTournSetTournament, and goes
    // back on before the commit.
    t.searchFlag = false;
    tnd::buildUserTournament(kind, options);
    TOURN_setUserTournamentId(Tournaments::Tournament::CUSTOM_BASE);
    t.searchFlag = true;
    tnd::commit();
}

void GuiGetCurrentTournamentInfo(GuiResultHandle& result) {
    tnd::sync();
    const Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    const int id = TOURN_getUserTournamentId();
    const Tournaments::GroupRow* group = tnd::firstGroupIn(tables, tnd::blockOf(id));
    if (!group) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - tournament %08X has no rows\n", unsigned(id));
        return;
    }
    result.Field("tournamentName").SetString(LANG_getLeagueName15(group->assetId));
    // Here tournamentId carries the asset id, the same value as assetId below. The id of the
    // tournament's rows is not part of this reply.
    result.Field("tournamentId").SetInt(group->assetId);
    result.Field("country").SetInt(group->countryId);
    result.Field("assetId").SetInt(group->assetId);
}

void GuiSetCurrentTournamentModeVar() {
    tnd::sync();
    const Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    const Tournaments::GroupRow* group =
        tnd::firstGroupIn(tables, tnd::blockOf(TOURN_getUserTournamentId()));
    const int asset = group ? group->assetId : 0;
    SettingsDatabase& s = tnd::settings();
    // Mode 4 is the starting value, and it stays for tournaments that match none of the cases,
    // including one without rows, whose asset is 0.
    s.SetInt("CURRENT_GAME_MODE", 4);
    switch (asset) {
    case tnd::kVictorsLeagueAsset:
        // The same settings as in GuiStartVictorsLeague, but without scheduling, so the games of a
        // tournament under way are kept.
        s.SetInt("TOURNAMENT/TYPE", 2);
        s.SetInt("OFFSIDE", 1);
        s.SetInt("INJURIES", 1);
        s.SetInt("BOOKINGS", 1);
        s.SetInt("CURRENT_GAME_MODE", 5);
        break;
    case tnd::kUserAssetLeague:
        s.SetInt("CURRENT_GAME_MODE", 3);
        break;
    case tnd::kUserAssetKnockout:
        s.SetInt("CURRENT_GAME_MODE", 4);
        break;
    case tnd::kUserAssetLeagueKnockout:
        s.SetInt("CURRENT_GAME_MODE", 5);
        break;
    default:
        break;
    }
}

// The order matters. High fatigue is lowered first, so that recovery starts from the lower value.
// Injury days go down last, so a player whose injury ends within these days still counts as
// injured during the recovery and gains nothing from it.
void TOURN_onDaysPassed(int days) {
    TOURN_capHighFatigue();
    TOURN_recoverFatigue(days);
    TOURN_reduceInjuryDays(days);
}

void TOURN_capHighFatigue() {
    const DB::FieldGreaterEqual tired("fatigue", 90);
    // The remainder is 0 to 9, so a fatigue of 90 or more becomes a value from 81 to 90.
    for (const tnd::StatsRow& row : tnd::statsRows("fatigue", &tired))
        tnd::writeStat(row, "fatigue", 90 - (std::rand() & 0x7FFF) % 10);
}

namespace tournament_natives_detail {

// Every listed player that is not injured loses (8 + 2r) x days of fatigue, r drawn once.
void recoverFatigueOf(int days, const std::vector<int>* teamPlayers) {
    const uint32_t r = RAND_next() % 6;
    // With r from 0 to 5 a day is worth 8 to 18 points. For r = 3 and 2 days the recovery is 14 x
    // 2 = 28: a fatigue of 40 falls to 12, and one of 20 stops at 0.
    const int recovery = int(double(8 + 2 * r) * double(days));
    for (const StatsRow& row : statsRows("fatigue", nullptr)) {
        // A null list means all players, whereas an empty list matches nobody.
        if (teamPlayers &&
            std::find(teamPlayers->begin(), teamPlayers->end(), row.playerId) == teamPlayers->end())
            continue;
        // The injury is read again for each row because StatsRow carries only the field that was
        // asked for. The pointer needs no test: without a database statsRows returns no rows and
        // the loop body does not run.
        DB::Interface* db = GAMEDB_getInterface();
        DB::Query q = db->table("playerstats");
        q.where(DB::And(DB::FieldEquals("playerid", row.playerId),
                        DB::FieldEquals("teamid", row.teamId)));
        DB::ResultSet* rs = q.execute();
        q.release();
        const bool injured = rs && rs->count() > 0 && rs->row(0).getInt("injurydaysout") > 0;
        if (rs) rs->release();
        if (injured) continue;
        writeStat(row, "fatigue", clampFatigue(row.value - recovery));
    }
    // Lifts players that are now at 0 to a small value. It goes over the whole table, so players
    // of other teams at 0 are included even when one team alone has recovered.
    TOURN_refreshZeroFatigue();
}

// Returns an empty list without a database or for a team without links. Callers loop over it or
// search it, so an empty list simply has no effect.
std::vector<int> playersOf(int teamId) {
    std::vector<int> ids;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return ids;
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::FieldEquals("teamid", teamId));
    DB::ResultSet* rs = q.execute();
    q.release();
    if (!rs) return ids;
    for (int i = 0; i < rs->count(); ++i)
        ids.push_back(rs->row(i).getInt("playerid"));
    rs->release();
    return ids;
}

} // namespace tournament_natives_detail

void TOURN_recoverFatigue(int days) {
    tnd::recoverFatigueOf(days, nullptr);
}

void TOURN_recoverTeamFatigue(int days, int teamId) {
    const std::vector<int> players = tnd::playersOf(teamId);
    // The address is passed even when the list is empty, so a team without players recovers
    // nobody; a null pointer would mean everyone.
    tnd::recoverFatigueOf(days, &players);
}

void TOURN_refreshZeroFatigue() {
    const DB::FieldEquals rested("fatigue", 0);
    for (const tnd::StatsRow& row : tnd::statsRows("fatigue", &rested)) {
        // A signed remainder could give -1: the refreshed fatigue stays within 0-13.
        const int value = 6 + int32_t(RAND_next()) % 8;
        // The raw value runs from 6 - 7 = -1 to 6 + 7 = 13, and the clamp turns the -1 into 0.
        tnd::writeStat(row, "fatigue", tnd::clampFatigue(value));
    }
}

// Subtracts the days that passed and stops at 0: a player with 3 days left is fit after 5 days,
// not at -2. A row at 0 no longer matches the query.
void TOURN_reduceInjuryDays(int days) {
    const DB::FieldGreater injured("injurydaysout", 0);
    for (const tnd::StatsRow& row : tnd::statsRows("injurydaysout", &injured))
        tnd::writeStat(row, "injurydaysout", std::max(0, row.value - days));
}

// ---------------------------------------------------------------------------------------------
// Teams and the random draws

int TOURN_victorsLeaguePoolOfSlot(int slot) {
    // Searches the pools for the one that fills this slot, and gives -1 for a slot outside the
    // table.
    for (int p = 0; p < 12; ++p)
        for (int s : tnd::kPools[p].slots)
            if (s == slot) return p;
    return -1;
}

bool TOURN_victorsLeaguePoolHolds(int pool, int teamId) {
    if (pool < 0 || pool >= 12) return false;
    const tnd::Pool& p = tnd::kPools[pool];
    return std::find(p.first.begin(), p.first.end(), teamId) != p.first.end() ||
           std::find(p.third.begin(), p.third.end(), teamId) != p.third.end();
}

void TOURN_pickVictorsLeagueDraw(int out[kVictorsLeagueDrawSlots]) {
    // The pools are local, so each draw starts with all teams free, while the marks carry over
    // from slot to slot within one draw.
    tnd::TeamPool pools[12];
    for (int p = 0; p < 12; ++p)
        pools[p].fill(tnd::kPools[p]);
    for (int slot = 0; slot < kVictorsLeagueDrawSlots; ++slot)
        out[slot] = pools[TOURN_victorsLeaguePoolOfSlot(slot)].pick();
}

void GuiTournGetTournamentTeams(GuiResultHandle& result) {
    tnd::sync();
    // Comes before the reference to the tables is taken, because this native syncs on its own. It
    // also puts the tournament's own fields into the same reply.
    GuiGetCurrentTournamentInfo(result);
    Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    const Tournaments::IdRange block = tnd::blockOf(TOURN_getUserTournamentId());
    // Collects pointers to the places that take part, in table order. Slots at -1 are left out,
    // while other values below 1 stay in and are shown as open. The pointers hold only while no
    // slot is added or removed, so nothing below may resize the table.
    std::vector<Tournaments::SlotRow*> filled;
    for (Tournaments::SlotRow& s : tables.slots)
        if (block.contains(s.rtsgt) && s.teamId != -1) filled.push_back(&s);
    // For the Victors League this is more than a query: each call makes a new draw, overwrites the
    // teams in the slots and commits them.
    if (tnd::settings().GetIntDefault("TOURNAMENT/TYPE", 0) == 2) {
        int draw[kVictorsLeagueDrawSlots];
        TOURN_pickVictorsLeagueDraw(draw);
        if (filled.size() != size_t(kVictorsLeagueDrawSlots))
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - the Victors League has %d group-stage places, not %d\n",
                          int(filled.size()), kVictorsLeagueDrawSlots);
        // Bounded by both sizes, so a database with more or fewer places than the draw is filled
        // as far as the two overlap.
        for (size_t k = 0; k < filled.size() && k < size_t(kVictorsLeagueDrawSlots); ++k)
            filled[k]->teamId = draw[k];
        tnd::commit();
    }
    for (size_t i = 0; i < filled.size(); ++i) {
        const int index = int(i);
        const int team = filled[i]->teamId;
        result.Field("teamId", index).SetInt(team);
        if (team < 1) {
            result.Field("teamName", index).SetString(tnd::text(tnd::kOpenSlotText));
            result.Field("prestige", index).SetInt(0);
            result.Field("leagueId", index).SetInt(0);
            result.Field("leagueName", index).SetText("");
            result.Field("assetID", index).SetInt(0);
            continue;
        }
        const int league = tnd::teamLeague(team);
        result.Field("teamName", index).SetString(LANG_getTeamName15(team));
        result.Field("prestige", index).SetInt(tnd::teamStrength(team));
        result.Field("leagueId", index).SetInt(league >= 0 ? league : 13);
        result.Field("leagueName", index)
            .SetString(league >= 0 ? LANG_getLeagueName15(league) : tnd::text(tnd::kOpenSlotText));
        result.Field("assetID", index).SetInt(tnd::teamAssetId(team));
    }
}

// Puts the listed teams into the tournament's places in table order and gives their players fresh
// statistics. The list needs at least as many teams as there are places; extra ones are ignored.
void GuiTournSetTournamentTeams(const GuiCommaList& teamIds) {
    tnd::sync();
    DB::Interface* db = GAMEDB_getInterface();
    Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    const Tournaments::IdRange block = tnd::blockOf(TOURN_getUserTournamentId());
    std::vector<Tournaments::SlotRow*> filled;
    for (Tournaments::SlotRow& s : tables.slots)
        if (block.contains(s.rtsgt) && s.teamId != -1) filled.push_back(&s);
    if (teamIds.count() < int(filled.size())) {
        // Filling some places and leaving the rest would start a tournament with open slots.
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %d teams given for the tournament's %d places; nothing is changed\n",
                      teamIds.count(), int(filled.size()));
        return;
    }
    if (db) {
        DB::Query all = db->table("playerstats");
        // The query has no condition, so this empties the whole table, including players of teams
        // outside the tournament. It follows the count test above, so a refused list does not cost
        // any statistics.
        all.deleteRows();
        all.release();
    }
    const int playerSlot = db ? tnd::keySlotOf(db, "playerstats", "playerid") : -1;
    const int teamSlot = db ? tnd::keySlotOf(db, "playerstats", "teamid") : -1;
    for (size_t k = 0; k < filled.size(); ++k) {
        const int team = teamIds.intItem(int(k));
        filled[k]->teamId = team;
        // The places are filled even without a database or a usable key; the players' statistics
        // are then left out.
        if (!db || playerSlot < 0) continue;
        for (int player : tnd::playersOf(team)) {
            DB::RowKey key;
            key.set(playerSlot, "playerid", player);
            if (teamSlot >= 0) key.set(teamSlot, "teamid", team);
            // The starting values of every new row: form 50, fatigue 10 and morale 75. The player
            // id, and the team id where it belongs to the key, come from the key instead.
            DB::IntFieldValue form("form", 50), fatigue("fatigue", 10), morale("morale", 75);
            DB::RowInserter inserter = db->openWriter(key).insertInto("playerstats");
            if (!inserter.insert({&form, &fatigue, &morale}))
                PRINT_channel(PRINT_CHANNEL_ALERT,
                              "GUI - no room for the statistics of player %d of team %d\n", player,
                              team);
        }
    }
    tnd::commit();
}

void GuiSetTournamentUserTeams(const GuiCommaList& teamIds) {
    tnd::sync();
    auto& managers = tnd::tournament().tables()->managers;
    // The position in the list is the manager's id: item 0 goes to manager 0. Managers beyond the
    // end of the list keep their team.
    for (int i = 0; i < teamIds.count(); ++i)
        for (Tournaments::ManagerRow& m : managers)
            if (m.managerId == i) {
                m.teamId = teamIds.intItem(i);
                m.prevTeamId = -1;
            }
    tnd::commit();
}

// Draws teams to fill the chosen ones up to the wanted number, as close in strength to them as the
// table allows. The reply holds only the teams drawn, numbered from 0, not those already chosen.
void GuiTournamentGetRandomTeams(GuiResultHandle& result, const GuiCommaList& chosen, int wanted) {
    std::vector<int> held;
    int sum = 0;
    for (int i = 0; i < chosen.count(); ++i) {
        // Empty items are unfilled places in the list and count neither as teams nor towards the
        // mean.
        if (!*chosen.item(i)) continue;
        held.push_back(chosen.intItem(i));
        sum += tnd::teamStrength(held.back());
    }
    int low = 0, high = 10;
    // Begins with the mean strength alone, rounded down: chosen teams of 7 and 8 give 15 / 2 = 7.
    // With nobody chosen the band spans 0 to 10.
    if (!held.empty()) low = high = sum / int(held.size());
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::Query q = db->table("teams");
    DB::ResultSet* rs = q.execute();
    q.release();
    if (!rs) return;
    struct Candidate {
        int teamId, strength;
        bool eligible;
    };
    std::vector<Candidate> teams;
    int eligible = 0;
    for (int i = 0; i < rs->count(); ++i) {
        const int id = rs->row(i).getInt("teamid");
        // Teams of a level 5 league and those already chosen cannot be drawn. Counting the rest
        // beforehand is what lets the request be refused when too few are left.
        const bool ok = !GAMEDB_isTeamInLevel5League(id) &&
                        std::find(held.begin(), held.end(), id) == held.end();
        teams.push_back({id, tnd::teamStrength(id), ok});
        eligible += ok;
    }
    rs->release();
    // wanted is a total that includes the chosen teams: 3 chosen and 8 wanted means 5 draws. If
    // enough are chosen already, the next line returns with an empty reply.
    const int target = int(held.size()) + std::max(0, wanted - int(held.size()));
    if (wanted <= 0 || int(held.size()) >= wanted) return;
    if (eligible < wanted - int(held.size())) {
        // The draw could never end: refuse it rather than loop.
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %d random teams asked for, only %d can be drawn\n",
                      wanted - int(held.size()), eligible);
        return;
    }
    int drawn = 0;
    while (int(held.size()) < target) {
        for (int attempt = 0; attempt < 64 && int(held.size()) < target; ++attempt) {
            // The table cannot be empty here: at least one draw is needed and at least that many
            // teams are eligible, so the remainder has a divisor above zero.
            const Candidate& c = teams[RAND_next() % teams.size()];
            if (!c.eligible || c.strength < low || c.strength > high) continue;
            if (std::find(held.begin(), held.end(), c.teamId) != held.end()) continue;
            held.push_back(c.teamId);
            const int league = tnd::teamLeague(c.teamId);
            result.Field("teamName", drawn).SetString(LANG_getTeamName15(c.teamId));
            result.Field("prestige", drawn).SetInt(c.strength);
            result.Field("teamId", drawn).SetInt(c.teamId);
            result.Field("leagueId", drawn).SetInt(league);
            result.Field("leagueName", drawn).SetString(LANG_getLeagueName15(league));
            ++drawn;
        }
        // After 64 tries the band grows by one on both sides, so 7 to 7 becomes 6 to 8 and then 5
        // to 9. As it goes on widening, the eligible teams come into reach, which lets the loop
        // end.
        --low;
        ++high;
    }
}

// ---------------------------------------------------------------------------------------------
// Choice lists, standings and knockout fixtures

void GuiTournamentGetCountries(GuiResultHandle& result) {
    tnd::sync();
    // Clears the tournament under way before the choice is offered. The reset syncs by itself, so
    // the groups are read from the tables only afterwards.
    GuiTournamentReset();
    struct Country {
        int id;
        SYSTEM::STRING name;
    };
    std::vector<Country> countries;
    const int myLeague = tnd::settings().GetIntDefault("OPTIONS/MYLEAGUE", -1);
    int defaultCountry = 0;
    bool matched = false;
    for (const Tournaments::GroupRow& g : tnd::tournament().tables()->groups) {
        if (g.rtsg >= tnd::kInternationalRegions || g.countryId == 0) continue;
        if (g.assetId == myLeague) {
            // Noted before the duplicate test, so the default is found even when the country is
            // already in the list.
            defaultCountry = g.countryId;
            matched = true;
        }
        const bool listed = std::any_of(countries.begin(), countries.end(),
                                        [&](const Country& c) { return c.id == g.countryId; });
        // A country is named after the first of its groups in table order, through a text id
        // computed from the asset: asset 13 gives 13 x 10 + 10000005 = 10000135. After 64
        // countries no more are added.
        if (!listed && countries.size() < 64)
            countries.push_back({g.countryId, tnd::text(g.assetId * 10 + 10000005)});
    }
    std::stable_sort(countries.begin(), countries.end(), [](const Country& a, const Country& b) {
        return LANG_compareStrings(a.name.c_str(), b.name.c_str()) < 0;
    });
    if (matched) result.Field("defaultCountry").SetInt(defaultCountry);
    for (size_t i = 0; i < countries.size(); ++i) {
        result.Field("countryName", int(i)).SetString(countries[i].name);
        result.Field("countryId", int(i)).SetInt(countries[i].id);
    }
}

void GuiTournamentGetTournamentsForCountry(GuiResultHandle& result, int countryId) {
    tnd::sync();
    int previous = -1, k = 0;
    for (const Tournaments::GroupRow& g : tnd::tournament().tables()->groups) {
        if (g.assetId <= 0 || g.countryId != countryId || g.appearsInTournament != 1) continue;
        const int id = g.rtsg & int(0xFFF00000u);
        // A tournament has several groups but should be listed once. Comparing with the previous
        // id alone is enough only while the groups of one tournament stand next to each other in
        // the table.
        if (id == previous) continue;
        result.Field("rt", k).SetInt(id);
        result.Field("tournamentName", k).SetString(LANG_getLeagueName15(g.assetId));
        result.Field("tournamentId", k).SetInt(g.assetId);
        previous = id;
        ++k;
    }
}

void GuiGetTournamentStandings(GuiResultHandle& result) {
    tnd::sync();
    Tournaments::Tournament& t = tnd::tournament();
    const Tournaments::TournamentTables& tables = *t.tables();
    const int group = t.currentGame().groupId;
    if (group < 0) return;
    std::vector<int> rows = tables.slotsIn(Tournaments::groupSlots(group));
    // Highest ranking first. The stable sort leaves teams with equal ranking in table order, so
    // the list does not change between calls.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return tables.slots[size_t(a)].ranking() > tables.slots[size_t(b)].ranking();
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Tournaments::SlotRow& s = tables.slots[size_t(rows[i])];
        result.Field("userteam", int(i)).SetInt(GuiIsUserTeam(s.teamId) ? 1 : 0);
        result.Field("teamname", int(i)).SetString(LANG_getTeamName15(s.teamId));
        result.Field("standing", int(i)).SetInt(int(i) + 1);
        result.Field("points", int(i)).SetInt(s.points());
        // The whole name, for screens with room for it.
        result.Field("teamnamelong", int(i)).SetString(LANG_getTeamName(s.teamId));
    }
}

void GuiGetKoTournamentFixture(GuiResultHandle& result) {
    tnd::sync();
    Tournaments::Tournament& t = tnd::tournament();
    Tournaments::TournamentTables& tables = *t.tables();
    const int id = TOURN_getUserTournamentId();
    const int from = t.currentGame().gameNumber;
    int k = 0;
    for (const Tournaments::FixtureRow& f : tables.fixtures) {
        // A game already played is no longer to come (the current game once it is recorded,
        // the final after the tournament's end).
        if (f.gameNumber < from || (f.rtsg & int(0xFFF00000u)) != id || f.homeScore >= 0) continue;
        // Adding the slot number to the group's id gives the same result as the OR used by the
        // start native, because the slot bits of a group id are clear.
        const int home = tnd::slotTeam(tables, f.rtsg + f.home);
        const int away = tnd::slotTeam(tables, f.rtsg + f.away);
        // Undecided places end the list: later games wait on this one.
        if (home < 0 || away < 0) break;
        result.Field("homeisuser", k).SetInt(GuiIsUserTeam(home) ? 1 : 0);
        result.Field("awayisuser", k).SetInt(GuiIsUserTeam(away) ? 1 : 0);
        result.Field("fixture", k)
            .SetString(SYSTEM::FormatWithTwoStrings(tnd::text(tnd::kFixtureText),
                                                    LANG_getTeamShortName(home),
                                                    LANG_getTeamShortName(away)));
        ++k;
    }
}

// ---------------------------------------------------------------------------------------------
// The user tournament's options

namespace tournament_natives_detail {

// One tournament block of 0x100000 ids, the size that goes with the mask 0xFFF00000 used for
// tournament ids above.
const Tournaments::IdRange kUserBlock{Tournaments::Tournament::CUSTOM_BASE,
                                      Tournaments::Tournament::CUSTOM_BASE + 0x100000};

int userGroupCount() {
    return int(tournament().tables()->groupsIn(kUserBlock).size());
}

// Builds the options the way the screens send them, with the name in front, and goes through
// GuiSetTournamentOpt. That call syncs, replaces the user tournament and commits, so references to
// the tables must be taken after it.
void buildDefault(const char* kind, int asset, const char* options) {
    const std::string list = std::string(LANG_getLeagueName15(asset).c_str()) + "," + options;
    GuiSetTournamentOpt(kind, GuiCommaList(list.c_str()));
}

// "num_games_per_team" of the first user group, in table order, that passes the test; 0 when
// none does.
template <class Test> int firstGamesPerTeam(Test test) {
    for (const GroupRow& g : tournament().tables()->groups)
        if (g.rtsg >= kUserBlock.begin && test(g)) return g.numGamesPerTeam;
    return 0;
}

} // namespace tournament_natives_detail

void GuiGetTournamentOpt(GuiResultHandle& result, SYSTEM::STRING kind) {
    tnd::sync();
    const bool league = LANG_compareStrings(kind.c_str(), "league") == 0;
    const bool knockout = !league && LANG_compareStrings(kind.c_str(), "knockout") == 0;
    const bool leagueKnockout =
        !league && !knockout && LANG_compareStrings(kind.c_str(), "leagueKnockout") == 0;
    if (!league && !knockout && !leagueKnockout) return;
    if (league) {
        // A user league consists of exactly one group. Another count means that no league has been
        // built yet or that a different kind is there, so the default of 20 teams with 2 games is
        // built.
        if (tnd::userGroupCount() != 1)
            tnd::buildDefault("league", tnd::kUserAssetLeague, "20,2,1");
        const Tournaments::TournamentTables& tables = *tnd::tournament().tables();
        // findGroup is not a const function, hence the cast. The tables themselves are not const,
        // so the call is well defined.
        const Tournaments::GroupRow* group =
            const_cast<Tournaments::TournamentTables&>(tables).findGroup(
                Tournaments::Tournament::CUSTOM_BASE);
        result.Field("name").SetString(LANG_getLeagueName15(tnd::kUserAssetLeague));
        result.Field("fixtures").SetInt(group ? group->numGamesPerTeam : 0);
        result.Field("numberOfTeams").SetInt(tnd::countSlots(tables, tnd::kUserBlock));
        return;
    }
    const int asset = knockout ? tnd::kUserAssetKnockout : tnd::kUserAssetLeagueKnockout;
    const int least = knockout ? 2 : 3;
    // With 2 groups or fewer for a knockout, or 3 or fewer for the other kind, the block is taken
    // as not yet holding such a tournament, and the default is built. So this query can replace
    // the user's tournament.
    if (tnd::userGroupCount() <= least) {
        if (knockout)
            tnd::buildDefault("knockout", asset, "20,1,1,1,0,1");
        else
            tnd::buildDefault("leagueKnockout", asset, "16,4,2,1,1,1,0,1");
    }
    const Tournaments::TournamentTables& tables = *tnd::tournament().tables();
    std::vector<int> rows = tables.groupsIn(tnd::kUserBlock);
    if (rows.empty()) return; // the default could not be built; the reason was given
    // The final has index 0 and earlier stages have higher ones, so this order puts a group of the
    // opening stage first. Its index x and its id f are used below.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return tables.groups[size_t(a)].stageTournamentIndex >
               tables.groups[size_t(b)].stageTournamentIndex;
    });
    const Tournaments::GroupRow& first = tables.groups[size_t(rows[0])];
    const int f = first.rtsg, x = first.stageTournamentIndex;
    result.Field("name").SetString(LANG_getLeagueName15(asset));
    if (leagueKnockout)
        result.Field("groupSize").SetInt(tnd::countSlots(tables, Tournaments::groupSlots(f)));
    result.Field("legsFinal").SetInt(tnd::firstGamesPerTeam([](const Tournaments::GroupRow& g) {
        return g.stageTournamentIndex == 0;
    }));
    // Looks for a round that is not the final. For the league with knockout the opening stage x is
    // left out as well, since its games are reported as fixtures. A tournament without such a
    // round gives 0.
    result.Field("legs").SetInt(tnd::firstGamesPerTeam([&](const Tournaments::GroupRow& g) {
        return g.stageTournamentIndex != 0 && (knockout || g.stageTournamentIndex != x);
    }));
    // The group stage's own games, as the options list gives them.
    if (leagueKnockout) result.Field("fixtures").SetInt(first.numGamesPerTeam);
    // Counts the slots of the opening stage only, because teams that advance fill slots in later
    // stages too and would be counted again.
    result.Field("numberOfTeams").SetInt(tnd::countSlots(tables, tnd::stageOf(f)));
}

void TOURN_resetNativesForTests() {
    // Replaces the whole run, which frees a simulator that is still held and puts the debug
    // settings back to their defaults.
    tnd::gRun = tnd::SimRun{};
    tnd::gContextFlags = 0;
}
