// A new story on the generated databases: event 10's match set up by the story and played
// headless from the situation the event names.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_engine.h"
#include "career/story/story_situation.h"
#include "career/story/story_teams.h"
#include "flow/tests/flow_test_support.h"
#include "frontend/natives/kit_natives.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/team_sheet.h"
#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace {

// The databases the build generated beside the program, loaded as the front end holds them.
class StoryMatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        STORY_resetState();
        TEAMSHEET_resetForTests();
        SettingsDatabase::Instance().SetString("DATA_ROOT", PITCHSIDE_BUILD_DIR);
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        GAMEDB_init();
        ASSERT_NE(GAMEDB_getStoryDatabase()->getInterface(), nullptr);
    }
    void TearDown() override {
        STORY_resetStory();
        GAMEDB_shutdown();
        DATAPATH_reset();
        STORY_resetState();
        TEAMSHEET_resetForTests();
    }
};

TEST_F(StoryMatchRun, TheFirstEventIsPlayedFromItsSituation) {
    ASSERT_TRUE(STORY_startNewWithStamp(13, 21, 0));
    ASSERT_EQ(STORY_state().currentEvent, 10);
    STORY_setupEventMatch(&GUI::chooseMatchKits);
    STORY_applyEventSituation();
    SettingsDatabase& s = SettingsDatabase::Instance();
    ASSERT_EQ(s.GetInt("SITUATION/SITUATION_MODE"), 1);
    // What the story set, handed to the game as its command line; halves of one minute.
    std::string args = "-HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 "
                       "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -SIMRAND_SEED=3 -OPTIONS/HALF_LENGTH=1";
    std::vector<std::string> keys = {
        "HOME_TEAM",           "AWAY_TEAM",        "OPTIONS/OFFSIDE",
        "OPTIONS/INJURIES",    "OPTIONS/BOOKINGS", "STADIUM",
        "OPTIONS/WEATHER_RAW", "LIGHTING",         "STORY/STORY_GAME_TYPE",
        "STORY/STORY_CHAPTER"};
    SettingsDatabase::KeyIterator it("SITUATION");
    while (const char* key = it.Next())
        keys.push_back(key);
    for (const std::string& key : keys)
        args += " -" + key + "=" + std::to_string(s.GetInt(key.c_str()));
    std::string output;
    ASSERT_EQ(flow_test::runGame(args, &output), 0) << output;
    // The match starts at 1-0 in the second half: the home side cannot end below one goal, the
    // goal already scored is credited to a home player and the away side's booking is counted.
    const std::regex result("Full time: (.+) ([0-9]+) - ([0-9]+) (.+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, result)) << output;
    const std::string home = m[1];
    EXPECT_GE(std::stoi(m[2]), 1) << m[0];
    EXPECT_NE(output.find("\n  " + home + ": "), std::string::npos) << output;
    EXPECT_NE(output.find(" 26'"), std::string::npos)
        << "the goal after 1500 seconds, in the 26th minute: " << output;
    std::smatch cards;
    ASSERT_TRUE(std::regex_search(output, cards, std::regex("yellow cards ([0-9]+) - ([0-9]+)")));
    EXPECT_GE(std::stoi(cards[2]), 1) << cards[0];
    EXPECT_EQ(output.find("after extra time"), std::string::npos) << "a friendly has none";
}

} // namespace
