// The disk cache between a source folder and a cache folder in a temporary directory.
#include "platform/disk_cache.h"

#include "platform/checksum.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "port/os/clock.h"
#include "port/os/file_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stores x least significant byte first, whatever the byte order of the host: 0x01020304 becomes
// 04 03 02 01. There is no bounds check, so v must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// Makes test contents that can be told apart by seed and by position. The products i * 7 alone
// repeat every 256 bytes; adding i / 251 breaks that period, so a block copied to the wrong offset
// shows. Two seeds less than 256 apart differ at every index. With seed 1, byte 251 is 1757 + 1 +
// 1 = 1759, stored as 223.
std::vector<uint8_t> pattern(int size, int seed) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        data[size_t(i)] = uint8_t(i * 7 + seed + i / 251);
    return data;
}

// Gives each test its own temporary folder holding a source and a cache folder. SetUp does not
// start the cache: each test calls FCACHE_init itself, after it has put the cache.dat and files it
// wants in place.
class DiskCache : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file system is started by the first test that finds it down and is left running for
        // the next ones.
        if (!FILESYS_initialised()) FILESYS_start(0, 0, 0);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/disk_cache_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // Only the source side gets a data folder. Tests that cache files under data rely on the
        // cache to create its own.
        fs::create_directories(root_ + "/source/data");
        fs::create_directories(root_ + "/cache");
        FILESYS_getconfig(&saved_);
        // 1073741824 bytes is far above what any test here stores, so the limit matters only where
        // a test sets a smaller one.
        configure(1 << 30);
    }
    void TearDown() override {
        // The cache stops first, while its root is still configured and its folder still exists.
        FCACHE_shutdown();
        FILESYS_setconfig(&saved_);
        fs::remove_all(root_);
    }
    // Both roots end in a slash, so tests can append a relative name directly. Calling it again
    // replaces the whole configuration, so a test that wants another limit does so before
    // FCACHE_init.
    void configure(int64_t limit) {
        source_ = root_ + "/source/";
        cache_ = root_ + "/cache/";
        FileSysConfig config{};
        config.size = FILESYS_CONFIG_SIZE;
        config.cacheRoot = cache_.c_str();
        config.sourceRoot = source_.c_str();
        config.cacheLimit = limit;
        config.freeSpaceBound = -1;
        FILESYS_setconfig(&config);
    }
    // A database image with the given entries (path, complete).
    std::vector<uint8_t> database(const std::vector<std::pair<std::string, int>>& entries,
                                  bool goodChecksum) {
        // The buffer starts zeroed: header words not set below read as 0, and a path shorter than
        // its field is ended by the zeros after it.
        std::vector<uint8_t> db(size_t(FCACHE_HEADER_SIZE + FCACHE_ENTRY_SIZE * entries.size()));
        put32(db, 0, FCACHE_HEADER_SIZE);
        put32(db, 4, FCACHE_VERSION);
        put32(db, 12, uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = db.data() + FCACHE_HEADER_SIZE + i * FCACHE_ENTRY_SIZE;
            // Copies no terminator. A path must be shorter than FCACHE_PATH_MAX, or it would run
            // into the flag byte that follows the path field.
            std::memcpy(e, entries[i].first.c_str(), entries[i].first.size());
            e[FCACHE_PATH_MAX] = uint8_t(entries[i].second);
        }
        // The checksum covers the entries but not the header. A test may therefore patch header
        // fields afterwards, but must recompute the checksum when it changes an entry.
        uint32_t crc =
            SYS_crc32(db.data() + FCACHE_HEADER_SIZE, entries.size() * FCACHE_ENTRY_SIZE);
        // Flipping one bit gives a value that cannot equal the right checksum.
        put32(db, 8, goodChecksum ? crc : crc ^ 1);
        return db;
    }
    void write(const std::string& path, const std::vector<uint8_t>& data) {
        ASSERT_TRUE(port::writeWholeFile(path, data.data(), data.size()));
    }
    // A file that cannot be read gives an empty vector, so comparing it with expected contents
    // fails instead of crashing. The buffer from readWholeFile belongs to the caller.
    std::vector<uint8_t> read(const std::string& path) {
        size_t size = 0;
        unsigned char* p = port::readWholeFile(path, &size);
        std::vector<uint8_t> data = p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
        delete[] p;
        return data;
    }
    std::string root_, source_, cache_;
    FileSysConfig saved_{};
};

// The database is read by FCACHE_init, so each case writes cache.dat between a shutdown and the
// next start.
TEST_F(DiskCache, TheDatabaseIsCheckedAndItsPathsFoundInAnyForm) {
    write(cache_ + "cache.dat", database({{"data\\a.bin", 1}, {"data\\b.bin", 0}}, false));
    FCACHE_init();
    EXPECT_EQ(FCACHE_entrycount(), 0) << "a wrong checksum discards the database";
    FCACHE_shutdown();

    write(cache_ + "cache.dat", database({{"data\\a.bin", 1}, {"data\\b.bin", 0}}, true));
    FCACHE_init();
    EXPECT_EQ(FCACHE_entrycount(), 2);
    EXPECT_EQ(FCACHE_iscached("data\\a.bin"), 1);
    // A leading "./" and the case of letters do not matter to the lookup.
    EXPECT_EQ(FCACHE_iscached("./data\\A.BIN"), 1);
    EXPECT_EQ(FCACHE_iscached("data\\b.bin"), 0) << "not complete";
    // A drive or a leading backslash is not stripped: such a path counts as a different file.
    EXPECT_EQ(FCACHE_iscached("C:data\\a.bin"), 0);
    EXPECT_EQ(FCACHE_iscached("\\data\\a.bin"), 0);
    FCACHE_shutdown();

    // An entry whose path fills its whole field has no end to stop a comparison: the database
    // is refused, and a long probe reads nothing past it.
    std::vector<uint8_t> db = database({{"data\\a.bin", 1}, {"x", 1}}, true);
    // Overwrites the path field of the second entry completely, leaving no zero byte in it.
    std::memset(db.data() + FCACHE_HEADER_SIZE + FCACHE_ENTRY_SIZE, 'x', FCACHE_PATH_MAX);
    // The checksum is made right again, so the refusal can only come from the path.
    put32(db, 8, SYS_crc32(db.data() + FCACHE_HEADER_SIZE, 2 * FCACHE_ENTRY_SIZE));
    write(cache_ + "cache.dat", db);
    FCACHE_init();
    // The sound first entry is dropped as well: the count is 0, not 1.
    EXPECT_EQ(FCACHE_entrycount(), 0);
    EXPECT_EQ(FCACHE_iscached(std::string(400, 'x').c_str()), 0);
}

TEST_F(DiskCache, LoadedFilesAreCachedWithinTheLimit) {
    configure(10000);
    FCACHE_init();
    const std::vector<uint8_t> small = pattern(4000, 1);
    // The backslash path names a file in a subfolder of the cache root, here data/one.bin.
    EXPECT_EQ(CacheDataFile("data\\one.bin", small.data(), 4000, 200), 1);
    EXPECT_EQ(read(cache_ + "data/one.bin"), small);
    EXPECT_EQ(FCACHE_iscached("data\\one.bin"), 1);
    EXPECT_EQ(FCACHE_total(), 4000);
    // 4000 + 4000 = 8000 stays below 10000. The next file would bring the total to exactly 10000,
    // which is already refused.
    EXPECT_EQ(CacheDataFile("data\\two.bin", small.data(), 4000, 200), 1);
    EXPECT_EQ(CacheDataFile("data\\three.bin", small.data(), 2000, 200), 0)
        << "total plus size reaches the limit";
    FCACHE_shutdown();

    // The saved database lists them after a restart.
    FCACHE_init();
    EXPECT_EQ(FCACHE_iscached("data\\two.bin"), 1);
    EXPECT_EQ(FCACHE_iscached("data\\three.bin"), 0);
}

// The database header records an unfinished copy: the bytes done at 24, the path at 28 and the CRC
// of those bytes at 288. Each round plants such a record with its temporary file, then caches the
// file and looks at where the bytes came from.
TEST_F(DiskCache, AnInterruptedCopyResumesOnlyWhenItsCrcMatches) {
    const std::vector<uint8_t> source = pattern(100000, 3);
    write(source_ + "data/big.bin", source);
    // The temporary file holds 81920 bytes that differ from the source, so a resumed copy shows.
    const std::vector<uint8_t> partial = pattern(81920, 99);
    uint16_t crc = FCACHE_CRC_START;
    // The CRC is chained, each block starting from the result of the one before. FCACHE_BLOCK must
    // divide 81920, or the last step would read past the end of partial.
    for (int at = 0; at < 81920; at += FCACHE_BLOCK)
        crc = SYS_crc16(partial.data() + at, FCACHE_BLOCK, crc);
    for (bool matches : {true, false}) {
        std::vector<uint8_t> db = database({}, true);
        put32(db, 24, 81920);
        // The 12 characters are copied without a terminator; the zeroed header supplies it.
        std::memcpy(db.data() + 28, "data\\big.bin", 12);
        const uint16_t recorded = matches ? crc : uint16_t(crc + 1);
        db[288] = uint8_t(recorded);
        db[289] = uint8_t(recorded >> 8);
        // The database, the temporary file and the finished copy are all reset in each round, so
        // the second cannot pass on what the first left behind.
        write(cache_ + "cache.dat", db);
        write(cache_ + "C_TMP00_.DAT", partial);
        fs::remove(cache_ + "data/big.bin");
        FCACHE_init();
        ASSERT_EQ(FCACHE_cachefilestream("data\\big.bin", 200), 1);
        const std::vector<uint8_t> cached = read(cache_ + "data/big.bin");
        ASSERT_EQ(cached.size(), source.size());
        if (matches) {
            // On a match the first 81920 bytes are those of the temporary file and only the last
            // 18080 are read from the source.
            EXPECT_TRUE(std::equal(partial.begin(), partial.end(), cached.begin()));
            EXPECT_TRUE(std::equal(source.begin() + 81920, source.end(), cached.begin() + 81920));
        } else {
            EXPECT_EQ(cached, source) << "a different CRC starts over";
        }
        FCACHE_shutdown();
    }
}

// Queues two files that must be copied and one that already lies in the cache folder. The third
// has no source file, so it can only be listed from the copy that is there.
TEST_F(DiskCache, QueuedFilesAreCopiedInTheBackground) {
    const std::vector<uint8_t> a = pattern(20000, 5), b = pattern(3000, 6);
    write(source_ + "data/a.bin", a);
    write(source_ + "data/b.bin", b);
    ASSERT_TRUE(port::makeFolders(cache_ + "data"));
    write(cache_ + "data/c.bin", pattern(50, 7)); // already in the cache folder
    FCACHE_init();
    FCacheQueueRecord records[3] = {};
    std::strcpy(records[0].path, "data\\a.bin");
    records[0].order = 5;
    records[0].priority = 200;
    std::strcpy(records[1].path, "data\\b.bin");
    records[1].order = 2;
    records[1].priority = 200;
    std::strcpy(records[2].path, "data\\c.bin");
    records[2].order = 3;
    records[2].priority = 200;
    FCACHE_queuefiles(records, 3);
    EXPECT_EQ(FCACHE_iscached("data\\c.bin"), 1) << "listed at once";
    // Polls for at most 20000 sleeps of 1 ms, so a copy that never finishes fails the checks below
    // instead of hanging the test.
    for (int i = 0; i < 20000 && !(FCACHE_iscached("data\\a.bin") && FCACHE_getstate() == 1); ++i)
        port::sleepMs(1);
    EXPECT_EQ(FCACHE_iscached("data\\a.bin"), 1);
    EXPECT_EQ(FCACHE_iscached("data\\b.bin"), 1);
    EXPECT_EQ(read(cache_ + "data/a.bin"), a);
    // The 50 bytes of c.bin count towards the total although they were not copied.
    EXPECT_EQ(FCACHE_total(), 20000 + 3000 + 50);
}

} // namespace
