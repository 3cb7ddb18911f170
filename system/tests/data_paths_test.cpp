#include "system/data_paths.h"

#include "port/os/file_lookup.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
    void write(const std::string& name, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        ASSERT_TRUE(port::writeWholeFile(root + "/" + name, data.data(), data.size()));
    }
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

    db.SetString("DATA_ROOT", (root + "\\dataroot").c_str());
    DATAPATH_setUserFolder((root + "/user/").c_str());
    DATAPATH_init();
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_INSTALL)), root + "/dataroot/");
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_CD)), root + "/dataroot/");
    EXPECT_EQ(std::string(DATAPATH_getFolder(DATAPATH_USER)), root + "/user/");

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
    write("install/data/both.ini", "i");
    write("cd/Data/BOTH.ini", "c");
    write("cd/data/cdonly.ini", "c");
    write("user/DATA/Cmn/UserOnly.Ini", "u");

    bool found = false;
    EXPECT_EQ(search("data\\both.ini", &found), root + "/install/data/both.ini");
    EXPECT_TRUE(found);
    EXPECT_EQ(search("DATA\\CDONLY.INI", &found), root + "/cd/data/cdonly.ini");
    EXPECT_TRUE(found);
    EXPECT_EQ(search("data/cmn/useronly.ini", &found), root + "/user/DATA/Cmn/UserOnly.Ini");
    EXPECT_TRUE(found);
    EXPECT_EQ(search("data\\nowhere.ini", &found), root + "/user/data/nowhere.ini");
    EXPECT_FALSE(found);

    char tiny[8] = "x";
    EXPECT_FALSE(DATAFILE_searchPath(tiny, sizeof tiny, "data\\both.ini"));
    EXPECT_STREQ(tiny, "");
}

TEST_F(DataPaths, NamesTakenAsWritten) {
    DATAPATH_setProgramFolder(root.c_str());
    DATAPATH_init();
    write("Abs.txt", "a");
    char out[1024];
    EXPECT_TRUE(DATAFILE_resolveName(out, "data\\motion.big|animlist.bin", sizeof out));
    EXPECT_STREQ(out, "data\\motion.big|animlist.bin");
    EXPECT_TRUE(DATAFILE_searchPath(out, sizeof out, "C:\\game\\file.dat"));
    EXPECT_STREQ(out, "C:\\game\\file.dat");
    std::string absolute = root + "/ABS.TXT";
    EXPECT_TRUE(DATAFILE_resolveName(out, absolute.c_str(), sizeof out));
    EXPECT_EQ(std::string(out), root + "/Abs.txt");
    EXPECT_TRUE(DATAFILE_exists(absolute.c_str()));
    EXPECT_TRUE(DATAFILE_exists("abs.txt"));
    EXPECT_FALSE(DATAFILE_exists("absent.txt"));

    char inPlace[1024] = "ABS.txt";
    DATAFILE_resolvePath(inPlace, sizeof inPlace);
    EXPECT_EQ(std::string(inPlace), root + "/Abs.txt");
}

TEST_F(DataPaths, WholeFileReads) {
    DATAPATH_setProgramFolder(root.c_str());
    DATAPATH_init();
    write("data/text.ini", "A = 1");
    write("data/empty.ini", "");
    write("data/packed.bin", std::string("\x10\xFB\x00\x00\x05", 5));

    size_t size = 0;
    void* data = DATAFILE_loadWithSize("System", "DATA\\TEXT.INI", 256, &size, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(static_cast<const char*>(data), "A = 1"); // zero byte after the data
    DATAFILE_free(data);

    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\absent.ini", 256, &size, true), nullptr);
    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\empty.ini", 256, &size, true), nullptr);
    EXPECT_EQ(DATAFILE_load("System", "data\\motion.big|anim.bin", 0, false), nullptr);

    testing::internal::CaptureStdout();
    EXPECT_EQ(DATAFILE_loadWithSize("System", "data\\packed.bin", 0, &size, true), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("PACKED"), std::string::npos);
    data = DATAFILE_load("System", "data\\packed.bin", 0, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(data)[1], 0xFB);
    DATAFILE_free(data);
}

} // namespace
