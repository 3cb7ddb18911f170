#include "port/os/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace os_file_test {

using namespace port;

// Each test works in a folder of its own under /tmp, holding "Data/Cmn/Ini.txt".
class OsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/os_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/Data").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Data/Cmn").c_str(), 0755), 0);
        write(root + "/Data/Cmn/Ini.txt", "hello world");
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void write(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string game(const char* relative) const { return root + "\\" + relative; }
    std::set<std::string> list(const std::string& path) const {
        std::set<std::string> names;
        FolderSearch* search = folderOpen(path.c_str());
        EXPECT_NE(search, nullptr);
        FolderEntry entry;
        while (search && folderNext(search, &entry))
            names.insert(entry.name);
        folderClose(search);
        return names;
    }
    std::string root;
};

TEST_F(OsFile, FindsFilesAndFoldersWithoutRegardToCaseOrSeparator) {
    for (const char* path : {"Data/Cmn/Ini.txt", "data\\cmn\\INI.TXT", "DATA/cmn\\ini.Txt"}) {
        SCOPED_TRACE(path);
        std::string full = game(path);
        EXPECT_TRUE(fileExists(full.c_str()));
        FileHandle f = fileOpen(full.c_str(), kFileRead);
        ASSERT_NE(f, kNoFile);
        char text[16] = {};
        EXPECT_EQ(fileRead(f, text, sizeof text), 11);
        EXPECT_STREQ(text, "hello world");
        EXPECT_TRUE(fileClose(f));
    }
    EXPECT_TRUE(folderExists(game("DATA\\CMN").c_str()));
    EXPECT_FALSE(fileExists(game("DATA\\CMN").c_str())); // a folder is not a file
    char resolved[512];
    EXPECT_TRUE(fileResolvePath(game("data\\CMN\\ini.TXT").c_str(), resolved, sizeof resolved));
    EXPECT_EQ(std::string(resolved), root + "/Data/Cmn/Ini.txt");
    EXPECT_FALSE(fileResolvePath(game("data\\cmn\\ini.txt").c_str(), resolved, 8)); // too small
    EXPECT_STREQ(resolved, "");
}

TEST_F(OsFile, CreatesNewNamesInsideExistingFoldersFoundWithoutCase) {
    std::string path = game("DATA\\cmn\\New.bin");
    FileHandle f = fileOpen(path.c_str(), kFileRead | kFileWrite | kFileCreate);
    ASSERT_NE(f, kNoFile);
    EXPECT_TRUE(fileClose(f));
    EXPECT_EQ(list(root + "/Data/Cmn"), (std::set<std::string>{"Ini.txt", "New.bin"}));
    EXPECT_EQ(list(root), (std::set<std::string>{"Data"})); // no second "DATA" folder

    EXPECT_TRUE(folderCreate(game("data\\Cmn\\Saves\\Slot1").c_str()));
    EXPECT_TRUE(folderExists((root + "/Data/Cmn/Saves/Slot1").c_str()));
    EXPECT_TRUE(folderCreate(game("DATA").c_str())); // existing: still true

    EXPECT_TRUE(fileRename(game("data\\cmn\\new.BIN").c_str(),
                           game("Data\\Cmn\\Saves\\Moved.bin").c_str()));
    EXPECT_TRUE(fileExists((root + "/Data/Cmn/Saves/Moved.bin").c_str()));
    EXPECT_TRUE(fileDelete(game("DATA\\CMN\\SAVES\\MOVED.BIN").c_str()));
    EXPECT_FALSE(fileExists((root + "/Data/Cmn/Saves/Moved.bin").c_str()));
}

TEST_F(OsFile, ReadWriteSeekAndPositionedTransfers) {
    std::string path = game("data\\blob.bin");
    FileHandle f = fileOpen(path.c_str(), kFileRead | kFileWrite | kFileCreate | kFileTruncate);
    ASSERT_NE(f, kNoFile);
    EXPECT_EQ(fileWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(fileSize(f), 10);
    EXPECT_EQ(fileWriteAt(f, "AB", 2, 4), 2);
    EXPECT_EQ(fileTell(f), 10); // positioned writes leave the position alone
    char buffer[16] = {};
    EXPECT_EQ(fileReadAt(f, buffer, sizeof buffer, 2), 8); // short at the end
    EXPECT_EQ(std::string(buffer, 8), "23AB6789");
    EXPECT_EQ(fileSeek(f, 8), 8);
    EXPECT_EQ(fileRead(f, buffer, sizeof buffer), 2);
    EXPECT_EQ(fileRead(f, buffer, sizeof buffer), 0); // at the end
    EXPECT_TRUE(fileTruncate(f, 3));
    EXPECT_EQ(fileSize(f), 3);
    EXPECT_EQ(fileSeek(f, -1), -1);
    EXPECT_EQ(fileLastError(), kFileErrorInvalid);
    EXPECT_TRUE(fileClose(f));
    EXPECT_EQ(fileRead(f, buffer, 1), -1); // closed
    EXPECT_EQ(fileLastError(), kFileErrorBadHandle);
}

TEST_F(OsFile, OpenFailuresGiveTheirReason) {
    struct Case {
        const char* path;
        unsigned flags;
        int error;
    } cases[] = {
        {"Data\\Missing.txt", kFileRead, kFileErrorNotFound},
        {"Nowhere\\Missing.txt", kFileRead | kFileWrite | kFileCreate, kFileErrorNotFound},
        {"Data\\Cmn", kFileRead, kFileErrorIsFolder},
        {"data\\cmn\\ini.txt", kFileRead | kFileWrite | kFileCreate | kFileExclusive,
         kFileErrorExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileOpen(game(c.path).c_str(), c.flags), kNoFile);
        EXPECT_EQ(fileLastError(), c.error);
    }
    EXPECT_EQ(fileOpen("", kFileRead), kNoFile);
    EXPECT_FALSE(fileDelete(game("Data\\Missing.txt").c_str()));
    EXPECT_EQ(folderOpen(game("Missing").c_str()), nullptr);
}

TEST_F(OsFile, MapsAFileAndRefusesAnEmptyOne) {
    FileHandle f = fileOpen(game("data\\cmn\\ini.txt").c_str(), kFileRead);
    ASSERT_NE(f, kNoFile);
    void* view = fileMap(f, 11, false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "hello world", 11), 0);
    EXPECT_TRUE(fileUnmap(view, 11));
    EXPECT_EQ(fileMap(f, 0, false), nullptr);
    fileClose(f);
}

TEST_F(OsFile, ListsAFolderWithKindsAndSizes) {
    FolderSearch* search = folderOpen(game("DATA").c_str());
    ASSERT_NE(search, nullptr);
    FolderEntry entry;
    ASSERT_TRUE(folderNext(search, &entry));
    EXPECT_STREQ(entry.name, "Cmn");
    EXPECT_TRUE(entry.folder);
    EXPECT_FALSE(folderNext(search, &entry));
    folderClose(search);
    search = folderOpen(game("DATA\\CMN").c_str());
    ASSERT_TRUE(folderNext(search, &entry));
    EXPECT_FALSE(entry.folder);
    EXPECT_EQ(entry.size, 11u);
    folderClose(search);
}

} // namespace os_file_test
