// The tournament tables kept as rows of a record database: read whole, and what the tournament
// changed written back through the cached tables so that a second read finds it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "career/tournament/tests/tournament_fixture.h"
#include "career/tournament/tournament_db.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/game_database.h"
#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_engine.h"
#include "tools/lib/db_writer.h"

namespace tournament_db_test {
using namespace Tournaments;
using namespace Tournaments::TestSupport;

constexpr int kLow = -0x40000000, kHigh = 0x3FFFFFFF;

// The tournament schema: one key per table, every other field packed over a wide signed range.
std::vector<uint8_t> buildImage(bool tournamentTables) {
    Tools::DbWriter w;
    auto packed = [](Tools::DbWriter::Table& t, std::initializer_list<const char*> names) {
        for (const char* n : names)
            t.addPacked(n, kLow, kHigh);
    };
    if (tournamentTables) {
        Tools::DbWriter::Table& rtsg = w.table("rtsg").addInt("rtsg");
        packed(rtsg, {"asset_id", "tournament_type", "stage_tournament_index", "num_games_per_team",
                      "first_played_in_year", "start_month", "start_week", "start_next_year",
                      "end_month", "end_week", "end_next_year", "monday", "tuesday", "wednesday",
                      "thursday", "friday", "saturday", "sunday"});
        Tools::DbWriter::Table& lookup = w.table("team_lookup").addInt("rtsgt");
        packed(lookup, {"team_id", "move_from_rtsgt", "qualify_from_rtsgt", "move_to_rtsgt",
                        "num_wins", "num_draws", "num_losses", "num_goals_for", "num_goals_against",
                        "num_yellow_cards", "num_red_cards", "num_clean_sheets"});
        Tools::DbWriter::Table& fixtures = w.table("fixtures").addInt("game_number");
        packed(fixtures, {"rtsg", "home", "away", "num_games_left_in_group", "time", "home_id",
                          "away_id", "home_score", "away_score", "home_penalty", "away_penalty"});
        Tools::DbWriter::Table& manager = w.table("team_manager").addInt("team_id");
        packed(manager, {"last_game_number", "season_count", "rt"});
        manager.addRow().set("team_id", 5);
    } else {
        // The layout of a data set without tournaments.
        w.table("rtsg").addInt("id").addPacked("value", 0, 0xFFFF).addRow().set("id", 1);
    }
    Tools::DbWriter::Table& links = w.table("leagueteamlinks").addInt("teamid");
    links.addPacked("leagueid", 0, 1023);
    for (int team = 5; team <= 8; ++team)
        links.addRow().set("teamid", team).set("leagueid", 13);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.build(&image, &error)) << error;
    return image;
}

class TournamentDb : public ::testing::Test {
  protected:
    void open(bool tournamentTables, int fixtureRoom = 64) {
        image = buildImage(tournamentTables);
        reader = std::make_unique<DB::MemoryReader>(image.data(), uint32_t(image.size()));
        buffer.resize(image.size());
        db = DB::Interface::create(reader.get(), DB::heapAllocator(), buffer.data(),
                                   uint32_t(buffer.size()), 4096);
        ASSERT_NE(db, nullptr);
        if (!tournamentTables) return;
        // As the game database keeps them: cached tables the changes go to.
        for (const char* table : {"rtsg", "team_lookup", "fixtures", "team_manager"}) {
            db->makeCurrent();
            DB::CachedTable* t = DB::CachedTable::create(
                DB::tablePosition(table), DB::tableHandle(table),
                std::string(table) == "fixtures" ? fixtureRoom : 64, 0, false);
            ASSERT_NE(t, nullptr) << table;
            db->engine()->installCachedTable(t);
            t->release();
        }
    }
    void TearDown() override {
        if (db) db->release();
        DB::setCurrent(nullptr);
    }
    // A league of the four teams, home and away, with its fixtures made.
    void makeLeague(Tournament& t, TournamentTables& tables) {
        ASSERT_EQ(t.createCustomTournament(1, 4, 2, 2, 2, 401), Tournament::CUSTOM_BASE);
        for (size_t s = 0; s < tables.slots.size(); ++s)
            tables.slots[s].teamId = 5 + int(s);
        ASSERT_TRUE(t.generateStageFixtures(Tournament::CUSTOM_BASE).ok);
    }
    std::vector<uint8_t> image, buffer;
    std::unique_ptr<DB::MemoryReader> reader;
    DB::Interface* db = nullptr;
};

void expectSameRows(const TournamentTables& a, const TournamentTables& b) {
    ASSERT_EQ(a.groups.size(), b.groups.size());
    ASSERT_EQ(a.slots.size(), b.slots.size());
    ASSERT_EQ(a.fixtures.size(), b.fixtures.size());
    ASSERT_EQ(a.managers.size(), b.managers.size());
    for (size_t i = 0; i < a.groups.size(); ++i) {
        EXPECT_EQ(a.groups[i].rtsg, b.groups[i].rtsg);
        EXPECT_EQ(a.groups[i].numGamesPerTeam, b.groups[i].numGamesPerTeam);
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(a.groups[i].weekdayPriority[d], b.groups[i].weekdayPriority[d]);
    }
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const SlotRow &x = a.slots[i], &y = b.slots[i];
        EXPECT_EQ(x.rtsgt, y.rtsgt);
        EXPECT_EQ(x.teamId, y.teamId);
        EXPECT_EQ(x.moveFromRtsgt, y.moveFromRtsgt);
        EXPECT_EQ(x.points(), y.points()) << x.rtsgt;
        EXPECT_EQ(x.ranking(), y.ranking()) << x.rtsgt;
    }
    for (size_t i = 0; i < a.fixtures.size(); ++i) {
        const FixtureRow &x = a.fixtures[i], &y = b.fixtures[i];
        EXPECT_EQ(x.gameNumber, y.gameNumber);
        EXPECT_EQ(x.home, y.home);
        EXPECT_EQ(x.away, y.away);
        EXPECT_EQ(x.homeScore, y.homeScore) << i;
        EXPECT_EQ(x.awayScore, y.awayScore) << i;
        EXPECT_EQ(x.homeId, y.homeId) << i;
    }
    EXPECT_EQ(a.managers[0].lastGameNumber, b.managers[0].lastGameNumber);
    EXPECT_EQ(a.managers[0].seasonCount, b.managers[0].seasonCount);
}

TEST_F(TournamentDb, WhatTheTournamentWritesASecondReadFindsUnchanged) {
    open(true);
    TournamentTables tables;
    std::string error;
    ASSERT_TRUE(TOURNAMENTDB_load(db, &tables, &error)) << error;
    EXPECT_EQ(tables.leagueLinks.size(), 4u);
    EXPECT_EQ(tables.managers.size(), 1u);
    TournamentTables before = tables;
    Tournament t(&tables);
    makeLeague(t, tables);
    ASSERT_EQ(tables.fixtures.size(), 12u);
    for (int g = 0; g < 5; ++g)
        play(t, g % 3, 1);
    ASSERT_TRUE(TOURNAMENTDB_store(db, tables, before, &error)) << error;

    TournamentTables again;
    ASSERT_TRUE(TOURNAMENTDB_load(db, &again, &error)) << error;
    expectSameRows(tables, again);
    EXPECT_GT(again.managers[0].lastGameNumber, 0);

    // A new season drops every fixture: the rows go from the database too.
    before = again;
    Tournament next(&again);
    next.startNewSeason();
    ASSERT_TRUE(TOURNAMENTDB_store(db, again, before, &error)) << error;
    TournamentTables third;
    ASSERT_TRUE(TOURNAMENTDB_load(db, &third, &error)) << error;
    EXPECT_TRUE(third.fixtures.empty());
    EXPECT_EQ(third.managers[0].seasonCount, 1);
    EXPECT_EQ(third.slots.size(), 4u);
}

TEST_F(TournamentDb, ADatabaseWithoutTournamentsOrRoomIsRefusedWithTheReason) {
    open(false);
    TournamentTables tables;
    tables.insertSlot(slotRow(0x0E000000, 9));
    std::string error;
    EXPECT_FALSE(TOURNAMENTDB_hasTables(db));
    EXPECT_FALSE(TOURNAMENTDB_load(db, &tables, &error));
    EXPECT_NE(error.find("no tournament tables"), std::string::npos) << error;
    EXPECT_EQ(tables.slots.size(), 1u) << "the tables are left as they were";
    db->release();

    open(true, 5);
    TournamentTables empty;
    ASSERT_TRUE(TOURNAMENTDB_load(db, &empty, &error)) << error;
    TournamentTables league = empty;
    Tournament t(&league);
    makeLeague(t, league);
    EXPECT_FALSE(TOURNAMENTDB_store(db, league, empty, &error));
    EXPECT_NE(error.find("cannot add fixtures row game_number"), std::string::npos) << error;
}

// The process's tournament over the game database itself: what it changed survives the
// database being dropped for a match and read again from its file, and clearing the tournament
// puts the file's structure back.
TEST(TournamentOverTheGameDatabase, ChangesOutliveAReloadAndClearingRestoresTheFile) {
    char pattern[] = "/tmp/tournament_db_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/data/cmn/fe'").c_str()), 0);
    {
        const std::vector<uint8_t> image = buildImage(true);
        std::ofstream out(root + "/data/cmn/koru.db", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", root.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
    TOURNAMENT_resetForTests();
    GAMEDB_init();
    ASSERT_NE(GAMEDB_getInterface(), nullptr);

    Tournament* t = GUI::getTournament();
    TournamentTables& tables = *t->tables();
    ASSERT_EQ(tables.managers.size(), 1u) << "the rows come from the database";
    ASSERT_EQ(t->createCustomTournament(1, 4, 2, 2, 2, 401), Tournament::CUSTOM_BASE);
    for (size_t s = 0; s < tables.slots.size(); ++s)
        tables.slots[s].teamId = 5 + int(s);
    ASSERT_TRUE(t->generateStageFixtures(Tournament::CUSTOM_BASE).ok);
    play(*t, 2, 1);
    play(*t, 0, 0);
    EXPECT_TRUE(TOURNAMENT_commit());
    const TournamentTables played = tables;

    // A match: the database is dropped, the tournament carries on in memory; back in the menus
    // the file is read again with the changes on top.
    GAMEDB_enterMatchMode();
    EXPECT_EQ(GAMEDB_getInterface(), nullptr);
    play(*GUI::getTournament(), 1, 3);
    const TournamentTables third = tables;
    GAMEDB_enterFrontEndMode();
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
    GUI::getTournament();
    expectSameRows(third, tables);
    EXPECT_NE(tables.managers[0].lastGameNumber, played.managers[0].lastGameNumber);

    // Clearing goes back to the file's tournaments (none), keeping the user's bookkeeping.
    t->clearAll();
    EXPECT_TRUE(tables.groups.empty());
    EXPECT_TRUE(tables.slots.empty());
    EXPECT_TRUE(tables.fixtures.empty());
    EXPECT_EQ(tables.managers[0].lastGameNumber, third.managers[0].lastGameNumber);
    GUI::getTournament();
    EXPECT_TRUE(tables.fixtures.empty()) << "the database was reset too";

    TOURNAMENT_resetForTests();
    GAMEDB_shutdown();
    DATAPATH_reset();
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

} // namespace tournament_db_test
