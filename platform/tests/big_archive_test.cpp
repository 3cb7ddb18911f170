/*
 * Checks reading, writing and mounting of archives that hold a directory of named members in
 * several binary layouts. Images come from the writer, from bytes laid out by hand, or from a good
 * archive damaged on purpose. They go to the BIGFILE functions that take only a pointer and to
 * BigArchive, which must first be opened with a length. Where an image is copied to a block of its
 * exact size, a stray read becomes a sanitizer error. The mounting tests write real files and need
 * the file system started and the archive lookup installed before a member path can be opened.
 */
#include "platform/big_archive.h"

#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/open_files.h"
#include "tools/lib/big_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace big_archive_test {

using Tools::BigForm;
using Tools::BigMember;
using Tools::BigWriteOptions;

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Tests depend on this order and these sizes: a.txt is entry 0, the name in entry 1 is the one cut
// short by damage, and last.dat lies 5 + 8 + 0 bytes after a.txt. The empty member shows that a
// size of zero is still a full entry.
std::vector<BigMember> sampleMembers() {
    return {{"a.txt", bytesOf("alpha")},
            {"Dir\\B.INI", bytesOf("KEY = 1\n")},
            {"empty.bin", {}},
            {"last.dat", bytesOf("zz")}};
}

// A failed build is reported as a non-fatal failure with the writer's message, so the caller goes
// on with whatever is in the vector, possibly nothing.
std::vector<uint8_t> build(const std::vector<BigMember>& members, const BigWriteOptions& options) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(Tools::buildBigArchive(members, options, &out, &error)) << error;
    return out;
}

// Copies bytes into a block of exactly that size, so that a read past it is caught by the
// address sanitizer.
std::unique_ptr<uint8_t[]> exact(const std::vector<uint8_t>& bytes) {
    // An empty input still gives a non-null pointer to a zero-length block, so tests can pass it
    // on like the others.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// One layout to write and the type code the reader must report for it. The width counts only for
// BigForm::Width; the other forms pass 0.
struct FormCase {
    const char* label;
    BigForm form;
    int width;
    bool trailer;
    int type;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its label instead
// of the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.label;
}

class BigArchiveForms : public ::testing::TestWithParam<FormCase> {};

// Every form the writer makes reads back byte-exact through both kinds of reader.
TEST_P(BigArchiveForms, ReadsBackWhatTheWriterWrote) {
    const FormCase& c = GetParam();
    BigWriteOptions options;
    options.form = c.form;
    options.width = c.width;
    options.trailer = c.trailer;
    // The number and value are set even when the trailer is off. The checks below then expect a
    // trailer number of 0, so the writer must ignore both.
    options.trailerNumber = 231;
    // Four different bytes, so that a value read in the wrong byte order cannot compare equal.
    options.trailerValue = 0x01020304;
    const std::vector<BigMember> members = sampleMembers();
    std::vector<uint8_t> bytes = build(members, options);
    auto image = exact(bytes);
    const uint8_t* d = image.get();

    EXPECT_EQ(BIGFILE_type(d), c.type);
    EXPECT_EQ(BIGFILE_entrycount(d), int(members.size()));
    EXPECT_EQ(BIGFILE_trailernumber(d), c.trailer ? 231 : 0);
    int number = 0;
    uint32_t value = 0;
    // The return value is the trailer's length in bytes, 8, or 0 when the directory has none.
    EXPECT_EQ(BIGFILE_trailer(d, &number, &value), c.trailer ? 8 : 0);
    if (c.trailer) {
        EXPECT_EQ(value, 0x01020304u);
    }

    BigArchive archive;
    // Nothing below makes sense on an archive that did not open, so this check ends the test.
    ASSERT_EQ(archive.Open(d, bytes.size()), BIGARCHIVE_OK)
        << BIGARCHIVE_errortext(archive.Error());
    EXPECT_EQ(archive.Count(), int(members.size()));
    // Both sizes count from the start of the image, so the header is included in them.
    EXPECT_EQ(archive.DirectorySize(), BIGFILE_headersize(d));
    // The cursor starts at 0 and is advanced by Next, which walks the entries in the order they
    // were written.
    uint32_t cursor = 0;
    BigArchiveEntry entry{};
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        ASSERT_TRUE(archive.Next(&cursor, &entry));
        EXPECT_STREQ(entry.name, members[i].name.c_str());
        // The empty member must also give a non-null pointer; the range below is then simply
        // empty.
        const uint8_t* data = archive.Data(entry);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data, data + entry.size), members[i].data);

        // Starting at 99 shows that the lookup really stores both values, including a size of 0
        // for the empty member.
        uint32_t offset = 99, size = 99;
        // A null name selects by index. The index walk must agree with the cursor walk of the
        // checked reader on name, offset and size.
        const char* name = BIGFILE_findentry(d, nullptr, int(i), &offset, &size);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, members[i].name.c_str());
        EXPECT_EQ(offset, entry.offset);
        EXPECT_EQ(size, entry.size);
        EXPECT_EQ(BIGFILE_entrybyindex(d, int(i)), d + entry.offset);
        char buffer[BIGFILE_NAME_MAX];
        EXPECT_STREQ(BIGFILE_entryname(d, int(i), buffer), members[i].name.c_str());
    }
    EXPECT_FALSE(archive.Next(&cursor, &entry));

    // Names are found without regard to case.
    uint32_t offset = 0, size = 0;
    // The lookup returns the spelling stored in the directory, not the one that was asked for.
    EXPECT_STREQ(BIGFILE_find(d, "dir\\b.ini", 0, &offset, &size), "Dir\\B.INI");
    EXPECT_EQ(size, 8u);
    int index = -1;
    // This refills entry with a.txt, and the offset check for last.dat below counts from it.
    ASSERT_TRUE(archive.Find("A.TXT", &entry, &index));
    EXPECT_EQ(index, 0);
    // Members are packed without gaps: after a.txt come its 5 bytes, the 8 bytes of the INI member
    // and none for empty.bin, so last.dat starts 13 bytes further on.
    EXPECT_EQ(BIGFILE_entryoffset(d, "LAST.DAT"), entry.offset + 5 + 8);
    EXPECT_FALSE(archive.Find("a.tx", &entry)); // a prefix is not the name
    // Offset and size still hold the values of the earlier successful lookup, so the zeros below
    // prove that a failed one clears them.
    EXPECT_EQ(BIGFILE_findentry(d, "a.txtx", 0, &offset, &size), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(BIGFILE_entrybyindex(d, int(members.size())), nullptr);
}

// The label doubles as the test name suffix, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, BigArchiveForms,
    ::testing::Values(FormCase{"Short", BigForm::Short, 0, false, BIGFILE_TYPE_SHORT},
                      FormCase{"ShortTrailer", BigForm::Short, 0, true, BIGFILE_TYPE_SHORT},
                      FormCase{"BigF", BigForm::BigF, 0, false, BIGFILE_TYPE_BIGF},
                      FormCase{"BigFTrailer", BigForm::BigF, 0, true, BIGFILE_TYPE_BIGF},
                      FormCase{"Width1", BigForm::Width, 1, true, BIGFILE_TYPE_BIGN},
                      FormCase{"Width2", BigForm::Width, 2, false, BIGFILE_TYPE_BIGN},
                      FormCase{"Width3", BigForm::Width, 3, true, BIGFILE_TYPE_BIGN},
                      FormCase{"Width4", BigForm::Width, 4, false, BIGFILE_TYPE_BIGN},
                      FormCase{"Width6", BigForm::Width, 6, true, BIGFILE_TYPE_BIGN},
                      FormCase{"Width9", BigForm::Width, 9, false, BIGFILE_TYPE_BIGN}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.label; });

// Field widths laid out by hand, so the reader is not only checked against its own writer.
TEST(BigArchiveReaders, ReadFieldWidthsOfEveryForm) {
    // Each image ends with its directory, and the offsets point far beyond it. The lookup must
    // therefore report an offset without following it.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t offset;
        uint32_t size;
    } cases[] = {
        // "BIG3": 3-byte offset 0x000100 and size 0x000002.
        {"width 3",
         {'B', 'I', 'G', '3', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 24, 0, 1, 0, 0, 0, 2, 'x', 0},
         0x100,
         2},
        // "BIG6": a 6-byte offset keeps its low 32 bits; the size stays 4 bytes.
        {"width 6",
         {'B', 'I', 'G',  '6',  0,    0,    0,    0,    0, 0, 0, 1, 0,   0,
          0,   28,  0xAA, 0xBB, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 9, 'x', 0},
         0x12345678,
         9},
        // Short form: 3-byte fields after a 6-byte header.
        {"short", {0xC0, 0xFB, 0, 10, 0, 1, 0, 2, 0, 0, 0, 5, 'x', 0}, 0x200, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = exact(c.bytes);
        uint32_t offset = 0, size = 0;
        EXPECT_STREQ(BIGFILE_findentry(image.get(), "X", 0, &offset, &size), "x");
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
        // The BIG forms store the whole directory size, for example 16 + 3 + 3 + 2 = 24 for width
        // 3. The short form stores it without its first 4 bytes: 10 stands for 14.
        EXPECT_EQ(BIGFILE_headersize(image.get()), uint32_t(c.bytes.size()));
    }
}

TEST(BigArchiveReaders, ShortFormEntriesByIndexAndZeroOffsets) {
    // Entries at 256 and 512, then one at offset 0.
    std::vector<uint8_t> bytes = {0xC0, 0xFB, 0, 26, 0, 3,   0, 1, 0, 0, 0, 1, 'a', 0,   0,
                                  2,    0,    0, 0,  1, 'b', 0, 0, 0, 0, 0, 0, 1,   'z', 0};
    auto image = exact(bytes);
    const uint8_t* d = image.get();
    // The address is only computed, never read: 512 lies far outside this 30-byte block.
    EXPECT_EQ(BIGFILE_entrybyindex(d, 1), d + 512);
    EXPECT_EQ(BIGFILE_entrybyindex(d, 3), nullptr);
    EXPECT_EQ(BIGFILE_entrybyindex(d, -1), nullptr);
    // A zero offset: the index lookup gives the directory itself, the name lookup nothing.
    EXPECT_EQ(BIGFILE_entrybyindex(d, 2), d);
    EXPECT_EQ(BIGFILE_entrybyname(d, "z"), nullptr);
    EXPECT_EQ(BIGFILE_entrybyname2(d, "B"), d + 512);
    EXPECT_EQ(BIGFILE_entrybyname(d, nullptr), nullptr);
    EXPECT_EQ(BIGFILE_entryoffset2(d, nullptr), 0u);

    // The list is a writable array because the function takes it as one; the last check of this
    // test requires the text to be intact afterwards.
    char list[] = "b,missing,A,z";
    const void* addresses[4] = {};
    // The result counts the names in the list, not the members found: two of the four addresses
    // stay null, one for a missing name and one for a zero offset.
    EXPECT_EQ(BIGFILE_entriesbynames(d, list, addresses), 4);
    EXPECT_EQ(addresses[0], d + 512);
    EXPECT_EQ(addresses[1], nullptr);
    EXPECT_EQ(addresses[2], d + 256);
    EXPECT_EQ(addresses[3], nullptr);
    EXPECT_STREQ(list, "b,missing,A,z");
}

// One image has a foreign signature, the other a proper BIG header whose fourth character is not a
// known form.
TEST(BigArchiveReaders, UnknownFormsGiveNothing) {
    const uint8_t zip[16] = {'P', 'K', 3, 4};
    const uint8_t badWidth[20] = {'B', 'I', 'G', 'x', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 20};
    for (const uint8_t* d : {zip, badWidth}) {
        // Nonzero start values show that the lookup clears both results even when it rejects the
        // header.
        uint32_t offset = 1, size = 1;
        EXPECT_EQ(BIGFILE_findentry(d, nullptr, 0, &offset, &size), nullptr);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(BIGFILE_type(zip), 0);
    EXPECT_EQ(BIGFILE_headersize(zip), 0u);
    EXPECT_EQ(BIGFILE_entrycount(zip), 0);
    // The old text must be replaced by an empty string, so a caller that ignores the null result
    // does not print stale bytes.
    char buffer[8] = "junk";
    EXPECT_EQ(BIGFILE_entryname(zip, 0, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST(BigArchiveReaders, EntryNameIsCutToTheBuffer) {
    auto bytes = build({{"a-rather-long-member-name.bin", bytesOf("x")}}, BigWriteOptions{});
    // Eight bytes leave room for seven characters and the terminator.
    char buffer[8];
    EXPECT_STREQ(BIGFILE_entryname2(bytes.data(), 0, buffer, sizeof buffer), "a-rathe");
}

TEST(BigArchiveReaders, CursorLookupResumesWhereItLeftOff) {
    std::vector<BigMember> members;
    for (int i = 0; i < 6; ++i)
        members.push_back({"m" + std::to_string(i), bytesOf("data")});
    for (BigForm form : {BigForm::Short, BigForm::BigF}) {
        BigWriteOptions options;
        options.form = form;
        auto bytes = build(members, options);
        auto image = exact(bytes);
        const uint8_t* d = image.get();
        const void* entry = nullptr;
        int cursor = 0;
        for (int i = 0; i < 6; ++i) {
            uint32_t offset = 0, size = 0, expected = 0;
            // The lookup without a cursor serves as the reference for the offset.
            BIGFILE_findentry(d, nullptr, i, &expected, nullptr);
            EXPECT_STREQ(BIGFILE_findentrycursor(d, nullptr, i, &offset, &size, &entry, &cursor),
                         members[size_t(i)].name.c_str());
            EXPECT_EQ(offset, expected);
            EXPECT_EQ(cursor, i);
        }
        // Going back restarts from the first entry; a name lookup leaves the cursor on it.
        uint32_t offset = 0, size = 0;
        // The cursor stands on entry 5 here, so index 2 cannot be reached by walking forward.
        EXPECT_STREQ(BIGFILE_findentrycursor2(d, nullptr, 2, &offset, &size, &entry, &cursor),
                     "m2");
        EXPECT_STREQ(BIGFILE_findentrycursor(d, "M4", 0, &offset, &size, &entry, &cursor), "m4");
        EXPECT_EQ(cursor, 4);
        EXPECT_EQ(BIGFILE_findentrycursor(d, "m9", 0, &offset, &size, &entry, &cursor), nullptr);
        EXPECT_EQ(size, 0u);
        // A cursor into some other memory is not followed.
        static const uint8_t elsewhere[16] = {};
        // The pair now claims to be at entry 1 but points outside this image. Walking on from it
        // would read zeros, while a restart from the directory finds m3.
        entry = elsewhere;
        cursor = 1;
        EXPECT_STREQ(BIGFILE_findentrycursor(d, nullptr, 3, &offset, &size, &entry, &cursor), "m3");
    }
}

// Each refused archive has a directory that could not be read back as it was meant: a false
// trailer, a size too large for its field, or an empty name.
TEST(BigArchiveWriter, RefusesWhatReadersWouldMisread) {
    std::vector<uint8_t> out;
    std::string error;
    BigWriteOptions noTrailer;
    noTrailer.trailer = false;
    // The last 8 directory bytes "a123bcd" + NUL would read as a trailer.
    EXPECT_FALSE(Tools::buildBigArchive({{"xa123bcd", bytesOf("x")}}, noTrailer, &out, &error));
    EXPECT_NE(error.find("trailer"), std::string::npos);

    BigWriteOptions narrow;
    narrow.form = BigForm::Width;
    narrow.width = 1;
    // A one-byte size field holds at most 255, and this member has 300 bytes.
    EXPECT_FALSE(
        Tools::buildBigArchive({{"big", std::vector<uint8_t>(300)}}, narrow, &out, &error));
    BigWriteOptions shortForm;
    shortForm.form = BigForm::Short;
    // Three-byte fields hold at most 16777215, and 1 << 24 is one more than that.
    EXPECT_FALSE(
        Tools::buildBigArchive({{"big", std::vector<uint8_t>(1 << 24)}}, shortForm, &out, &error));
    EXPECT_FALSE(Tools::buildBigArchive({{"", bytesOf("x")}}, BigWriteOptions{}, &out, &error));
}

// Damaged archives made from a good one: the checked reader names the fault, and the unchecked
// readers read nothing outside the directory.
TEST(BigArchiveDamage, ChecksDirectoryAndMembersAgainstTheFile) {
    BigWriteOptions bigf;
    BigWriteOptions shortForm;
    shortForm.form = BigForm::Short;
    shortForm.trailer = false;
    const std::vector<uint8_t> good = build(sampleMembers(), bigf);
    const std::vector<uint8_t> goodShort = build(sampleMembers(), shortForm);
    const uint32_t directory = BIGFILE_headersize(good.data());

    // Takes its vector by value, as the other helpers do, so each case damages its own copy and
    // the good archive stays whole.
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // The stated directory size ends inside the second entry's name.
    auto shortDirectory = [&](std::vector<uint8_t> bytes) {
        // Byte 15 is the low byte of the big-endian directory size. The sum is the header of 16,
        // the first entry with 8 bytes of fields and 6 of name, then 8 bytes of fields and only
        // "Dir" of the second: 41.
        bytes[15] = uint8_t(16 + 8 + 6 + 8 + 3);
        return bytes;
    };
    auto smallDirectory = [&](std::vector<uint8_t> bytes) {
        // Less than the 16 bytes of the header itself.
        bytes[15] = 12;
        return bytes;
    };
    auto badWidth = [&](std::vector<uint8_t> bytes) {
        bytes[3] = '0';
        return bytes;
    };
    auto memberPastEnd = [&](std::vector<uint8_t> bytes) {
        // The low byte of the size changes from 5 to 255, which is more than the whole file.
        bytes[16 + 7] = 0xFF; // the first member's size
        return bytes;
    };
    // The entry is the index of the member at fault, or -1 when the fault lies in the header or
    // the directory as a whole.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        int error;
        int entry;
    } cases[] = {
        {"empty", {}, BIGARCHIVE_ERROR_NOTARCHIVE, -1},
        {"not an archive", bytesOf("PK\3\4 not a big file"), BIGARCHIVE_ERROR_NOTARCHIVE, -1},
        {"header cut", cut(good, 10), BIGARCHIVE_ERROR_HEADER, -1},
        {"short header cut", cut(goodShort, 5), BIGARCHIVE_ERROR_HEADER, -1},
        {"width digit 0", badWidth(good), BIGARCHIVE_ERROR_WIDTH, -1},
        {"directory below header", smallDirectory(good), BIGARCHIVE_ERROR_DIRECTORY, -1},
        {"directory truncated", cut(good, directory - 5), BIGARCHIVE_ERROR_TRUNCATED, -1},
        {"short directory truncated", cut(goodShort, 20), BIGARCHIVE_ERROR_TRUNCATED, -1},
        {"entry past directory", shortDirectory(good), BIGARCHIVE_ERROR_ENTRY, 1},
        {"last member cut", cut(good, good.size() - 1), BIGARCHIVE_ERROR_MEMBERPASTEND, 3},
        {"member size past end", memberPastEnd(good), BIGARCHIVE_ERROR_MEMBERPASTEND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = exact(c.bytes);
        BigArchive archive;
        // A failed Open must leave the object closed with the error kept, so the calls below can
        // be made on it without opening it again.
        EXPECT_EQ(archive.Open(image.get(), c.bytes.size()), c.error);
        EXPECT_EQ(archive.Error(), c.error);
        EXPECT_EQ(archive.ErrorEntry(), c.entry);
        EXPECT_FALSE(archive.IsOpen());
        EXPECT_FALSE(archive.Find("a.txt", nullptr));
        EXPECT_EQ(
            BIGFILE_archivelookup(image.get(), uint32_t(c.bytes.size()), "a.txt", nullptr, nullptr),
            0);
        EXPECT_NE(std::string(BIGARCHIVE_errortext(c.error)), "no error");
    }
    // An entry whose name runs past the stated directory ends the unchecked scan there.
    auto damaged = shortDirectory(good);
    // Only the 41 stated bytes are kept, so any step beyond the stated directory also leaves the
    // block.
    std::vector<uint8_t> directoryOnly(damaged.begin(), damaged.begin() + damaged[15]);
    auto image = exact(directoryOnly);
    EXPECT_STREQ(BIGFILE_findentry(image.get(), nullptr, 0, nullptr, nullptr), "a.txt");
    EXPECT_EQ(BIGFILE_findentry(image.get(), nullptr, 1, nullptr, nullptr), nullptr);
    // This member exists in the full archive, but the scan ends at the damaged second entry and
    // never gets to it.
    EXPECT_EQ(BIGFILE_findentry(image.get(), "last.dat", 0, nullptr, nullptr), nullptr);
}

TEST(BigArchiveDamage, DirectoryImageChecksMembersAgainstTheFileSize) {
    const std::vector<uint8_t> good = build(sampleMembers(), BigWriteOptions{});
    const uint32_t directory = BIGFILE_headersize(good.data());
    auto image = exact(std::vector<uint8_t>(good.begin(), good.begin() + directory));
    BigArchive archive;
    // The image length and the file length are separate here: the directory is checked against the
    // first, the member ranges against the second.
    ASSERT_EQ(archive.Open(image.get(), directory, good.size()), BIGARCHIVE_OK);
    BigArchiveEntry entry{};
    ASSERT_TRUE(archive.Find("a.txt", &entry));
    EXPECT_EQ(archive.Data(entry), nullptr); // the bytes are not in the image
    // One byte less makes last.dat, the final member, end past the file.
    EXPECT_EQ(archive.Open(image.get(), directory, good.size() - 1),
              BIGARCHIVE_ERROR_MEMBERPASTEND);
}

// Mounted archives through the file system.
class BigArchiveMount : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/big_archive_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        BIGFILE_installlookup();
    }
    void TearDown() override {
        FILESYS_shutdown();
        // The lookup is installed for the whole process, so it is taken out again before the next
        // test.
        FILESYS_setarchivelookup(nullptr);
        std::filesystem::remove_all(root);
    }
    std::string write(const std::string& name, const std::vector<BigMember>& members) {
        std::string path = root + "/" + name;
        std::string error;
        EXPECT_TRUE(Tools::writeBigArchive(path, members, BigWriteOptions{}, &error)) << error;
        return path;
    }
    // Returns a marker when the path cannot be opened, so that a missing member differs from an
    // empty one. At most 63 bytes are read, and a failed read gives an empty string.
    std::string readMember(const std::string& path) {
        int file = 0;
        if (!FILE_open(path.c_str(), FILEMODE_READONLY, 100, &file)) return "<none>";
        char buffer[64] = {};
        int got = FILE_read(file, 0, buffer, sizeof buffer - 1, 100);
        FILE_close(file, 100);
        return std::string(buffer, size_t(got > 0 ? got : 0));
    }
    std::string root;
};

TEST_F(BigArchiveMount, MemberPathsOpenMembersOfTheFirstMountedArchive) {
    std::string first =
        write("one.big", {{"Shared.txt", bytesOf("first")}, {"a.txt", bytesOf("A")}});
    std::string second = write("two.big", {{"shared.txt", bytesOf("second")}});
    int one = 0, two = 0, again = 0;
    ASSERT_EQ(FILE_mountarchive(first.c_str(), 0, 100, &one), 1);
    ASSERT_EQ(FILE_mountarchive(second.c_str(), 0, 100, &two), 1);
    // Mounting the same file again gives a second, independent mount with its own id.
    ASSERT_EQ(FILE_mountarchive(first.c_str(), 0, 100, &again), 1);
    EXPECT_NE(one, again);
    EXPECT_EQ(readMember(first + "|SHARED.TXT"), "first");
    EXPECT_EQ(readMember(second + "|shared.txt"), "second");
    EXPECT_EQ(readMember("shared.txt"), "first"); // plain paths search in mounting order
    EXPECT_EQ(readMember(second + "|a.txt"), "<none>");
    EXPECT_EQ(FILE_unmountarchive(one, 100), 1);
    EXPECT_EQ(readMember(first + "|a.txt"), "A"); // still mounted as the third archive
    // With the first mount gone, the order is two, then again, so the plain path now finds the
    // member in the second archive.
    EXPECT_EQ(readMember("shared.txt"), "second");
}

TEST_F(BigArchiveMount, DamagedArchiveServesNoMembers) {
    std::string path = write("bad.big", {{"a.txt", bytesOf("alpha")}, {"b.txt", bytesOf("beta")}});
    // The two lost bytes belong to b.txt, the last member. The bytes of a.txt are intact, yet the
    // archive is refused as a whole.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
    int id = 0;
    // Mounting still reports success; the damage shows only when a member is asked for.
    ASSERT_EQ(FILE_mountarchive(path.c_str(), 0, 100, &id), 1);
    EXPECT_EQ(readMember(path + "|a.txt"), "<none>");
}

} // namespace big_archive_test
