// Queries over a small database built with the writer: narrowing, joins, limits, counts and the
// writes that go through cached tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gamedb/db_cached_table.h"
#include "gamedb/query.h"
#include "gamedb/sort_pairs.h"
#include "tools/lib/db_writer.h"

namespace {

// Rows of "items" keyed (a, b); "extras" keyed (a) has no row for a = 5 and two for nothing.
std::vector<uint8_t> buildImage() {
    Tools::DbWriter w;
    Tools::DbWriter::Table& items =
        w.table("items").addInt("a").addInt("b").addPacked("c", 0, 200).addString("name");
    struct R {
        int a, b, c;
        const char* name;
    };
    // The values are picked so that results can be told apart: c is different in each row, "y" is
    // on two rows, and a = 4 is skipped so that a search can land in a gap between keys. The
    // highest a is 5, which makes 6 the next free key.
    for (R r : {R{1, 1, 10, "x"}, R{1, 2, 20, "y"}, R{2, 1, 30, "z"}, R{2, 2, 40, "y"},
                R{3, 1, 50, "w"}, R{5, 1, 60, "v"}})
        items.addRow().set("a", r.a).set("b", r.b).set("c", r.c).setText("name", r.name);
    Tools::DbWriter::Table& extras =
        w.table("extras").addInt("a").addPacked("bonus", 0, 1000).addFloat("rate");
    // For a = 2 this writes bonus 200 and rate 2.5. The tests on joined rows expect these
    // products, so changing a factor here changes their numbers.
    for (int a : {1, 2, 3})
        extras.addRow().set("a", a).set("bonus", a * 100).setFloat("rate", 1.25f * float(a));
    std::vector<uint8_t> image;
    std::string error;
    // A function that returns a value cannot use ASSERT, so a failed build is recorded here and
    // the image is still returned.
    EXPECT_TRUE(w.build(&image, &error)) << error;
    return image;
}

// Counts row tests, so that a test can tell narrowing from scanning.
int gRowTests = 0;
// Behaves as a FieldPredicate for equality but raises gRowTests each time a row is tested. Rows
// that were chosen through the key order alone leave the counter untouched, which is how narrowing
// becomes visible to a test.
struct CountingEquals : DB::FieldPredicate {
    CountingEquals(const char* f, int v) : DB::FieldPredicate(f, v, DB::KEY_EQ) {}
    bool test(const DB::Row& row) const override {
        ++gRowTests;
        return DB::FieldPredicate::test(row);
    }
    // Without this override a copy made through clone() would be a plain predicate, and its row
    // tests would go uncounted.
    DB::Predicate* clone() const override { return new CountingEquals(*this); }
};

// Builds a fresh database for each test, so writes made by one test cannot reach the next. Inside
// this fixture and its tests the bare name Query means the fixture; the class under test has to be
// written DB::Query.
class Query : public ::testing::Test {
  public:
    void SetUp() override {
        image = buildImage();
        reader = std::make_unique<DB::MemoryReader>(image.data(), uint32_t(image.size()));
        // A buffer as large as the image lets the whole file sit in memory. The test with the
        // small page buffer covers the other way of reading.
        buffer.resize(image.size());
        iface = DB::Interface::create(reader.get(), DB::heapAllocator(), buffer.data(),
                                      uint32_t(buffer.size()), 4096);
        ASSERT_NE(iface, nullptr);
        // The counter is a global and would otherwise carry its value over from an earlier test.
        gRowTests = 0;
    }
    // The hooks and the current interface are global state. They are cleared here so that a later
    // test finds neither this test's computed fields nor an interface released by its fixture.
    void TearDown() override {
        DB::setComputedFieldHooks(nullptr, nullptr);
        iface->release();
        DB::setCurrent(nullptr);
    }
    // Gives "items" a cached table with room for the given extra rows.
    DB::CachedTable* cacheItems(int extraRows, bool startEmpty = true) {
        return cacheTable("items", extraRows, startEmpty);
    }
    // tablePosition and tableHandle take nothing but a name, so the fixture's interface must be
    // made current before they are called. A test has to install a cached table this way before it
    // writes to that table.
    DB::CachedTable* cacheTable(const char* name, int extraRows, bool startEmpty = true) {
        iface->makeCurrent();
        DB::CachedTable* t = DB::CachedTable::create(DB::tablePosition(name), DB::tableHandle(name),
                                                     extraRows, 256, startEmpty);
        EXPECT_NE(t, nullptr);
        iface->engine()->installCachedTable(t);
        t->release(); // the engine's slot holds it
        // The returned pointer is borrowed: the caller must not release it, and may use it for as
        // long as the engine's slot keeps the table.
        return t;
    }
    // (a, b) of every row the query yields, in order.
    std::vector<std::pair<int, int>> keys(DB::Query& q) {
        std::vector<std::pair<int, int>> out;
        DB::ResultSet* rs = q.execute();
        EXPECT_NE(rs, nullptr);
        for (int i = 0; rs && i < rs->count(); ++i)
            out.emplace_back(rs->row(i).getInt("a"), rs->row(i).getInt("b"));
        if (rs) rs->release();
        return out;
    }
    std::vector<std::pair<int, int>> select(const DB::Predicate& p) {
        DB::Query q = iface->table("items");
        q.where(p);
        auto out = keys(q);
        q.release();
        return out;
    }
    // Gives -999 unless exactly one row has this key pair. That lies outside the 0 to 200 range of
    // c, so a missing or doubled row cannot pass for a stored value. In the untouched database
    // valueOf(2, 1, "c") is 30.
    int valueOf(int a, int b, const char* field) {
        DB::Query q = iface->table("items");
        q.where(DB::And(DB::FieldEquals("a", a), DB::FieldEquals("b", b)));
        DB::ResultSet* rs = q.execute();
        int v = rs->count() == 1 ? rs->row(0).getInt(field) : -999;
        rs->release();
        q.release();
        return v;
    }
    // Counts without a condition, over file rows and cached rows together. A changed row that was
    // counted both in the file and in the cache would show up here as 7 instead of 6.
    int countAll() {
        DB::Query q = iface->table("items");
        int n = q.count();
        q.release();
        return n;
    }

    // Members are destroyed in reverse order, so the reader goes before the image bytes it was
    // given a pointer to. Keep image declared above reader.
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer;
    std::unique_ptr<DB::MemoryReader> reader;
    DB::Interface* iface = nullptr;
};

using Keys = std::vector<std::pair<int, int>>;
using DB::And;
using DB::FieldEquals;
using DB::Or;

// Runs one condition per case and compares the keys in order, so a case fails on a wrong sequence
// as well as on a wrong set of rows.
TEST_F(Query, ConditionsSelectTheRightRows) {
    struct Case {
        const char* what;
        std::function<Keys(Query*)> run;
        Keys expected;
    };
    // Wraps a predicate of any type in a callable that holds its own copy. The copy is needed
    // because the predicates in the table below are temporaries that are gone by the time the loop
    // runs the cases.
    auto sel = [](auto pred) { return [pred](Query* t) { return t->select(pred); }; };
    const Case cases[] = {
        {"key ==", sel(FieldEquals("a", 2)), {{2, 1}, {2, 2}}},
        {"key !=", sel(DB::FieldNotEquals("a", 2)), {{1, 1}, {1, 2}, {3, 1}, {5, 1}}},
        {"key >", sel(DB::FieldGreater("a", 2)), {{3, 1}, {5, 1}}},
        {"key >=", sel(DB::FieldGreaterEqual("a", 3)), {{3, 1}, {5, 1}}},
        {"key <", sel(DB::FieldLess("a", 2)), {{1, 1}, {1, 2}}},
        {"key <=", sel(DB::FieldLessEqual("a", 1)), {{1, 1}, {1, 2}}},
        {"missing key value", sel(FieldEquals("a", 4)), {}},
        {"second key alone", sel(FieldEquals("b", 2)), {{1, 2}, {2, 2}}},
        {"packed field", sel(DB::FieldGreater("c", 35)), {{2, 2}, {3, 1}, {5, 1}}},
        {"both keys", sel(And(FieldEquals("a", 1), FieldEquals("b", 2))), {{1, 2}}},
        {"key and field", sel(And(FieldEquals("a", 1), FieldEquals("c", 20))), {{1, 2}}},
        {"or on one key",
         sel(Or(FieldEquals("a", 1), FieldEquals("a", 3))),
         {{1, 1}, {1, 2}, {3, 1}}},
        // An Or whose second child cannot narrow must not select every row.
        {"or with a field",
         sel(Or(FieldEquals("a", 1), FieldEquals("c", 30))),
         {{1, 1}, {1, 2}, {2, 1}}},
        // After a range on key a the rows are not sorted by b: b must be tested row by row.
        {"range then second key",
         sel(And(DB::FieldGreater("a", 1), FieldEquals("b", 1))),
         {{2, 1}, {3, 1}, {5, 1}}},
        {"union then second key",
         sel(And(Or(FieldEquals("a", 1), FieldEquals("a", 2)), FieldEquals("b", 1))),
         {{1, 1}, {2, 1}}},
        {"text", sel(DB::FieldTextEquals("name", "y")), {{1, 2}, {2, 2}}},
        {"text differs in length", sel(DB::FieldTextEquals("name", "yy")), {}},
        {"absent field reads 0",
         sel(FieldEquals("nosuch", 0)),
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {5, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(this), c.expected) << c.what;
}

// Conditions on fields of joined tables read the joined row (an outer join without a match
// reads 0 and the empty text), also inside And and Or.
TEST_F(Query, ConditionsOnJoinedFieldsReadTheJoinedRow) {
    struct Case {
        const char* what;
        bool outer;
        std::function<Keys(Query*, bool)> run;
        Keys expected;
    };
    // Builds its own query, since select() has no way to add a join. The outer flag chooses
    // joinSecond, which keeps rows without a match, over join, which drops them.
    auto sel = [](auto pred) {
        return [pred](Query* t, bool outer) {
            DB::Query q = t->iface->table("items");
            q.where(pred);
            if (outer)
                q.joinSecond("extras");
            else
                q.join("extras");
            Keys out = t->keys(q);
            q.release();
            return out;
        };
    };
    // Expected rows follow from bonus = a * 100. In the "and with text" case the name "y" fits (1,
    // 2) with bonus 100 and (2, 2) with bonus 200, and only the first is below 150. In the last
    // case c = 60 picks (5, 1), which has no joined row, and bonus 300 picks (3, 1).
    const Case cases[] = {
        {"inner", false, sel(DB::FieldGreater("bonus", 150)), {{2, 1}, {2, 2}, {3, 1}}},
        {"outer without a match", true, sel(FieldEquals("bonus", 0)), {{5, 1}}},
        {"and with text",
         true,
         sel(And(DB::FieldTextEquals("name", "y"), DB::FieldLess("bonus", 150))),
         {{1, 2}}},
        {"or of two tables",
         true,
         sel(Or(FieldEquals("c", 60), FieldEquals("bonus", 300))),
         {{3, 1}, {5, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(this, c.outer), c.expected) << c.what;
}

TEST_F(Query, KeyTestsNarrowWithoutRowTests) {
    // Both fields are keys given in key order, so the matching row can be found from the sort
    // order and no row test is expected.
    EXPECT_EQ(select(And(CountingEquals("a", 2), CountingEquals("b", 2))), (Keys{{2, 2}}));
    EXPECT_EQ(gRowTests, 0);
    // A non-key condition is tested only on the rows the key narrowed to.
    EXPECT_EQ(select(And(CountingEquals("a", 1), CountingEquals("c", 20))), (Keys{{1, 2}}));
    // Key a = 1 leaves the rows (1, 1) and (1, 2), and c is tested once on each. Testing c on the
    // whole table would have added six. The counter was still 0 from the first half, so this is
    // the full count of the second.
    EXPECT_EQ(gRowTests, 2);
}

TEST_F(Query, JoinsMatchAllKeysOfTheJoinedTable) {
    DB::Query inner = iface->table("items");
    inner.join("extras");
    DB::ResultSet* rs = inner.execute();
    ASSERT_EQ(rs->count(), 5); // a = 5 has no "extras" row and is dropped
    // Row 4 is (3, 1), the last one left after the inner join, so its bonus is 3 * 100.
    EXPECT_EQ(rs->row(4).getInt("a"), 3);
    EXPECT_EQ(rs->row(4).getInt("bonus"), 300);
    rs->release();
    inner.release();

    DB::Query outer = iface->table("items");
    outer.joinSecond("extras");
    rs = outer.execute();
    // This has to be an ASSERT, because the lines below read row 5 and must not run on a shorter
    // result.
    ASSERT_EQ(rs->count(), 6);
    EXPECT_FALSE(rs->row(0).isNull("bonus"));
    // Row 5 is (5, 1), which has no partner in "extras". Its bonus reads as 0, and isNull is what
    // tells that apart from a stored 0. A field that no table has is null as well, even on a row
    // whose join found a match.
    EXPECT_TRUE(rs->row(5).isNull("bonus"));
    EXPECT_EQ(rs->row(5).getInt("bonus"), 0);
    EXPECT_TRUE(rs->row(0).isNull("nosuch"));
    rs->release();
    outer.release();
}

// Tables and fields are looked up once per run: a query kept and run again must see the rows
// written since, in its own table and in the joined one.
TEST_F(Query, AQueryRunAgainSeesTheTablesAsTheyAreNow) {
    DB::Query q = iface->table("items");
    q.where(FieldEquals("a", 5)).join("extras");
    EXPECT_EQ(keys(q), Keys{}); // a = 5 has no "extras" row yet

    // From here the query is kept and only the tables change. The cached table must be installed
    // before the insert, as it is what takes the new row.
    cacheTable("extras", 2);
    DB::IntFieldValue bonus("bonus", 500);
    ASSERT_TRUE(iface->openWriter(DB::RowKey("a", 5)).insertInto("extras").insert({&bonus}));
    EXPECT_EQ(keys(q), (Keys{{5, 1}}));

    cacheItems(2);
    // The key is given in two parts, a = 5 at the first place and b = 2 at index 1. With no field
    // values passed, the key alone makes the row.
    ASSERT_TRUE(iface->openWriter(DB::RowKey("a", 5).set(1, "b", 2)).insertInto("items").insert());
    DB::ResultSet* rs = q.execute();
    // Now (5, 1) from the file and (5, 2) from the cached table both match, and both join to the
    // single inserted "extras" row with bonus 500.
    ASSERT_EQ(rs->count(), 2);
    EXPECT_EQ(rs->row(1).getInt("b"), 2);
    EXPECT_EQ(rs->row(1).getInt("bonus"), 500);
    rs->release();
    q.release();
}

TEST_F(Query, UnknownTableNamesAreReportedAndMatchNothing) {
    struct Case {
        const char* what;
        const char* table;
        const char* inner;
        const char* outer;
        int rows;
    };
    // An unknown main table or inner join leaves nothing to return, while an unknown outer join
    // keeps all six rows with its fields null. The unused names are passed as null, and the six
    // rows of the last case show that a null name adds no join.
    for (const Case& c : {Case{"main", "nosuch", nullptr, nullptr, 0},
                          Case{"inner join", "items", "nosuch", nullptr, 0},
                          Case{"outer join", "items", nullptr, "nosuch", 6}}) {
        // All cases look for the same name in the error text, so a message left by the previous
        // case would hide a missing one.
        DB::clearError();
        DB::Query q = iface->table(c.table);
        q.join(c.inner).joinSecond(c.outer);
        DB::ResultSet* rs = q.execute();
        ASSERT_NE(rs, nullptr) << c.what;
        EXPECT_EQ(rs->count(), c.rows) << c.what;
        if (c.rows) {
            EXPECT_TRUE(rs->row(0).isNull("nosuchfield")) << c.what;
        }
        EXPECT_NE(std::string(DB::lastError()).find("\"nosuch\""), std::string::npos) << c.what;
        rs->release();
        EXPECT_EQ(q.count(), c.rows) << c.what;
        q.release();
    }
}

// Each table of a joined row takes the values whose fields it has; a joined row shared by two
// main rows is copied and written once.
TEST_F(Query, UpdatesThroughAJoinWriteEachTablesOwnFields) {
    cacheItems(4);
    cacheTable("extras", 4);
    DB::Query q = iface->table("items");
    q.where(FieldEquals("a", 2)).join("extras");
    DB::IntFieldValue c("c", 1);
    DB::IntFieldIncrement bonus("bonus", 5);
    DB::IntFieldValue none("nosuch", 3);
    // The rows (2, 1) and (2, 2) share one "extras" row. The result counts the two main rows and
    // not the joined row, and the field that neither table has is passed over without failing the
    // update.
    EXPECT_EQ(q.update({&none, &c, &bonus}), 2);
    EXPECT_EQ(valueOf(2, 1, "c"), 1);
    EXPECT_EQ(valueOf(2, 2, "c"), 1);
    DB::ResultSet* rs = q.execute();
    ASSERT_EQ(rs->count(), 2);
    // 200 + 5 applied once. An increment repeated for the second main row would give 210.
    EXPECT_EQ(rs->row(0).getInt("bonus"), 205);
    EXPECT_EQ(rs->row(1).getInt("bonus"), 205);
    rs->release();
    q.release();
}

// The engine reads in place when the file is wholly in memory and word by word through pages
// otherwise: the same queries give the same rows both ways.
TEST_F(Query, QueriesThroughASmallPageBufferGiveTheSameRows) {
    // Four pages of 64 bytes, 256 in all, hold only part of the file at a time, so the engine has
    // to fetch pages while the queries run.
    std::vector<uint8_t> pages(4 * 64);
    DB::Interface* paged =
        DB::Interface::create(reader.get(), DB::heapAllocator(), pages.data(), 4 * 64, 64);
    ASSERT_NE(paged, nullptr);
    // Reads every compared field into plain ints before the result set is released, so the results
    // of the two interfaces can be compared after their queries are gone.
    auto rows = [](DB::Interface* db, const DB::Predicate* p, const char* inner,
                   const char* outer) {
        std::vector<std::vector<int>> out;
        DB::Query q = db->table("items");
        if (p) q.where(*p);
        q.join(inner).joinSecond(outer);
        DB::ResultSet* rs = q.execute();
        for (int i = 0; rs && i < rs->count(); ++i)
            out.push_back({rs->row(i).getInt("a"), rs->row(i).getInt("b"), rs->row(i).getInt("c"),
                           rs->row(i).getInt("bonus"), rs->row(i).isNull("bonus")});
        if (rs) {
            // Without a condition the first row is (1, 1), named "x". Both conditions used below
            // start at (2, 1), named "z", and neither kind of join removes that row.
            EXPECT_STREQ(rs->row(0).getText("name").c_str(), p ? "z" : "x");
            rs->release();
        }
        q.release();
        return out;
    };
    // These are named variables because the loop keeps pointers to them; temporaries would be gone
    // before the queries run.
    FieldEquals a2("a", 2);
    DB::FieldGreaterEqual c30("c", 30);
    for (const DB::Predicate* p :
         {static_cast<const DB::Predicate*>(nullptr), static_cast<const DB::Predicate*>(&a2),
          static_cast<const DB::Predicate*>(&c30)})
        for (auto [inner, outer] : {std::pair<const char*, const char*>{nullptr, nullptr},
                                    {"extras", nullptr},
                                    {nullptr, "extras"}}) {
            auto expected = rows(iface, p, inner, outer);
            // Two empty results would compare equal, so the expected side is checked for rows
            // first.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(rows(paged, p, inner, outer), expected);
        }
    EXPECT_GT(paged->engine()->pages.faultCount(), 1u); // it did page
    paged->release();
    // A second interface was created, used and released, so the fixture's own one is made current
    // again.
    iface->makeCurrent();
}

TEST_F(Query, AResultSortsInPlaceAndKeepsEachRowsJoinedTablesTogether) {
    DB::Query q = iface->table("items");
    q.joinSecond("extras");
    DB::ResultSet* rs = q.execute();
    ASSERT_EQ(rs->count(), 6);
    // Direction -1 sorts from high to low.
    ASSERT_TRUE(rs->sortByField(SortComparator{"c", -1}));
    std::vector<std::pair<int, int>> cBonus;
    for (int i = 0; i < rs->count(); ++i)
        cBonus.emplace_back(rs->row(i).getInt("c"), rs->row(i).getInt("bonus"));
    // The row with c = 60 has no joined row and must keep its bonus of 0 at the new place. Sorting
    // the main rows without their partners would leave the bonuses in the old order, starting with
    // 100.
    EXPECT_EQ(cBonus, (Keys{{60, 0}, {50, 300}, {40, 200}, {30, 200}, {20, 100}, {10, 100}}));
    // An order that is not a permutation of the rows moves nothing.
    const int repeated[6] = {0, 0, 1, 2, 3, 4};
    // Index 0 appears twice and 5 is missing, so applying this order would double one row and lose
    // another.
    EXPECT_FALSE(rs->reorder(repeated, 6));
    const int reversed[6] = {5, 4, 3, 2, 1, 0};
    // The order itself is valid, but the length given is 5 for a result of six rows.
    EXPECT_FALSE(rs->reorder(reversed, 5));
    EXPECT_EQ(rs->row(0).getInt("c"), 60);
    ASSERT_TRUE(rs->reorder(reversed, 6));
    EXPECT_EQ(rs->row(0).getInt("c"), 10);
    rs->release();
    q.release();
}

TEST_F(Query, LimitsAndCounts) {
    cacheItems(8);
    // Adds (2, 7) to the cached table, so a = 2 has three rows drawn from two sources and a limit
    // has to hold across both.
    DB::RowInserter ins = iface->openWriter(DB::RowKey("a", 2).set(1, "b", 7)).insertInto("items");
    ASSERT_TRUE(ins.insert());
    struct Case {
        int limit;
        Keys expected;
    };
    // Limit 0 yields no rows and -1 means no limit. A limit of 3 equals the number of matches and
    // must not cut off the last one.
    for (const Case& c : {Case{1, {{2, 1}}}, Case{0, {}}, Case{-1, {{2, 1}, {2, 2}, {2, 7}}},
                          Case{3, {{2, 1}, {2, 2}, {2, 7}}}}) {
        DB::Query q = iface->table("items");
        q.where(FieldEquals("a", 2)).setOption(c.limit);
        EXPECT_EQ(keys(q), c.expected) << "limit " << c.limit;
        // count() obeys the limit just as execute() does: with limit 1 it gives 1, although three
        // rows match.
        EXPECT_EQ(q.count(), int(c.expected.size())) << "limit " << c.limit;
        q.release();
    }
    EXPECT_EQ(countAll(), 7);
}

TEST_F(Query, UpdatesReportTheRowsChanged) {
    cacheItems(8);
    DB::Query q = iface->table("items");
    q.where(FieldEquals("a", 2));
    DB::IntFieldValue set("c", 99);
    EXPECT_EQ(q.update({&set}), 2);
    EXPECT_EQ(valueOf(2, 1, "c"), 99);
    EXPECT_EQ(valueOf(2, 2, "c"), 99);
    EXPECT_EQ(valueOf(1, 1, "c"), 10);
    EXPECT_EQ(countAll(), 6); // changed file rows are counted once

    // Increments apply once per row, also to rows copied during this update.
    DB::IntFieldIncrement add("c", 5);
    EXPECT_EQ(q.update({&add}), 2);
    // 99 from the first update plus 5. This second update works on rows that already have cached
    // copies.
    EXPECT_EQ(valueOf(2, 1, "c"), 104);
    DB::TextFieldValue text("name", "renamed");
    EXPECT_EQ(q.update({&text}), 2);
    // The condition has to read the cached copies, since the file still holds "z" and "y" for
    // these rows.
    EXPECT_EQ(select(DB::FieldTextEquals("name", "renamed")), (Keys{{2, 1}, {2, 2}}));
    q.release();
}

TEST_F(Query, UpdateOfAFullCachedTableCountsOnlyTheRowsItTook) {
    // Room for a single row, while the condition below matches two. The first in key order, (1,
    // 1), takes the place.
    cacheItems(1);
    DB::Query q = iface->table("items");
    q.where(FieldEquals("a", 1));
    DB::IntFieldValue set("c", 77);
    EXPECT_EQ(q.update({&set}), 1);
    EXPECT_EQ(valueOf(1, 1, "c"), 77);
    EXPECT_EQ(valueOf(1, 2, "c"), 20); // left as the file has it
    EXPECT_EQ(countAll(), 6);
    q.release();
}

TEST_F(Query, InsertsTakeTheNextKeyAndDeletesRemoveRows) {
    DB::CachedTable* cached = cacheItems(8);
    // The empty key leaves the choice to the insert. The highest a in the file is 5, so the new
    // row becomes (6, 0).
    DB::RowInserter ins = iface->openWriter(DB::RowKey()).insertInto("items");
    DB::IntFieldValue c("c", 3);
    ASSERT_TRUE(ins.insert({&c}));
    EXPECT_EQ(select(FieldEquals("a", 6)), (Keys{{6, 0}}));
    EXPECT_EQ(valueOf(6, 0, "c"), 3);

    DB::Query q = iface->table("items");
    q.where(Or(FieldEquals("a", 1), FieldEquals("a", 6)));
    // Two rows from the file, (1, 1) and (1, 2), and the inserted (6, 0). The table held seven
    // rows, so four remain.
    EXPECT_EQ(q.deleteRows(), 3);
    q.release();
    EXPECT_EQ(countAll(), 4);
    // The inserted row is gone, and file rows marked as deleted do not count as cached rows.
    EXPECT_EQ(cached->rowCount(), 0);
    EXPECT_EQ(select(FieldEquals("a", 1)), Keys{});

    // Resetting drops the deletions as well as the insert, so the six rows of the file show again.
    cached->reset();
    EXPECT_EQ(countAll(), 6);
}

TEST_F(Query, CopiedTablesReturnEachRowOnce) {
    // The cached table starts with copies of the file's rows, so each row exists twice and a query
    // has to return just one of the two.
    cacheItems(4, /*startEmpty=*/false);
    EXPECT_EQ(countAll(), 6);
    DB::Query q = iface->table("items");
    EXPECT_EQ(keys(q).size(), 6u);
    q.release();
    EXPECT_EQ(select(FieldEquals("a", 2)), (Keys{{2, 1}, {2, 2}}));
}

// Stands in for a field that no table stores: c = 60 gives 120. Other names give 0, the same as an
// absent field without hooks.
int computedInt(const DB::Row& row, const char* name) {
    return std::string(name) == "_double" ? 2 * row.getInt("c") : 0;
}
SYSTEM::STRING computedText(const DB::Row& row, const char* name) {
    return std::string(name) == "_label" ? SYSTEM::STRING(row.getString("name").c_str())
                                         : SYSTEM::STRING();
}

TEST_F(Query, ComputedFieldsAndTextsComeFromTheHooks) {
    DB::Query q = iface->table("items");
    q.where(DB::FieldGreater("_double", 100)); // c > 50
    // Without hooks "_double" reads 0 and 0 > 100 fails everywhere. Once they are set the same
    // query finds c = 60, as 120 > 100, but not c = 50, whose 100 is not greater.
    EXPECT_EQ(keys(q), Keys{});
    DB::setComputedFieldHooks(&computedInt, &computedText);
    EXPECT_EQ(keys(q), (Keys{{5, 1}}));
    DB::ResultSet* rs = q.execute();
    EXPECT_STREQ(rs->row(0).getString("_label").c_str(), "v");
    EXPECT_STREQ(rs->row(0).getString("c").c_str(), "60");
    EXPECT_STREQ(rs->row(0).getText("name").c_str(), "v");
    rs->release();
    q.release();
}

TEST_F(Query, FieldTextIsTheStoredTextOrTheNumber) {
    DB::setComputedFieldHooks(&computedInt, &computedText);
    DB::Query q = iface->table("items");
    q.where(DB::And(FieldEquals("a", 2), FieldEquals("b", 1))).joinSecond("extras");
    DB::ResultSet* rs = q.execute();
    ASSERT_EQ(rs->count(), 1);
    const DB::Row row = rs->row(0);
    struct Case {
        const char* field;
        const char* text;
    };
    // The row is (2, 1), so rate is 1.25 * 2 and "_double" is 2 * 30. The outer join supplies
    // bonus and rate. An unknown name gives "0" and not an empty text, because it is read as a
    // number.
    for (Case c : {Case{"name", "z"}, Case{"c", "30"}, Case{"bonus", "200"}, Case{"rate", "2.5"},
                   Case{"_double", "60"}, Case{"missing", "0"}})
        EXPECT_STREQ(row.getFieldText(c.field).c_str(), c.text) << c.field;
    rs->release();
    q.release();
}

TEST_F(Query, ContextRowIsTheOnlyRowConsidered) {
    DB::Query all = iface->table("items");
    DB::ResultSet* rs = all.execute();
    DB::Row third = rs->row(2); // (2, 1)
    DB::Query q = iface->table("items");
    // The query is handed a pointer to the row, so the row and the result set it came from are
    // kept until the query has been released.
    q.setContextRow(&third);
    EXPECT_EQ(keys(q), (Keys{{2, 1}}));
    q.where(FieldEquals("a", 1));
    // The condition still applies to the context row. As that row has a = 2 nothing matches, and
    // the query does not go on to search the table for a = 1.
    EXPECT_EQ(keys(q), Keys{});
    q.release();
    rs->release();
    all.release();
}

} // namespace
