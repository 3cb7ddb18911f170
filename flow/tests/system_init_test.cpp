// System initialisation: soak-run settings, the text language and the resident data files.
#include "flow/system_init.h"
#include "flow/tests/flow_test_support.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace flow_test;

namespace {

class SystemInitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetFlowState();
        setenv("PITCHSIDE_CONFIG_DIR", (folder_.path() + "/config").c_str(), 1);
    }
    void TearDown() override {
        FreeResidentData();
        unsetenv("PITCHSIDE_CONFIG_DIR");
    }
    // Starts the system with the temporary folder as data root and the given settings.
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), "-DATA_ROOT=" + folder_.path());
        args.insert(args.begin(), "-HEADLESS=1");
        args.insert(args.begin(), "pitchside");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        SystemInit(int(argv.size()), argv.data());
    }
    SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    TempWorkingFolder folder_;
};

TEST_F(SystemInitTest, NeverendingSoakSkipsTheFrontEndIntoAFixedMatch) {
    start({"-SOAK_NEVERENDING_GAME=1", "-HOME_TEAM=4"});
    EXPECT_EQ(db().GetInt("SKIP_FE"), 1);
    EXPECT_EQ(db().GetInt("STADIUM_MODEL"), 107);
    EXPECT_EQ(db().GetInt("HOME_TEAM"), 1);
    EXPECT_EQ(db().GetInt("AWAY_TEAM"), 11);
    EXPECT_EQ(db().GetInt("NEVERENDING_GAME"), 1);
    EXPECT_STREQ(db().GetString("SIDE_SELECT"), "--");
    EXPECT_FALSE(db().Exists("SUPER_SOAK"));
}

TEST_F(SystemInitTest, LoopingSoakKeepsAGivenSideSelection) {
    start({"-SOAK_LOOPING=1", "-SOAK_NEVERENDING_GAME=1", "-SIDE_SELECT=1-"});
    EXPECT_EQ(db().GetInt("SUPER_SOAK"), 1);
    EXPECT_EQ(db().GetInt("SUPER_SOAK_ALL_TEAMS_STADIUMS"), 1);
    EXPECT_STREQ(db().GetString("SIDE_SELECT"), "1-");
    EXPECT_FALSE(db().Exists("NEVERENDING_GAME")) << "looping wins over the neverending game";
}

TEST_F(SystemInitTest, TextLanguageDefaultsToEnglishWhateverTheManagerChose) {
    // The override becomes part of data file paths: it is cut to its three-letter code and
    // taken only when that is an available language.
    start({"-AVAILABLE_LANGS=eng,fre", "-TEXT_LANGUAGE_OVERRIDE=fre/../../x"});
    EXPECT_STREQ(LanguageManager::getLanguage(), "fre");
    EXPECT_STREQ(db().GetString("OPTIONS/TEXT_LANGUAGE"), "eng");
}

TEST_F(SystemInitTest, AnOverrideThatIsNoAvailableLanguageIsRefused) {
    start({"-TEXT_LANGUAGE_OVERRIDE=fra/../../x"}); // no list: "eng" alone is available
    EXPECT_STREQ(LanguageManager::getLanguage(), "eng");
    EXPECT_STREQ(GAMEDB_getLanguageDatabase()->path(), "data/cmn/fe/eng.db");
}

// The data set's databases without any settings file (so without a language list): after the
// start-up texts resolve by id and a team sheet carries the team names of the language file.
TEST_F(SystemInitTest, AfterStartUpTextsResolveAndTeamSheetsHaveNames) {
    ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", folder_.path().c_str()));
    start({});
    EXPECT_EQ(LANG_getLanguageCount(), 1);
    EXPECT_STREQ(LANG_getManager()->getText(2402).c_str(), "Friendly");

    TEAMSHEET_resetForTests();
    TEAMSHEET_setupFixture(1, 2, 0, 0, 0);
    const TeamSheetTeam& home = TEAMSHEET_get()->teams[0];
    std::string expected;
    DB::Query q = GAMEDB_getInterface()->table("teams");
    q.where(DB::FieldEquals("teamid", 1));
    DB::ResultSet* rs = q.execute();
    if (rs && rs->count() == 1) expected = rs->row(0).getString("teamname15").c_str();
    if (rs) rs->release();
    q.release();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::string(home.name.c_str()), expected);
    EXPECT_EQ(std::string(TEAMSHEET_get()->teams[1].shortName.c_str()).size(), 5u);
    TEAMSHEET_resetForTests();
}

// The default settings files name the data set's languages at the top level, where the
// language manager reads them (not inside a section).
TEST_F(SystemInitTest, DefaultSettingsNameTheAvailableLanguages) {
    ASSERT_TRUE(Tools::buildSettingsData((std::string(PITCHSIDE_SOURCE_DIR) + "/data").c_str(),
                                         folder_.path().c_str()));
    ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", folder_.path().c_str()));
    start({});
    EXPECT_STREQ(db().GetStringDefault("AVAILABLE_LANGS", ""), "eng");
    EXPECT_EQ(LANG_getLanguageCount(), 1);
}

TEST_F(SystemInitTest, ResidentFilesAreLoadedWholeAndAbsentOnesStayNull) {
    std::ofstream(folder_.path() + "/ai.ebo", std::ios::binary) << "skeleton-data";
    std::ofstream(folder_.path() + "/setplays.bin", std::ios::binary) << std::string(300, 'p');
    start({});
    LoadResidentData();
    EXPECT_TRUE(RESIDENT_isPending());
    EXPECT_EQ(WaitResidentData(), 1);
    EXPECT_EQ(WaitResidentData(), 0) << "nothing is waited for twice";
    const ResidentData& r = RESIDENT_get();
    ASSERT_NE(r.aiEbo, nullptr);
    EXPECT_EQ(std::memcmp(r.aiEbo, "skeleton-data", 13), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.aiEbo) % 128, 0u) << "animation data is 128-aligned";
    ASSERT_NE(r.setplaysBin, nullptr);
    EXPECT_EQ(static_cast<const char*>(r.setplaysBin)[299], 'p');
    EXPECT_EQ(r.sklEbo, nullptr);
    EXPECT_EQ(r.formdataBig, nullptr);
    EXPECT_EQ(r.taciconBig, nullptr);
    FreeResidentData();
    EXPECT_EQ(RESIDENT_get().aiEbo, nullptr);
}

} // namespace
