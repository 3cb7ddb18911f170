// Cached tables: inserts with their next keys, copies of file rows, texts, deletes, hiding, reset
// and full tables.
#include "gamedb/db_cached_table.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace db_cached_table_test {

// "players" keyed by playerid 1..10 (name "P<id>", rating id * 10), "teams" keyed by (leagueid,
// teamid) and "empty" with no rows; each gets a cached table made by the test.
class Cached : public ::testing::Test {
  protected:
    // Builds the database as an image in memory, so no file is needed. The interface gets raw
    // pointers to the reader and the buffer, which is why both are members and live as long as the
    // fixture.
    void SetUp() override {
        Tools::DbWriter writer;
        auto& players = writer.table("players");
        // The packed range 0..127 is what a later test sees when it writes 1000. No row sets a
        // nick, so any nick read back was written by a test.
        players.addInt("playerid").addString("name").addString("nick").addPacked("rating", 0, 127);
        for (int id = 1; id <= 10; ++id)
            players.addRow()
                .set("playerid", id)
                .setText("name", ("P" + std::to_string(id)).c_str())
                .set("rating", id * 10);
        auto& teams = writer.table("teams");
        teams.addInt("leagueid").addInt("teamid").addPacked("rank", 0, 20);
        for (auto [league, team] : {std::pair{1, 1}, {1, 2}, {2, 11}, {2, 12}})
            teams.addRow().set("leagueid", league).set("teamid", team).set("rank", team);
        writer.table("empty").addInt("id").addString("text");
        std::string error;
        ASSERT_TRUE(writer.build(&image, &error)) << error;
        reader = std::make_unique<DB::MemoryReader>(image.data(), uint32_t(image.size()));
        buffer.resize(image.size());
        db = DB::Interface::create(reader.get(), DB::heapAllocator(), buffer.data(),
                                   uint32_t(buffer.size()), 256);
    }
    // The cached tables go before the interface they were installed in.
    void TearDown() override {
        for (DB::CachedTable* t : made)
            t->release();
        db->release();
    }
    // Creates a cached table and installs it, so that inserts by table name find it. startEmpty
    // false begins with copies of the file rows. The table is noted in made, and TearDown releases
    // it.
    DB::CachedTable* make(const char* name, int rows, int strings, bool startEmpty) {
        // The lookups below take no interface argument, so this one has to be the current one.
        db->makeCurrent();
        DB::CachedTable* t = DB::CachedTable::create(DB::tablePosition(name), DB::tableHandle(name),
                                                     rows, strings, startEmpty);
        EXPECT_NE(t, nullptr);
        db->engine()->installCachedTable(t);
        made.push_back(t);
        return t;
    }
    // The field is looked up in "players" first and in "teams" when absent there. This works
    // because the two tables share no field name.
    int32_t get(DB::Handle row, const char* field) {
        DB::FieldDesc d = DB::Table::getFieldDescByName(DB::tableDescriptor("players"), field);
        if (d.isAbsent()) d = DB::Table::getFieldDescByName(DB::tableDescriptor("teams"), field);
        return DB::readField(d, row);
    }
    // The integer stored in a string field refers to the text's record, which is then read into t.
    std::string text(DB::Handle row, const char* field) {
        DB::FieldName t;
        DB::readStringRecord(get(row, field), &t);
        return t.c_str();
    }
    // The visible rows of a table, file then cached, as "key:rating" texts.
    std::vector<std::string> visible(const char* name, DB::CachedTable* cached) {
        std::vector<std::string> out;
        for (DB::RowRanges set :
             {DB::fileRowRanges(name), DB::RowRanges::fromTable(cached->tableHandle())})
            for (int p = 0; p < set.count(); ++p) {
                DB::Handle row = set.rowAt(p);
                // A hidden file row comes back as NO_ROW and is skipped, so a row that was copied
                // shows up once, from the cached table.
                if (row != DB::NO_ROW)
                    out.push_back(std::to_string(get(row, "playerid")) + ":" +
                                  std::to_string(get(row, "rating")));
            }
        return out;
    }
    // Returns the new row's index in the cached table, or -1 when the insert is refused.
    int insert(const DB::RowKey& key, std::initializer_list<DB::FieldValue*> values,
               const char* table = "players") {
        DB::RowInserter inserter = db->openWriter(key).insertInto(table);
        if (!inserter.insert(values)) return -1;
        return inserter.insertedIndex();
    }

    std::vector<uint8_t> image, buffer;
    std::unique_ptr<DB::MemoryReader> reader;
    DB::Interface* db = nullptr;
    std::vector<DB::CachedTable*> made;
};

// A key left out is chosen above the keys of both the file and the cached table. A table with no
// rows at all starts at 0.
TEST_F(Cached, NextKeysAreAboveEveryRow) {
    DB::CachedTable* empty = make("empty", 4, 0, true);
    ASSERT_EQ(insert(DB::RowKey(), {}, "empty"), 0);
    EXPECT_EQ(DB::readField(DB::FieldDesc::word(0, DB::FIELD_INT), empty->rowHandle(0)), 0);

    DB::CachedTable* players = make("players", 4, 0, true);
    DB::RowInserter first = db->openWriter(DB::RowKey()).insertInto("players");
    ASSERT_TRUE(first.insert());
    // The largest playerid in the file is 10, so the first new key is 11.
    EXPECT_EQ(first.key().slots[0].value, 11);
    ASSERT_TRUE(first.insert()); // the inserter's own key stays unset: the next one is 12
    EXPECT_EQ(first.key().slots[0].value, 12);
    EXPECT_EQ(players->rowCount(), 2);

    // (leagueid 2 given) -> teamid above the league's largest; nothing given -> next league.
    DB::CachedTable* teams = make("teams", 4, 0, false);
    // The given part of the key stays fixed: league 1 holds teams 1 and 2, so the new teamid is 3.
    DB::RowInserter inLeague = db->openWriter(DB::RowKey("leagueid", 1)).insertInto("teams");
    ASSERT_TRUE(inLeague.insert());
    EXPECT_EQ(inLeague.key().slots[1].value, 3);
    DB::RowInserter fresh = db->openWriter(DB::RowKey()).insertInto("teams");
    ASSERT_TRUE(fresh.insert());
    // With nothing given, the new row opens league 3, after leagues 1 and 2, and its teamid starts
    // at 0.
    EXPECT_EQ(fresh.key().slots[0].value, 3);
    EXPECT_EQ(fresh.key().slots[1].value, 0);
    // Four copied file rows and the two inserts.
    EXPECT_EQ(teams->rowCount(), 6);
}

// A table that starts with copies of its file rows has equal last keys in both layers; a new
// row must still get a key of its own.
TEST_F(Cached, EqualLastKeysGiveANewKey) {
    DB::CachedTable* players = make("players", 4, 0, false);
    // The table was made with 4 rows and still holds ten copies, so that argument is room on top
    // of the copies.
    EXPECT_EQ(players->rowCount(), 10);
    EXPECT_EQ(visible("players", players).size(), 10u); // the file rows are hidden
    DB::RowInserter inserter = db->openWriter(DB::RowKey()).insertInto("players");
    ASSERT_TRUE(inserter.insert());
    EXPECT_EQ(inserter.key().slots[0].value, 11);
    ASSERT_TRUE(inserter.insert());
    EXPECT_EQ(inserter.key().slots[0].value, 12);
}

// Keys 3 and 7 go in first, so key 5 must be placed between them at index 1. A second 5 takes the
// same index and pushes the first one back.
TEST_F(Cached, InsertsKeepKeyOrder) {
    DB::CachedTable* players = make("players", 8, 0, true);
    DB::IntFieldValue r1("rating", 1), r2("rating", 2), r3("rating", 3), r4("rating", 4);
    ASSERT_GE(insert(DB::RowKey("playerid", 3), {&r1}), 0);
    ASSERT_GE(insert(DB::RowKey("playerid", 7), {&r2}), 0);
    EXPECT_EQ(insert(DB::RowKey("playerid", 5), {&r3}), 1);
    EXPECT_EQ(insert(DB::RowKey("playerid", 5), {&r4}), 1); // before the existing 5
    std::vector<std::string> rows;
    for (int i = 0; i < players->rowCount(); ++i)
        rows.push_back(std::to_string(get(players->rowHandle(i), "playerid")) + ":" +
                       std::to_string(get(players->rowHandle(i), "rating")));
    EXPECT_EQ(rows, (std::vector<std::string>{"3:1", "5:4", "5:3", "7:2"}));
}

TEST_F(Cached, ChangesCopyFileRowsAndResetRestoresThem) {
    DB::CachedTable* players = make("players", 4, 64, true);
    DB::Handle file = DB::tableHandle("players");
    std::vector<std::string> before = visible("players", players);

    // Positions count from 0, so position 3 is the row with playerid 4 and rating 40.
    DB::Handle copy = players->copyOnWrite(DB::rowHandle(file, 3), file);
    ASSERT_NE(copy, DB::NO_ROW);
    EXPECT_TRUE(players->isHidden(3));
    EXPECT_EQ(DB::RowRanges::fromTable(file).rowAt(3), DB::NO_ROW);
    EXPECT_EQ(text(copy, "name"), "P4"); // the copy still points at the file's string
    DB::IntFieldIncrement plus("rating", 5);
    DB::TextFieldValue nick("nick", "Speedy"); // 2 + 6 bytes
    DB::IntFieldValue unknown("nosuchfield", 1);
    EXPECT_TRUE(players->writeValue(copy, plus));
    EXPECT_TRUE(players->writeValue(copy, nick));
    // A field the table does not have is accepted and changes nothing.
    EXPECT_TRUE(players->writeValue(copy, unknown));
    // The increment works on the copied value: 40 + 5.
    EXPECT_EQ(get(copy, "rating"), 45);
    EXPECT_EQ(text(copy, "nick"), "Speedy");
    EXPECT_EQ(players->stringBytesUsed(), 8);
    DB::IntFieldValue clamp("rating", 1000);
    EXPECT_TRUE(players->writeValue(copy, clamp));
    // The value is clamped to the top of the packed range instead of being cut to its low bits.
    EXPECT_EQ(get(copy, "rating"), 127);

    players->hideFileRow(0);
    std::vector<std::string> changed = visible("players", players);
    // Of ten rows, position 0 is hidden outright and position 3 is replaced by its copy, leaving
    // nine. The copy comes last because cached rows are listed after the file's.
    EXPECT_EQ(changed.size(), 9u);
    EXPECT_EQ(changed.back(), "4:127");

    players->reset();
    // Reset drops the copy and its text and shows the hidden file rows again, including the one
    // hidden without a copy.
    EXPECT_EQ(visible("players", players), before);
    EXPECT_EQ(players->stringBytesUsed(), 0);
    EXPECT_EQ(players->rowCount(), 0);

    // For a table that began with copies, reset makes them anew: the inserted league 9 row is gone
    // and the rank of 7 is back to 1.
    DB::CachedTable* copies = make("teams", 2, 0, false);
    DB::IntFieldValue rank("rank", 7);
    ASSERT_TRUE(copies->writeValue(copies->rowHandle(0), rank));
    ASSERT_GE(insert(DB::RowKey("leagueid", 9), {}, "teams"), 0);
    copies->reset();
    ASSERT_EQ(copies->rowCount(), 4);
    EXPECT_EQ(get(copies->rowHandle(0), "rank"), 1);
}

// Texts take two extra bytes each and are rounded up to a multiple of four: 2 + 5 = 7 takes 8, 2 +
// 7 = 9 takes 12.
TEST_F(Cached, DeletingARowMovesLaterStringsDown) {
    DB::CachedTable* players = make("players", 4, 64, true);
    DB::TextFieldValue a("nick", "Abcde"), b("nick", "Bo"), c("nick", "Charlie");
    ASSERT_GE(insert(DB::RowKey("playerid", 1), {&a}), 0); // 2 + 5 -> 8 bytes
    ASSERT_GE(insert(DB::RowKey("playerid", 2), {&b}), 0); // 2 + 2 -> 4 bytes
    ASSERT_GE(insert(DB::RowKey("playerid", 3), {&c}), 0); // 2 + 7 -> 12 bytes
    EXPECT_EQ(players->stringBytesUsed(), 24);
    players->deleteRow(0);
    // The deleted row's 8 bytes are given back at once: 24 - 8 = 16. The texts behind it move
    // down, so the remaining rows' fields must be adjusted to match.
    EXPECT_EQ(players->stringBytesUsed(), 16);
    ASSERT_EQ(players->rowCount(), 2);
    EXPECT_EQ(text(players->rowHandle(0), "nick"), "Bo");
    EXPECT_EQ(text(players->rowHandle(1), "nick"), "Charlie");
    // The low 26 bits come out as 0: "Bo" now starts where "Abcde" did.
    EXPECT_EQ(uint32_t(get(players->rowHandle(0), "nick")) & 0x3FFFFFFu, 0u);
}

// The table has room for two rows and 8 bytes of text, and each limit is reached separately.
TEST_F(Cached, AFullTableRefusesWrites) {
    DB::CachedTable* players = make("players", 2, 8, true);
    DB::TextFieldValue fits("nick", "Abcdef"); // 8 bytes: exactly the room
    DB::TextFieldValue tooLong("nick", "Abcdefg");
    // 2 + 7 bytes exceed the 8 available. The row itself would fit, so this shows that an insert
    // is undone when one of its values is refused.
    EXPECT_EQ(insert(DB::RowKey("playerid", 20), {&tooLong}), -1); // refused whole: no row
    EXPECT_EQ(players->rowCount(), 0);
    ASSERT_GE(insert(DB::RowKey("playerid", 20), {&fits}), 0);
    ASSERT_GE(insert(DB::RowKey("playerid", 21), {}), 0);
    // The third insert has no text, so it fails for want of a row.
    EXPECT_EQ(insert(DB::RowKey("playerid", 22), {}), -1);
    EXPECT_EQ(players->rowCount(), 2);
    // No room for a text: refused, the field keeps its value.
    DB::TextFieldValue more("nick", "X");
    EXPECT_FALSE(players->writeValue(players->rowHandle(1), more));
    EXPECT_EQ(text(players->rowHandle(1), "nick"), "");
    // No room for a copy: the file row stays visible and unchanged.
    DB::Handle file = DB::tableHandle("players");
    EXPECT_EQ(players->copyOnWrite(DB::rowHandle(file, 0), file), DB::NO_ROW);
    // A file row must not be hidden when no copy was made, or the player would vanish from both
    // layers.
    EXPECT_FALSE(players->isHidden(0));
    EXPECT_STRNE(DB::lastError(), "");
}

// The copy of key 10 goes in ahead of key 50 and moves it to index 1. The touched flag must belong
// to the copy and not to the row that moved.
TEST_F(Cached, TouchedFlagsFollowCopies) {
    DB::CachedTable* players = make("players", 4, 0, true);
    ASSERT_GE(insert(DB::RowKey("playerid", 50), {}), 0);
    // Tracking starts after the insert of 50, so that row does not count as touched.
    players->prepareTouched();
    DB::Handle file = DB::tableHandle("players");
    DB::Handle copy = players->copyOnWrite(DB::rowHandle(file, 9), file); // key 10, before 50
    EXPECT_TRUE(players->isTouched(copy));
    EXPECT_FALSE(players->isTouched(players->rowHandle(1)));
    players->clearTouched();
    EXPECT_FALSE(players->isTouched(copy));
}

// A table needs an installed cached table to take inserts. A table without one is refused just
// like a name that does not exist.
TEST_F(Cached, TablesWithoutACachedTableRefuseInserts) {
    EXPECT_EQ(insert(DB::RowKey("playerid", 1), {}), -1);
    EXPECT_EQ(insert(DB::RowKey(), {}, "nosuchtable"), -1);
    DB::CachedTable* players = make("players", 1, 0, true);
    DB::CachedTable* byName = db->cachedTableByName("players");
    EXPECT_EQ(byName, players);
    // cachedTableByName hands out a reference of its own, released here in addition to the release
    // in TearDown. The lookup by descriptor below is not released.
    byName->release();
    EXPECT_EQ(db->cachedTableByName("teams"), nullptr);
    EXPECT_EQ(DB::cachedTableForDescriptor(DB::tableDescriptor("players")), players);
}

} // namespace db_cached_table_test
