// The transfer screens' natives over a story of the generated world: the checks and their wording,
// the deal lists they read, prices, the event's targets and objectives and a confirmed transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_engine.h"
#include "career/transfer/transfer_lists.h"
#include "career/transfer/transfer_market.h"
#include "frontend/native_table.h"
#include "frontend/natives/transfer_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/maths.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"

namespace transfer_natives_test {

using frontend_test::replyValue;

// The reply is copied into a std::string before the temporary returned by the native is destroyed,
// so callers can keep it and compare it later.
std::string trCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// A localized text as a reply carries it.
std::string replyText(SYSTEM::STRING text) {
    // The escaping works on this function's own copy. Expected texts must go through it because
    // the natives escape their values; a raw text holding an escaped character would not match.
    EscapeResultValue(text);
    return text.c_str();
}

// The plain, unescaped name, for searching inside a description.
std::string nameOf(int player) {
    return GAMEDB_getPlayerName(player).c_str();
}

// Each test starts from a new story with club 21 as the user's club, transfer event 30 current and
// a fixed random seed, so draws and prices repeat from run to run.
class TransferNatives : public frontend_test::WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_TRUE(STORY_startNewWithStamp(13, 21, 0));
        // Clears the offers so that a price kept by an earlier test cannot answer for this one.
        TRANSFER_resetOffers();
        TRANSFER_setCurrentEvent(30);
        RAND_seed(123);
    }
    // The story goes first, while the world it was started over is still there.
    void TearDown() override {
        STORY_resetStory();
        WorldTest::TearDown();
    }
    // Returns player ids in the order the query gives them, unsorted. The query is released once
    // executed and the result set after the last row is read; both are released by hand. Callers
    // index with at(), so a squad that is too short throws instead of reading past the end.
    static std::vector<int> squad(int team) {
        std::vector<int> ids;
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", team));
        DB::ResultSet* rs = q.execute();
        q.release();
        for (int i = 0; i < rs->count(); ++i)
            ids.push_back(rs->row(i).getInt("playerid"));
        rs->release();
        return ids;
    }
    // The minimum applies to what is left after the deal: 22 players less one is 21, which fails a
    // minimum of 22 and passes one of 18.
    static void setMinimum(int n) {
        SettingsDatabase::Instance().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", n);
    }
};

// Sends the same request 2000 times and counts the answers, since the rival's refusal is drawn
// anew on each call. The tolerance of 0.015 accepts roughly 1890 to 1950 refusals, a little over
// three standard deviations either way.
TEST_F(TransferNatives, TheRivalRefusesNinetySixPurchasesInAHundred) {
    setMinimum(10);
    const int rival = GAMEDB_getTeamOpponentValue(21);
    const int player = squad(rival).at(4);
    const std::string request = "GuiIsPlayerAvailableToBuy?p=" + std::to_string(player) +
                                "&t=" + std::to_string(rival) + "&s=0&c=0&l=";
    const int draws = 2000;
    int refused = 0, other = 0;
    std::string refusal;
    for (int i = 0; i < draws; ++i) {
        const std::string reply = trCall(request);
        const std::string code = replyValue(reply, "availability");
        // Code 1 is the rival's refusal. Codes 0 and 2 are accepted as the remaining outcomes, and
        // anything else is counted so the test can demand that it never came up.
        if (code == "1") {
            ++refused;
            // One refusal is enough for the wording checks after the loop, so the latest simply
            // replaces the one before.
            refusal = reply;
        } else if (code != "0" && code != "2") {
            ++other;
        }
    }
    EXPECT_NEAR(double(refused) / draws, 0.96, 0.015);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(replyValue(refusal, "title"), replyText(LANG_getManager()->getText(11068)));
    EXPECT_EQ(replyValue(refusal, "desc"),
              replyText(LANG_formatTextWithString(11070, GAMEDB_getPlayerName(player))));
}

// Runs the squad check in two stages: first the size rule at the default minimum, then, with the
// minimum lowered so that size no longer decides, the goalkeeper rule.
TEST_F(TransferNatives, SquadChecksOfAClubAtTheMinimum) {
    // A story club without its three reserves has 22 players: any one leaving breaks the
    // default minimum of 22.
    {
        std::vector<int> all = squad(24);
        ASSERT_EQ(all.size(), 25u);
        // Sorting makes the three players removed the ones with the highest ids, whatever order
        // the query returned.
        std::sort(all.begin(), all.end());
        for (size_t i = 22; i < all.size(); ++i) {
            DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
            // Only the links to the club are deleted; the players' own rows stay.
            q.where(DB::And(DB::FieldEquals("teamid", 24), DB::FieldEquals("playerid", all[i])))
                .deleteRows();
            q.release();
        }
    }
    const std::vector<int> players = squad(24);
    ASSERT_EQ(players.size(), 22u);
    // First, sixth and last player: the size rule must not depend on who leaves.
    for (int p : {players[0], players[5], players[21]}) {
        const std::string reply =
            trCall("GuiIsSquadValidAfterTransfer?p=" + std::to_string(p) + "&t=24&x=0&c=0&l=");
        EXPECT_EQ(replyValue(reply, "availability"), "6") << p;
        EXPECT_EQ(replyValue(reply, "title"), "") << p;
    }
    // With a lower minimum: one goalkeeper may go, not both in one deal.
    setMinimum(18);
    std::vector<int> keepers;
    for (int p : players) {
        DB::Query q = GAMEDB_getInterface()->table("players");
        q.where(DB::FieldEquals("playerid", p));
        DB::ResultSet* rs = q.execute();
        q.release();
        // Position 0 is the goalkeeper's. Each player has to be looked up because the link table
        // is read here only for ids.
        if (rs->row(0).getInt("preferredposition1") == 0) keepers.push_back(p);
        rs->release();
    }
    // The deal below has to take every goalkeeper the club has, so exactly two are required.
    ASSERT_EQ(keepers.size(), 2u);
    struct Case {
        std::string request, availability;
    };
    const std::string k0 = std::to_string(keepers[0]), k1 = std::to_string(keepers[1]);
    // Player p leaves together with the c players listed in l. The first case leaves 21 of 22,
    // above the minimum of 18, and passes. The second leaves 20, still enough, so its answer 8
    // comes from the missing goalkeepers and not from the size rule, which answers 6.
    const Case cases[] = {
        {"GuiIsSquadValidAfterTransfer?p=" + std::to_string(players[3]) + "&t=24&x=0&c=0&l=", "0"},
        {"GuiIsSquadValidAfterTransfer?p=" + k0 + "&t=24&x=0&c=1&l=" + k1, "8"},
        // The user's club is never refused.
        {"GuiIsSquadValidAfterTransfer?p=" + std::to_string(squad(21).at(0)) + "&t=21&x=0&c=0&l=",
         "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replyValue(trCall(c.request), "availability"), c.availability) << c.request;
}

// Confirms a sale from club 21 to club 25, then asks about the same player from both sides:
// selling him again and buying him back have separate refusal codes.
TEST_F(TransferNatives, ASoldPlayerAnswersFiveNamingHim) {
    const int player = squad(21).at(6);
    const std::string p = std::to_string(player);
    trCall("GuiTRConfirmTransfer?p=" + p + "&f=21&t=25&v=4.5&o=501");
    EXPECT_TRUE(TRANSFER_isPlayerTransferred(player));
    const std::string reply = trCall("GuiIsPlayerAvailableToSell?p=" + p + "&x=0&c=0&l=");
    EXPECT_EQ(replyValue(reply, "availability"), "5");
    EXPECT_EQ(replyValue(reply, "title"), replyText(LANG_getManager()->getText(11254)));
    const std::string desc = replyValue(reply, "desc");
    EXPECT_EQ(desc, replyText(LANG_formatTextWithString(11255, GAMEDB_getPlayerName(player))));
    // The expected text is built with the same formatter, so equality alone would also hold if
    // both left the name out. This proves the name is really there.
    EXPECT_NE(desc.find(nameOf(player)), std::string::npos) << desc;
    // Buying him back answers 4.
    EXPECT_EQ(
        replyValue(trCall("GuiIsPlayerAvailableToBuy?p=" + p + "&t=25&s=0&c=0&l="), "availability"),
        "4");
}

// Follows the remaining budget through a purchase, a sale, a deal between other clubs and a change
// of event. Sums are held in whole tenths so that they compare exactly.
TEST_F(TransferNatives, TheBudgetLeftCountsThisEventsPurchasesAndSales) {
    float budget = 0.0f;
    TRANSFER_getEventTargets(nullptr, &budget);
    // Rounding is needed, not truncation: 2.3 stored as a float is slightly below 2.3, and ten
    // times that would be cut to 22.
    const long start = std::lround(double(budget) * 10.0);
    auto leftTenths = [] {
        const std::string reply = trCall("GuiGetTransferBudgetLeft");
        EXPECT_EQ(replyValue(reply, "budgetLeftStr").find('?'), std::string::npos) << reply;
        // std::stod throws when the value is not a number, so a reply without a budget fails the
        // test here.
        return std::lround(std::stod(replyValue(reply, "budgetLeft")) * 10.0);
    };
    EXPECT_EQ(leftTenths(), start);
    // A purchase and a sale of the event: fees in tenths, a fee like 2.3 not shortened to 2.2. The
    // purchase lifts the club's rating band, and with it the budget the engine would reckon now:
    // the window keeps the budget it opened with.
    trCall("GuiTRConfirmTransfer?p=" + std::to_string(squad(25).at(3)) + "&f=25&t=21&v=2.3&o=0");
    trCall("GuiTRConfirmTransfer?p=" + std::to_string(squad(21).at(5)) + "&f=21&t=23&v=1.1&o=0");
    // The purchase at 2.3 takes 23 tenths and the sale at 1.1 gives back 11, so 1.2 less than at
    // the start is left.
    EXPECT_EQ(leftTenths(), start - 23 + 11);
    // Deals between other clubs and those of another transfer event do not touch this budget.
    trCall("GuiTRConfirmTransfer?p=" + std::to_string(squad(23).at(4)) + "&f=23&t=25&v=5.0&o=0");
    EXPECT_EQ(leftTenths(), start - 23 + 11);
    TRANSFER_setCurrentEvent(60);
    float later = 0.0f;
    TRANSFER_getEventTargets(nullptr, &later);
    // Nothing has been dealt in event 60 yet, so its whole budget must remain.
    EXPECT_EQ(leftTenths(), std::lround(double(later) * 10.0));
}

TEST_F(TransferNatives, APossiblePurchaseAnswersZeroWithTheTransferTitle) {
    // The world's settings as they stand: a story club sells one of its 25 players.
    const std::string reply = trCall(
        "GuiIsPlayerAvailableToBuy?p=" + std::to_string(squad(25).at(3)) + "&t=25&s=0&c=0&l=");
    EXPECT_EQ(replyValue(reply, "availability"), "0");
    // The rival's refusal carries this same title, so only the availability code tells the two
    // apart.
    EXPECT_EQ(replyValue(reply, "title"), replyText(LANG_getManager()->getText(11068)));
    EXPECT_EQ(replyValue(reply, "desc"), "");
}

// Tries list lengths on both sides of each native's limit, and counts that disagree with the list.
// The squad check takes 6 players and refuses 7; the selling check takes 9 and refuses 10.
TEST_F(TransferNatives, DealListsAreBoundedByTheirChecks) {
    setMinimum(1);
    const std::vector<int> players = squad(25);
    // Joins n ids with commas, starting at the second player, because the first is already the
    // request's p and must not appear twice.
    auto list = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += (i ? "," : "") + std::to_string(players.at(i + 1));
        return out;
    };
    const std::string p = std::to_string(players[0]);
    struct Case {
        std::string native;
        // The count goes out as c and the items as l; they are separate so that a case can make
        // them disagree.
        int count, items;
        bool answers;
    };
    const Case cases[] = {
        {"GuiIsSquadValidAfterTransfer?p=" + p + "&t=25&x=0", 6, 6, true},
        {"GuiIsSquadValidAfterTransfer?p=" + p + "&t=25&x=0", 7, 7, false},
        {"GuiIsPlayerAvailableToBuy?p=" + p + "&t=25&s=0", 7, 9, false},
        {"GuiIsPlayerAvailableToSell?p=" + p + "&x=0", 9, 9, true},
        {"GuiIsPlayerAvailableToSell?p=" + p + "&x=0", 10, 10, false},
        {"GuiIsSquadValidAfterTransfer?p=" + p + "&t=25&x=0", 3, 2, false}, // count beyond list
        {"GuiIsSquadValidAfterTransfer?p=" + p + "&t=25&x=0", -1, 2, false},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so an alert raised by one cannot count for the next.
        platform_test::AlertCapture alerts;
        const std::string reply =
            trCall(c.native + "&c=" + std::to_string(c.count) + "&l=" + list(c.items));
        // Any value but "?" counts as an answer; which verdict it is does not matter here.
        EXPECT_EQ(replyValue(reply, "availability") != "?", c.answers) << c.native << reply;
        EXPECT_EQ(alerts.saw("do not fit"), !c.answers) << c.native;
    }
}

TEST_F(TransferNatives, PricesTargetsAndObjectives) {
    const std::string buying = trCall("GuiGetPlayerBuyingValue?v=90&a=31&c=3");
    EXPECT_EQ(replyValue(buying, "strValue"), "11.7");
    const std::string selling = trCall("GuiGetPlayerSellingValue?v=80&a=25&c=2");
    EXPECT_EQ(replyValue(selling, "strValue"), "5.8");
    // An offer to a club keeps its price.
    const std::string byId =
        "GuiGetPlayerSellingValueByPlayerId?p=" + std::to_string(squad(21).at(2)) + "&t=23";
    // No figure is expected, only that ten further requests repeat the first price.
    const std::string first = trCall(byId);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(trCall(byId), first);

    const std::string event = trCall("GuiGetTransferEvent");
    EXPECT_EQ(replyValue(event, "skillTarget"), "240");
    float budget = 0.0f;
    TRANSFER_getEventTargets(nullptr, &budget);
    EXPECT_NE(replyValue(event, "budgetStr"), "?");
    EXPECT_GT(budget, 9.9f);

    const std::string objectives = trCall("GuiGetTransferObjectives");
    EXPECT_EQ(replyValue(objectives, "numObjectives"), "2");
    EXPECT_EQ(replyValue(objectives, "types0"), "508");
    EXPECT_EQ(replyValue(objectives, "types1"), "501");
    EXPECT_EQ(replyValue(objectives, "playerIdToSells0"), "0");
    EXPECT_EQ(replyValue(objectives, "descs1"), replyText(LANG_getManager()->getText(12601)));
    // An event without objectives reports a count of zero and sends no numbered entries, so types0
    // reads as "?".
    TRANSFER_setCurrentEvent(41);
    const std::string none = trCall("GuiGetTransferObjectives");
    EXPECT_EQ(replyValue(none, "numObjectives"), "0");
    EXPECT_EQ(replyValue(none, "types0"), "?");

    // The event comes from the request: 30 is recognised although 41 is now the current one.
    EXPECT_EQ(trCall("GuiParamIsTransferMarketEvent?e=30"), "1");
    EXPECT_EQ(trCall("GuiParamIsTransferMarketEvent?e=40"), "0");
}

TEST_F(TransferNatives, TheBuyerOfASoldPlayerIsNamedAndAFailedConfirmationIsSaid) {
    const int player = squad(21).at(3);
    const std::string reply = trCall("GuiGetTeamToBuyPlayer?p=" + std::to_string(player));
    const int team = std::stoi(replyValue(reply, "id"));
    EXPECT_GT(team, 0);
    EXPECT_NE(team, 21);
    EXPECT_EQ(replyValue(reply, "name"), replyText(LANG_getTeamName(team)));

    platform_test::AlertCapture alerts;
    // The player belongs to club 21, but the request names 26 as the seller. It must raise an
    // alert and leave him unmarked as transferred.
    trCall("GuiTRConfirmTransfer?p=" + std::to_string(player) + "&f=26&t=21&v=4.5&o=508");
    EXPECT_TRUE(alerts.saw("was not transferred")) << "he is not a player of club 26";
    EXPECT_FALSE(TRANSFER_isPlayerTransferred(player));
}

} // namespace transfer_natives_test
