// The default commentary data speaks every type the stoppage analysers post, and its event
// description refuses a type described twice.
#include "tools/lib/commentary_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace stoppage_data_test {

std::string readStoppageSource(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/commentary/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> stoppagePhraseIds(const std::string& phrases) {
    std::vector<int> ids;
    std::istringstream in(phrases);
    for (std::string line; std::getline(in, line);) {
        int id = 0;
        if (!line.empty() && line[0] != '#' && std::istringstream(line) >> id) ids.push_back(id);
    }
    return ids;
}

TEST(StoppageCommentaryData, EveryStoppageTypeHasItsEventAndNoTypeIsDescribedTwice) {
    const std::string events = readStoppageSource("events.txt");
    const std::vector<int> ids = stoppagePhraseIds(readStoppageSource("phrases.txt"));
    Tools::SpeechBankDesc bank;
    std::string error;
    ASSERT_TRUE(Tools::parseCommentaryEvents(events, ids, &bank, &error)) << error;
    std::map<int, int> args;
    for (const Tools::SpeechEventDesc& e : bank.events)
        args[e.index] = e.argCount;
    // Type and argument count of each line the fouls, summaries, misses and restarts post.
    const std::pair<int, int> posted[] = {
        {0, 1},  {1, 2},  {2, 2},  {3, 5},  {6, 1},  {9, 1},  {10, 1}, {11, 1}, {12, 2},
        {13, 1}, {14, 3}, {16, 2}, {23, 4}, {25, 1}, {26, 2}, {28, 2}, {32, 1}, {34, 3},
        {35, 1}, {37, 3}, {39, 3}, {41, 2}, {42, 4}, {47, 1}, {48, 1}, {49, 1}, {69, 4},
        {71, 2}, {74, 1}, {77, 3}, {78, 1}, {80, 3}, {112, 0}};
    for (const auto& [type, count] : posted) {
        ASSERT_TRUE(args.count(type)) << "no event for type " << type;
        EXPECT_GE(args[type], count) << "type " << type << " reads fewer arguments than posted";
    }

    error.clear();
    EXPECT_FALSE(Tools::parseCommentaryEvents("event 3 args 5\n say 2\nevent 3 args 5\n say 2\n",
                                              {2}, &bank, &error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

} // namespace stoppage_data_test
