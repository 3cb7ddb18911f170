// The team sheet filled from the database for two teams, its ratings and the match report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "gamedb/tests/world_fixture.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <set>
#include <vector>

namespace {

// Each test gets a new fixture object and with it freshly written databases, so a test may update
// rows without disturbing the next one.
class TeamSheetFill : public ::testing::Test {
  public:
    void SetUp() override {
        TEAMSHEET_resetForTests();
        GAMEDB_init();
        // After the start-up, which installs the game's own computed fields.
        gamedb_test::installComputedFields();
    }
    void TearDown() override {
        GAMEDB_shutdown();
        TEAMSHEET_resetForTests();
    }
    // As a member it is built before SetUp and destroyed after TearDown. The database files and
    // data paths therefore exist when GAMEDB_init runs and are still there for GAMEDB_shutdown.
    gamedb_test::World world;
};

// What the loader asked of the team AI.
struct AskedOfTeamAi {
    // Side 0 sets bit 1 and side 1 sets bit 2, so 3 means that both sides were checked.
    int checkedSides = 0; // bit per side
    int roleSide = -1, role = -1;
};
// Global so that the hook lambdas can write to it without capturing anything.
AskedOfTeamAi gAsked;

TEST_F(TeamSheetFill, BothTeamsComeFromTheDatabase) {
    struct Restore {
        TeamSheetTeamAiHooks saved = TEAMSHEET_teamAiHooks();
        ~Restore() { TEAMSHEET_setTeamAiHooks(saved); }
    } restore;
    gAsked = AskedOfTeamAi();
    TEAMSHEET_setTeamAiHooks({
        .checkDesignatedPlayers = [](int side) { gAsked.checkedSides |= 1 << side; },
        .findPlayerForRole =
            [](int side, int role) {
                // Only the last request is kept. The answer 207 is the away side's seventh player,
                // which is why the captain is later expected in slot 6.
                gAsked.roleSide = side;
                gAsked.role = role;
                return 207;
            },
        .applySheetFormation = nullptr,
    });
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("HOME_TEAM", 1);
    db.SetInt("AWAY_TEAM", 2);
    db.SetInt("SMALL_STADIUM_MAXCAPACITY", 30000);
    TEAMSHEET_setupFromSettings();
    TeamSheet* s = TEAMSHEET_get();
    ASSERT_TRUE(TEAMSHEET_isSetUp());
    EXPECT_EQ(s->stadiumCapacity, TEAMSHEET_DEFAULT_CAPACITY); // no stadium row
    EXPECT_EQ(s->smallStadium, 1);
    // The "opponent" columns of teams 1 and 2 name each other.
    EXPECT_EQ(s->rivals, 1);
    EXPECT_EQ(s->ballType, 3);

    const TeamSheetTeam& home = s->teams[0];
    const TeamSheetTeam& away = s->teams[1];
    EXPECT_STREQ(home.name.c_str(), "Rovers");
    // The short name comes from the "_teamname5" computed field, which cuts "Rovers" to its first
    // five letters.
    EXPECT_STREQ(home.shortName.c_str(), "Rover");
    EXPECT_STREQ(away.name.c_str(), "United");
    EXPECT_EQ(home.teamId, 1);
    EXPECT_EQ(home.assetId, 501);
    // The league is found through the asset id, not the team id: the link row for 501 says 13,
    // while the one for team 1 says 2. Asset 502 has no row, so the away side gets 0.
    EXPECT_EQ(home.leagueId, 13);
    EXPECT_EQ(away.leagueId, 0);
    EXPECT_EQ(home.formationId, 7);
    // Player 113 has four injury days left and player 114 has a red card; they are the only two of
    // the club's 15 who cannot play.
    EXPECT_EQ(home.injuredCount, 1);
    EXPECT_EQ(home.suspendedCount, 1);
    EXPECT_EQ(home.shortOfPlayers, 1); // 13 of 15 available
    EXPECT_EQ(home.designated[3], 110);
    EXPECT_EQ(home.captain->playerId, 105);
    // The named captain is not in the squad: the team AI finds the player for his role. Both
    // sides' set-piece takers are checked by it.
    EXPECT_EQ(away.captain, &away.players[6]);
    EXPECT_EQ(gAsked.roleSide, 1);
    EXPECT_EQ(gAsked.role, 32);
    EXPECT_EQ(gAsked.checkedSides, 3);

    // Player 104's link of 40 takes him off the line-up, so 105 moves up into slot 3 but keeps his
    // own position 4. Player 115's link says 33, so as a starter he takes his preferred position
    // 14 instead.
    struct Slot {
        int slot, playerId, position;
    };
    // The 15 players fill slots 0-14 and the bench reads 32 whatever the link says. Squad
    // selection keeps the injured (113) and the suspended (114) out of the eleven: 115 starts in
    // slot 10 and the two unavailable players close the bench.
    for (Slot c :
         {Slot{0, 101, 0}, Slot{2, 103, 2}, Slot{3, 105, 4}, Slot{10, 115, 14}, Slot{11, 112, 32},
          Slot{13, 114, 32}, Slot{14, 113, 32}, Slot{15, 0, 33}, Slot{17, 0, 33}}) {
        EXPECT_EQ(home.players[c.slot].playerId, c.playerId) << "slot " << c.slot;
        EXPECT_EQ(home.players[c.slot].position, c.position) << "slot " << c.slot;
    }
    // Team 2 has exactly 18 players, one for each slot, so its ids run from 201 to 218 in link
    // order.
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
        EXPECT_EQ(away.players[i].playerId, 201 + i);
    EXPECT_EQ(away.players[15].position, 32);

    const TeamSheetPlayer& p = home.players[1];
    EXPECT_STREQ(p.shortName.c_str(), "P102");
    EXPECT_EQ(p.attributes[11], 100); // pace 150 is clamped
    EXPECT_EQ(p.attributes[3], 75);
    EXPECT_EQ(p.inMatchPosition, 33);
    // Only player 101 has a "dna" row; a player without one gets an empty text, not a failed load.
    EXPECT_STREQ(home.players[0].dna.c_str(), "abc");
    EXPECT_STREQ(home.players[2].dna.c_str(), "");
    EXPECT_EQ(home.players[12].stats.morale, 75);
}

// A bench slot gives position 32 whatever the player prefers. In a starting slot, a link that
// names no place on the pitch falls back to the preferred position, even in slot 0. Pace is cut to
// 100 from above, while 100 and 7 pass unchanged.
TEST_F(TeamSheetFill, APlayersSlotDecidesHisSquadPositionAndAttributesAreClamped) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    team.reset();
    // The team id has to be set before loading, because loadPlayer takes only players linked to
    // that club; player 201 of team 2 is refused below.
    team.teamId = 1;
    struct Case {
        int slot, pace, position, paceAttribute;
    };
    // Player 104's link says 40 (off the line-up); he prefers position 5.
    for (Case c :
         {Case{3, 120, 5, 100}, Case{12, 200, 32, 100}, Case{10, 100, 5, 100}, Case{0, 7, 5, 7}}) {
        // The same player is updated and loaded again for each case, so every pass also checks
        // that the new pace reaches the sheet and not the value read before.
        DB::IntFieldValue pace("pace", c.pace);
        DB::Query q = GAMEDB_getInterface()->table("players");
        EXPECT_EQ(q.where(DB::FieldEquals("playerid", 104)).update({&pace}), 1);
        q.release();
        ASSERT_TRUE(team.loadPlayer(c.slot, 104, true)) << c.slot;
        EXPECT_EQ(team.players[c.slot].position, c.position) << "slot " << c.slot;
        EXPECT_EQ(team.players[c.slot].inMatchPosition, 33);
        EXPECT_EQ(team.players[c.slot].attributes[11], c.paceAttribute) << c.pace;
    }
    EXPECT_FALSE(team.loadPlayer(4, 201, true)) << "a player of another club";
}

// A game of the user's club against itself in the season story: the away side is the club's
// reserves, and no player stands on both sheets.
TEST_F(TeamSheetFill, TheReservesShareNoPlayerWithTheFirstTeam) {
    // These hooks make both fixtures below look like season story games. They are reset as soon as
    // the sheet is filled, as the checks read only the sheet.
    GameModeHooks& mode = GAMEDB_modeHooks();
    mode.inSeasonMode = [] { return true; };
    mode.storyEventGameType = [] { return 1; };
    // A match against team 2 first leaves its players in the away slots.
    TEAMSHEET_setupFixture(1, 2, 0, 0, 0);
    TEAMSHEET_setupFixture(1, 1, 0, 0, 0);
    GAMEDB_resetModeHooks();
    const TeamSheet* s = TEAMSHEET_get();
    std::set<int> first;
    // Zero marks an empty slot and is left out of the set, so that empty slots on the away side do
    // not count as shared players.
    for (const TeamSheetPlayer& p : s->teams[0].players)
        if (p.playerId) first.insert(p.playerId);
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i) {
        const TeamSheetPlayer& p = s->teams[1].players[i];
        EXPECT_EQ(first.count(p.playerId), 0u) << "slot " << i << " player " << p.playerId;
        // Ids from 101 to 199 belong to the club. An id of 201 or more would be a leftover of the
        // earlier match against team 2.
        EXPECT_TRUE(p.playerId == 0 || (p.playerId > 100 && p.playerId < 200))
            << "slot " << i << " still holds " << p.playerId;
        if (p.playerId == 0) {
            EXPECT_EQ(p.position, 33) << "an empty slot " << i;
        }
    }
    EXPECT_EQ(s->teams[0].players[16].playerId, 0) << "the season's bench is five";
    // The club's 15 players all stand in the first team's 16 places: no reserve is left.
    EXPECT_EQ(first.size(), 15u);
    EXPECT_EQ(s->teams[1].players[0].playerId, 0);
}

TEST_F(TeamSheetFill, StadiumCapacityComesFromItsRow) {
    SettingsDatabase::Instance().SetInt("SMALL_STADIUM_MAXCAPACITY", 10000);
    // The third argument names stadium 4, whose row gives 12000 places, above the limit of 10000,
    // so it is not small. Team 2's opponent is team 1 and team 3 has none, so the two are not
    // rivals.
    TEAMSHEET_setupFixture(2, 3, 4, 0, 0);
    EXPECT_EQ(TEAMSHEET_get()->stadiumCapacity, 12000);
    EXPECT_EQ(TEAMSHEET_get()->smallStadium, 0);
    EXPECT_EQ(TEAMSHEET_get()->rivals, 0);
}

// A tournament game takes its facts from the running tournament: a tie's second leg is decided
// on aggregate with the first leg's goals, a knockout group plays level games, a friendly's tie
// rule stays its own.
TEST_F(TeamSheetFill, ATournamentGameTakesItsLegsGoalsAndTieRuleFromTheTournament) {
    struct Restore {
        GameModeHooks saved = GAMEDB_modeHooks();
        ~Restore() { GAMEDB_modeHooks() = saved; }
    } restore;
    // Static, so the lambda below can read it without a capture; each case rewrites it before the
    // sheet is set up.
    static TournamentFixtureFacts gFacts;
    GAMEDB_modeHooks().tournamentFixtureFacts = [](int home, int away,
                                                   TournamentFixtureFacts* out) {
        // Facts are given for this pairing alone; for another one the hook returns false and
        // leaves the output untouched.
        if (home != 2 || away != 3) return false;
        *out = gFacts;
        return true;
    };
    SettingsDatabase& s = SettingsDatabase::Instance();
    struct Case {
        const char* name;
        int gameMode, knockout, leg;
        bool large;
        // The values the sheet and the TIEMODE setting must show. Goals of -1 mean that no earlier
        // leg has been played. The friendly expects 0 and 0 although its facts carry goals 1 and
        // 2, because outside a tournament they are not used.
        int tieMode, legs, homeGoals, awayGoals, meeting;
    } cases[] = {
        {"a friendly", 0, 0, 2, false, 3, 1, 0, 0, 1},
        {"a league game", 2, 0, 0, false, 0, 2, 1, 2, 2},
        {"a tie's first leg", 1, 1, 1, false, 0, 2, -1, -1, 1},
        {"a tie's second leg", 1, 1, 2, false, 4, 2, 1, 2, 2},
        {"a knockout group", 1, 1, 0, true, 0, 1, -1, -1, 1},
    };
    for (const Case& c : cases) {
        s.SetInt("OPTIONS/GAMEMODE", c.gameMode);
        // None of the cases expects 9, so a set-up that failed to write the tie rule would show.
        s.SetInt("TIEMODE", 9);
        // Starting from default facts keeps the earlier goals of one case from reaching the next,
        // which matters for the first leg and the knockout group.
        gFacts = TournamentFixtureFacts{};
        gFacts.code = 0x0E000000;
        gFacts.assetId = 1;
        gFacts.legs = c.legs;
        gFacts.leg = c.leg;
        gFacts.largeKnockoutStage = c.large;
        gFacts.homeFirstGameOfStage = false;
        gFacts.meetingNumber = c.meeting;
        if (c.leg == 2 || !c.knockout) {
            gFacts.homeEarlierGoals = 1;
            gFacts.awayEarlierGoals = 2;
        }
        TEAMSHEET_setupFixture(2, 3, 4, c.knockout, 0);
        const TeamSheet& sheet = *TEAMSHEET_get();
        EXPECT_EQ(s.GetInt("TIEMODE"), c.tieMode) << c.name;
        EXPECT_EQ(sheet.legs, c.legs) << c.name;
        EXPECT_EQ(sheet.meetingNumber, c.meeting) << c.name;
        EXPECT_EQ(sheet.teams[0].firstLegGoals, c.homeGoals) << c.name;
        EXPECT_EQ(sheet.teams[1].firstLegGoals, c.awayGoals) << c.name;
        EXPECT_EQ(sheet.nonTournament, c.gameMode == 0 ? 1 : 0) << c.name;
    }
    // Restore covers only the hooks. The settings object is shared by the whole test program, so
    // the game mode has to be put back by hand.
    s.SetInt("OPTIONS/GAMEMODE", 0);
}

// The changes cover the three kinds of state that a restore must undo: the line-up, the match
// statistics and the formation. The expected values are those of the load, such as formation 7
// from the team's row and morale 75, not plain zeros.
TEST_F(TeamSheetFill, RestoreBringsBackTheStateOfTheLoad) {
    TEAMSHEET_setupFixture(1, 2, 0, 0, 0);
    TeamSheetTeam& home = TEAMSHEET_get()->teams[0];
    home.players[2].position = 9;
    home.players[2].inMatchPosition = 5;
    home.players[2].stats.goals = 3;
    home.players[2].stats.morale = 10;
    home.players[2].substitutionPending = 1;
    home.formationId = 1;
    home.stats.goals = 4;
    home.restoreState();
    EXPECT_EQ(home.players[2].position, 2);
    EXPECT_EQ(home.players[2].inMatchPosition, 33);
    EXPECT_EQ(home.players[2].stats.goals, 0);
    EXPECT_EQ(home.players[2].stats.morale, 75);
    EXPECT_EQ(home.players[2].substitutionPending, 0);
    EXPECT_EQ(home.formationId, 7);
    EXPECT_EQ(home.stats.goals, 0);
    // A restored side counts as having lost until a result is set.
    EXPECT_EQ(home.stats.result, TEAMSHEET_RESULT_LOST);

    // Unlike the restore, the full reset keeps nothing of the load's career state.
    TeamSheetPlayer& slot = home.players[2];
    slot.stats.injured = 1;
    slot.stats.injuryKind = 2;
    slot.stats.injuryWords[1] = 14;
    slot.stats.goals = 2;
    slot.resetAll();
    // After the restore this was 75; the full reset clears the current morale and also the
    // starting value kept beside it.
    EXPECT_EQ(slot.stats.morale, 0);
    EXPECT_EQ(slot.stats.moraleAtStart, 0);
    EXPECT_EQ(slot.stats.fatigue, 0);
    EXPECT_EQ(slot.stats.injured, 0);
    EXPECT_EQ(slot.stats.injuryKind, 0);
    EXPECT_EQ(slot.stats.injuryWords[1], 0);
    EXPECT_EQ(slot.stats.goals, 0);
    EXPECT_NE(slot.playerId, 0) << "the player stays in his slot";
}

// Works on a sheet filled by hand, without the game database. It needs only the form limits in the
// settings and a directory of its own for the report.
class TeamSheetReport : public ::testing::Test {
  public:
    void SetUp() override {
        TEAMSHEET_resetForTests();
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        // Outfield limits are 50, 100 up to 450 and goalkeeper limits 20, 40 up to 180. The band
        // is the first limit that the score does not exceed: a keeper's 40 gives 2, and an
        // outfield 205 lies between 200 and 250 and gives 5.
        for (int i = 1; i <= 9; ++i) {
            db.SetInt(("PLAYER/PLAYER_FORM_" + std::to_string(i)).c_str(), 50 * i);
            db.SetInt(("PLAYER/GOALIE_FORM_" + std::to_string(i)).c_str(), 20 * i);
        }
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/gamestats_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        TEAMSHEET_resetForTests();
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    std::string dir;
};

// Unequal results decide the side: result 0 against 1 picks the player of the side with 0. With
// equal results the home team's id decides, 2 giving the home player and 3 the away player.
TEST_F(TeamSheetReport, ManOfTheMatchSide) {
    struct Case {
        int homeResult, awayResult, homeId;
        int expected;
    };
    for (Case c : {Case{0, 1, 2, 11}, Case{1, 0, 2, 21}, Case{2, 2, 2, 11}, Case{2, 2, 3, 21}}) {
        // Clears the ids and results of the previous case, as the sheet is shared.
        TEAMSHEET_resetForTests();
        TeamSheet* s = TEAMSHEET_get();
        s->teams[0].teamId = c.homeId;
        s->teams[0].stats.result = c.homeResult;
        s->teams[1].stats.result = c.awayResult;
        s->teams[0].players[0].playerId = 11;
        s->teams[1].players[0].playerId = 21;
        EXPECT_EQ(s->getManOfTheMatch(), c.expected) << c.homeResult << c.awayResult << c.homeId;
    }
}

TEST_F(TeamSheetReport, GamestatsHasTheExactLines) {
    TeamSheet* s = TEAMSHEET_get();
    s->halfLength = 360;
    s->gameTime = 5400;
    TeamSheetTeam& home = s->teams[0];
    TeamSheetTeam& away = s->teams[1];
    home.name = "Rovers";
    home.teamId = 2;
    home.stats.goals = 2;
    home.stats.shotsOnGoal = 2;
    home.stats.shotAttempts = 3;
    home.stats.corners = 4;
    home.stats.goalsConceded = 1;
    home.stats.result = TEAMSHEET_RESULT_WON;
    away.name = "United";
    away.teamId = 3;
    away.stats.goals = 1;
    away.stats.goalsConceded = 2;
    TeamSheetPlayer& keeper = home.players[0];
    keeper.playerId = 11;
    keeper.shortName = "Keeper";
    keeper.position = 0;
    keeper.stats.minutesPlayed = 90;
    keeper.stats.goalsConceded = 1;
    keeper.stats.starter = 1;
    TeamSheetPlayer& striker = home.players[1];
    striker.playerId = 12;
    striker.shortName = "Striker";
    striker.position = 26;
    striker.stats.minutesPlayed = 90;
    striker.stats.shotAttempts = 3;
    striker.stats.shotsOnGoal = 2;
    striker.stats.goals = 2;
    striker.stats.starter = 1;
    striker.stats.injured = 1;

    // Keeper: 5 x 4 conceded-adjusted + 20 for the win = 40, goalie band 2. Striker: 10 + 30
    // minutes + 125 goals + 6 + 10 - 1 miss + 25 win = 205, band 5. Empty slots: 30 + 15 + 25
    // (id 0 stands in the winning team) = 70, band 2.
    const std::string empty = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,false,false,false,2\n";
    // The text is compared as a whole, so a changed column, blank line or spelling fails the test,
    // including the header's "Injuried".
    std::string expected =
        "Rovers   vs.   United\n\n\nGame Stats\n\nHalf Length,360\nGame Time,5400\n\n\n"
        "Team Stats\n\n"
        "Name,DB ID,Goals,Shots On Goal,Shot Attempts,Penalty Goals,Corners,Offsides,Pass "
        "Attempts,Passes,Fouls,Yellow Cards,Red Cards,Tackle Attempts,Tackles,Saves,Goals "
        "Conceded\n"
        "Rovers,2,2,2,3,0,4,0,0,0,0,0,0,0,0,0,1\n"
        "United,3,1,0,0,0,0,0,0,0,0,0,0,0,0,0,2\n"
        "\n\n\nPlayer Stats\n\n";
    const std::string header =
        "\nName,DB ID,Minutes Played,Shot Attempts,Shots On Goal,Goals,Pass Attempts,Passes,"
        "Fouls,Yellow Cards,Red Cards,Tackle Attempts,Tackles,Penalty Goals,Saves,Goals "
        "Conceded,Starter,Injuried,Man Of Match,Form\n";
    expected += "Home: Rovers\n" + header;
    expected += "Keeper,11,90,0,0,0,0,0,0,0,0,0,0,0,0,1,true,false,false,2\n";
    expected += "Striker,12,90,3,2,2,0,0,0,0,0,0,0,0,0,0,true,true,true,5\n";
    // The striker and keeper take two of the 18 rows at home, which leaves 16 empty ones; the away
    // side has 18. One line serves both sides, because id 0 earns the winner's points even in the
    // losing team.
    for (int i = 2; i < 18; ++i)
        expected += empty;
    expected += "\n\nAway: United\n" + header;
    for (int i = 0; i < 18; ++i)
        expected += empty;
    expected += "\n\n";

    std::string path = dir + "/gamestats.csv";
    EXPECT_EQ(TEAMSHEET_writeReportTo(path.c_str()), 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected);
    // The directory does not exist, so the file cannot be opened and the report has to answer 0.
    EXPECT_EQ(TEAMSHEET_writeReportTo((dir + "/missing/gamestats.csv").c_str()), 0);
}

TEST_F(TeamSheetReport, EventsBeyondSixteenAreDropped) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    TeamSheetEvent e{};
    for (int i = 0; i < TEAMSHEET_EVENTS; ++i)
        EXPECT_TRUE(team.addEvent(e));
    // The refused event must leave the count at its limit as well, not only return false.
    EXPECT_FALSE(team.addEvent(e));
    EXPECT_EQ(team.eventCount, TEAMSHEET_EVENTS);
}

// The soak run's teams: every league team in turn at home, random draws (never a team against
// itself), and named sides.
class SoakTeams : public TeamSheetFill {
  public:
    // The base set-up comes first; the reset then clears settings left by earlier tests, such as
    // soak keys or team choices. The fixed seed makes the draws the same in each run.
    void SetUp() override {
        TeamSheetFill::SetUp();
        SettingsDatabase::Instance().ResetForTests();
        GAMERAND_seed(11);
    }
    void TearDown() override {
        SettingsDatabase::Instance().ResetForTests();
        TeamSheetFill::TearDown();
    }
    SettingsDatabase& db = SettingsDatabase::Instance();
    // 501 counts as a team here although no "teams" row has that id: the league links alone
    // decide. Team 900 is left out because its league is 400, and team 2 because it has no link.
    const std::set<int> leagueTeams{1, 3, 501}; // the fixture's teams of leagues below 400
};

// The link rows are written as 501, 3, 900, 1, so the order 1, 3, 501 proves that the walk sorts
// by team id. The fourth match wraps to team 1 and leaves the index at 1, the place of team 3.
TEST_F(SoakTeams, AllTeamsWalkEveryLeagueTeamAtHomeInTeamidOrder) {
    db.SetInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 1);
    db.SetInt("SUPER_SOAK_HOME_TEAM_INDEX", 7); // beyond the end: the walk starts again
    std::vector<int> homes;
    for (int match = 0; match < 4; ++match) {
        TEAMSHEET_chooseSoakTeams();
        homes.push_back(db.GetInt("HOME_TEAM"));
        EXPECT_EQ(leagueTeams.count(db.GetInt("AWAY_TEAM")), 1u) << db.GetInt("AWAY_TEAM");
        EXPECT_NE(db.GetInt("AWAY_TEAM"), homes.back()) << "a team drawn against itself";
    }
    EXPECT_EQ(homes, (std::vector<int>{1, 3, 501, 1}));
    EXPECT_EQ(db.GetInt("SUPER_SOAK_HOME_TEAM_INDEX"), 1);
}

TEST_F(SoakTeams, RandomTeamsDrawFromEveryLeagueTeam) {
    db.SetInt("SUPER_SOAK_RANDOM_TEAMS", 1);
    std::set<int> homes, aways;
    // Sixty draws among three teams leave hardly any chance of missing one, and the fixed seed
    // keeps the outcome the same.
    for (int match = 0; match < 60; ++match) {
        TEAMSHEET_chooseSoakTeams();
        homes.insert(db.GetInt("HOME_TEAM"));
        aways.insert(db.GetInt("AWAY_TEAM"));
        EXPECT_NE(db.GetInt("HOME_TEAM"), db.GetInt("AWAY_TEAM")) << "a team drawn against itself";
    }
    EXPECT_EQ(homes, leagueTeams);
    EXPECT_EQ(aways, leagueTeams);
}

TEST_F(SoakTeams, NamedSidesWinOverTheDrawAndZeroNamesNone) {
    struct Case {
        // An expected -1 means that the side is drawn, so any league team will do.
        int namedHome, namedAway, home, away;
    } cases[] = {{2, 0, 2, -1}, {0, 3, -1, 3}, {2, 3, 2, 3}};
    for (const Case& c : cases) {
        // The keys are written again in each pass, so a name given in one case is cleared by the 0
        // of the next.
        db.SetInt("SUPER_SOAK_RANDOM_TEAMS", 1);
        db.SetInt("SUPER_SOAK_HOME_TEAM", c.namedHome);
        db.SetInt("SUPER_SOAK_AWAY_TEAM", c.namedAway);
        TEAMSHEET_chooseSoakTeams();
        const int home = db.GetInt("HOME_TEAM"), away = db.GetInt("AWAY_TEAM");
        if (c.home >= 0)
            EXPECT_EQ(home, c.home);
        else
            EXPECT_EQ(leagueTeams.count(home), 1u);
        if (c.away >= 0)
            EXPECT_EQ(away, c.away);
        else
            EXPECT_EQ(leagueTeams.count(away), 1u);
    }
}

// Team 2 is in no league, so a draw made by mistake could not give it as the home side.
TEST_F(SoakTeams, WithoutSoakKeysTheSettingsKeepTheirTeams) {
    db.SetInt("HOME_TEAM", 2);
    db.SetInt("AWAY_TEAM", 1);
    TEAMSHEET_chooseSoakTeams();
    EXPECT_EQ(db.GetInt("HOME_TEAM"), 2);
    EXPECT_EQ(db.GetInt("AWAY_TEAM"), 1);
}

} // namespace
