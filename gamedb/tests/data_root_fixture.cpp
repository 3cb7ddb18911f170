/*
 * Gives a test a temporary folder, points settings, data paths and file layer at it, and writes
 * databases; the TempDataRoot must outlive whatever uses its files.
 */
#include "gamedb/tests/data_root_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/db_writer.h"

namespace gamedb_test {

TempDataRoot::TempDataRoot(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so afterwards pattern holds the real folder
    // name.
    made_ = ::mkdtemp(pattern.data()) != nullptr;
    EXPECT_TRUE(made_) << pattern;
    path_ = made_ ? pattern : "/tmp";
}

TempDataRoot::~TempDataRoot() {
    if (made_) {
        EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0);
    }
}

void TempDataRoot::pointDataPathsHere() const {
    SettingsDatabase::Instance().ResetForTests();
    // Must follow the reset of the settings and come before the data paths are started.
    SettingsDatabase::Instance().SetString("DATA_ROOT", path_.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    EXPECT_EQ(FILESYS_start(0, 0, 0), 1);
}

void writeDatabase(const Tools::DbWriter& writer, const std::string& path) {
    std::string error;
    ASSERT_TRUE(writer.write(path.c_str(), &error)) << error;
}

} // namespace gamedb_test
