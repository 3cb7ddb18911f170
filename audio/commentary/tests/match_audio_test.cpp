// The match-audio logic driven by scripted event-bus sequences: the timer pool, the listeners'
// records and lines, the goal context, the run of play. Lines are caught by a recording sink at
// the speech entry; random draws come from a seeded core generator.
#include "audio/commentary/tests/match_audio_fixture.h"

namespace match_audio_test {

// ---- Count lines -----------------------------------------------------------------------

TEST_F(MatchAudioTest, CountLinesFollowTheTableAndLeaveOtherCountsUntouched) {
    // An id of -1 marks a count that has no line. The call then returns false and writes -1 over
    // the id, which went in as 0, but leaves type and argument at the -7 they held. So 12 gives id
    // 1409 with argument 512, while 13 gives -1 and two untouched values.
    struct Case {
        int count, id, argument;
    } cases[] = {{3, 1400, 1},      {7, 1404, 16},    {12, 1409, 512},  {15, 1410, 1024},
                 {20, 1411, 2048},  {25, 1412, 4096}, {30, 1413, 8192}, {40, 1414, 16384},
                 {50, 1415, 32768}, {2, -1, -7},      {13, -1, -7},     {16, -1, -7},
                 {51, -1, -7},      {-3, -1, -7}};
    for (const Case& c : cases) {
        int id = 0, type = -7, argument = -7;
        EXPECT_EQ(AiAUDIO_getCountLine(c.count, &id, &type, &argument), c.id >= 0) << c.count;
        EXPECT_EQ(id, c.id) << c.count;
        // Counts that have a line share type 13; the id and the argument tell them apart.
        EXPECT_EQ(type, c.id >= 0 ? 13 : -7) << c.count;
        EXPECT_EQ(argument, c.argument) << c.count;
    }
}

// ---- Timers and the pending check ------------------------------------------------------

int gTimerFires[3];
// A timer callback returns true when it is finished. The first two calls return false and keep the
// timer alive, the third ends it. The count is global because the callback takes no arguments.
bool timerFinishesOnThird() {
    return ++gTimerFires[0] >= 3;
}
// Filled by two callbacks that finish on their first call, so each timer adds one entry and the
// entries show the order of service.
std::vector<int> gTimerOrder;
bool timerOne() {
    gTimerOrder.push_back(1);
    return true;
}
bool timerTwo() {
    gTimerOrder.push_back(2);
    return true;
}

TEST_F(MatchAudioTest, ATimerFiresEveryPeriodUntilItIsFinished) {
    gTimerFires[0] = 0;
    ASSERT_NE(AiAUDIO_addTimer(&timerFinishesOnThird, 10), nullptr);
    // Nothing fires on registration or early: nine steps leave the count at 0 and the tenth brings
    // it to 1. The next 20 steps hold the firings at 20 and 30, and the third one frees the timer.
    step(9);
    EXPECT_EQ(gTimerFires[0], 0);
    step(1);
    EXPECT_EQ(gTimerFires[0], 1);
    step(20);
    EXPECT_EQ(gTimerFires[0], 3);
    EXPECT_EQ(AiAUDIO_activeTimerCount(), 0);
    step(50);
    EXPECT_EQ(gTimerFires[0], 3);
}

TEST_F(MatchAudioTest, TimersAreServicedNewestFirstAndTheEleventhIsRefused) {
    gTimerOrder.clear();
    AiAUDIO_addTimer(&timerOne, 5);
    AiAUDIO_addTimer(&timerTwo, 5);
    // Both timers fall due on the same step, so only the order of service decides the result: the
    // one added last runs first.
    step(5);
    EXPECT_EQ(gTimerOrder, (std::vector<int>{2, 1}));
    // Both one-shot timers have finished by now, so the whole pool is free and can take exactly
    // AIAUDIO_TIMERS entries. The long period keeps them from firing during the test.
    for (int i = 0; i < AIAUDIO_TIMERS; ++i)
        EXPECT_NE(AiAUDIO_addTimer(&timerOne, 100), nullptr);
    EXPECT_EQ(AiAUDIO_addTimer(&timerOne, 100), nullptr);
    EXPECT_EQ(AiAUDIO_addTimer(nullptr, 100), nullptr);
    EXPECT_EQ(AiAUDIO_activeTimerCount(), AIAUDIO_TIMERS);
}

TEST_F(MatchAudioTest, APeriodStartDropsPendingFollowUps) {
    gTimerOrder.clear();
    AiAUDIO_addTimer(&timerOne, 20);
    AiAUDIO_setPendingCheck(&timerTwo, 20);
    step(10);
    // Both follow-ups are ten steps short of their deadline here. The 40 steps afterwards run well
    // past it, so an empty order list means that the period start dropped them, not that they were
    // still waiting.
    startPeriod(1);
    step(40);
    EXPECT_TRUE(gTimerOrder.empty());
}

TEST_F(MatchAudioTest, WithoutPoolsNoTimerIsTaken) {
    AiAUDIO_freePools();
    EXPECT_EQ(AiAUDIO_addTimer(&timerOne, 1), nullptr);
    step(3); // the service walks nothing
    AiAUDIO_createPools();
}

// ---- Listeners -------------------------------------------------------------------------

TEST_F(MatchAudioTest, RefereeDecisionsPostTheirLines) {
    // A type of -1 stands for a decision code that posts no line. The number of arguments can
    // differ by code: 17 posts two, the other speaking codes one.
    struct Case {
        int code, type;
        std::vector<int32_t> args;
    } cases[] = {{0, 116, {0x100}},        {9, 116, {0x800}}, {16, 116, {0x40}},
                 {17, 2, {0x20, 0x10000}}, {12, -1, {}},      {18, -1, {}}};
    for (const Case& c : cases) {
        gMatchAudioLines.clear();
        const int32_t payload[5] = {c.code, -1, 0, 0, 0};
        MatchEventBus::Fire(118, payload, int(sizeof payload));
        if (c.type < 0) {
            EXPECT_TRUE(gMatchAudioLines.empty()) << c.code;
            continue;
        }
        // An assertion rather than an expectation, because the next checks index the first line
        // and must not run on an empty list.
        ASSERT_EQ(gMatchAudioLines.size(), 1u) << c.code;
        EXPECT_EQ(gMatchAudioLines[0].type, c.type) << c.code;
        EXPECT_EQ(gMatchAudioLines[0].args, c.args) << c.code;
    }
}

TEST_F(MatchAudioTest, FoulRecordKeepsSeverityAndTheSubstitutionReason) {
    AiAudioState& s = AiAUDIO_state();
    int32_t foul[16] = {};
    foul[0] = AI::REF_handleOf(&player(1, 4)); // offender
    foul[1] = AI::REF_handleOf(&player(0, 9)); // fouled
    MatchEventBus::Fire(119, foul, int(sizeof foul));
    EXPECT_EQ(s.tackler, &player(1, 4));
    EXPECT_EQ(s.tackledPlayer, &player(0, 9));
    EXPECT_EQ(s.tackleOutcome, 4);

    // Severity 3 (an injury) counts as 2 while injuries are off; another player's report is
    // ignored.
    SettingsDatabase::Instance().SetInt("OPTIONS/INJURIES", 0);
    int32_t report[16] = {};
    report[1] = AI::REF_handleOf(&player(0, 9));
    const int16_t three = 3;
    std::memcpy(reinterpret_cast<uint8_t*>(report) + 36, &three, sizeof three);
    report[9] = 2;
    MatchEventBus::Fire(121, report, int(sizeof report));
    EXPECT_EQ(s.foulSeverity, 2);
    EXPECT_EQ(s.foulCount, 1);
    // The report is matched against the tackled player stored by event 119. This one names another
    // man, so the count stays at 1.
    report[1] = AI::REF_handleOf(&player(0, 8));
    MatchEventBus::Fire(121, report, int(sizeof report));
    EXPECT_EQ(s.foulCount, 1);

    const int32_t reason = 3;
    MatchEventBus::Fire(5, &reason, int(sizeof reason));
    EXPECT_EQ(s.substitutionReason, 3);
}

TEST_F(MatchAudioTest, TheHalfTimeHighlightLineIsSpokenOncePerPeriod) {
    startPeriod(0);
    AI::MatchState& ms = AI::MATCH_state();
    // Not before the half has ended, nor without a stored highlight.
    MatchEventBus::FireCommentaryCue(34, -1, 0);
    ms.holdFlags |= AI::HOLD_HALF_ENDED;
    MatchEventBus::FireCommentaryCue(34, -1, 0);
    EXPECT_TRUE(linesOfType(80).empty());
    // The earlier cues failed first for want of the ended half, then for want of a highlight. With
    // both in place the first of three cues speaks and the other two add nothing.
    gMatchAudioHighlights = 2;
    for (int i = 0; i < 3; ++i)
        MatchEventBus::FireCommentaryCue(34, -1, 0);
    ASSERT_EQ(linesOfType(80).size(), 1u);
    // The score word is worked out here, after the cue, and can be compared because the score has
    // not changed in between.
    EXPECT_EQ(linesOfType(80)[0].args,
              (std::vector<int32_t>{0x40000, int32_t(AiAUDIO_ctxScoreSituation(0)), 0}));

    // A later period speaks the full-time pair once the end-of-match summary has begun.
    startPeriod(1);
    MatchEventBus::FireCommentaryCue(34, -1, 0);
    EXPECT_TRUE(linesOfType(77).empty());
    AiAUDIO_state().matchEndFlag = 1;
    MatchEventBus::FireCommentaryCue(34, -1, 0);
    // The second cue shows that the full-time pair, types 77 and 74, is also held to one posting.
    MatchEventBus::FireCommentaryCue(34, -1, 0);
    EXPECT_EQ(linesOfType(77).size(), 1u);
    EXPECT_EQ(linesOfType(74).size(), 1u);
    EXPECT_EQ(AiAUDIO_speechUsage(1154), 1);
}

TEST_F(MatchAudioTest, AnAwardEndsWhenPlayResumesAndTheHolderIsNamedAgain) {
    AiAudioState& s = AiAUDIO_state();
    AI::MatchState& ms = AI::MATCH_state();
    ms.periodSeconds = 600;
    s.lastKicker = &player(1, 5);
    AI::MatchPlayer& p = player(0, 6);
    p.body.position = {0, 0, 200};

    // The referee's award holds the naming line back until the restart brings the ball back
    // into play, whichever restart event the taker posts.
    ms.tick = 1000;
    int32_t award[16] = {};
    MatchEventBus::Fire(114, award, int(sizeof award));
    ASSERT_EQ(s.awardPending, 1);
    ms.phase = AI::PHASE_FREE_KICK;
    // He has the ball at his feet already, so the silence over the next five steps comes from the
    // pending award and the free-kick phase, not from a missing holder.
    AI::BALL_get().owner = &p;
    step(5);
    EXPECT_TRUE(linesOfType(83).empty());
    ms.phase = AI::PHASE_IN_PLAY;
    ms.phaseChangeTick = ms.tick + 1;
    step(3);
    EXPECT_EQ(s.awardPending, 0);
    ASSERT_EQ(linesOfType(83).size(), 1u);
    EXPECT_EQ(linesOfType(83)[0].args, (std::vector<int32_t>{p.playerId, 1}));

    // Asked again for the same name within the naming window: nothing; after it: named.
    AiAUDIO_describeHolder(&p, 0);
    // The window runs from the naming made during the three steps above. A request 50 steps later
    // is silent; one after a further 60 steps, about 110 from the naming, speaks again.
    step(50);
    AiAUDIO_describeHolder(&p, 0);
    EXPECT_EQ(linesOfType(83).size(), 1u);
    step(60);
    AiAUDIO_describeHolder(&p, 0);
    EXPECT_EQ(linesOfType(83).size(), 2u);
}

// ---- Ball-holder tracker ---------------------------------------------------------------

TEST_F(MatchAudioTest, ZoneTimeRestartsOnANewThirdAndAtTheGoalkeeper) {
    AiAudioState& s = AiAUDIO_state();
    AI::MatchPlayer& p = player(0, 6);
    p.body.position = {0, 0, 1500}; // side 0 attacks -z: his own third
    AI::BALL_get().owner = &p;
    step(30);
    EXPECT_GE(s.zoneTime, 28);
    p.body.position.z = 200; // the middle third
    // The step that finds him in a new third sets the time to 0 instead of adding to it, so the
    // ten steps after it give exactly 10.
    step(1);
    EXPECT_EQ(s.zoneTime, 0);
    step(10);
    EXPECT_EQ(s.zoneTime, 10);

    // Set to non-zero values so that the zeros checked below prove a reset.
    s.attackPassCount = 3;
    s.groundPassCount = 2;
    // The goalkeeper stands at the same z as the last holder, so the third is unchanged and the
    // reset must come from his having the ball.
    AI::BALL_get().owner = &player(0, 0);
    player(0, 0).body.position = {0, 0, 200};
    step(1);
    EXPECT_EQ(s.zoneTime, 0);
    EXPECT_EQ(s.attackPassCount, 0);
    EXPECT_EQ(s.groundPassCount, 0);
}

// ---- Goal context ----------------------------------------------------------------------

TEST_F(MatchAudioTest, ScoreLineAndMatchTimeWords) {
    // Each word is a single bit, and the order of the two scores does not matter: 2-1 and 1-2 both
    // give 0x10. Once a side has seven, scores share bits: 7-1, 3-7 and 8-3 give 0x10000000, while
    // 7-4 gives the next bit up.
    struct Line {
        int a, b;
        uint32_t word;
    } lines[] = {{0, 0, 0x1},        {1, 0, 0x2},        {1, 1, 0x4},       {2, 0, 0x8},
                 {2, 1, 0x10},       {1, 2, 0x10},       {6, 6, 1u << 27},  {7, 1, 0x10000000},
                 {7, 4, 0x20000000}, {3, 7, 0x10000000}, {8, 3, 0x10000000}};
    for (const Line& l : lines)
        EXPECT_EQ(AiAUDIO_ctxScoreLine(l.a, l.b), l.word) << l.a << "-" << l.b;

    // The high bits name the period and the low bits the stretch of it. At 2500 of 2700 seconds
    // the first period gives 0x200000 with 0x20 and 0x08; at 2760, beyond its length, 0x08 gives
    // way to 0x10. Period 6 gives no word at all.
    struct Time {
        int period, length, seconds;
        uint32_t word;
    } times[] = {{0, 2700, 180, 0x200001},  {0, 2700, 1000, 0x200002},
                 {0, 2700, 1500, 0x200004}, {0, 2700, 2500, 0x200028},
                 {0, 2700, 2760, 0x200030}, {1, 2700, 2760, 0x400200 | 0x1800},
                 {1, 2700, 100, 0x400040},  {1, 2700, 2300, 0x400200 | 0x100},
                 {2, 900, 100, 0x406000},   {3, 900, 950, 0x540000},
                 {4, 900, 0, 0x400000},     {6, 900, 0, 0}};
    for (const Time& t : times) {
        AI::MATCH_state().period = t.period;
        AI::MATCH_state().periodLength = t.length;
        AI::MATCH_state().periodSeconds = t.seconds;
        EXPECT_EQ(AiAUDIO_ctxMatchTime(), t.word) << t.period << " " << t.seconds;
    }
}

TEST_F(MatchAudioTest, AGoalPostsItsContextAndAPenaltyGoalIsLeftToItsAnalyser) {
    // A type of -1 means that no line is posted here: restart kind 4 is the penalty. An own goal
    // is posted as type 88 instead of 84.
    struct Goal {
        uint8_t side0, ownGoal;
        int restartKind, type;
    } goals[] = {{1, 0, 0, 84}, {0, 0, 0, 84}, {1, 1, 0, 88}, {1, 0, 4, -1}};
    for (const Goal& g : goals) {
        gMatchAudioLines.clear();
        AI::MatchState& ms = AI::MATCH_state();
        ms.goals[0] = 2;
        ms.goals[1] = 1;
        ms.period = 0;
        ms.periodSeconds = 180;
        ms.restartKind = g.restartKind;
        uint8_t payload[24] = {};
        const int32_t scorer = AI::REF_handleOf(&player(g.side0 ? 0 : 1, 9));
        // The event is a byte record: the scorer's handle in bytes 4 to 7, the side flag in byte
        // 12 and the own-goal flag in byte 13.
        std::memcpy(payload + 4, &scorer, sizeof scorer);
        payload[12] = g.side0;
        payload[13] = g.ownGoal;
        MatchEventBus::Fire(128, payload, int(sizeof payload));
        if (g.type < 0) {
            EXPECT_TRUE(gMatchAudioLines.empty());
            continue;
        }
        ASSERT_EQ(linesOfType(g.type).size(), 1u) << int(g.side0) << int(g.ownGoal);
        const AiAudioGoalContext& c = AiAUDIO_goalContext();
        // The flag is the reverse of a side index: 1 means side 0.
        const int side = g.side0 ? 0 : 1;
        EXPECT_EQ(c.w[0], g.side0 ? (g.ownGoal ? 13 : 33) : (g.ownGoal ? 22 : 34));
        // The score as the goal's side sees it. At 2-1 side 0 is one ahead and gets the word for a
        // 1-0 lead, 0x2032; side 1 is one behind and gets 0x52, as at 0-1.
        EXPECT_EQ(uint32_t(c.w[1]), side == 0 ? 0x2032u : 0x52u);
        EXPECT_EQ(uint32_t(c.w[2]), side == 0 ? 0x4u : 0x2u);
        EXPECT_EQ(uint32_t(c.w[3]), 0x200001u);
        EXPECT_EQ(uint32_t(c.w[17]), 0x10u); // 2-1
        EXPECT_EQ(uint32_t(c.w[16]), 1u);    // eleven against eleven
        if (g.type == 84) {
            const std::vector<int32_t> a = linesOfType(84)[0].args;
            ASSERT_EQ(a.size(), 14u);
            // The line carries the context words in an order of its own, so an argument's position
            // is not its index in the context.
            EXPECT_EQ(a[0], c.w[2]);
            EXPECT_EQ(a[1], c.w[0]);
            EXPECT_EQ(a[6], c.w[17]);
            EXPECT_EQ(a[13], c.w[5]);
        }
    }
}

TEST_F(MatchAudioTest, PlayersOnPitchAndScoreSituationWords) {
    // The words are sums of bits seen from side 0. For 10 against 11, 82 is 2 for ten men, 16 for
    // being outnumbered and 64, which appears when the opponents are complete; 9 against 10 has
    // just 4 and 16.
    struct Case {
        int n, o;
        uint32_t word;
    } cases[] = {{11, 11, 1},       {10, 11, 82},      {9, 11, 148}, {8, 11, 280},
                 {10, 9, 2 | 0x20}, {9, 10, 4 | 0x10}, {7, 10, 0x10}};
    for (const Case& c : cases) {
        AI::MATCH_team(0).count = c.n;
        AI::MATCH_team(1).count = c.o;
        EXPECT_EQ(AiAUDIO_ctxPlayersOnPitch(0), c.word) << c.n << " v " << c.o;
    }
    AI::MATCH_team(0).count = AI::MATCH_team(1).count = 11;
    // The lowest four bits give the margin whoever leads: 1 for level, 2 for one goal, 4 for two,
    // 8 for three or more. The higher bits tell ahead from behind, so 5-1 gives 0x408 and 1-4
    // gives 0x1008.
    struct Diff {
        int a, b;
        uint32_t word;
    } diffs[] = {{0, 0, 0x2011}, {1, 0, 0x2032}, {0, 1, 0x52},  {2, 0, 0x284},
                 {0, 2, 0x904},  {5, 1, 0x408},  {1, 4, 0x1008}};
    for (const Diff& d : diffs) {
        AI::MATCH_state().goals[0] = d.a;
        AI::MATCH_state().goals[1] = d.b;
        EXPECT_EQ(AiAUDIO_ctxScoreSituation(0), d.word) << d.a << "-" << d.b;
    }
}

TEST_F(MatchAudioTest, TheIntroDescribesTheTieAndIsPostedOnce) {
    MATCHCONTEXT_reset();
    MatchContext& c = *MATCHCONTEXT_get();
    // In a tie the round word is 1 shifted by the round plus 2: round 4 gives 0x40, round 6 gives
    // 0x100.
    struct Case {
        int stage, round, legs, home, away;
        uint32_t earlier, competition, roundWord;
    } cases[] = {
        {2, 6, 1, 1, 1, 0, 0x40000, 0x100},    // a first-leg final: no result so far
        {2, 6, 2, 1, 1, 0x4, 0x80000, 0x100},  // second leg after 1-1
        {2, 4, 2, 2, 0, 0x1, 8192, 0x40},      // second leg, home side ahead
        {2, 3, 2, 0, 0, 0x10, 1024, 0x20},     // second leg after 0-0
        {2, 5, 2, 255, 255, 0, 0x10000, 0x80}, // first-leg score unknown
        {1, 6, 2, 1, 1, 0, 0, 0},              // a group game is no tie
    };
    for (const Case& k : cases) {
        c.stageKind = k.stage;
        c.round = k.round;
        c.legs = k.legs;
        c.homeFirstLegGoals = k.home;
        c.awayFirstLegGoals = k.away;
        // The same context and words serve every row, so a rebuild must also clear what no longer
        // applies: the group game comes last and expects zeros where the row before left bits.
        AiAUDIO_buildIntro();
        const int32_t* w = AiAUDIO_introWords();
        EXPECT_EQ(uint32_t(w[0]), k.earlier) << k.round << " leg " << k.legs;
        EXPECT_EQ(uint32_t(w[1]), k.competition) << k.round << " leg " << k.legs;
        EXPECT_EQ(uint32_t(w[5]), k.roundWord) << k.round << " leg " << k.legs;
        EXPECT_EQ(w[7], k.stage == 2 ? 4 : 2);
    }

    // The period-start referee event asks for the intro through the scripted cue, once.
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_PERIOD_START;
    MatchEventBus::Fire(151);
    MatchEventBus::Fire(151);
    ASSERT_EQ(linesOfType(94).size(), 1u);
    EXPECT_EQ(linesOfType(94)[0].args.size(), size_t(AIAUDIO_INTRO_WORDS));
    MATCHCONTEXT_reset();
}

// ---- Run of play -----------------------------------------------------------------------

TEST_F(MatchAudioTest, ALongRunFromMidfieldMakesTheLongRunnerOnce) {
    AI::MatchPlayer& p = player(0, 9);
    // Opponents far from the ball so he is never pressed.
    for (int i = 0; i < 11; ++i)
        player(1, i).body.position = {-1500, 0, -2400};
    const float x = pitch.penaltyAreaHalfWidth + 44; // outside the box, not yet at the line
    p.body.speed = 15;
    p.body.position = {x, 0, 500};
    AI::BALL_get().owner = &p;
    for (int i = 0; i < 170; ++i) {
        // He moves 15 units a step, in keeping with his speed, from 500 in his own half to -2035
        // at the last step, and the ball is moved with him.
        p.body.position.z = 500 - 15.0f * float(i);
        AI::BALL_get().position = p.body.position;
        step();
    }
    // Type 102 serves several kinds of run, so the long run is picked out by bit 0x40 of the first
    // argument.
    const std::vector<Line> runs = linesOfType(102);
    int longRuns = 0;
    for (const Line& l : runs)
        if (l.args.size() == 2 && (l.args[0] & 0x40)) ++longRuns;
    EXPECT_EQ(longRuns, 1);
    EXPECT_EQ(AiAUDIO_runOfPlay().longRunner, &p);
    EXPECT_TRUE(AiAUDIO_isMarkedRunPlayer(&p));
    // A new holder starts a new run.
    AI::BALL_get().owner = &player(0, 8);
    step();
    EXPECT_EQ(AiAUDIO_runOfPlay().longRunner, nullptr);
}

TEST_F(MatchAudioTest, AQuietSpellInMidfieldGetsTalkOnceAndTopicsWhenRaised) {
    startPeriod(0);
    AiAudioRunOfPlay& r = AiAUDIO_runOfPlay();
    AI::MatchState& ms = AI::MATCH_state();
    ms.periodSeconds = ms.periodLength / 2;
    // The chances are raised to 100 so that the random draw does not decide whether the talk is
    // spoken.
    for (int32_t& c : r.chances)
        c = 100;
    AI::BALL_get().position = {0, 0, 100};
    step(1600);
    EXPECT_EQ(linesOfType(108).size(), 1u);
    step(1600); // general talk is spoken once a match
    ASSERT_EQ(linesOfType(108).size(), 1u);
    EXPECT_EQ(linesOfType(108)[0].args, std::vector<int32_t>{0});

    // The posted argument is the index of the raised topic; the general talk before it was posted
    // as 0.
    r.topicFlags[1] = 1;
    step(1600);
    ASSERT_EQ(linesOfType(108).size(), 2u);
    EXPECT_EQ(linesOfType(108)[1].args, std::vector<int32_t>{1});

    // Outside the middle half of the period the lull says nothing.
    r.topicFlags[2] = 1;
    // An eighth of the period lies before the middle half, which starts at a quarter. With topic 2
    // raised, the clock is what keeps the lull silent.
    ms.periodSeconds = ms.periodLength / 8;
    step(1600);
    EXPECT_EQ(linesOfType(108).size(), 2u);
}

TEST_F(MatchAudioTest, TalkChancesFollowThePeriodLength) {
    // From 240 to 600 seconds the base is a twelfth of the length, so 480 gives 40 and chances
    // from 40 to 79. The shorter and longer lengths tried here fall back to 25.
    struct Case {
        int seconds, base;
    } cases[] = {{240, 20}, {480, 40}, {600, 50}, {720, 25}, {60, 25}, {2700, 25}};
    for (const Case& c : cases) {
        AiAUDIO_drawTalkChances(c.seconds);
        for (int32_t chance : AiAUDIO_runOfPlay().chances) {
            EXPECT_GE(chance, c.base) << c.seconds;
            EXPECT_LT(chance, 2 * c.base) << c.seconds;
        }
    }
}

// ---- Match moments ---------------------------------------------------------------------

std::vector<std::pair<int, int32_t>> gMatchAudioMoments;
// Serves both events. Only 198 carries a value to read, so an entry for 199 keeps the -1.
void recordMatchAudioMoment(int id, const void* payload) {
    int32_t value = -1;
    if (payload && id == 198) std::memcpy(&value, payload, sizeof value);
    gMatchAudioMoments.push_back({id, value});
}

TEST_F(MatchAudioTest, MomentChangesAreAnnouncedOnceWhoeverWritesThem) {
    gMatchAudioMoments.clear();
    MatchEventBus::Subscribe(198, 4, &recordMatchAudioMoment);
    MatchEventBus::Subscribe(199, 0, &recordMatchAudioMoment);
    EXPECT_EQ(STORY_getMomentType(), 0);
    SettingsDatabase::Instance().SetInt("MOMENT_TYPE", 3);
    // Writing the value already held announces nothing, and neither does the repeated 'C' below.
    SettingsDatabase::Instance().SetInt("MOMENT_TYPE", 3);
    EXPECT_TRUE(STORY_isMomentActive());
    SettingsDatabase::Instance().SetInt("MOMENT_TYPE", 0);
    MatchEventBus::FireEvent186('C');
    MatchEventBus::FireEvent186('C');
    EXPECT_EQ(STORY_getMomentType(), 6);
    MatchEventBus::FireEvent186('D');
    STORY_setMomentType(0);
    // Setting 3 gives the first entry and returning to 0 the second. The two 'C' events together
    // give one start of type 6, and the last two calls together give one end.
    const std::vector<std::pair<int, int32_t>> expected = {
        {198, 3}, {199, -1}, {198, 6}, {199, -1}};
    EXPECT_EQ(gMatchAudioMoments, expected);
}

} // namespace match_audio_test
