// The engine: paging with its least-recently-used order, row ranges and key narrowing.
#include "gamedb/db_engine.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace db_engine_test {

// A reader over bytes that counts its reads.
class CountingReader : public DB::Reader {
  public:
    explicit CountingReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
    uint32_t size() override { return uint32_t(data_.size()); }
    // The call is counted before the bounds check, so a read past the end counts too. Near the end
    // it delivers less than was asked: with 1280 bytes, a read of 256 at offset 1100 returns 180.
    uint32_t read(uint32_t offset, uint32_t length, void* destination) override {
        ++reads;
        // This has to come before the subtraction, which is unsigned and would wrap for an offset
        // beyond the end.
        if (offset >= data_.size()) return 0;
        uint32_t n = std::min<uint32_t>(length, uint32_t(data_.size()) - offset);
        std::memcpy(destination, data_.data() + offset, n);
        return n;
    }
    int reads = 0;

  private:
    std::vector<uint8_t> data_;
};

// Adding the page number makes the pages differ. Byte 5 of page 0 is 5, while byte 5 of page 3, at
// offset 773, is 776 modulo 256, which is 8. With the offset alone all the pages would hold the
// same bytes and a mix-up would go unseen.
std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(i / 256 + i);
    return data;
}

TEST(DbEngine, FileAsLargeAsTheBufferBecomesWholeOneByteMoreStaysPaged) {
    for (uint32_t extra : {0u, 1u}) {
        CountingReader reader(bytes(1024 + extra));
        std::vector<uint8_t> buffer(1024);
        DB::Interface* db =
            DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(), 1024, 256);
        DB::PageCache& pages = db->engine()->pages;
        // Creating the interface reads nothing. The first resolve does, and a single read serves
        // it in both cases.
        EXPECT_FALSE(pages.hasRead());
        ASSERT_NE(db->engine()->resolve(10, 4), nullptr);
        EXPECT_EQ(pages.isWhole(), extra == 0) << extra;
        EXPECT_EQ(reader.reads, 1);
        // The interface works on the local reader and buffer, so it is released while both still
        // exist.
        db->release();
    }
}

TEST(DbEngine, LeastRecentlyUsedPageIsEvicted) {
    // Five pages of 256 bytes through three slots.
    CountingReader reader(bytes(5 * 256));
    std::vector<uint8_t> buffer(3 * 256);
    DB::Interface* db =
        DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(), 3 * 256, 256);
    DB::Engine* engine = db->engine();
    auto page = [&](int p) { return engine->resolve(p * 256 + 5, 1); };
    // A, B, C, A, D: B goes for D.
    for (int p : {0, 1, 2, 0})
        ASSERT_NE(page(p), nullptr);
    const uint8_t* d = page(3);
    ASSERT_NE(d, nullptr);
    // The value proves that the slot holds the new page and not the bytes of the one it replaced.
    EXPECT_EQ(*d, bytes(5 * 256)[3 * 256 + 5]);
    EXPECT_TRUE(engine->pages.isPagePresent(0));
    EXPECT_FALSE(engine->pages.isPagePresent(1));
    EXPECT_TRUE(engine->pages.isPagePresent(2));
    // Page 3 went into the slot that page 1 had left, and slotOffset gives the file offset of what
    // the slot holds, here 768.
    EXPECT_EQ(engine->pages.slotOffset(1), 3u * 256);
    // Now C is the oldest.
    ASSERT_NE(page(4), nullptr);
    EXPECT_FALSE(engine->pages.isPagePresent(2));
    // Pages 0, 1 and 2 arrived together in the first fault. Pages 3 and 4 cost one each.
    EXPECT_EQ(engine->pages.faultCount(), 3u);
    // A read across a page boundary is assembled from both pages.
    uint8_t out[8];
    // The eight bytes run from 508 to 515, four from page 1 and four from page 2. Both pages have
    // been evicted by now, so each has to be loaded again during the read.
    ASSERT_TRUE(engine->readBytes(2 * 256 - 4, 8, out));
    std::vector<uint8_t> all = bytes(5 * 256);
    EXPECT_EQ(std::memcmp(out, all.data() + 2 * 256 - 4, 8), 0);
    // Past the end of the file: refused.
    EXPECT_EQ(engine->resolve(5 * 256 - 2, 4), nullptr);
    db->release();
}

TEST(DbEngine, EqualAgesEvictSlotZero) {
    CountingReader reader(bytes(4 * 256));
    std::vector<uint8_t> buffer(2 * 256);
    DB::Interface* db =
        DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(), 2 * 256, 256);
    // The first fault loads pages 0 and 1 without stamping them; page 3 then finds every age
    // equal and takes slot 0.
    ASSERT_NE(db->engine()->resolve(3 * 256, 1), nullptr);
    EXPECT_EQ(db->engine()->pages.slotOffset(0), 3u * 256);
    EXPECT_TRUE(db->engine()->pages.isPagePresent(1));
    db->release();
}

TEST(DbEngine, BaseHandleStackRefusesANinthEntry) {
    CountingReader reader(bytes(256));
    std::vector<uint8_t> buffer(256);
    DB::Interface* db =
        DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(), 256, 256);
    DB::PageCache& pages = db->engine()->pages;
    for (int i = 0; i < DB::PageCache::BASE_STACK_DEPTH; ++i)
        EXPECT_TRUE(pages.pushBase(i));
    EXPECT_FALSE(pages.pushBase(99));
    // The refused push leaves the stack as it was, with the last accepted value, 7, on top.
    EXPECT_EQ(pages.topBase(), 7);
    // Lookups that need the stack fail cleanly while it is full.
    EXPECT_EQ(DB::tablePosition("anything"), -1);
    // One pop answers each accepted push. The refused one must not be popped.
    for (int i = 0; i < DB::PageCache::BASE_STACK_DEPTH; ++i)
        pages.popBase();
    EXPECT_EQ(pages.baseDepth(), 0);
    db->release();
}

// A table keyed (k) with keys 1 1 2 2 2 3 5 5 8 9 and a table of no rows, read through a small
// page buffer so that every lookup goes through the page cache.
class Ranges : public ::testing::Test {
  protected:
    void SetUp() override {
        Tools::DbWriter writer;
        auto& t = writer.table("keys");
        // The field v repeats the row number, so a test can tell which row it has reached even
        // where keys are equal. The rows are added in ascending key order, which narrowing depends
        // on.
        t.addInt("k").addPacked("v", 0, 1000);
        int keys[] = {1, 1, 2, 2, 2, 3, 5, 5, 8, 9};
        for (int i = 0; i < 10; ++i)
            t.addRow().set("k", keys[i]).set("v", i);
        writer.table("none").addInt("k");
        std::string error;
        ASSERT_TRUE(writer.build(&image, &error)) << error;
        // The reader and the interface hold pointers into image and buffer, so neither vector may
        // be resized once these two lines and the create call have run.
        reader = std::make_unique<DB::MemoryReader>(image.data(), uint32_t(image.size()));
        // The buffer has room for two pages of 64 bytes.
        buffer.resize(128);
        db = DB::Interface::create(reader.get(), DB::heapAllocator(), buffer.data(), 128, 64);
        ASSERT_GT(image.size(), buffer.size()); // paged
    }
    void TearDown() override { db->release(); }

    // The pairs are half open: the start row belongs to the range and the end row does not.
    std::vector<std::pair<int, int>> narrowed(DB::KeyTest test, int value) {
        DB::RowRanges set = DB::fileRowRanges("keys");
        set.narrow(0, test, value);
        std::vector<std::pair<int, int>> out;
        for (auto r : set.ranges)
            out.push_back({r.start, r.end});
        return out;
    }

    std::vector<uint8_t> image, buffer;
    std::unique_ptr<DB::MemoryReader> reader;
    DB::Interface* db = nullptr;
};

TEST_F(Ranges, NarrowingByKey) {
    using P = std::vector<std::pair<int, int>>;
    // The key 2 stands in rows 2, 3 and 4, hence the range from 2 to 5.
    EXPECT_EQ(narrowed(DB::KEY_EQ, 2), (P{{2, 5}}));
    EXPECT_EQ(narrowed(DB::KEY_GT, 5), (P{{8, 10}}));
    EXPECT_EQ(narrowed(DB::KEY_GE, 5), (P{{6, 10}}));
    EXPECT_EQ(narrowed(DB::KEY_LT, 2), (P{{0, 2}}));
    EXPECT_EQ(narrowed(DB::KEY_LE, 2), (P{{0, 5}}));
    // Leaving out a key in the middle splits the table, so a set has to hold a list of ranges.
    EXPECT_EQ(narrowed(DB::KEY_NE, 2), (P{{0, 2}, {5, 10}}));
    EXPECT_EQ(narrowed(DB::KEY_EQ, 1), (P{{0, 2}}));
    EXPECT_EQ(narrowed(DB::KEY_EQ, 9), (P{{9, 10}}));
    DB::RowRanges none = DB::fileRowRanges("keys");
    // The key 4 would lie between 3 and 5 but does not occur, so the set is empty.
    none.narrow(0, DB::KEY_EQ, 4);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.rowAt(0), DB::NO_ROW);
}

TEST_F(Ranges, RowsByPositionAndEmptyTables) {
    DB::RowRanges set = DB::fileRowRanges("keys");
    set.narrow(0, DB::KEY_NE, 2);
    ASSERT_EQ(set.count(), 7);
    DB::Handle table = DB::tableHandle("keys");
    DB::FieldDesc v = DB::Table::getFieldDescByName(DB::tableDescriptorOf(table), "v");
    // Positions count through the ranges and skip the gap: position 1 is row 1, and position 2 is
    // row 5.
    int expected[] = {0, 1, 5, 6, 7, 8, 9};
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(DB::readField(v, set.rowAt(p)), expected[p]) << p;
    EXPECT_EQ(set.rowAt(7), DB::NO_ROW);

    DB::RowRanges empty = DB::fileRowRanges("none");
    // A table without rows still gives one range, of length zero.
    ASSERT_EQ(empty.ranges.size(), 1u);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.rowAt(0), DB::NO_ROW);
    EXPECT_EQ(DB::fileRowRanges("missing").table, DB::NO_ROW);
    // The table exists in the file but not among the cached tables, and the two lookups do not
    // fall back on each other.
    EXPECT_EQ(DB::cachedRowRanges("keys").table, DB::NO_ROW);
}

TEST(DbEngineRanges, NormaliseSortsAndMerges) {
    DB::RowRanges set;
    // The ranges from 0 to 3 and 3 to 4 touch and become one. Row 4 belongs to neither side, so
    // the range from 5 stays apart.
    set.ranges = {{5, 8}, {0, 3}, {3, 4}};
    set.normalise();
    ASSERT_EQ(set.ranges.size(), 2u);
    EXPECT_EQ(set.ranges[0].start, 0);
    EXPECT_EQ(set.ranges[0].end, 4);
    EXPECT_EQ(set.ranges[1].start, 5);
    EXPECT_EQ(set.ranges[1].end, 8);
    DB::RowRanges other;
    // The empty range at 2 disappears inside the first range, and 7 to 12 overlaps 5 to 8 and
    // extends it.
    other.ranges = {{2, 2}, {7, 12}, {20, 20}};
    set.add(other);
    ASSERT_EQ(set.ranges.size(), 3u); // [0,4) [5,12) and the last, empty range stays
    EXPECT_EQ(set.ranges[1].end, 12);
    // The sum is 4 + 7 + 0, so the empty range adds nothing.
    EXPECT_EQ(set.count(), 11);
}

} // namespace db_engine_test
