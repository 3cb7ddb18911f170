// The database-browsing lists over the generated world: leagues and clubs by whole name (where
// the pick lists cut names at 15 characters), a squad by shirt number with each player's whole
// name and position, and empty lists for ids the database does not have.
#include "frontend/native_table.h"
#include "frontend/natives/database_natives.h"
#include "frontend/tests/default_databases.h"
#include "gamedb/language_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string dbCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// The values of an array property of a reply, in element order, unescaped.
std::vector<std::string> dbValues(const std::string& reply, const std::string& name) {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const std::string key = "&" + name + std::to_string(i) + "=";
        const size_t at = reply.find(key);
        if (at == std::string::npos) return out;
        const size_t start = at + key.size();
        std::string value = reply.substr(start, reply.find('&', start) - start);
        for (size_t p = value.find('%'); p != std::string::npos && p + 2 < value.size();
             p = value.find('%', p + 1))
            value.replace(p, 3, 1, char(std::stoi(value.substr(p + 1, 2), nullptr, 16)));
        out.push_back(value);
    }
}

std::string dbCount(const std::string& reply) {
    const size_t at = reply.find("&count=");
    return at == std::string::npos ? "?" : reply.substr(at + 7, reply.find('&', at + 7) - at - 7);
}

using DatabaseBrowsing = frontend_test::WorldTest;

TEST_F(DatabaseBrowsing, LeaguesAndClubsComeSortedWithTheirWholeNames) {
    const std::string leagues = dbCall("GuiDatabaseLeagues");
    const std::vector<std::string> leagueIds = dbValues(leagues, "leagueid");
    const std::vector<std::string> leagueNames = dbValues(leagues, "leaguename");
    ASSERT_EQ(leagueIds.size(), 3u) << leagues;
    EXPECT_EQ(dbCount(leagues), "3");
    size_t longest = 0;
    for (const std::string& leagueId : leagueIds) {
        const std::string clubs = dbCall("GuiDatabaseClubs?league=" + leagueId);
        const std::vector<std::string> ids = dbValues(clubs, "teamid");
        const std::vector<std::string> names = dbValues(clubs, "teamname");
        ASSERT_EQ(ids.size(), 8u) << clubs;
        EXPECT_EQ(dbCount(clubs), "8");
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(names[i], LANG_getTeamName(std::stoi(ids[i])).c_str()) << clubs;
            longest = std::max(longest, names[i].size());
            if (i > 0) {
                EXPECT_LE(LANG_compareStrings(names[i - 1].c_str(), names[i].c_str()), 0);
            }
        }
    }
    // Some clubs' names are longer than the pick lists' 15 characters, and come whole.
    EXPECT_GT(longest, 15u);
    for (size_t i = 1; i < leagueNames.size(); ++i)
        EXPECT_LE(LANG_compareStrings(leagueNames[i - 1].c_str(), leagueNames[i].c_str()), 0);
    // A league the database does not have has no clubs.
    EXPECT_EQ(dbCall("GuiDatabaseClubs?league=999"), "rtype=obj&count=0");
}

TEST_F(DatabaseBrowsing, ASquadComesByShirtNumberWithNamesAndPositions) {
    const std::string squad = dbCall("GuiDatabaseSquad?team=21");
    const std::vector<std::string> ids = dbValues(squad, "playerid");
    const std::vector<std::string> numbers = dbValues(squad, "number");
    const std::vector<std::string> names = dbValues(squad, "name");
    const std::vector<std::string> positions = dbValues(squad, "position");
    ASSERT_GE(ids.size(), 16u) << squad;
    EXPECT_EQ(dbCount(squad), std::to_string(ids.size()));
    // Every player of the club's links is listed, once.
    EXPECT_EQ(dbValues(dbCall("GuiGetPlayers?team=21"), "playerIds").size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(std::stoi(numbers[i - 1]), std::stoi(numbers[i])) << squad;
        }
        // The shirt number leads back to the same man.
        EXPECT_EQ(dbCall("GuiGetPlayerIdFromJerseyNum?team=21&number=" + numbers[i]), ids[i]);
        // A whole name (first name and surname) and a position's name, not its text key.
        EXPECT_NE(names[i].find(' '), std::string::npos) << names[i];
        EXPECT_EQ(names[i].find(". "), std::string::npos) << names[i];
        EXPECT_FALSE(positions[i].empty());
        EXPECT_NE(positions[i][0], '$') << positions[i];
    }
    // The line-up's goalkeeper is named as one.
    bool keeper = false;
    for (const std::string& position : positions)
        keeper |= position == "Goalkeeper";
    EXPECT_TRUE(keeper) << squad;
    EXPECT_EQ(dbCall("GuiDatabaseSquad?team=999"), "rtype=obj&count=0");
}

} // namespace
