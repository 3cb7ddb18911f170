// Goal commentary: what a goal records, the lines of a penalty, a goalkeeper's goal and an own
// goal, and the score announcement a few seconds later.
#include "audio/commentary/situations/tests/situation_script_a.h"

namespace {

using situation_script_a::Line;
using situation_script_a::SituationScriptA;

class GoalCommentary : public SituationScriptA {
  public:
    // The score after the goal, then event 128 for the scorer against the keeper.
    void goal(AI::MatchPlayer& scorer, AI::MatchPlayer& conceder, int goals0, int goals1) {
        AI::MATCH_state().goals[0] = goals0;
        AI::MATCH_state().goals[1] = goals1;
        fire(128, {handle(conceder), handle(scorer), scorer.playerId});
    }

    // Steps to the announcement with the generator seeded just before it; the percentage it
    // will draw first comes back.
    int announceWithSeed(uint32_t seed) {
        const int32_t due = AiAUDIO_state().announceTick;
        EXPECT_NE(due, 0) << "an announcement is scheduled";
        step(due - AI::MATCH_state().tick - 1);
        RAND_seed(seed);
        const int draw = int(RAND_next() % 100);
        RAND_seed(seed);
        step(1);
        EXPECT_EQ(AiAUDIO_state().announceTick, 0);
        return draw;
    }
};

TEST_F(GoalCommentary, TheAnnouncementSaysTheTimeOrTheScore) {
    struct Row {
        const char* name;
        int period, goalSeconds;
        int side, goals0, goals1;
        Line expected; // type 0: no type 23 line
    } rows[] = {
        {"1-0 after 30 seconds", 0, 30, 0, 1, 0, {1703, 23, {1, 0x200000, 0, 0}}},
        {"1-0 after 90 seconds falls between the windows",
         0,
         90,
         0,
         1,
         0,
         {1652, 23, {1, 0, 1, 0}}},
        {"1-0 after 20 minutes", 0, 1200, 1, 0, 1, {1687, 23, {1, 32, 0, 0}}},
        {"2-1 by the side behind", 1, 600, 1, 2, 1, {1672, 23, {1, 0, 0x80000, 0}}},
        {"2-1 by the side ahead", 1, 600, 0, 2, 1, {1655, 23, {1, 0, 8, 0}}},
        {"3-3", 0, 1500, 1, 3, 3, {1660, 23, {1, 0, 0x100, 0}}},
        {"6-2 takes the large-score line", 0, 1500, 0, 6, 2, {-1, 23, {1, 0x1000000, 0, 0}}},
        {"6-5 takes the close large-score line", 0, 1500, 1, 6, 5, {-1, 23, {1, 0x400000, 0, 0}}},
        {"a goal in the last minute of the first half", 0, 2645, 0, 1, 0, {}},
        {"a late goal only marks its score line", 1, 2400, 0, 2, 1, {}},
    };
    for (const Row& row : rows) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << row.name << ", seed " << seed);
            restart();
            setClock(row.period, row.goalSeconds);
            goal(player(row.side, 9), keeper(1 - row.side), row.goals0, row.goals1);
            const int lineId = AiAUDIO_state().scoreLineId;
            const int draw = announceWithSeed(seed);
            const std::vector<Line> got = linesOfType(23);
            // One time in five the commentator leaves it at the goal's own score line.
            if (row.expected.type == 0 || (draw < 20 && lineId != 1887)) {
                EXPECT_TRUE(got.empty()) << got.front();
                if (row.goalSeconds != 2645) {
                    EXPECT_EQ(AiAUDIO_speechUsage(lineId), 1);
                }
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            if (row.expected.speechId < 0) {
                EXPECT_EQ(got[0].args, row.expected.args);
            } else {
                EXPECT_EQ(got[0], row.expected);
            }
        }
    }
}

// Two clear in a league-like stage of a long season, the announcement adds where the scoring side
// stands in it; a short season, or a goal that leaves the scorers one clear, adds nothing.
TEST_F(GoalCommentary, ATwoGoalLeadRecallsTheSeason) {
    struct Row {
        int played, rounds, goals0, goals1;
        Line expected; // type 0: no type 37 line
    } rows[] = {
        {11, 12, 2, 0, {573, 37, {2, 8192, 0}}},
        {0, 12, 2, 0, {579, 37, {2, 0x80000, 0}}},
        {3, 12, 3, 1, {581, 37, {2, 0x200000, 0}}},
        {9, 12, 2, 0, {575, 37, {2, 0x8000, 0}}},
        {6, 12, 2, 0, {577, 37, {2, 0x20000, 0}}},
        {6, 5, 2, 0, {}},
        {6, 12, 2, 1, {}},
    };
    for (const Row& row : rows) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << row.played << " of " << row.rounds << ", " << row.goals0 << "-"
                         << row.goals1 << ", seed " << seed);
            restart();
            MatchContext& c = *MATCHCONTEXT_get();
            c.competitionKind = 2, c.stageKind = 2, c.round = 2, c.legs = 1;
            c.groupGamesPerTeam = row.rounds, c.teamsInGroup = 8, c.homeGamesPlayed = row.played;
            setClock(1, 600);
            goal(player(0, 9), keeper(1), row.goals0, row.goals1);
            const int draw = announceWithSeed(seed);
            const std::vector<Line> season = linesOfType(37);
            // One time in five the commentator leaves it at the goal's own score line.
            if (row.expected.type == 0 || draw < 20) {
                EXPECT_TRUE(season.empty()) << season.front();
            } else {
                ASSERT_EQ(season.size(), 1u);
                EXPECT_EQ(season[0], row.expected);
            }
        }
    }
}

// Each line carries the family of the analyser that asked for it, the delayed ones too.
TEST_F(GoalCommentary, LinesCarryTheFamilyThatAskedForThem) {
    setClock(0, 30);
    goal(player(0, 9), keeper(1), 1, 0);
    // The goal's own shout is the goal's too.
    ASSERT_FALSE(lines().empty());
    for (const Line& l : lines())
        EXPECT_EQ(l.family, SituationFamily::Goal) << l;
    announceWithSeed(1);
    AiAUDIO_state().goalPendingTeam = 2; // play has restarted
    place(player(0, 9), 0, -300);
    kick(player(0, 9), 0x10);
    AI::MatchPlayer& s = player(1, 9);
    place(s, 0, H() - 1200);
    kick(s, 4);
    AI::BALL_get().previousOwner = &s;
    AI::BALL_get().owner = &keeper(0);
    fire(87, {handle(keeper(0)), 0, 2, 0, 0});
    std::vector<SituationFamily> families;
    for (const Line& l : lines())
        if (l.family != SituationFamily::None && (families.empty() || families.back() != l.family))
            families.push_back(l.family);
    EXPECT_EQ(families, (std::vector<SituationFamily>{SituationFamily::Goal, SituationFamily::Kick,
                                                      SituationFamily::Save}));
    EXPECT_EQ(SITUATION_currentFamily(), SituationFamily::None);
    EXPECT_STREQ(SituationFamily_name(SituationFamily::OffTarget), "offtarget");
}

TEST_F(GoalCommentary, AnOwnGoalIsAnnouncedByTheStandingOfTheSideItHelped) {
    struct Row {
        int goals0, goals1;
        int32_t flag;
    } rows[] = {{1, 1, 0x2000000}, {2, 1, 0x8000000}, {3, 1, 0x4000000}, {1, 2, 0x10000000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.goals0 << "-" << row.goals1);
        restart();
        // Side 1's defender puts it into his own net: side 0 scores.
        goal(player(1, 3), keeper(1), row.goals0, row.goals1);
        EXPECT_EQ(AiAUDIO_state().goalPendingTeam, 0);
        EXPECT_EQ(AiAUDIO_state().lastScorer, nullptr);
        EXPECT_EQ(AiAUDIO_speechUsage(1204), 1);
        announceWithSeed(1);
        const std::vector<Line> got = linesOfType(23);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].args, (std::vector<int32_t>{1, row.flag, 0, 0}));
    }
}

TEST_F(GoalCommentary, APenaltyInPlayTakesThePenaltyTable) {
    AI::MATCH_state().restartKind = 4;
    setClock(0, 600);
    goal(player(0, 9), keeper(1), 1, 0);
    const std::vector<Line> penalty = linesOfType(16);
    ASSERT_EQ(penalty.size(), 1u);
    EXPECT_EQ(penalty[0], (Line{1509, 16, {4, 8192}}));
    // One goal ahead in the first half.
    ASSERT_EQ(linesOfType(24).size(), 1u);
    EXPECT_EQ(linesOfType(24)[0].args, (std::vector<int32_t>{2, 0, 0, 0x8000, 0}));
    EXPECT_EQ(AiAUDIO_state().penaltyLeadTeam, 0);
    EXPECT_EQ(AiAUDIO_state().teamShootoutGoals[0], 1);
    EXPECT_TRUE(linesOfType(23).empty()) << "nothing of the announcement yet";
    EXPECT_NE(AiAUDIO_state().announceTick, 0) << "the announcement is still scheduled";
}

TEST_F(GoalCommentary, AGoalkeepersGoalMarksItsLine) {
    struct Row {
        const char* name;
        int goals0, goals1;
        float ballZ; // where the ball crossed
        int expected;
    } rows[] = {
        {"the first goal of the match", 0, 1, 1, 1199},
        {"a goal at 1-1", 1, 1, 1, 1198},
        {"into his own goal", 0, 1, -1, 1204},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        // Side 1's keeper scores at the +z end, the goal side 1 attacks.
        ballAt(0, 50, row.ballZ * (H() + 10));
        goal(keeper(1), keeper(0), row.goals0, row.goals1);
        EXPECT_EQ(AiAUDIO_speechUsage(row.expected), 1);
        EXPECT_EQ(AiAUDIO_state().scoreLineId, 1887);
    }
}

TEST_F(GoalCommentary, LeadRecords) {
    // 1-0 early for side 0.
    setClock(0, 300);
    goal(player(0, 9), keeper(1), 1, 0);
    EXPECT_EQ(AiAUDIO_state().earlyLeadTeam, 0);
    EXPECT_EQ(AiAUDIO_state().scoreLineId, 1231);
    // Level: the early lead stands; then side 1 goes ahead with a man more, late on.
    setClock(1, 2200);
    goal(player(1, 9), keeper(0), 1, 1);
    EXPECT_EQ(AiAUDIO_state().earlyLeadTeam, 0);
    EXPECT_EQ(AiAUDIO_state().scoreLineId, 1227);
    AI::MATCH_team(0).count = 10;
    goal(player(1, 8), keeper(0), 1, 2);
    EXPECT_EQ(AiAUDIO_state().earlyLeadTeam, 2);
    EXPECT_EQ(AiAUDIO_state().lateLeadTeam, 1);
    EXPECT_EQ(AiAUDIO_state().moreMenLeadTeam, 1);
    EXPECT_EQ(AiAUDIO_state().fewerMenLeadTeam, 2);
    EXPECT_EQ(AiAUDIO_state().maxGoalDifference, 1);
    EXPECT_EQ(AiAUDIO_getPlayerCount(&player(1, 8)), 1) << "his goal is counted";
}

TEST_F(GoalCommentary, CloseFinishes) {
    struct Row {
        int period, seconds, behind, ahead;
        bool close;
    } rows[] = {{1, 2200, 1, 2, true},  {1, 2200, 2, 2, true},  {1, 2000, 1, 2, false},
                {1, 2200, 0, 2, false}, {1, 2200, 2, 1, false}, {0, 2600, 1, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "period " << row.period << " at " << row.seconds << ", "
                                        << row.ahead << "-" << row.behind);
        setClock(row.period, row.seconds);
        EXPECT_EQ(AiAUDIO_isCloseFinish(row.behind, row.ahead), row.close);
    }
}

} // namespace
