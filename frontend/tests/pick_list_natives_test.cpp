// Pick lists and database browsing: the sort of names is the game's one sort (the same unstable
// order as the pair sort for 8, 9 and 20 items), the default league follows the text language,
// the clock text, position lines, and the league and team lists over the generated world (in the
// table's order during a network game).
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/tests/default_databases.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/sort_pairs.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string plCall(const char* text) {
    return GUI::callNative(text).c_str();
}

// A name for a key that sorts as the key does: "k" and the key plus 1000 in four digits.
std::string plNameOf(int key) {
    char text[16];
    std::snprintf(text, sizeof text, "k%04d", key + 1000);
    return text;
}

// The ids of names made from the keys after the name sort, and the values of the same keys after
// the pair sort: the one sort gives one order, equal keys included.
void plExpectSameOrder(const std::vector<int>& keys, int direction) {
    GuiNameIdVector names;
    std::vector<IntPair> pairs;
    for (size_t i = 0; i < keys.size(); ++i) {
        names.PushBack(SYSTEM::STRING(plNameOf(keys[i]).c_str()), int(i));
        pairs.push_back({keys[i], int(i)});
    }
    names.SortByName(direction);
    SortPairs(pairs.data(), pairs.data() + pairs.size(), SortComparator{"", direction});
    std::vector<int> byName, byPair;
    for (int i = 0; i < names.Count(); ++i)
        byName.push_back(names[i].id);
    for (const IntPair& p : pairs)
        byPair.push_back(p.value);
    EXPECT_EQ(byName, byPair) << keys.size() << " items, direction " << direction;
    EXPECT_STREQ(names.Terminator().name.c_str(), "") << "the empty entry behind the last";
    EXPECT_EQ(names.Terminator().id, 0);
}

class PickListSort : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        LANG_resetForTests();
    }
    void TearDown() override {
        LANG_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
    }
};

TEST_F(PickListSort, NamesSortInTheGameSortsUnstableOrderFor8And9And20Items) {
    const std::vector<int> eight = {3, 1, 3, 0, 2, 1, 0, 3};
    const std::vector<int> nine = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    const std::vector<int> twenty = {5, 2, 9, 2, 7, 5, 0, 9, 1, 3, 5, 8, 2, 6, 4, 0, 7, 3, 9, 1};
    for (int direction : {1, -1}) {
        plExpectSameOrder(eight, direction);
        plExpectSameOrder(nine, direction);
        plExpectSameOrder(twenty, direction);
    }
    // Nine items take one partition around the item at 82139 mod 9 = 5 (a "a"), which goes to
    // the front; the rest are sorted by selection.
    GuiNameIdVector nineNames;
    for (int i = 0; i < 9; ++i)
        nineNames.PushBack(SYSTEM::STRING(i % 2 ? "a" : "b"), i);
    nineNames.SortByName(1);
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(nineNames[i].id);
    EXPECT_EQ(ids, (std::vector<int>{5, 1, 3, 7, 4, 0, 6, 2, 8}));
    // The collation: ASCII letters without regard to case.
    GuiNameIdVector mixed;
    for (const char* n : {"delta", "Bravo", "alpha", "Charlie"})
        mixed.PushBack(SYSTEM::STRING(n), 0);
    mixed.SortByName(1);
    EXPECT_STREQ(mixed[0].name.c_str(), "alpha");
    EXPECT_STREQ(mixed[3].name.c_str(), "delta");
}

TEST_F(PickListSort, TheDefaultLeagueFollowsTheTextLanguage) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    struct Case {
        const char* language;
        const char* iso;
        int league;
        int victorsLeague;
    };
    const Case cases[] = {
        {"spa", "", 53, 53}, {"spa", "na", 341, 53}, {"dut", "", 10, 13},  {"eng", "", 13, 13},
        {"kor", "", 83, 13}, {"fre", "", 16, 16},    {"brp", "", 230, 13}, {"xyz", "", 13, 13},
    };
    for (const Case& c : cases) {
        s.ResetForTests();
        ASSERT_TRUE(LanguageManager::setLanguage(c.language)) << c.language;
        s.SetString("ISO_TYPE", c.iso);
        EXPECT_EQ(plCall("GuiGetDefaultLeague"), std::to_string(c.league)) << c.language;
        EXPECT_EQ(s.GetInt("OPTIONS/MYLEAGUE"), c.league) << "written back";
        EXPECT_EQ(plCall("GuiGetVictDefaultLeague"), std::to_string(c.victorsLeague)) << c.language;
    }
    // A league already chosen stays.
    s.SetInt("OPTIONS/MYLEAGUE", 19);
    EXPECT_EQ(plCall("GuiGetDefaultLeague"), "19");
    // The default team: 236 when none is chosen, written back; an Int reply reaches a script's
    // variable loading as a simple value.
    s.ResetForTests();
    EXPECT_EQ(plCall("GuiGetDefaultTeam"), "236");
    EXPECT_EQ(s.GetInt("OPTIONS/MYTEAM"), 236);
    s.SetInt("OPTIONS/MYTEAM", 7);
    char* loaded = GUI::onLoadVariables("GuiGetDefaultTeam");
    EXPECT_STREQ(loaded, "rtype=simple&val=7");
    MEM_free(loaded);
}

TEST_F(PickListSort, ClockTextsPositionLinesAndReplyElements) {
    const std::pair<int, const char*> clocks[] = {
        {0, "00:00"},     {65, "01:05"},     {599, "09:59"}, {5999, "99:59"},
        {6000, "100:00"}, {59999, "999:59"}, {60000, ""},    {-5, "00:00"},
    };
    for (const auto& [seconds, text] : clocks)
        EXPECT_STREQ(GUI::formatMatchClock(seconds).c_str(), text) << seconds;
    const std::pair<int, int> lines[] = {{0, 0},  {1, 1},  {8, 1},  {9, 2}, {25, 2},
                                         {26, 3}, {31, 3}, {32, 4}, {-1, 4}};
    for (const auto& [code, line] : lines)
        EXPECT_EQ(GUI::getPositionLine(code), line) << code;
    // Element 3 of "team" is written team3, and the array is listed at the end.
    GuiResultHandle reply;
    reply.Field("team", 3).SetInt(21);
    reply.Field("num").SetByte(1);
    EXPECT_STREQ(reply.Serialize().c_str(), "rtype=obj&team3=21&num=1&arr_names=team"
                                            "&arr_nelements=4");
    const std::pair<const char*, float> floats[] = {
        {"1.25", 1.25f}, {"-0.5", -0.5f}, {"1,5", 0.0f}};
    for (const auto& [text, value] : floats)
        EXPECT_FLOAT_EQ(ParseFloatArg(SYSTEM::STRING(text)), value) << text;
}

TEST_F(PickListSort, NationsAreSortedAndBoundedTo25) {
    EXPECT_EQ(plCall("GuiSortNationalityOfManager?l=Wales,england,Brazil"),
              "rtype=obj&aSortedNations0=Brazil&aSortedNations1=england&aSortedNations2=Wales"
              "&arr_names=aSortedNations&arr_nelements=3");
    EXPECT_EQ(plCall("GuiSortNationalityOfManager?l="), "") << "no list, no object";
    std::string thirty;
    for (int i = 30; i > 0; --i)
        thirty += plNameOf(i) + (i > 1 ? "," : "");
    platform_test::AlertCapture alerts;
    const std::string reply = plCall(("GuiSortNationalityOfManager?l=" + thirty).c_str());
    EXPECT_TRUE(alerts.saw("the first 25 are kept"));
    EXPECT_NE(reply.find("&arr_nelements=25"), std::string::npos) << reply;
    // The first 25 of the list (30 down to 6), in order: 6 comes first.
    EXPECT_NE(reply.find("aSortedNations0=" + plNameOf(6) + "&"), std::string::npos) << reply;
}

// The generated world: leagues 1, 2 and 13 of eight teams each.
class PickListWorld : public frontend_test::WorldTest {
  protected:
    void TearDown() override {
        GUI_setNetworkGameQuery(nullptr);
        WorldTest::TearDown();
    }
    // The values of an array property of a reply, in element order.
    static std::vector<std::string> values(const std::string& reply, const std::string& name) {
        std::vector<std::string> out;
        for (int i = 0;; ++i) {
            const std::string key = "&" + name + std::to_string(i) + "=";
            const size_t at = reply.find(key);
            if (at == std::string::npos) return out;
            const size_t start = at + key.size();
            out.push_back(reply.substr(start, reply.find('&', start) - start));
        }
    }
};

bool plNetworkGame() {
    return true;
}

TEST_F(PickListWorld, ListsAreSortedByNameExceptDuringANetworkGame) {
    struct Case {
        const char* request;
        const char* idName;
        const char* textName;
        std::vector<std::string> tableOrder;
    };
    const Case cases[] = {
        {"GuiGetLeagues?level=0", "leagueid", "leaguename", {"1", "2", "13"}},
        {"GuiGetTeams?league=2",
         "teamid",
         "teamname",
         {"11", "12", "13", "14", "15", "16", "17", "18"}},
    };
    for (const Case& c : cases) {
        GUI_setNetworkGameQuery(nullptr);
        const std::string sorted = plCall(c.request);
        const std::vector<std::string> names = values(sorted, c.textName);
        ASSERT_EQ(names.size(), c.tableOrder.size()) << sorted;
        for (size_t i = 1; i < names.size(); ++i)
            EXPECT_LE(LANG_compareStrings(names[i - 1].c_str(), names[i].c_str()), 0) << sorted;
        GUI_setNetworkGameQuery(&plNetworkGame);
        const std::string network = plCall(c.request);
        EXPECT_EQ(values(network, c.idName), c.tableOrder) << "every machine in table order";
        EXPECT_NE(values(sorted, c.idName), c.tableOrder)
            << "the world's names are not in id order";
    }
    // A level limits the leagues; the story's list always sorts.
    EXPECT_EQ(values(plCall("GuiGetLeagues?level=1"), "leagueid").size(), 2u);
    GUI_setNetworkGameQuery(nullptr);
    EXPECT_EQ(values(plCall("GuiGetTeamsExceptStoryUserTeam?league=2"), "teamid"),
              values(plCall("GuiGetTeams?league=2"), "teamid"));
}

// The teams' list gives each team's whole name beside the short one, for screens with room for it:
// the whole name of the same team, cut short nowhere (some of the world's names are longer than
// the short form, "Wanderers" and "Wdrs.").
TEST_F(PickListWorld, TeamsCarryTheirWholeNames) {
    const std::string reply = plCall("GuiGetTeams?league=13");
    const std::vector<std::string> ids = values(reply, "teamid");
    const std::vector<std::string> whole = values(reply, "teamnamelong");
    const std::vector<std::string> shortNames = values(reply, "teamname");
    ASSERT_EQ(ids.size(), 8u) << reply;
    ASSERT_EQ(whole.size(), ids.size()) << reply;
    int longer = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(whole[i], std::string(LANG_getTeamName(std::stoi(ids[i])).c_str())) << ids[i];
        longer += whole[i].size() > shortNames[i].size();
    }
    EXPECT_GT(longer, 0) << "no whole name is longer than its short form: " << reply;
}

TEST_F(PickListWorld, LookupsOfTeamsLeaguesAndPlayersWithTheirFallBacks) {
    EXPECT_EQ(plCall("GuiGetLeagueFromTeam?team=12").rfind("rtype=obj&leagueid=2&leaguename=", 0),
              0u);
    EXPECT_EQ(plCall("GuiGetLeagueFromTeam?team=999"), "rtype=obj&leagueid=0&leaguename=error");
    EXPECT_EQ(plCall("GuiGetAssetIDFromTeam?team=12"), "rtype=obj&assetid=12");
    EXPECT_EQ(plCall("GuiGetAssetIDFromTeam?team=999"), "rtype=obj&assetid=999");
    EXPECT_EQ(plCall("GuiGetAssetIDFromPlayer?player=999999"), "rtype=obj&assetid=999999");
    EXPECT_EQ(plCall("GuiRivalTeamId?team=999"), "0") << "a team without a row has no rival";
    EXPECT_EQ(plCall("GuiGetLeagueName?league=999"), "");
    EXPECT_NE(plCall("GuiGetTeamName15?team=12"), "");
    // A random team is one of the leagues' teams.
    const int team = std::stoi(plCall("GuiGetRandomTeam"));
    EXPECT_TRUE((team >= 1 && team <= 8) || (team >= 11 && team <= 18) ||
                (team >= 21 && team <= 28))
        << team;
}

} // namespace
