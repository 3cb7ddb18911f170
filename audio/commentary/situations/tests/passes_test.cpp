// Pass and possession commentary: a kick, the ball loose, then a new owner; the change of
// possession is judged as a pass completed or lost. And the duel of a runner with the defenders
// goal-side of him.
#include "audio/commentary/situations/tests/situation_script_a.h"

#include <functional>

namespace {

using situation_script_a::Line;
using situation_script_a::SituationScriptA;

class PassCommentary : public SituationScriptA {
  public:
    // The lines a pass analyser speaks (the run of play's naming lines left out).
    std::vector<Line> passLines() const { return linesOfTypes({1, 7, 12, 14, 15}); }

    // The passer has the ball, kicks it with `kind`, and the receiver takes it.
    void pass(AI::MatchPlayer& from, AI::MatchPlayer& to, int kind) {
        AI::BallState& b = AI::BALL_get();
        if (b.owner != &from) {
            ballAt(from.body.position.x, 0, from.body.position.z, &from);
            step(2);
        }
        kick(from, kind);
        b.owner = nullptr;
        step(1);
        ballAt(to.body.position.x, 0, to.body.position.z, &to);
        b.previousOwner = &from;
        step(2);
    }
};

struct PassRow {
    const char* name;
    std::function<void(PassCommentary&)> script;
    Line expected; // type 0: no pass line
};

TEST_F(PassCommentary, LinesOfThePassTable) {
    const float h = H();
    const PassRow rows[] = {
        {"a keeper's kick of 1600 along the pitch",
         [h](PassCommentary& t) {
             t.place(t.keeper(0), 0, h - 100);
             t.place(t.player(0, 9), 100, h - 1800);
             t.pass(t.keeper(0), t.player(0, 9), 0x200);
         },
         {1294, 7, {1, 0x8000}}},
        {"a keeper's kick of 1000",
         [h](PassCommentary& t) {
             t.place(t.keeper(0), 0, h - 100);
             t.place(t.player(0, 9), 100, h - 1100);
             t.pass(t.keeper(0), t.player(0, 9), 0x200);
         },
         {1292, 7, {1, 0x2000}}},
        {"a keeper's throw is no pass",
         [h](PassCommentary& t) {
             t.place(t.keeper(0), 0, h - 100);
             t.place(t.player(0, 9), 100, h - 1800);
             t.pass(t.keeper(0), t.player(0, 9), 2);
         },
         {}},
        {"a pass of 80 is not described",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), -800, -300);
             t.place(t.player(0, 7), -800, -380);
             t.pass(t.player(0, 6), t.player(0, 7), 2);
         },
         {}},
        {"a switch of play along the ground",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), -800, -300);
             t.place(t.player(0, 7), 800, -350);
             t.pass(t.player(0, 6), t.player(0, 7), 2);
         },
         {1480, 15, {1, 0x20000}}},
        {"a long ball across that stays on one side is no switch",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), 200, -300);
             t.place(t.player(0, 7), 1300, -350);
             t.pass(t.player(0, 6), t.player(0, 7), 2);
         },
         {}},
        {"a switch received after a long loose ball is not described",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), -800, -300);
             t.place(t.player(0, 7), 800, -350);
             EXCITE_get().looseTicks = 101;
             t.pass(t.player(0, 6), t.player(0, 7), 2);
         },
         {}},
        {"a long ball out of defence to the opponents' half",
         [h](PassCommentary& t) {
             t.place(t.player(0, 2), 0, h - 900);
             t.place(t.player(0, 9), 300, -200);
             t.pass(t.player(0, 2), t.player(0, 9), 1);
         },
         {1466, 15, {1, 8}}},
        {"a through ball intercepted in the defender's own third",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), 0, -300);
             t.place(t.player(0, 9), 100, -1600);
             t.place(t.player(1, 3), 0, -1200);
             t.pass(t.player(0, 6), t.player(1, 3), 2);
         },
         {843, 1, {1, 256}}},
        {"a through ball cut out in midfield",
         [](PassCommentary& t) {
             t.place(t.player(0, 6), 0, 300);
             t.place(t.player(0, 9), 100, -1300);
             t.place(t.player(1, 5), 0, -800);
             t.pass(t.player(0, 6), t.player(1, 5), 2);
         },
         {842, 1, {1, 128}}},
    };
    for (const PassRow& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        row.script(*this);
        expectOnly(passLines(), row.expected);
    }
}

// Balls lost deep in the passer's half one after another: the line is said for the first, not
// again for one lost 30 ticks later, and again once 100 ticks have passed.
TEST_F(PassCommentary, ABallLostAgainAMomentLaterIsNotTheSameLineAgain) {
    const float h = H();
    restart();
    const struct {
        int waitBefore;
        size_t said;
    } losses[] = {{0, 1}, {25, 1}, {120, 2}};
    for (const auto& k : losses) {
        step(k.waitBefore);
        place(player(0, 6), 0, h - 2400);
        place(player(1, 9), 300, h - 1300);
        pass(player(0, 6), player(1, 9), 1);
        size_t said = 0;
        for (const Line& l : passLines())
            said += l == Line{850, 1, {1, 0x8000}};
        EXPECT_EQ(said, k.said) << "after waiting " << k.waitBefore;
    }
}

// Short square passes between midfielders in the opponents' half: the move line comes once the
// run of passes reaches the threshold drawn for that pass (3 to 5).
TEST_F(PassCommentary, APassingMoveNeedsTheDrawnNumberOfQuickPasses) {
    int moves = 0;
    for (uint32_t round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        restart();
        AI::MatchPlayer* ring[2] = {&player(0, 6), &player(0, 7)};
        place(*ring[0], -200, -300);
        place(*ring[1], 200, -320);
        bool spoken = false;
        for (int n = 1; n <= 5 && !spoken; ++n) {
            const uint32_t seed = round * 10 + uint32_t(n);
            RAND_seed(seed);
            const int threshold = 3 + int(RAND_next() % 3);
            RAND_seed(seed);
            pass(*ring[(n + 1) % 2], *ring[n % 2], 2);
            spoken = said({1472, 15, {1, 512}});
            EXPECT_EQ(spoken, n >= threshold) << n << " passes, threshold " << threshold;
        }
        moves += spoken;
    }
    EXPECT_GT(moves, 0);
}

TEST_F(PassCommentary, ADribblerBeatsTheKeeper) {
    for (bool defenderBack : {false, true}) {
        SCOPED_TRACE(defenderBack ? "a defender back on the line" : "an open goal");
        restart();
        AI::MatchPlayer& runner = player(0, 9);
        place(keeper(1), 0, -2200);
        if (defenderBack) place(player(1, 4), 50, -2500);
        place(runner, 0, -2000);
        ballAt(0, 0, -2000, &runner);
        EXPECT_EQ(AiAUDIO_getDribbleOutcome(&runner), 0) << "the keeper is still goal-side";
        EXPECT_EQ(AiAUDIO_state().trackedDefender, &keeper(1));
        place(runner, 0, -2300);
        ballAt(0, 0, -2300, &runner);
        EXPECT_EQ(AiAUDIO_getDribbleOutcome(&runner), defenderBack ? 4 : 5);
        EXPECT_EQ(AiAUDIO_state().trackedDefender, nullptr);
    }
}

TEST_F(PassCommentary, RunsWithTheBall) {
    const float h = H();
    // A keeper carrying the ball out of his area, far from his line.
    place(keeper(0), 0, 1400);
    keeper(0).body.velocity = {0, 0, -5};
    keeper(0).body.speed = 5;
    ballAt(0, 0, 1400, &keeper(0));
    AiAUDIO_state().gainPosition = int32_t(h - 100);
    EXCITE_get().holdingTicks = 150;
    AiAUDIO_onRun(&keeper(0));
    ASSERT_EQ(linesOfType(7).size(), 1u);
    EXPECT_EQ(linesOfType(7)[0].args, (std::vector<int32_t>{1, 0x1000}));
    EXPECT_EQ(AiAUDIO_state().keeperRunSpoken, 1);
    AiAUDIO_onRun(&keeper(0));
    EXPECT_EQ(linesOfType(7).size(), 1u) << "said once per run";

    // A forward alone in the attacking third for a while: the moment is marked, not spoken.
    restart();
    AI::MatchPlayer& f = player(0, 9);
    place(f, 0, -1500);
    ballAt(0, 0, -1500, &f);
    AiAUDIO_state().zoneTime = 400;
    EXCITE_get().holdingTicks = 100;
    AiAUDIO_onRun(&f);
    EXPECT_EQ(AiAUDIO_speechUsage(1550), 1);
    EXPECT_TRUE(passLines().empty());
}

} // namespace
