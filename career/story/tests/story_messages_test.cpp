// The owner's objectives message and the bonus after a story match: the bonus lines of the
// result and statistics, the difficulty scaling, the preset of a match started part-way, and the
// records the bonus keeps (objective rows, cumulative bonus, high score, rewards).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/story/story_messages.h"
#include "career/story/story_unlocks.h"
#include "career/story/tests/story_world.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "match/match_state.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

namespace story_messages_test {

// Plays no match: each case writes a result straight into the story's game block and the match
// state, asks for the bonus message and compares its lines, total and database records with
// amounts worked out by hand. The fixture sets the point values, the teams and an event without
// objectives, and a case then changes just what it is about. Objectives, where wanted, are loaded
// or filled in before the message is asked for, because asking also writes the records. The
// owner's message is checked the same way, first as built and then from its cache.
SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}
// Copies the text into a std::string, so that expectations can join a marker and an amount with +
// and compare by content.
std::string text(int id) {
    return LANG_getManager()->getText(id).c_str();
}

// Shared ground for the bonus cases: the user's team at home in event 10, known point values,
// difficulty 1 and no objectives. The helpers are static because they work on the story's global
// state and database, not on members of the fixture.
class StoryMessages : public story_test::StoryWorld {
  protected:
    static constexpr int kUser = 21, kOther = 5;
    void SetUp() override { setUpWith(""); }
    // A story whose pre-game message of event 10 is the text given (the shipped one for none).
    void setUpWith(const std::string& pregameText) {
        // The messages are longer than a string keeps inline.
        MEM_reset();
        // The pool of 16 MB is made before the world's own set-up, so that strings built from
        // there on have it to grow into. A fatal assertion needs a function returning void, and it
        // leaves this one only.
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        StoryWorld::SetUp();
        if (!pregameText.empty()) {
            std::string source = story_test::storySourceWith({});
            // The line break before the 1 ties the match to the start of a row, so a row numbered
            // 11 or 21 is not taken for it. The nine characters replaced below are both line
            // breaks, the 1, the space and the five digits.
            const size_t at = source.find("\n1 12700\n");
            ASSERT_NE(at, std::string::npos);
            source.replace(at, 9, "\n1 " + pregameText + "\n");
            // The changed source has to be written before the story starts, since the event is
            // taken up at the start.
            writeStory(source);
        }
        startStory(kUser);
        // The preset case sets this back to 0 before it gives a match a starting score.
        settings().SetInt("SITUATION/DEBUG", 1);
        // At a difficulty of 1 the point values below reach the message unscaled, so expected
        // totals can be added up directly from the table.
        STORY_state().difficulty = 1.0f;
        const std::pair<const char*, int> values[] = {
            {"SEASON/WIN_VALUE", 100},       {"SEASON/GOAL_VALUE", 10},  {"SEASON/SHOT_VALUE", 1},
            {"SEASON/CLEANSHEET_VALUE", 50}, {"SEASON/CORNER_VALUE", 2}, {"SEASON/YELLOW_VALUE", 3},
            {"SEASON/RED_VALUE", 20},        {"SEASON/FOUL_VALUE", 4}};
        for (const auto& [k, v] : values)
            settings().SetInt(k, v);
        // With no objectives the message holds the fixed lines alone. Cases that need objectives
        // load them or fill the rows themselves, then the lines of the objectives come first.
        StoryGame& g = STORY_game();
        g.objectiveCount = 0;
        g.gameType = 2;
        g.homeTeam = kUser;
        g.awayTeam = kOther;
    }
    // The cached owner message and the world are given up before the pool is reset, as their
    // strings may still lie in it.
    void TearDown() override {
        STORY_resetOwnerMessage();
        StoryWorld::TearDown();
        MEM_reset();
    }
    // Writes one score to both places that hold it, the story's game block and the match state, so
    // that they cannot disagree within a case.
    static void result(int home, int away) {
        STORY_game().finalHomeGoals = home;
        STORY_game().finalAwayGoals = away;
        AI::MATCH_state().goals[0] = home;
        AI::MATCH_state().goals[1] = away;
    }
    // Stores the event's row without scores or a bonus. The cumulative bonus is kept in this row,
    // so a case that reads it back must store the game first.
    static void storeGame(int event) {
        ASSERT_TRUE(STORYDB_insert(
            STORYDB_STORY, "storydata", "id", STORYDB_nextId(STORYDB_STORY, "storydata"),
            {{"eventid", event}, {"hometeamid", kUser}, {"awayteamid", kOther}}));
    }
    static int count(const char* table, int event) {
        const DB::FieldEquals of("eventid", event);
        return STORYDB_count(STORYDB_STORY, table, &of);
    }
    // Gets the message and checks that values and descriptions run in parallel, one of each for
    // every line. This is more than a read: the call also records objective rows, the high score
    // and the cumulative bonus.
    static StoryBonusMessage bonus() {
        StoryBonusMessage m;
        STORY_getBonusMessage(&m);
        EXPECT_EQ(m.values.size(), size_t(m.lineCount));
        EXPECT_EQ(m.descriptions.size(), size_t(m.lineCount));
        return m;
    }
};

// Seven lines are there for any result; a win adds one, and a clean sheet adds another only
// together with a win, which is why 0-0 has seven. A goal conceded costs as much as a goal scored
// pays: 3-1 gives 100 + 30 - 10 = 120 on eight lines.
TEST_F(StoryMessages, TheFixedLinesFollowTheResultFromTheUsersSide) {
    const struct {
        const char* what;
        int gameType, home, away, homeGoals, awayGoals;
        int lines, total;
    } cases[] = {
        {"0-0 at home: no win, no clean sheet", 2, kUser, kOther, 0, 0, 7, 0},
        {"1-0 at home: win and clean sheet", 2, kUser, kOther, 1, 0, 9, 100 + 10 + 50},
        {"3-1 at home: win, no clean sheet", 2, kUser, kOther, 3, 1, 8, 100 + 30 - 10},
        {"0-2 at home", 2, kUser, kOther, 0, 2, 7, -20},
        {"1-2 away: a win", 2, kOther, kUser, 1, 2, 8, 100 + 20 - 10},
        {"0-3 away: a win to nil", 2, kOther, kUser, 0, 3, 9, 100 + 30 + 50},
        {"2-0 away: a defeat", 2, kOther, kUser, 2, 0, 7, -20},
        {"intersquad: the home side is the user's", 1, kOther, kUser, 2, 0, 9, 100 + 20 + 50},
    };
    // No game is stored for the event, and each case expects its own total alone, with nothing
    // carried over from the case before.
    for (const auto& c : cases) {
        StoryGame& g = STORY_game();
        g.gameType = c.gameType;
        g.homeTeam = c.home;
        g.awayTeam = c.away;
        result(c.homeGoals, c.awayGoals);
        const StoryBonusMessage m = bonus();
        EXPECT_EQ(m.lineCount, c.lines) << c.what;
        // The stored bonus holds no negative number.
        EXPECT_EQ(m.cumulativeBonus, c.total < 0 ? 0 : c.total) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the body opens with the total. The total keeps its sign here: a 0-2 defeat reads
        // -20 in the body while the stored bonus is 0.
        EXPECT_EQ(std::string(m.body.c_str())
                      .rfind(std::string(SYSTEM::STRINGFORMAT(LANG_getManager()->getText(11038))
                                             .ArgInt(c.total)
                                             .Result()
                                             .c_str()),
                             0),
                  0u)
            << c.what;
    }
}

// A 1-0 win with a clean sheet brings out all nine fixed lines, so their order can be checked in
// one go. Three corners at 2 pay 6, two yellow cards at 3 cost 6 and five fouls at 4 cost 20.
TEST_F(StoryMessages, LinesShowTheirMarkerAndAmountInTheirOrder) {
    StoryGame& g = STORY_game();
    g.userShotAttempts = 0;
    g.userCorners = 3;
    g.userYellowCards = 2;
    g.userRedCards = 0;
    g.userFouls = 5;
    result(1, 0);
    const StoryBonusMessage m = bonus();
    // An amount of zero is shown as two spaces and the minus marker without a number, on lines
    // that pay as well as on lines that cost.
    const std::string plus = text(11031), minus = text(11032), zero = "  " + text(11032);
    // The order is that of the screen and not of the text ids: the clean sheet, 11023, stands
    // fourth, after goals and shots.
    const std::vector<std::pair<std::string, int>> expected = {
        {plus + "100", 11022}, {plus + "10", 11024}, {zero, 11025},
        {plus + "50", 11023},  {plus + "6", 11026},  {minus + "6", 11027},
        {zero, 11028},         {zero, 11029},        {minus + "20", 11030}};
    // Fatal, because the loop below indexes the message's lists by the expected count.
    ASSERT_EQ(m.lineCount, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.values[i].c_str(), expected[i].first) << i;
        EXPECT_EQ(m.descriptions[i].c_str(), text(expected[i].second)) << i;
    }
    EXPECT_EQ(m.cumulativeBonus, 100 + 10 + 50 + 6 - 6 - 20);
    EXPECT_EQ(std::string(m.subject.c_str()), text(11020));
    EXPECT_EQ(std::string(m.from.c_str()), STORY_state().ownerName.c_str());
}

// Each point value is scaled and cut to a whole number before it is multiplied by the count. A win
// gives 5 * 1.5 = 7.5, so 7; two cards give 2 * 4 = 8, where cutting after the multiplication
// would give 9. At 2-1 there is no clean sheet line, which puts the yellow cards at index 4.
TEST_F(StoryMessages, PointValuesAreScaledByTheDifficultyAndTruncated) {
    STORY_state().difficulty = 1.5f;
    settings().SetInt("SEASON/WIN_VALUE", 5);
    settings().SetInt("SEASON/YELLOW_VALUE", 3); // 4.5 -> 4 a card
    STORY_game().userYellowCards = 2;
    result(2, 1);
    const StoryBonusMessage m = bonus();
    EXPECT_EQ(std::string(m.values[0].c_str()), text(11031) + "7");
    EXPECT_EQ(std::string(m.values[4].c_str()), text(11032) + "8");
}

// What the situation already held at the start is taken off before the points are worked out. A
// match begun at 1-0 and won 2-0 pays for 2 - 1 = 1 goal, so 10, and two yellow cards with one
// preset cost 1 * 3 = 3.
TEST_F(StoryMessages, APresetSituationCountsOnlyWhatHappenedInTheMatch) {
    settings().SetInt("SITUATION/DEBUG", 0);
    const struct {
        const char* what;
        int presetHome, presetAway, homeGoals, awayGoals, yellowPreset, yellows;
        int goalsLine, concededLine, yellowLine; // amounts before their markers
    } cases[] = {
        {"1-0 start won 2-0: one goal paid", 1, 0, 2, 0, 0, 0, 10, 0, 0},
        {"1-1 start drawn 1-1: nothing conceded", 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {"0-2 start ended 1-2: the preset never goes below 0", 0, 2, 1, 2, 0, 0, 10, 0, 0},
        {"a preset yellow card is not charged", 0, 0, 0, 0, 1, 2, 0, 0, 3},
    };
    // Every preset is written anew for each case, since the settings keep their values from one
    // pass to the next.
    for (const auto& c : cases) {
        settings().SetInt("SITUATION/HOME_SCORE", c.presetHome);
        settings().SetInt("SITUATION/AWAY_SCORE", c.presetAway);
        settings().SetInt("SITUATION/NUM_CARDS", c.yellowPreset);
        settings().SetInt("SITUATION/CARD0_TEAM", 0);
        settings().SetInt("SITUATION/CARD0_COLOR", 1);
        STORY_game().userYellowCards = c.yellows;
        result(c.homeGoals, c.awayGoals);
        const StoryBonusMessage m = bonus();
        // Without a win the lines are goals, shots, corners, yellow, red, conceded, fouls.
        const int offset = c.homeGoals > c.awayGoals ? 1 : 0;
        // Builds the text a line should show from its bare amount, with the same form for zero as
        // on any other line.
        auto amount = [&](int value, bool plus) {
            return value == 0 ? "  " + text(11032)
                              : text(plus ? 11031 : 11032) + std::to_string(value);
        };
        EXPECT_EQ(m.values[size_t(offset)].c_str(), amount(c.goalsLine, true)) << c.what;
        // The clean sheet line stands between shots and corners, so it moves yellow cards and
        // goals conceded down by one. In the 2-0 case goals are at 1, yellow cards at 1 + 1 + 3 =
        // 5 and goals conceded at 1 + 1 + 5 = 7.
        const int clean = c.homeGoals > c.awayGoals && c.awayGoals == 0 ? 1 : 0;
        EXPECT_EQ(m.values[size_t(offset + clean + 3)].c_str(), amount(c.yellowLine, false))
            << c.what;
        EXPECT_EQ(m.values[size_t(offset + clean + 5)].c_str(), amount(c.concededLine, false))
            << c.what;
    }
}

// The message may be asked for again while the result is on show, so a second call has to find the
// records of the first and leave totals and row counts as they are.
TEST_F(StoryMessages, RepeatedCallsRecordOnceAndTheCumulativeBonusCarriesOn) {
    // Event 10's objectives: win the match (300) and no bookings (100), and one bonus objective.
    STORY_loadEventObjectives();
    // The teams are set after the objectives are loaded, so the match is 21 against 5 whatever the
    // load put in the block.
    STORY_game().homeTeam = kUser;
    STORY_game().awayTeam = kOther;
    ASSERT_EQ(STORY_game().objectiveCount, 3);
    storeGame(10);
    result(1, 0);
    // Whether the bookings objective counts as met is asked of the story instead of assumed, and
    // the total follows: 300 + 100 + 160 = 560 when met, 460 when not.
    const bool bookingsMet = STORY_isObjectiveMet(22, 0);
    const int first = 300 + (bookingsMet ? 100 : 0) + 100 + 10 + 50;
    for (int call = 0; call < 2; ++call) {
        const StoryBonusMessage m = bonus();
        EXPECT_EQ(m.lineCount, 2 + 9) << "the bonus objective is not listed";
        EXPECT_EQ(m.cumulativeBonus, first) << call;
        EXPECT_EQ(std::string(m.values[0].c_str()), text(11031) + "300");
        EXPECT_EQ(count("storydataobjectives", 10), 2) << call;
        EXPECT_EQ(count("highscores", 10), 1) << call;
        EXPECT_EQ(STORYDB_readInt(STORYDB_STORY, "storydata", "eventid", 10, "cumulativebonus"),
                  first);
    }
    // Objective 2 is the one to win the match, so its stored row must be marked as met after the
    // 1-0.
    const DB::FieldEquals won("objectiveid", 2);
    STORYDB_forEach(STORYDB_STORY, "storydataobjectives", &won,
                    [](const DB::Row& r) { EXPECT_EQ(r.getInt("successfail"), 1); });

    // The next event adds its total to the last one's cumulative bonus, once.
    STORY_state().currentEvent = 20;
    STORY_loadEventObjectives(); // "do not lose"
    STORY_game().homeTeam = kUser;
    STORY_game().awayTeam = kOther;
    storeGame(20);
    result(0, 3);
    // Three goals conceded at 10 each, with the objective missed and nothing earned. A cumulative
    // bonus of 560 would therefore fall to 530, although the event's own high score stays at 0.
    const int second = -30;
    for (int call = 0; call < 2; ++call) {
        const StoryBonusMessage m = bonus();
        EXPECT_EQ(m.cumulativeBonus, first + second) << call;
        EXPECT_EQ(STORYDB_readInt(STORYDB_STORY, "highscores", "eventid", 20, "highscore"), 0)
            << "the stored high score holds no negative number";
    }
    // A better total replaces the high score; the cumulative bonus is read back, not added.
    result(2, 0);
    // The objective of not losing pays 200 here, so 2-0 is worth 200 + 100 + 20 + 50 = 370 and
    // beats the stored 0.
    const StoryBonusMessage better = bonus();
    EXPECT_EQ(STORYDB_readInt(STORYDB_STORY, "highscores", "eventid", 20, "highscore"),
              200 + 100 + 20 + 50);
    EXPECT_EQ(better.cumulativeBonus, first + second);
}

TEST_F(StoryMessages, ADetourRecordsObjectivesAndHighScoreButNotTheCumulativeBonus) {
    STORY_loadEventObjectives();
    STORY_game().homeTeam = kUser;
    STORY_game().awayTeam = kOther;
    storeGame(10);
    STORY_state().movedOn = true;
    result(1, 0);
    StoryBonusMessage m;
    // A stored bonus is not negative, so -77 cannot come from the records. Finding it unchanged
    // shows that the call left the field alone.
    m.cumulativeBonus = -77;
    STORY_getBonusMessage(&m);
    EXPECT_EQ(m.cumulativeBonus, -77);
    EXPECT_EQ(STORYDB_readInt(STORYDB_STORY, "storydata", "eventid", 10, "cumulativebonus"), 0);
    EXPECT_EQ(count("storydataobjectives", 10), 2);
    EXPECT_EQ(count("highscores", 10), 1);
}

// One win at this value takes the cumulative bonus past what every reward in the list asks for.
// The records are made through STORY_bankFiredBonus, without the message being asked for.
TEST_F(StoryMessages, TheCumulativeBonusUnlocksRewards) {
    settings().SetInt("SEASON/WIN_VALUE", 100000);
    storeGame(10);
    result(1, 0);
    STORY_bankFiredBonus();
    const UnlockList& list = UNLOCK_list();
    // Without this an empty list would let the loop below pass without checking anything.
    ASSERT_GT(list.count(), 0);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.item(i).unlocked, 1) << i;
        EXPECT_EQ(list.item(i).isNew, 1) << i;
    }
    EXPECT_EQ(count("highscores", 10), 1);
}

// Fills every objective row with the objective to win, each met by the 1-0 and worth 300. The
// fixed lines add their usual 100 + 10 + 50 = 160, and no line may be dropped for want of room.
TEST_F(StoryMessages, MoreObjectivesThanTheScreensLinesGrowTheLists) {
    StoryGame& g = STORY_game();
    g.objectiveCount = STORY_OBJECTIVE_ROWS;
    for (int i = 0; i < STORY_OBJECTIVE_ROWS; ++i)
        g.objectives[i] = {2, 0, 0, 0};
    result(1, 0);
    const StoryBonusMessage m = bonus();
    EXPECT_EQ(m.lineCount, STORY_OBJECTIVE_ROWS + 9);
    EXPECT_EQ(m.cumulativeBonus, STORY_OBJECTIVE_ROWS * 300 + 160);
}

// The same world with another pre-game text in the story source, which has to be in place before
// the story starts. The base fixture's cases are not run again for this one.
class StoryOwnerMessage : public StoryMessages {
  protected:
    // A pre-game message naming players by objective row ("{0} must score").
    void SetUp() override { setUpWith("12400"); }
};

TEST_F(StoryOwnerMessage, TheOwnerMessageListsThePrimaryObjectivesWithTheirPlayers) {
    int player = 0;
    // The limit of 1 ends the walk after the first row, so any one player of the database serves.
    STORYDB_forEach(
        STORYDB_GAME, "players", nullptr, [&](const DB::Row& r) { player = r.getInt("playerid"); },
        1);
    ASSERT_NE(player, 0);
    const std::string name = GAMEDB_getPlayerName(player).c_str();
    StoryGame& g = STORY_game();
    g.objectiveCount = 3;
    // As used here, the first number is the objective, the third the player it names, with 0 for
    // none, and the fourth marks a bonus objective.
    g.objectives[0] = {2, 0, 0, 0};        // win the match
    g.objectives[1] = {200, 0, player, 0}; // "{0} must score"
    g.objectives[2] = {9, 0, 0, 1};        // a bonus objective: not listed
    SYSTEM::STRING to, from, subject, body;
    STORY_getOwnerMessage(&to, &from, &subject, &body, 1);
    // Two heading texts and then one line for each primary objective, with the player's name put
    // into the second.
    const std::string objectives =
        text(11001) + "\n" + text(11002) + "\n" + text(12302) + "\n" + name + " must score\n";
    // Row 0 has no player: the pre-game text's slot 0 is empty.
    EXPECT_EQ(std::string(body.c_str()), objectives + "\n must score");
    EXPECT_EQ(std::string(subject.c_str()), LANG_getTeamName(kOther).c_str());
    const ManagerProfile& mp = STORY_state().manager;
    EXPECT_EQ(std::string(to.c_str()),
              std::string(mp.firstName.c_str()) + " " + mp.surname.c_str());
    // Kind 0 gives the cached texts without the pre-game part, after the block is cleared too.
    STORY_game() = StoryGame();
    SYSTEM::STRING cachedSubject, cachedBody;
    // Outputs that are not wanted may be null. The game block is empty by now, so the objectives
    // and the opponent's name can come only from the cache.
    STORY_getOwnerMessage(nullptr, nullptr, &cachedSubject, &cachedBody, 0);
    EXPECT_EQ(std::string(cachedBody.c_str()), objectives);
    EXPECT_EQ(std::string(cachedSubject.c_str()), LANG_getTeamName(kOther).c_str());
    // A transfer-market event's subject.
    STORY_state().currentEvent = 30;
    STORY_getOwnerMessage(nullptr, nullptr, &subject, nullptr, 2);
    EXPECT_EQ(std::string(subject.c_str()), text(1407));
}

// The best bonus is added, neither the sum nor the latest: with 100, 250 and a last game without
// any, 40 becomes 40 + 250 = 290. With a single stored result nothing is added.
TEST_F(StoryMessages, AWonSeasonAddsTheBestCumulativeBonusOfTwoOrMoreResults) {
    settings().SetInt("UNLOCK/WON_SEASON_POINTS", 40);
    storeGame(10);
    STORYDB_update(STORYDB_STORY, "storydata", DB::FieldEquals("eventid", 10),
                   {{"cumulativebonus", 100}});
    STORY_addWonSeasonPoints();
    EXPECT_EQ(settings().GetIntDefault("UNLOCK/WON_SEASON_POINTS", 0), 40) << "one result only";
    storeGame(20);
    STORYDB_update(STORYDB_STORY, "storydata", DB::FieldEquals("eventid", 20),
                   {{"cumulativebonus", 250}});
    storeGame(40);
    STORY_addWonSeasonPoints();
    EXPECT_EQ(settings().GetIntDefault("UNLOCK/WON_SEASON_POINTS", 0), 290);
}

} // namespace story_messages_test
