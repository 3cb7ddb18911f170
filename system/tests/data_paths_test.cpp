/*
 * Checks how data folders are chosen, how file names become host paths, which language codes are
 * reported and how whole files are read, shared, unpacked and saved. The folders and the settings
 * database are global to the process, so the fixtures clear both around a test. A test stores its
 * settings and folders first and then calls DATAPATH_init, again after each change. The read tests
 * build on the path fixture and run twice, the second time with the memory manager and file system
 * started, and both routes must give the same results.
 */
#include "system/data_paths.h"

#include "port/os/file_lookup.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class DataPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/data_paths_XXXXXX";
        root = ::mkdtemp(pattern);
        db.ResetForTests();
        DATAPATH_reset();
    }
    void TearDown() override {
        DATAPATH_reset();
        db.Shutdown();
        std::filesystem::remove_all(root);
    }
    // The name keeps its letter case on disk, which the case tests rely on. Parent folders are
    // made first, since a test starts from an empty root.
    void write(const std::string& name, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        ASSERT_TRUE(port::writeWholeFile(root + "/" + name, data.data(), data.size()));
    }
    // Returns the buffer even when nothing is found, so DATAFILE_searchPath has to leave a
    // terminated string in that case too.
    std::string search(const char* name, bool* found) {
        char out[1024];
        *found = DATAFILE_searchPath(out, sizeof out, name);
        return out;
    }
    SettingsDatabase& db = SettingsDatabase::Instance();
    std::string root;
};

TEST_F(DataPaths, FoldersStartAtTheDataRoot) {
    DATAPATH_setProgramFolder((root + "/prog").c_str());
    DATAPATH_init();
    for (int which : {DATAPATH_INSTALL, DATAPATH_CD, DATAPATH_USER})
        EXPECT_EQ(std::string(DATAPATH_getFolder(which)), root + "/prog/");

    // DATA_ROOT takes precedence over the program folder for install and CD. Its backslash comes
    // back as a slash, and the user folder, given with a closing slash, does not gain a second
    // one.
    db.SetString("DATA_ROOT", (root + "\\dataroot").c_str());
    DATAPATH_setUserFolder((root + "/user/").c_str());
    DATAPATH_init();
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_INSTALL)), root + "/dataroot/");
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_CD)), root + "/dataroot/");
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_USER)), root + "/user/");

    // The settings for a single folder outrank DATA_ROOT, which is still stored here.
    db.SetString("INSTALL DIR", (root + "/install").c_str());
    db.SetString("CD DRIVE", (root + "/cd").c_str());
    DATAPATH_init();
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_INSTALL)), root + "/install/");
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_CD)), root + "/cd/");

    DATAPATH_reset();
    db.ResetForTests();
    DATAPATH_init(); // nothing set: the working folder
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_USER)), port::workingFolder() + "/");
}

TEST_F(DataPaths, SearchOrderIsInstallThenCdThenUser) {
    db.SetString("INSTALL DIR", (root + "/install").c_str());
    db.SetString("CD DRIVE", (root + "/cd").c_str());
    DATAPATH_setUserFolder((root + "/user").c_str());
    DATAPATH_init();
    // both.ini lies in the install and CD folders, cdonly.ini in the CD folder and UserOnly.Ini in
    // the user folder, so the path found tells which folder answered.
    write("install/data/both.ini", "i");
    write("cd/Data/BOTH.ini", "c");
    write("cd/data/cdonly.ini", "c");
    write("user/DATA/Cmn/UserOnly.Ini", "u");

    bool found = false;
    EXPECT_EQ(search("data\\both.ini", &found), root + "/install/data/both.ini");
    EXPECT_TRUE(found);
    EXPECT_EQ(search("DATA\\CDONLY.INI", &found), root + "/cd/data/cdonly.ini");
    EXPECT_TRUE(found);
    // The result carries the spelling on disk, not the one asked for, since the host's file names
    // may be case-sensitive.
    EXPECT_EQ(search("data/cmn/useronly.ini", &found), root + "/user/DATA/Cmn/UserOnly.Ini");
    EXPECT_TRUE(found);
    // A miss still yields a path: the one in the user folder, last in the order, with the name as
    // asked and its separators turned to slashes.
    EXPECT_EQ(search("data\\nowhere.ini", &found), root + "/user/data/nowhere.ini");
    EXPECT_FALSE(found);

    // Eight bytes cannot hold the path. The buffer starts as "x" to show that a failure empties
    // it.
    char tiny[8] = "x";
    EXPECT_FALSE(DATAFILE_searchPath(tiny, sizeof tiny, "data\\both.ini"));
    EXPECT_STREQ(tiny, "");
}

TEST_F(DataPaths, NamesTakenAsWritten) {
    DATAPATH_setProgramFolder(root.c_str());
    DATAPATH_init();
    write("Abs.txt", "a");
    char out[1024];
    // No such archive exists yet, so the name passes through unchanged, backslash included, and
    // counts as resolved. The drive letter path below is treated the same way.
    EXPECT_TRUE(DATAFILE_resolveName(out, "data\\motion.big|animlist.bin", sizeof out));
    EXPECT_STREQ(out, "data\\motion.big|animlist.bin");
    EXPECT_TRUE(DATAFILE_searchPath(out, sizeof out, "C:\\game\\file.dat"));
    EXPECT_STREQ(out, "C:\\game\\file.dat");
    // A full host path is still matched without regard to case, so ABS.TXT gives the Abs.txt on
    // disk.
    std::string absolute = root + "/ABS.TXT";
    EXPECT_TRUE(DATAFILE_resolveName(out, absolute.c_str(), sizeof out));
    EXPECT_EQ(std::string(out), root + "/Abs.txt");
    EXPECT_TRUE(DATAFILE_exists(absolute.c_str()));
    EXPECT_TRUE(DATAFILE_exists("abs.txt"));
    EXPECT_FALSE(DATAFILE_exists("absent.txt"));

    // A member of an archive that exists names the archive as its mount resolves it.
    write("data/Motion.big", "m");
    char mounted[1024];
    ASSERT_TRUE(DATAFILE_resolveName(mounted, "data\\motion.big", sizeof mounted));
    EXPECT_TRUE(DATAFILE_resolveName(out, "DATA/MOTION.BIG|animlist.bin", sizeof out));
    EXPECT_EQ(std::string(out), std::string(mounted) + "|animlist.bin");

    // Input and output share one buffer here. The full path is longer than the name, so the size
    // passed is the buffer's, not the string's.
    char inPlace[1024] = "ABS.txt";
    DATAFILE_resolvePath(inPlace, sizeof inPlace);
    EXPECT_EQ(std::string(inPlace), root + "/Abs.txt");
}

TEST_F(DataPaths, RunningFromCdSkipsTheInstallFolder) {
    // The program file sits in the data root; the probe says that is a disc.
    DATAPATH_setProgramFolder((root + "/prog").c_str());
    DATAPATH_setUserFolder((root + "/user").c_str());
    db.SetString("INSTALL DIR", (root + "/inst").c_str());
    write("prog/pitchside", "program");
    write("inst/data/both.ini", "i");
    write("user/data/both.ini", "u");
    // A lambda without captures can still reach a static variable, which is how the path handed to
    // the probe gets back to the test.
    static std::string probed;
    DATAPATH_setCdProbe([](const char* path) {
        probed = path;
        return true;
    });
    DATAPATH_init();
    EXPECT_TRUE(DATAPATH_isRunningFromCd());
    EXPECT_EQ(probed, root + "/prog/pitchside");
    bool found = false;
    // The install folder holds the same file and would otherwise win, so getting the user folder's
    // path proves it was passed over.
    EXPECT_EQ(search("data\\both.ini", &found), root + "/user/data/both.ini");
    EXPECT_TRUE(found);

    // A "CD DRIVE" setting names the disc itself; then the install folder is searched again.
    db.SetString("CD DRIVE", (root + "/cd").c_str());
    DATAPATH_init();
    EXPECT_FALSE(DATAPATH_isRunningFromCd());
    // The drive is compared in its stored form with the closing slash, so the same path without
    // one does not match.
    EXPECT_TRUE(APP_isCdDrivePath((root + "/cd/").c_str()));
    EXPECT_FALSE(APP_isCdDrivePath((root + "/cd").c_str()));
    EXPECT_EQ(search("data\\both.ini", &found), root + "/inst/data/both.ini");
}

TEST_F(DataPaths, LanguageCodeTables) {
    // The system code can depend on the sublanguage while the install code does not in these rows:
    // 22 gives "brp", "por" or "eng" for subs 1, 2 and 3, but "por" to install in the three of
    // them. Language 25 falls back to "eng" as system code and to null for install.
    struct Case {
        int primary;
        int sub;
        const char* system;
        const char* install; // null: not installable
    } cases[] = {
        {9, 1, "eng", "eng"},    {9, 2, "eng", "eng"},    {12, 1, "fre", "fre"},
        {7, 3, "ger", "ger"},    {16, 1, "ita", "ita"},   {10, 1, "spa", "spa"},
        {29, 1, "swe", "swe"},   {19, 2, "dut", "dut"},   {22, 2, "por", "por"},
        {22, 1, "brp", "por"},   {22, 3, "eng", "por"},   {8, 1, "grk", "grk"},
        {13, 1, "heb", "heb"},   {17, 1, "jpn", "jpn"},   {18, 1, "kor", "kor"},
        {21, 1, "pol", nullptr}, {25, 1, "eng", nullptr}, {0, 0, "eng", nullptr},
    };
    for (const Case& c : cases) {
        // The sublanguage sits above the ten bits of the primary language: 22 with sub 1 is 22 +
        // 1024 = 1046.
        const int id = c.primary | (c.sub << 10);
        EXPECT_STREQ(LANG_systemCodeForLanguageId(id), c.system) << c.primary << "/" << c.sub;
        EXPECT_STREQ(LANG_installCodeForLanguageId(id), c.install) << c.primary << "/" << c.sub;
    }
}

TEST_F(DataPaths, LanguageComesFromTheEnvironment) {
    // Null means the variable is unset. LC_ALL wins over the others for both codes. The third row
    // separates the two: the system code takes LC_MESSAGES ("fre") before LANG, while the install
    // code passes over it and takes LANG ("ger").
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* system;
        const char* install;
    } cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", "brp", "por"},
        {nullptr, nullptr, "pt_PT.UTF-8", "por", "por"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fre", "ger"},
        {"it_IT", "fr_FR", "de_DE", "ita", "ita"},
        {nullptr, nullptr, "C.UTF-8", "eng", "eng"},
        {nullptr, nullptr, "pl_PL.UTF-8", "pol", nullptr},
        {nullptr, nullptr, "ru_RU.UTF-8", "eng", nullptr},
    };
    // Unsetting matters, as a variable inherited from the shell or left by the previous row could
    // outrank LANG.
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_STREQ(LANG_getSystemLanguageCode(), c.system) << c.lang;
        EXPECT_STREQ(LANG_getInstallLanguageCode(), c.install) << c.lang;
    }
}

// Whole-file reads, once on the host directly and once through the file system and the memory
// classes.
class DataFileReads : public DataPaths, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        DataPaths::SetUp();
        // Memory comes up before the file system, and TearDown stops them in the opposite order.
        if (GetParam()) {
            MEM_reset();
            ASSERT_NE(MEM_initmalloc(4 << 20), 0);
            ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        }
        DATAPATH_setProgramFolder(root.c_str());
        DATAPATH_init();
        write("data/text.ini", "A = 1");
        write("data/empty.ini", "");
        std::string plain(3000, 'p');
        // Changes one byte in seven: 'a' at 0, 'h' at 7, 'o' at 14, and 'c' at 28 once the letters
        // wrap. The data still packs well but is not a single run.
        for (size_t i = 0; i < plain.size(); i += 7)
            plain[i] = char('a' + i % 26);
        original = plain;
        std::vector<uint8_t> packed = Tools::packData(plain.data(), plain.size());
        ASSERT_LT(packed.size(), plain.size());
        write("data/packed.bin", std::string(packed.begin(), packed.end()));
        packedSize = packed.size();
        packed.resize(packed.size() - 20); // the end of the stream is missing
        write("data/damaged.bin", std::string(packed.begin(), packed.end()));
    }
    void TearDown() override {
        if (GetParam()) {
            FILESYS_shutdown();
            MEM_reset();
        }
        DataPaths::TearDown();
    }
    std::string original;
    size_t packedSize = 0;
};

// Holders of one path share one read of it while any of them keeps it: a change to the file
// shows only once the last has given it back.
TEST_P(DataFileReads, ASharedFileIsReadOnceForAllItsHolders) {
    size_t size = 0, again = 0;
    const void* first = DATAFILE_loadShared("System", "data\\text.ini", &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 5u);
    // The new text has six bytes, so a second read of the disk would show in the size as well as
    // in the pointer.
    write("data/text.ini", "B = 22");
    EXPECT_EQ(DATAFILE_loadShared("System", "data\\text.ini", &again), first);
    EXPECT_EQ(again, 5u);
    const void* packed = DATAFILE_loadShared("System", "data\\packed.bin", &size);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(packed), size), original) << "unpacked";
    DATAFILE_releaseShared(first);
    EXPECT_STREQ(static_cast<const char*>(first), "A = 1") << "one holder left";
    DATAFILE_releaseShared(first);
    DATAFILE_releaseShared(packed);
    const void* fresh = DATAFILE_loadShared("System", "data\\text.ini", &size);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(static_cast<const char*>(fresh), "B = 22");
    DATAFILE_releaseShared(fresh);
    EXPECT_EQ(DATAFILE_loadShared("System", "data\\absent.ini", &size), nullptr);
}

TEST_P(DataFileReads, LoadsWholeFiles) {
    size_t size = 0;
    void* data = DATAFILE_loadWithSize("System", "DATA\\TEXT.INI", 256, &size, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(static_cast<const char*>(data), "A = 1"); // zero byte after the data
    if (GetParam()) {
        // The block is named after the category and the path as found on disk, not after the
        // upper-case name asked for.
        EXPECT_EQ(std::string(MEM_getname(data)), "System::" + root + "/data/text.ini");
    }
    DATAFILE_free(data);
    EXPECT_EQ(DATAFILE_size("data/text.ini"), 5);

    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\absent.ini", 256, &size, true), nullptr);
    // An empty file gives null just like an absent one, so the pointer does not tell a caller
    // which it was.
    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\empty.ini", 256, &size, true), nullptr);
    EXPECT_EQ(DATAFILE_load("System", "data\\motion.big|anim.bin", 0, false), nullptr);

    data = DATAFILE_loadWithSize("System", "data\\packed.bin", 0, &size, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, original.size());
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), original);
    DATAFILE_free(data);
    data = DATAFILE_loadWithSize("System", "data\\packed.bin", 0, &size, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, packedSize);
    // The unpacked text is lower-case letters throughout, so this byte can come only from the
    // packed stream.
    EXPECT_EQ(static_cast<unsigned char*>(data)[1], 0xFB);
    DATAFILE_free(data);

    testing::internal::CaptureStdout();
    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\damaged.bin", 0, &size, true), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("damaged.bin"), std::string::npos);
    if (GetParam()) {
        EXPECT_TRUE(MEM_validateall());
    }
}

TEST_P(DataFileReads, CallerBuffers) {
    // Room for the data and guard bytes behind it that no read may touch.
    std::vector<char> buffer(4000, '#');
    size_t size = 0;
    // The size passed is exactly that of the unpacked data. No terminating zero is added in a
    // caller's buffer, so the byte at 3000 stays '#'.
    void* got = DATAFILE_read("Test", "data/packed.bin", 0, &size, buffer.data(),
                              int(original.size()), true);
    EXPECT_EQ(got, buffer.data());
    EXPECT_EQ(size, original.size());
    EXPECT_EQ(std::string(buffer.data(), original.size()), original);
    EXPECT_EQ(buffer[original.size()], '#');

    // Too small for the unpacked data: a failure that reports the size needed and leaves the
    // buffer as it was.
    std::fill(buffer.begin(), buffer.end(), '#');
    size = 0;
    EXPECT_EQ(DATAFILE_read("Test", "data/packed.bin", 0, &size, buffer.data(), 100, true),
              nullptr);
    EXPECT_EQ(size, original.size());
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), 4000);

    // Without unpacking at most the buffer's size is read; the file's size is reported.
    EXPECT_EQ(DATAFILE_loadInto("data/text.ini", buffer.data(), 3), 5);
    EXPECT_EQ(std::string(buffer.data(), 4), "A =#");
    EXPECT_EQ(DATAFILE_loadInto("data/absent.ini", buffer.data(), 3), 0);
    if (GetParam()) {
        EXPECT_TRUE(MEM_validateall());
    }
}

TEST_P(DataFileReads, SaveWritesThePathAsWritten) {
    const std::string path = root + "/saved.dat";
    EXPECT_TRUE(DATAFILE_save(path.c_str(), "xyz", 3));
    size_t size = 0;
    void* data = DATAFILE_loadWithSize("Test", path.c_str(), 0, &size, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "xyz");
    DATAFILE_free(data);
    EXPECT_FALSE(DATAFILE_save(path.c_str(), nullptr, 3));
}

// Bool() supplies false and true, which GetParam() returns to choose between the plain host and
// the started file system.
INSTANTIATE_TEST_SUITE_P(HostAndFileSystem, DataFileReads, ::testing::Bool());

} // namespace
