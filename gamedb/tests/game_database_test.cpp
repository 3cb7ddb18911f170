// The databases across the moves between front end and match: changes kept in cached tables
// survive, a reset brings the file rows back.
#include <gtest/gtest.h>

#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/tests/world_fixture.h"

namespace {

// Each test gets a new fixture and with it a new world on disk. The tests call GAMEDB_init
// themselves, so they can alter the files or settings before anything is loaded.
class GameDatabase : public ::testing::Test {
  public:
    // This runs before the member world is destroyed, so the databases are closed while their
    // files still exist. It also follows the test that has already shut down by itself, so a
    // second shut-down has to be harmless.
    void TearDown() override {
        GAMEDB_shutdown();
        LANG_resetForTests();
    }

    // Returns -1 unless exactly one row matches, so a missing or doubled player cannot pass for a
    // real form. The result set is released before the query that made it.
    int form(int playerId) {
        DB::Query q = GAMEDB_getInterface()->table("playerwrite");
        q.where(DB::FieldEquals("playerid", playerId));
        DB::ResultSet* rs = q.execute();
        int v = rs->count() == 1 ? rs->row(0).getInt("form") : -1;
        rs->release();
        q.release();
        return v;
    }
    int rows(const char* table) {
        DB::Query q = GAMEDB_getInterface()->table(table);
        int n = q.count();
        q.release();
        return n;
    }

    gamedb_test::World world;
};

TEST_F(GameDatabase, ChangesSurviveTheMatchAndResetRestoresTheFile) {
    GAMEDB_init();
    ASSERT_EQ(GAMEDB_getMode(), GAMEDB_MODE_FRONT_END);
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
    EXPECT_EQ(form(101), 50);

    DB::Query q = GAMEDB_getInterface()->table("playerwrite");
    q.where(DB::FieldEquals("playerid", 101));
    // The field value is passed by address and update returns the number of rows changed, here the
    // single row of player 101.
    DB::IntFieldValue value("form", 90);
    EXPECT_EQ(q.update({&value}), 1);
    q.release();
    DB::RowInserter team = GAMEDB_getInterface()->openWriter(DB::RowKey()).insertInto("teams");
    // No field is set on the new row; the test only needs the count to go from the file's 3 teams
    // to 4.
    ASSERT_TRUE(team.insert());
    EXPECT_EQ(rows("teams"), 4);

    GAMEDB_enterMatchMode();
    EXPECT_EQ(GAMEDB_getMode(), GAMEDB_MODE_MATCH);
    EXPECT_EQ(GAMEDB_getInterface(), nullptr); // the main database is dropped for the match
    EXPECT_FALSE(GAMEDB_getStoryDatabase()->isLoaded());
    EXPECT_TRUE(GAMEDB_getMetaDatabase()->isLoaded());
    EXPECT_EQ(GAMEDB_getLanguageDatabase()->chunkSize(), 256u);

    GAMEDB_enterFrontEndMode();
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
    // The interface was null during the match, so the form of 90 and the fourth team can only come
    // back from what the cached tables kept.
    EXPECT_EQ(form(101), 90);
    EXPECT_EQ(rows("teams"), 4);
    EXPECT_EQ(rows("playerwrite"), 33); // the copied row is counted once

    GAMEDB_resetCachedTables();
    // Both kinds of change are undone: the edited form returns to 50 and the inserted team
    // disappears.
    EXPECT_EQ(form(101), 50);
    EXPECT_EQ(rows("teams"), 3);
}

// The start-up brings the languages, the computed fields and the text cache in; the modes switch
// the cache, and the shut-down releases the language file.
TEST_F(GameDatabase, StartUpWiresLanguageAndComputedFields) {
    GAMEDB_init(); // the world's settings have no language list
    ASSERT_EQ(LANG_getLanguageCount(), 1);
    EXPECT_STREQ(LANG_getFirstLanguageCode(), "eng");
    EXPECT_STREQ(LANG_getManager()->getText(2402).c_str(), "Friendly");
    EXPECT_FALSE(LANG_getManager()->cacheEnabled());

    DB::Query q = GAMEDB_getInterface()->table("players");
    q.where(DB::FieldEquals("playerid", 102));
    DB::ResultSet* rs = q.execute();
    ASSERT_TRUE(rs && rs->count() == 1);
    EXPECT_EQ(rs->row(0).getInt("_VATpace"), 99) << "pace 150 through the game's computed field";
    rs->release();
    q.release();

    GAMEDB_enterMatchMode();
    EXPECT_TRUE(LANG_getManager()->cacheEnabled());
    GAMEDB_enterFrontEndMode();
    EXPECT_FALSE(LANG_getManager()->cacheEnabled());
    GAMEDB_shutdown();
    EXPECT_FALSE(GAMEDB_getLanguageDatabase()->isLoaded());
    EXPECT_STREQ(LANG_getManager()->getText(2402).c_str(), "$2402 not found");
}

TEST_F(GameDatabase, EnteringAModeTwiceDoesNothing) {
    GAMEDB_init();
    // An unchanged pointer shows that entering the current mode again did not replace the
    // interface.
    DB::Interface* first = GAMEDB_getInterface();
    GAMEDB_enterFrontEndMode();
    EXPECT_EQ(GAMEDB_getInterface(), first);
    GAMEDB_enterMatchMode();
    GAMEDB_enterMatchMode();
    EXPECT_EQ(GAMEDB_getMode(), GAMEDB_MODE_MATCH);
}

TEST_F(GameDatabase, SquadResetLeavesPlayerStatsAlone) {
    GAMEDB_init();
    DB::IntFieldValue form("form", 1);
    DB::IntFieldValue red("redcards", 2);
    DB::Query w = GAMEDB_getInterface()->table("playerwrite");
    // The condition stays on the query after the update, so the same object reads the row back
    // further down.
    EXPECT_EQ(w.where(DB::FieldEquals("playerid", 102)).update({&form}), 1);
    DB::Query s = GAMEDB_getInterface()->table("playerstats");
    EXPECT_EQ(s.where(DB::FieldEquals("playerid", 102)).update({&red}), 1);
    // Only the form goes back to the file's 50; the two red cards written to playerstats stay.
    GAMEDB_resetSquadTables();
    DB::ResultSet* rs = s.execute();
    EXPECT_EQ(rs->row(0).getInt("redcards"), 2);
    rs->release();
    rs = w.execute();
    EXPECT_EQ(rs->row(0).getInt("form"), 50);
    rs->release();
    w.release();
    s.release();
}

TEST_F(GameDatabase, AMissingDatabaseLeavesNoInterface) {
    // The world has written its files by now, so removing one before GAMEDB_init makes the load
    // fail. The mode is still set; callers have to check the interface for null.
    ASSERT_EQ(std::remove((world.root() + "/data/cmn/koru.db").c_str()), 0);
    GAMEDB_init();
    EXPECT_EQ(GAMEDB_getMode(), GAMEDB_MODE_FRONT_END);
    EXPECT_EQ(GAMEDB_getInterface(), nullptr);
    EXPECT_EQ(GAMEDB_getCachedTable("playerwrite"), nullptr);
}

} // namespace
