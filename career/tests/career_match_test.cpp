// What a finished match does to a career: ratings and form bands, after-match morale, and the
// statistics written back into the game database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "career/career_match.h"
#include "career/career_state.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/db_writer.h"

namespace {

// The keys last until the next SetUp resets the settings, so a test sees only those it set itself.
void setKeys(std::initializer_list<std::pair<const char*, int>> keys) {
    for (const auto& k : keys)
        SettingsDatabase::Instance().SetInt(k.first, k.second);
}

// Sheet, mode hooks, story state and team runs are shared by the whole process. They are reset
// before each test, and all but the story state again after it, so that a hook installed by one
// test doesn't act in the next.
class CareerMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        TEAMSHEET_resetForTests();
        GAMEDB_resetModeHooks();
        STORY_resetState();
        CAREER_resetTeamRuns();
    }
    void TearDown() override {
        TEAMSHEET_resetForTests();
        GAMEDB_resetModeHooks();
        CAREER_resetTeamRuns();
    }
    // A slot of team `side` with a player id and a squad position.
    TeamSheetPlayer& slot(int side, int index, int playerId, int position) {
        TeamSheetPlayer& p = TEAMSHEET_get()->teams[side].players[index];
        // Loops use the same slot for one case after another; clearing it first keeps the
        // statistics of the previous case out.
        p.clear();
        p.playerId = playerId;
        p.position = position;
        p.preferredPosition = position;
        // 33 is no position in the match, which leaves the squad position to count.
        p.inMatchPosition = 33;
        return p;
    }
};

// Each case fills one slot and compares the points with a sum worked out beforehand. The keeper
// column chooses which of the two formulas is called; the formula isn't picked by the position.
TEST_F(CareerMatch, RatingPointsFollowTheMatch) {
    TeamSheet* sheet = TEAMSHEET_get();
    struct Case {
        const char* what;
        int halfLength, starter, minutes, goals, shots, onTarget, saves, conceded, result, keeper;
        int points;
    };
    const Case cases[] = {
        // A substitute on a losing side who scored with his only shot in 20 minutes.
        {"substitute's goal", 360, 0, 20, 1, 1, 1, 0, 0, TEAMSHEET_RESULT_LOST, 0, 57},
        {"idle starter, full match", 360, 1, 96, 0, 0, 0, 0, 0, TEAMSHEET_RESULT_DRAW, 0, 50},
        // Scaled by 2.0 at halves of 60 s: 10 + 30 + 2 * 4 + 5 * 4 - 0 + 25 for the win.
        {"short halves scale up", 60, 1, 90, 0, 2, 2, 0, 0, TEAMSHEET_RESULT_WON, 0, 93},
        // And by 0.6 at 900 s: 3 shots count as 1.
        {"long halves scale down", 900, 1, 90, 0, 3, 0, 0, 0, TEAMSHEET_RESULT_DRAW, 0, 39},
        {"beaten goalkeeper, no saves", 360, 1, 90, 0, 0, 0, 0, 8, TEAMSHEET_RESULT_LOST, 1, 1},
        {"clean sheet win", 360, 1, 90, 0, 0, 0, 11, 0, TEAMSHEET_RESULT_WON, 1, 129},
    };
    for (const Case& c : cases) {
        // Half length and result belong to the sheet and the team, not to the player, so they are
        // set there, on side 0 where the slot lies.
        sheet->halfLength = c.halfLength;
        sheet->teams[0].stats.result = c.result;
        TeamSheetPlayer& p = slot(0, 3, 501, c.keeper ? 0 : 12);
        p.stats.starter = uint8_t(c.starter);
        p.stats.minutesPlayed = c.minutes;
        p.stats.goals = c.goals;
        p.stats.shotAttempts = c.shots;
        p.stats.shotsOnGoal = c.onTarget;
        p.stats.saves = c.saves;
        p.stats.goalsConceded = c.conceded;
        EXPECT_EQ(c.keeper ? p.getKeeperRatingPoints() : p.getOutfieldRatingPoints(), c.points)
            << c.what;
    }
}

// Nine thresholds split the points into ten bands: the band is the first threshold the points
// don't exceed, and 10 when they exceed them all.
TEST_F(CareerMatch, FormBandsAreTheFirstThresholdReached) {
    // Without any threshold key every rating is band 10.
    for (int points : {1, 57, 1000}) {
        // Later tests set no form keys and count on this band 10, for instance for the morale key
        // of form 10.
        EXPECT_EQ(TeamSheetPlayer::getFormBand(points, false), 10);
        EXPECT_EQ(TeamSheetPlayer::getFormBand(points, true), 10);
    }
    // Outfield limits become 50, 100 up to 450 and goalkeeper limits 10, 20 up to 90, so the same
    // points fall into different bands for the two.
    for (int i = 1; i <= 9; ++i) {
        SettingsDatabase::Instance().SetInt(("PLAYER/PLAYER_FORM_" + std::to_string(i)).c_str(),
                                            50 * i);
        SettingsDatabase::Instance().SetInt(("PLAYER/GOALIE_FORM_" + std::to_string(i)).c_str(),
                                            10 * i);
    }
    struct Case {
        int points;
        bool keeper;
        int band;
    };
    // A limit belongs to its own band: 50 is band 1 and 51 is band 2, 450 is band 9 and 451 band
    // 10. For goalkeepers 20 is still band 2, and 91 lies past the last limit.
    for (Case c : {Case{1, false, 1}, Case{50, false, 1}, Case{51, false, 2}, Case{450, false, 9},
                   Case{451, false, 10}, Case{20, true, 2}, Case{91, true, 10}})
        EXPECT_EQ(TeamSheetPlayer::getFormBand(c.points, c.keeper), c.band) << c.points;
}

TEST_F(CareerMatch, MoraleAddsTheKeysOfHowTheMatchWent) {
    // The amounts differ from each other, so a wrong sum points to the key that was missed or
    // added by mistake.
    setKeys({{"CAREER/MORALE_ADD_NOT_PLAYED_LAST_GAME", -29},
             {"CAREER/MORALE_ADD_FORM_10", 1},
             {"CAREER/MORALE_ADD_PLAYS_PREFERRED_POSITION", 2},
             {"CAREER/MORALE_ADD_NOT_PLAYS_PREFERRED_POSITION", 5},
             {"CAREER/MORALE_ADD_PLAYED_LAST_GAME", 7},
             {"CAREER/MORALE_ADD_IN_STARTING_LINE_UP", 11},
             {"CAREER/MORALE_ADD_WON_GAME", 13},
             {"CAREER/MORALE_ADD_LOST_GAME", -13},
             {"CAREER/MORALE_ADD_FATIGUE_0_5", 17},
             {"CAREER/MORALE_ADD_FATIGUE_90_100", -17},
             {"CAREER/MORALE_ADD_WIN_STREAK_2_5", 19},
             {"CAREER/MORALE_ADD_LOSE_STREAK_19_MORE", -19},
             {"CAREER/MORALE_ADD_INJURY_SEVERITY_2", -23}});
    struct Case {
        const char* what;
        int minutes, preferred, fatigue, result, run, injured, startMorale, morale;
    };
    // The first row adds up to 63. In "did not play" 120 - 101 leaves 19, which shows that the
    // start value isn't cut to 99 beforehand. The clamped rows would come to 40 - 101 = -61 and 90
    // + 63 = 153, and end at 0 and 99.
    const Case cases[] = {
        // Whole match in his own position (band 10 without form keys), a win, fresh, a run of 3.
        {"all well", 90, 12, 0, TEAMSHEET_RESULT_WON, 3, 0, 0, 1 + 2 + 11 + 13 + 17 + 19},
        {"came on out of position", 30, 3, 0, TEAMSHEET_RESULT_WON, 0, 0, 10,
         10 + 1 + 5 + 7 + 13 + 17},
        // No band, position or selection key; the rest still counts, and the clamp comes last
        // (a start above 99 is not cut first).
        {"did not play", 0, 12, 95, TEAMSHEET_RESULT_LOST, -20, 1, 120,
         120 - 29 - 13 - 17 - 19 - 23},
        {"clamped low", 0, 12, 95, TEAMSHEET_RESULT_LOST, -20, 1, 40, 0},
        {"clamped high", 90, 12, 0, TEAMSHEET_RESULT_WON, 3, 0, 90, 99},
    };
    TeamSheet* sheet = TEAMSHEET_get();
    for (const Case& c : cases) {
        sheet->teams[0].stats.result = c.result;
        TeamSheetPlayer& p = slot(0, 2, 77, 12);
        // Replaces the preferred position that slot() set equal to the squad position 12; a 3 here
        // makes the player play out of position.
        p.preferredPosition = c.preferred;
        // No row sets the starter flag, so the minutes alone choose the selection key: 90 earns
        // the line-up key (11), 30 the key for having played (7), and 0 the one for not having
        // played (-29).
        p.stats.minutesPlayed = c.minutes;
        p.stats.fatigue = c.fatigue;
        p.stats.injured = uint8_t(c.injured);
        // Set in every case, yet the severity key counts only where the injured flag is set: the
        // rows with injured 0 expect no -23.
        p.stats.injuryWords[0] = 2; // severe
        p.stats.morale = c.startMorale;
        // The run is handed in rather than looked up: 3 falls in the winning band 2 to 5, -20 in
        // the losing band from 19 up, and 0 in neither.
        CAREER_applyMatchMorale(&p, c.run, sheet->teams[0]);
        EXPECT_EQ(p.stats.morale, c.morale) << c.what;
    }
}

// A run is positive for wins and negative for defeats. The steps build on each other, since the
// run is kept between matches under the team's id.
TEST_F(CareerMatch, RunsCountOnlyInTheLeagueSeason) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    team.teamId = 21;
    auto play = [&](int result) {
        team.stats.result = result;
        CAREER_finishTeam(&team);
        return CAREER_getTeamRun(21);
    };
    EXPECT_EQ(play(TEAMSHEET_RESULT_WON), 0) << "no run outside game mode 2";
    GAMEDB_modeHooks().gameMode = [] { return 2; };
    EXPECT_EQ(play(TEAMSHEET_RESULT_WON), 1);
    EXPECT_EQ(play(TEAMSHEET_RESULT_WON), 2);
    // A defeat after two wins starts a new run at -1 instead of counting down from 2; a draw sets
    // the run back to 0.
    EXPECT_EQ(play(TEAMSHEET_RESULT_LOST), -1);
    EXPECT_EQ(play(TEAMSHEET_RESULT_LOST), -2);
    EXPECT_EQ(play(TEAMSHEET_RESULT_DRAW), 0);

    // A user team's fifth and tenth wins in a row are accomplishments, each earned once.
    SettingsDatabase& s = SettingsDatabase::Instance();
    // Four wins from 0 bring the run to 4 while the team isn't the user's, so the next win is the
    // fifth.
    for (int i = 1; i <= 4; ++i)
        play(TEAMSHEET_RESULT_WON);
    EXPECT_EQ(s.GetIntDefault("ACCOMP/5GAME", 0), 0) << "not a user team";
    team.userTeam = 1;
    EXPECT_EQ(play(TEAMSHEET_RESULT_WON), 5);
    EXPECT_EQ(s.GetIntDefault("ACCOMP/5GAME", 0), 1);
    EXPECT_EQ(s.GetIntDefault("GUI/NEW_ACCOMP", 0), 1);
    // Cleared by hand, so that a 1 seen later could come only from a new accomplishment; wins six
    // to nine leave it at 0.
    s.SetInt("GUI/NEW_ACCOMP", 0);
    for (int i = 6; i <= 9; ++i)
        play(TEAMSHEET_RESULT_WON);
    EXPECT_EQ(s.GetIntDefault("GUI/NEW_ACCOMP", 0), 0) << "earned before";
    EXPECT_EQ(s.GetIntDefault("ACCOMP/10GAMESTREAK", 0), 0);
    EXPECT_EQ(play(TEAMSHEET_RESULT_WON), 10);
    EXPECT_EQ(s.GetIntDefault("ACCOMP/10GAMESTREAK", 0), 1);
}

// A game database with the "playerstats" table of a career, in a temporary data root.
class CareerWrite : public CareerMatch {
  protected:
    void SetUp() override {
        // Must come first: it resets the settings, which would otherwise wipe the DATA_ROOT set
        // further down.
        CareerMatch::SetUp();
        char pattern[] = "/tmp/career_write_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // SetUp runs after construction, so this virtual call reaches a derived fixture, which can
        // thereby leave the statistics table out.
        writeMain(root_ + "/data/cmn/koru.db", withStatsTable());
        writeSmall(root_ + "/data/cmn/meta.db", "menus");
        writeSmall(root_ + "/data/cmn/Story.db", "storydata");
        writeSmall(root_ + "/data/cmn/fe/eng.db", "language");
        SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        GAMEDB_init();
        ASSERT_NE(GAMEDB_getInterface(), nullptr);
    }
    void TearDown() override {
        // The databases are closed before their files are deleted, and the base class's shared
        // state is reset last. An empty root_ means that no directory was made, so there is
        // nothing to delete.
        GAMEDB_shutdown();
        DATAPATH_reset();
        if (!root_.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
        }
        CareerMatch::TearDown();
    }
    static void write(Tools::DbWriter& w, const std::string& path) {
        std::string error;
        ASSERT_TRUE(w.write(path.c_str(), &error)) << error;
    }
    // A database of one table with a single row, for the files beside the main one whose content
    // these tests don't look at.
    static void writeSmall(const std::string& path, const char* table) {
        Tools::DbWriter w;
        w.table(table).addInt("id").addPacked("value", 0, 100).addRow().set("id", 1);
        write(w, path);
    }
    // Team 5: players 1-3 with statistics rows (1 has two pending red cards), player 4 without.
    virtual bool withStatsTable() const { return true; }
    static void writeMain(const std::string& path, bool withStats) {
        Tools::DbWriter w;
        auto& links = w.table("teamplayerlinks").addInt("teamid").addInt("playerid");
        // Without statistics the same fields and rows go under another table name, so the missing
        // name is the only difference between the two set-ups.
        auto& stats = w.table(withStats ? "playerstats" : "otherstats").addInt("playerid");
        for (const char* f : {"form", "fatigue", "morale"})
            stats.addPacked(f, 0, 100);
        // The ranges given here are the limits that written values are clamped to; a changed range
        // changes what the clamping test must expect.
        stats.addPacked("injurytype", 0, 31).addPacked("injurydaysout", 0, 365);
        stats.addPacked("rating", 0, 255); // a byte-wide field
        for (const char* f : {"manofmatch", "goals", "goalscup", "appearances", "appearancescup",
                              "cleansheets", "yellowcards", "redcards", "yellowcardsinternational",
                              "redcardsinternational", "totalyellowcards", "totalredcards"})
            stats.addPacked(f, 0, 1023);
        auto& players = w.table("players").addInt("playerid");
        for (int id = 1; id <= 4; ++id) {
            links.addRow().set("teamid", 5).set("playerid", id);
            players.addRow().set("playerid", id);
            // Player 4 is linked to the team and listed among the players but gets no statistics
            // row, which the test of the added row needs.
            if (id < 4)
                stats.addRow()
                    .set("playerid", id)
                    .set("form", 50)
                    .set("morale", 60)
                    .set("redcards", id == 1 ? 2 : 0);
        }
        write(w, path);
    }
    // Gives -1 unless exactly one row matches. The packed fields start at 0, so -1 can't be
    // mistaken for a stored value of theirs. The value is read before the result set is released.
    static int stored(int playerId, const char* field) {
        DB::Query q = GAMEDB_getInterface()->table("playerstats");
        q.where(DB::FieldEquals("playerid", playerId));
        DB::ResultSet* rs = q.execute();
        q.release();
        int v = rs && rs->count() == 1 ? rs->row(0).getInt(field) : -1;
        if (rs) rs->release();
        return v;
    }
    // Writes straight through a query, past the career code under test, to give a case its
    // starting value.
    static void setStored(int playerId, const char* field, int value) {
        DB::IntFieldValue v(field, value);
        DB::Query q = GAMEDB_getInterface()->table("playerstats");
        q.where(DB::FieldEquals("playerid", playerId));
        q.update({&v});
        q.release();
    }
    std::string root_;
};

TEST_F(CareerWrite, FormBlendsTheOldFormWithTheMatchBand) {
    // Mode 1 is one in which form and fatigue are written; the second half of the test switches to
    // mode 0, where they are kept.
    GAMEDB_modeHooks().gameMode = [] { return 1; };
    setKeys({{"CAREER/PERCENTAGE_OF_OLD_FORM", 80}});
    TEAMSHEET_get()->halfLength = 360;
    TeamSheetPlayer& p = slot(0, 0, 2, 12); // no form keys: band 10
    p.stats.minutesPlayed = 90;
    p.stats.fatigue = 40;
    p.stats.morale = 71;
    p.stats.goals = 2;
    // The second argument marks the man of the match, hence the 1 expected in "manofmatch" below.
    ASSERT_TRUE(CAREER_writeCareerStats(p, true));
    // The band enters the blend times ten, so band 10 weighs in as 100 against the old form of 50.
    EXPECT_EQ(stored(2, "form"), 60); // (80 x 50 + 20 x 100) / 100
    EXPECT_EQ(stored(2, "fatigue"), 40);
    EXPECT_EQ(stored(2, "morale"), 71);
    EXPECT_EQ(stored(2, "goals"), 2);
    EXPECT_EQ(stored(2, "appearances"), 1);
    EXPECT_EQ(stored(2, "manofmatch"), 1);
    EXPECT_EQ(stored(2, "cleansheets"), 0) << "an outfield player keeps no clean sheet";

    // A friendly outside season, tournament and tie play keeps form and fatigue.
    GAMEDB_modeHooks().gameMode = [] { return 0; };
    // The changed fatigue would show if it were written. Goals stay at 2 on the slot, so this
    // second write adds them again: 2 + 2 = 4, with a second appearance.
    p.stats.fatigue = 80;
    ASSERT_TRUE(CAREER_writeCareerStats(p, false));
    EXPECT_EQ(stored(2, "form"), 60);
    EXPECT_EQ(stored(2, "fatigue"), 40);
    EXPECT_EQ(stored(2, "goals"), 4);
    EXPECT_EQ(stored(2, "appearances"), 2);
}

// Both kinds of write stop at the field's limits of 0 and 255: setting 300 stores 255, setting -3
// stores 0, and 250 + 10 stores 255 instead of wrapping round to 4. Setting 1 over a stored 4
// gives 1, adding it gives 5.
TEST_F(CareerWrite, SetAndAddValuesAreClampedToTheFieldsRange) {
    struct Case {
        bool add;
        int stored, operand, result;
    };
    for (Case c : {Case{false, 0, 300, 255}, Case{false, 9, -3, 0}, Case{true, 4, 1, 5},
                   Case{false, 4, 1, 1}, Case{true, 250, 10, 255}}) {
        setStored(2, "rating", c.stored);
        DB::IntFieldValue set("rating", c.operand);
        DB::IntFieldIncrement add("rating", c.operand);
        DB::Query q = GAMEDB_getInterface()->table("playerstats");
        q.where(DB::FieldEquals("playerid", 2));
        // The cast gives both branches the common base pointer. Only the chosen one reaches the
        // update, which must report one changed row.
        EXPECT_EQ(q.update({c.add ? static_cast<DB::FieldValue*>(&add) : &set}), 1);
        q.release();
        EXPECT_EQ(stored(2, "rating"), c.result)
            << c.stored << (c.add ? " + " : " := ") << c.operand;
    }
}

// A suspension shows as one more stored red card. In a friendly the yellow count starts again at 0
// when it reaches the limit; in season it runs on, and the new total decides.
TEST_F(CareerWrite, BookingsSuspendAtTheLimitOfTheCompetition) {
    struct Case {
        const char* what;
        bool season;
        int gameType, league, storedYellow, yellow, red, yellowAfter, redAfter;
        const char* yellowField;
        const char* redField;
    };
    // In league 16 every third booking suspends: 2 + 1 = 3 does, 3 + 1 = 4 doesn't. In the last
    // row a story league game uses the separate international fields, so each case names the
    // fields it checks.
    const Case cases[] = {
        {"friendly: 4 stored and a booking at limit 5", false, 0, 0, 4, 1, 0, 0, 1, "yellowcards",
         "redcards"},
        {"friendly: 3 stored and a booking", false, 0, 0, 3, 1, 0, 4, 0, "yellowcards", "redcards"},
        {"league 16: 2 stored and a booking", true, 5, 16, 2, 1, 0, 3, 1, "yellowcards",
         "redcards"},
        {"league 16: 3 stored and a booking", true, 5, 16, 3, 1, 0, 4, 0, "yellowcards",
         "redcards"},
        {"league 31 (every 2nd)", true, 5, 31, 1, 1, 0, 2, 1, "yellowcards", "redcards"},
        {"league outside the table: every 5th", true, 5, 77, 4, 1, 0, 5, 1, "yellowcards",
         "redcards"},
        {"story league game: even stored count", true, 14, 13, 2, 1, 0, 3, 1,
         "yellowcardsinternational", "redcardsinternational"},
    };
    for (const Case& c : cases) {
        // The hooks are lambdas without captures, so they can't hold the loop's values; they read
        // these statics, which each case sets anew.
        static bool season;
        static int gameType;
        season = c.season;
        gameType = c.gameType;
        GAMEDB_modeHooks().inSeasonMode = [] { return season; };
        GAMEDB_modeHooks().storyEventGameType = [] { return gameType; };
        STORY_state().league = c.league;
        // All cases share the row of player 3, so both fields are set back before each one.
        setStored(3, c.yellowField, c.storedYellow);
        setStored(3, c.redField, 0);
        TeamSheetPlayer& p = slot(1, 4, 3, 12);
        p.stats.yellowCards = c.yellow;
        p.stats.redCards = c.red;
        ASSERT_TRUE(CAREER_writeCareerStats(p, false)) << c.what;
        EXPECT_EQ(stored(3, c.yellowField), c.yellowAfter) << c.what;
        EXPECT_EQ(stored(3, c.redField), c.redAfter) << c.what;
    }
}

// Writes a whole team at once. Player 1 comes with two stored red cards and a suspension to serve,
// player 4 without a statistics row.
TEST_F(CareerWrite, TheTeamServesItsSuspensionsAndAMissingRowIsAdded) {
    TeamSheetTeam& team = TEAMSHEET_get()->teams[0];
    team.teamId = 5;
    TeamSheetPlayer& suspended = slot(0, 0, 1, 0);
    suspended.suspended = 1;
    suspended.stats.redCards = 1; // recorded in a match he could not have played
    suspended.stats.minutesPlayed = 90;
    TeamSheetPlayer& newcomer = slot(0, 1, 4, 12);
    newcomer.stats.minutesPlayed = 45;
    newcomer.stats.goals = 1;
    CAREER_writeTeamStats(&team);
    // The two stored cards are gone and the one from this match isn't left either: the result is
    // 0, not 1 or 3.
    EXPECT_EQ(stored(1, "redcards"), 0);
    EXPECT_EQ(stored(1, "cleansheets"), 1) << "a goalkeeper who conceded nothing";
    // stored() would give -1 if the row were still missing, so the 1 shows both the new row and
    // the goal written to it.
    EXPECT_EQ(stored(4, "goals"), 1) << "the row was added and written";
    EXPECT_EQ(stored(4, "appearances"), 1);
}

// A database without the statistics table: nothing can be written, and that is said.
class CareerWriteWithoutTable : public CareerWrite {
  protected:
    bool withStatsTable() const override { return false; }
};

// Player 2 has a row, but under the other table name, so neither finding nor adding one can
// succeed. The write must return false and name the player on the standard error.
TEST_F(CareerWriteWithoutTable, APlayerWhoseRowCannotBeAddedIsReported) {
    TeamSheetPlayer& p = slot(0, 0, 2, 12);
    p.stats.minutesPlayed = 90;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CAREER_writeCareerStats(p, false));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("player 2 has no statistics row"), std::string::npos) << said;
}

} // namespace
