/*
 * Checks the table that maps member names to archives, from the name hash up to the header files
 * that place members inside an archive. A name is normalised (lower case, forward slashes) and
 * hashed to a key, and a lookup by key then compares the stored name where the table has one.
 * Tables and headers come from the tools' writers and are read back whole, cut short or with bytes
 * overwritten, to see what is refused. The fixture starts memory before the file system and stops
 * them in the opposite order.
 */
#include "system/file_table.h"

#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "tools/lib/file_table_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace file_table_test {

// Two names whose keys under the file table's seed are equal.
constexpr const char* kCollidingA = "m6607008.bin";
constexpr const char* kCollidingB = "m10020080.bin";

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

class FileTable : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/file_table_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(8 << 20), 0);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
    }
    // The table is destroyed while memory and the file system are still up; resetting memory comes
    // after both.
    void TearDown() override {
        fat.Destroy();
        FILESYS_shutdown();
        MEM_reset();
        std::filesystem::remove_all(root);
    }
    // A table of two archives and the given members; its bytes.
    std::string makeTable(const std::vector<Tools::FileTableMember>& members) {
        std::string path = root + "/koru.fat";
        EXPECT_TRUE(Tools::writeFileTable(path, {"cmn/a.big", "gui/b.big"}, members));
        return readFile(path);
    }
    std::string root;
    System::FAT fat;
};

TEST(Hash, NameKeyTakesEveryByteAndTheTerminator) {
    System::HashKey key;
    System::Hash::HashName(&key, "a", 0);
    // 97 for 'a' times 33 is 3201: the zero terminator adds nothing itself but still brings a
    // multiplication.
    EXPECT_EQ(key.h, 3201u);
    EXPECT_EQ(key.check, 193u);
    // Bytes above 127 count as negative.
    System::HashKey high;
    System::Hash::HashName(&high, "\xff", 0);
    // As a signed char the byte is -1, and the terminator's step makes that -33; taken as unsigned
    // it would be 255 * 33 = 8415.
    EXPECT_EQ(high.h, uint32_t(-33));
}

TEST_F(FileTable, HashKeepsEqualKeysApartAndRemovesTheRightOne) {
    System::Hash hash;
    // Four buckets and room for three entries: 100 and 104 both leave 0 when divided by 4, and a
    // fourth entry does not fit.
    ASSERT_TRUE(hash.Init(4, 3, 7));
    int a = 1, b = 2, c = 3, d = 4;
    System::HashKey key{100, 5};
    ASSERT_TRUE(hash.Insert(key, &a));
    ASSERT_TRUE(hash.Insert(key, &b));
    ASSERT_TRUE(hash.Insert(System::HashKey{104, 5}, &c)); // same bucket, other key
    EXPECT_FALSE(hash.Insert(System::HashKey{1, 1}, &d));  // full
    EXPECT_EQ(hash.Find(key), &b);                         // newest first
    auto isA = [](const void* value, const void*) { return *static_cast<const int*>(value) == 1; };
    // Two values share this key, so the plain lookup stops at the newest; the predicate lets the
    // search go on to the older one.
    EXPECT_EQ(hash.Find(key, isA), &a);
    // The first half of the key matches here; the check half alone must reject it.
    EXPECT_EQ(hash.Find(System::HashKey{100, 6}), nullptr);
    // Removal names the value too, since the key by itself would also fit b.
    EXPECT_TRUE(hash.Remove(key, &a));
    EXPECT_EQ(hash.Find(key, isA), nullptr);
    EXPECT_EQ(hash.Find(key), &b);
    EXPECT_EQ(hash.Count(), 2);
    EXPECT_TRUE(hash.Insert(System::HashKey{1, 1}, &d)); // the entry came back
    hash.Destroy();
}

TEST_F(FileTable, RoundTripFindsMembersByName) {
    std::string raw = makeTable({{"Data\\Foo.BIN", 1, 3, 1000, true}, {"x.bin", 0, 0, 5, false}});
    ASSERT_TRUE(fat.Parse(raw.data(), raw.size()));
    EXPECT_EQ(fat.ArchiveCount(), 2);
    EXPECT_STREQ(fat.ArchiveName(0), "cmn/a.big");
    EXPECT_STREQ(fat.ArchiveName(1), "gui/b.big"); // after the padding of the first name
    // The writer stored the name normalised, so the mixed-case name with a backslash is found in
    // this form.
    const System::FatEntry* e = fat.Find("data/foo.bin");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->archive, 1);
    EXPECT_EQ(e->position, 3u);
    EXPECT_EQ(e->size, 1000u);
    EXPECT_EQ(e->packed, 1);
    EXPECT_EQ(fat.Find("Data/Foo.bin"), nullptr); // callers normalise first
    char name[64];
    ASSERT_TRUE(System::FAT::NormaliseName(name, sizeof name, "X.BIN"));
    EXPECT_NE(fat.Find(name), nullptr);
    EXPECT_FALSE(System::FAT::NormaliseName(name, 4, "long.bin"));
}

// The one-pass form must agree with NormaliseName and HashName under both seeds.
TEST(FileTableNames, NormaliseAndKeyMatchesTheSeparateSteps) {
    // The buffers below hold ten bytes: nine letters and the terminator just fit, ten letters do
    // not.
    const std::string longest(9, 'n'), tooLong(10, 'n');
    for (const char* name :
         {"", "Data\\Foo.BIN", "a/B\\c.txt", "\xC4\xD6.bin", longest.c_str(), tooLong.c_str()}) {
        SCOPED_TRACE(name);
        char expected[10], got[10];
        bool ok = System::FAT::NormaliseName(expected, sizeof expected, name);
        System::HashKey a{}, b{}, wantA{}, wantB{};
        // Starts away from 0 so that the length written for the empty name can be told from no
        // write.
        size_t length = 99;
        EXPECT_EQ(System::FAT::NormaliseAndKey(got, sizeof got, name, &length, System::FAT_SEED, &a,
                                               846668641u, &b),
                  ok);
        if (!ok) {
            EXPECT_STREQ(got, "");
            continue;
        }
        EXPECT_STREQ(got, expected);
        EXPECT_EQ(length, std::strlen(expected));
        System::Hash::HashName(&wantA, expected, System::FAT_SEED);
        System::Hash::HashName(&wantB, expected, 846668641u);
        EXPECT_EQ(a.h, wantA.h);
        EXPECT_EQ(a.check, wantA.check);
        EXPECT_EQ(b.h, wantB.h);
        EXPECT_EQ(b.check, wantB.check);
    }
}

// The second key is derived from the first: check it over every length a name may have, with
// bytes of both signs.
TEST(FileTableNames, NormaliseAndKeyAgreesAtEveryLength) {
    std::string name;
    // 259 characters and the terminator fill the 260-byte buffer exactly.
    for (size_t length = 0; length <= 259; ++length) {
        SCOPED_TRACE(length);
        char got[260];
        System::HashKey a{}, b{}, wantA{}, wantB{};
        ASSERT_TRUE(System::FAT::NormaliseAndKey(got, sizeof got, name.c_str(), nullptr, 7u, &a,
                                                 846668641u, &b));
        System::Hash::HashName(&wantA, got, 7u);
        System::Hash::HashName(&wantB, got, 846668641u);
        EXPECT_EQ(a.h, wantA.h);
        EXPECT_EQ(a.check, wantA.check);
        EXPECT_EQ(b.h, wantB.h);
        EXPECT_EQ(b.check, wantB.check);
        // Appended after the checks, so the name is as long as the counter. Lengths divisible by 3
        // add a byte from 0x80 to 0xE3, negative as a signed char; the others add a capital
        // letter, such as 'B' at 1.
        name += char(length % 3 ? 'A' + length % 26 : 0x80 + length % 100);
    }
}

// Names are lowered a word at a time: every byte position of every length, bytes that only
// look like "A".."Z" or "\\" with the high bit set left alone, and nothing written past the room
// given, however little of a word remains.
TEST(FileTableNames, NormaliseAndKeyLowersEveryPositionWithinItsRoom) {
    // '@' and '[' are the neighbours of 'A' and 'Z', and '`' and '{' those of 'a' and 'z', to
    // catch a range that is one too wide. 0xC1, 0xDC and 0xDA are 'A', the backslash and 'Z' with
    // the high bit set.
    const char pattern[] = {'Q', 'a', '\\',       'Z', '@', '[', char(0xC1), char(0xDC),
                            '/', 'M', char(0xDA), '`', '{', 'A', '0'};
    std::string name;
    for (size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        char expected[64];
        ASSERT_TRUE(System::FAT::NormaliseName(expected, sizeof expected, name.c_str()));
        // The smallest room has no spare byte, the next leaves seven, and the largest is 64. The
        // buffer has 72, so at least eight guard bytes lie behind the room.
        for (size_t room : {length + 1, length + 8, sizeof expected}) {
            char got[72];
            std::memset(got, '#', sizeof got);
            size_t outLength = 0;
            System::HashKey a{}, wantA{};
            ASSERT_TRUE(System::FAT::NormaliseAndKey(got, room, name.c_str(), &outLength, 7u, &a, 0,
                                                     nullptr));
            EXPECT_STREQ(got, expected);
            EXPECT_EQ(outLength, length);
            for (size_t i = room; i < sizeof got; ++i) {
                ASSERT_EQ(got[i], '#') << "written past the room at " << i;
            }
            System::Hash::HashName(&wantA, expected, 7u);
            EXPECT_EQ(a.h, wantA.h);
            EXPECT_EQ(a.check, wantA.check);
        }
        char small[8];
        // Room for the characters but not for the terminator must be refused.
        if (length >= 1 && length < sizeof small) {
            EXPECT_FALSE(System::FAT::NormaliseAndKey(small, length, name.c_str(), nullptr, 7u,
                                                      nullptr, 0, nullptr));
        }
        // Steps of 7 through 15 entries visit the whole pattern before repeating: indices 0, 7,
        // 14, 6, 13 and so on.
        name += pattern[(length * 7) % sizeof pattern];
    }
}

TEST_F(FileTable, EqualKeysDoNotMatchTheWrongName) {
    System::HashKey a, b;
    System::Hash::HashName(&a, kCollidingA, System::FAT_SEED);
    System::Hash::HashName(&b, kCollidingB, System::FAT_SEED);
    // If the names stopped colliding, the rest would pass without testing anything.
    ASSERT_EQ(a.h, b.h);
    ASSERT_EQ(a.check, b.check);

    std::string raw = makeTable({{kCollidingA, 0, 0, 10, false}});
    ASSERT_TRUE(fat.Parse(raw.data(), raw.size()));
    EXPECT_NE(fat.Find(kCollidingA), nullptr);
    // The key is present, so it is the comparison of names that turns this one away.
    EXPECT_EQ(fat.Find(kCollidingB), nullptr);

    raw = makeTable({{kCollidingA, 0, 0, 10, false}, {kCollidingB, 1, 4, 20, false}});
    // The object still holds the first table, and parsing again replaces it. Two entries now share
    // a key, and the sizes 10 and 20 show which was chosen.
    ASSERT_TRUE(fat.Parse(raw.data(), raw.size()));
    ASSERT_NE(fat.Find(kCollidingA), nullptr);
    ASSERT_NE(fat.Find(kCollidingB), nullptr);
    EXPECT_EQ(fat.Find(kCollidingA)->size, 10u);
    EXPECT_EQ(fat.Find(kCollidingB)->size, 20u);
}

// Every cut of a valid table is either refused or read as a table without its name section.
TEST_F(FileTable, TruncatedTablesAreRefused) {
    std::string raw = makeTable({{"a.bin", 0, 0, 1, false}, {"b.bin", 1, 1, 2, false}});
    size_t entriesEnd = raw.find("NAME");
    ASSERT_NE(entriesEnd, std::string::npos);
    for (size_t length = 0; length <= raw.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<char> cut(raw.begin(), raw.begin() + long(length)); // exact size for ASan
        bool ok = fat.Parse(cut.data(), cut.size());
        // With fewer than the tag's four bytes left after the entries, the table counts as having
        // no name section. Once the tag is whole the names must be complete: a cut at entriesEnd +
        // 3 is accepted, one at entriesEnd + 4 refused.
        bool expected = length == raw.size() || (length >= entriesEnd && length < entriesEnd + 4);
        ASSERT_EQ(ok, expected);
        // A refused parse must leave no entries behind from a table accepted in an earlier pass,
        // which matters at the first length after the accepted ones.
        if (ok)
            EXPECT_NE(fat.Find("b.bin"), nullptr);
        else
            EXPECT_EQ(fat.Find("b.bin"), nullptr);
    }
}

TEST_F(FileTable, DamagedTablesAreRefused) {
    std::string raw = makeTable({{"a.bin", 0, 0, 1, false}});
    // Skips the seven letters of the tag and one further byte to reach the count. The first entry
    // starts four bytes later, with its size at +12 and its archive number at +16.
    size_t count = raw.find("ENTRIES") + 8;
    struct Case {
        const char* what;
        size_t at;
        // Strings with zero bytes need an explicit length, as a plain literal would end at the
        // first zero. Numbers are little-endian: f8 ff ff 7f is 0x7FFFFFF8, eight below 2^31.
        std::string bytes;
    } cases[] = {
        {"entry count far above the data", count, std::string("\xff\xff\xff\x0f", 4)},
        {"archive number out of range", count + 4 + 16, std::string("\x02", 1)},
        {"archive count above the names", 8, std::string("\x40\x00\x00\x00", 4)},
        {"name that does not match its key", raw.size() - 2, "z"},
        // Sizes that turn negative, or overflow once a packed member's spare is added.
        {"size of 2^31", count + 4 + 12, std::string("\x00\x00\x00\x80", 4)},
        {"size near 2^31", count + 4 + 12, std::string("\xf8\xff\xff\x7f", 4)},
        {"size of 2^32 - 1", count + 4 + 12, std::string("\xff\xff\xff\xff", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = raw;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_FALSE(fat.Parse(bad.data(), bad.size()));
    }
}

TEST_F(FileTable, ArchiveHeaderPathsAndRecords) {
    char path[64];
    ASSERT_TRUE(System::BigHeader::HeaderPath(path, sizeof path, "data/gui/a.big"));
    EXPECT_STREQ(path, "data\\gui\\a.bh");
    EXPECT_FALSE(System::BigHeader::HeaderPath(path, sizeof path, "big"));

    std::string archive = root + "/a.big";
    writeFile(archive, "BIGF" + std::string(96, 'x'));
    // The archive is 4 + 96 = 100 bytes. The first record ends at 30 and the second exactly at
    // 100; the third would end at 105. The fourth wraps round in 32 bits to 0x10 and would look in
    // range if the sum alone were checked.
    ASSERT_TRUE(Tools::writeArchiveHeader(Tools::archiveHeaderPath(archive),
                                          {{10, 20}, {90, 10}, {95, 10}, {0xFFFFFFF0u, 0x20}}));
    System::BigHeader header;
    ASSERT_TRUE(header.Open(archive.c_str()));
    EXPECT_EQ(header.Count(), 4);
    EXPECT_EQ(header.ArchiveSize(), 100u);
    struct Case {
        uint32_t position;
        bool ok;
        uint32_t offset, size;
    } cases[] = {
        {0, true, 10, 20}, {1, true, 90, 10}, {2, false, 0, 0}, {3, false, 0, 0}, {4, false, 0, 0}};
    for (const Case& c : cases) {
        // Both start at 1 so that zeroing them on a failed lookup can be seen.
        uint32_t offset = 1, size = 1;
        EXPECT_EQ(header.Record(c.position, &offset, &size), c.ok) << c.position;
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
    }
    header.Close();

    // A header whose count runs past its records, an archive that is not one (zeroed or
    // overwritten: its members would be read from its bytes all the same), one cut short (it
    // still serves what it holds) and a missing archive: each is named, with the separators
    // users write.
    std::string bh = readFile(Tools::archiveHeaderPath(archive));
    // In the archive cut short, 4 + 51 = 55 bytes remain: the first member ends at 30 and is kept,
    // the other three are counted as missing, yet the archive opens.
    const struct {
        const char* what;
        std::string header, archive; // "-": the archive is removed
        bool opens;
        std::string said;
    } damages[] = {
        {"header cut", bh.substr(0, bh.size() - 4), "BIGF" + std::string(96, 'x'), false,
         "a.bh is truncated or damaged"},
        {"zeroed archive", bh, std::string(100, '\0'), false,
         "a.big is damaged: it does not start as an archive"},
        {"archive cut short", bh, "BIGF" + std::string(51, 'x'), true,
         "a.big is shorter than its header file says: 3 of its 4 members"},
        {"missing archive", bh, "-", false, "no archive " + root + "/a.big"},
    };
    for (const auto& c : damages) {
        SCOPED_TRACE(c.what);
        writeFile(Tools::archiveHeaderPath(archive), c.header);
        if (c.archive == "-")
            std::filesystem::remove(archive);
        else
            writeFile(archive, c.archive);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(header.Open(archive.c_str()), c.opens);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // HeaderPath produces backslashes, so the messages must not print its result as it stands.
        EXPECT_EQ(said.find('\\'), std::string::npos) << said;
        EXPECT_EQ(header.IsOpen(), c.opens);
        header.Close();
    }
}

TEST_F(FileTable, WriterRefusesBadTables) {
    std::string path = root + "/bad.fat";
    // With one archive, number 1 is out of range.
    EXPECT_FALSE(Tools::writeFileTable(path, {"a.big"}, {{"a", 1, 0, 1, false}}));
    // Both names normalise to "a", which would make a duplicate.
    EXPECT_FALSE(
        Tools::writeFileTable(path, {"a.big"}, {{"A", 0, 0, 1, false}, {"a", 0, 1, 1, false}}));
    EXPECT_FALSE(Tools::writeFileTable(path, {""}, {}));
}

} // namespace file_table_test
