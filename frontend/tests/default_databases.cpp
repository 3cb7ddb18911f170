/*
 * Builds the default databases into one temporary folder and brings the settings, file layer,
 * texts and game database up over it and down again. The folder path is static, so suites in one
 * process share it: Build fills it, Start reads it, and Remove clears it so that a later suite
 * builds anew.
 */
#include "frontend/tests/default_databases.h"

#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"

#include <cstdlib>

namespace frontend_test {

std::string DefaultDatabases::root_;

bool DefaultDatabases::Build() {
    if (!root_.empty()) return true;
    char dir[] = "/tmp/frontend_databases_XXXXXX";
    // mkdtemp overwrites the six X's in place, hence the writable array rather than a string
    // literal.
    if (!mkdtemp(dir)) return false;
    root_ = dir;
    return Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root_.c_str());
}

void DefaultDatabases::Remove() {
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    root_.clear();
}

bool DefaultDatabases::Start() {
    return StartIn(root_);
}

// Stops at the first failure and undoes nothing, so the caller must still call Stop.
bool DefaultDatabases::StartIn(const std::string& root) {
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", root.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    if (FILESYS_start(0, 0, 0) != 1) return false;
    LANG_resetForTests();
    GAMEDB_installComputedFields();
    LanguageManager::setLanguage("eng"); // the file the language database loads
    GAMEDB_enterFrontEndMode();
    LanguageManager::setLanguage("eng"); // cache and collation from the loaded file
    return GAMEDB_getInterface() != nullptr;
}

// Takes the database down before the file layer, the reverse of StartIn.
void DefaultDatabases::Stop() {
    GAMEDB_shutdown();
    LANG_resetForTests();
    DB::setComputedFieldHooks(nullptr, nullptr);
    FILESYS_shutdown();
    DATAPATH_reset();
    SettingsDatabase::Instance().ResetForTests();
}

void WorldTest::SetUp() {
    ASSERT_TRUE(built_);
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(64 << 20), 0);
    // Set before Start, because gtest runs TearDown even after a failed SetUp: a half-finished
    // Start is still stopped, while a missing build or heap skips Stop.
    started_ = true;
    ASSERT_TRUE(DefaultDatabases::Start());
}

void WorldTest::TearDown() {
    if (started_) DefaultDatabases::Stop();
    MEM_reset();
}

} // namespace frontend_test
