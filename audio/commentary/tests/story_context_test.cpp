// The story context words: the season story's event kinds and first legs, the linked tournament
// mode 7, who leads the tie on aggregate, and the moment classes of story objectives.
#include "audio/commentary/tests/match_audio_fixture.h"

#include "career/career_hooks.h"
#include "career/story_match.h"
#include "gamedb/story_record.h"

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

// The story's record as the career keeps it for the match it sets up: stage, group, speech
// context and objectives, read through the career's own hooks.
namespace story_record_test {

class StoryRecordWords : public match_audio_test::MatchAudioTest {
  protected:
    void SetUp() override {
        match_audio_test::MatchAudioTest::SetUp();
        CAREER_installHooks();
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
        AI::MATCH_team(0).humanCount = 1; // the focus side is side 0
    }
    void TearDown() override {
        AI::MATCH_team(0).humanCount = 0;
        STORY_clearMatch();
        GAMEDB_resetModeHooks();
        MATCHCONTEXT_reset();
        match_audio_test::MatchAudioTest::TearDown();
    }
    static StoryRecord record(int eventId, int gameType) {
        StoryRecord r{};
        r.eventId = eventId;
        r.gameType = gameType;
        r.earlierScores[0] = r.earlierScores[1] = -1;
        r.group.userRow = -1;
        for (StoryGroupTable& t : r.groupAfter)
            t.userRow = -1;
        return r;
    }
    // A group table from its points and games left, the user in row `user`.
    static StoryGroupTable table(std::initializer_list<std::pair<int, int>> rows, int user) {
        StoryGroupTable t{};
        int i = 0;
        for (const auto& [points, left] : rows) {
            t.rows[i][0] = points;
            t.rows[i][1] = left;
            t.rows[i][2] = 40 + i;
            ++i;
        }
        t.userRow = user;
        return t;
    }
};

TEST_F(StoryRecordWords, StageWordsFollowTheCurrentEvent) {
    const struct {
        int eventId, flag, venue;
        int stageBits, lineBit;
    } cases[] = {
        {10, 0, 0, 0, 0x1},        // no stage kind: venue and flag not added
        {125, 0, 1, 1 | 0x800, 0}, // stage 12 away
        {171, 1, 2, 2 | 4096 | 0x400, 0x800},
        {172, 0, 0, 2 | 0x200, 0},
        {300, 0, 0, 4 | 0x200, 0x80000},
        {491, 0, 0, 16 | 0x200, 0x400000},
        {500, 1, 1, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "event " << k.eventId);
        StoryRecord r = record(k.eventId, 0);
        r.stageFlag = k.flag;
        r.venue = k.venue;
        STORY_setUpMatch(r);
        EXPECT_EQ(STORY_getStageBits(), k.stageBits);
        EXPECT_EQ(STORY_getStageLineBit(), k.lineBit);
    }
    // Without a story the record is not read.
    SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 0);
    EXPECT_EQ(STORY_getStageLineBit(), 0);
    EXPECT_EQ(STORY_getStageBits(), 0);
}

TEST_F(StoryRecordWords, TheGroupBeforeAndAfterTheMatch) {
    const struct {
        const char* name;
        int kind;
        StoryGroupTable now, afterWin;
        int score0, score1;
        int bits, position, deciding;
    } cases[] = {
        {"out of reach, clear first", 17, table({{9, 1}, {3, 1}, {3, 1}, {1, 1}}, 0),
         table({{12, 0}, {6, 0}, {4, 0}, {1, 0}}, 0), 1, 0, 1, 1, 1},
        {"two teams can still catch the user", 16, table({{4, 2}, {4, 2}, {3, 2}, {0, 2}}, 1),
         table({{7, 1}, {7, 1}, {4, 1}, {0, 1}}, 1), 2, 1, 4, 2, 0},
        {"neither: one chaser", 15, table({{6, 1}, {4, 1}, {1, 1}, {0, 1}}, 0),
         table({{9, 0}, {4, 0}, {1, 0}, {0, 0}}, 0), 3, 0, 2, 1, 0},
        {"third and level with the fourth", 17, table({{6, 1}, {6, 1}, {3, 1}, {1, 1}}, 2),
         table({{7, 0}, {7, 0}, {6, 0}, {6, 0}}, 2), 1, 0, 4, 128, 2},
        {"a league match has no group", 12, table({{9, 1}, {3, 1}, {3, 1}, {1, 1}}, 0),
         table({{12, 0}, {6, 0}, {4, 0}, {1, 0}}, 0), 1, 0, 0, 0, 0},
        {"no user row", 17, table({{9, 1}, {3, 1}, {3, 1}, {1, 1}}, -1),
         table({{12, 0}, {6, 0}, {4, 0}, {1, 0}}, -1), 1, 0, 0, 0, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StoryRecord r = record(150, k.kind);
        r.group = k.now;
        r.groupAfter[0] = k.afterWin;
        r.groupAfter[1] = r.groupAfter[2] = table({{0, 0}, {0, 0}, {0, 0}, {0, 0}}, -1);
        STORY_setUpMatch(r);
        AI::MATCH_state().goals[0] = k.score0;
        AI::MATCH_state().goals[1] = k.score1;
        EXPECT_EQ(STORY_getGroupBits(), k.bits);
        EXPECT_EQ(STORY_getGroupPosition(), k.position);
        EXPECT_EQ(STORY_isDecidingGroupMatch(), k.deciding);
    }
    // The table read is the one for the result as it stands: level reads the draw's.
    StoryRecord r = record(150, 16);
    r.groupAfter[0] = table({{3, 0}, {1, 0}, {1, 0}, {0, 0}}, 0);
    r.groupAfter[1] = table({{3, 0}, {3, 0}, {1, 0}, {0, 0}}, 1);
    STORY_setUpMatch(r);
    AI::MATCH_state().goals[0] = AI::MATCH_state().goals[1] = 0;
    EXPECT_EQ(STORY_getGroupPosition(), 2);
}

TEST_F(StoryRecordWords, SpeechContextFromTheLastStoryMatch) {
    const int base = 0x1 | 0xE00008; // the event's radio word 1
    const struct {
        const char* name;
        int eventId, fired, records;
        StoryLastMatch last;
        int flags;
    } cases[] = {
        {"the event has fired", 60, 1, 1, {1, 0, 5, 0, 0, 0}, 16},
        {"no story match stored yet", 60, 0, 0, {1, 0, 5, 0, 0, 0}, base},
        {"an event of the thirties", 35, 0, 1, {1, 0, 5, 0, 0, 0}, base},
        {"won 1-0", 60, 0, 1, {1, 0, 5, 0, 0, 0}, base | 0x10000},
        {"won 3-0", 60, 0, 1, {3, 0, 5, 0, 0, 0}, base | 0x8000 | 0x80},
        {"lost 1-2", 60, 0, 1, {1, 2, 5, 0, 0, 0}, base | 0x20000},
        {"lost 0-4 with 20 saves", 60, 0, 1, {0, 4, 5, 20, 0, 0}, base | 0x40000},
        {"0-0 with 12 shots", 60, 0, 1, {0, 0, 12, 0, 0, 0}, base | 0x100000},
        {"0-0 with 9 shots and 16 saves",
         60,
         0,
         1,
         {0, 0, 9, 16, 0, 0},
         base | 0x100000 | 0x200 | 0x100},
        {"4-4, two injured, two sent off",
         60,
         0,
         1,
         {4, 4, 9, 0, 2, 2},
         base | 0x80000 | 0x80 | 0x400 | 0x800},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StoryRecord r = record(k.eventId, 3);
        r.radioEvent = 1;
        r.eventFired = k.fired;
        r.matchRecords = k.records;
        r.last = k.last;
        STORY_setUpMatch(r);
        EXPECT_EQ(STORY_getSpeechContextFlags(), k.flags);
    }
    SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 0);
    EXPECT_EQ(STORY_getSpeechContextFlags(), 16);
}

int gStoryRecordSetPieceKind = 0;
void storyRecordSetPiece(int* side, int* value, int* kind) {
    *side = 0;
    *value = 0;
    *kind = gStoryRecordSetPieceKind;
}

TEST_F(StoryRecordWords, AnOpenObjectiveAsksForItsMoment) {
    STORY_setSetPieceSource(&storyRecordSetPiece);
    // A free kick is a class 5 moment; objective 22 wants it while the focus team's man was
    // fouled for a penalty; class 1 (the focus team's penalty) needs an objective that holds.
    AiAUDIO_state().tackledPlayer = &player(0, 9);
    const struct {
        const char* name;
        int setPieceKind;
        StoryObjective objectives[2];
        int count;
        int moment;
    } cases[] = {
        {"no objective", 0, {}, 0, 0},
        {"a penalty objective not yet met", 0, {{22, 1, 0}, {}}, 1, 5},
        {"the same objective already met", 0, {{22, 1, 1}, {}}, 1, 0},
        {"a scoring objective that holds, at the focus team's penalty",
         5,
         {{100, 0, 0}, {9, 2, 1}},
         2,
         1},
        {"the scoring objective not holding", 5, {{9, 2, 0}, {}}, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StoryRecord r = record(60, 3);
        for (int i = 0; i < k.count; ++i)
            r.objectives[i] = k.objectives[i];
        r.objectiveCount = k.count;
        STORY_setUpMatch(r);
        gStoryRecordSetPieceKind = k.setPieceKind;
        MatchEventBus::Fire(29); // a new period: every class may be given again
        STORY_setMomentType(0);
        MatchEventBus::Fire(141);
        EXPECT_EQ(STORY_getMomentType(), k.moment);
        // Given once a period: asked again, the class is not given a second time.
        STORY_setMomentType(0);
        MatchEventBus::Fire(141);
        EXPECT_EQ(STORY_getMomentType(), 0);
    }
    // The match counters turn an objective's condition on; the moment then follows it.
    StoryRecord r = record(60, 3);
    r.objectives[0] = {9, 2, 0};
    r.objectiveCount = 1;
    STORY_setUpMatch(r);
    EXPECT_TRUE(STORY_setObjectiveHolds(0, true));
    EXPECT_FALSE(STORY_setObjectiveHolds(1, true));
    gStoryRecordSetPieceKind = 5;
    MatchEventBus::Fire(29);
    MatchEventBus::Fire(141);
    EXPECT_EQ(STORY_getMomentType(), 1);
    // A count beyond the record's rows is cut to them when the match is set up.
    r.objectiveCount = 99;
    STORY_setUpMatch(r);
    EXPECT_EQ(STORY_getMatchRecord()->objectiveCount, STORY_MAX_OBJECTIVES);
    r.objectiveCount = -3;
    STORY_setUpMatch(r);
    EXPECT_EQ(STORY_getMatchRecord()->objectiveCount, 0);
    STORY_setSetPieceSource(nullptr);
}

TEST_F(StoryRecordWords, TheIntroductionTellsTheStage) {
    // A two-legged story cup tie at stage 491 (a line of its own), in a knockout round.
    StoryRecord r = record(491, 18);
    r.venue = 1;
    r.earlierScores[0] = 2;
    r.earlierScores[1] = 1;
    STORY_setUpMatch(r);
    MatchContext& c = *MATCHCONTEXT_get();
    c.stageKind = 2;
    c.round = 5;
    c.qualificationStatus[0] = 3;
    c.qualificationMode[0] = 1;
    AiAUDIO_postIntro();
    ASSERT_EQ(match_audio_test::gMatchAudioLines.size(), 2u);
    EXPECT_EQ(match_audio_test::gMatchAudioLines[0].type, 118);
    EXPECT_EQ(match_audio_test::gMatchAudioLines[0].args, std::vector<int32_t>{0x400000});
    const match_audio_test::Line& intro = match_audio_test::gMatchAudioLines[1];
    ASSERT_EQ(intro.type, 94);
    EXPECT_EQ(intro.args[2], 2 + 4);             // status beyond 1, qualified the first way
    EXPECT_EQ(intro.args[5], 16 + 0x800 + 0x80); // stage 49 away, the fifth round
    EXPECT_EQ(intro.args[7], 16);                // the story's mode word
    EXPECT_EQ(intro.args[9], 0x140050);          // a tie with its first leg stored
    EXPECT_EQ(intro.args[10], 0);                // no group in a cup tie
    // A group match: word 11 is the group's standing.
    STORY_setUpMatch([] {
        StoryRecord g = record(150, 16);
        g.group = table({{9, 1}, {3, 1}, {3, 1}, {1, 1}}, 0);
        return g;
    }());
    c.stageKind = 1;
    AiAUDIO_buildIntro();
    EXPECT_EQ(AiAUDIO_introWords()[10], 1);
    EXPECT_EQ(AiAUDIO_introWords()[2], 0); // qualification is a knockout word
}

} // namespace story_record_test
