// A new story on the generated databases: event 10's match set up by the story and played
// headless from the situation the event names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_engine.h"
#include "career/story/story_situation.h"
#include "career/story/story_teams.h"
#include "career/story/tests/story_world.h"
#include "frontend/natives/kit_natives.h"
#include "system/settings_database.h"

namespace {

// Runs the built program with the arguments in the current folder; its output and status.
int runProgram(const std::string& args, std::string* output) {
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" +
                                std::filesystem::current_path().string() +
                                "/config\" " PITCHSIDE_BUILD_DIR "/pitchside " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoryMatchRun : public story_test::StoryWorld {};

TEST_F(StoryMatchRun, TheFirstEventIsPlayedFromItsSituation) {
    startStory(21);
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
    ASSERT_EQ(runProgram(args, &output), 0) << output;
    // The match starts at 1-0 in the second half: the home side cannot end below one goal, the
    // goal already scored is credited to a home player and the away side's booking is counted.
    const std::regex result("Full time: (.+) ([0-9]+) - ([0-9]+) (.+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, result)) << output;
    const std::string home = m[1];
    EXPECT_GE(std::stoi(m[2]), 1) << m[0];
    EXPECT_NE(output.find("\n  " + home + ": "), std::string::npos) << output;
    std::smatch cards;
    ASSERT_TRUE(std::regex_search(output, cards, std::regex("yellow cards ([0-9]+) - ([0-9]+)")));
    EXPECT_GE(std::stoi(cards[2]), 1) << cards[0];
    EXPECT_EQ(output.find("after extra time"), std::string::npos) << "a friendly has none";
}

} // namespace
