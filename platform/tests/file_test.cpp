/*
 * Exercises the FILE_ calls against real files in a temporary folder made anew for each test. The
 * fixture starts the file system with eight open-file slots, writes two files of a known pattern
 * through plain stdio and removes everything afterwards. Tests hand names in the game's spelling
 * to the calls and check the disk through path() and read(), which do not use the code under test.
 * Calls that end the process on a missing file run in a child through EXPECT_EXIT; the quiet forms
 * are judged by what they return.
 */
#include "platform/file.h"

#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/open_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace file_test {

// Sends reports to standard error, where a death test reads them.
void reportToStandardError() {
    // Runs inside the EXPECT_EXIT statement, so the variable changes in the child process and not
    // in the test run itself.
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
}

// The letters repeat every 23 bytes, which divides none of the usual block sizes: 4096 leaves a
// remainder of 2 and 8192 one of 4. A chunk stored at the wrong offset therefore shows up as wrong
// letters.
std::string pattern(size_t size) {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i)
        data[i] = char('a' + i % 23);
    return data;
}

// A started file system and a folder holding "Data/Five.bin" (5000 bytes) and
// "Data/Twenty.bin" (20000 bytes).
class File : public ::testing::Test {
  protected:
    void SetUp() override {
        // In this style the child starts the test program again and runs the test from its
        // beginning instead of continuing from a fork of a process with threads. SetUp thus runs
        // in the child too, with a folder name of its own.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/file_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        ASSERT_EQ(FILESYS_start(kOpenFiles, 0, 0), 1);
        ASSERT_TRUE(port_mkdir("Data"));
        write("Data/Five.bin", pattern(5000));
        write("Data/Twenty.bin", pattern(20000));
    }
    void TearDown() override {
        // Shut down first, so that the file system is no longer running when its files are
        // deleted.
        FILESYS_shutdown();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    bool port_mkdir(const char* name) {
        return std::system(("mkdir -p '" + path(name) + "'").c_str()) == 0;
    }
    // Takes the stored spelling with forward slashes. A failed ASSERT leaves only this helper, not
    // the calling test.
    void write(const char* name, const std::string& data) {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::string read(const char* name) {
        std::string data;
        FILE* f = std::fopen(path(name).c_str(), "rb");
        // A marker instead of an empty string, so that a test can tell a missing file from one of
        // zero bytes.
        if (!f) return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            data.append(buffer, n);
        std::fclose(f);
        return data;
    }
    std::string path(const char* name) const { return root + "/" + name; }
    // The game's spelling: backslashes and another letter case.
    std::string game(const char* name) const { return root + "\\" + name; }
    // Kept small so that a test can use up every slot with a few opens.
    static constexpr int kOpenFiles = 8;
    std::string root;
};

TEST_F(File, LoadsWholeFilesRoundedWhenAsked) {
    struct Case {
        const char* name;
        int memtype;
        // With rounding, both sizes go up to a multiple of 2048: 5000 to 6144 (3 blocks) and 20000
        // to 20480 (10 blocks).
        int blockBytes; // bytes compared: the file, then zero padding
        int fileBytes;
    } cases[] = {
        {"DATA\\five.BIN", 0, 5000, 5000},
        {"DATA\\five.BIN", FILE_MEMTYPE_ROUND, 6144, 5000},
        {"data\\twenty.bin", 0, 20000, 20000},
        {"data\\twenty.bin", FILE_MEMTYPE_ROUND, 20480, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " memtype " << c.memtype);
        int size = -1;
        unsigned char* block =
            static_cast<unsigned char*>(FILE_loadsize(game(c.name).c_str(), &size, c.memtype));
        ASSERT_NE(block, nullptr);
        // The reported size is the file's own length even when the block was rounded up.
        EXPECT_EQ(size, c.fileBytes);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size_t(c.fileBytes)),
                  pattern(size_t(c.fileBytes)));
        // Does nothing for the cases without rounding, where both counts are equal and there is no
        // padding that may be read.
        for (int i = c.fileBytes; i < c.blockBytes; ++i)
            ASSERT_EQ(block[i], 0) << i;
        FILE_free(block);
        EXPECT_EQ(FILE_size(game(c.name).c_str()), c.fileBytes);
    }
}

// Besides the quiet forms this covers calls that report a missing file by their result alone, such
// as FILE_loadat and FILE_loadbigheader.
TEST_F(File, MissingFilesQuietFormsReturnNothing) {
    std::string missing = game("Data\\Nothing.bin");
    int size = 77;
    char buffer[8];
    EXPECT_EQ(FILE_loadquiet(missing.c_str(), 0), nullptr);
    EXPECT_EQ(FILE_loadsizequiet(missing.c_str(), &size, 0), nullptr);
    EXPECT_EQ(size, 77); // untouched on failure
    EXPECT_EQ(FILE_sizequiet(missing.c_str()), 0);
    EXPECT_EQ(FILE_exists(missing.c_str()), 0);
    EXPECT_EQ(FILE_exists(game("DATA").c_str()), 0); // a folder is not a file
    EXPECT_EQ(FILE_exists(game("data\\FIVE.bin").c_str()), 1);
    EXPECT_EQ(FILE_loadat(missing.c_str(), buffer, 8), 0);
    EXPECT_EQ(FILE_loadbigheader(missing.c_str(), 0), nullptr);
    // A nonzero start shows that a failed open stores 0 in the handle, unlike FILE_loadsizequiet
    // above, which leaves its output alone.
    int file = 5;
    EXPECT_EQ(FILE_open(missing.c_str(), FILEMODE_READONLY, 100, &file), 0);
    EXPECT_EQ(file, 0);
}

// The expected text begins the folder part with a wildcard because the child makes its own
// temporary folder, whose name differs from the one in this process.
TEST_F(File, MissingFilesReportingFormsEndTheProcess) {
    std::string missing = game("Data\\Nothing.bin");
    EXPECT_EXIT(reportToStandardError(); FILE_load(missing.c_str(), 0),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "ERROR: FILE_load - unable to open file .*Nothing.bin");
    // FILE_loadsize reports its failure under the name FILE_load, so the expected message is the
    // same as above.
    EXPECT_EXIT(reportToStandardError(); FILE_loadsize(missing.c_str(), nullptr, 0),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "ERROR: FILE_load - unable to open file .*Nothing.bin");
    EXPECT_EXIT(reportToStandardError(); FILE_size(missing.c_str()),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "ERROR: FILE_size - unable to open file .*Nothing.bin");
}

// A limit of 0 or below means the whole file, so the buffer must then be large enough for all of
// it. A positive limit cuts the read short: 10 gives 10 bytes of the 20000.
TEST_F(File, LoadAtReadsUpToTheLimit) {
    std::vector<char> buffer(20000);
    EXPECT_EQ(FILE_loadat(game("data\\twenty.bin").c_str(), buffer.data(), 0), 20000);
    EXPECT_EQ(std::string(buffer.data(), 20000), pattern(20000));
    EXPECT_EQ(FILE_loadat(game("data\\twenty.bin").c_str(), buffer.data(), 10), 10);
    EXPECT_EQ(FILE_loadatquiet(game("data\\five.bin").c_str(), buffer.data(), -1), 5000);
}

TEST_F(File, SavesCreateOrReplaceFiles) {
    EXPECT_EQ(FILE_save(game("data\\Saved.bin").c_str(), "abc", 3), 1);
    EXPECT_EQ(read("Data/Saved.bin"), "abc");
    // The existing file is found without regard to case and replaced, even by nothing.
    EXPECT_EQ(FILE_savequiet(game("DATA\\SAVED.BIN").c_str(), nullptr, 0), 1);
    // Reading through the stored spelling proves the replacement. Had the save made a second file
    // named SAVED.BIN beside the first, this would still return "abc".
    EXPECT_EQ(read("Data/Saved.bin"), "");
    std::string big = pattern(20000);
    EXPECT_EQ(FILE_save(game("data\\saved.bin").c_str(), big.data(), 20000), 1);
    EXPECT_EQ(read("Data/Saved.bin"), big);
    // Saving does not create folders, and the failure is returned as 0 rather than ending the
    // process.
    EXPECT_EQ(FILE_save(game("Missing\\Folder\\x.bin").c_str(), "abc", 3), 0);
}

// The transfers are larger than one chunk and start at odd offsets, so the pattern comparison
// covers the joins between chunks as well as the counts.
TEST_F(File, ChunkedTransfersStitchTheChunksTogether) {
    int file = 0;
    ASSERT_EQ(FILE_open(game("data\\twenty.bin").c_str(), FILEMODE_READONLY, 100, &file), 1);
    EXPECT_EQ(FILE_opensize(file, 100), 20000);
    std::vector<char> buffer(30000);
    // Asking for more than the file holds gives the number of bytes really read.
    EXPECT_EQ(FILE_read(file, 0, buffer.data(), 30000, 100), 20000);
    EXPECT_EQ(std::string(buffer.data(), 20000), pattern(20000));
    // From offset 12345 only 20000 - 12345 = 7655 bytes are left of the 8192 wanted.
    EXPECT_EQ(FILE_read(file, 12345, buffer.data(), 8192, 100), 7655);
    EXPECT_EQ(std::string(buffer.data(), 7655), pattern(20000).substr(12345));
    EXPECT_EQ(FILE_read(file, 25000, buffer.data(), 100, 100), 0); // past the end
    EXPECT_EQ(FILE_close(file, 100), 1);

    ASSERT_EQ(
        FILE_open(game("data\\new.bin").c_str(), FILEMODE_CREATE | FILEMODE_TRUNCATE, 100, &file),
        1);
    std::string data = pattern(17000);
    EXPECT_EQ(FILE_write(file, 0, data.data(), 17000, 100), 17000);
    EXPECT_EQ(FILE_seek(file, 100, 100), 1); // ends the file at its position (17000)
    EXPECT_EQ(FILE_close(file, 100), 1);
    // All 17000 bytes must be there: the 100 given to FILE_seek did not cut the file to 100 bytes.
    // The file is closed first because this reads it through stdio.
    EXPECT_EQ(read("Data/new.bin"), data);
    EXPECT_EQ(FILE_delete(game("DATA\\NEW.BIN").c_str(), 100), 1);
    EXPECT_EQ(read("Data/new.bin"), "<missing>");
    EXPECT_EQ(FILE_delete(game("DATA\\NEW.BIN").c_str(), 100), 0);
}

TEST_F(File, BadHandlesGiveNothingBack) {
    int file = 0;
    ASSERT_EQ(FILE_open(game("data\\five.bin").c_str(), FILEMODE_READONLY, 100, &file), 1);
    ASSERT_EQ(FILE_close(file, 100), 1);
    char buffer[64];
    // The bad values are a handle that was valid until it was closed, a negative number, the 0
    // that a failed open stores, and an arbitrary 17.
    for (int bad : {file, -40, 0, 17}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FILE_read(bad, 0, buffer, 64, 100), 0);
        EXPECT_EQ(FILE_write(bad, 0, buffer, 64, 100), 0);
        EXPECT_EQ(FILE_opensize(bad, 100), 0);
        EXPECT_EQ(FILE_seek(bad, 0, 100), 0);
        EXPECT_EQ(FILE_close(bad, 100), 0);
    }
}

// A load needs a slot of its own while it reads, so with all eight taken it fails although the
// file is there.
TEST_F(File, AFullOpenFileTableFailsLoadsCleanly) {
    std::vector<int> files(kOpenFiles);
    for (int& f : files)
        ASSERT_EQ(FILE_open(game("data\\five.bin").c_str(), FILEMODE_READONLY, 100, &f), 1);
    EXPECT_EQ(FILE_loadquiet(game("data\\five.bin").c_str(), 0), nullptr);
    // Here 0 means that the file could not be opened, not that it is missing.
    EXPECT_EQ(FILE_exists(game("data\\five.bin").c_str()), 0);
    int extra = 0;
    EXPECT_EQ(FILE_open(game("data\\five.bin").c_str(), FILEMODE_READONLY, 100, &extra), 0);
    EXPECT_EQ(FILE_close(files[0], 100), 1);
    // One freed slot is enough for a load to work again. The other seven handles stay open until
    // TearDown shuts the file system down.
    void* block = FILE_loadquiet(game("data\\five.bin").c_str(), 0);
    EXPECT_NE(block, nullptr);
    FILE_free(block);
}

TEST_F(File, LoadMultipleLoadsEveryPathOrSaysWhichFailed) {
    std::string five = game("data\\five.bin");
    std::string twenty = game("data\\twenty.bin");
    std::string missing = game("data\\none.bin");
    const char* all[] = {five.c_str(), twenty.c_str()};
    void* blocks[3] = {};
    EXPECT_EQ(FILE_loadmultiple(2, all, blocks, 0), 1);
    EXPECT_EQ(std::memcmp(blocks[1], pattern(20000).data(), 20000), 0);
    for (void* b : blocks)
        FILE_free(b);
    const char* some[] = {five.c_str(), missing.c_str(), twenty.c_str()};
    // A failure in the middle does not stop the rest: the third path is still loaded. The caller
    // owns the blocks that did load and must free them despite the result of 0.
    EXPECT_EQ(FILE_loadmultiplequiet(3, some, blocks, 0), 0);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    EXPECT_NE(blocks[2], nullptr);
    // The second entry is null here, so FILE_free is also called with a null pointer.
    for (void* b : blocks)
        FILE_free(b);
    // An empty list gives 0, the same result as a failed load.
    EXPECT_EQ(FILE_loadmultiple(0, some, blocks, 0), 0);
}

namespace big {
// A "BIGF" header announcing a directory of the given size, padded to the file size.
std::string archive(uint32_t directory, size_t fileSize) {
    std::string data(fileSize, '.');
    std::memcpy(&data[0], "BIGF", 4);
    // The size is stored with its highest byte first: 2000 is 0x7D0 and becomes 00 00 07 D0. The
    // file size must be at least 16 for these writes to stay inside the string.
    data[12] = char(directory >> 24);
    data[13] = char(directory >> 16);
    data[14] = char(directory >> 8);
    data[15] = char(directory);
    for (size_t i = 16; i < fileSize; ++i)
        data[i] = char('A' + i % 26);
    return data;
}
} // namespace big

TEST_F(File, LoadBigHeaderReadsTheWholeDirectory) {
    write("Data/small.big", big::archive(2000, 3000));
    write("Data/large.big", big::archive(10000, 12000));
    write("Data/lying.big", big::archive(50000, 12000)); // directory beyond the file
    unsigned char* header =
        static_cast<unsigned char*>(FILE_loadbigheader(game("DATA\\SMALL.BIG").c_str(), 0));
    ASSERT_NE(header, nullptr);
    // Compares past the 2000 bytes of the directory, so the block returned for a small archive
    // must hold at least 2704 bytes of the file.
    EXPECT_EQ(std::memcmp(header, big::archive(2000, 3000).data(), 2704), 0);
    FILE_free(header);
    header = static_cast<unsigned char*>(FILE_loadbigheader(game("data\\large.big").c_str(), 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::memcmp(header, big::archive(10000, 12000).data(), 10000), 0);
    FILE_free(header);
    EXPECT_EQ(FILE_loadbigheader(game("data\\lying.big").c_str(), 0), nullptr);
    // This file starts with "abcd" and not "BIGF", so it is refused by its first bytes.
    EXPECT_EQ(FILE_loadbigheaderquiet(game("data\\five.bin").c_str(), 0), nullptr);
}

TEST_F(File, FindFirstMatchesNamesWithoutRegardToCase) {
    write("Data/One.TXT", "1");
    write("Data/two.txt", "22");
    // A set, because the order in which a folder lists its files is not fixed.
    std::set<std::string> names;
    FileFind find;
    ASSERT_EQ(FILE_findfirst(game("DATA\\*.txt").c_str(), &find), 1);
    // FILE_findfirst has already filled in the first match, so the body must run before
    // FILE_findnext is asked for another.
    do {
        names.insert(find.name);
        EXPECT_EQ(find.attributes, uint32_t(FILE_ATTRIBUTE_NORMAL));
    } while (FILE_findnext(&find));
    FILE_findclose(&find);
    EXPECT_EQ(names, (std::set<std::string>{"One.TXT", "two.txt"}));
    EXPECT_EQ(FILE_findfirst(game("DATA\\*.none").c_str(), &find), 0);
    EXPECT_EQ(find.handle, nullptr);
    FILE_findclose(&find); // harmless on a failed search
}

TEST_F(File, DirectSizeOpensOnTheCallingThread) {
    int size = -1;
    EXPECT_EQ(FILE_directsize(game("data\\FIVE.bin").c_str(), FILEMODE_READONLY, &size), 1);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(FILE_directsize(game("data\\none.bin").c_str(), FILEMODE_READONLY, &size), 0);
    // The failed call overwrote the 5000 from the call before with 0.
    EXPECT_EQ(size, 0);
}

} // namespace file_test

namespace file_test {

TEST_F(File, CurrentFolderAndFullPaths) {
    // The current folder belongs to the whole process, so it is saved here and put back before
    // TearDown deletes the folder the test moved into.
    char previous[511];
    ASSERT_EQ(FILE_getdirectory(previous), 1);
    ASSERT_EQ(FILE_setdirectory(game("DATA").c_str()), 1);
    char now[511];
    EXPECT_EQ(FILE_getdirectory(now), 1);
    // The folder was entered as "DATA" with a backslash but comes back as stored on disk, with
    // forward slashes.
    EXPECT_EQ(std::string(now), root + "/Data");
    char full[260];
    EXPECT_EQ(FILE_fullpath("FIVE.bin", full), 1); // relative, spelled as stored
    EXPECT_EQ(std::string(full), root + "/Data/Five.bin");
    ASSERT_EQ(FILE_setdirectory(previous), 1);
    EXPECT_EXIT(reportToStandardError(); FILE_setdirectory(game("Missing").c_str()),
                                         testing::ExitedWithCode(SYS_EXITCODE_FATAL),
                                         "setdirectory - FAILED ON '.*Missing'");
}

} // namespace file_test
