// The season story's state: league codes, the calendar, the captured result of a story match,
// difficulty levels and the objective lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "tools/lib/db_writer.h"
#include "gamedb/team_sheet.h"
#include "match/match_state.h"
#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace {

// These tests write straight into process-wide objects: the settings, the story state and the team
// sheet. Clearing them before each test means no case can pass or fail on values that an earlier
// one left behind.
class StoryStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        STORY_resetState();
        TEAMSHEET_resetForTests();
    }
    // The settings are not cleared here. The next SetUp does that, so a key such as DATA_ROOT
    // outlives its test until another one of this fixture starts.
    void TearDown() override {
        STORY_resetState();
        TEAMSHEET_resetForTests();
    }
};

TEST_F(StoryStateTest, LeaguesMapToTheirSeasonDatabases) {
    struct Case {
        int league;
        const char* code;
    };
    // Leagues 14, 0 and -1 have no code of their own and end at "fra". That differs from the "spa"
    // a new object starts with, so an unknown league still changes the code.
    for (Case c : {Case{13, "eng"}, Case{16, "fra"}, Case{19, "ger"}, Case{31, "ita"},
                   Case{53, "spa"}, Case{14, "fra"}, Case{0, "fra"}, Case{-1, "fra"}}) {
        // A new object for each case keeps the check of the initial code meaningful, since
        // selectLeague overwrites it.
        SeasonDatabase season;
        EXPECT_STREQ(season.code(), "spa"); // before any league is chosen
        season.selectLeague(c.league);
        EXPECT_STREQ(season.code(), c.code) << c.league;
        EXPECT_EQ(std::string(season.path()), std::string("data/cmn/Seas_") + c.code + ".db");
        EXPECT_FALSE(season.isLoaded()) << "choosing a league does not load it";
    }
    // Each call must hand back the same object, because later tests keep the pointer while a story
    // starts and is reset.
    EXPECT_EQ(SEASON_getDatabase(), SEASON_getDatabase());
}

TEST_F(StoryStateTest, DayNumbersConvertToCalendarDates) {
    // Day numbers are Julian days less 2299160, so Julian day 2299161 is day 1 and 1 June 2004
    // becomes 153998.
    struct Case {
        int day, year, month, dayOfMonth;
    };
    // Day 1 is 15 October 1582; 1 June 2004 is Julian day 2453158; a leap day and a year's end.
    for (Case c : {Case{1, 1582, 10, 15}, Case{2453158 - 2299160, 2004, 6, 1},
                   Case{2451604 - 2299160, 2000, 2, 29}, Case{2451545 - 2299160, 2000, 1, 1},
                   Case{2451544 - 2299160, 1999, 12, 31}}) {
        // Zero is no valid year, month or day, so an output that toYMD fails to write shows up as
        // a mismatch.
        int y = 0, m = 0, d = 0;
        GameDate::toYMD(c.day, &y, &m, &d);
        EXPECT_EQ(y, c.year) << c.day;
        EXPECT_EQ(m, c.month) << c.day;
        EXPECT_EQ(d, c.dayOfMonth) << c.day;
    }
}

TEST_F(StoryStateTest, AShootOutWinnerGainsAGoalUnlessTheTieModeIsSet) {
    struct Case {
        int tieMode, homePens, awayPens, home, away;
    };
    // 1-1 after a 5-4 shoot-out; a level shoot-out count adds nothing.
    for (Case c : {Case{0, 5, 4, 2, 1}, Case{0, 4, 5, 1, 2}, Case{0, 3, 3, 1, 1},
                   Case{1, 5, 4, 1, 1}, Case{3, 4, 5, 1, 1}}) {
        SettingsDatabase::Instance().SetInt("TIEMODE", c.tieMode);
        TeamSheet* sheet = TEAMSHEET_get();
        // The goals are set again in every round, so no case depends on what the capture before it
        // did to the sheet.
        sheet->teams[0].stats.goals = 1;
        sheet->teams[1].stats.goals = 1;
        sheet->teams[0].stats.penaltyGoals = c.homePens;
        sheet->teams[1].stats.penaltyGoals = c.awayPens;
        // The capture has to follow the sheet and TIEMODE, as both feed the score. With mode 0,
        // 1-1 and penalties of 5-4 give 2-1: the winner gains a single goal, not its shoot-out
        // count. Modes 1 and 3 leave 1-1 standing.
        EXPECT_EQ(STORY_captureFinalResult(0), 0);
        EXPECT_EQ(STORY_getFinalHomeGoals(), c.home) << c.tieMode << c.homePens;
        EXPECT_EQ(STORY_getFinalAwayGoals(), c.away) << c.tieMode << c.homePens;
    }
}

TEST_F(StoryStateTest, TheUsersSideDecidesWhatIsCapturedAndWhoWon) {
    StoryState& state = STORY_state();
    StoryGame& game = STORY_game();
    state.userTeam = 7;
    game.homeTeam = 3;
    game.awayTeam = 7;
    TeamSheet* sheet = TEAMSHEET_get();
    // The two sides get different numbers, so reading the wrong one is noticed. Team 7 is away,
    // which is index 1 of the sheet, and its 4 corners must be captured rather than the 9 of index
    // 0.
    sheet->teams[0].stats.goals = 0;
    sheet->teams[1].stats.goals = 2;
    sheet->teams[0].stats.corners = 9;
    sheet->teams[1].stats.corners = 4;
    sheet->teams[1].stats.saves = 6;
    // The argument comes back as the return value and is also kept in matchUnfinished.
    EXPECT_EQ(STORY_captureFinalResult(1), 1);
    EXPECT_TRUE(STORY_isUserTeamAway());
    EXPECT_EQ(STORY_getOpponentTeamId(), 3);
    EXPECT_EQ(game.userCorners, 4);
    EXPECT_EQ(game.userSaves, 6);
    EXPECT_EQ(game.matchUnfinished, 1);
    EXPECT_TRUE(STORY_didUserWinFinalResult());

    // A game of the club against itself: the user is the home side whatever the teams say.
    game.gameType = 1;
    // Nothing is captured again here; only gameType has changed. The same 0-2 is now read from the
    // home side, which turns the win into a defeat, and the opponent becomes the user's own team
    // 7.
    EXPECT_FALSE(STORY_isUserTeamAway());
    EXPECT_EQ(STORY_getOpponentTeamId(), 7);
    EXPECT_FALSE(STORY_didUserWinFinalResult());
}

TEST_F(StoryStateTest, ThePresentationsWinCountsThisMatchWithTheGroupsPoints) {
    StorySituation& sit = STORY_situation();
    STORY_state().userTeam = 4;
    STORY_game().homeTeam = 4; // the user is at home
    sit.userRow = 1;
    // The match gives 3, 1 or 0 points, which are added to the group points of the user's row, and
    // 8 is enough while 7 is not. So 2-1 with 5 makes 8 and wins, 1-1 with 6 makes 7 and does not.
    // Mode 11 or a fired condition wins even at 0-3 with no points.
    struct Case {
        int home, away, groupPoints, mode;
        bool fired, win;
    };
    // The user's row is checked: a row index of -1 (none) counts no group points.
    for (Case c : {Case{2, 1, 5, 0, false, true}, Case{1, 1, 6, 0, false, false},
                   Case{1, 1, 7, 0, false, true}, Case{0, 3, 7, 0, false, false},
                   Case{0, 3, 0, 11, false, true}, Case{0, 3, 0, 0, true, true}}) {
        AI::MATCH_state().goals[0] = c.home;
        AI::MATCH_state().goals[1] = c.away;
        sit.group[1][0] = c.groupPoints;
        sit.mode = c.mode;
        sit.firedCondition = c.fired;
        EXPECT_EQ(STORY_isPresentationWinFlag(), c.win) << c.home << "-" << c.away;
    }
    sit.userRow = -1;
    sit.mode = 0;
    sit.firedCondition = false;
    // Only the home goals are set, so the away side still has the 3 of the last case and the score
    // is 5-3.
    AI::MATCH_state().goals[0] = 5;
    EXPECT_FALSE(STORY_isPresentationWinFlag()) << "a win alone is 3 points";
    EXPECT_EQ(STORY_getUserGoals(), 5);
    EXPECT_EQ(STORY_getOpponentGoals(), 3);
    // The fixture does not reset the match state, so the goals are put back to zero by hand.
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
}

TEST_F(StoryStateTest, DifficultyLevelsComeFromTheirKeys) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetFloat("SEASON/AMATEUR_DIFFICULTY", 0.25f);
    s.SetFloat("SEASON/SEMIPRO_DIFFICULTY", 0.5f);
    s.SetFloat("SEASON/PROFESSIONAL_DIFFICULTY", 0.75f);
    s.SetFloat("SEASON/WORLDCLASS_DIFFICULTY", 0.75f); // equal to professional
    struct Case {
        int level;
        float value;
    };
    // Level 9 is outside the four levels and takes the amateur value. Exact comparison works
    // because 0.25, 0.5 and 0.75 have exact float forms.
    for (Case c : {Case{0, 0.25f}, Case{1, 0.5f}, Case{2, 0.75f}, Case{3, 0.75f}, Case{9, 0.25f}}) {
        s.SetInt("OPTIONS/DIFFICULTY_LEVEL", c.level);
        EXPECT_EQ(SEASON_getDifficultyValue(), c.value) << c.level;
    }
    EXPECT_EQ(SEASON_getDifficultyLevel(0.75f), 3); // world class is tested first
    EXPECT_EQ(SEASON_getDifficultyLevel(0.5f), 1);
    // 0.3 equals none of the four values and gives level 0.
    EXPECT_EQ(SEASON_getDifficultyLevel(0.3f), 0);
}

TEST_F(StoryStateTest, ObjectiveListsHoldEveryChosenPlayer) {
    StoryGame& game = STORY_game();
    game.objectiveCount = STORY_OBJECTIVE_ROWS;
    // Rows 0, 3, 6 and so on are of kind 44 and the rest of kind 300. The id 1000 + i shows which
    // row an entry came from.
    for (int i = 0; i < STORY_OBJECTIVE_ROWS; ++i)
        game.objectives[i] = {i % 3 == 0 ? 44 : 300, 0, 1000 + i, 0};
    // A list that already holds 18 ids takes all seven more; none is dropped or overruns.
    std::vector<int> ids(18, 1);
    // The ids are appended behind the 18 already there. Rows 1, 2, 4, 5, 7 and 8 match, which
    // makes six new ids running from 1001 to 1008.
    STORY_getPlayerIdsOfObjective300(&ids);
    ASSERT_EQ(ids.size(), 18u + 6u);
    EXPECT_EQ(ids[18], 1001);
    EXPECT_EQ(ids.back(), 1008);
    EXPECT_TRUE(STORY_hasFormationObjective());
    EXPECT_EQ(STORY_getFormationObjective(), 44);
    // The rows stay filled, but the count alone decides how many are looked at, so zero hides them
    // all.
    game.objectiveCount = 0;
    EXPECT_FALSE(STORY_hasFormationObjective());
}

TEST_F(StoryStateTest, AFullMatchIsCreditedToPlayersOnThePitch) {
    // An inMatchPosition of 33 means the squad position applies, and a result of 32 means the
    // bench. Player 0 resolves to 0 and player 1 to 12, so both are credited; player 2 resolves to
    // 32 and is not.
    TeamSheetTeam& team = TEAMSHEET_get()->teams[1];
    team.players[0].position = 0;
    team.players[0].inMatchPosition = 33; // squad position rules
    team.players[1].position = 32;
    team.players[1].inMatchPosition = 12; // came on
    team.players[2].position = 32;
    team.players[2].inMatchPosition = 33; // stayed on the bench
    STORY_creditFullMatch(1);
    EXPECT_EQ(team.players[0].stats.minutesPlayed, 90);
    EXPECT_EQ(team.players[1].stats.minutesPlayed, 90);
    EXPECT_EQ(team.players[2].stats.minutesPlayed, 0);
}

TEST_F(StoryStateTest, AStoryWithoutItsSeasonDatabaseDoesNotStart) {
    // An empty data root: no "data/cmn/Seas_ita.db".
    char root[] = "/tmp/career_state_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why root is a writable array
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(root), nullptr);
    // DATA_ROOT has to be in place before the paths are reset and initialised, and the file system
    // is started after that.
    SettingsDatabase::Instance().SetString("DATA_ROOT", root);
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(STORY_startNewStory(31, 5, 0.5f, 1234));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Seas_ita.db"), std::string::npos) << said;
    DATAPATH_reset();
    EXPECT_EQ(std::system((std::string("rm -rf '") + root + "'").c_str()), 0);
    EXPECT_FALSE(STORY_isLoaded());
    EXPECT_EQ(STORY_state().currentEvent, 0);
    EXPECT_EQ(STORY_getLeagueId(), 0);
    // A failed start leaves the story without a league, yet the season database keeps the code
    // chosen for the attempt, still unloaded.
    EXPECT_STREQ(SEASON_getDatabase()->code(), "ita");
    EXPECT_FALSE(SEASON_getDatabase()->isLoaded());
}

// A season of league 13 and the story's events, written with the database writer.
void writeStoryFiles(const std::string& root) {
    Tools::DbWriter season;
    Tools::DbWriter::Table& teams =
        season.table("storyteams").addInt("teamidx").addPacked("targetteamid", 0, 0xFFFF);
    // Games name teams by index, and this table turns index i into team id 100 + i.
    for (int i = 0; i < 4; ++i)
        teams.addRow().set("teamidx", i).set("targetteamid", 100 + i);
    Tools::DbWriter::Table& games = season.table("storygames")
                                        .addInt("id")
                                        .addPacked("homeidx", 0, 63)
                                        .addPacked("awayidx", 0, 63);
    // Home index 3 and away index 1 stand for teams 103 and 101. The id 10 is shared with the
    // event written below, which joins the fixture to its event.
    games.addRow().set("id", 10).set("homeidx", 3).set("awayidx", 1);
    Tools::DbWriter story;
    Tools::DbWriter::Table& events = story.table("storyevents").addInt("id");
    for (const char* f : {"gametype", "radioevent", "managerbank", "donotcarryovercards"})
        events.addPacked(f, 0, 255);
    events.addRow()
        .set("id", 10)
        .set("gametype", 12)
        .set("radioevent", 4)
        .set("managerbank", 2)
        .set("donotcarryovercards", 1);
    std::string error;
    // The ASSERT macros return from the function they stand in, so this helper has to return void.
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/data/cmn'").c_str()), 0);
    ASSERT_TRUE(season.write((root + "/data/cmn/Seas_eng.db").c_str(), &error)) << error;
    ASSERT_TRUE(story.write((root + "/data/cmn/Story.db").c_str(), &error)) << error;
}

TEST_F(StoryStateTest, ANewStoryLoadsItsSeasonTeamsAndTheFirstEvent) {
    char root[] = "/tmp/career_state_XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    writeStoryFiles(root);
    SettingsDatabase::Instance().SetString("DATA_ROOT", root);
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
    REDUX::Database* story = STORY_getStoryDatabase();
    // The test loads the story database itself, before the start that reads the first event; the
    // season database is loaded by the start.
    ASSERT_TRUE(story->Load(0, 0x80000, -1)) << DB::lastError();

    ASSERT_TRUE(STORY_startNewStory(13, 101, 0.5f, 77));
    SeasonDatabase* season = SEASON_getDatabase();
    ASSERT_NE(season->storyTeams(), nullptr);
    EXPECT_EQ(season->storyTeamCount(), 4);
    const StoryGame& g = STORY_game();
    EXPECT_EQ(g.homeTeam, 103);
    EXPECT_EQ(g.awayTeam, 101);
    EXPECT_EQ(g.gameType, 12);
    EXPECT_EQ(g.radioEvent, 4);
    EXPECT_EQ(g.managerBank, 2);
    EXPECT_TRUE(g.doNotCarryOverCards);
    EXPECT_TRUE(STORY_isUserTeamAway());

    // This releases the season and its team list, but the story database was loaded by the test
    // and is unloaded by it below.
    STORY_resetStory();
    EXPECT_EQ(season->storyTeams(), nullptr);
    EXPECT_EQ(season->storyTeamCount(), 0);
    EXPECT_FALSE(season->isLoaded());
    story->Unload();
    DATAPATH_reset();
    EXPECT_EQ(std::system((std::string("rm -rf '") + root + "'").c_str()), 0);
}

TEST_F(StoryStateTest, LeavingTheStoryClearsItsSituation) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("SITUATION/SITUATION_MODE", 1);
    s.SetInt("SITUATION/HOME_SCORE", 3);
    s.SetInt("OPTIONS/HALF_LENGTH", 4);
    StorySituation& sit = STORY_situation();
    // The reset in SetUp leaves these fields at -1, while STORY_resetStory sets them to 0, so the
    // two resets are not interchangeable.
    EXPECT_EQ(sit.value, -1);
    EXPECT_EQ(sit.rows[11][2], -1);
    sit.mode = 11;
    sit.firedCondition = true;
    sit.group[2][1] = 9;
    sit.userRow = 2;
    STORY_state().movedOn = true;
    STORY_state().previousEvent = 12;
    STORY_resetStory();
    // The default of -1 tells a key stored as 0 from one that is absent. Only the SITUATION keys
    // are zeroed; the half length survives.
    EXPECT_EQ(s.GetIntDefault("SITUATION/SITUATION_MODE", -1), 0);
    EXPECT_EQ(s.GetIntDefault("SITUATION/HOME_SCORE", -1), 0);
    EXPECT_EQ(s.GetIntDefault("OPTIONS/HALF_LENGTH", -1), 4);
    EXPECT_EQ(sit.mode, 0);
    EXPECT_EQ(sit.value, 0);
    EXPECT_FALSE(sit.firedCondition);
    EXPECT_EQ(sit.values[0], -1);
    EXPECT_EQ(sit.group[2][1], 0);
    EXPECT_EQ(sit.userRow, -1);
    EXPECT_EQ(sit.next, -1);
    EXPECT_EQ(sit.rows[11][2], 0);
    EXPECT_FALSE(STORY_state().movedOn);
    EXPECT_EQ(STORY_state().previousEvent, -1);
}

} // namespace
