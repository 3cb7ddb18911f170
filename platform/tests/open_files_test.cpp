/*
 * Checks a fixed-size table of open files whose entries can be plain host files, mapped files or
 * members held in memory. Each fixture test gets a fresh folder and a newly initialised table,
 * opens handles by path or by memory range, and then checks results, sizes, positions and the last
 * error code. The table lives in memory that the fixture owns, so all entries are closed before
 * that memory goes away. Calls report failure as 0 or null, and the port layer holds the reason.
 */
#include "platform/open_files.h"

#include "port/os/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace open_files_test {

// A table of four entries and a folder holding "ten.bin" (10000 bytes, byte i = i mod 251).
class OpenFiles : public ::testing::Test {
  protected:
    static constexpr int kEntries = 4;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/open_files_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // 251 shares no factor with powers of two, so data taken from the wrong page or chunk
        // shows: a slip of 4096 bytes changes each value by 80 modulo 251.
        std::vector<unsigned char> data(10000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i % 251);
        write("ten.bin", data);
        // The table is built inside this vector, so it must not be resized while the table is in
        // use.
        memory.resize(FILE_osmemsize(kEntries));
        FILE_osinit(kEntries, memory.data());
    }
    void TearDown() override {
        // Closing comes before the folder is removed and covers handles that a test left open or
        // abandoned at a failed assertion.
        FILE_oscloseall();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    void write(const char* name, const std::vector<unsigned char>& data) {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string path(const char* name) const { return root + "/" + name; }
    // A failed open is recorded without ending the test, so the caller goes on with whatever the
    // handle then holds, 0 unless the open set it.
    int open(const char* name, int mode) {
        int handle = 0;
        EXPECT_EQ(FILE_osopen(path(name).c_str(), mode, &handle), 1) << name;
        return handle;
    }
    std::string root;
    std::vector<unsigned char> memory;
};

TEST_F(OpenFiles, ReadsAreCutAtTheSize) {
    struct Case {
        int mode;
        int offset;
        int count;
        int expected;
    } cases[] = {
        {FILEMODE_READONLY, 0, 20000, 10000},
        {FILEMODE_READONLY, 12000, 20000, 0}, // the offset is cut to the size
        {FILEMODE_READONLY, 9000, 500, 500},
        {FILEMODE_READONLY | FILEMODE_MAP, 0, 20000, 10000},
        {FILEMODE_READONLY | FILEMODE_UNBOUNDED, 0, 20000, 10000}, // the host file ends
        // A mapping holds only the file's bytes: never read past it, even unbounded.
        {FILEMODE_READONLY | FILEMODE_MAP | FILEMODE_UNBOUNDED, 4000, 20000, 6000},
    };
    // The first and last bytes prove where the data came from. For offset 9000 and 500 bytes they
    // are 9000 % 251 = 215 and 9499 % 251 = 212. The case that reads nothing has no bytes to
    // check.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " offset " << c.offset);
        int handle = open("ten.bin", c.mode);
        std::vector<unsigned char> buffer(20000);
        EXPECT_EQ(FILE_osseek(handle, c.offset), 1);
        EXPECT_EQ(FILE_osread(handle, buffer.data(), c.count), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(buffer[0], c.offset % 251);
            EXPECT_EQ(buffer[c.expected - 1], (c.offset + c.expected - 1) % 251);
        }
        EXPECT_EQ(FILE_osclose(handle), 1);
    }
}

TEST_F(OpenFiles, AnUnboundedReadFollowsAFileThatGrewAfterTheOpen) {
    // Both handles are opened while the file has 10000 bytes, so both record that size; only the
    // unbounded one may read the 10000 bytes appended later.
    int bounded = open("ten.bin", FILEMODE_READONLY);
    int unbounded = open("ten.bin", FILEMODE_READONLY | FILEMODE_UNBOUNDED);
    std::vector<unsigned char> more(10000, 0xAB);
    FILE* f = std::fopen(path("ten.bin").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(more.data(), 1, more.size(), f);
    std::fclose(f);
    std::vector<unsigned char> buffer(30000);
    EXPECT_EQ(FILE_osread(bounded, buffer.data(), 30000), 10000);
    EXPECT_EQ(FILE_osread(unbounded, buffer.data(), 30000), 20000);
    EXPECT_EQ(buffer[9999], 9999 % 251);
    EXPECT_EQ(buffer[10000], 0xAB); // each chunk follows the last, none read twice
    EXPECT_EQ(buffer[19999], 0xAB);
    EXPECT_EQ(FILE_ostell(unbounded), 10000); // the position stays cut at the size
}

TEST_F(OpenFiles, BadHandlesFailWithTheInvalidHandleCode) {
    int closed = open("ten.bin", FILEMODE_READONLY);
    ASSERT_EQ(FILE_osclose(closed), 1);
    char buffer[8];
    // The list mixes zero, a small positive number, the negative values -5 and -1001, and a handle
    // that was valid until its close.
    for (int handle : {0, 5, ~kEntries, ~1000, closed}) {
        SCOPED_TRACE(handle);
        // Clearing the code first proves that the read below set it, and not an earlier iteration.
        port::fileSetLastError(0);
        EXPECT_EQ(FILE_osread(handle, buffer, 8), 0);
        EXPECT_EQ(port::fileLastError(), port::kFileErrorBadHandle);
        EXPECT_EQ(FILE_oswrite(handle, buffer, 8), 0);
        EXPECT_EQ(FILE_osseek(handle, 0), 0);
        EXPECT_EQ(FILE_osinfo(handle, nullptr, nullptr), 0);
        EXPECT_EQ(FILE_ostruncate(handle, 0), 0);
        EXPECT_EQ(FILE_osclose(handle), 0);
        EXPECT_EQ(FILE_osview(handle), nullptr);
    }
}

TEST_F(OpenFiles, AFullTableRefusesTheNextOpenUntilAnEntryIsFreed) {
    int handles[kEntries];
    for (int& h : handles)
        h = open("ten.bin", FILEMODE_READONLY);
    // The odd starting value shows that a refused open writes 0 to the handle and does not leave
    // it alone.
    int extra = 123;
    EXPECT_EQ(FILE_osopen(path("ten.bin").c_str(), FILEMODE_READONLY, &extra), 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(port::fileLastError(), port::kFileErrorTooManyOpen);
    // Members use the same entries as files, so a full table refuses them too, and allowing the
    // member fallback in FILE_sysopen does not help.
    EXPECT_EQ(FILE_osmember("x", 1, 0, &extra), 0);
    EXPECT_EQ(FILE_sysopen(path("ten.bin").c_str(), FILEMODE_READONLY, 1), 0);
    ASSERT_EQ(FILE_osclose(handles[2]), 1);
    // Only one entry is free, so the new open must get it, and the handle has the same value as
    // before. A copy of the old handle kept after its close would therefore name the new file.
    EXPECT_EQ(open("ten.bin", FILEMODE_READONLY), handles[2]); // the freed entry is reused
}

TEST_F(OpenFiles, OpenModesCreateTruncateOrRefuse) {
    // Create alone fails on an existing file; create + truncate replaces it.
    int handle = 0;
    // No read-only bit is given in this test, so the handles it opens can be written.
    EXPECT_EQ(FILE_osopen(path("ten.bin").c_str(), FILEMODE_CREATE, &handle), 0);
    EXPECT_EQ(handle, 0);
    handle = open("ten.bin", FILEMODE_CREATE | FILEMODE_TRUNCATE);
    int size = -1;
    EXPECT_EQ(FILE_osinfo(handle, nullptr, &size), 1);
    EXPECT_EQ(size, 0);
    // Writes raise the size; truncation ends the file at the position.
    EXPECT_EQ(FILE_oswrite(handle, "abcdef", 6), 6);
    EXPECT_EQ(FILE_osinfo(handle, nullptr, &size), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(FILE_osseek(handle, 2), 1);
    // The write left the position at 6 and the seek moved it to 2, so the file ends at 2. The 10
    // is the offset wanted afterwards, which is cut to 2.
    EXPECT_EQ(FILE_ostruncate(handle, 10), 1);
    EXPECT_EQ(FILE_ostell(handle), 2); // the offset is cut to the new size
    EXPECT_EQ(FILE_osinfo(handle, nullptr, &size), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(FILE_osclose(handle), 1);
    // An empty file cannot be mapped: the open counts as failed, but the entry stays open
    // without the mapping bit.
    handle = 0;
    EXPECT_EQ(FILE_osopen(path("ten.bin").c_str(),
                          FILEMODE_MAP | FILEMODE_CREATE | FILEMODE_TRUNCATE, &handle),
              0);
    // Unlike the refused create above, this failure leaves a live handle, so a result of 0 alone
    // does not mean there is nothing to close. TearDown closes it here.
    ASSERT_NE(handle, 0);
    int mode = 0;
    EXPECT_EQ(FILE_osinfo(handle, &mode, nullptr), 1);
    EXPECT_EQ(mode & FILEMODE_MAP, 0);
    EXPECT_EQ(FILE_osview(handle), nullptr);
}

TEST_F(OpenFiles, MappedWritesStayInsideTheMapping) {
    int handle = open("ten.bin", FILEMODE_MAP);
    ASSERT_NE(FILE_osview(handle), nullptr);
    EXPECT_EQ(FILE_osseek(handle, 9998), 1);
    // Only 10000 - 9998 = 2 bytes fit, so "WX" is written and "YZ" dropped; a mapping cannot grow
    // the file. Truncating a mapped file is refused as well.
    EXPECT_EQ(FILE_oswrite(handle, "WXYZ", 4), 2);
    EXPECT_EQ(FILE_ostruncate(handle, 0), 0);
    EXPECT_EQ(FILE_osclose(handle), 1);
    // A separate unmapped handle shows that the bytes reached the file itself and not just the
    // view.
    int plain = open("ten.bin", FILEMODE_READONLY);
    char tail[4] = {};
    EXPECT_EQ(FILE_osseek(plain, 9998), 1);
    EXPECT_EQ(FILE_osread(plain, tail, 4), 2);
    EXPECT_EQ(std::string(tail, 2), "WX");
}

// Reading from a view lets the pages read go back to the system only where they come again
// from the file: a second read, and the view itself, still hold the bytes, whether the view is
// a read-only mapping of the file or a member inside memory of the program's own.
TEST_F(OpenFiles, BytesReadFromAViewStayThereToReadAgain) {
    // 10000 bytes hold at least one whole 4096-byte page at any alignment, so there is a page that
    // could be given back. Private memory has no file to refill it, so a page dropped there would
    // lose its bytes.
    std::vector<unsigned char> image(10000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i % 251);
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped file" : "member in memory");
        int handle = 0;
        if (mapped)
            handle = open("ten.bin", FILEMODE_READONLY | FILEMODE_MAP);
        else
            ASSERT_EQ(FILE_osmember(image.data(), int(image.size()), 0, &handle), 1);
        const auto* view = static_cast<const unsigned char*>(FILE_osview(handle));
        ASSERT_NE(view, nullptr);
        // The first pass may release pages; the second read and the direct comparison through the
        // view would then find any that did not come back.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<unsigned char> buffer(10000);
            EXPECT_EQ(FILE_osseek(handle, 0), 1);
            ASSERT_EQ(FILE_osread(handle, buffer.data(), 10000), 10000);
            EXPECT_EQ(buffer, image) << "pass " << pass;
            EXPECT_EQ(std::memcmp(view, image.data(), image.size()), 0) << "pass " << pass;
        }
        EXPECT_EQ(FILE_osclose(handle), 1);
    }
}

TEST_F(OpenFiles, MembersAreBoundedAndHaveNoHostFile) {
    static const char image[] = "....member-bytes....";
    int handle = 0;
    // The range skips the four dots on each side, so a read that strayed would bring dots into the
    // result. Asking for 32 bytes yields the member's 12, and the zeroed buffer ends the string.
    ASSERT_EQ(FILE_osmember(image + 4, 12, 7, &handle), 1);
    EXPECT_EQ(FILE_osismember(handle), 1);
    EXPECT_EQ(FILE_osdevice(handle), 7);
    char buffer[32] = {};
    EXPECT_EQ(FILE_osread(handle, buffer, 32), 12);
    EXPECT_EQ(std::string(buffer), "member-bytes");
    EXPECT_EQ(FILE_osismember(open("ten.bin", FILEMODE_READONLY)), 0);
}

TEST_F(OpenFiles, MissingFilesFallBackToTheMemberFinderOnlyWhenAsked) {
    static const char image[] = "archived";
    FILE_setmemberfinder(
        [](const char* archive, const char* member, const void** view, int* size, int* device) {
            // A plain path arrives with a null archive, so the finder answers only for a loose
            // file of this name. The image is static, so it outlives the handle and needs no
            // capture.
            if (archive || std::string(member) != "loose.txt") return 0;
            *view = image;
            *size = 8;
            *device = 3;
            return 1;
        });
    // The path is relative and not under root, so the test needs the working directory to have no
    // "loose.txt". The last argument decides whether the finder is asked.
    int member = FILE_sysopen("loose.txt", FILEMODE_READONLY, 1);
    EXPECT_NE(member, 0);
    EXPECT_EQ(FILE_osismember(member), 1);
    EXPECT_EQ(FILE_sysopen("loose.txt", FILEMODE_READONLY, 0), 0);
    // The finder is not tied to a handle or to the fixture, so it is removed here; the same call
    // then fails as not found.
    FILE_setmemberfinder(nullptr);
    EXPECT_EQ(FILE_sysopen("loose.txt", FILEMODE_READONLY, 1), 0);
    EXPECT_EQ(port::fileLastError(), port::kFileErrorNotFound);
}

// The device is the drive letter's place in the alphabet, in either case: C gives 3 and d gives 4.
// A path without a drive gives 0, and so does one with "|" before a member name, even when it
// starts with a drive.
TEST(OpenFilesPaths, DeviceOfAPath) {
    EXPECT_EQ(FILE_pathdevice("data\\cmn\\ini.big"), 0);
    EXPECT_EQ(FILE_pathdevice("C:\\game\\x.dat"), 3);
    EXPECT_EQ(FILE_pathdevice("d:x.dat"), 4);
    EXPECT_EQ(FILE_pathdevice("C:\\a.big|member"), 0);
}

} // namespace open_files_test
