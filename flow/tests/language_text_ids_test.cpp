// Every text the default screens and the natives name by its id is in the language database:
// the text references ("$" and the id) in the screens' sources and in the natives', the
// renderer's and the presentation's code, the ids they ask the language manager for with a
// number of their own, and the named text-id constants, each asked of the built game's
// language database through nativecall. A missing one would show "$N not found" on screen.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// id -> one place that names it.
std::map<int, std::string> textIdsNamedIn(const std::vector<std::string>& folders) {
    // "$1085" in a string or a screen text; getText(5701); kLoadingTextId = 5102.
    const std::regex reference(R"(\$([0-9]{2,6})\b)");
    const std::regex asked(R"(getText\(\s*([0-9]{2,6})\s*\))");
    // (A constant that is the first of a run, kFirstMonthText, is only ever added to.)
    const std::regex named(R"(\bk(?!First)[A-Za-z0-9]*Text(?:Id)?\s*=\s*([0-9]{2,6})\b)");
    std::map<int, std::string> ids;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const fs::path& path = entry.path();
            const std::string text = path.string();
            if (!entry.is_regular_file() || text.find("/tests/") != std::string::npos) continue;
            const std::string ext = path.extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".txt") continue;
            std::ifstream in(path);
            std::stringstream whole;
            whole << in.rdbuf();
            const std::string source = whole.str();
            for (const std::regex* pattern : {&reference, &asked, &named})
                for (std::sregex_iterator m(source.begin(), source.end(), *pattern), end; m != end;
                     ++m)
                    ids.emplace(std::stoi((*m)[1].str()),
                                fs::relative(path, PITCHSIDE_SOURCE_DIR).string());
        }
    }
    return ids;
}

TEST(LanguageTextIds, EveryTextTheScreensAndNativesNameIsInTheLanguageDatabase) {
    const std::string program = PITCHSIDE_BUILD_DIR "/nativecall";
    if (!fs::exists(program)) GTEST_SKIP() << "nativecall is not built";
    flow_test::TempWorkingFolder folder;
    const std::string root = PITCHSIDE_SOURCE_DIR;
    const std::map<int, std::string> ids =
        textIdsNamedIn({root + "/data/ui/screens", root + "/frontend", root + "/scene",
                        root + "/pres", root + "/career", root + "/audio", root + "/flow"});
    ASSERT_GT(ids.size(), 30u) << "the screens and natives name their texts";
    std::ofstream requests("requests.txt");
    for (const auto& [id, where] : ids)
        requests << "GuiGetLanguageString?id=" << id << "&args=\n";
    requests.close();
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" + folder.path() + "/config\" " + program +
                                " < requests.txt > replies.txt 2> errors.txt";
    const int status = std::system(command.c_str());
    std::ifstream replies("replies.txt");
    std::string line;
    auto it = ids.begin();
    int checked = 0;
    while (std::getline(replies, line) && it != ids.end()) {
        EXPECT_EQ(line.find("not found"), std::string::npos)
            << "text " << it->first << " (named in " << it->second << "): " << line;
        EXPECT_EQ(line.find("is empty"), std::string::npos)
            << "text " << it->first << " (named in " << it->second << "): " << line;
        ++it;
        ++checked;
    }
    EXPECT_EQ(checked, int(ids.size()));
    std::ifstream errors("errors.txt");
    std::stringstream said;
    said << errors.rdbuf();
    EXPECT_EQ(status, 0) << said.str();
}

} // namespace
