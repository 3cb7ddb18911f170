/*
 * Exercises path spelling and whole-file access against real files. The path tests compare strings
 * alone, while the fixture gives each of its tests a fresh folder under /tmp and removes it
 * afterwards. Files are laid down in one letter case and asked for in another, so the expected
 * results show which spelling comes from the disk.
 */
#include "port/os/file_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

class FileLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/file_lookup_XXXXXX";
        root = ::mkdtemp(pattern);
    }
    void TearDown() override {
        port::setProgramFolder("");
        std::filesystem::remove_all(root);
    }
    std::string root;
};

// A shown path turns every backslash and keeps the rest as written: case, repeated and leading
// separators, and a null path reads as empty.
TEST(FileLookupPaths, ShownPathsUseForwardSlashes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"data\\cmn\\Ini.big", "data/cmn/Ini.big"},
                 {"a\\\\b//c", "a//b//c"},
                 {"\\abs\\", "/abs/"},
                 {"", ""},
                 {nullptr, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(port::shownPath(c.in), c.out) << (c.in ? c.in : "(null)");
}

// Unlike shownPath, this folds a run of separators into one: the second case gives a/b/c where
// shownPath gives a//b//c. A leading separator stays.
TEST(FileLookupPaths, SeparatorsAreNormalised) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"data\\cmn\\ini.big", "data/cmn/ini.big"},
                 {"a\\\\b//c", "a/b/c"},
                 {"/abs/path", "/abs/path"},
                 {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(port::normaliseSeparators(c.in), c.out) << c.in;
}

TEST_F(FileLookup, FindsFilesWithoutRegardToCase) {
    ASSERT_TRUE(port::makeFolders(root + "\\Data\\Cmn"));
    ASSERT_TRUE(port::writeWholeFile(root + "/Data/Cmn/Ini.Big", "abc", 3));

    EXPECT_EQ(port::resolveCaseInsensitive(root + "\\DATA\\cmn\\INI.BIG"),
              root + "/Data/Cmn/Ini.Big");
    // The "." step is dropped and ".." is kept as written, with the name after it still matched on
    // disk.
    EXPECT_EQ(port::resolveCaseInsensitive(root + "/data/./CMN/../cmn/ini.big"),
              root + "/Data/Cmn/../Cmn/Ini.Big");
    EXPECT_EQ(port::resolveCaseInsensitive(root + "/data/cmn/"), root + "/Data/Cmn");
    EXPECT_EQ(port::resolveCaseInsensitive(root + "/data/missing/ini.big"), "");
    EXPECT_EQ(port::resolveCaseInsensitive(root + "/data/cmn/ini.big/more"), "");
    EXPECT_EQ(port::resolveCaseInsensitive(""), "");
    EXPECT_TRUE(port::pathExists(root + "/DATA"));
    EXPECT_FALSE(port::pathExists(root + "/nothing"));
    EXPECT_EQ(port::wholeFileSize(root + "/data/cmn/ini.big"), 3);
    EXPECT_EQ(port::wholeFileSize(root + "/data"), -1);
}

TEST_F(FileLookup, ReadsAndWritesWholeFiles) {
    // The length is given because the text holds a zero byte: 4 + 1 + 3 = 8, where a plain literal
    // would stop at 4.
    const std::string data("line\0two", 8);
    ASSERT_TRUE(port::writeWholeFile(root + "/f.bin", data.data(), data.size()));
    size_t size = 0;
    unsigned char* read = port::readWholeFile(root + "\\F.BIN", &size);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), size), data);
    EXPECT_EQ(read[size], 0);
    delete[] read;

    ASSERT_TRUE(port::writeWholeFile(root + "/f.bin", "", 0));
    read = port::readWholeFile(root + "/f.bin", &size);
    // An empty file gives a buffer that must still be freed, so null is left to mean a failed
    // read.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(size, 0u);
    delete[] read;

    EXPECT_EQ(port::readWholeFile(root + "/absent", &size), nullptr);
    EXPECT_EQ(port::readWholeFile(root, &size), nullptr); // a folder
    EXPECT_FALSE(port::writeWholeFile(root + "/no/such/folder/f", "x", 1));
}

TEST_F(FileLookup, ProgramFolderCanBeSet) {
    EXPECT_FALSE(port::programFolder().empty());
    port::setProgramFolder(root + "\\bin");
    EXPECT_EQ(port::programFolder(), root + "/bin");
}

} // namespace
