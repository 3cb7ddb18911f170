/*
 * Writes a game database and a language database into a temporary data root and brings the
 * database services up on them. Building a ServicesWorld writes both files, points the data paths
 * at them and then loads them, so the files must be complete before the services start. The
 * services and their memory pool are global, so only one world should exist at a time, and its
 * destructor takes everything down again. The two lookup functions at the end query the loaded
 * database and need a living world.
 */
#include "gamedb/tests/services_fixture.h"

#include <gtest/gtest.h>

#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "tools/lib/db_writer.h"

namespace gamedb_services_test {

namespace {

// Each name becomes a packed column of "players", and a player gets the same rating in all of
// them.
const char* const kAttributes[] = {
    "acceleration", "aggression",   "balance",       "ballcontrol", "crossing",       "dribbling",
    "heading",      "longballs",    "marking",       "pace",        "passing",        "reflexes",
    "rushing",      "shotpower",    "stamina",       "strength",    "tackling",       "injuryprone",
    "handling",     "anticipation", "gkpositioning", "creativity",  "playercomposure"};

// These become columns of "players" too, but no row here sets a value for them.
const char* const kLooks[] = {
    "height",          "weight",          "preferredfoot",     "facetypeid",
    "haircolorid",     "hairtypeid",      "facialhairstyleid", "specificfaceid",
    "legtypeid",       "sleevelength",    "shoecolor",         "accessoryid1",
    "accessoryid2",    "accessoryid3",    "accessoryid4",      "accessoryid5",
    "accessorycolor1", "accessorycolor2", "accessorycolor3",   "accessorycolor4",
    "accessorycolor5"};

// Team 1, 14 players in formation list entry 0: player 1 keeps goal (position 0), 2-11 start,
// 12-14 sit on the bench. Faults for the repairs: players 9 and 10 both wear 99, the captain
// (999) is not in the team, the penalty and free-kick takers sit on the bench and the right
// corner taker is not in the team.
void writeMain(const std::string& path, const WorldOptions& options) {
    Tools::DbWriter w;
    w.table("teams").addInt("teamid").addPacked("formationid", 0, 63).addRow().set("teamid", 1);
    auto& special = w.table("specialteamplayers").addInt("teamid");
    for (const char* f : {"captain", "penaltytakerid", "kicktakerid", "leftcornerkicktakerid",
                          "rightcornerkicktakerid"})
        special.addPacked(f, 0, 0xFFFFF);
    special.addRow()
        .set("teamid", 1)
        .set("captain", 999)
        .set("penaltytakerid", 12)
        .set("kicktakerid", 13)
        .set("leftcornerkicktakerid", 5)
        .set("rightcornerkicktakerid", 999);
    // This reference and the ones for players, stats and writeTable are held while further tables
    // are added, and the loop below fills all four together. That relies on the writer keeping its
    // tables in place.
    auto& links = w.table("teamplayerlinks")
                      .addInt("teamid")
                      .addInt("playerid")
                      .addPacked("position", 0, 33)
                      .addPacked("jerseynumber", 0, 99);
    auto& players = w.table("players").addInt("playerid").addPacked("preferredposition1", 0, 33);
    players.addPacked("shotaccuracy", 0, 100).addPacked("birthdate", 0, 0x3FFFFF);
    for (const char* a : kAttributes)
        players.addPacked(a, 0, 255);
    for (const char* a : kLooks)
        players.addPacked(a, 0, 255);
    auto& stats = w.table("playerstats")
                      .addInt("playerid")
                      .addPacked("redcards", 0, 3)
                      .addPacked("yellowcards", 0, 3)
                      .addPacked("injurydaysout", 0, 100);
    auto& writeTable = w.table("playerwrite")
                           .addInt("playerid")
                           .addString("firstname")
                           .addString("surname")
                           .addPacked("birthdate", 0, 0x3FFFFF);
    // Indexed by player id minus one: player 7 gets entry 6, which is position 15. The three
    // closing entries of 32 belong to the bench players 12 to 14.
    const int kPositions[14] = {0, 3, 5, 6, 8, 12, 15, 17, 20, 27, 29, 32, 32, 32};
    for (int id = 1; id <= 14; ++id) {
        // Player 8 is clearly the best, 9 comes second and the others are equal, so a choice by
        // rating has one expected winner.
        int rating = id == 8 ? 90 : (id == 9 ? 70 : 60);
        links.addRow()
            .set("teamid", 1)
            .set("playerid", id)
            .set("position", kPositions[id - 1])
            .set("jerseynumber", id == 9 || id == 10 ? 99 : id);
        // Starters prefer the position they play. On the bench, 14 prefers position 0 like the
        // goalkeeper, and 12 and 13 prefer 15. Player 7 has the best shot accuracy although 8
        // leads in the attributes.
        auto& p =
            players.addRow()
                .set("playerid", id)
                .set("preferredposition1", id == 14 ? 0 : (id >= 12 ? 15 : kPositions[id - 1]))
                .set("shotaccuracy", id == 7 ? 90 : 50);
        for (const char* a : kAttributes)
            p.set(a, rating);
        stats.addRow().set("playerid", id);
        std::string surname = "Player" + std::to_string(id);
        writeTable.addRow()
            .set("playerid", id)
            .setText("firstname", "Ann")
            .setText("surname", surname.c_str())
            .set("birthdate", 140000);
    }
    // Created players get rows in "players" and "playerwrite" but none in "teamplayerlinks" or
    // "playerstats", so they belong to no team.
    for (int id : options.createdIds) {
        players.addRow().set("playerid", id);
        writeTable.addRow().set("playerid", id).setText("surname", "Made");
    }
    w.table("leagues").addInt("leagueid").addRow().set("leagueid", 3);
    gamedb_test::writeDatabase(w, path);
}

void writeLanguage(const std::string& path) {
    Tools::DbWriter w;
    auto& t = w.table("language").addInt("textid").addString("string");
    struct Text {
        int id;
        const char* text;
    };
    // The entries cover texts with one, two and three placeholders, an empty text, a text of
    // digits and one with a two-byte UTF-8 letter. That literal is split before the "f" because a
    // hex escape would otherwise take it as a further digit.
    for (Text x : {Text{2134, "Extra time"}, Text{2133, "Golden goal"}, Text{500, "Goal by {0}"},
                   Text{501, "{0} - {1}"}, Text{502, "Hello {0}"}, Text{147, "{0} {1}, {2}"},
                   Text{176, "September"}, Text{77, ""},
                   Text{5559, "e\xC3\xA9"
                              "f"},
                   Text{5560, "123"}, Text{10000032, "Third League"}})
        t.addRow().set("textid", x.id).setText("string", x.text);
    gamedb_test::writeDatabase(w, path);
}

} // namespace

ServicesWorld::ServicesWorld(const WorldOptions& options) : root_("gamedb_services") {
    MEM_reset();
    // A constructor cannot use ASSERT, so a failure to get the 32 MiB pool is recorded and
    // construction goes on.
    EXPECT_GT(MEM_initmalloc(32 << 20), 0);
    writeMain(root() + "/data/cmn/koru.db", options);
    writeLanguage(root() + "/data/cmn/fe/eng.db");
    root_.pointDataPathsHere();
    LANG_resetForTests();
    GAMEDB_installComputedFields();
    LanguageManager::setLanguage("eng"); // the file the language database loads
    GAMEDB_enterFrontEndMode();
    LanguageManager::setLanguage("eng"); // cache and collation from the loaded file
}

// The database is shut down first, while its memory pool still exists, and the pool is reset last.
// The temporary root is a member and is destroyed after this body, when the data paths no longer
// point at it.
ServicesWorld::~ServicesWorld() {
    GAMEDB_shutdown();
    LANG_resetForTests();
    DB::setComputedFieldHooks(nullptr, nullptr);
    DATAPATH_reset();
    MEM_reset();
}

int onlyRowValue(const char* table, const char* keyField, int key, const char* field) {
    DB::Query q = GAMEDB_getInterface()->table(table);
    q.where(DB::FieldEquals(keyField, key));
    DB::ResultSet* rs = q.execute();
    // A null result, no match and several matches all give -1, so a stored -1 could not be told
    // from a failed lookup.
    int v = rs && rs->count() == 1 ? rs->row(0).getInt(field) : -1;
    if (rs) rs->release();
    q.release();
    return v;
}

int linkValue(int playerId, const char* field) {
    return onlyRowValue("teamplayerlinks", "playerid", playerId, field);
}

} // namespace gamedb_services_test
