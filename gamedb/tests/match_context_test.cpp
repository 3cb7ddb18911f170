// The match context of a friendly, of cup ties and of the linked tournament mode.
#include "gamedb/match_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "gamedb/team_sheet.h"

namespace {

// Nearly every value depends on the side s, so a mix-up of home and away shows up in the tests.
// Home has team id 10 and asset id 500, away has 11 and 501.
std::unique_ptr<TeamSheet> makeSheet() {
    auto sheet = std::make_unique<TeamSheet>();
    for (int s = 0; s < 2; ++s) {
        TeamSheetTeam& t = sheet->teams[s];
        t.teamId = 10 + s;
        t.assetId = 500 + s;
        t.place = s; // zero-based
        t.teamsInGroup = 4;
        t.injuredCount = 1 + s;
        t.suspendedCount = 2 * s;
        t.strength = 3 + s;
        t.gamesPlayed = 0;
        // Home scored 2 and away 1 in the first leg; the friendly must not pick these up.
        t.firstLegGoals = 2 - s;
        t.firstGameOfStage = 1;
        // The index r is the result of the match, with 2 for a loss. The worst places are
        // therefore 1, 2 and 3.
        for (int r = 0; r < 3; ++r) {
            t.bestPlace[r] = r;
            t.worstPlace[r] = r + 1;
        }
    }
    sheet->legs = 1;
    sheet->meetingNumber = 1;
    sheet->rivals = 1;
    return sheet;
}

TEST(MatchContext, AFriendlyHasNoCompetition) {
    auto sheet = makeSheet();
    MatchContext c{};
    MATCHCONTEXT_fillOffline(MatchContextInputs(), *sheet, &c);
    EXPECT_EQ(c.competitionKind, 0);
    EXPECT_EQ(c.stageKind, 0);
    EXPECT_EQ(c.round, 0);
    EXPECT_EQ(c.legs, 0);
    // 255 means that there is no value, since 0 would be a real number of goals.
    for (int v : {c.homeEarlierGoals, c.awayEarlierGoals, c.homeFirstLegGoals, c.awayFirstLegGoals,
                  c.qualifyingAbove})
        EXPECT_EQ(v, 255);
    EXPECT_EQ(c.homePlace, 1) << "places are 1-based";
    EXPECT_EQ(c.awayPlace, 2);
    EXPECT_EQ(c.teamId[0], 10);
    EXPECT_EQ(c.injured[1], 2);
    EXPECT_EQ(c.suspended[1], 2);
    EXPECT_EQ(c.strength[1], 4);
    EXPECT_EQ(c.rivals, 1);
    // With four teams in the group, each has three opponents to meet once.
    EXPECT_EQ(c.groupGamesPerTeam, 3);
    // The first index picks best or worst place, the second the result and the third the side. The
    // sheet's 3 arrives unchanged, without the step to 1-based that the current place gets.
    EXPECT_EQ(c.reachable[1][2][0], 3) << "home's worst place after a loss";
    EXPECT_EQ(c.outcome[0][0], -1);
    // The flags are a function to call, and it has to be set even when there is nothing to report.
    ASSERT_NE(c.frontEndFlags, nullptr);
    EXPECT_EQ(c.frontEndFlags(), 0);
}

TEST(MatchContext, CupTies) {
    auto sheet = makeSheet();
    // Holds the inputs of one tie and the values expected from them; a homeFirstLeg of 255 means
    // that no first leg has been played.
    struct Case {
        const char* name;
        MatchContextInputs in;
        int stageKind, round, legs, homeFirstLeg, homeOpening;
    };
    MatchContextInputs secondLeg;
    secondLeg.gameMode = 3;
    secondLeg.secondLegDue = true;
    MatchContextInputs firstLeg;
    firstLeg.gameMode = 3;
    MatchContextInputs semiFinal;
    semiFinal.gameMode = 1;
    semiFinal.knockoutGame = true;
    semiFinal.knockoutRoundValue = 2;
    // Copied from the semi-final with only the asset id changed, so that id alone accounts for the
    // lost stage, round and opening.
    MatchContextInputs exhibitionCup = semiFinal;
    exhibitionCup.rtsgAssetId = 228;
    MatchContextInputs story;
    story.storyInitialized = true;
    story.storyEventType = 20;
    // The scores differ so that their order can be seen: the context's home side is expected to
    // get the second score, 3.
    story.storyFirstScore = 1;
    story.storySecondScore = 3;
    Case cases[] = {
        {"home-and-away second leg", secondLeg, 2, 6, 2, 2, 0},
        {"home-and-away first leg", firstLeg, 2, 6, 1, 255, 0},
        {"semi-final", semiFinal, 2, 5, 0, 255, 2},
        {"cup without rounds", exhibitionCup, 0, 0, 0, 255, 0},
        {"story tie", story, 2, 0, 2, 3, 0},
    };
    for (const Case& k : cases) {
        // A zeroed context for every case keeps values of one tie from carrying over into the
        // next.
        MatchContext c{};
        MATCHCONTEXT_fillOffline(k.in, *sheet, &c);
        EXPECT_EQ(c.stageKind, k.stageKind) << k.name;
        EXPECT_EQ(c.round, k.round) << k.name;
        EXPECT_EQ(c.legs, k.legs) << k.name;
        EXPECT_EQ(c.homeFirstLegGoals, k.homeFirstLeg) << k.name;
        EXPECT_EQ(c.homeOpening, k.homeOpening) << k.name;
    }
    MatchContext c{};
    MATCHCONTEXT_fillOffline(semiFinal, *sheet, &c);
    EXPECT_EQ(c.competitionKind, 2);
    // In the friendly the same entry is -1; here the knockout round turns it into 0, while
    // outcome[1][0] keeps -1.
    EXPECT_EQ(c.outcome[0][0], 0) << "a knockout round needs no win outcome";
    EXPECT_EQ(c.outcome[1][0], -1);
}

TEST(MatchContext, SecondMeetingOfATwoLegKnockoutFixture) {
    auto sheet = makeSheet();
    // Two legs and a second meeting make the sheet's first-leg goals count, so 2 and 1 are
    // expected where the friendly had 255. The earlier goals remain without a value.
    sheet->legs = 2;
    sheet->meetingNumber = 2;
    sheet->knockout = 1;
    MatchContextInputs in;
    in.gameMode = 2;
    in.knockoutGame = true;
    MatchContext c{};
    MATCHCONTEXT_fillOffline(in, *sheet, &c);
    EXPECT_EQ(c.competitionKind, 1);
    EXPECT_EQ(c.legs, 2);
    EXPECT_EQ(c.homeFirstLegGoals, 2);
    EXPECT_EQ(c.awayFirstLegGoals, 1);
    EXPECT_EQ(c.homeEarlierGoals, 255);
}

TEST(MatchContext, TheLinkedTournamentKeepsZeroBasedPlacesAndAssetIds) {
    auto sheet = makeSheet();
    // In this mode the legs and first-leg goals come from the sheet's input fields. The 4 differs
    // from the 2 stored with the home team, so the test can tell which one was used.
    sheet->inputLegs = 2;
    sheet->inputHomeFirstLegGoals = 4;
    MatchContextInputs in;
    in.tandem = true;
    MatchContext c{};
    MATCHCONTEXT_fillOffline(in, *sheet, &c);
    EXPECT_EQ(c.homePlace, 0);
    EXPECT_EQ(c.awayPlace, 1);
    EXPECT_EQ(c.teamId[0], 500);
    EXPECT_EQ(c.competitionKind, 2);
    EXPECT_EQ(c.stageKind, 1);
    EXPECT_EQ(c.legs, 2);
    EXPECT_EQ(c.homeFirstLegGoals, 4);
}

TEST(MatchContext, OnlineFillKeepsTheOtherFields) {
    auto sheet = makeSheet();
    MatchContext c{};
    // Both fields start with values a fill could overwrite: the round must go back to 0, while
    // legs must still be 2 afterwards.
    c.round = 5;
    c.legs = 2;
    MATCHCONTEXT_fillOnline(*sheet, &c);
    EXPECT_EQ(c.round, 0);
    EXPECT_EQ(c.legs, 2);
    EXPECT_EQ(c.teamId[1], 11);
    // The second-lowest byte goes up by one, from 03 to 04, and the lowest byte is cleared; the
    // upper two bytes stay.
    EXPECT_EQ(RTSG_nextGroupCode(0x01020304u), 0x01020400u);
}

} // namespace
