// The default databases: every writable table exists where its cached table needs it, and the
// generated world holds what the team sheets read. Loaded through REDUX::Database from files.
#include "gamedb/db_cached_table.h"
#include "gamedb/db_database.h"
#include "platform/file_device.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace db_default_data_test {

// Each test gets its own fixture object, so it works on a freshly built directory: one test can
// drop cut.db or foreign.db beside the real files without another seeing them. SetUp builds the
// databases and starts the file system before a test body loads anything. TearDown stops the file
// system first and then deletes the directory.
class DefaultData : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. The finished name is copied into root because the array
        // dies with SetUp.
        char dir[] = "/tmp/db_default_data_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // The source path is joined by literal concatenation, so PITCHSIDE_SOURCE_DIR has to
        // expand to a string literal.
        ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root.c_str()));
        ASSERT_EQ(FILESYS_start(8, 0, 0), 1);
    }
    void TearDown() override {
        FILESYS_shutdown();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    // The name may carry a subdirectory, as fe/eng.db does. The string is returned by value, so a
    // pointer that a caller takes with c_str() lasts until the end of that full expression.
    std::string path(const char* name) { return root + "/data/cmn/" + name; }
    // A file that cannot be opened and an empty file both come back as an empty string, which is
    // why callers assert that the result is not empty before using it.
    static std::string readBytes(const std::string& file) {
        std::string bytes;
        FILE* in = std::fopen(file.c_str(), "rb");
        if (!in) return bytes;
        char chunk[4096];
        size_t n;
        // A count of zero ends the loop. A file of 10000 bytes arrives as 4096, 4096 and 1808
        // bytes, and the fourth read returns nothing.
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            bytes.append(chunk, n);
        std::fclose(in);
        return bytes;
    }
    static bool writeBytes(const std::string& file, const std::string& bytes) {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // The close comes first in the condition so that it also runs after a short write. Its
        // result counts because buffered bytes may not reach the file until then.
        return std::fclose(out) == 0 && ok;
    }
    std::string root;
};

TEST_F(DefaultData, DatabasesHoldEveryWritableTableAndTheWorld) {
    struct Writable {
        const char* file;
        const char* table;
    } writable[] = {
        {"koru.db", "teams"},
        {"koru.db", "teamplayerlinks"},
        {"koru.db", "specialteamplayers"},
        {"koru.db", "playerstats"},
        {"fe/eng.db", "language"},
        {"Story.db", "storydata"},
        {"Story.db", "transferredplayers"},
        {"Story.db", "injuredplayers"},
        {"Story.db", "storydataobjectives"},
        {"Story.db", "newsmatchresults"},
        {"Story.db", "playerinterference"},
        {"Story.db", "userplayerstats"},
        {"Story.db", "opponentplayerstats"},
        {"Story.db", "highscores"},
        {"koru.db", "players"},
        {"koru.db", "playerwrite"},
        {"koru.db", "teamkits"},
        {"koru.db", "dna"},
        {"koru.db", "leagueteamlinks"},
        {"koru.db", "team_manager"},
        {"koru.db", "team_lookup"},
        {"koru.db", "fixtures"},
        {"koru.db", "rtsg"},
    };
    // The database is opened and unloaded again for each row, so a table is looked up in a fresh
    // load of the file named beside it.
    for (const Writable& w : writable) {
        REDUX::Database db(path(w.file).c_str());
        ASSERT_TRUE(db.Load(0, 0x80000, -1)) << w.file << ": " << DB::lastError();
        // The DB functions below take no database argument and work on the current interface, so
        // this has to follow a successful load and precede the lookup.
        db.getInterface()->makeCurrent();
        // An unknown name gives -1, so the accepted positions are 0 to 30.
        int position = DB::tablePosition(w.table);
        EXPECT_GE(position, 0) << w.table;
        EXPECT_LT(position, 31) << w.table; // a cached table's slot
        db.Unload();
    }

    REDUX::Database koru(path("koru.db").c_str());
    ASSERT_TRUE(koru.Load(0, 0x80000, -1)) << DB::lastError();
    koru.getInterface()->makeCurrent();
    EXPECT_EQ(DB::tableRowCount(DB::tableHandle("leagues")), 3);
    EXPECT_EQ(DB::tableRowCount(DB::tableHandle("teams")), 24);
    for (const char* t : {"stadiums", "teamkits", "teamformationnames"})
        EXPECT_GT(DB::tableRowCount(DB::tableHandle(t)), 0) << t;
    DB::Handle teams = DB::tableHandle("teams");
    DB::Handle links = DB::tableHandle("teamplayerlinks");
    DB::Handle players = DB::tableHandle("players");
    const char* attributes[] = {
        "acceleration", "aggression",      "balance",   "ballcontrol", "crossing", "dribbling",
        "heading",      "longballs",       "marking",   "pace",        "passing",  "reflexes",
        "rushing",      "shotaccuracy",    "shotpower", "stamina",     "strength", "tackling",
        "injuryprone",  "playercomposure", "handling"};
    DB::Handle playerDesc = DB::tableDescriptorOf(players);
    // A name the table does not have yields FIELD_ABSENT, so this one comparison catches a missing
    // attribute as well as one stored in another form.
    for (const char* a : attributes)
        EXPECT_EQ(DB::Table::getFieldKind(playerDesc, a), DB::FIELD_PACKED) << a;
    // The career league: eight clubs of 25 players (22 and three reserves), three of them
    // goalkeepers by preference.
    DB::RowRanges careerLeague = DB::RowRanges::fromTable(DB::tableHandle("leagueteamlinks"));
    // fromTable starts with all rows of the table, and narrow keeps those whose first key column
    // equals 13. Each lookup by id in these tests works this way, and a count of 0 means that the
    // id does not exist.
    careerLeague.narrow(0, DB::KEY_EQ, 13);
    EXPECT_EQ(careerLeague.count(), 8);
    // The eight ids are fixed here and are not read from the league rows narrowed above, so
    // renumbering the clubs means changing this range too.
    for (int teamId = 21; teamId <= 28; ++teamId) {
        DB::RowRanges squad = DB::RowRanges::fromTable(links);
        squad.narrow(0, DB::KEY_EQ, teamId);
        ASSERT_EQ(squad.count(), 25) << teamId;
        DB::FieldDesc pid = DB::Table::getFieldDescByName(DB::tableDescriptorOf(links), "playerid");
        DB::FieldDesc preferred = DB::Table::getFieldDescByName(playerDesc, "preferredposition1");
        int keepers = 0;
        for (int i = 0; i < squad.count(); ++i) {
            DB::RowRanges player = DB::RowRanges::fromTable(players);
            // This joins the two tables: the playerid in the link row becomes the key sought in
            // players. The count must be exactly 1 before row 0 is read.
            player.narrow(0, DB::KEY_EQ, DB::readField(pid, squad.rowAt(i)));
            ASSERT_EQ(player.count(), 1);
            // The comparison adds 1 for a player whose preferred position code is 0, the
            // goalkeeper, and 0 for the others.
            keepers += DB::readField(preferred, player.rowAt(0)) == 0;
        }
        EXPECT_EQ(keepers, 3) << teamId;
    }
    for (int teamId : {1, 11}) {
        DB::RowRanges team = DB::RowRanges::fromTable(teams);
        team.narrow(0, DB::KEY_EQ, teamId);
        EXPECT_EQ(team.count(), 1) << teamId;
        DB::RowRanges squad = DB::RowRanges::fromTable(links);
        squad.narrow(0, DB::KEY_EQ, teamId);
        // This is fatal because the lines below read the squad's first row. An empty set would
        // give NO_ROW there.
        ASSERT_GE(squad.count(), 18) << teamId;
        DB::FieldDesc pid = DB::Table::getFieldDescByName(DB::tableDescriptorOf(links), "playerid");
        DB::RowRanges player = DB::RowRanges::fromTable(players);
        player.narrow(0, DB::KEY_EQ, DB::readField(pid, squad.rowAt(0)));
        ASSERT_EQ(player.count(), 1);
        DB::FieldDesc pace = DB::Table::getFieldDescByName(playerDesc, "pace");
        // The first linked player stands as a sample for the team, and both ends of the 0 to 100
        // range are accepted.
        int value = DB::readField(pace, player.rowAt(0));
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }
}

TEST_F(DefaultData, BadFilesFailToLoadWithAReason) {
    REDUX::Database missing(path("nothere.db").c_str());
    EXPECT_FALSE(missing.Load(0, 0x80000, -1));
    // A failed load leaves no interface behind, so code that goes on to call makeCurrent has to
    // check the result of Load first.
    EXPECT_EQ(missing.getInterface(), nullptr);

    // A truncated copy of the main database.
    const std::string bytes = readBytes(path("koru.db"));
    ASSERT_FALSE(bytes.empty());
    // The copy is cut to half its length and sits beside the original. It is used twice: for the
    // direct load here and as the target of SetPath at the end of the test.
    ASSERT_TRUE(writeBytes(path("cut.db"), bytes.substr(0, bytes.size() / 2)));
    REDUX::Database cut(path("cut.db").c_str());
    EXPECT_FALSE(cut.Load(0, 0x80000, -1));
    // The reason has to name the file, so that a failure can be traced when several databases are
    // in use.
    EXPECT_NE(std::string(DB::lastError()).find("cut.db"), std::string::npos) << DB::lastError();
    EXPECT_FALSE(cut.isLoaded());

    // Switching a loaded database to a bad file unloads it rather than reading the bad one.
    REDUX::Database language(path("fe/eng.db").c_str());
    ASSERT_TRUE(language.Load(0, 256, 0x8000));
    // The two paths differ in letter case alone, and they count as the same. SetPath reports
    // success and the database stays loaded.
    EXPECT_TRUE(language.SetPath(path("FE/ENG.DB").c_str())); // the same path: nothing
    EXPECT_TRUE(language.isLoaded());
    EXPECT_FALSE(language.SetPath(path("cut.db").c_str()));
    EXPECT_FALSE(language.isLoaded());
}

// A database whose leading words are not the project's stamp loads by its structure.
TEST_F(DefaultData, ADatabaseWithoutTheMagicLoads) {
    REDUX::Database original(path("koru.db").c_str());
    ASSERT_TRUE(original.Load(0, 0x80000, -1)) << DB::lastError();
    original.getInterface()->makeCurrent();
    // The count is taken while the original is still loaded and current. It is the reference for
    // the altered copy below.
    const int tables = DB::tableCount();
    // With more than one table, a loader that stopped after the first directory entry could not
    // match the count.
    ASSERT_GT(tables, 1);
    original.Unload();

    std::string bytes = readBytes(path("koru.db"));
    ASSERT_FALSE(bytes.empty());
    // The text is exactly 12 bytes long, the size of the three leading 32-bit words. An equal
    // length keeps everything behind it at its old offset, so the handles in the file still point
    // to the right places.
    bytes.replace(0, 12, "not our own!");
    ASSERT_TRUE(writeBytes(path("foreign.db"), bytes));
    REDUX::Database foreign(path("foreign.db").c_str());
    ASSERT_TRUE(foreign.Load(0, 0x80000, -1)) << DB::lastError();
    foreign.getInterface()->makeCurrent();
    EXPECT_EQ(DB::tableCount(), tables);
    // Finding a table by name shows that the directory can be used, beyond its count being right.
    EXPECT_GE(DB::tablePosition("players"), 0);
}

TEST_F(DefaultData, ChunkHalvesToTheBufferAndSmallBuffersPage) {
    REDUX::Database koru(path("koru.db").c_str());
    ASSERT_TRUE(koru.Load(0, 0x80000, -1));
    // Together the two checks put the buffer between one and two chunks. If a request of 0x80000
    // meets a buffer of 0x60000, one halving gives 0x40000, which fits, while twice that does not.
    EXPECT_LE(koru.chunkSize(), koru.bufferSize());
    EXPECT_GT(koru.chunkSize() * 2, koru.bufferSize());
    // The same file through a 0x1000-byte buffer of 256-byte pages reads the same rows.
    koru.getInterface()->makeCurrent();
    DB::Handle teams = DB::tableHandle("teams");
    // The descriptor holds positions within a row, so it can be used again after the reload of the
    // same file. The table handle is looked up afresh for the second read.
    DB::FieldDesc name = DB::Table::getFieldDescByName(DB::tableDescriptorOf(teams), "teamname");
    DB::FieldName whole;
    // For a string field readField returns the handle of the text record, and readStringRecord
    // fetches the characters. This has to happen before the reload, while the first buffer is in
    // use.
    ASSERT_TRUE(DB::readStringRecord(DB::readField(name, DB::rowHandle(teams, 9)), &whole));
    // A buffer of 0x1000 bytes holds 16 pages of 256. Loading again replaces the interface, so it
    // has to be made current once more.
    ASSERT_TRUE(koru.Load(0, 256, 0x1000));
    koru.getInterface()->makeCurrent();
    DB::FieldName paged;
    ASSERT_TRUE(DB::readStringRecord(
        DB::readField(name, DB::rowHandle(DB::tableHandle("teams"), 9)), &paged));
    // Without this check the comparison below could pass with the whole file in memory and say
    // nothing about paging.
    EXPECT_FALSE(koru.getInterface()->engine()->pages.isWhole());
    EXPECT_EQ(whole, paged);
}

// The team manager reads "attack" and "withoutball" as codes 0, 1 or other: values beyond the
// codes made every default team play wing play with the same without-ball tactic.
TEST_F(DefaultData, TeamTacticsAreVariedCodes) {
    REDUX::Database koru(path("koru.db").c_str());
    ASSERT_TRUE(koru.Load(0, 0x80000, -1)) << DB::lastError();
    koru.getInterface()->makeCurrent();
    DB::Handle teams = DB::tableHandle("teams");
    DB::Handle desc = DB::tableDescriptorOf(teams);
    for (const char* field : {"attack", "withoutball"}) {
        DB::FieldDesc f = DB::Table::getFieldDescByName(desc, field);
        int seen[3] = {};
        for (int row = 0; row < DB::tableRowCount(teams); ++row) {
            int code = DB::readField(f, DB::rowHandle(teams, row));
            // Both bounds are fatal because code is the index into seen, which has three places.
            ASSERT_GE(code, 0) << field << " row " << row;
            ASSERT_LE(code, 2) << field << " row " << row;
            ++seen[code];
        }
        for (int code = 0; code < 3; ++code)
            EXPECT_GT(seen[code], 0) << field << " never takes code " << code;
    }
}

// The attacking style chooses a side's CPU tuning file (1 long ball, 2 passing): the best passing
// side of the world does not play it long, and the worst does not try to pass its way out.
TEST_F(DefaultData, TheStyleOfPlayFollowsTheSquad) {
    REDUX::Database koru(path("koru.db").c_str());
    ASSERT_TRUE(koru.Load(0, 0x80000, -1)) << DB::lastError();
    koru.getInterface()->makeCurrent();
    DB::Handle teams = DB::tableHandle("teams");
    DB::Handle links = DB::tableHandle("teamplayerlinks");
    DB::Handle players = DB::tableHandle("players");
    DB::FieldDesc teamId = DB::Table::getFieldDescByName(DB::tableDescriptorOf(teams), "teamid");
    DB::FieldDesc attack = DB::Table::getFieldDescByName(DB::tableDescriptorOf(teams), "attack");
    DB::FieldDesc playerId =
        DB::Table::getFieldDescByName(DB::tableDescriptorOf(links), "playerid");
    DB::FieldDesc passing =
        DB::Table::getFieldDescByName(DB::tableDescriptorOf(players), "passing");
    // The start values lie just outside a rating of 0 to 100, so the first team replaces both of
    // them, even with a mean of exactly 0 or 100.
    double best = -1.0, worst = 101.0;
    int bestStyle = -1, worstStyle = -1;
    for (int row = 0; row < DB::tableRowCount(teams); ++row) {
        DB::RowRanges squad = DB::RowRanges::fromTable(links);
        squad.narrow(0, DB::KEY_EQ, DB::readField(teamId, DB::rowHandle(teams, row)));
        // An empty squad would make the mean below a division by zero.
        ASSERT_GT(squad.count(), 0) << "team row " << row;
        double sum = 0.0;
        for (int i = 0; i < squad.count(); ++i) {
            DB::RowRanges player = DB::RowRanges::fromTable(players);
            player.narrow(0, DB::KEY_EQ, DB::readField(playerId, squad.rowAt(i)));
            ASSERT_EQ(player.count(), 1);
            sum += DB::readField(passing, player.rowAt(0));
        }
        const double mean = sum / squad.count();
        const int style = DB::readField(attack, DB::rowHandle(teams, row));
        // The comparisons are strict, so the earlier row wins a tie. Means of 60, 72, 72 and 55
        // pick the second row as best and the fourth as worst.
        if (mean > best) best = mean, bestStyle = style;
        if (mean < worst) worst = mean, worstStyle = style;
    }
    // Each end of the ranking rules out one style. The best side may have 0 or 2, and the worst 0
    // or 1.
    EXPECT_NE(bestStyle, 1) << "the best passing side (" << best << ") plays the long ball";
    EXPECT_NE(worstStyle, 2) << "the worst passing side (" << worst << ") plays the passing game";
}

// Every stadium of the world, the career league's grounds and the extra grounds among them, has
// the models of its three lightings in the front-end data, each with the stadium data the scene
// reads: no club plays at a ground the scene cannot draw.
TEST_F(DefaultData, EveryStadiumHasItsModels) {
    REDUX::Database koru(path("koru.db").c_str());
    REDUX::Database meta(path("meta.db").c_str());
    ASSERT_TRUE(koru.Load(0, 0x80000, -1)) << DB::lastError();
    ASSERT_TRUE(meta.Load(0, 0x80000, -1)) << DB::lastError();
    std::vector<int> stadiums;
    // Both files are loaded, and makeCurrent decides which one the lookups read. The ids are
    // copied into a vector, and the block ends the life of this file's handles before the switch
    // to the other file.
    koru.getInterface()->makeCurrent();
    {
        DB::Handle table = DB::tableHandle("stadiums");
        DB::FieldDesc id = DB::Table::getFieldDescByName(DB::tableDescriptorOf(table), "stadiumid");
        for (int row = 0; row < DB::tableRowCount(table); ++row)
            stadiums.push_back(DB::readField(id, DB::rowHandle(table, row)));
    }
    // The minimum also keeps the loop below from passing with nothing to check.
    ASSERT_GE(stadiums.size(), 26u);
    meta.getInterface()->makeCurrent();
    DB::Handle map = DB::tableHandle("stadiummodelmap");
    DB::Handle data = DB::tableHandle("stadiumdata");
    for (int stadium : stadiums) {
        DB::RowRanges row = DB::RowRanges::fromTable(map);
        row.narrow(0, DB::KEY_EQ, stadium);
        // This is fatal because the model numbers are read from row 0. The check on each lighting
        // is not, so one run reports all the lightings a stadium lacks.
        ASSERT_EQ(row.count(), 1) << "stadium " << stadium << " has no model row";
        for (const char* lighting : {"clearday", "overcastday", "clearnight"}) {
            // The lighting name is itself a column of the map, and its value is the key of a row
            // in stadiumdata.
            DB::FieldDesc f = DB::Table::getFieldDescByName(DB::tableDescriptorOf(map), lighting);
            const int model = DB::readField(f, row.rowAt(0));
            DB::RowRanges modelRow = DB::RowRanges::fromTable(data);
            modelRow.narrow(0, DB::KEY_EQ, model);
            EXPECT_EQ(modelRow.count(), 1) << "stadium " << stadium << " " << lighting;
        }
    }
}

} // namespace db_default_data_test

namespace db_default_data_test {

// The match's on-screen texts are read strictly: a line that is not an id and its text, an
// empty text or an id given twice (here or among the world's names) is named by its line.
TEST(MatchTexts, AFaultyLineIsNamedAndNothingIsTaken) {
    const struct {
        const char* what;
        const char* text;
        const char* fault;
    } cases[] = {
        {"no id", "Goal\n", "line 1: not a text id"},
        {"an id glued to its text", "1655Goal\n", "line 1: not a text id"},
        {"a negative id", "# texts\n-4 Goal\n", "line 2: not a text id"},
        {"an id with no text", "1655 Goal\n1656   \n", "line 2: text 1656 is empty"},
        {"an id twice", "1655 Goal\n2142 Booked\n1655 Goal!\n", "line 3: text 1655 is given twice"},
        {"an id the world's names hold", "30000010 Riwick\n",
         "line 1: text 30000010 is given twice"},
    };
    for (const auto& c : cases) {
        // The list is made anew for each case, so no case can leave an id that a later one trips
        // over. Its single entry is what the last case collides with.
        std::vector<std::pair<int, std::string>> texts = {{30000010, "Riwick Wanderer"}};
        std::string error;
        EXPECT_FALSE(Tools::parseLanguageTexts(c.text, &texts, &error)) << c.what;
        // The fault is sought as a part of the message, which leaves room for other words around
        // it.
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ": " << error;
    }
    std::vector<std::pair<int, std::string>> texts;
    std::string error;
    // The comment and the blank line are skipped, a tab separates as well as a space does, and the
    // carriage return and the trailing blank are dropped.
    ASSERT_TRUE(
        Tools::parseLanguageTexts("# a comment\n\n2132\t{0} - {1}\r\n1655 Goal \n", &texts, &error))
        << error;
    ASSERT_EQ(texts.size(), 2u);
    // The texts keep the order of the lines and are not sorted by id: 2132 comes before 1655.
    EXPECT_EQ(texts[0], (std::pair<int, std::string>{2132, "{0} - {1}"}));
    EXPECT_EQ(texts[1], (std::pair<int, std::string>{1655, "Goal"}));
}

} // namespace db_default_data_test
