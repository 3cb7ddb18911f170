// Squad repairs and selection on a small team, computed fields, name lookups and card helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"
#include "gamedb/team_sheet_cards.h"
#include "gamedb/tests/services_fixture.h"

using gamedb_services_test::linkValue;
using gamedb_services_test::ServicesWorld;

namespace {

// A field of team 1's "specialteamplayers" row.
int specialValue(const char* field) {
    return gamedb_services_test::onlyRowValue("specialteamplayers", "teamid", 1, field);
}

// Needs an existing "playerstats" row for the player: the update has to report exactly one changed
// row, so a missing id fails here and not later in a puzzling selection result.
void setStat(int playerId, const char* field, int value) {
    DB::IntFieldValue v(field, value);
    DB::Query q = GAMEDB_getInterface()->table("playerstats");
    q.where(DB::FieldEquals("playerid", playerId));
    EXPECT_EQ(q.update({&v}), 1);
    q.release();
}

// The loop shows that the other players keep their own ids as numbers, so 9 and 10 are free as
// well as 0. Expecting 0 for player 10 pins the search order: it goes on upwards from the clashing
// 99 and wraps, and does not start again from the lowest shirt.
TEST(SquadRepairs, DuplicateJerseyNumbersMoveTheLowerRatedPlayer) {
    ServicesWorld world;
    SQUAD_assignJerseyNumbers(1);
    EXPECT_EQ(linkValue(9, "jerseynumber"), 99) << "the better-rated player keeps his number";
    EXPECT_EQ(linkValue(10, "jerseynumber"), 0) << "99 wraps to the free number 0";
    for (int id = 1; id <= 14; ++id) {
        if (id == 9 || id == 10) continue;
        EXPECT_EQ(linkValue(id, "jerseynumber"), id);
    }
}

// The captain goes by a different measure from the takers: player 8 becomes captain while player 7
// gets each of the replaced kicks. A taker who is still a starter, like player 5, must not be
// displaced by a better one.
TEST(SquadRepairs, InvalidTakersAndCaptainAreReplaced) {
    ServicesWorld world;
    SQUAD_chooseSetPieceTakers(1);
    EXPECT_EQ(specialValue("leftcornerkicktakerid"), 5) << "a starter stays";
    EXPECT_EQ(specialValue("rightcornerkicktakerid"), 7) << "not in the team";
    EXPECT_EQ(specialValue("penaltytakerid"), 7) << "on the bench";
    EXPECT_EQ(specialValue("kicktakerid"), 7);
    SQUAD_chooseCaptain(1);
    EXPECT_EQ(specialValue("captain"), 8) << "the best-rated player";
}

// The squad is an array of player ids by slot, with the goalkeeper in slot 0. The suspended keeper
// 1 gives way to 14, and the outfield players 2 to 11 must stay in slots 1 to 10, so one
// replacement may not shift the others.
TEST(SquadSelection, MatchSquadReplacesASuspendedGoalkeeper) {
    ServicesWorld world;
    int ids[SQUAD_MATCH_SIZE];
    EXPECT_FALSE(SQUAD_getMatchSquad(1, ids));
    EXPECT_EQ(ids[0], 1);
    setStat(1, "redcards", 1);
    EXPECT_FALSE(SQUAD_isPlayerAvailable(1));
    SQUAD_getMatchSquad(1, ids);
    EXPECT_EQ(ids[0], 14) << "the first available goalkeeper by preference";
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(ids[i], i + 1);
    // Fourteen players fill 14 places once each (the suspended one last); the rest stay empty.
    EXPECT_EQ(ids[11], 12);
    EXPECT_EQ(ids[12], 13);
    EXPECT_EQ(ids[13], 1);
    // The array is not initialised, so these zeros also check that the call writes the places it
    // cannot fill.
    for (int i = 14; i < SQUAD_MATCH_SIZE; ++i)
        EXPECT_EQ(ids[i], 0) << i;
}

TEST(SquadSelection, AnInjuredStarterIsReplacedFromTheBench) {
    ServicesWorld world;
    setStat(5, "injurydaysout", 3);
    int ids[SQUAD_MATCH_SIZE];
    EXPECT_TRUE(SQUAD_getMatchSquad(1, ids));
    for (int i = 0; i <= 10; ++i)
        EXPECT_NE(ids[i], 5) << "not among the starters";
    EXPECT_NE(ids[4], 0);
    // A full squad would be 11 starters and 7 substitutes, 18 in all, against the 13 left once
    // player 5 is injured.
    EXPECT_TRUE(SQUAD_isShortOfPlayers(1)) << "13 available players and a bench of 7";
}

// Position 0 is the goalkeeper, 1 to 31 are places on the pitch, 32 is the bench and 33 is out of
// the squad. The 14 players split as 1 + 10 + 3, and as the bench has room for seven, nobody is
// left out.
TEST(SquadSelection, ChooseLineupBenchesSevenAndLeavesTheRestOut) {
    ServicesWorld world;
    SQUAD_chooseLineup(1);
    int keepers = 0, starters = 0, bench = 0, out = 0;
    for (int id = 1; id <= 14; ++id) {
        int p = linkValue(id, "position");
        keepers += p == 0;
        starters += p > 0 && p < 32;
        bench += p == 32;
        out += p == 33;
    }
    EXPECT_EQ(keepers, 1);
    EXPECT_EQ(starters, 10);
    EXPECT_EQ(bench, 3) << "only three players are left for the bench";
    EXPECT_EQ(out, 0);
}

TEST(RecordHelpers, ComputedFieldsAndNames) {
    ServicesWorld world;
    DB::Query q = GAMEDB_getInterface()->table("players");
    q.where(DB::FieldEquals("playerid", 1)).join("playerwrite");
    DB::ResultSet* rs = q.execute();
    // The fatal check leaves the test on a null or empty result, before row 0 is read.
    ASSERT_TRUE(rs && rs->count() == 1);
    DB::Row keeper = rs->row(0);
    EXPECT_EQ(keeper.getInt("_overall"), 60);
    EXPECT_EQ(std::string(keeper.getString("_overall").c_str()), "60");
    EXPECT_EQ(keeper.getInt("_VATpace"), 60);
    EXPECT_EQ(keeper.getInt("_morale"), 75) << "no morale field";
    EXPECT_EQ(std::string(keeper.getString("_name").c_str()), "A. Player1");
    EXPECT_EQ(std::string(keeper.getString("_fullname").c_str()), "Ann Player1");
    rs->release();
    q.release();
    EXPECT_EQ(std::string(GAMEDB_getPlayerName(2).c_str()), "A. Player2");
    EXPECT_EQ(std::string(GAMEDB_getPlayerName(4242).c_str()), "") << "no row, no name";
    EXPECT_EQ(std::string(GAMEDB_getLeagueName(77).c_str()), "");
    EXPECT_EQ(GAMEDB_getTeamRatingBand(1), 4) << "mean rating 63";
    EXPECT_EQ(GAMEDB_getTeamRatingBand(2), 0);
}

// The ratings sit on both sides of the band edges: 54 and 55, 84 and 85. The two scales differ, as
// 54 is band 1 for a player but 2 for a team, and a team is in band 10 from 90, where a player
// still has 9.
TEST(RecordHelpers, RatingBandsDatesAndFieldText) {
    struct Band {
        int rating, player, team;
    } bands[] = {{54, 1, 2},  {55, 2, 3},   {84, 7, 8}, {85, 8, 9},
                 {90, 9, 10}, {95, 10, 10}, {49, 1, 1}};
    for (const Band& b : bands) {
        EXPECT_EQ(RATING_toBand(b.rating), b.player) << b.rating;
        EXPECT_EQ(RATING_toTeamBand(b.rating), b.team) << b.rating;
    }
    EXPECT_EQ(GameDate::fromYMD(2004, 9, 1).day, 154090);
    // Whole values keep nine decimals while fractions drop trailing zeros. 1.05 has no exact
    // float, so its nearest value shows as 1.049999952, and -0.5 must keep its sign although its
    // whole part is 0.
    struct Text {
        float value;
        const char* text;
    } texts[] = {{1.5f, "1.5"},         {-1.5f, "-1.5"}, {-0.5f, "-0.5"},   {2.0f, "2.000000000"},
                 {3.0f, "3.000000000"}, {0.25f, "0.25"}, {0.125f, "0.125"}, {1.05f, "1.049999952"}};
    for (const Text& t : texts)
        EXPECT_STREQ(DB::floatToText(t.value).c_str(), t.text) << t.text;
    // The smallest int has no positive counterpart, so converting it by negating first would
    // overflow.
    EXPECT_STREQ(DB::intToText(-2147483647 - 1).c_str(), "-2147483648");
    // 0xC3 opens a two-byte UTF-8 sequence, but the terminator follows it. The decoder has to
    // answer 0 and not take a second byte past the end.
    const char* cut = "\xC3";
    EXPECT_EQ(UTF8_decodeChar(&cut), 0u);
}

TEST(TeamSheetCards, BookingsAndPositionGroups) {
    auto sheet = std::make_unique<TeamSheet>();
    TeamSheetPlayer* p = &sheet->teams[0].players[0];
    p->stats.yellowCards = 0;
    p->stats.redCards = 0;
    EXPECT_TRUE(TEAMSHEETPLAYER_hasNoCards(p));
    TEAMSHEETPLAYER_addYellowCard(p);
    EXPECT_TRUE(TEAMSHEETPLAYER_isBookedOnce(p));
    // Being sent off overrides the booking: the yellow count stays 1, yet the player no longer
    // counts as booked once, and he is marked as having left the pitch.
    TEAMSHEETPLAYER_sendOff(p); // the second booking
    EXPECT_TRUE(TEAMSHEETPLAYER_isSentOff(p));
    EXPECT_FALSE(TEAMSHEETPLAYER_isBookedOnce(p));
    EXPECT_EQ(p->stats.yellowCards, 1);
    EXPECT_EQ(p->leftThePitch, 1);
    EXPECT_TRUE(TEAMSHEET_isSamePositionGroup(9, 25));
    EXPECT_FALSE(TEAMSHEET_isSamePositionGroup(14, 16));
    EXPECT_TRUE(TEAMSHEET_isSamePositionGroup(32, 35));
    // Position 36 belongs to no group, so it does not even match itself.
    EXPECT_FALSE(TEAMSHEET_isSamePositionGroup(36, 36));
}

} // namespace
