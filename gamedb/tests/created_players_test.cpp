// Created players: free ids, create, edit, move, delete, and a save that fails leaving nothing.
#include "gamedb/created_players.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/tests/services_fixture.h"

using gamedb_services_test::linkValue;
using gamedb_services_test::ServicesWorld;
using gamedb_services_test::WorldOptions;

namespace {

// Counts through the current interface without checking it for null, so a ServicesWorld must be
// alive when this is called.
int count(const char* table, const DB::Predicate& where) {
    DB::Query q = GAMEDB_getInterface()->table(table);
    q.where(where);
    int n = q.count();
    q.release();
    return n;
}

// The cases are a gap in the used ids, a run without a gap, no used ids, the first id free below a
// used one, and a full range, where -1 means none is left.
TEST(CreatedPlayers, FreeIdFollowsTheUsedIds) {
    std::vector<int> all;
    // Both ends are included, so this list leaves no id free.
    for (int id = CREATEDPLAYER_FIRST_ID; id <= CREATEDPLAYER_LAST_ID; ++id)
        all.push_back(id);
    struct Case {
        std::vector<int> used;
        int expected;
    } cases[] = {
        {{200000, 200001, 200003}, 200002},
        {{200000, 200001, 200002}, 200003},
        {{}, 200000},
        {{200001}, 200000},
        {all, -1},
    };
    for (const Case& c : cases) {
        // Each case gets a world of its own, so ids used in one do not affect the next. The
        // options must be filled before the world is built from them.
        WorldOptions options;
        options.createdIds = c.used;
        ServicesWorld world(options);
        EXPECT_EQ(CREATEDPLAYER_findFreeId(), c.expected) << c.used.size();
        EXPECT_EQ(CREATEDPLAYER_canCreate(), c.expected != -1);
    }
}

// One player is followed through his whole life. The steps depend on each other, so their order
// matters.
TEST(CreatedPlayers, CreateLoadEditAndDelete) {
    ServicesWorld world;
    CreatedPlayerRecord r{};
    r.firstName = "Zed";
    r.surname = "Maker";
    r.jerseyNumber = 40;
    r.position = 32;
    r.preferredPosition = 27;
    r.pace = 77;
    r.gkPositioning = 12;
    r.accessoryColour[4] = 5;
    r.birthDate = 141000;
    ASSERT_TRUE(CREATEDPLAYER_create(1, &r));
    // Creating writes the chosen id back into the record: 200000, the first of the range.
    EXPECT_EQ(r.playerId, 200000);
    EXPECT_EQ(CREATEDPLAYER_findFreeId(), 200001);
    EXPECT_EQ(linkValue(200000, "teamid"), 1) << "the link carries its team";

    // Loading into a fresh record that holds just the id shows that the values come from the
    // database and not from r.
    CreatedPlayerRecord back{};
    back.playerId = 200000;
    ASSERT_TRUE(CREATEDPLAYER_load(&back));
    EXPECT_EQ(back.teamId, 1);
    EXPECT_EQ(back.jerseyNumber, 40);
    EXPECT_EQ(back.pace, 77);
    EXPECT_EQ(back.gkPositioning, 12);
    EXPECT_EQ(back.accessoryColour[4], 5);
    EXPECT_EQ(back.birthDate, 141000);
    EXPECT_STREQ(back.surname.c_str(), "Maker");

    // A number already used in his team: the lower-rated of the two moves on.
    back.jerseyNumber = 7;
    ASSERT_TRUE(CREATEDPLAYER_save(&back));
    // Player 7 keeps his number, so the created player is the lower-rated one and has to move.
    EXPECT_EQ(linkValue(7, "jerseynumber"), 7);
    EXPECT_EQ(linkValue(200000, "jerseynumber"), 9) << "7 and 8 are taken";

    EXPECT_TRUE(CREATEDPLAYER_delete(200000));
    EXPECT_EQ(count("players", DB::FieldEquals("playerid", 200000)), 0);
    EXPECT_EQ(count("playerwrite", DB::FieldEquals("playerid", 200000)), 0);
    EXPECT_EQ(count("teamplayerlinks", DB::FieldEquals("playerid", 200000)), 0);
    // Once the rows are gone, a second delete and a load both report failure.
    EXPECT_FALSE(CREATEDPLAYER_delete(200000));
    EXPECT_FALSE(CREATEDPLAYER_load(&back));
}

// The record is loaded first, so the save carries all his own values and differs in the team
// alone.
TEST(CreatedPlayers, MovingToAnotherTeamRepairsTheOldTeam) {
    ServicesWorld world;
    CreatedPlayerRecord r{};
    r.playerId = 7;
    ASSERT_TRUE(CREATEDPLAYER_load(&r));
    r.teamId = 2;
    ASSERT_TRUE(CREATEDPLAYER_save(&r));
    EXPECT_EQ(linkValue(7, "teamid"), 2);
    EXPECT_EQ(count("teamplayerlinks", DB::FieldEquals("teamid", 1)), 13);
    // Player 7 was the best shooter; the old team's takers no longer name him.
    DB::Query q = GAMEDB_getInterface()->table("specialteamplayers");
    q.where(DB::FieldEquals("teamid", 1));
    DB::ResultSet* rs = q.execute();
    ASSERT_TRUE(rs && rs->count() == 1);
    // The taker is checked just for no longer being the player who left, the captain for an exact
    // id.
    EXPECT_NE(rs->row(0).getInt("penaltytakerid"), 7);
    EXPECT_EQ(rs->row(0).getInt("captain"), 8);
    rs->release();
    q.release();
}

// The new pace would fit by itself. It is there to show that a text that does not fit takes the
// whole save down with it.
TEST(CreatedPlayers, ASaveWithoutRoomWritesNothing) {
    ServicesWorld world;
    CreatedPlayerRecord r{};
    r.playerId = 3;
    ASSERT_TRUE(CREATEDPLAYER_load(&r));
    r.pace = 99;
    r.surname = std::string(30000, 'x').c_str(); // more text than the table can hold
    EXPECT_FALSE(CREATEDPLAYER_save(&r));
    // r still holds the refused values, so the check needs a fresh record.
    CreatedPlayerRecord back{};
    back.playerId = 3;
    ASSERT_TRUE(CREATEDPLAYER_load(&back));
    EXPECT_EQ(back.pace, 60) << "no part of the failed save is kept";
    EXPECT_STREQ(back.surname.c_str(), "Player3");
}

TEST(CreatedPlayers, ACreationThatCannotBeSavedLeavesNoRows) {
    ServicesWorld world;
    CreatedPlayerRecord r{};
    r.surname = std::string(30000, 'x').c_str(); // more text than the table can hold
    r.jerseyNumber = 40;
    EXPECT_FALSE(CREATEDPLAYER_create(1, &r));
    // The failure must leave no row in any of the three tables. The id has to be free again too,
    // or each failed attempt would use one up.
    for (const char* table : {"players", "playerwrite", "teamplayerlinks"})
        EXPECT_EQ(count(table, DB::FieldEquals("playerid", 200000)), 0) << table;
    EXPECT_EQ(CREATEDPLAYER_findFreeId(), 200000);
}

} // namespace
