/*
 * Builds the small set of databases that the team sheet tests run on. World's constructor writes
 * the main, menu, story and language files under its own root and only then points the data paths
 * there, so a test needs a World before it starts the game database. Computed fields are answered
 * by two plain functions, installed separately because the game's start-up sets its own. The
 * destructor removes those hooks and resets the paths, since both are global and would outlive the
 * World.
 */
#include "gamedb/tests/world_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamedb/query.h"
#include "system/data_paths.h"
#include "tools/lib/db_writer.h"

namespace gamedb_test {

namespace {

// Packed columns are declared with their smallest and largest value, so new test data has to stay
// within those ranges or the range must be widened too.
void writeMain(const std::string& path) {
    Tools::DbWriter w;
    auto& teams = w.table("teams")
                      .addInt("teamid")
                      .addPacked("assetid", 0, 1000)
                      .addPacked("balltype", 0, 15)
                      .addPacked("opponent", 0, 1000)
                      .addPacked("formationid", 0, 63)
                      .addString("teamname");
    struct T {
        int id, asset, opponent;
        const char* name;
    };
    // Teams 1 and 2 name each other as opponents, which makes them rivals; team 3 has none. Asset
    // ids differ from team ids so that a lookup by the wrong one shows.
    for (T t : {T{1, 501, 2, "Rovers"}, T{2, 502, 1, "United"}, T{3, 503, 0, "City"}})
        teams.addRow()
            .set("teamid", t.id)
            .set("assetid", t.asset)
            .set("balltype", 3)
            .set("opponent", t.opponent)
            .set("formationid", 7)
            .setText("teamname", t.name);
    auto& special = w.table("specialteamplayers")
                        .addInt("teamid")
                        .addPacked("captain", 0, 1000)
                        .addPacked("penaltytakerid", 0, 1000);
    special.addRow().set("teamid", 1).set("captain", 105).set("penaltytakerid", 110);
    // No player has the id 999, so team 2's captain cannot be found in its squad.
    special.addRow().set("teamid", 2).set("captain", 999).set("penaltytakerid", 201);
    // This reference and the next three are filled only after further tables have been added, so
    // they rely on the writer keeping its tables in place.
    auto& links = w.table("teamplayerlinks")
                      .addInt("teamid")
                      .addInt("playerid")
                      .addPacked("position", 0, 40)
                      .addPacked("jerseynumber", 0, 99);
    auto& players = w.table("players")
                        .addInt("playerid")
                        .addPacked("assetid", 0, 10000)
                        .addPacked("preferredposition1", 0, 33)
                        .addPacked("pace", 0, 255)
                        .addString("surname");
    auto& stats = w.table("playerstats")
                      .addInt("playerid")
                      .addPacked("injurydaysout", 0, 100)
                      .addPacked("redcards", 0, 3);
    auto& write = w.table("playerwrite").addInt("playerid").addPacked("form", 0, 100);
    // Team 1: 14 players in the squad (slot 3's link says 40: off the line-up) and one outside
    // it; team 2: 18 players.
    for (int i = 0; i < 15; ++i) {
        int id = 101 + i;
        // Index 14 gives 33, index 3 gives 40 and indexes 11 to 13 give 32 for the bench; the
        // others stand at their own index. Player 104 is therefore the one at 40.
        int position = i == 14 ? 33 : (i == 3 ? 40 : (i > 10 ? 32 : i));
        links.addRow()
            .set("teamid", 1)
            .set("playerid", id)
            .set("position", position)
            .set("jerseynumber", i + 1);
        std::string name = "P" + std::to_string(id);
        // Player 102's pace of 150 lies above the sheet's limit of 100, and player 104 prefers
        // position 5 so that it differs from his index 3.
        players.addRow()
            .set("playerid", id)
            .set("assetid", 1000 + id)
            .set("preferredposition1", i == 3 ? 5 : i)
            .set("pace", i == 1 ? 150 : 60 + i)
            .setText("surname", name.c_str());
        // Index 12 is the injured player 113 and index 13 the suspended player 114. Team 2's
        // players get no row in this table at all.
        stats.addRow()
            .set("playerid", id)
            .set("injurydaysout", i == 12 ? 4 : 0)
            .set("redcards", i == 13 ? 1 : 0);
        write.addRow().set("playerid", id).set("form", 50);
    }
    for (int i = 0; i < 18; ++i) {
        int id = 201 + i;
        links.addRow()
            .set("teamid", 2)
            .set("playerid", id)
            .set("position", i > 10 ? 32 : i)
            .set("jerseynumber", i + 1);
        std::string name = "Q" + std::to_string(id);
        players.addRow()
            .set("playerid", id)
            .set("assetid", 2000 + id)
            .set("preferredposition1", i)
            .set("pace", 70)
            .setText("surname", name.c_str());
        write.addRow().set("playerid", id).set("form", 60);
    }
    auto& leagues = w.table("leagueteamlinks").addInt("teamid").addPacked("leagueid", 0, 1023);
    // 501 is team 1's asset id. The row for team id 1 below names another league, so the two ways
    // of looking it up give different answers.
    leagues.addRow().set("teamid", 501).set("leagueid", 13);
    // Out of teamid order, and one team of a league 400 or above (not a playable league).
    leagues.addRow().set("teamid", 3).set("leagueid", 13);
    leagues.addRow().set("teamid", 900).set("leagueid", 400);
    leagues.addRow().set("teamid", 1).set("leagueid", 2);
    w.table("stadiums")
        .addInt("stadiumid")
        .addPacked("capacity", 0, 200000)
        .addRow()
        .set("stadiumid", 4)
        .set("capacity", 12000);
    w.table("dna")
        .addInt("playerid")
        .addString("dna")
        .addRow()
        .set("playerid", 101)
        .setText("dna", "abc");
    writeDatabase(w, path);
}

void writeSmall(const std::string& path, const char* table) {
    Tools::DbWriter w;
    w.table(table).addInt("id").addPacked("value", 0, 100).addRow().set("id", 1).set("value", 5);
    writeDatabase(w, path);
}

void writeLanguage(const std::string& path) {
    Tools::DbWriter w;
    w.table("language")
        .addInt("textid")
        .addString("string")
        .addRow()
        .set("textid", 2402)
        .setText("string", "Friendly");
    writeDatabase(w, path);
}

// The names are compared literally, so the asterisk in "_VAT*pace" is an ordinary character and
// not a wildcard. Pace is passed on unclamped, which leaves the limit to the caller, and an
// unknown name gives 0.
int computedInt(const DB::Row& row, const char* name) {
    if (std::strcmp(name, "_red") == 0) return row.getInt("redcards");
    if (std::strcmp(name, "_VAT*pace") == 0) return row.getInt("pace");
    if (std::strcmp(name, "_morale") == 0) return 75;
    return 0;
}

SYSTEM::STRING computedText(const DB::Row& row, const char* name) {
    if (std::strcmp(name, "_teamname15") == 0) return row.getString("teamname");
    if (std::strcmp(name, "_teamname5") == 0) {
        std::string s = row.getString("teamname").c_str();
        // A name shorter than five letters, such as "City", comes back whole, because substr stops
        // at the end of the text.
        return SYSTEM::STRING(s.substr(0, 5).c_str());
    }
    if (std::strcmp(name, "_name") == 0) return row.getString("surname");
    return SYSTEM::STRING();
}

} // namespace

World::World() : root_("gamedb_world") {
    writeMain(root() + "/data/cmn/koru.db");
    writeSmall(root() + "/data/cmn/meta.db", "menus");
    writeSmall(root() + "/data/cmn/Story.db", "storydata");
    writeLanguage(root() + "/data/cmn/fe/eng.db");
    root_.pointDataPathsHere();
}

World::~World() {
    DB::setComputedFieldHooks(nullptr, nullptr);
    DATAPATH_reset();
}

void installComputedFields() {
    DB::setComputedFieldHooks(&computedInt, &computedText);
}

} // namespace gamedb_test
