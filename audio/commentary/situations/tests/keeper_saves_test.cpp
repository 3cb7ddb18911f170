// Goalkeeper save commentary: the save-kind line of queue 1, the shot summary of queue 2 and the
// competition and score lines that go with it, and the penalty table.
#include "audio/commentary/situations/tests/situation_script_a.h"

#include <functional>

namespace {

using situation_script_a::Line;
using situation_script_a::SituationScriptA;

// Stages a shot, then a save, and compares the commentary lines queued with the expected ones.
// shoot() must run first, because it leaves the ball loose with the shooter as previous owner;
// save() then settles who holds the ball and whether it is predicted out, and fires event 87.
// Match, context and statistics values that steer the choice of line have to be in place before
// save(), since the tests read the lines straight after it. The looping tests call restart()
// before each case so that one case's state does not decide the next.
class SaveCommentary : public SituationScriptA {
  public:
    // Side 1's forward shoots at side 0's goal (+z) from `distance` out.
    AI::MatchPlayer& shoot(float distance, int kind = 4) {
        AI::MatchPlayer& s = player(1, 9);
        place(s, 100, H() - distance);
        ballAt(100, 0, H() - distance, &s);
        kick(s, kind);
        // The ball was given to the shooter for the kick. Clearing the owner afterwards makes it
        // loose, while previousOwner still tells whose shot the keeper faced.
        AI::BALL_get().owner = nullptr;
        AI::BALL_get().previousOwner = &s;
        return s;
    }
    void save(int kind, int hold, bool keeperHasIt, bool outPredicted = false) {
        AI::BALL_get().owner = keeperHasIt ? &keeper(0) : nullptr;
        // The landing point is 100 beyond side 0's goal line. Without this call the prediction
        // stays as it was.
        if (outPredicted) predict(0, H() + 100, 50, true);
        fire(87, {handle(keeper(0)), 0, kind, hold, 0});
    }
};

struct SaveRow {
    const char* name;
    std::function<void(SaveCommentary&)> script;
    Line saveLine;               // type 0: none of the save-kind types (7, 15, 16, 21)
    std::vector<int> summaryIds; // the type 45 lines queued (one is spoken)
};

TEST_F(SaveCommentary, LinesOfTheSaveTable) {
    const SaveRow rows[] = {
        {"a shot parried, the ball going out",
         [](SaveCommentary& t) {
             t.shoot(1200);
             t.save(0, 0, false, true);
         },
         {1649, 21, {1, 0, 0x20000000}},
         {755}},
        {"a parried shot left in play gets no summary",
         [](SaveCommentary& t) {
             // Same shot and save kind as the row before; leaving out the out prediction is what
             // removes the summary.
             t.shoot(1200);
             t.save(0, 0, false);
         },
         {-1, 21, {}},
         {}},
        {"a shot caught cleanly",
         [](SaveCommentary& t) {
             t.shoot(1200);
             t.save(2, 0, true);
         },
         {1646, 21, {1, 0, 0x4000000}},
         {804}},
        {"a low shot held at the second attempt",
         [](SaveCommentary& t) {
             t.shoot(1200);
             t.save(4, 0, true);
         },
         {1586, 21, {1, 0x80, 0}},
         {755}},
        {"a free kick pushed away",
         [](SaveCommentary& t) {
             t.shoot(1200);
             // Attack state 3 turns the ordinary shot into a free kick, so it is set between the
             // shot and the save.
             t.setAttackState(3, 0);
             t.save(1, 0, false, true);
         },
         {1607, 21, {1, 0x10000000, 0}},
         {755}},
        {"a long shot",
         [](SaveCommentary& t) {
             // Apart from the distance, 2300 instead of 1200, this is the first row again: the
             // line changes from 1649 to 1625 and the summary goes.
             t.shoot(2300);
             t.save(0, 0, false, true);
         },
         {1625, 21, {1, 0, 0x10000}},
         {}},
        {"a loose ball smothered",
         [](SaveCommentary& t) {
             t.shoot(1200);
             t.save(5, 0, false);
         },
         {1622, 21, {1, 0, 0x2000}},
         {}},
        {"the keeper takes the ball off a dribbler's feet",
         [](SaveCommentary& t) {
             t.shoot(1200);
             t.save(8, 0, true);
         },
         {1647, 21, {1, 0, 0x8000000}},
         {}},
        {"a cross claimed is no shot: its line but no summary",
         [](SaveCommentary& t) {
             // Kick kind 2 replaces the default 4, so the save that follows is not of a shot.
             t.shoot(1200, 2);
             t.save(9, 0, true);
         },
         {1626, 21, {1, 0, 0x20000}},
         {}},
        {"a ball gathered to kick long",
         [](SaveCommentary& t) {
             t.shoot(1200, 2);
             t.save(11, 0, true);
         },
         {1288, 7, {1, 512}},
         {}},
        {"a team-mate's pass back picked up",
         [](SaveCommentary& t) {
             AI::MatchPlayer& d = t.player(0, 4);
             t.place(d, 0, t.H() - 1200);
             t.kick(d, 2);
             // shoot() is not used here, so the previous owner is set by hand. The same save(2, 0,
             // true) gave 1646 for an opponent's shot; a team-mate as previous owner makes it 1463
             // of type 15.
             AI::BALL_get().previousOwner = &d;
             t.place(t.keeper(0), 0, t.H() - 100);
             t.save(2, 0, true);
         },
         {1463, 15, {1, 1}},
         {}},
        {"a penalty saved",
         [](SaveCommentary& t) {
             // Restart kind 4 makes this a penalty, and the expected line moves from type 21 to
             // type 16.
             AI::MATCH_state().restartKind = 4;
             t.shoot(576);
             t.save(0, 0, false);
         },
         {1508, 16, {2, 0x200000}},
         {}},
    };
    for (const SaveRow& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        row.script(*this);
        expectOnly(linesOfTypes({7, 15, 16, 21}), row.saveLine);
        const std::vector<Line> summary = linesOfType(45);
        if (row.summaryIds.empty()) {
            // The streamed front() is evaluated only when the check fails, that is when the vector
            // has an element, so an empty one is not read.
            EXPECT_TRUE(summary.empty()) << summary.front();
        } else {
            // This has to be an ASSERT because summary[0] is read next. A failure ends the whole
            // test, not just this row.
            ASSERT_EQ(summary.size(), 1u);
            EXPECT_NE(std::find(row.summaryIds.begin(), row.summaryIds.end(), summary[0].speechId),
                      row.summaryIds.end())
                << summary[0];
        }
    }
}

TEST_F(SaveCommentary, ASecondSaveWithin149TicksSaysNothing) {
    for (int gap : {149, 150}) {
        SCOPED_TRACE(gap);
        restart();
        shoot(1200);
        save(2, 0, true);
        const size_t first = lines().size();
        // Without a line from the first save, silence at a gap of 149 would prove nothing.
        ASSERT_GT(first, 0u);
        step(gap);
        shoot(1200);
        save(2, 0, true);
        // Both sides are truth values: at 149 the count must stay as it was, at 150 it must have
        // grown.
        EXPECT_EQ(lines().size() > first, gap >= 150);
    }
}

// The second leg's first period with the first leg known: the competition line only goes with a
// score line, which needs the keeper's side to have made three saves.
TEST_F(SaveCommentary, CompetitionLinesNeedAScoreLine) {
    for (int earlierSaves : {0, 3}) {
        SCOPED_TRACE(testing::Message() << earlierSaves << " saves before");
        restart();
        MatchContext& c = *MATCHCONTEXT_get();
        c.stageKind = 2;
        c.legs = 2;
        // The home side totals 0 + 1 = 1 against the 2 conceded in the first leg, so it is still a
        // goal behind in the tie.
        c.homeFirstLegGoals = 0;
        c.awayFirstLegGoals = 2;
        AI::MATCH_state().goals[0] = 1;
        AI::STATS_side(0).rows[0].saves = uint16_t(earlierSaves);
        shoot(1200);
        save(0, 0, false, true);
        bool competition = false, score = false;
        for (const Line& l : lines()) {
            // Type 45 also carries the shot summaries, so the arguments tell the two apart. The
            // size is tested before args[0] is read.
            competition = competition || (l.type == 45 && l.args.size() == 3 && l.args[0] == 2);
            score = score || l.type == 22;
        }
        // Equality also holds when neither line is queued, so the case with three saves names the
        // exact lines below.
        EXPECT_EQ(competition, score);
        if (earlierSaves == 3) {
            EXPECT_TRUE(said({788, 45, {2, 0, 0x800}}));
            EXPECT_TRUE(said({1634, 22, {128}}));
        }
    }
}

// Outside a second leg's first period: what the keeper's side still needs in a cup, and where the
// user's side stands against the places the keeper's side can reach in a league-like stage.
TEST_F(SaveCommentary, CompetitionLinesOfCupsAndTables) {
    struct Row {
        const char* name;
        int round, goals0, goals1;
        // League places, where a smaller number is better: place 5 is below a worst of 3 and above
        // a best of 7. The cup rows leave them at 0.
        int place, best, bestAfterDraw, worstAfterWin, worst;
        Line expected;
    } rows[] = {
        {"a cup side one up has what it needs", 4, 1, 0, 0, 0, 0, 0, 0, {786, 45, {2, 0, 0x200}}},
        {"a cup side level needs one", 4, 1, 1, 0, 0, 0, 0, 0, {785, 45, {2, 0, 0x100}}},
        {"below the worst place it can reach", 2, 1, 0, 5, 0, 0, 0, 3, {783, 45, {4, 0, 0x40000}}},
        {"above the best place it can reach", 2, 1, 0, 5, 7, 7, 7, 9, {784, 45, {4, 0, 0x40000}}},
        {"one up, inside the places a draw keeps",
         2,
         1,
         0,
         5,
         0,
         5,
         8,
         10,
         {781, 45, {4, 0, 0x4000}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        MatchContext& c = *MATCHCONTEXT_get();
        c.competitionKind = 2;
        c.stageKind = 2;
        // Competition and stage kind are the same for all rows; round 4 goes with the cup rows and
        // round 2 with the table rows.
        c.round = row.round;
        c.legs = 1;
        c.homePlace = row.place;
        c.reachable[0][0][0] = row.best;
        c.reachable[0][1][0] = row.bestAfterDraw;
        c.reachable[1][0][0] = row.worstAfterWin;
        c.reachable[1][1][0] = row.worst;
        // A draw and a defeat share the same worst place; a win has its own value in
        // worstAfterWin.
        c.reachable[1][2][0] = row.worst;
        // Makes side 0, which is also the keeper's side, the user's side.
        AI::MATCH_team(0).humanCount = 1;
        AI::MATCH_state().goals[0] = row.goals0;
        AI::MATCH_state().goals[1] = row.goals1;
        // Three saves bring the score line, without which no competition line would be queued.
        AI::STATS_side(0).rows[0].saves = 3;
        shoot(1200);
        save(0, 0, false, true);
        EXPECT_TRUE(said(row.expected));
        EXPECT_FALSE(linesOfType(22).empty()) << "a competition line goes with a score line";
    }
}

TEST_F(SaveCommentary, AnUnusualPenaltySaveSpeaksTheLessUsedOfItsTwoLines) {
    // One use of 1499 makes 1500 the less used of the pair, so the expected id is fixed.
    AiAUDIO_markSpeechUsed(1499);
    AI::MATCH_state().restartKind = 4;
    shoot(576);
    save(9, 0, true);
    const std::vector<Line> got = linesOfType(16);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Line{1500, 16, {2, 8192}}));
    EXPECT_EQ(AiAUDIO_getPlayerCount(&player(1, 9)), 1) << "the saved attempt is counted";
}

} // namespace
