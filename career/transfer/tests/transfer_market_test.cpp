// The transfer market over the generated world: prices, refusals, squad checks, buyers, the
// recording of a transfer and its undo.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_market.h"
#include "career/transfer/tests/transfer_test_support.h"
#include "gamedb/record_helpers.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace {

using namespace transfer_test;
using story_test::StderrCapture;

// These tests check the transfer market from the price formula up to the undo. The price tests
// need only the settings, while the others start a generated story with startAt, which clears the
// offers and sets the current event. That event selects the budget, the refusal values and the
// block a transfer is filed under. A transfer passes the buying or selling checks, is recorded,
// moves the player's club link and can then be listed or undone. Many tests lower the minimum
// squad size in the settings, so that the size check does not answer before the rule they are
// after.
class TransferMarket : public story_test::StoryWorld {
  protected:
    void startAt(int event, int userTeam = 21) {
        startStory(userTeam);
        TRANSFER_resetOffers();
        TRANSFER_setCurrentEvent(event);
    }
    static SettingsDatabase& settings() { return SettingsDatabase::Instance(); }
};

TEST(TransferPrices, FollowRatingClassAndAgeRoundedToOneDecimal) {
    // The reset has to come before the defaults, because these are written only while the settings
    // section is absent.
    SettingsDatabase::Instance().ResetForTests();
    TRANSFER_registerDefaults();
    struct Case {
        int overall, age, playerClass;
        float buying, selling; // selling to no particular club
    };
    // Rounding happens once, on the finished price. The row {74, 29, 2} shows it: 74 x 0.045 =
    // 3.33 gives 3.3 for buying, and 3.33 x 0.8 = 2.664 gives 2.7 for selling, whereas 0.8 of the
    // rounded 3.3 would give 2.6.
    const Case cases[] = {
        {80, 25, 2, 7.2f, 5.8f},  // 80 x 90000 x 1.0 = 7.2; selling x 0.8 = 5.76
        {90, 31, 3, 11.7f, 9.3f}, // x 1.2 x 1.5 (85 and more) x 0.8 (30 and older) = 11.664
        {75, 29, 2, 6.8f, 5.4f},  // 6.75 rounds up
        {74, 29, 2, 3.3f, 2.7f},  // 74 and less: half the rate per point
        {75, 31, 2, 5.4f, 4.3f},  // 31 costs 0.8 of 29
        {80, 25, 0, 5.8f, 4.6f},  // goalkeepers and defenders 0.8
        {80, 25, 1, 5.8f, 4.6f},  {85, 20, 2, 11.5f, 9.2f}, // 85 x 0.09 x 1.5 = 11.475
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(TRANSFER_getBuyingPrice(c.overall, c.age, c.playerClass), c.buying, 1e-4)
            << c.overall << " " << c.age << " " << c.playerClass;
        // A club of -1 leaves out the random club factor, so the selling price can be compared
        // with a fixed number.
        EXPECT_NEAR(TRANSFER_getSellingPrice(c.overall, c.age, c.playerClass, -1), c.selling, 1e-4)
            << c.overall << " " << c.age << " " << c.playerClass;
    }
    // A half is rounded up; 2.25 has an exact binary value, so this really tests the tie.
    EXPECT_NEAR(MATH_roundDecimals(2.25f, 1), 2.3f, 2e-5);
    EXPECT_NEAR(MATH_roundDecimals(2.24f, 1), 2.2f, 2e-5);
}

TEST(TransferPrices, DefaultsAreWrittenOnlyWhenTheSectionIsAbsent) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.ResetForTests();
    TRANSFER_registerDefaults();
    EXPECT_EQ(s.GetInt("TRANSFER/BUDGET_EVENT_283"), 15000000);
    EXPECT_FLOAT_EQ(TRANSFER_getAgeFactor(30), 0.8f);
    EXPECT_FLOAT_EQ(TRANSFER_getAgeFactor(29), 1.0f);
    EXPECT_FLOAT_EQ(TRANSFER_getAgeFactor(15), 1.0f);

    // A settings file that sets the section's first key keeps every other key unset.
    s.ResetForTests();
    // This key alone makes the section count as present, so registerDefaults adds nothing. Its
    // value 0 is also the rate that is not positive, which the selling price below has to replace.
    s.SetInt("TRANSFER/SELLING_SKILL_VALUE", 0);
    TRANSFER_registerDefaults();
    EXPECT_FALSE(s.Exists("TRANSFER/AGE_NUM_SLOTS"));
    EXPECT_FLOAT_EQ(TRANSFER_getAgeFactor(35), 1.0f) << "no age slots";
    // A rate that is not positive is 90000; a missing buying rate too.
    EXPECT_NEAR(TRANSFER_getSellingPrice(80, 35, 2, -1), 5.8f, 1e-4);
    EXPECT_NEAR(TRANSFER_getBuyingPrice(80, 35, 2), 7.2f, 1e-4);
}

TEST(TransferPrices, ClubFactorStaysInItsBandOverManyDraws) {
    // A fixed seed makes the run repeatable, so the check that all ten values turn up cannot fail
    // by chance from one run to the next.
    RAND_seed(127);
    std::set<int> seen9;
    for (int i = 0; i < 400; ++i) {
        // Band 9 gives the hundredths from 0.90 to 0.99. The limits lie half a hundredth outside
        // them, to allow for float error.
        const float f9 = TRANSFER_getClubPriceFactor(9);
        ASSERT_GE(f9, 0.895f);
        ASSERT_LE(f9, 0.995f);
        // Adding 0.5 before the cut turns a value such as 0.8999999 into 90 and not 89, so that
        // each hundredth is counted under one number.
        seen9.insert(int(f9 * 100.0f + 0.5f));
        const float low = TRANSFER_getClubPriceFactor(2); // clamped to band 5
        ASSERT_GE(low, 0.495f);
        ASSERT_LE(low, 0.595f);
        const float high = TRANSFER_getClubPriceFactor(10); // clamped to band 9
        ASSERT_GE(high, 0.895f);
    }
    EXPECT_EQ(seen9.size(), 10u) << "every hundredth of the band is drawn";
}

TEST_F(TransferMarket, AnOfferKeepsItsPriceForTheEvent) {
    startAt(30);
    const Link player = links(23).at(1);
    // The first request draws the club factor and the later ones must return the price made from
    // it. A new draw on each call would charge the user something other than what the screen
    // showed.
    const float shown = TRANSFER_getPlayerValue(player.player, true, 22);
    for (int i = 0; i < 20; ++i)
        ASSERT_FLOAT_EQ(TRANSFER_getPlayerValue(player.player, true, 22), shown)
            << "the price charged is the price shown";
    const float noClub = TRANSFER_getPlayerValue(player.player, true, -1);
    EXPECT_LE(shown, noClub) << "a club factor is below 1";
    EXPECT_GT(shown, 0.0f);
}

TEST_F(TransferMarket, EventTargetsWeighTheBudgetByTheClub) {
    startAt(30);
    // The factor depends on the club's rating band and scales the event's budget. A club of band 9
    // with the factor 0.8 gets 8.0 of the 10.0 million of event 30.
    const float factor = TRANSFER_getBudgetFactor(21);
    struct Case {
        int event, skill;
        float millions;
    };
    const Case cases[] = {
        {30, 240, 10.0f}, {63, 160, 10.0f}, {100, 165, 15.0f}, {283, 150, 15.0f}, {41, 0, 0.0f}};
    for (const Case& c : cases) {
        TRANSFER_setCurrentEvent(c.event);
        // Event 41 has no targets and must write zeros; the start values of -1 would show an
        // output that was left untouched.
        int skill = -1;
        float budget = -1.0f;
        TRANSFER_getEventTargets(&skill, &budget);
        EXPECT_EQ(skill, c.skill) << c.event;
        EXPECT_NEAR(budget, MATH_roundDecimals(c.millions * factor, 1), 1e-4) << c.event;
    }
    const int band = GAMEDB_getTeamRatingBand(21);
    // The better the club, the smaller its budget: 2.0 below band 6, down to 0.6 above band 9.
    EXPECT_FLOAT_EQ(factor, band < 6    ? 2.0f
                            : band <= 7 ? 1.5f
                            : band == 8 ? 1.0f
                            : band == 9 ? 0.8f
                                        : 0.6f);
}

TEST_F(TransferMarket, RefusalValueFollowsSkillAndTheTournamentOfEvent90) {
    startAt(30);
    // At event 30 the value jumps between a skill of 80 and one of 81, so both sides of the limit
    // are tested.
    EXPECT_EQ(TRANSFER_getRefusalChance(81), 70);
    EXPECT_EQ(TRANSFER_getRefusalChance(80), 5);
    TRANSFER_setCurrentEvent(100);
    EXPECT_EQ(TRANSFER_getRefusalChance(81), 60) << "event 90 not played: the losing values";
    playEvent(90, 21, 2, 1);
    EXPECT_EQ(TRANSFER_getRefusalChance(81), 20);
    EXPECT_EQ(TRANSFER_getRefusalChance(50), 0);
    // Playing the event again adds a second row for it. The result can then no longer be read from
    // a single row, and event 90 counts as not won, as if it had not been played.
    playEvent(90, 21, 2, 1);
    EXPECT_EQ(TRANSFER_getRefusalChance(81), 60) << "two rows of event 90";
}

TEST_F(TransferMarket, RivalRefusesNinetySixInAHundredAndAHappyValueOfZeroNeverRefuses) {
    startAt(100);
    playEvent(90, 21, 1, 0); // won: a skill of 50 has the happy value 0
    // With a minimum of 10 the squad size cannot be the reason for a refusal, so the result is
    // either OK or the refusal being measured.
    settings().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", 10);
    const int rival = GAMEDB_getTeamOpponentValue(21);
    ASSERT_NE(rival, 0);
    const int fromRival = links(rival).at(3).player;
    const int fromOther = links(25).at(3).player;
    RAND_seed(4242);
    int rivalRefusals = 0, playerRefusals = 0;
    // With 3000 draws the standard deviation of the measured share is about 0.004 at 0.96 and
    // 0.007 at 0.20. The tolerances of 0.015 and 0.03 are about four times that.
    const int draws = 3000;
    for (int i = 0; i < draws; ++i) {
        const int ids1[1] = {fromRival};
        const int r = TRANSFER_checkBuy(fromRival, rival, 50, 1, ids1);
        ASSERT_TRUE(r == TRANSFER_OK || r == TRANSFER_RIVAL_REFUSES) << r;
        rivalRefusals += r == TRANSFER_RIVAL_REFUSES;
        const int ids2[1] = {fromOther};
        // Club 25 is not the rival, so this purchase gets as far as the player's own decision, and
        // with the happy value 0 he must accept each time.
        playerRefusals += TRANSFER_checkBuy(fromOther, 25, 50, 1, ids2) == TRANSFER_PLAYER_REFUSES;
    }
    EXPECT_NEAR(double(rivalRefusals) / draws, 0.96, 0.015);
    EXPECT_EQ(playerRefusals, 0);
    // A high skill refuses 20 in 100 after a won tournament.
    int refused = 0;
    for (int i = 0; i < draws; ++i) {
        const int ids[1] = {fromOther};
        refused += TRANSFER_checkBuy(fromOther, 25, 90, 1, ids) == TRANSFER_PLAYER_REFUSES;
    }
    EXPECT_NEAR(double(refused) / draws, 0.20, 0.03);
}

// The player refuses when the draw r is at most his happy value h (the draws 0 to 70 refuse at
// h = 70), except that h = 0 never refuses. Each case sets h from the draw the check will make.
TEST_F(TransferMarket, APlayerRefusesWhenTheDrawIsAtMostHisHappyValue) {
    startAt(30);
    settings().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", 10);
    // One block that starts at skill 0 covers every skill from 0 up, so the skill of 50 used below
    // takes its happy value from block 0, the value each case sets.
    settings().SetInt("TRANSFER/BEFORE_EVENT10_NUM_HAPPY_BLOCKS", 1);
    settings().SetInt("TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_SKILL_0", 0);
    const int player = links(25).at(3).player;
    const int ids[1] = {player};
    const struct {
        const char* what;
        int wantedDraw; // -1: any draw
        int hOverDraw;  // h = r + this
        int expected;
    } cases[] = {
        {"r = h", -1, 0, TRANSFER_PLAYER_REFUSES}, {"r = h = 70", 70, 0, TRANSFER_PLAYER_REFUSES},
        {"r = h + 1", -1, -1, TRANSFER_OK},        {"r = h - 1", -1, 1, TRANSFER_PLAYER_REFUSES},
        {"r = h = 0", 0, 0, TRANSFER_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The seed whose first draw is the one wanted (the check makes no other draw first).
        uint32_t seed = 1;
        int r = 0;
        for (;; ++seed) {
            RAND_seed(seed);
            // This must be the same expression as in the check, the next random number modulo 100;
            // otherwise the seed found here would not stand for the draw made there.
            r = int(RAND_next() % 100);
            // Free draws stay within 1 to 98, so that h = r - 1 and h = r + 1 remain between 0 and
            // 99. A draw of 0 has its own case, because h = 0 is the exception to the rule.
            if ((c.wantedDraw < 0 && r >= 1 && r <= 98) || r == c.wantedDraw) break;
        }
        settings().SetInt("TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_0", r + c.hOverDraw);
        // The search has already used up the first number of this seed. Seeding again makes the
        // check draw the same r.
        RAND_seed(seed);
        EXPECT_EQ(TRANSFER_checkBuy(player, 25, 50, 1, ids), c.expected) << "r " << r;
    }
}

TEST_F(TransferMarket, SquadChecksGuardSizeKeepersAndOutfieldOfOtherClubsOnly) {
    startAt(30);
    const int club = 24;
    std::vector<int> keepers, outfield;
    for (const Link& l : links(club))
        (l.preferred == 0 ? keepers : outfield).push_back(l.player);
    // The cases take two goalkeepers by index and cut the outfield list down to 17 or 18 players,
    // so the club needs at least this many for them to mean anything.
    ASSERT_GE(keepers.size(), 2u);
    ASSERT_GE(outfield.size(), 19u);
    const int size = int(keepers.size() + outfield.size());
    struct Case {
        const char* what;
        int minimum;
        std::vector<int> leaving;
        int expected;
    };
    // The order of the checks is squad size, then goalkeepers, then outfield players, and the
    // first failure is returned. A minimum of 1 takes the size check out of the way. To leave 17
    // outfield players, the case sends away all but 17: with 22 of them, five go.
    const std::vector<Case> cases = {
        {"one outfield player within the minimum", size - 1, {outfield[0]}, TRANSFER_OK},
        {"left with one below the minimum", size, {outfield[0]}, TRANSFER_SQUAD_TOO_SMALL},
        {"size comes before goalkeepers", size, {keepers[0], keepers[1]}, TRANSFER_SQUAD_TOO_SMALL},
        {"fewer than 2 goalkeepers",
         1,
         {keepers[0]},
         int(keepers.size()) - 1 < 2 ? TRANSFER_TOO_FEW_KEEPERS : TRANSFER_OK},
        {"goalkeepers before outfield",
         1,
         {keepers[0], keepers[1], outfield[0], outfield[1], outfield[2]},
         TRANSFER_TOO_FEW_KEEPERS},
        {"fewer than 18 outfield", 1,
         std::vector<int>(outfield.begin(), outfield.begin() + (int(outfield.size()) - 17)),
         TRANSFER_TOO_FEW_OUTFIELD},
        {"exactly 18 outfield", 1,
         std::vector<int>(outfield.begin(), outfield.begin() + (int(outfield.size()) - 18)),
         TRANSFER_OK},
        {"a player of another club counts for nothing",
         size,
         {links(25).at(2).player},
         TRANSFER_OK},
    };
    for (const Case& c : cases) {
        settings().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", c.minimum);
        EXPECT_EQ(TRANSFER_checkSquadAfterTransfer(club, int(c.leaving.size()), c.leaving.data()),
                  c.expected)
            << c.what;
    }
    // The user's club is never refused, whatever leaves.
    settings().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", 99);
    std::vector<int> own;
    for (const Link& l : links(21))
        own.push_back(l.player);
    // The whole squad leaves and the minimum is 99, yet the answer is OK, because the limits
    // protect the other clubs and not the user's own.
    EXPECT_EQ(TRANSFER_checkSquadAfterTransfer(21, int(own.size()), own.data()), TRANSFER_OK);
    EXPECT_EQ(TRANSFER_checkSell(own[0], 24, int(own.size()), own.data()), TRANSFER_OK);
}

TEST_F(TransferMarket, AStoryClubSellsOnePlayerAndAClubOfTheMinimumSizeNone) {
    startAt(30);
    // The world's story clubs keep 25 players, three of them goalkeepers: with the default
    // minimum of 22 each can sell a player of either kind.
    std::vector<int> keepers, outfield;
    for (const Link& l : links(26))
        (l.preferred == 0 ? keepers : outfield).push_back(l.player);
    ASSERT_EQ(keepers.size() + outfield.size(), 25u);
    for (int p : {keepers.at(0), outfield.at(0)}) {
        const int ids[1] = {p};
        EXPECT_EQ(TRANSFER_checkSquadAfterTransfer(26, 1, ids), TRANSFER_OK) << p;
    }
    // The club is now down to the minimum of 22, so the loss of any one player leaves 21 and must
    // be refused, whatever his position.
    dropReserves(26);
    for (const Link& l : links(26)) {
        const int ids[1] = {l.player};
        EXPECT_EQ(TRANSFER_checkSquadAfterTransfer(26, 1, ids), TRANSFER_SQUAD_TOO_SMALL)
            << l.player << ": 21 would remain";
    }
}

TEST_F(TransferMarket, RecordMovesThePlayerFilesTheTransferAndListsIt) {
    startAt(33);
    const std::vector<Link> own = links(21);
    const Link sold = own.at(2);
    // Event 33 belongs to the block of event 30, and the transfer is filed under the block's
    // number. That is why the row has 30 and why asking for event 37 below finds the same sale.
    ASSERT_TRUE(TRANSFER_record(sold.player, 21, 24, 5.5f, 501));
    EXPECT_EQ(teamOf(sold.player), 24);
    const Stored s = stored(sold.player);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.eventId, 30) << "filed under the block";
    EXPECT_EQ(s.oldTeam, 21);
    EXPECT_EQ(s.newTeam, 24);
    EXPECT_EQ(s.position, 2) << "class of objective 501";
    EXPECT_EQ(s.integer, 5);
    EXPECT_EQ(s.fraction, 5);
    EXPECT_TRUE(TRANSFER_isPlayerTransferred(sold.player));
    // No leaving players are passed to either check, so the refusal comes from the transfer on
    // file. One filed transfer blocks both a second sale and a purchase in the same story.
    EXPECT_EQ(TRANSFER_checkSell(sold.player, 24, 0, nullptr), TRANSFER_ALREADY_SOLD);
    EXPECT_EQ(TRANSFER_checkBuy(sold.player, 24, 50, 0, nullptr), TRANSFER_ALREADY_BOUGHT);

    // A fee that arrives as 2.2999... keeps its tenths.
    const Link bought = links(25).at(4);
    ASSERT_TRUE(TRANSFER_record(bought.player, 25, 21, 2.3f, 0));
    EXPECT_EQ(stored(bought.player).integer, 2);
    // Simply cutting 2.3f, which is slightly less than 2.3, would store 2 tenths; the fee has to
    // be rounded before it is split.
    EXPECT_EQ(stored(bought.player).fraction, 3);

    std::vector<TransferRecord> soldList, boughtList;
    TRANSFER_getEventTransfers(37, TRANSFER_SOLD, &soldList);
    TRANSFER_getEventTransfers(30, TRANSFER_BOUGHT, &boughtList);
    ASSERT_EQ(soldList.size(), 1u);
    EXPECT_EQ(soldList[0].playerId, sold.player);
    EXPECT_EQ(soldList[0].playerClass, TRANSFER_getPositionClass(sold.preferred));
    EXPECT_EQ(soldList[0].side, TRANSFER_SOLD);
    ASSERT_EQ(boughtList.size(), 1u);
    EXPECT_EQ(boughtList[0].oldTeamId, 25);
    // The vector still holds the sale found above, and the same sale is added again, which makes
    // 2. A caller that wants a fresh list has to clear it first.
    TRANSFER_getEventTransfers(30, TRANSFER_SOLD, &soldList);
    EXPECT_EQ(soldList.size(), 2u) << "appended after the entries held";
    std::vector<TransferRecord> byClass;
    // The class here is the stored one, the class of the objective: 2 for the defender sold under
    // 501, not the player class that the record has.
    TRANSFER_getEventTransfersByPosition(30, TRANSFER_SOLD, 2, &byClass);
    EXPECT_EQ(byClass.size(), 1u);
    // Unlike the plain list, the list by position replaces what the vector held: the one entry
    // from the call above is gone.
    TRANSFER_getEventTransfersByPosition(30, TRANSFER_SOLD, 3, &byClass);
    EXPECT_TRUE(byClass.empty());
    TRANSFER_getEventTransfers(40, TRANSFER_SOLD, &byClass);
    EXPECT_TRUE(byClass.empty());
}

TEST_F(TransferMarket, AFailedTransferIsNotRecorded) {
    startAt(30);
    const int player = links(23).at(0).player;
    struct Case {
        const char* what;
        int from, to;
        float price;
    };
    // Each case breaks a single rule for a player who belongs to club 23, so a failure points to
    // the rule that was not applied.
    const Case cases[] = {
        {"not a player of the selling club", 24, 21, 5.0f},
        {"a negative price", 23, 21, -1.0f},
        {"a price beyond what is stored", 23, 21, 5000.0f},
        {"to his own club", 23, 23, 5.0f},
    };
    for (const Case& c : cases) {
        // A new capture for each case makes sure that the message was written by this call and not
        // by an earlier one.
        StderrCapture said;
        EXPECT_FALSE(TRANSFER_record(player, c.from, c.to, c.price, 508)) << c.what;
        EXPECT_NE(said.text().find("transfer:"), std::string::npos) << c.what;
        EXPECT_FALSE(TRANSFER_isPlayerTransferred(player)) << c.what;
        // The checks must come before the link is moved. A player who changed clubs without a
        // filed transfer could not be brought back by an undo, which works from the filed rows.
        EXPECT_EQ(teamOf(player), 23) << c.what;
    }
}

TEST_F(TransferMarket, BuyersAreOtherClubsOfTheWorld) {
    startAt(60);
    RAND_seed(99);
    std::set<int> buyers;
    for (const Link& l : links(21))
        for (int i = 0; i < 20; ++i) {
            // Twenty picks for each player give the random choice many chances to return the
            // user's own club or a club outside the leagues.
            const int buyer = TRANSFER_pickBuyingTeam(l.player);
            ASSERT_GT(buyer, 0);
            ASSERT_NE(buyer, 21);
            ASSERT_NE(STORYDB_readInt(STORYDB_GAME, "leagueteamlinks", "teamid", buyer, "leagueid"),
                      0)
                << buyer << " is a club of a league";
            buyers.insert(buyer);
        }
    EXPECT_GT(buyers.size(), 3u);
    // A league that the world does not hold has no club to offer.
    EXPECT_EQ(TRANSFER_pickTeamInLeague(8, 308), 0);

    // In the first transfer block an attacker goes to the club of story game 250.
    TRANSFER_setCurrentEvent(31);
    int attacker = 0;
    for (const Link& l : links(21))
        if (l.preferred > 25) attacker = l.player;
    ASSERT_NE(attacker, 0);
    // The expected club is read from the story itself. Game 250 gives the away team's index, or
    // the home team's when the away index is 0, and that index leads to the club through
    // "storyteams".
    const int expected = [] {
        int home = 0, away = 0;
        STORYDB_readRow(STORYDB_SEASON, "storygames", "id", 250, [&](const DB::Row& row) {
            home = row.getInt("homeidx");
            away = row.getInt("awayidx");
        });
        return STORYDB_readInt(STORYDB_SEASON, "storyteams", "teamidx", away ? away : home,
                               "targetteamid");
    }();
    // The rule can be tested only when the story gives a real club other than the user's own; in
    // other cases nothing is asserted here.
    if (expected > 0 && expected != 21) {
        EXPECT_EQ(TRANSFER_pickBuyingTeam(attacker), expected);
    }
}

TEST_F(TransferMarket, UndoMovesBackTheTransfersOfTheBlockAndLaterOnly) {
    startAt(30);
    const int early = links(21).at(5).player;
    const int middle = links(22).at(6).player;
    const int late = links(21).at(7).player;
    // The three transfers fall into three blocks, one before, one in and one after the block of
    // the undo, and they go in both directions, so both a sale and a purchase have to be reversed.
    ASSERT_TRUE(TRANSFER_record(early, 21, 25, 3.0f, 0));
    TRANSFER_setCurrentEvent(61);
    ASSERT_TRUE(TRANSFER_record(middle, 22, 21, 4.0f, 0));
    TRANSFER_setCurrentEvent(100);
    ASSERT_TRUE(TRANSFER_record(late, 21, 26, 6.0f, 0));

    // Event 63 lies in the same block as 61, so the purchase made at 61 is undone although its
    // event number is lower. The sale of the block of 30 stays.
    TRANSFER_undoFromEvent(63);
    EXPECT_EQ(teamOf(early), 25);
    EXPECT_TRUE(TRANSFER_isPlayerTransferred(early));
    EXPECT_EQ(teamOf(middle), 22);
    EXPECT_FALSE(TRANSFER_isPlayerTransferred(middle));
    EXPECT_EQ(teamOf(late), 21);
    EXPECT_FALSE(TRANSFER_isPlayerTransferred(late));
    // The squads were chosen again: one goalkeeper in goal each.
    for (int team : {21, 22, 25, 26}) {
        int inGoal = 0;
        for (const Link& l : links(team))
            inGoal += l.position == 0;
        EXPECT_EQ(inGoal, 1) << team;
    }
}

TEST_F(TransferMarket, ASoldPlayerTheStoryWillFaceLinesUpInTheClassPositions) {
    // This row gives the story an opponent for block 30 and none for block 40, which is the
    // difference between the two calls of placeSoldPlayer below.
    writeStory(
        story_test::storySourceWith({{"playerinterference", " 9001 0 1 2 1 1 0 0 30 0 0 1\n"}}));
    startAt(30);
    // A defender from outside the line-up joins a club: he takes the place of its weakest
    // defender in the line-up, who takes his.
    int bench = 0;
    for (const Link& l : links(21))
        if (l.preferred >= 1 && l.preferred <= 8 && l.position >= 32) bench = l.player;
    ASSERT_NE(bench, 0);
    ASSERT_TRUE(TRANSFER_movePlayerLink(bench, 21, 27));
    // Taken after the move and before the placement, so that it already includes the newcomer with
    // the place he was given at club 27. The pointer to the weakest defender points into this
    // copy, which stays unchanged while the database is updated.
    const std::vector<Link> before = links(27);
    const Link* weakest = nullptr;
    // Positions 1 to 8 are the defenders in the line-up, whatever position they prefer. The strict
    // comparison keeps the first of two equally weak players.
    for (const Link& l : before)
        if (l.position >= 1 && l.position <= 8 && (!weakest || l.overall < weakest->overall))
            weakest = &l;
    ASSERT_NE(weakest, nullptr);
    const int benchPosition = [&] {
        for (const Link& l : before)
            if (l.player == bench) return l.position;
        return -1;
    }();
    // The first argument is the class, 2 for defenders, and the second the block. Where the story
    // names no opponent the squad must stay exactly as it was.
    TRANSFER_placeSoldPlayer(2, 40, bench, 27);
    EXPECT_EQ(links(27), before) << "the story names no opponent of block 40";
    // Now the two players change places: the newcomer gets the position of the weakest defender,
    // who takes over the newcomer's old one, so no position is lost or held twice.
    TRANSFER_placeSoldPlayer(2, 30, bench, 27);
    for (const Link& l : links(27)) {
        if (l.player == bench) {
            EXPECT_EQ(l.position, weakest->position);
        }
        if (l.player == weakest->player) {
            EXPECT_EQ(l.position, benchPosition);
        }
    }
}

} // namespace
