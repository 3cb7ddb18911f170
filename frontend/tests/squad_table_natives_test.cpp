// The squad screens' tables over the generated world: the squad table's columns and its rows in
// the text order of the position codes, and the date text of the coming match.
#include "frontend/native_table.h"
#include "career/transfer/transfer_market.h"
#include "frontend/natives/number_text_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/squad_table_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "system/settings_database.h"
#include "tools/lib/db_text_tables.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace squad_table_test {

using frontend_test::replyValue;

// Returns a copy of the reply, so a test can hold several replies and read them after later calls.
std::string sqCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// Expected values come from squad(), which queries the game database directly, and are compared
// with what the natives put in their replies. The tests share the story flag in the settings
// database, which changes the tables' columns and prices.
class SquadTables : public frontend_test::WorldTest {
  protected:
    // Some tests set the story flag to 1. Left set, it would give the objective table of a later
    // test 31 columns instead of 30 and move the age from column 6 to 7.
    void TearDown() override {
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 0);
        WorldTest::TearDown();
    }
    // The team's players as the database holds them: id -> {preferred position, line-up
    // position, overall}.
    struct Player {
        // The preferred position decides which line a player belongs to; the line-up position only
        // tells starters, below 32, from the others.
        int preferred, position, overall, age;
    };
    // The map is keyed by player id, so begin() is the lowest id in the squad and the tests that
    // pick "someone" pick the same player on each run over the same world.
    static std::map<int, Player> squad(int teamId) {
        std::map<int, Player> players;
        GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
        rows.query()
            .where(DB::FieldEquals("teamid", teamId))
            .joinSecond("players", "playerstats", "playerwrite");
        for (int i = 0; i < rows.count(); ++i) {
            const DB::Row row = rows.row(i);
            players[row.getInt("playerid")] = {row.getInt("preferredposition1"),
                                               row.getInt("position"), row.getInt("_overall"),
                                               row.getInt("_age")};
        }
        return players;
    }
    // Reads column 0 of each row, which carries the player id. A reply without numRows, or with a
    // gap in its row numbers, yields "?", and std::stoi then throws, so a broken table fails the
    // test instead of passing as an empty one.
    static std::vector<int> ids(const std::string& reply) {
        std::vector<int> out;
        const int n = std::stoi(replyValue(reply, "numRows"));
        for (int r = 0; r < n; ++r)
            out.push_back(std::stoi(replyValue(reply, "cellid_" + std::to_string(r) + "_0")));
        return out;
    }
};

TEST_F(SquadTables, TheSquadIsListedInTheTextOrderOfItsPositions) {
    const std::string reply = sqCall("GuiGetSquadData?team=1");
    EXPECT_EQ(replyValue(reply, "numColumns"), "30");
    // rfind with start 0 can match only at the beginning, so this is a prefix check on the column
    // names. The "%24" is the escaped "$" in front of a text id.
    EXPECT_EQ(replyValue(reply, "colNames")
                  .rfind(" , ,%245553,%241192,%24827,%24829,Overall,"
                         "Acceleration,Aggression,",
                         0),
              0u)
        << replyValue(reply, "colNames");
    const int n = std::stoi(replyValue(reply, "numRows"));
    ASSERT_GT(n, 11);
    std::vector<std::string> codes;
    // Codes 0 and 1 count for neither flag, as they come before 10 in number order and in text
    // order alike. Only 2 to 9 change places with the codes from 10 up.
    bool below10 = false, above9 = false;
    for (int r = 0; r < n; ++r) {
        const std::string row = std::to_string(r);
        const std::string position = replyValue(reply, "data_" + row + "_4");
        ASSERT_EQ(position.rfind("%246", 0), 0u) << position; // "$" + 600 + code
        // Dropping the three characters of "%24" leaves the text id: "%24612" becomes 612, and
        // less 600 that is code 12.
        const int code = std::stoi(position.substr(3)) - 600;
        // The code is kept as text because the order under test compares characters, where "12"
        // comes before "2".
        codes.push_back(std::to_string(code));
        below10 = below10 || (code >= 2 && code <= 9);
        above9 = above9 || code >= 10;
        // Every row has its player's id, name, age and 24 attribute cells.
        EXPECT_NE(replyValue(reply, "cellid_" + row + "_0"), "?");
        EXPECT_NE(replyValue(reply, "data_" + row + "_5"), "?");
        EXPECT_NE(replyValue(reply, "data_" + row + "_29"), "?");
        // The columns run from 0 to 29, so a cell 30 would mean that the row is wider than the 30
        // columns announced.
        EXPECT_EQ(replyValue(reply, "data_" + row + "_30"), "?");
    }
    // Without codes on both sides a numeric sort would satisfy the check below just as well, so
    // the test stops here rather than pass for no reason.
    ASSERT_TRUE(below10 && above9)
        << "the squad shows the text order only with codes on both sides";
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()))
        << "positions 0, 2 and 12 list as 0, 12, 2";
}

TEST_F(SquadTables, AnObjectiveListsItsLineBestFirstLeavingOutTheNamed) {
    const std::map<int, Player> players = squad(1);
    struct Case {
        int type, low, high;
        bool startersOnly;
    };
    // Each case gives the range of preferred positions that a type should list. Types 501 and 504
    // share the range 1 to 8, but 504 keeps starters only; 508 takes position 0 alone, and 999
    // takes the whole range 0 to 32.
    const Case cases[] = {{501, 1, 8, false},
                          {504, 1, 8, true},
                          {502, 9, 25, false},
                          {508, 0, 0, false},
                          {999, 0, 32, false}};
    for (const Case& c : cases) {
        std::vector<int> expected;
        for (const auto& [id, p] : players)
            if (p.preferred >= c.low && p.preferred <= c.high &&
                (!c.startersOnly || p.position < 32))
                expected.push_back(id);
        // One player is about to be left out, so at least two are needed for the reply to have a
        // row to check.
        ASSERT_GT(expected.size(), 1u) << c.type;
        // The best of them is left out by the list, and does not use a row number.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return players.at(a).overall > players.at(b).overall;
        });
        // Naming the best player makes a failed exclusion plain, since he would head the list. He
        // stands second in the list argument, behind an id that matches nobody, so the native has
        // to read past the first entry.
        const int named = expected[0];
        const std::string reply =
            sqCall("GuiGetSquadDataByObjective?team=1&type=" + std::to_string(c.type) +
                   "&player=0&list=999999," + std::to_string(named));
        const std::vector<int> listed = ids(reply);
        EXPECT_EQ(replyValue(reply, "numColumns"), "30") << c.type;
        EXPECT_EQ(listed.size(), expected.size() - 1) << c.type;
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), named) == listed.end()) << c.type;
        for (size_t r = 0; r < listed.size(); ++r) {
            // The assertion comes before at(), which would throw for an id outside the squad and
            // hide which type failed.
            ASSERT_TRUE(players.count(listed[r])) << c.type;
            const Player& p = players.at(listed[r]);
            EXPECT_TRUE(p.preferred >= c.low && p.preferred <= c.high) << c.type;
            if (c.startersOnly) {
                EXPECT_LT(p.position, 32) << c.type;
            }
            if (r > 0) {
                // Equal ratings are allowed, so the order among tied players is left open; the
                // rows only may not rise in overall.
                EXPECT_LE(p.overall, players.at(listed[r - 1]).overall) << c.type;
            }
            // Outside the story: no price, the age in column 6.
            EXPECT_EQ(replyValue(reply, "data_" + std::to_string(r) + "_6"), std::to_string(p.age));
            EXPECT_EQ(replyValue(reply, "cellid_" + std::to_string(r) + "_6"), "?");
        }
    }
    // A list longer than any table of the screens: read within its own bound, the named player
    // still left out.
    std::string longList = std::to_string(players.begin()->first);
    // This makes 401 ids with the real player first. The 400 others match nobody in the squad, so
    // exactly one row must be missing from the full list.
    for (int k = 0; k < 400; ++k)
        longList += "," + std::to_string(900000 + k);
    const std::string longReply =
        sqCall("GuiGetSquadDataByObjective?team=1&type=999&player=0&list=" + longList);
    EXPECT_EQ(ids(longReply).size(), players.size() - 1);
    // One player by id (type 507).
    const int someone = players.begin()->first;
    // Here the player argument selects the row and the empty list leaves nobody out, so the reply
    // holds that one id.
    const std::string reply = sqCall(
        "GuiGetSquadDataByObjective?team=1&type=507&player=" + std::to_string(someone) + "&list=");
    EXPECT_EQ(ids(reply), std::vector<int>{someone});
}

TEST_F(SquadTables, InTheStoryTheObjectiveTableCarriesThePrice) {
    // The flag has to be set before the calls: it adds the price as column 6, which makes 31
    // columns and pushes the age to column 7.
    SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
    const std::map<int, Player> players = squad(1);
    // Type 501 shows what a player would be sold for and type 509 what he would cost to buy, so
    // the same player formula inputs go to two different price functions.
    for (const auto& [type, selling] : {std::pair{501, true}, std::pair{509, false}}) {
        const std::string reply = sqCall(
            "GuiGetSquadDataByObjective?team=1&type=" + std::to_string(type) + "&player=0&list=");
        EXPECT_EQ(replyValue(reply, "numColumns"), "31");
        EXPECT_EQ(replyValue(reply, "colNames")
                      .rfind(" , ,%245553,%241192,%24827,%24828,%245483,%24829,Acceleration,", 0),
                  0u);
        const std::vector<int> listed = ids(reply);
        ASSERT_FALSE(listed.empty());
        for (size_t r = 0; r < listed.size(); ++r) {
            const Player& p = players.at(listed[r]);
            // Prices depend on the class of the preferred position, not on the slot the player has
            // in the line-up.
            const int cls = GUI_getPositionClass(p.preferred);
            const float price = selling ? TRANSFER_getSellingPrice(p.overall, p.age, cls, -1)
                                        : TRANSFER_getBuyingPrice(p.overall, p.age, cls);
            SYSTEM::STRING text;
            GUI::formatFloatOneDecimal(price, &text);
            const std::string row = std::to_string(r);
            EXPECT_EQ(replyValue(reply, "data_" + row + "_6"), text.c_str()) << type;
            // The visible cell holds the price as one-decimal text, while the cell id carries the
            // number itself. It must keep enough digits to read back as nearly the same float, so
            // the rounded text would not do here.
            EXPECT_FLOAT_EQ(std::stof(replyValue(reply, "cellid_" + row + "_6")), price) << type;
            EXPECT_EQ(replyValue(reply, "data_" + row + "_7"), std::to_string(p.age)) << type;
        }
    }
}

TEST_F(SquadTables, TheBiography) {
    const std::map<int, Player> players = squad(1);
    const int id = players.begin()->first;
    std::string reply = sqCall("GuiGetPlayerBio?player=" + std::to_string(id));
    EXPECT_EQ(replyValue(reply, "value"), "-1") << "outside the story no price";
    // A position's text id is 600 plus its code, so code 12 is expected as "%24612".
    EXPECT_EQ(replyValue(reply, "pos"), "%24" + std::to_string(600 + players.at(id).preferred));
    EXPECT_EQ(replyValue(reply, "age"), std::to_string(players.at(id).age));
    const std::string foot = replyValue(reply, "preferredfoot");
    EXPECT_TRUE(foot == "%241133" || foot == "%24774" || foot == "%241134") << foot;
    EXPECT_EQ(replyValue(reply, "attribName0"), "%24327");
    EXPECT_EQ(replyValue(reply, "attribVal0"), std::to_string(players.at(id).overall));
    // Attributes are numbered from 0, with the overall first, so the value 23 shows that all 24
    // places are reached.
    EXPECT_NE(replyValue(reply, "attribVal23"), "?");
    EXPECT_EQ(replyValue(reply, "injuryTxt"), "?") << "an uninjured player";
    // In the story, a player of a club other than the user's is priced as that club sells him.
    SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
    // The same player is asked for again, so the change of value from -1 to a price comes from the
    // flag alone.
    reply = sqCall("GuiGetPlayerBio?player=" + std::to_string(id));
    const Player& p = players.at(id);
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(
        TRANSFER_getSellingPrice(p.overall, p.age, GUI_getPositionClass(p.preferred), -1), &text);
    EXPECT_EQ(replyValue(reply, "value"), text.c_str()) << "not the user's club: selling";
    // A player the database does not hold: an empty reply.
    EXPECT_EQ(sqCall("GuiGetPlayerBio?player=999999"), "");
}

TEST_F(SquadTables, TheGeneratedStoryOffersTopPlayersOfOtherClubs) {
    const std::string reply = sqCall("GuiGetTopPlayers?team=1&max=5&type=510&list=");
    const std::vector<int> listed = ids(reply);
    ASSERT_EQ(listed.size(), 5u);
    for (size_t r = 0; r < listed.size(); ++r) {
        // In this table the id of column 1 is the player's club, which must differ from the club
        // in the request.
        const int club = std::stoi(replyValue(reply, "cellid_" + std::to_string(r) + "_1"));
        EXPECT_NE(club, 1);
        // The club's squad is read back from the game database. If the player named by the row
        // were not at that club, at() would throw and fail the test.
        const int preferred = squad(club).at(listed[r]).preferred;
        EXPECT_EQ(GUI_getPositionClass(preferred), 2) << "a midfielder";
    }
}

// The story's list of top players replaced by rows of its own: the databases are loaded again
// over a story database written with them.
void writeTopPlayers(const std::string& rows) {
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/story/story.txt");
    // The extra parentheses around the first iterator make this a variable; without them C++ would
    // read the line as a function declaration.
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t table = source.find("table topplayers\n");
    // A failed ASSERT returns from this function only, and needs it to return void. The caller
    // carries on after it.
    ASSERT_NE(table, std::string::npos);
    // The position found is just after the line break that ends the table's "fields" line, so the
    // new rows stand directly under it. Each row must bring its own line break, or it would run
    // into the text that follows.
    source.insert(source.find('\n', source.find("fields", table)) + 1, rows);
    Tools::DbWriter writer;
    std::string error;
    ASSERT_TRUE(Tools::parseTextTables(source, &writer, &error)) << error;
    // This overwrites the story database under the test's own data root, so the databases are to
    // be stopped before the call and started after it to read the new rows.
    const std::string path = frontend_test::DefaultDatabases::root() + "/data/cmn/Story.db";
    ASSERT_TRUE(writer.write(path.c_str(), &error)) << error;
}

TEST_F(SquadTables, TopPlayersOfOtherClubsBestFirstWithinTheMaximum) {
    // Ids are gathered before the databases are stopped, because squad() queries the loaded game
    // database. They come out in ascending order and need not follow the ratings.
    const std::vector<int> two = [] {
        std::vector<int> v;
        for (const auto& [id, p] : squad(2))
            v.push_back(id);
        return v;
    }();
    const int own = squad(1).begin()->first;
    const int three = squad(3).begin()->first;
    ASSERT_GE(two.size(), 3u);
    // Stopped before the file is replaced; the Start further down then loads the story database
    // from the new rows.
    frontend_test::DefaultDatabases::Stop();
    // Club, player, group, overall. The own club's row and a row naming a player at a club he
    // is not at are never listed.
    const auto row = [](int team, int player, int group, int overall) {
        return std::to_string(team) + " " + std::to_string(player) + " " + std::to_string(group) +
               " " + std::to_string(overall) + "\n";
    };
    // The two rows that must not appear have the highest ratings, 99 and 95, so either would head
    // the list if it slipped through. The others are written as 90, 85, 88 and 80, out of order,
    // so that the ranking has work to do.
    writeTopPlayers(row(2, two[0], 1, 90) + row(2, two[1], 3, 85) + row(3, three, 3, 88) +
                    row(1, own, 3, 99) + row(3, two[2], 3, 95) + row(2, two[2], 4, 80));
    ASSERT_TRUE(frontend_test::DefaultDatabases::Start());
    struct Case {
        std::string arguments;
        std::vector<int> expected;
    };
    // Ranked, the valid rows are 90, 88, 85 and 80. Type 0 takes all groups, 510 keeps group 3 (88
    // and 85) and 511 keeps group 4 (80). The fourth case names the 88 in its list, which leaves
    // the 85.
    const Case cases[] = {
        {"max=2&type=0&list=", {two[0], three}}, // more follow: at most 2
        {"max=5&type=0&list=", {two[0], three, two[1], two[2]}},
        {"max=5&type=510&list=", {three, two[1]}}, // midfielders (group 3)
        {"max=5&type=510&list=" + std::to_string(three), {two[1]}},
        {"max=5&type=511&list=", {two[2]}},
    };
    for (const Case& c : cases) {
        const std::string reply = sqCall("GuiGetTopPlayers?team=1&" + c.arguments);
        EXPECT_EQ(replyValue(reply, "numColumns"), "31");
        EXPECT_EQ(ids(reply), c.expected) << c.arguments;
        // Each row: the club, its badge and the buying price.
        for (size_t r = 0; r < c.expected.size(); ++r) {
            const std::string e = std::to_string(r);
            const int club = std::stoi(replyValue(reply, "cellid_" + e + "_1"));
            EXPECT_EQ(replyValue(reply, "cellid_" + e + "_2"),
                      std::to_string(GUI::getTeamAssetId(club)));
            // The price is expected from the player's own overall in the game database, not from
            // the rating written in the story row, which serves for the order of the list.
            const Player p = squad(club).at(c.expected[r]);
            EXPECT_FLOAT_EQ(
                std::stof(replyValue(reply, "cellid_" + e + "_6")),
                TRANSFER_getBuyingPrice(p.overall, p.age, GUI_getPositionClass(p.preferred)));
            EXPECT_EQ(replyValue(reply, "image_" + e + "_1"), "?") << "no icons";
        }
    }
}

} // namespace squad_table_test
