// The story context words: the season story's event kinds and first legs, the linked tournament
// mode 7, who leads the tie on aggregate, and the moment classes of story objectives.
#include "audio/commentary/tests/match_audio_fixture.h"

#include "gamedb/game_mode_hooks.h"
#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"

namespace story_context_test {

int gStoryTestKind = 0;
int gStoryTestFirst = -1, gStoryTestSecond = -1;
int storyTestKind() {
    return gStoryTestKind;
}
void storyTestScores(int* first, int* second) {
    *first = gStoryTestFirst;
    *second = gStoryTestSecond;
}

class StoryContext : public match_audio_test::MatchAudioTest {
  protected:
    void SetUp() override {
        match_audio_test::MatchAudioTest::SetUp();
        GAMEDB_modeHooks().storyCurrentEventType = &storyTestKind;
        GAMEDB_modeHooks().storyLegScores = &storyTestScores;
    }
    void TearDown() override {
        GAMEDB_resetModeHooks();
        MATCHCONTEXT_reset();
        TEAMSHEET_resetForTests();
        match_audio_test::MatchAudioTest::TearDown();
    }
    static void story(int kind, int first, int second) {
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
        gStoryTestKind = kind;
        gStoryTestFirst = first;
        gStoryTestSecond = second;
    }
};

TEST_F(StoryContext, EventKindsGiveTheirWords) {
    // No story and no mode 7: everything neutral, the side word still speaks.
    EXPECT_EQ(STORY_isActive(), 0);
    EXPECT_EQ(STORY_getModeBits(), 0);
    EXPECT_EQ(STORY_getLegBits(), 0);
    EXPECT_EQ(STORY_getEventBits(), 0);
    EXPECT_EQ(STORY_getSideBits(), 2);
    const struct {
        int kind, first, second;
        int mode, event, tournament, leg, legState;
    } cases[] = {
        {0, -1, -1, 2, 0, 0, 0, 0},         {1, -1, -1, 1, 0, 0, 0, 0},
        {13, -1, -1, 16, 0x20001, 1, 0, 0}, {16, -1, -1, 16, 0x20004, 34, 0, 0},
        {18, 2, 1, 16, 0x140050, 0, 3, 2},  {18, -1, 1, 16, 0xC0030, 0, 3, 1},
        {22, 0, 0, 16, 0x1450, 0, 8, 2},    {26, 1, 1, 16, 0x10000, 0, 32, 2},
        {29, -1, -1, 1, 0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind);
        story(k.kind, k.first, k.second);
        EXPECT_EQ(STORY_isActive(), 1);
        EXPECT_EQ(STORY_getModeBits(), k.mode);
        EXPECT_EQ(STORY_getEventBits(), k.event);
        EXPECT_EQ(STORY_getTournamentBits(), k.tournament);
        EXPECT_EQ(STORY_getLegBits(), k.leg);
        EXPECT_EQ(STORY_getLegState(), k.legState);
    }
}

TEST_F(StoryContext, TheTieOnAggregateInModeSeven) {
    SettingsDatabase::Instance().SetInt("CURRENT_GAME_MODE", 7);
    MatchContext& c = *MATCHCONTEXT_get();
    c.legs = 2;
    EXPECT_EQ(STORY_getModeBits(), 32);
    EXPECT_EQ(STORY_getLegBits(), 64);
    EXPECT_EQ(STORY_getLegState(), 2);
    // The focus side is side 0 (a person plays it).
    AI::MATCH_team(0).humanCount = 1;
    const struct {
        int first0, first1, now0, now1; // team 0's goals first
        int leader, bits, extra;
    } cases[] = {
        {2, 0, 1, 0, 1, 1, 1},  // ahead before and now
        {0, 2, 0, 1, 2, 2, 2},  // behind before and now
        {1, 1, 0, 0, 1, 32, 2}, // level before and now: team 0's away goal puts it ahead
        {2, 0, 0, 0, 1, 4, 2},  // ahead before, level now
        {0, 2, 0, 0, 2, 8, 2},  // behind before, level now
        {2, 0, 0, 1, 1, 16, 2}, // ahead before, behind now: still ahead on aggregate
        {1, 0, 0, 1, 2, 16, 2}, // level on aggregate, level on away goals: team 1's goal now
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.first0 << "-" << k.first1 << " then " << k.now0 << "-" << k.now1);
        c.homeFirstLegGoals = k.first0;
        c.awayFirstLegGoals = k.first1;
        AI::MATCH_state().goals[0] = k.now0;
        AI::MATCH_state().goals[1] = k.now1;
        EXPECT_EQ(STORY_getAggregateLeader(), k.leader);
        EXPECT_EQ(STORY_getAggregateBits(), k.bits);
        EXPECT_EQ(STORY_getExtraTimeBits(), k.extra);
    }
    AI::MATCH_state().period = 2;
    EXPECT_EQ(STORY_getExtraTimeBits(), 4);
    // The first leg of a tie has nothing to lead yet.
    c.legs = 1;
    EXPECT_EQ(STORY_getAggregateLeader(), 0);
    EXPECT_EQ(STORY_getAggregateBits(), 0);
    EXPECT_EQ(STORY_getExtraTimeBits(), 0);
    AI::MATCH_team(0).humanCount = 0;
}

TEST_F(StoryContext, TheIntroductionCarriesTheStoryWords) {
    story(18, 1, 3); // the first leg ended 1-3 for team 1 (team 0's 3 goals)
    TeamSheet& sheet = *TEAMSHEET_get();
    sheet.teams[0].userTeam = 1;
    sheet.teams[0].teamId = 40;
    SettingsDatabase::Instance().SetInt("HOME_TEAM", 40);
    MatchContext& c = *MATCHCONTEXT_get();
    c.stageKind = 2;
    c.legs = 2;
    c.homeFirstLegGoals = 0; // the story's record stands in
    c.awayFirstLegGoals = 0;
    AiAUDIO_buildIntro();
    const int32_t* w = AiAUDIO_introWords();
    EXPECT_EQ(w[0], 0x1);      // team 0 ahead from the first leg
    EXPECT_EQ(w[7], 16);       // the story's mode word
    EXPECT_EQ(w[8], 1);        // the user's team at home
    EXPECT_EQ(w[9], 0x140050); // a two-legged story tie with its first leg played
}

int gStoryTestSetPieceKind = 0, gStoryTestSetPieceSide = 0;
void storyTestSetPiece(int* side, int* value, int* kind) {
    *side = gStoryTestSetPieceSide;
    *value = 0;
    *kind = gStoryTestSetPieceKind;
}

TEST_F(StoryContext, AMomentCheckTakesASetPieceNowAndThen) {
    STORY_setSetPieceSource(&storyTestSetPiece);
    // Without a story: a free kick (kind 0) is a moment of class 5 about one time in ten.
    gStoryTestSetPieceKind = 0;
    int taken = 0;
    const int tries = 600;
    for (int i = 0; i < tries; ++i) {
        STORY_setMomentType(0);
        MatchEventBus::Fire(141);
        const int type = STORY_getMomentType();
        EXPECT_TRUE(type == 0 || type == 5);
        taken += type == 5;
    }
    EXPECT_GT(taken, tries * 5 / 100);
    EXPECT_LT(taken, tries * 15 / 100);
    // Open play (kind 2) is never a moment.
    gStoryTestSetPieceKind = 2;
    STORY_setMomentType(0);
    for (int i = 0; i < 100; ++i)
        MatchEventBus::Fire(141);
    EXPECT_EQ(STORY_getMomentType(), 0);
    // A story's final (event kind 26): the focus team's penalty (kind 5) is its moment at once.
    story(26, -1, -1);
    AI::MATCH_team(0).humanCount = 1;
    gStoryTestSetPieceKind = 5;
    gStoryTestSetPieceSide = 0;
    MatchEventBus::Fire(141);
    EXPECT_EQ(STORY_getMomentType(), 1);
    MatchEventBus::Fire(142); // the replay is over
    EXPECT_EQ(STORY_getMomentType(), 0);
    AI::MATCH_team(0).humanCount = 0;
    STORY_setSetPieceSource(nullptr);
}

TEST_F(StoryContext, ObjectiveMomentClasses) {
    const struct {
        int kind, asked, answer;
    } cases[] = {{9, 1, 1},  {9, 4, 4},  {223, 2, 1}, {19, 2, 2},  {300, 3, 3},
                 {57, 1, 2}, {22, 5, 0}, {100, 1, 0}, {204, 4, 4}, {61, 3, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(STORY_objectiveMomentClass(k.kind, k.asked), k.answer) << k.kind;
    // A penalty objective counts when the focus team's man was fouled.
    AiAUDIO_state().tackledPlayer = &player(0, 9);
    EXPECT_EQ(STORY_objectiveMomentClass(22, 5), 5);
    AiAUDIO_state().tackledPlayer = &player(1, 9);
    EXPECT_EQ(STORY_objectiveMomentClass(22, 5), 0);
}

} // namespace story_context_test
