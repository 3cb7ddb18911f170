#include "port/os/file.h"
#include "port/os/file_lookup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/resource.h>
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

// A read-only view's bytes are read from its file (the view's own pages left alone), and its
// pages given back come again from the file: whole, in part from an unaligned start, or all.
TEST_F(OsFile, ReadsAReadOnlyViewFromItsFileAndItsPagesComeBackAfterBeingGivenBack) {
    std::string text(5 * 4096 + 123, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + (i * 7 + i / 4096) % 26);
    write(root + "/Data/Cmn/Big.bin", text);
    FileHandle f = fileOpen(game("data\\cmn\\big.bin").c_str(), kFileRead);
    ASSERT_NE(f, kNoFile);
    auto* view = static_cast<const char*>(fileMap(f, text.size(), false));
    ASSERT_NE(view, nullptr);
    fileClose(f); // the view reads on after its handle is closed
    const struct {
        size_t at, size;
    } ranges[] = {{0, 16}, {4090, 20}, {8192, 8192}, {text.size() - 5, 5}, {0, text.size()}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.at);
        std::string out(r.size, '?');
        ASSERT_TRUE(fileViewRead(out.data(), view + r.at, r.size));
        EXPECT_EQ(out, text.substr(r.at, r.size));
    }
    // A range running past the view, and memory that is no view, are not read.
    char byte = 0;
    std::string past(16, '?');
    EXPECT_FALSE(fileViewRead(past.data(), view + text.size() - 8, past.size()));
    EXPECT_FALSE(fileViewRead(&byte, &byte, 1));
    fileViewDone(view + 4100, 3 * 4096);
    EXPECT_EQ(std::string(view, text.size()), text);
    fileViewGiveBack(view);
    fileViewGiveBack(&byte); // no view: left alone
    EXPECT_EQ(std::string(view, text.size()), text);
    EXPECT_TRUE(fileUnmap(const_cast<char*>(view), text.size()));
    // Once unmapped, the range is no view.
    std::string gone(16, '?');
    EXPECT_FALSE(fileViewRead(gone.data(), view, gone.size()));
}

// A writable view is the caller's own memory: it is neither read from the file nor given back.
TEST_F(OsFile, LeavesAWritableViewToItsOwner) {
    FileHandle f = fileOpen(game("data\\cmn\\ini.txt").c_str(), kFileRead | kFileWrite);
    ASSERT_NE(f, kNoFile);
    auto* view = static_cast<char*>(fileMap(f, 11, true));
    ASSERT_NE(view, nullptr);
    view[0] = 'j';
    char out[11];
    EXPECT_FALSE(fileViewRead(out, view, sizeof out));
    fileViewGiveBack(view);
    EXPECT_EQ(std::memcmp(view, "jello world", 11), 0);
    EXPECT_TRUE(fileUnmap(view, 11));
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

// The player's files are replaced whole, only when their bytes change, and never through a link.
class SafeSave : public OsFile {
  protected:
    static std::string read(const std::string& path) {
        size_t size = 0;
        unsigned char* data = readWholeFile(path, &size);
        std::string text = data ? std::string(reinterpret_cast<char*>(data), size) : "";
        delete[] data;
        return text;
    }
    static ino_t inode(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(SafeSave, WritesOnlyChangesAndLeavesNoTemporaryFile) {
    const std::string file = root + "/Data/Cmn/Ini.txt";
    // Unchanged bytes: the file is not touched, whatever letter case the path is given in.
    const ino_t before = inode(file);
    EXPECT_EQ(fileSaveSafely(game("data\\CMN\\ini.txt").c_str(), "hello world", 11),
              SaveResult::kUnchanged);
    EXPECT_EQ(inode(file), before);
    // Changed bytes (the same length, then shorter): a new file takes the old one's place.
    for (const std::string text : {"HELLO world", "", "bye"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fileSaveSafely(game("data\\CMN\\ini.txt").c_str(), text.data(), text.size()),
                  SaveResult::kWritten);
        EXPECT_EQ(read(file), text);
    }
    EXPECT_EQ(list(root + "/Data/Cmn"), (std::set<std::string>{"Ini.txt"}));
    // A new file in folders that do not exist yet.
    EXPECT_EQ(fileSaveSafely(game("Data\\User\\Deep\\new.dat").c_str(), "abc", 3),
              SaveResult::kWritten);
    EXPECT_EQ(read(root + "/Data/User/Deep/new.dat"), "abc");
    struct stat st {};
    ASSERT_EQ(stat((root + "/Data/User/Deep/new.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SafeSave, KeepsPermissionsAndReplacesAPlantedLinkWithoutFollowingIt) {
    const std::string file = root + "/Data/Cmn/Ini.txt";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(fileSaveSafely(file.c_str(), "secret", 6), SaveResult::kWritten);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link to another file, and a dangling one: the link goes, its target stays as it was.
    write(root + "/victim.txt", "keep me");
    const std::string link = root + "/Data/config.dat";
    for (const std::string& target : {root + "/victim.txt", root + "/missing.txt"}) {
        SCOPED_TRACE(target);
        std::remove(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_EQ(fileSaveSafely(link.c_str(), "keep me", 7), SaveResult::kWritten);
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read(link), "keep me");
    }
    EXPECT_EQ(read(root + "/victim.txt"), "keep me");
    EXPECT_FALSE(fileExists((root + "/missing.txt").c_str()));
}

TEST_F(SafeSave, AFailedSaveLeavesTheOldFileWhole) {
    // A folder in the file's place is refused and kept.
    EXPECT_EQ(fileSaveSafely(game("Data\\Cmn").c_str(), "x", 1), SaveResult::kFailed);
    EXPECT_TRUE(folderExists(game("Data\\Cmn").c_str()));
    EXPECT_EQ(fileSaveSafely(nullptr, "x", 1), SaveResult::kFailed);
    // The disk fills up halfway through the new contents (a file size limit stands in for it).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult result = fileSaveSafely(game("Data\\Cmn\\Ini.txt").c_str(), "changed", 7);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, SaveResult::kFailed);
    EXPECT_EQ(read(root + "/Data/Cmn/Ini.txt"), "hello world");
    EXPECT_EQ(list(root + "/Data/Cmn"), (std::set<std::string>{"Ini.txt"}));
}

} // namespace os_file_test
