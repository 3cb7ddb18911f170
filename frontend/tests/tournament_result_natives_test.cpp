// The tournament result screens and the career screens over a small tournament held in the
// tournament's tables, with a game database of a few players and a language database of the
// texts the screens fill in.
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "career/tournament/tests/tournament_fixture.h"
#include "frontend/native_table.h"
#include "frontend/natives/career_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/tournament_result_natives.h"
#include "frontend/natives/tournament_stage_queries.h"
#include "frontend/tests/default_databases.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "match/match_stats.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace tournament_result_test {

using namespace Tournaments;

// A league, a knockout cup and a two-legged tie, each a tournament of its own.
constexpr int kLeague = 0x00100000;
// Bits from 16 up to the tournament's own count the stage, bits 8 to 15 the group within it, and
// the low byte the slot. The second slot of the second semi-final is kCup | 1 << 16 | 1 << 8 | 1 =
// 0x00210101.
constexpr int kCup = 0x00200000;
constexpr int kTie = 0x00300000;
// Stage 0 adds no bits, so the quarter-finals and the tournament itself share one id. The index in
// these remarks is the round code stored in the group row, which does not follow the stage's
// position in the id.
constexpr int kQuarterFinals = kCup;        // stage 0, index 3
constexpr int kSemiFinals = kCup | 0x10000; // stage 1, index 2
constexpr int kFinal = kCup | 0x20000;      // stage 2, index 0

// The games here share this one day and differ only in their sequence. The date also reaches a
// reply, as "June 4, 2005".
const int kDay = dayFromYMD(2005, 6, 4);
int game(int sequence) {
    return GameNumber::make(kDay, sequence);
}

class TournamentScreens : public ::testing::Test {
  protected:
    // The order matters: the memory pool comes first, then the database files, and only then the
    // start that opens them from root_. A fatal failure here skips the test body, but GoogleTest
    // still calls TearDown.
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal. root_ takes its copy only once that has succeeded.
        char pattern[] = "/tmp/tournament_screens_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        writeMain(root_ + "/data/cmn/koru.db");
        writeSmall(root_ + "/data/cmn/meta.db", "stadiummodelmap", "id");
        writeSmall(root_ + "/data/cmn/Story.db", "storydata", "id");
        writeLanguage(root_ + "/data/cmn/fe/eng.db");
        ASSERT_TRUE(frontend_test::DefaultDatabases::StartIn(root_));
        TOURNAMENT_resetForTests();
        GUI_resetGameMode();
        TOURN_resetContextFlags();
    }
    // Tournament state goes before the databases are stopped, and the memory pool is reset last.
    // root_ is still empty when SetUp failed before making the directory, and then there is
    // nothing to delete.
    void TearDown() override {
        TOURNAMENT_resetForTests();
        GUI_resetGameMode();
        TOURN_resetContextFlags();
        frontend_test::DefaultDatabases::Stop();
        if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
        MEM_reset();
    }

    // The assertion returns from this helper only, so SetUp carries on after a failed write. The
    // failure is still recorded as fatal, which keeps the test body from running.
    static void write(Tools::DbWriter& w, const std::string& path) {
        std::string error;
        ASSERT_TRUE(w.write(path.c_str(), &error)) << error;
    }
    // One table with a single row of id 999. Stadium 12, which the weather test asks about,
    // therefore has no entry in stadiummodelmap.
    static void writeSmall(const std::string& path, const char* table, const char* field) {
        Tools::DbWriter w;
        w.table(table).addInt(field).addRow().set(field, 999);
        write(w, path);
    }
    // Team 5's squad: player 1 with a statistics row, player 2 without.
    static void writeMain(const std::string& path) {
        Tools::DbWriter w;
        auto& links = w.table("teamplayerlinks").addInt("teamid").addInt("playerid");
        // Packed fields are declared with their lowest and highest value, so values written below
        // must stay within them. The jersey numbers come out as 6 + id, that is 7 and 8.
        links.addPacked("jerseynumber", 0, 99);
        auto& players =
            w.table("players").addInt("playerid").addPacked("preferredposition1", 0, 31);
        auto& names = w.table("playerwrite").addInt("playerid").addString("firstname");
        names.addString("surname");
        auto& stats = w.table("playerstats").addInt("playerid");
        for (const char* f : {"manofmatch", "cleansheets", "totalyellowcards", "totalredcards",
                              "appearances", "goals"})
            stats.addPacked(f, 0, 1023);
        for (int id : {1, 2}) {
            links.addRow().set("teamid", 5).set("playerid", id).set("jerseynumber", 6 + id);
            players.addRow().set("playerid", id).set("preferredposition1", id == 1 ? 3 : 25);
            names.addRow()
                .set("playerid", id)
                .setText("firstname", "Ann")
                .setText("surname", id == 1 ? "Able" : "Baker");
        }
        // Only player 1 gets a row. Player 2 must have none, because the statistics test relies on
        // that to see zeros filled in.
        stats.addRow()
            .set("playerid", 1)
            .set("manofmatch", 2)
            .set("cleansheets", 4)
            .set("totalyellowcards", 3)
            .set("totalredcards", 1);
        write(w, path);
    }
    static void writeLanguage(const std::string& path) {
        Tools::DbWriter w;
        auto& t = w.table("language").addInt("textid").addString("string");
        // The numbers are the text ids the screens look up, and {0}, {1} and so on are filled by
        // the screen. The entry in the league band gives the name "Cup" that the tests expect for
        // the tournament.
        const std::map<int, std::string> texts = {
            {1033, "Group {0}"},
            {1040, "Round {0}"},
            {1041, "({0}-{1} pens)"},
            {1042, "TBD"},
            {1209, "{0} v {1}"},
            {2132, "{0} - {1}"},
            {2136, "Last 16"},
            {2137, "Quarters"},
            {2138, "Semis"},
            {2139, "Final"},
            {2206, "3rd place"},
            {5771, "Group stage"},
            {5776, "{0}-{1} agg"},
            {5573, "1st leg {0}"},
            {1888, "W{0} D{1} L{2}"},
            {1889, "{0} {1}-{2} v {3}"},
            {1086, "Won"},
            {1087, "Lost"},
            {1088, "Drawn"},
            {147, "{0} {1}, {2}"},
            {154, "June"},
            {1894, "1st {0}"},
            {1895, "2nd {0}"},
            {1896, "3rd {0}"},
            {1897, "4th {0}"},
            {LANG_LEAGUE_BAND + 10 * 401 + 2, "Cup"},
        };
        for (const auto& [id, text] : texts)
            t.addRow().set("textid", id).setText("string", text.c_str());
        // Ids in the team band lie 10 apart: offset 2 holds the long name and offset 1 the short
        // one. Team 4 gets "Team4" at LANG_TEAM_BAND + 42 and "T4" at LANG_TEAM_BAND + 41. Teams
        // above 40 have no name here.
        for (int team = 1; team <= 40; ++team) {
            const std::string n = "Team" + std::to_string(team);
            t.addRow().set("textid", LANG_TEAM_BAND + 10 * team + 2).setText("string", n.c_str());
            t.addRow()
                .set("textid", LANG_TEAM_BAND + 10 * team + 1)
                .setText("string", ("T" + std::to_string(team)).c_str());
        }
        write(w, path);
    }

    // Asks for the tables at each use instead of keeping a reference, since tests reset the
    // tournament halfway through.
    static TournamentTables& tables() { return *TOURNAMENT_tables(); }
    static std::string Call(const std::string& request) {
        return GUI::callNative(request.c_str()).c_str();
    }
    // The "&" on both sides makes a match cover whole pairs, so "rank1=2" is not found in
    // "rank1=20". The one appended to the reply lets its last pair match. A pair argument may hold
    // several pairs, which must then stand next to each other in that order.
    static bool Has(const std::string& reply, const std::string& pair) {
        return (reply + "&").find("&" + pair + "&") != std::string::npos;
    }
    // The index is the round: 0 the final, 2 the semi-finals, 3 the quarter-finals, and higher
    // values earlier rounds. League groups here are built with type 1 and the others with type 0;
    // legs is the number of games a pairing.
    static GroupRow group(int rtsg, int type, int index, int legs) {
        return TestSupport::groupRow(rtsg, type, index, legs);
    }
    // Goals follow from the record as if each win were 2-0, each draw 1-1 and each loss 0-2. One
    // of each gives 3 for and 3 against.
    static SlotRow slot(int rtsgt, int team, int wins = 0, int draws = 0, int losses = 0) {
        SlotRow s = TestSupport::slotRow(rtsgt, team);
        s.numWins = wins;
        s.numDraws = draws;
        s.numLosses = losses;
        s.numGoalsFor = 2 * wins + draws;
        s.numGoalsAgainst = draws + 2 * losses;
        return s;
    }
    // A fixture, played when given a score (its teams then those of its slots).
    static FixtureRow fixture(int number, int rtsg, int home, int away, int homeScore = -1,
                              int awayScore = -1, int homePens = 0, int awayPens = 0) {
        // home and away are slot numbers within the group, not team ids. The default score of -1
        // marks a game not yet played.
        FixtureRow f = TestSupport::fixtureRow(number, rtsg, home, away, 0);
        f.homeScore = homeScore;
        f.awayScore = awayScore;
        f.homePenalty = homePens;
        f.awayPenalty = awayPens;
        // A played game takes its team ids from the slots, and the lookup is dereferenced at once,
        // so the group's slots must be inserted before a fixture with a score.
        if (homeScore >= 0) {
            f.homeId = tables().findSlot(rtsg | home)->teamId;
            f.awayId = tables().findSlot(rtsg | away)->teamId;
        }
        return f;
    }
    // The user manages the team in the tournament; the game before `next` was the last played.
    static void manage(int team, int tournament, int next) {
        // Replaces the whole manager list, so there is one manager afterwards. next - 1 need not
        // be the number of a real game: it only has to lie below the wanted game and not below any
        // earlier one for advanceToNextGame to land on it.
        ManagerRow m;
        m.teamId = team;
        m.rt = tournament;
        m.lastGameNumber = next - 1;
        tables().managers = {m};
    }
    // The league: one group of 4, team 1 the user's, 2 games a pairing.
    static void buildLeague(int played) {
        // With played at 3 the points are 9, 4, 0 and 6 in slot order, so the ranking (teams 1, 4,
        // 2, 3) differs from the order of insertion and a table that skipped sorting would show.
        tables().insertGroup(group(kLeague, 1, 5, 2));
        tables().insertSlot(slot(kLeague | 0, 1, played, 0, 0));
        tables().insertSlot(slot(kLeague | 1, 2, 1, 1, 1));
        tables().insertSlot(slot(kLeague | 2, 3, 0, 0, 3));
        tables().insertSlot(slot(kLeague | 3, 4, 2, 0, 1));
    }
    // The cup: quarter-finals 1-8 drawn, semi-finals and final not yet.
    static void buildCup() {
        tables().insertGroup(group(kQuarterFinals, 0, 3, 1));
        // Shifts bind tighter than |, so the id reads stage | (g << 8) | slot. Group 3 pairs teams
        // 7 and 8 in game 4.
        for (int g = 0; g < 4; ++g) {
            tables().insertGroup(group(kQuarterFinals | g << 8, 0, 3, 1));
            tables().insertSlot(slot(kQuarterFinals | g << 8 | 0, 2 * g + 1));
            tables().insertSlot(slot(kQuarterFinals | g << 8 | 1, 2 * g + 2));
            tables().insertFixture(fixture(game(1 + g), kQuarterFinals | g << 8, 0, 1));
        }
        // The semi-finals already have their fixtures, games 10 and 11, but team -1 in both slots,
        // which is what an undrawn stage looks like.
        for (int g = 0; g < 2; ++g) {
            tables().insertGroup(group(kSemiFinals | g << 8, 0, 2, 1));
            tables().insertSlot(slot(kSemiFinals | g << 8 | 0, -1));
            tables().insertSlot(slot(kSemiFinals | g << 8 | 1, -1));
            tables().insertFixture(fixture(game(10 + g), kSemiFinals | g << 8, 0, 1));
        }
        // The final has teams 21 and 22 in its slots but no fixture; the shoot-out test adds one
        // as game 20.
        tables().insertGroup(group(kFinal, 0, 0, 1));
        tables().insertSlot(slot(kFinal | 0, 21));
        tables().insertSlot(slot(kFinal | 1, 22));
    }

    std::string root_;
};

// ---- League progress, groups, tables ----

TEST_F(TournamentScreens, LeagueProgressIsGamesPlayedOverGamesToPlay) {
    // Progress is 100 x played / (games x (teams - 1)), cut to a whole number: 1 game of 2 x 3
    // gives 100 / 6 = 16. Seven games of six would pass 100, and a one-team group would divide by
    // zero; both are stored as 0.
    const struct {
        int played, games, teams;
        int progress;
    } cases[] = {
        {3, 2, 4, 50}, // 3 / (2 x 3)
        {1, 2, 4, 16}, // truncated
        {3, 0, 4, 50}, // no games per team given: 2
        {7, 2, 4, 0},  // beyond the season: stored as 0
        {1, 2, 1, 0},  // a group of one team has nothing to play
    };
    for (const auto& c : cases) {
        TOURNAMENT_resetForTests();
        tables().insertGroup(group(kLeague, 1, 5, c.games));
        // Only the user's slot has games behind it, so a progress taken from another team's slot
        // would come out as 0.
        for (int t = 0; t < c.teams; ++t)
            tables().insertSlot(slot(kLeague | t, t + 1, t == 0 ? c.played : 0));
        manage(1, kLeague, game(1));
        // The native answers with an empty string and leaves its result in the settings database,
        // where the next check reads it.
        EXPECT_EQ(Call("GuiSetTournamentLeagueProgressVar"), "");
        EXPECT_EQ(SettingsDatabase::Instance().GetInt("TOURNAMENT_LEAGUE_PROGRESS"), c.progress)
            << c.played << " " << c.games << " " << c.teams;
    }
    // In a knockout the stored value is 100, although the user's team has played nothing.
    TOURNAMENT_resetForTests();
    buildCup();
    manage(1, kCup, game(1));
    Call("GuiSetTournamentLeagueProgressVar");
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("TOURNAMENT_LEAGUE_PROGRESS"), 100);
}

TEST_F(TournamentScreens, AGroupStageListsItsGroupsByLetterAndAKnockoutStageItself) {
    const int stage = 0x00400000;
    // Eight groups of four hold teams 1 to 32: slot s of group g gets 4 * g + s + 1, so the last
    // slot of the last group is team 32.
    for (int g = 0; g < 8; ++g) {
        tables().insertGroup(group(stage | g << 8, 0, 5, 1));
        for (int s = 0; s < 4; ++s)
            tables().insertSlot(slot(stage | g << 8 | s, 4 * g + s + 1));
        tables().insertFixture(fixture(game(1 + g), stage | g << 8, 0, 1));
    }
    manage(1, stage, game(1));
    // An id of -1 stands for the current stage, which exists only once a current game has been
    // picked.
    GUI::getTournament()->advanceToNextGame();
    const std::string groups = Call("GuiGetTournamentGroups?id=-1");
    EXPECT_TRUE(Has(groups, "tournamentName=Cup")) << groups;
    for (int g = 0; g < 8; ++g) {
        const std::string i = std::to_string(g);
        EXPECT_TRUE(Has(groups, "groupid" + i + "=" + std::to_string(stage | g << 8))) << groups;
        EXPECT_TRUE(Has(groups, "groupname" + i + "=Group " + char('A' + g))) << groups;
    }
    EXPECT_TRUE(Has(groups, "arr_names=groupid,groupname&arr_nelements=8,8")) << groups;
    // The user's group of the current stage: team 1 sits in the first.
    EXPECT_EQ(Call("GuiGetUserTournamentGroup?id=-1"), std::to_string(stage));
    // A given id comes straight back, even one like 77 that matches no group in the tables.
    EXPECT_EQ(Call("GuiGetUserTournamentGroup?id=77"), "77");

    TOURNAMENT_resetForTests();
    buildCup();
    manage(1, kCup, game(1));
    GUI::getTournament()->advanceToNextGame();
    const std::string cup = Call("GuiGetTournamentGroups?id=-1");
    EXPECT_TRUE(Has(cup, "groupid0=" + std::to_string(kQuarterFinals))) << cup;
    // The quarter-finals consist of four groups, yet the reply has a single entry carrying the
    // stage's own id.
    EXPECT_EQ(cup.find("groupid1"), std::string::npos) << cup;
}

TEST_F(TournamentScreens, TheTableRanksTheGroupWithItsColumns) {
    buildLeague(3);
    manage(1, kLeague, game(1));
    const std::string table = Call("GuiGetTournamentTable?id=" + std::to_string(kLeague));
    EXPECT_TRUE(Has(table, "numColumns=13&numRows=4")) << table;
    // The headings are text references ("$" and the id) that the UI resolves.
    EXPECT_TRUE(Has(table, "colNames= ,%245562,%241034,%241085,%241086,%241088,%241087,%241089,"
                           "%241090,%241091,%241077,%241071,%241069"))
        << table;
    // 9 points, 6, 4, 0.
    for (const auto& [i, team, points, played] : std::vector<std::tuple<int, int, int, int>>{
             {0, 1, 9, 3}, {1, 4, 6, 3}, {2, 2, 4, 3}, {3, 3, 0, 3}}) {
        // Each tuple is row, team, points and games played. Points are 3 a win and 1 a draw, so
        // team 2 with one of each has 4, and games played is the sum of wins, draws and losses.
        const std::string k = std::to_string(i);
        EXPECT_TRUE(Has(table, "teamid" + k + "=" + std::to_string(team))) << table;
        EXPECT_TRUE(Has(table, "rank" + k + "=" + std::to_string(i + 1))) << table;
        EXPECT_TRUE(Has(table, "_num_points" + k + "=" + std::to_string(points))) << table;
        EXPECT_TRUE(Has(table, "_totalgamesplayed" + k + "=" + std::to_string(played))) << table;
    }
    EXPECT_TRUE(Has(table, "isUser0=1")) << table;
    EXPECT_TRUE(Has(table, "isUser1=0")) << table;
    // A plain search instead of Has, so further column names may follow num_yellow_cards without
    // failing the check.
    EXPECT_NE(table.find("arr_names=attribs,teamid,rank,teamname,isUser,_totalgamesplayed,"
                         "num_wins,num_draws,num_losses,_num_points,num_goals_for,"
                         "num_goals_against,num_clean_sheets,num_red_cards,num_yellow_cards"),
              std::string::npos)
        << table;

    // A knockout stage's table covers the whole stage; its teams in a group show unfilled too.
    TOURNAMENT_resetForTests();
    // No manager is set after this reset, so both requests must work from the id alone. Four
    // groups of two slots make the 8 rows.
    buildCup();
    EXPECT_TRUE(Has(Call("GuiGetTournamentTable?id=" + std::to_string(kQuarterFinals)),
                    "numColumns=13&numRows=8"));
    const std::string semis = Call("GuiGetTeamsInGroup?id=" + std::to_string(kSemiFinals));
    // The key is "teamname15" followed by the row number, hence teamname150 and teamname151. Team
    // -1 takes its name from the "TBD" text.
    EXPECT_TRUE(Has(semis, "teamid0=-1&teamname150=TBD&teamid1=-1&teamname151=TBD")) << semis;
}

// ---- The draw ----

TEST_F(TournamentScreens, TheSeededDrawKeepsLeaguesApartAndKeepsEveryTeam) {
    // 8 leagues of 4 teams: a league's teams go to 4 different groups while groups are open to
    // them; every team comes back once, group by group.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // A fixed seed makes the draw repeatable, and the seed in the failure message tells which
        // one to run again.
        std::srand(seed);
        std::vector<int> teams, leagues;
        for (int t = 0; t < 32; ++t) {
            teams.push_back(t + 1);
            // Four teams in a row share a league, from 10 to 17: team 6 has t = 5 and so league
            // 11.
            leagues.push_back(10 + t / 4);
        }
        // The two vectors run in parallel and are reordered in place. An entry moved in one must
        // move in the other, which the loop after the sorting checks by working out the league
        // from the team number.
        TOURN_seededGroupDraw(&teams, &leagues);
        ASSERT_EQ(teams.size(), 32u);
        std::vector<int> sorted = teams;
        std::sort(sorted.begin(), sorted.end());
        for (int t = 0; t < 32; ++t)
            ASSERT_EQ(sorted[size_t(t)], t + 1) << "seed " << seed;
        for (size_t i = 0; i < 32; ++i)
            ASSERT_EQ(leagues[i], 10 + (teams[i] - 1) / 4) << "the league travels with its team";
        // The first league drawn meets only open groups: its 4 teams in 4 groups.
        std::set<size_t> groupsOfFirst;
        // Groups are runs of four positions in the result, so i / 4 is the group. Only league 10
        // is tested, because leagues drawn later may find too few groups still open.
        for (size_t i = 0; i < 32; ++i)
            if (leagues[i] == 10) groupsOfFirst.insert(i / 4);
        EXPECT_EQ(groupsOfFirst.size(), 4u) << "seed " << seed;
    }
}

TEST_F(TournamentScreens, TheSeededDrawNeverDropsTeamsWhereTheLeagueRuleCannotHold) {
    const struct {
        int count;
        std::vector<int> leagueOf; // by team index modulo its size
    } cases[] = {
        {12, {30}},                 // one league in every group: the rule cannot hold
        {30, {31, 32, 33}},         // not a multiple of 4
        {40, {40, 41, 42, 43, 44}}, // more than 8 groups
        {8, {76}},                  // league 76 may share a group
        {6, {280}},                 // the special teams below
    };
    for (const auto& c : cases) {
        std::srand(7);
        std::vector<int> teams, leagues;
        for (int t = 0; t < c.count; ++t) {
            // The league list repeats over the teams: with three leagues, the team at index 4
            // takes entry 4 % 3 = 1, which is 32.
            teams.push_back(t + 1);
            leagues.push_back(c.leagueOf[size_t(t) % c.leagueOf.size()]);
        }
        if (c.leagueOf[0] == 280) teams = {280, 1884, 101047, 101059, 5, 6};
        // The copy has to be taken after the special teams are put in and before the draw reorders
        // them. Both sides are then sorted, so the comparison ignores order but notices a lost or
        // doubled team.
        std::vector<int> before = teams;
        TOURN_seededGroupDraw(&teams, &leagues);
        std::sort(before.begin(), before.end());
        std::vector<int> after = teams;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << c.count << " teams";
        if (c.leagueOf[0] == 280) {
            for (size_t i = 0; i < teams.size(); ++i) {
                // The bound picks out the four special teams and leaves 5 and 6 alone. They went
                // in with league 280 and must come out with 76.
                if (teams[i] >= 280) {
                    EXPECT_EQ(leagues[i], 76) << teams[i];
                }
            }
        }
    }
}

TEST_F(TournamentScreens, RandomisingTheFirstStageRedistributesItsTeams) {
    for (int type : {0, 2}) {
        TOURNAMENT_resetForTests();
        SettingsDatabase::Instance().SetInt("TOURNAMENT/TYPE", type);
        const int stage = 0x00500000;
        for (int g = 0; g < 2; ++g) {
            tables().insertGroup(group(stage | g << 8, 0, 5, 1));
            for (int s = 0; s < 4; ++s) {
                tables().insertSlot(slot(stage | g << 8 | s, 4 * g + s + 1));
                // Each group's four teams belong to leagues 50 to 53, so each league has one team
                // in either group before the draw.
                tables().leagueLinks.push_back({4 * g + s + 1, 50 + s});
            }
        }
        // Added last and with the highest slot id, so it is the final row that the check on
        // teams.back() looks at.
        tables().insertSlot(slot(stage | 1 << 8 | 4, -1)); // an empty slot stays empty
        manage(1, stage, game(1));
        std::srand(3);
        EXPECT_EQ(Call("GuiRandomizeTeamsInFirstStage"), "");
        std::vector<int> teams;
        for (const SlotRow& s : tables().slots)
            teams.push_back(s.teamId);
        EXPECT_EQ(teams.back(), -1);
        teams.pop_back();
        // Sorting means the test proves that no team is lost or doubled, not that the order has
        // changed.
        std::sort(teams.begin(), teams.end());
        EXPECT_EQ(teams, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << type;
    }
}

TEST_F(TournamentScreens, APlayerWithoutStatisticsShowsZeros) {
    const std::string stats = Call("GuiGetPlayerStats?team=5");
    EXPECT_TRUE(Has(stats, "numColumns=8&numRows=2")) << stats;
    // "%24" is the escaped "$", so the position 3 written for this player arrives as the text
    // reference $603. The first name is cut to its initial.
    EXPECT_TRUE(Has(stats, "playerid0=1&pos0=%24603&jerseynumber0=7&playername0=A. Able")) << stats;
    EXPECT_TRUE(Has(stats, "totalyellowcards0=3&totalredcards0=1&manofmatch0=2&cleansheets0=4"))
        << stats;
    EXPECT_TRUE(Has(stats, "totalyellowcards1=0&totalredcards1=0&manofmatch1=0&cleansheets1=0"))
        << stats;
    // A team without player links still gets the column count, with no rows.
    EXPECT_TRUE(Has(Call("GuiGetPlayerStats?team=99"), "numColumns=8&numRows=0"));
}

// ---- Career ----

TEST_F(TournamentScreens, ALeagueRecordOfTwentyWinsAndAtMostThreeLossesIsNews) {
    // The cases sit on both sides of each limit: 19 wins is one too few and 4 losses one too many.
    const struct {
        int wins, losses;
        bool flag;
    } cases[] = {{20, 3, true}, {19, 3, false}, {20, 4, false}, {25, 0, true}};
    for (const auto& c : cases) {
        TOURNAMENT_resetForTests();
        // The flags outlive a call, so without this reset the bit set by the first case would
        // still be there for the second.
        TOURN_resetContextFlags();
        tables().insertGroup(group(kLeague, 1, 5, 2));
        // The user's team stands in the second slot, so a record taken from the first one would
        // read 10 wins and fail.
        tables().insertSlot(slot(kLeague | 0, 2, 10, 0, 0));
        tables().insertSlot(slot(kLeague | 1, 1, c.wins, 2, c.losses));
        manage(1, kLeague, game(1));
        // Asking for the previous game's info is also what sets the context flag, so this call
        // must come before the flags are read.
        const std::string info = Call("GuiCareerGetPrevGameInfo");
        EXPECT_EQ(TOURN_getContextFlags() & 0x20000u, c.flag ? 0x20000u : 0u)
            << c.wins << " " << c.losses;
        // Before any game the last game record is empty: no last match.
        EXPECT_TRUE(Has(info, "lastMatch=&record=W" + std::to_string(c.wins) + " D2 L" +
                                  std::to_string(c.losses)))
            << info;
    }
    EXPECT_EQ(Call("GuiCareerGetTeamId"), "1");
    tables().managers.clear();
    EXPECT_EQ(Call("GuiCareerGetTeamId"), "0");
}

TEST_F(TournamentScreens, TheLastMatchIsToldFromTheUsersSide) {
    buildLeague(3);
    // Slot 1 is at home and slot 0 away, which makes team 2 the host of the user's team 1.
    tables().insertFixture(fixture(game(1), kLeague, 1, 0));
    manage(1, kLeague, game(1));
    Tournament& t = *GUI::getTournament();
    t.advanceToNextGame();
    t.setScore(1, 2); // the user's team (away) won 2-1
    t.setPenaltyScore(0, 0);
    // The order counts: the game must be current before it can be scored, and scored before it is
    // recorded, because the info request reads the record. The score 1-2 is then told as "Won
    // 2-1", with the user's goals first.
    GUI::recordLastTournamentGame();
    const std::string info = Call("GuiCareerGetPrevGameInfo");
    EXPECT_TRUE(Has(info, "lastMatch=Won 2-1 v T2")) << info;
    EXPECT_EQ(info.find("penaltyScore"), std::string::npos) << info;
}

TEST_F(TournamentScreens, WeatherNeedsAnOvercastModelOrAnUnlockedStadium) {
    // Stadium 12 is locked and has no model row, so both settings must stay 0 on each of the 40
    // seeds and not just on a lucky one.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        Call("GuiCareerSetRandomWeather?stadium=12");
        ASSERT_EQ(SettingsDatabase::Instance().GetInt("LIGHTING"), 0) << seed;
        ASSERT_EQ(SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER"), 0) << seed;
    }
    // Unlocked, without an overcast model: night on an odd draw, and then some rain.
    SettingsDatabase::Instance().SetInt("UNLOCK/STAD12", 1);
    std::set<int> lighting;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        Call("GuiCareerSetRandomWeather?stadium=12");
        lighting.insert(SettingsDatabase::Instance().GetInt("LIGHTING"));
    }
    // Over the 40 seeds both outcomes have to turn up, and no third value. The rain setting is not
    // checked here.
    EXPECT_EQ(lighting, (std::set<int>{0, 2}));
}

TEST_F(TournamentScreens, TheCurrentGameIsDescribedOnlyWhileThereIsOne) {
    EXPECT_EQ(Call("GuiCareerGetCurrentGameInfo"), "");
    buildLeague(3);
    // Slot 3 holds team 4, so the user's team 1 is the away side.
    tables().insertFixture(fixture(game(1), kLeague, 3, 0));
    manage(1, kLeague, game(1));
    GUI::getTournament()->advanceToNextGame();
    EXPECT_EQ(Call("GuiCareerAreGamesLeftInSeason"), "1");
    EXPECT_EQ(Call("GuiCareerNeedsScheduling"), "0");
    const std::string info = Call("GuiCareerGetCurrentGameInfo");
    EXPECT_TRUE(Has(info, "homeName=T4&awayName=T1&homeNameLong=Team4&awayNameLong=Team1&"
                          "homeId=4&awayId=1"))
        << info;
    EXPECT_TRUE(Has(info, "dateAsString=June 4, 2005")) << info;
    // Team 1 leads on 9 points, team 4 second on 6.
    EXPECT_TRUE(Has(info, "homeRecord=2nd 6")) << info;
    // The records combine the place in the table with the points: 3 wins give 9 and 2 wins give 6.
    EXPECT_TRUE(Has(info, "awayRecord=1st 9")) << info;
    EXPECT_TRUE(Has(info, "tournament=Cup")) << info;
}

// ---- Knockout stages ----

// The fixture's own shoot-out is told by its penalty text and side; the last match's shoot-out
// adds nothing to the listed scores.
TEST_F(TournamentScreens, AFinalWonOnPenaltiesShowsTheShootOut) {
    SettingsDatabase::Instance().SetInt("TIEMODE", 0);
    // These global match statistics say 5-4 on purpose, unlike the fixture's own 3-4, so a screen
    // that used them would show the wrong shoot-out.
    AI::STATS_get().shootOutGoals[0] = 5;
    AI::STATS_get().shootOutGoals[1] = 4;
    buildCup();
    tables().insertFixture(fixture(game(20), kFinal, 0, 1, 1, 1, 3, 4));
    manage(1, kCup, game(21));
    const std::string fixtures = Call("GuiGetKnockoutFixtures?stage=0&id=" + std::to_string(kCup));
    // The requested stage is the round index, where 0 is the final and 2 the semi-finals. It is
    // not the stage's position in the id, which for the final is 2.
    EXPECT_TRUE(Has(fixtures, "cupName=Cup&hasLoserFinal=0&numStages=4&stage=0&stageName=Final"))
        << fixtures;
    EXPECT_TRUE(Has(fixtures, "homeid0=21&awayid0=22")) << fixtures;
    // A side of 0 is home, 1 away and -1 undecided. The shoot-out ended 3-4, so the away team has
    // side 1, and a single game leaves the aggregate empty.
    EXPECT_TRUE(Has(fixtures, "homescore0=1&awayscore0=1&penaltyKickScore0=(3-4 pens)&"
                              "penaltyKickSide0=1&aggregateScore0=&aggregateSide0=-1"))
        << fixtures;
    const std::string lines =
        Call("GuiGetKnockoutFixtureTextList?stage=0&id=" + std::to_string(kCup));
    EXPECT_TRUE(Has(lines, "homescore0=1&awayscore0=1&fixtureTextList0=T21 1 - T22 1 (3-4 pens)"))
        << lines;
    // TearDown does not clear the match statistics, so they are reset here to keep them out of
    // later tests. The checks above are EXPECTs, which never return early, so this line is
    // reached.
    AI::STATS_reset();
}

TEST_F(TournamentScreens, ASecondLegLevelOnAggregateGoesToAwayGoals) {
    tables().insertGroup(group(kTie, 0, 0, 2));
    tables().insertSlot(slot(kTie | 0, 31));
    tables().insertSlot(slot(kTie | 1, 32));
    tables().insertFixture(fixture(game(1), kTie, 0, 1, 1, 0)); // team 31 won 1-0 at home
    // The second leg swaps the slots, so its home team is 32. The totals are 1 + 1 for team 31 and
    // 0 + 2 for team 32, level at 2-2.
    tables().insertFixture(fixture(game(2), kTie, 1, 0, 2, 1)); // team 32 won 2-1 at home
    manage(1, kTie, game(3));
    const std::string fixtures = Call("GuiGetKnockoutFixtures?stage=0&id=" + std::to_string(kTie));
    EXPECT_TRUE(Has(fixtures, "penaltyKickSide0=-1&aggregateScore0=&aggregateSide0=-1"))
        << fixtures;
    // Team 31 scored once away and team 32 not at all, so team 31 goes through. It is the away
    // team of this second leg, hence side 1. The first leg carries no aggregate.
    EXPECT_TRUE(Has(fixtures, "penaltyKickSide1=-1&aggregateScore1=2-2 agg&aggregateSide1=1"))
        << fixtures;
}

TEST_F(TournamentScreens, AStageNotDrawnYetShowsPlaceholders) {
    buildCup();
    manage(1, kCup, game(1));
    const std::string lines =
        Call("GuiGetKnockoutFixtureTextList?stage=2&id=" + std::to_string(kCup));
    EXPECT_TRUE(Has(lines, "stage=2&stageName=Semis")) << lines;
    // The semi-final fixtures exist, but their slots hold team -1, so names fall back to "TBD" and
    // the scores stay at -1.
    EXPECT_TRUE(Has(lines, "homeid0=-1&awayid0=-1&homeisuser0=0&awayisuser0=0&homescore0=-1&"
                           "awayscore0=-1&fixtureTextList0=TBD v TBD"))
        << lines;
    const std::string fixtures = Call("GuiGetKnockoutFixtures?stage=2&id=" + std::to_string(kCup));
    EXPECT_TRUE(Has(fixtures, "homenamelong0=TBD&awaynamelong0=TBD&homeName50=TBD&awayName50=TBD"))
        << fixtures;
    EXPECT_TRUE(Has(fixtures, "penaltyKickScore1=&aggregateScore1=&penaltyKickSide1=-1&"
                              "aggregateSide1=-1"))
        << fixtures;
}

TEST_F(TournamentScreens, WithoutArgumentsTheListsShowTheCurrentStageOrElseTheFirst) {
    buildCup();
    manage(1, kCup, game(1));
    // No current game: the first stage (the quarter-finals), "stage" as passed.
    std::string lines = Call("GuiGetKnockoutFixtureTextList?stage=-1&id=-1");
    // The reply repeats the -1 it was given, while the name and the teams show which stage was
    // really used.
    EXPECT_TRUE(Has(lines, "stage=-1&stageName=Quarters")) << lines;
    EXPECT_TRUE(Has(lines, "homeid0=1&awayid0=2")) << lines;
    // The current game a semi-final: its stage.
    tables().managers[0].lastGameNumber = game(10) - 1;
    // With the last game number just below game 10, the next game is the first semi-final, even
    // though the quarter-finals have no scores.
    GUI::getTournament()->advanceToNextGame();
    lines = Call("GuiGetKnockoutFixtureTextList?stage=-1&id=-1");
    EXPECT_TRUE(Has(lines, "stage=-1&stageName=Semis")) << lines;
    EXPECT_EQ(Call("GuiGetNumKnockoutStages"), "3");
}

TEST_F(TournamentScreens, StagesBeyondTheQuarterFinalsAreNamedByRound) {
    const int cup = 0x00600000;
    // The round index falls as the stage rises: stages 0 to 4 get indexes 6, 5, 4, 3 and 2.
    for (int s = 0; s < 5; ++s)
        tables().insertGroup(group(cup | s << 16, 0, 6 - s, 1));
    for (int s = 0; s < 5; ++s)
        tables().insertSlot(slot(cup | s << 16 | 0, 1));
    // Indexes above 3 are named by the stage's position, counted from 0. In the last case -1 is
    // passed, and the name comes from the index 2 stored with that stage's group.
    const struct {
        int stage, index;
        const char* name;
    } cases[] = {{cup, 6, "Round 0"},
                 {cup | 1 << 16, 5, "Round 1"},
                 {cup | 2 << 16, 4, "Round 2"},
                 {cup | 3 << 16, 3, "Quarters"},
                 {cup | 4 << 16, -1, "Semis"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(TOURN_getStageName(c.stage, c.index).c_str()), c.name) << c.index;
    // Index 5 was "Round 1" in the cup; a stage of type 1 with three teams gives "Group stage" for
    // the same index.
    tables().insertGroup(group(kLeague, 1, 5, 2));
    tables().insertSlot(slot(kLeague, 1));
    tables().insertSlot(slot(kLeague | 1, 2));
    tables().insertSlot(slot(kLeague | 2, 3));
    EXPECT_EQ(std::string(TOURN_getStageName(kLeague, 5).c_str()), "Group stage");
}

TEST_F(TournamentScreens, TheGameResultsListTheGamesSinceTheLastVisit) {
    buildCup();
    // The scores are written into rows that buildCup made as unplayed, so games 1 and 2 count as
    // finished without being played through the tournament.
    tables().findFixture(game(1))->homeScore = 2;
    tables().findFixture(game(1))->awayScore = 0;
    tables().findFixture(game(2))->homeScore = 1;
    tables().findFixture(game(2))->awayScore = 1;
    tables().findFixture(game(2))->homePenalty = 5;
    tables().findFixture(game(2))->awayPenalty = 4;
    manage(1, kCup, game(1));
    Tournament& t = *GUI::getTournament();
    t.advanceToNextGame();
    GUI::recordLastTournamentGame(); // the previous visit: before game 1
    // Moves the manager past game 1, so that the second record is made with game 2 as the current
    // game. The results depend on having both records, the earlier visit and this one.
    tables().managers[0].lastGameNumber = game(2) - 1;
    t.advanceToNextGame();
    GUI::recordLastTournamentGame();
    const std::string results = Call("GuiTournamentCmnGetGameResults");
    EXPECT_TRUE(Has(results, "userTeamId=1")) << results;
    EXPECT_TRUE(Has(results, "homeTeamId0=3&homeTeamName0=Team3&homeTeamScore0=1&awayTeamId0=4&"
                             "awayTeamName0=Team4&awayTeamScore0=1"))
        << results;
    EXPECT_TRUE(Has(results, "penaltyKickScore0=(5-4 pens)")) << results;
    // Only the game between teams 3 and 4 is listed. Game 1, the user's own, does not appear.
    EXPECT_EQ(results.find("homeTeamId1"), std::string::npos) << results;
}

} // namespace tournament_result_test
