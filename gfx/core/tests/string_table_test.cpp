/*
 * Registers string tables, blocks of texts found by a key, and checks how they join the shared
 * pool and how objects refer to them. Texts are pooled in place, so a table counts the references
 * held on them and refuses to unregister until they are given back. The tests own the table blocks
 * and free them after unregistering. The last test runs an object whose texts all live in such a
 * table, so the table must be registered before the object and go after it.
 */
#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/tests/core_fixture.h"
#include "tools/lib/ebo_writer.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace string_table_test {

using namespace QvglCore;

// Copies the bytes into a block of its own, which the caller has to free with CAGE_free once the
// table is unregistered.
StringTable* loadTable(const std::vector<uint8_t>& bytes) {
    void* block = CAGE_alloc(bytes.size(), 16);
    std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<StringTable*>(block);
}

TEST(StringTables, TextsJoinThePoolAndCountTheirReferences) {
    String before;
    // Pooled before the table is registered, so the table meets a text that already has a block
    // elsewhere.
    before.Intern("table_dup");
    std::map<std::string, uint32_t> offsets;
    StringTable* table =
        loadTable(Tools::buildStringTable(77, {"table_a", "table_dup", "tb"}, &offsets));
    ASSERT_EQ(RegisterStringTable(table), kOk);
    EXPECT_EQ(RegisterStringTable(table), kTableAlreadyRegistered);
    StringTable* found = nullptr;
    EXPECT_EQ(FindStringTable(77, &found), kOk);
    EXPECT_EQ(found, table);
    EXPECT_EQ(FindStringTable(78, &found), kNoTableWithKey);
    EXPECT_EQ(found, nullptr);

    const char* base = reinterpret_cast<const char*>(table);
    EXPECT_EQ(String::Find("table_a").Text(), base + offsets["table_a"]) << "pooled in place";
    EXPECT_EQ(String::Find("table_dup"), before) << "a text pooled already stays the shared one";
    // The text lies outside the table, yet it maps to the table's own entry for it; an unknown
    // text gives 0.
    EXPECT_EQ(table->OffsetOf(before.Text()), offsets["table_dup"]);
    EXPECT_EQ(table->OffsetOf(base + offsets["tb"]), offsets["tb"]);
    EXPECT_EQ(table->OffsetOf("elsewhere"), 0u);

    String a;
    a.Intern("table_a");
    // The count covers texts pooled in the table's bytes. The reference that before holds on
    // "table_dup" is not among them, so one handle on "table_a" gives 1.
    EXPECT_EQ(table->references, 1);
    EXPECT_EQ(UnregisterStringTable(table), kTableStillReferenced);
    a.Release();
    EXPECT_EQ(table->references, 0);
    EXPECT_EQ(UnregisterStringTable(table), kOk);
    EXPECT_TRUE(String::Find("table_a").Empty());
    EXPECT_EQ(String::Find("table_dup"), before);
    EXPECT_EQ(UnregisterStringTable(table), kTableNotRegistered);
    before.Release();

    std::vector<uint8_t> bad = Tools::buildStringTable(79, {"x"}, &offsets);
    const int32_t tooMany = 5;
    // The first word is the number of texts. Claiming 5 in a table built for one has to be caught
    // when registering.
    std::memcpy(bad.data(), &tooMany, 4);
    StringTable* damaged = loadTable(bad);
    EXPECT_EQ(RegisterStringTable(damaged), kObjectDamaged);
    CAGE_free(damaged);
    CAGE_free(table);
}

TEST(StringTables, TheDirectoryHolds256) {
    std::vector<StringTable*> tables;
    std::map<std::string, uint32_t> offsets;
    // Keys 1000 to 1255 fill the 256 places, and the table with key 1256 is refused.
    for (int i = 0; i < 257; ++i) {
        offsets.clear();
        tables.push_back(loadTable(Tools::buildStringTable(1000 + i, {}, &offsets)));
        EXPECT_EQ(RegisterStringTable(tables.back()), i < 256 ? kOk : kTableDirectoryFull) << i;
    }
    for (StringTable* t : tables) {
        // The result is ignored because the last table was not registered; its block still has to
        // be freed.
        UnregisterStringTable(t);
        CAGE_free(t);
    }
}

using SharedStrings = core_fixture::CoreTest;

TEST_F(SharedStrings, AnObjectNamesItsTextsInASharedTable) {
    ASSERT_EQ(types->ParseTypesText("Named { String name; }"), kOk);
    std::map<std::string, uint32_t> offsets;
    StringTable* table =
        loadTable(Tools::buildStringTable(5, {"Named", "hello", "Greeting"}, &offsets));
    Tools::EboWriter w(types);
    // From here on the writer stores offsets into table 5, so the map must come from the very
    // table that is registered later.
    w.UseSharedTable(5, offsets);
    const int block = w.AddBlock(0, 0);
    uint32_t zero = 0;
    Tools::EboPlace place;
    ASSERT_EQ(w.AddInstance(block, "Named", &zero, 0, &place), kOk);
    ASSERT_EQ(w.SetString(place, 0, "hello"), kOk);
    ASSERT_EQ(w.AddExport("Greeting", {"Named", 0}, place), kOk);
    std::vector<uint8_t> file;
    ASSERT_EQ(w.Write(&file), kOk);
    void* o = QvglEbo::LoadObject(file.data(), file.size());

    EXPECT_EQ(registry->RegisterObject(o), kUnknownType) << "its texts read StringTableNotLoaded";
    ASSERT_EQ(RegisterStringTable(table), kOk);
    // The refusal above must have left the object as it was, since the same block now links
    // without being loaded again.
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    void* data = QvglEbo::FindFirstExport(o, "Greeting");
    ASSERT_NE(data, nullptr);
    uint32_t word;
    std::memcpy(&word, data, 4);
    EXPECT_TRUE(String{word}.Equals("hello"));
    // The linked object holds "hello", whose characters are in the table, so removing the table
    // now would leave its name pointing at lost memory.
    EXPECT_EQ(UnregisterStringTable(table), kTableStillReferenced);
    ASSERT_EQ(registry->Unregister(o, nullptr, nullptr), kOk);
    EXPECT_EQ(std::memcmp(o, file.data(), file.size()), 0);
    EXPECT_EQ(UnregisterStringTable(table), kOk);
    QvglEbo::FreeObject(o);
    CAGE_free(table);
}

} // namespace string_table_test
