// The team-management choices reach the match: a headless run is given the requests the screens
// would make (a new shape and a starter dropped for a bench player before the match, a
// substitution queued during it) and its statistics and phase traces show the shape and the men
// the match played with.
#include "flow/tests/flow_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The reply of one request to a started game (the tool that answers the natives headless).
std::string tcNative(const std::string& request) {
    // The request sits in double quotes because its "&" would otherwise end the shell command. The
    // config folder is taken from the current directory at each call, so the caller has to be in
    // its working folder first.
    const std::string command = "PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() +
                                "/config\" " PITCHSIDE_BUILD_DIR "/nativecall \"" + request +
                                "\" 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed start gives an empty reply. The exit status is not looked at either, so a failure
    // shows only as properties the caller cannot find.
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    // Without this the last property of the reply would keep the line end in its value.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Element index -> value of an array property of a reply.
std::map<int, std::string> tcArray(const std::string& reply, const std::string& name) {
    std::map<int, std::string> out;
    for (int i = 0; i < 40; ++i) {
        // The "&" and "=" make the match exact: "&pos1=" finds neither "pos10" nor a longer name
        // ending in "pos". In "&pos3=32&pos4=7", index 3 is found at 0, its value starts at 6 and
        // the next "&" is at 8, which gives "32".
        const std::string key = "&" + name + std::to_string(i) + "=";
        const size_t at = reply.find(key);
        // A gap is skipped without ending the search, and values keep their own index, so two
        // arrays of one reply can be matched by it.
        if (at == std::string::npos) continue;
        const size_t start = at + key.size();
        // For the last property no "&" follows; the count is then huge and substr stops at the end
        // of the reply.
        out[i] = reply.substr(start, reply.find('&', start) - start);
    }
    return out;
}

// A starter at an outfield place and a bench player of the roster reply.
std::pair<std::string, std::string> tcStarterAndBench(const std::string& roster) {
    const std::map<int, std::string> ids = tcArray(roster, "playerid");
    const std::map<int, std::string> pos = tcArray(roster, "pos");
    std::string starter, bench;
    // The map runs in rising index order, so the starter is the lowest index with a code from 1 to
    // 31, while the bench player is overwritten until the highest one with code 32 remains. Either
    // stays empty if there is none.
    for (const auto& [n, p] : pos) {
        const int code = std::stoi(p);
        if (starter.empty() && code >= 1 && code <= 31) starter = ids.at(n);
        if (code == 32 && ids.count(n)) bench = ids.at(n); // the last on the bench
    }
    return {starter, bench};
}

std::vector<std::string> tcWords(const std::string& text) {
    // Runs of blanks yield no empty words, so the number of words can be used as the number of
    // men.
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool tcHas(const std::vector<std::string>& words, const std::string& w) {
    // Whole words are compared: id 12 is not found in a list that holds only 123.
    return std::find(words.begin(), words.end(), w) != words.end();
}

TEST(TeamChoiceRun, TheShapeAndTheMenChosenThroughTheNativesAreTheOnesThatPlay) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside") ||
        !fs::exists(PITCHSIDE_BUILD_DIR "/nativecall"))
        GTEST_SKIP() << "the program is not built";
    // This comes before the first tcNative call, which reads the current directory, and before the
    // files below, which are opened by relative names.
    flow_test::TempWorkingFolder folder;
    // The database's squads as the screens show them (team 1 at home, team 11 away).
    const auto [homeStarter, homeBench] =
        tcStarterAndBench(tcNative("GuiGetFormationData?t=1&s=0&f=0"));
    const auto [awayStarter, awayBench] =
        tcStarterAndBench(tcNative("GuiGetFormationData?t=11&s=0&f=0"));
    // An empty id would still make a well-formed request line, so the test stops here.
    ASSERT_FALSE(homeStarter.empty() || homeBench.empty() || awayStarter.empty() ||
                 awayBench.empty());
    {
        // The inner block closes the stream, so the requests are on disk before the match reads
        // them.
        std::ofstream requests("requests.txt");
        requests << "# before the match: team 1 plays 3-4-3 and a bench player starts\n"
                 << "fe GuiSetFormation?t=1&s=0&f=5\n"
                 << "fe GuiSubPlayers?t=1&s=0&a=" << homeStarter << "&b=" << homeBench << "\n"
                 << "# in the match: the away side brings a bench player on\n"
                 << "30 GuiSubPlayers?t=11&s=1&a=" << awayStarter << "&b=" << awayBench << "\n"
                 << "31 GuiIsPlayerBeingSubbed?s=1&p=" << awayStarter << "\n"
                 << "31 GuiGetSubsLeft?s=1\n";
    }
    std::string output;
    const int status = flow_test::runHeadlessMatch(
        1, 11, 3,
        "-HALF_SECONDS=5 -MATCH_STATS_FILE=stats.csv -PHASE_TRACE_FILE=phases.txt "
        "-GUI_REQUESTS_FILE=requests.txt",
        &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("GUIREQUEST - GuiSetFormation?t=1&s=0&f=5 -> \n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("GUIREQUEST - GuiIsPlayerBeingSubbed?s=1&p=" + awayStarter + " -> 1"),
              std::string::npos)
        << "queued, waiting for a stoppage\n"
        << output;
    // The queued change already counts: one of three is used while the player still waits to
    // leave.
    EXPECT_NE(output.find("GUIREQUEST - GuiGetSubsLeft?s=1 -> rtype=obj&subsleft=2"),
              std::string::npos)
        << output;

    const std::vector<std::string> home = flow_test::column("stats.csv", "home_formation");
    ASSERT_FALSE(home.empty());
    // Searching backwards from position 0 tests only the start, so text after "3_4_3" is allowed.
    EXPECT_EQ(home[0].rfind("3_4_3", 0), 0u) << home[0];
    const std::vector<std::string> homeMen =
        tcWords(flow_test::column("stats.csv", "home_on_pitch").at(0));
    EXPECT_EQ(homeMen.size(), 11u);
    EXPECT_TRUE(tcHas(homeMen, homeBench)) << "he started in the starter's place";
    EXPECT_FALSE(tcHas(homeMen, homeStarter));
    const std::vector<std::string> awayMen =
        tcWords(flow_test::column("stats.csv", "away_on_pitch").at(0));
    EXPECT_TRUE(tcHas(awayMen, awayBench)) << "brought on at a stoppage";
    EXPECT_FALSE(tcHas(awayMen, awayStarter));
    // The phase trace shows the stoppage at which he came on.
    bool substitutions = false;
    // A change to phase 14 counts only after step 30, when the substitution was requested; one at
    // step 12 would prove nothing.
    for (const auto& [step, phase] : flow_test::firstMatchPhaseChanges("phases.txt"))
        substitutions = substitutions || (phase == 14 && step > 30);
    EXPECT_TRUE(substitutions);
}

TEST(TeamChoiceRun, AMalformedRequestLineIsReportedAndTheMatchStillPlays) {
    // Only the game itself is needed, as this test never calls tcNative.
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    flow_test::TempWorkingFolder folder;
    {
        std::ofstream requests("bad.txt");
        // Three lines fail in different ways: a first word that is neither "fe" nor a number, an
        // unknown native and a missing argument. The good one stands second, so its answer shows
        // that reading goes on after a bad line.
        requests << "soon GuiGetSubsLeft?s=0\n"
                 << "1 GuiGetSubsLeft?s=0\n"
                 << "fe GuiNoSuchNative?t=1\n"
                 << "2 GuiGetSubsLeft\n";
    }
    std::string output;
    const int status = flow_test::runHeadlessMatch(
        1, 11, 3, "-HALF_SECONDS=2 -GUI_REQUESTS_FILE=bad.txt", &output);
    // Lines are counted from 1 in the report. The output is checked before the status, and without
    // stopping, so one failure does not hide the others.
    EXPECT_NE(output.find("bad.txt line 1 is neither"), std::string::npos) << output;
    EXPECT_NE(output.find("bad.txt line 3: \"GuiNoSuchNative\" is no native"), std::string::npos)
        << output;
    EXPECT_NE(output.find("GuiGetSubsLeft takes 1 argument"), std::string::npos)
        << "the native refuses the request without its argument\n"
        << output;
    EXPECT_NE(output.find("GUIREQUEST - GuiGetSubsLeft?s=0 -> rtype=obj&subsleft=3"),
              std::string::npos)
        << "the good line is answered\n"
        << output;
    EXPECT_NE(status, 0) << "what was asked for was not all done";
}

} // namespace
