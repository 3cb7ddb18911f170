// The story's transfer events: objective kinds, objective lists, the follow-up transfer event with
// its fallback, and the automatic completion of objectives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_market.h"
#include "career/transfer/tests/transfer_test_support.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace {

using namespace transfer_test;
using story_test::StderrCapture;

// These tests drive the story's transfer events through a generated world in which the user
// manages club 21. A test passes startWith the objective, kind and interference rows it needs. It
// then records results or met objectives, and marks players as transferred until an objective runs
// out of candidates. The follow-up choice, the feasibility test, the objective list and the
// automatic completion are checked against that state. startWith has to run first, because it
// writes the story before starting it and then clears the offers and seeds the random numbers.
class TransferEvents : public story_test::StoryWorld {
  protected:
    // The shipped story with objectives of the transfer events added.
    void startWith(const char* objectives, const char* kinds = "", const char* interference = "") {
        writeStory(story_test::storySourceWith({{"ownerobjectives", objectives},
                                                {"ownerobjectivesenums", kinds},
                                                {"playerinterference", interference}}));
        startStory(21);
        TRANSFER_resetOffers();
        RAND_seed(165);
        // Squads of the generated story clubs are at the default minimum: let clubs sell.
        SettingsDatabase::Instance().SetInt("PLAYER/TRANSFER_MIN_TEAM_SIZE", 18);
    }
    // Files every player of the user's club that the kind could sell as already transferred.
    void useUpCandidates(int kind) {
        // Candidates are picked by the decoded range, so kind 504 takes preferred positions 1 to 8
        // in squad places below 32, while 501 takes the same positions in any squad place. Using
        // up 501 therefore uses up 504 as well.
        const TransferObjectiveKind k = TRANSFER_decodeObjective(kind);
        for (const Link& l : links(21))
            if (l.preferred >= k.low && l.preferred <= k.high &&
                (!k.firstTeamOnly || l.position < 32))
                markTransferred(l.player, 10, 21, 22);
    }
};

// Rows for "ownerobjectivesenums", with the objective kind in the first column. They cover the
// kinds that the parameterised suite at the end runs, plus 507.
const char* const kSellKinds = "504 12604 0\n503 12603 0\n501 12601 0\n502 12602 0\n"
                               "505 12605 0\n506 12606 0\n513 12613 0\n507 12607 0\n";

TEST(TransferObjectiveKinds, ClassesRangesAndPositionRanges) {
    struct Case {
        int kind, objectiveClass;
        bool sell, firstTeam, named;
        int low, high;
    };
    // The selling and buying ranges for attackers differ: 503 accepts a preferred position from
    // 21, 511 only from 26. Kind 7 stands for a number that is no transfer objective; it decodes
    // to class 0 with the range 0 to 32 and sells nobody.
    const Case cases[] = {
        {501, 2, true, false, false, 1, 8},   {502, 3, true, false, false, 9, 25},
        {503, 4, true, false, false, 21, 31}, {504, 2, true, true, false, 1, 8},
        {506, 4, true, true, false, 21, 31},  {507, 0, true, false, true, 1, 8},
        {508, 1, false, false, false, 0, 0},  {511, 4, false, false, false, 26, 31},
        {512, 0, false, false, false, 0, 32}, {513, 0, true, false, false, 0, 35},
        {514, 0, false, false, false, 0, 35}, {7, 0, false, false, false, 0, 32},
    };
    for (const Case& c : cases) {
        const TransferObjectiveKind k = TRANSFER_decodeObjective(c.kind);
        EXPECT_EQ(k.objectiveClass, c.objectiveClass) << c.kind;
        EXPECT_EQ(k.sell, c.sell) << c.kind;
        // Only a sale needs a player of the user's own club to be left, so needsCandidate has to
        // agree with sell in each case.
        EXPECT_EQ(k.needsCandidate, c.sell) << c.kind;
        EXPECT_EQ(k.firstTeamOnly, c.firstTeam) << c.kind;
        EXPECT_EQ(k.namedPlayer, c.named) << c.kind;
        EXPECT_EQ(k.low, c.low) << c.kind;
        EXPECT_EQ(k.high, c.high) << c.kind;
    }
    // Class, lowest and highest preferred position. Classes 3 and 4 overlap from 21 to 25, so a
    // player in that band can serve a sale of either class; class 0 accepts the whole range.
    const int ranges[][3] = {{0, 0, 35}, {1, 0, 0}, {2, 1, 8}, {3, 9, 25}, {4, 21, 31}};
    for (const auto& r : ranges) {
        // Starting from -1 shows that both outputs are written, since 0 is a valid bound for
        // classes 0 and 1.
        int low = -1, high = -1;
        TRANSFER_getPositionRange(r[0], &low, &high);
        EXPECT_EQ(low, r[1]) << r[0];
        EXPECT_EQ(high, r[2]) << r[0];
    }
    // An event of a transfer decade falls back to one fixed event of that decade: 35 to 30, 69 to
    // 63, 107 to 100, 281 to 283. An event outside those decades, such as 45 or 290, comes back
    // unchanged.
    const int fallbacks[][2] = {{30, 30},   {35, 30}, {61, 63}, {69, 63},  {107, 100},
                                {281, 283}, {45, 45}, {1, 1},   {290, 290}};
    for (const auto& f : fallbacks)
        EXPECT_EQ(TRANSFER_getFallbackEvent(f[0]), f[1]) << f[0];
}

TEST_F(TransferEvents, FollowUpEventFollowsResultsAndObjectives) {
    startWith("");
    struct Case {
        const char* what;
        int storyEvent;
        std::vector<std::pair<int, int>> met; // event, objective
        int expected;
    };
    // After event 50 two objectives decide, 12 of event 40 and 19 of event 50, and their four
    // combinations lead to four different events. After 270 and 271 the objectives are looked up
    // under the event itself. Event 12 leads to no market and gives 1.
    const std::vector<Case> cases = {
        {"50, neither met", 50, {}, 62},
        {"50, A only", 50, {{40, 12}}, 61},
        {"50, B only", 50, {{50, 19}}, 60},
        {"50, both", 50, {{40, 12}, {50, 19}}, 63},
        {"270, neither", 270, {}, 280},
        {"270, 201 only", 270, {{270, 201}}, 281},
        {"271, 207 only", 271, {{271, 207}}, 282},
        {"271, both", 271, {{271, 207}, {271, 201}}, 283},
        {"91", 91, {}, 101},
        {"an event without a market", 12, {}, 1},
    };
    for (const Case& c : cases) {
        // The met objectives of the case before must go first. Otherwise "50, B only" would still
        // find objective 12 of event 40 met and would give 63 instead of 60.
        STORYDB_delete(STORYDB_STORY, "storydataobjectives", DB::FieldGreaterEqual("id", 0));
        for (const auto& [event, objective] : c.met)
            setObjectiveMet(event, objective, true);
        EXPECT_EQ(TRANSFER_getFollowUpEvent(c.storyEvent), c.expected) << c.what;
    }
    // After events 20 and 90 the match result decides instead of objectives. An unplayed event 20
    // counts as not won and gives 31; the 3-1 win then turns the answer into 30.
    EXPECT_EQ(TRANSFER_getFollowUpEvent(20), 31) << "event 20 not won";
    playEvent(20, 21, 3, 1);
    EXPECT_EQ(TRANSFER_getFollowUpEvent(20), 30);
    playEvent(90, 21, 0, 1);
    EXPECT_EQ(TRANSFER_getFollowUpEvent(90), 101);
}

TEST_F(TransferEvents, AnUnmeetableChoiceFallsBackAndTheFallbackIsCheckedToo) {
    // Event 61 asks for the sale of a first-team defender, which can become impossible. Its
    // fallback 63 asks only for a purchase, which needs no candidate in the squad.
    startWith("61 504 0 0\n63 508 0 0\n", "504 12604 0\n");
    setObjectiveMet(40, 12, true);
    setObjectiveMet(50, 19, false);
    EXPECT_EQ(TRANSFER_getFollowUpEvent(50), 61);
    // With the first-team defenders gone, 61 is still the choice by results but can no longer be
    // met, so the answer moves to the fallback 63.
    useUpCandidates(504);
    EXPECT_FALSE(TRANSFER_canMeetObjectives(61));
    EXPECT_EQ(TRANSFER_getFollowUpEvent(50), 63);
}

TEST_F(TransferEvents, AFallbackThatCannotBeMetGivesWayToAnEventOfTheDecadeThatCan) {
    // Each of the four events that can follow event 50 gets one sale objective of its own, so that
    // they can be closed one after the other: 61 by 504, 63 by 501, 60 by 502 and 62 by 513.
    startWith("61 504 0 0\n63 501 0 0\n60 502 0 0\n62 513 0 0\n",
              "504 12604 0\n502 12602 0\n513 12613 0\n");
    setObjectiveMet(40, 12, true);
    // Both the choice 61 and its fallback 63 are closed here, which forces the search through the
    // rest of the decade. It finds 60, whose midfielder sale is still possible.
    useUpCandidates(504);
    useUpCandidates(501);
    EXPECT_EQ(TRANSFER_getFollowUpEvent(50), 60) << "the first of the decade that can be met";
    useUpCandidates(502);
    EXPECT_EQ(TRANSFER_getFollowUpEvent(50), 62);
    // Kind 513 accepts any position from 0 to 35, so this closes the last event left. The fallback
    // is then returned although it cannot be met, and a message goes to stderr.
    useUpCandidates(513);
    StderrCapture said;
    EXPECT_EQ(TRANSFER_getFollowUpEvent(50), 63) << "nothing of the decade: the fallback";
    EXPECT_NE(said.text().find("after story event 50"), std::string::npos) << said.text();
}

TEST_F(TransferEvents, NamedPlayerObjectiveFailsOnceHeIsSoldAndBuyOnlyEventsAlwaysPass) {
    startWith("33 507 0 9507\n34 508 0 0\n34 514 0 0\n", "507 12607 0\n514 12614 0\n",
              " 9507 0 0 1 0 0 0 0 0 0 0 0\n");
    const int named = links(21).at(3).player;
    // The objective row refers to interference row 9507, which says who the named player is. His
    // id is known only once the squads exist, so the row is filled in after the start; the count
    // of 1 proves that it was there to update.
    ASSERT_EQ(STORYDB_update(STORYDB_STORY, "playerinterference",
                             DB::FieldEquals("interferenceid", 9507), {{"playerid", named}}),
              1);
    EXPECT_TRUE(TRANSFER_canMeetObjectives(33));
    markTransferred(named, 10, 21, 22);
    EXPECT_FALSE(TRANSFER_canMeetObjectives(33));
    // Even with the whole squad transferred, event 34 passes, because 508 and 514 are purchases
    // and look for no candidate.
    for (const Link& l : links(21))
        markTransferred(l.player, 10, 21, 22);
    EXPECT_TRUE(TRANSFER_canMeetObjectives(34));
    EXPECT_TRUE(TRANSFER_canMeetObjectives(41)) << "no objectives";
}

TEST_F(TransferEvents, ObjectiveListNamesThePlayerOfKind507) {
    startWith("36 507 0 9507\n36 508 0 0\n", "507 12607 0\n", " 9507 0 0 1 0 0 0 0 0 0 0 0\n");
    const int named = links(21).at(3).player;
    ASSERT_EQ(STORYDB_update(STORYDB_STORY, "playerinterference",
                             DB::FieldEquals("interferenceid", 9507), {{"playerid", named}}),
              1);
    std::vector<TransferObjective> list;
    // The list follows the order of the objective rows. A player id is filled in only for the kind
    // that names a player; the purchase keeps 0.
    TRANSFER_getEventObjectives(36, &list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].objectiveId, 507);
    EXPECT_EQ(list[0].playerId, named);
    EXPECT_EQ(list[1].objectiveId, 508);
    EXPECT_EQ(list[1].playerId, 0);
    const std::string name = GAMEDB_getPlayerName(named).c_str();
    ASSERT_FALSE(name.empty());
    // The objective text has a placeholder for the player, which must have been replaced by the
    // time the list is handed out.
    EXPECT_EQ(std::string(list[0].text.c_str()).find("{0}"), std::string::npos);
    TRANSFER_setCurrentEvent(30);
    // The same vector is passed again with two entries in it. A size of 2 afterwards shows that
    // the list is replaced, not appended to.
    TRANSFER_getCurrentEventObjectives(&list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].objectiveId, 508);
    EXPECT_EQ(list[1].objectiveId, 501);
}

TEST_F(TransferEvents, AutoCompletionOfADefenderSaleSellsTheFirstUntransferredDefender) {
    startWith("");
    TRANSFER_setCurrentEvent(30);
    // Kept in squad order, since the completion is expected to take the first defender who has not
    // been transferred. With defenders[0] marked, that is defenders[1].
    std::vector<int> defenders;
    for (const Link& l : links(21))
        if (l.preferred >= 1 && l.preferred <= 8) defenders.push_back(l.player);
    ASSERT_GE(defenders.size(), 2u);
    markTransferred(defenders[0], 10, 21, 22);
    TRANSFER_autoCompleteEvent(30); // 508 buy a goalkeeper, then 501 sell a defender
    const Stored s = stored(defenders[1]);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.oldTeam, 21);
    EXPECT_NE(s.newTeam, 21);
    EXPECT_EQ(teamOf(defenders[1]), s.newTeam);
    EXPECT_EQ(s.position, 2);
    // The fee is stored as two numbers, whole millions and tenths, so 5 and 5 mean 5.5.
    EXPECT_EQ(s.integer, 5);
    EXPECT_EQ(s.fraction, 5);
    for (size_t i = 2; i < defenders.size(); ++i)
        EXPECT_FALSE(TRANSFER_isPlayerTransferred(defenders[i])) << "one transfer per objective";
}

TEST_F(TransferEvents, AutoCompletionOfAGoalkeeperPurchaseBuysOneFromTheStoryLeague) {
    startWith("");
    TRANSFER_setCurrentEvent(30);
    // The story clubs keep two goalkeepers: give one club a third.
    const int club = 24;
    const int outfield = links(club).at(4).player;
    // A goalkeeper is recognised by preferred position 0, so changing this one field is enough to
    // give club 24 its spare.
    STORYDB_update(STORYDB_GAME, "players", DB::FieldEquals("playerid", outfield),
                   {{"preferredposition1", 0}});
    ASSERT_TRUE(TRANSFER_autoCompleteObjective(508));
    std::vector<TransferRecord> bought;
    TRANSFER_getEventTransfers(30, TRANSFER_BOUGHT, &bought);
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].oldTeamId, club) << "the only club that can spare a goalkeeper";
    // Two numberings meet here. The record's player class counts goalkeepers as 0, while the
    // stored row has the class of the objective, which is 1 for a goalkeeper.
    EXPECT_EQ(bought[0].playerClass, 0);
    EXPECT_EQ(teamOf(bought[0].playerId), 21);
    EXPECT_EQ(stored(bought[0].playerId).position, 1);
    // Now no club can spare one.
    EXPECT_FALSE(TRANSFER_autoCompleteObjective(508));
}

// Runs the test below once for each selling kind, on the same world as the other event tests.
class TransferSellKinds : public TransferEvents, public ::testing::WithParamInterface<int> {};

// A squad whose last candidate sits at the low end of the tested range: the test says the
// objective can be met, so the completion must sell him.
TEST_P(TransferSellKinds, AnObjectiveThatCanBeMetIsCompletedWithinTheTestedRange) {
    const int kind = GetParam();
    const std::string objective = "39 " + std::to_string(kind) + " 0 0\n";
    startWith(objective.c_str(), kSellKinds);
    TRANSFER_setCurrentEvent(39);
    const TransferObjectiveKind k = TRANSFER_decodeObjective(kind);
    // The first candidate in squad order is kept and the others are marked as transferred. The two
    // filters repeat the rule of useUpCandidates, so exactly one player remains who can meet the
    // objective.
    int kept = 0;
    for (const Link& l : links(21)) {
        if (l.preferred < k.low || l.preferred > k.high) continue;
        if (k.firstTeamOnly && l.position >= 32) continue;
        if (kept == 0)
            kept = l.player;
        else
            markTransferred(l.player, 10, 21, 22);
    }
    ASSERT_NE(kept, 0);
    // Moves the kept player to the lowest position the kind accepts. For 503 that is 21, which
    // also lies in the midfielders' range of 9 to 25, so a completion with a narrower idea of an
    // attacker would miss him.
    STORYDB_update(STORYDB_GAME, "players", DB::FieldEquals("playerid", kept),
                   {{"preferredposition1", k.low}});
    ASSERT_TRUE(TRANSFER_canMeetObjectives(39));
    TRANSFER_autoCompleteEvent(39);
    EXPECT_TRUE(TRANSFER_isPlayerTransferred(kept));
    EXPECT_NE(teamOf(kept), 21);
    EXPECT_EQ(stored(kept).position, k.objectiveClass);
    markTransferred(kept, 10, 21, 22);
    EXPECT_FALSE(TRANSFER_canMeetObjectives(39));
}

// Kind 507 is not in the list because it depends on a named player, and the objective row built by
// the test has 0 where such a row refers to the interference table.
INSTANTIATE_TEST_SUITE_P(Kinds, TransferSellKinds,
                         ::testing::Values(501, 502, 503, 504, 505, 506, 513));

} // namespace
