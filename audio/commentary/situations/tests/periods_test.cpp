// Kick-off, period start, half time, full time and shoot-out endings, driven by the whistle and
// kick-off events.
#include "audio/commentary/situations/tests/situation_script_b.h"

#include "career/career_hooks.h"
#include "career/story_match.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/story_record.h"

namespace periods_test {

using namespace situation_script_b;

// Checks what the commentary says, and what state it leaves, when a period starts or stops. Each
// case sets the clock, score and any competition, shoot-out or story state, then fires a numbered
// event, and the requests caught are compared with the expected type and arguments. The state has
// to be in place before the event, because the analysers read it while choosing a line. Periods
// count from 0: two halves, two periods of extra time, then the shoot-out as 4, and the clock
// restarts in each.
class PeriodLinesTest : public SituationScriptB {
  protected:
    void whistle() { fire(4); }
    void startPeriodAt(int period) {
        // The clock moves first so that listeners to event 30 already find the new period; the
        // event itself names the period in its second word.
        clock(period, 0);
        const int32_t payload[2] = {0, period};
        MatchEventBus::Fire(30, payload, int(sizeof payload));
    }
};

TEST_F(PeriodLinesTest, KickOffAndPeriodStartLines) {
    runRows({
        {"the first kick-off",
         [&] {
             // At 0-0 the last argument is 0x2011, the value that level scores give throughout
             // these tests; the second argument is what marks this as the opening kick-off.
             clock(0, 0);
             fire(90);
         },
         {line(-1, 3, {1, 0x40000, 0, 16, 0x2011})}},
        {"the second half's kick-off after a rout",
         [&] {
             clock(1, 0);
             // The four-goal lead shows in two places: 0x400000 in the third argument, and 0x408
             // instead of 0x2011 in the last.
             score(5, 1);
             fire(90);
         },
         {line(-1, 3, {1, 0x80000, 0x400000, 16, 0x408})}},
        {"the kick-off of extra time",
         [&] {
             clock(2, 1);
             fire(90);
         },
         {line(-1, 3, {1, 0, 0, 16, 0x2011})}},
        {"no line for the kick-off after a goal",
         [&] {
             // Event 90 also follows a goal, so the event alone cannot decide. The rout row speaks
             // at 5-1 with the clock at 0, so a score by itself does not silence the line; here
             // the kick-off comes 600 seconds into the period.
             clock(0, 600);
             score(1, 0);
             fire(90);
         },
         {}},
        {"the second half begins",
         [&] {
             startPeriodAt(1);
             // The period-start rows run 50 ticks before their lines are compared, which the
             // kick-off rows do not do for themselves.
             step(50);
         },
         {line(-1, 3, {1, 0, 0x200000, 16, 0x2011})}},
        {"the second period of extra time begins",
         [&] {
             startPeriodAt(3);
             step(50);
         },
         {line(-1, 3, {1, 0, 0x100000, 16, 0x2011})}},
    });
}

TEST_F(PeriodLinesTest, HalfTime) {
    clock(0, 2700);
    // A six-goal lead brings a second line of type 80 and records the leading side, 0, in
    // routTeam.
    score(7, 1);
    whistle();
    const std::vector<Spoken> spoken = situationLines();
    // Stops the test here if a line is missing, since the checks below index both entries.
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0], line(-1, 6, {0x800000}));
    EXPECT_EQ(AiAUDIO_state().routTeam, 0);
    EXPECT_EQ(spoken[1].type, 80);

    struct Case {
        int g0, g1;
        int32_t flag;
    };
    // The flag depends on the margin and on the number of goals, not on who leads: 2-1 and 1-2
    // both give 16, while 5-5 and 6-5 get flags of their own.
    for (const Case& c : {Case{0, 0, 1}, Case{2, 1, 16}, Case{1, 2, 16}, Case{5, 5, 0x100000},
                          Case{6, 5, 0x400000}}) {
        // This loop does not go through runRows, so it has to clear the lines and state of the
        // previous score itself.
        resetWorld();
        clock(0, 2700);
        score(c.g0, c.g1);
        whistle();
        ASSERT_FALSE(situationLines().empty());
        EXPECT_EQ(situationLines()[0], line(-1, 6, {c.flag})) << c.g0 << "-" << c.g1;
        // With sides numbered 0 and 1, the value 2 means that no side is being routed; even 6-5
        // leaves it there, because the margin is one.
        EXPECT_EQ(AiAUDIO_state().routTeam, 2);
    }
}

TEST_F(PeriodLinesTest, FullTimeAndEndings) {
    runRows({
        {"the user's side wins 2-1",
         [&] {
             clock(1, 2700);
             score(2, 1);
             whistle();
             // Checked inside the row, straight after the whistle, because the table compares only
             // spoken lines.
             EXPECT_EQ(AiAUDIO_state().matchEndFlag, 1);
         },
         // The summary: the two sides' strengths within one of each other.
         {line(-1, 71, {0x10000, 16}), line(-1, 77, {1, 0, 8})}},
        {"a draw with no goals",
         [&] {
             clock(1, 2700);
             whistle();
         },
         // No goals, never two apart, strengths within one.
         {line(-1, 71, {0x8000, 1}), line(-1, 77, {1, 0x1000 | 1 | 0x10, 0})}},
        {"a forfeited side at the whistle ends the match without a line",
         [&] {
             // Bit 1 of side 1's flags marks the forfeit. The match still has to be flagged as
             // ended, although nothing is said.
             AI::STATS_side(1).flags |= 1;
             clock(1, 2700);
             whistle();
             EXPECT_EQ(AiAUDIO_state().matchEndFlag, 1);
         },
         {}},
        {"level after 90 minutes of a friendly: the result",
         [&] {
             clock(1, 2700);
             score(1, 1);
             // With phase 14 and a level score the result line stands alone; the 0-0 row above,
             // which leaves the phase as it is, also gets the type 77 summary.
             AI::MATCH_state().phase = 14;
             whistle();
         },
         {line(-1, 71, {0x8000, 4})}},
        {"level after 90 minutes of a knockout match: extra time",
         [&] {
             // The one difference from the friendly row: the same clock, score and phase now
             // announce extra time with a type 3 line instead of a type 71 result.
             MATCHCONTEXT_get()->stageKind = 2;
             clock(1, 2700);
             score(1, 1);
             AI::MATCH_state().phase = 14;
             whistle();
         },
         {line(-1, 3, {1, 8, 0, 16, 0x2011})}},
        {"the end of the first period of extra time",
         [&] {
             // A period of extra time lasts 900 seconds on the period's own clock, against 2700
             // for a half.
             clock(2, 900);
             AI::MATCH_state().phase = 14;
             whistle();
         },
         {line(-1, 3, {1, 2, 0, 16, 0x2011})}},
        {"a shoot-out won by the user, no highlight stored: the offer follows",
         [&] {
             AI::MATCH_state().periodKind = 4;
             // The shoot-out is written directly as decided at 4-3 and no match score is set, so
             // the win in the result line comes from these goals.
             AI::SHOOTOUT_get().flags = AI::SHOOTOUT_DECIDED;
             AI::SHOOTOUT_get().goals[0] = 4, AI::SHOOTOUT_get().goals[1] = 3;
             clock(4, 0);
             whistle();
         },
         // The shoot-out's winner counts one ahead in the score word.
         {line(-1, 71, {0x10000, 2}), line(-1, 77, {0, 0, 32}), line(-1, 74, {1})}},
        {"the same with a highlight stored: no offer",
         [&] {
             // One stored highlight is enough to drop the type 74 offer; the other two lines stay
             // the same as in the row above.
             gScriptBHighlights = 1;
             AI::MATCH_state().periodKind = 4;
             AI::SHOOTOUT_get().flags = AI::SHOOTOUT_DECIDED;
             AI::SHOOTOUT_get().goals[0] = 4, AI::SHOOTOUT_get().goals[1] = 3;
             clock(4, 0);
             whistle();
         },
         {line(-1, 71, {0x10000, 2}), line(-1, 77, {0, 0, 32})}},
    });
}

TEST_F(PeriodLinesTest, WhatTheResultMeansInACompetition) {
    // Fills the context with neutral values and returns it, so a row states just the entries its
    // result depends on. It must run before the whistle.
    auto competition = [&](int round, int legs) {
        MatchContext* c = MATCHCONTEXT_get();
        c->competitionKind = 1;
        c->stageKind = 2;
        c->round = round;
        c->legs = legs;
        // No first-leg score is given, even in the rows with two legs, so those ties are judged on
        // this match alone.
        c->homeFirstLegGoals = c->awayFirstLegGoals = MATCHCONTEXT_UNKNOWN;
        for (auto& byResult : c->outcome)
            byResult[0] = byResult[1] = -1;
        return c;
    };
    runRows({
        {"a cup tie won by the user's side with the only goal",
         [&] {
             // The entry asks for a margin of one, which 1-0 meets exactly.
             competition(5, 2)->outcome[0][0] = 1; // one goal wins it for the home side
             clock(1, 2700);
             score(1, 0);
             whistle();
         },
         {line(-1, 69, {32, 0, 1024, 0}), line(-1, 78, {0x8000 | 0x800}),
          line(-1, 77, {1, 0, 0x10000 | 8})}},
        {"a final lost: the title line and no summary",
         [&] {
             // Here the entry of the other side is filled, with 2, and 0-2 meets it. Round 6 is
             // the final, where round 5 above was an ordinary tie.
             competition(6, 2)->outcome[0][1] = 2;
             clock(1, 2700);
             score(0, 2);
             whistle();
             EXPECT_EQ(AiAUDIO_state().titleLineSaid, 1);
         },
         {line(-1, 69, {16, 1, 0, 0})}},
        {"a league's last round won, top of the table within reach",
         [&] {
             MatchContext* c = competition(2, 1);
             c->homePlace = 1;
             c->reachable[0][0][0] = 0;
             c->reachable[1][0][0] = 3;
             // Nine of ten group games are already played, which makes this match the last one.
             c->groupGamesPerTeam = 10;
             c->homeGamesPlayed = 9;
             clock(1, 2700);
             score(2, 0);
             whistle();
         },
         {line(-1, 69, {2, 0, 0, 0x800000}), line(-1, 78, {1}), line(-1, 77, {1, 0, 0x10000 | 8})}},
    });
}

TEST_F(PeriodLinesTest, AReplayMarkTurnsADefeatIntoTheReplayLine) {
    // The same 0-1 defeat is played with and without the mark, so the mark alone accounts for the
    // different first line.
    for (const int mark : {1, 0}) {
        resetWorld();
        MatchContext* c = MATCHCONTEXT_get();
        c->competitionKind = 1;
        c->stageKind = 2;
        c->round = 5;
        c->legs = 1;
        c->homeFirstLegGoals = c->awayFirstLegGoals = MATCHCONTEXT_UNKNOWN;
        c->replayMark = mark;
        clock(1, 2700);
        score(0, 1);
        whistle();
        const std::vector<Spoken> spoken = situationLines();
        ASSERT_FALSE(spoken.empty());
        if (mark)
            EXPECT_EQ(spoken[0], line(-1, 114, {8192}));
        else
            EXPECT_EQ(spoken[0].type, 69);
        // The mark is used up by the whistle, so it cannot turn a later defeat into a replay line.
        EXPECT_EQ(c->replayMark, 0);
    }
}

// A season story match: the story's own line at full time and its speech context in the period
// lines, from the record the career keeps for the match.
class StoryPeriodLinesTest : public PeriodLinesTest {
  protected:
    // Undoes what story() set up, the match record and the mode hooks, before the base fixture
    // takes its world down.
    void TearDown() override {
        STORY_clearMatch();
        GAMEDB_resetModeHooks();
        PeriodLinesTest::TearDown();
    }
    // A story match at this event and game type; the user's team (40) plays at home.
    static void story(int eventId, int gameType, void (*more)(StoryRecord&) = nullptr) {
        CAREER_installHooks();
        SettingsDatabase::Instance().SetInt("SEASON_STORY_INITIALIZED", 1);
        SettingsDatabase::Instance().SetInt("HOME_TEAM", 40);
        StoryRecord r{};
        r.eventId = eventId;
        r.gameType = gameType;
        r.userTeam = 40;
        r.radioEvent = 0x100;
        // The record starts zeroed, but 0 is a real score and a real table row, so "none" has to
        // be written as -1.
        r.earlierScores[0] = r.earlierScores[1] = -1;
        r.group.userRow = -1;
        for (StoryGroupTable& t : r.groupAfter)
            t.userRow = -1;
        // Runs after the defaults so that a row can override them. It is a plain function pointer,
        // so the lambdas passed in cannot capture anything.
        if (more) more(r);
        STORY_setUpMatch(r);
    }
};

TEST_F(StoryPeriodLinesTest, TheStoryHasItsSayAtFullTime) {
    runRows({
        {"the opening stage's own line, then the summary",
         [&] {
             // Same 2-1 win as in the plain full-time test: the story line replaces the type 71
             // result, and the summary keeps its arguments.
             story(10, 1);
             clock(1, 2700);
             score(2, 1);
             whistle();
         },
         {line(-1, 124, {1, 1}), line(-1, 77, {1, 0, 8})}},
        {"a group match drawn: the group line, and the story keeps the summary",
         [&] {
             story(150, 16, [](StoryRecord& r) {
                 // A draw gives every team a point: 4 to 5 for teams 40 and 41, 1 to 2 for 42 and
                 // 0 to 1 for 43. Row 0 is the user's team, and only the table for a draw is
                 // filled in.
                 r.group = {{{4, 1, 40}, {4, 1, 41}, {1, 1, 42}, {0, 1, 43}}, 0};
                 r.groupAfter[1] = {{{5, 0, 40}, {5, 0, 41}, {2, 0, 42}, {1, 0, 43}}, 0};
             });
             clock(1, 2700);
             score(1, 1);
             whistle();
         },
         // Tournament 34, level, level on points with the second, not the last group match,
         // two chasers at most, at home.
         {line(-1, 120, {34, 2, 32, 0, 0, 2, 1})}},
        {"a cup tie lost over two legs at a stage that ends the match's talk",
         [&] {
             story(250, 18, [](StoryRecord& r) {
                 // Index 0 holds the opponent's goals and index 1 the user's; with 0-1 in this
                 // match the tie ends 1-3.
                 r.earlierScores[0] = 2; // the first leg: 1-2 against the user
                 r.earlierScores[1] = 1;
             });
             clock(1, 2700);
             score(0, 1);
             whistle();
         },
         // Legs 3; the other side leads the tie; behind before and now; at home; lost; second
         // leg; the focus side does not lead.
         {line(-1, 119, {3, 2, 2, 1, 4, 2, 2})}},
        {"a story kick-off speaks in the story's phrases with its context",
         [&] {
             // Compared with a plain first kick-off, the first argument becomes 17 instead of 1,
             // and the story's context replaces 16 in the fourth.
             story(60, 3);
             clock(0, 0);
             fire(90);
         },
         {line(-1, 3, {17, 0x40000, 0, 0x100 | 0xE00008, 0x2011})}},
        {"the added time in a story is said the plain way, with the story's context",
         [&] {
             story(60, 3);
             clock(1, 2700);
             // Sixty seconds give 32 in the second argument, just as in a plain match; only the
             // fourth argument shows the story.
             AI::MATCH_state().addedSeconds = 60;
             fire(108);
         },
         {line(-1, 3, {1, 32, 0, 0x100 | 0xE00008, 0x2011})}},
    });
}

} // namespace periods_test
