// Shots that go wide or over, penalties that miss, the woodwork and the plain goal kick, driven by
// scripted ball-out and goal-frame events.
#include "audio/commentary/situations/tests/situation_script_b.h"

namespace off_target_test {

using namespace situation_script_b;

class OffTargetLinesTest : public SituationScriptB {
  protected:
    // Side 0 attacks the goal at -z. The shooter struck the ball from (x, along) and it left the
    // pitch over the goal line at (exitX, exitY).
    AI::MatchPlayer& shot(float x, float along, float exitX, float exitY) {
        AI::MatchPlayer& p = player(0, 9);
        stand(p, x, along);
        AiAudioState& s = AiAUDIO_state();
        s.lastKicker = &p;
        s.kickStart[0] = p.body.position.x;
        s.kickStart[1] = 0;
        s.kickStart[2] = p.body.position.z;
        AI::BallState& ball = AI::BALL_get();
        ball.owner = nullptr;
        ball.lastTouch = ball.previousOwner = &p;
        ball.position = {exitX, exitY, -pitch.halfLength - 10};
        ball.velocity = {0, 0, -20};
        EXCITE_get().shotInFlight = 1;
        return p;
    }
    // A shot wide but not far wide (every score has a score line) at the given score, then the
    // lines of the analysers whose ids lie in [firstId, lastId].
    std::vector<Spoken> missAt(int g0, int g1, int firstId, int lastId) {
        score(g0, g1);
        shot(0, pitch.halfLength - 1000, pitch.goalWidth / 2 + 120, 10);
        fire(52);
        std::vector<Spoken> out;
        for (const Spoken& l : situationLines())
            if (l.id >= firstId && l.id <= lastId) out.push_back(l);
        return out;
    }
    std::vector<Spoken> linesOfType(int type) const {
        std::vector<Spoken> out;
        for (const Spoken& l : situationLines())
            if (l.type == type) out.push_back(l);
        return out;
    }
};

TEST_F(OffTargetLinesTest, HowWideAShotFromNearGoalWent) {
    const float gw = pitch.goalWidth / 2;
    struct Case {
        float wide;
        int missClass;
        Spoken line;
    };
    // Struck from near the goal and centrally (inside the goal area's width, outside the posts).
    const Case cases[] = {{60, 0, line(1358, 10, {1024})},
                          {140, 1, line(1380, 10, {0x8000})},
                          {150, 3, line(1379, 10, {0x4000})}};
    for (const Case& c : cases) {
        resetWorld();
        shot(300, pitch.halfLength - 300, gw + c.wide, 10);
        fire(52);
        EXPECT_EQ(AiAUDIO_state().missClass, c.missClass) << c.wide;
        EXPECT_EQ(linesOfType(10), std::vector<Spoken>{c.line}) << c.wide;
        EXPECT_TRUE(linesOfType(14).empty()) << "no goal-kick line after a shot line";
        EXPECT_EQ(AiAUDIO_state().teams[0].players[9].b, 1) << "the miss counts as an attempt";
    }
}

TEST_F(OffTargetLinesTest, OverTheBarAndLongRange) {
    const float gh = pitch.crossbarHeight;
    shot(0, pitch.halfLength - 500, 0, gh + 40);
    fire(52);
    EXPECT_EQ(AiAUDIO_state().missClass, 4);
    EXPECT_EQ(linesOfType(10), std::vector<Spoken>{line(1357, 10, {512})});
    resetWorld();
    shot(0, pitch.halfLength - 2400, 0, gh + 100);
    fire(52);
    EXPECT_EQ(linesOfType(10), std::vector<Spoken>{line(1359, 10, {2048})}) << "from long range";
    resetWorld();
    shot(0, pitch.halfLength - 500, pitch.goalWidth, gh + 100);
    fire(52);
    EXPECT_EQ(AiAUDIO_state().missClass, 5);
    EXPECT_EQ(linesOfType(10), std::vector<Spoken>{line(1351, 10, {8})});
}

TEST_F(OffTargetLinesTest, PenaltiesThatMiss) {
    const float gw = pitch.goalWidth / 2, gh = pitch.crossbarHeight;
    runRows({
        {"over the bar",
         [&] {
             shot(0, pitch.halfLength - 576, 0, gh + 30);
             EXCITE_get().attackState = 4;
             fire(52);
         },
         {line(1490, 16, {1, 8})}},
        {"wide",
         [&] {
             shot(0, pitch.halfLength - 576, gw + 30, 20);
             EXCITE_get().attackState = 4;
             fire(52);
         },
         {line(1494, 16, {1, 128})}},
    });
}

TEST_F(OffTargetLinesTest, GoalKickLineOnlyWithoutAShot) {
    runRows({
        {"the ball run out over the line",
         [&] {
             AI::BALL_get().position = {400, 0, -pitch.halfLength - 10};
             fire(52);
         },
         {line(-1, 14, {4, 0, 4})}},
        {"a shot just after a save has no shot line either",
         [&] {
             shot(300, pitch.halfLength - 300, pitch.goalWidth, 10);
             AiAUDIO_state().lastSaveTick = uint32_t(AI::MATCH_state().tick - 20);
             fire(52);
         },
         {line(-1, 14, {4, 0, 4})}},
        {"a flag on the far post and a ball inside it",
         [&] {
             fire(131);
             AI::BALL_get().position = {100, 0, -pitch.halfLength - 10};
             fire(52);
             EXPECT_EQ(AiAUDIO_state().nearPostFlag, 0);
         },
         {line(-1, 2, {16, 0x200000})}},
    });
}

TEST_F(OffTargetLinesTest, WoodworkTwiceInAShortSpell) {
    struct Case {
        int firstEvent, secondEvent, gap;
        Spoken first, second;
    };
    const Case cases[] = {
        {65, 65, 100, line(1356, 10, {256}), line(1383, 10, {0x40000})},
        {66, 66, 349, line(1354, 10, {64}), line(1383, 10, {0x40000})},
        {66, 65, 200, line(1354, 10, {64}), line(1383, 10, {0x40000})},
        {65, 65, 350, line(1356, 10, {256}), line(1356, 10, {256})},
    };
    for (const Case& c : cases) {
        resetWorld();
        AI::MatchPlayer& p = player(0, 9);
        stand(p, 0, pitch.halfLength - 400);
        AI::BallState& ball = AI::BALL_get();
        ball.position = {200, 60, -pitch.halfLength};
        ball.lastTouch = &p;
        AiAUDIO_state().lastKicker = &p;
        fire(c.firstEvent, Payload{}.word(0, 10));
        step(c.gap);
        fire(c.secondEvent, Payload{}.word(0, 10));
        const std::vector<Spoken> frame = linesOfType(10);
        EXPECT_EQ(frame, (std::vector<Spoken>{c.first, c.second})) << c.gap;
        EXPECT_EQ(AiAUDIO_state().lastKicker, nullptr);
        EXPECT_EQ(AiAUDIO_state().previousKicker, &p);
    }
    // Off the woodwork and out of play: the out lines, the second within 349 ticks as well.
    resetWorld();
    predict(AI::BPE_OUT);
    {
        AI::MatchPlayer& p = player(0, 9);
        stand(p, 0, pitch.halfLength - 400);
        AI::BALL_get().position = {200, 60, -pitch.halfLength};
        AI::BALL_get().lastTouch = &p;
        fire(65, Payload{}.word(0, 10));
        step(200);
        fire(66);
        EXPECT_EQ(linesOfType(10),
                  (std::vector<Spoken>{line(1355, 10, {128}), line(1382, 10, {0x20000})}));
    }
    // A penalty off the post and out, and one off the bar that stays in.
    for (bool out : {true, false}) {
        resetWorld();
        if (out) predict(AI::BPE_OUT);
        EXCITE_get().attackState = 4;
        AI::MatchPlayer& p = player(0, 9);
        AI::BALL_get().position = {200, 60, -pitch.halfLength};
        AI::BALL_get().lastTouch = &p;
        fire(out ? 65 : 66, Payload{}.word(0, 10));
        const std::vector<Spoken> expected =
            out ? std::vector<Spoken>{line(1491, 16, {1, 16}), line(674, 41, {2, 0x4000})}
                : std::vector<Spoken>{line(1489, 16, {1, 4})};
        EXPECT_EQ(situationLines(), expected) << out;
    }

    // Within 50 ticks the second strike is part of the same moment: no line.
    resetWorld();
    AI::BallState& ball = AI::BALL_get();
    ball.position = {200, 60, -pitch.halfLength};
    ball.lastTouch = &player(0, 9);
    fire(66);
    step(50);
    fire(65, Payload{}.word(0, 10));
    EXPECT_EQ(linesOfType(10).size(), 1u);
}

TEST_F(OffTargetLinesTest, AMissInACupTieWeighsTheGoalsStillNeeded) {
    struct Case {
        int first0, first1; // the first leg, side 0 away
        int g0, g1, period;
        std::vector<Spoken> cupLines; // queue 5, said only with a score line after it
    };
    const Case cases[] = {
        {1, 2, 0, 1, 1, {line(630, 39, {2, 0, 2048})}},
        {1, 2, 1, 1, 1, {line(631, 39, {2, 0, 4096})}},
        // 3-3 on aggregate, away goals 1-1: the tie is level in every way.
        {1, 2, 2, 1, 1, {line(632, 39, {2, 0, 8192})}},
        // Early on, ahead tonight after winning the first leg.
        {2, 1, 1, 0, 0, {line(639, 39, {2, 0, 0x10000})}},
        // Ahead tonight but the first leg was lost: no word on the first leg.
        {1, 2, 2, 0, 0, {}},
    };
    for (const Case& c : cases) {
        resetWorld();
        MatchContext* ctx = MATCHCONTEXT_get();
        ctx->competitionKind = 1, ctx->stageKind = 2, ctx->round = 4, ctx->legs = 2;
        ctx->homeFirstLegGoals = c.first0, ctx->awayFirstLegGoals = c.first1;
        clock(c.period, c.period == 0 ? 600 : 1200);
        const std::vector<Spoken> cup = missAt(c.g0, c.g1, 630, 639);
        EXPECT_EQ(cup, c.cupLines) << c.g0 << "-" << c.g1;
        if (!cup.empty()) {
            EXPECT_EQ(linesOfType(11).size(), 1u) << "a cup line brings the score";
        }
    }
}

TEST_F(OffTargetLinesTest, AMissInALeagueWeighsTheTable) {
    struct Case {
        const char* name;
        int place, g0, g1;
        std::vector<Spoken> leagueLines;
    };
    // The user's side (0) can finish between 3rd and 8th; a draw keeps it between 4th and 7th.
    const Case cases[] = {
        {"clear of what it can reach", 2, 1, 0, {line(635, 39, {4, 0, 0x80000})}},
        {"below it", 9, 1, 0, {line(636, 39, {4, 0, 0x100000})}},
        {"level, inside the places a draw keeps", 5, 1, 1, {line(633, 39, {4, 0, 0x20000})}},
        {"one behind inside them", 5, 0, 1, {line(633, 39, {4, 0, 0x20000})}},
        {"one ahead inside them", 5, 1, 0, {}},
    };
    for (const Case& c : cases) {
        resetWorld();
        MatchContext* ctx = MATCHCONTEXT_get();
        ctx->competitionKind = 1, ctx->stageKind = 2, ctx->round = 2, ctx->legs = 1;
        ctx->homePlace = c.place;
        const int best[3] = {2, 3, 4}, worst[3] = {5, 6, 7}; // zero-based, win/draw/loss
        for (int r = 0; r < 3; ++r)
            ctx->reachable[0][r][0] = best[r], ctx->reachable[1][r][0] = worst[r];
        clock(1, 1200);
        EXPECT_EQ(missAt(c.g0, c.g1, 633, 636), c.leagueLines) << c.name;
    }
}

TEST_F(OffTargetLinesTest, AFarMissWhileBehindRecallsTheSeason) {
    struct Case {
        int played; // of 12 rounds
        int id;
        int32_t flag;
    };
    const Case cases[] = {{11, 572, 4096},
                          {0, 578, 0x40000},
                          {4, 580, 0x100000},
                          {9, 574, 0x4000},
                          {6, 576, 0x10000}};
    for (const Case& c : cases) {
        // The line is a three-in-four chance: over many draws it comes and is always this one.
        int said = 0;
        for (uint32_t seed = 0; seed < 20; ++seed) {
            resetWorld();
            RAND_seed(seed);
            MatchContext* ctx = MATCHCONTEXT_get();
            ctx->round = 2, ctx->groupGamesPerTeam = 12, ctx->teamsInGroup = 8;
            ctx->homeGamesPlayed = c.played;
            clock(1, 1200);
            score(0, 1);
            shot(0, pitch.halfLength - 1000, pitch.goalWidth / 2 + 400, 10); // far wide
            fire(52);
            for (const Spoken& l : situationLines())
                if (l.type == 37) {
                    EXPECT_EQ(l, line(c.id, 37, {2, c.flag, 0})) << c.played;
                    ++said;
                }
        }
        EXPECT_GT(said, 5) << c.played;
        EXPECT_LT(said, 20) << c.played;
    }
}

} // namespace off_target_test
