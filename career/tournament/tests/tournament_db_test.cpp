// The tournament tables kept as rows of a record database: read whole, and what the tournament
// changed written back through the cached tables so that a second read finds it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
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
#include "tools/lib/data_set.h"
#include "tools/lib/db_writer.h"
#include "tools/lib/tournament_writer.h"

namespace tournament_db_test {
using namespace Tournaments;
using namespace Tournaments::TestSupport;

// The tournament schema as the data tools write it, with one manager.
std::vector<uint8_t> buildImage(bool tournamentTables) {
    Tools::DbWriter w;
    if (tournamentTables) {
        Tools::TOURNAMENTWRITER_declareTables(w);
        ManagerRow manager;
        manager.managerId = 0;
        manager.teamId = 5;
        Tools::TOURNAMENTWRITER_addManager(w, manager);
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

// The game database of the data root, loaded as the front end loads it, with no tournament yet.
bool startGameDatabaseIn(const std::string& root) {
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", root.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    if (FILESYS_start(0, 0, 0) != 1) return false;
    TOURNAMENT_resetForTests();
    GAMEDB_init();
    return GAMEDB_getInterface() != nullptr;
}

void stopGameDatabaseIn(const std::string& root) {
    TOURNAMENT_resetForTests();
    GAMEDB_shutdown();
    FILESYS_shutdown();
    DATAPATH_reset();
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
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
    ASSERT_TRUE(startGameDatabaseIn(root));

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

    stopGameDatabaseIn(root);
}

// The generated world keeps its leagues as tournaments of the game database: the league season
// and the match context read them through the tournament, and a played game is written back.
TEST(TournamentOverTheGameDatabase, TheWorldsLeaguesAreTournamentsOfTheGameDatabase) {
    char pattern[] = "/tmp/tournament_world_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root.c_str()));
    ASSERT_TRUE(startGameDatabaseIn(root));

    Tournament* t = GUI::getTournament();
    TournamentTables& tables = *t->tables();
    ASSERT_EQ(tables.groups.size(), 3u) << "the world's three leagues";
    EXPECT_EQ(tables.slots.size(), 24u);
    ASSERT_EQ(tables.managers.size(), 4u);
    EXPECT_EQ(tables.managers[0].teamId, 21) << "the user's club";
    EXPECT_TRUE(t->isUserTeam(21));
    EXPECT_FALSE(t->isUserTeam(22));
    EXPECT_FALSE(t->isUserTeam(0)) << "a manager without a team makes no user team";

    // League 13 home and away, every pair twice, in game-number order.
    const std::vector<FixtureRow> league = t->fixturesOfAsset(13);
    ASSERT_EQ(league.size(), 56u);
    std::set<std::pair<int, int>> pairs;
    for (size_t i = 0; i < league.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(league[i - 1].gameNumber, league[i].gameNumber);
        }
        const int home = t->getGameSideTeam(league[i], true);
        const int away = t->getGameSideTeam(league[i], false);
        EXPECT_TRUE(home >= 21 && home <= 28 && away >= 21 && away <= 28 && home != away);
        pairs.insert({home, away});
    }
    EXPECT_EQ(pairs.size(), 56u);
    int assetId = 0, stageIndex = -1;
    ASSERT_TRUE(TOURNAMENT_groupInfo(league[0].rtsg, &assetId, &stageIndex));
    EXPECT_EQ(assetId, 13);
    EXPECT_EQ(stageIndex, 0);
    EXPECT_FALSE(TOURNAMENT_groupInfo(0x0E000000, &assetId, &stageIndex));

    // The world's first game is played, written, and found again after a match's reload.
    play(*t, 2, 1);
    const int first = t->currentGame().gameNumber;
    const int homeTeam = t->currentGame().homeTeam;
    EXPECT_TRUE(TOURNAMENT_commit());
    GAMEDB_enterMatchMode();
    GAMEDB_enterFrontEndMode();
    GUI::getTournament();
    const FixtureRow* played = tables.findFixture(first);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->homeScore, 2);
    EXPECT_EQ(played->awayScore, 1);
    int wins = 0;
    for (const SlotRow& s : tables.slots)
        if (s.teamId == homeTeam) wins += s.numWins;
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(tables.managers[0].lastGameNumber, first);

    stopGameDatabaseIn(root);
}

} // namespace tournament_db_test
