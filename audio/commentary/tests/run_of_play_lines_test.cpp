// The run-of-play lines about the man on the ball: a side keeping the ball late in the second
// half, crosses into the box, a tired player, keeping the ball in his own half.
#include "audio/commentary/tests/match_audio_fixture.h"

#include "gamedb/team_sheet.h"
#include "teamai/substitutions.h"

namespace run_of_play_lines_test {

// The pass analysers' answers as a case sets them: how the run at the defence ends, and the
// defender at the runner's side with nobody else goal-side.
int gRopOutcome = 0;
AI::MatchPlayer* gRopMarker = nullptr;
int ropDribbleOutcome(AI::MatchPlayer*) {
    return gRopOutcome;
}
AI::MatchPlayer* ropGoalSidePlayer(int, const AI::MatchPlayer*, const AI::MatchPlayer*, int radius,
                                   float) {
    return radius == 1 ? gRopMarker : nullptr;
}

using match_audio_test::gMatchAudioLines;
using match_audio_test::Line;

class RunOfPlayLines : public match_audio_test::MatchAudioTest {
  protected:
    void SetUp() override {
        match_audio_test::MatchAudioTest::SetUp();
        AI::SUBS_reset();
        AI::MATCH_state().tick = 10000;
    }
    void TearDown() override {
        TEAMSHEET_resetForTests();
        match_audio_test::MatchAudioTest::TearDown();
    }
    // Gives the ball to a player standing at (x, z) and keeps it with him for `ticks` steps.
    void hold(AI::MatchPlayer& p, float x, float z, int ticks) {
        p.body.position = {x, 0, z};
        AI::BALL_get().owner = &p;
        AI::BALL_get().position = p.body.position;
        step(ticks);
    }
};

TEST_F(RunOfPlayLines, KeepingTheBallLateInTheSecondHalf) {
    TEAMSHEET_get()->teams[0].teamId = 77;
    const struct {
        int period, seconds, home, away;
        int32_t word; // -1: no line
    } cases[] = {
        {1, 1300, 1, 0, 32}, {1, 1300, 0, 0, 8}, {1, 1300, 2, 2, 1},  {1, 1300, 0, 1, 4},
        {1, 1300, 3, 0, 16}, {1, 1300, 0, 3, 2}, {1, 900, 1, 0, -1},  // the 60th minute
        {0, 1300, 1, 0, -1}, {2, 100, 1, 0, -1}, {1, 2650, 1, 0, -1}, // beyond 2640
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "period " << k.period << " at " << k.seconds << " "
                                        << k.home << "-" << k.away);
        AiAUDIO_init();
        AI::MATCH_state().period = k.period;
        AI::MATCH_state().periodSeconds = k.seconds;
        AI::MATCH_state().goals[0] = k.home;
        AI::MATCH_state().goals[1] = k.away;
        gMatchAudioLines.clear();
        AI::BALL_get().owner = nullptr;
        step();
        hold(player(0, 6), 0.0f, 0.0f, 60); // in the middle third, nobody near
        const std::vector<Line> lines = linesOfType(29);
        if (k.word < 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].args, (std::vector<int32_t>{77, k.word}));
            EXPECT_EQ(AiAUDIO_state().lastClockLineTime, k.seconds)
                << "the clock reminders count from the keep-ball line";
        }
    }
}

TEST_F(RunOfPlayLines, CrossesFromWideIntoTheMiddleOfTheBox) {
    // Side 0 attacks the goal at -z: its attacking third and the box there.
    const float boxZ = -(pitch.halfLength - 400.0f), wideZ = -(pitch.halfLength - 700.0f);
    AI::MatchPlayer& winger = player(0, 7);
    AI::MatchPlayer& striker = player(0, 9);
    AI::MatchPlayer& defender = player(1, 4);
    const struct {
        float passerX, receiverX;
        AI::MatchPlayer* receiver;
        int32_t kickKind;
        int type; // -1: no line
        std::vector<int32_t> args;
    } cases[] = {
        {1500, 100, &striker, 1, 100, {1}},   {1500, 100, &striker, 2, 100, {2}},
        {-1500, -300, &striker, 0, 100, {0}}, {1500, 100, &defender, 0, 1, {1, 32}},
        {900, 100, &striker, 0, -1, {}},  // not from wide
        {1500, 800, &striker, 0, -1, {}}, // not central
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.passerX << " to " << k.receiverX);
        gMatchAudioLines.clear();
        winger.body.position = {k.passerX, 0, wideZ};
        k.receiver->body.position = {k.receiverX, 0, boxZ};
        AiAUDIO_state().kickKind = k.kickKind;
        EXPECT_EQ(AiAUDIO_isCross(k.receiver, &winger), k.type >= 0);
        if (k.type >= 0) {
            ASSERT_EQ(gMatchAudioLines.size(), 1u);
            EXPECT_EQ(gMatchAudioLines[0].type, k.type);
            EXPECT_EQ(gMatchAudioLines[0].args, k.args);
        }
    }
    // Through the run step: the winger's cross reaches the striker, and the line is said once.
    AiAUDIO_init();
    gMatchAudioLines.clear();
    hold(winger, 1500, wideZ, 10);
    AiAUDIO_state().lastKicker = &winger;
    AI::BALL_get().owner = nullptr;
    step(20);
    hold(striker, 100, boxZ, 30);
    EXPECT_EQ(linesOfType(100).size(), 1u);
    EXPECT_TRUE(linesOfType(115).empty());
}

// A ball into the box from outside the wide channel is the cross line; crossed back in at once
// after a clearance it is not said again within 100 ticks, later it is.
TEST_F(RunOfPlayLines, TheCrossLineIsNotRepeatedWithinAHundredTicks) {
    const float boxZ = -(pitch.halfLength - 400.0f), outsideZ = -(pitch.halfLength - 1400.0f);
    AI::MatchPlayer& passer = player(0, 7);
    AI::MatchPlayer& striker = player(0, 9);
    AiAUDIO_init();
    gMatchAudioLines.clear();
    const struct {
        int waitBefore; // ticks of loose ball before the passer has it again
        size_t said;    // cross lines by the end of this delivery
    } deliveries[] = {{0, 1}, {0, 1}, {120, 2}};
    for (const auto& k : deliveries) {
        AI::BALL_get().owner = nullptr;
        step(k.waitBefore + 1);
        hold(passer, 300, outsideZ, 10);
        AiAUDIO_state().lastKicker = &passer;
        AI::BALL_get().owner = nullptr;
        step(5);
        hold(striker, 100, boxZ, 5);
        EXPECT_EQ(linesOfType(115).size(), k.said) << "after waiting " << k.waitBefore;
    }
}

// A man carrying the ball deep down the wing is the deep-run line, once for his run. The ball
// passed on to a team-mate who also runs deep is a new run, but the line is not said again within
// 100 ticks; later it is.
TEST_F(RunOfPlayLines, TheDeepRunLineIsNotRepeatedWithinAHundredTicks) {
    const float deepZ = -(pitch.halfLength - 500.0f), wideX = 1500.0f; // side 0 attacks -z
    AI::MatchPlayer* runners[] = {&player(0, 7), &player(0, 8), &player(0, 7)};
    AiAUDIO_init();
    gMatchAudioLines.clear();
    const struct {
        int waitBefore; // ticks of loose ball before the next runner has it
        size_t said;    // deep-run lines by the end of his run
    } runs[] = {{0, 1}, {0, 1}, {120, 2}};
    for (size_t i = 0; i < 3; ++i) {
        AI::BALL_get().owner = nullptr;
        step(runs[i].waitBefore + 1);
        hold(*runners[i], i == 1 ? -wideX : wideX, deepZ, 60);
        EXPECT_EQ(linesOfType(99).size(), runs[i].said) << "run " << i;
    }
}

// After a block or a tackle nobody has kicked the ball since; the man who comes away with it is
// still named.
TEST_F(RunOfPlayLines, TheManWhoWinsABlockedBallIsNamed) {
    AiAUDIO_init();
    AI::MATCH_state().periodSeconds = 600;
    gMatchAudioLines.clear();
    AiAUDIO_state().lastKicker = nullptr;
    AI::BALL_get().owner = nullptr;
    step();
    AI::MatchPlayer& p = player(0, 6);
    hold(p, 0.0f, 300.0f, 10);
    const std::vector<Line> lines = linesOfType(83);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args[0], p.playerId);
}

// A team-mate's ball to a defender in his own box, with nobody pressing him, is said once for
// the run however long he holds it there.
TEST_F(RunOfPlayLines, ABallReceivedInTheOwnBoxIsSaidOnce) {
    const float ownBoxZ = pitch.halfLength - 400.0f; // side 0 defends the +z goal
    AI::MatchPlayer& passer = player(0, 6);
    AI::MatchPlayer& defender = player(0, 4);
    AiAUDIO_init();
    gMatchAudioLines.clear();
    hold(passer, 0, ownBoxZ - 900.0f, 10);
    AiAUDIO_state().lastKicker = &passer;
    AI::BALL_get().owner = nullptr;
    step(5);
    hold(defender, 0, ownBoxZ, 60);
    size_t said = 0;
    for (const auto& l : linesOfType(1))
        said += l.args == std::vector<int32_t>{1, 0x20000};
    EXPECT_EQ(said, 1u);
}

TEST_F(RunOfPlayLines, ATiredPlayerIsNoticedOnceInTheSecondHalf) {
    AI::MatchPlayer& p = player(0, 6);
    const struct {
        int period;
        float stamina;
        size_t lines;
    } cases[] = {{1, 0.3f, 1}, {1, 0.5f, 0}, {0, 0.3f, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "period " << k.period << " stamina " << k.stamina);
        AiAUDIO_init();
        startPeriod(k.period);
        gMatchAudioLines.clear();
        p.stamina = k.stamina;
        AI::BALL_get().owner = nullptr;
        step();
        hold(p, 0.0f, 300.0f, 200);
        AI::BALL_get().owner = nullptr;
        step();
        hold(p, 0.0f, 300.0f, 200); // a second run in the same period
        EXPECT_EQ(linesOfType(113).size(), k.lines);
    }
}

TEST_F(RunOfPlayLines, KeepingTheBallInOwnHalfAndRunningThroughMidfield) {
    // Side 0 defends the goal at +z: z = 300 is its own half and the middle third.
    const struct {
        float z;
        int ticks;
        int32_t bit;
    } cases[] = {{300.0f, 760, 0x400}, {0.0f, 410, 8}, {2000.0f, 410, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "z " << k.z);
        AiAUDIO_init();
        gMatchAudioLines.clear();
        AI::BALL_get().owner = nullptr;
        step();
        AI::MatchPlayer& p = player(0, 6);
        p.body.speed = 5.0f; // moving, not strolling
        hold(p, 0.0f, k.z, k.ticks);
        int32_t seen = 0;
        for (const Line& l : linesOfType(102))
            seen |= l.args[0];
        if (k.bit)
            EXPECT_EQ(seen & k.bit, k.bit);
        else
            EXPECT_EQ(seen & (0x400 | 8), 0);
    }
}

// A run in the attacking third: how it ended at the defence (the winger, or the shooter with the
// keeper beaten) and a marker left behind with nobody goal-side, in the words of type 102; only in
// the middle half of the pitch's width.
TEST_F(RunOfPlayLines, RunsPastTheDefence) {
    const struct {
        const char* name;
        int outcome;
        bool marker;
        float x;
        int32_t word; // the bits of the run word among 0x2001 | 0x300 | 0x800
    } cases[] = {
        {"a defender beaten with another ahead", 1, false, 0.0f, 1},
        {"only the keeper left", 2, false, 0.0f, 0x2001},
        {"the keeper beaten, nobody left", 5, false, 0.0f, 0x300},
        {"the marker left behind", 0, true, 0.0f, 0x800},
        {"out wide", 5, true, 0.3f, 0},
    };
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.getDribbleOutcome = &ropDribbleOutcome;
    an.findGoalSidePlayer = &ropGoalSidePlayer;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        AiAUDIO_init();
        gMatchAudioLines.clear();
        gRopOutcome = k.outcome;
        gRopMarker = k.marker ? &player(1, 4) : nullptr;
        AI::BALL_get().owner = nullptr;
        step();
        // Side 0 attacks the goal at -z: halfway into its attacking third, nobody near.
        const float z = -(pitch.halfLength / 3.0f + 300.0f);
        AI::MatchPlayer& p = player(0, 9);
        hold(p, k.x * 2.0f * pitch.halfWidth, z, 110);
        int32_t seen = 0;
        for (const Line& l : linesOfType(102))
            seen |= l.args[0];
        EXPECT_EQ(seen & (0x2001 | 0x300 | 0x800), k.word);
        EXPECT_EQ(AiAUDIO_isMarkedRunPlayer(&p), k.word != 0 && k.word != 0x800);
    }
}

// What the team AI answers for the man on the ball, as a case sets it.
bool gRopInRadius = false, gRopInRange = false;
bool ropInGoalRadius(const AI::MatchPlayer*) {
    return gRopInRadius;
}
bool ropInShootingRange(const AI::MatchPlayer*) {
    return gRopInRange;
}

// A man on the ball in the attacking third with nobody near: within the goal radius he is
// bearing down on goal (102 with 256), else in shooting range the shooter line (101); once a run.
TEST_F(RunOfPlayLines, BearingDownOnGoalOrInShootingRange) {
    AiAUDIO_setGoalRangeQueries(&ropInGoalRadius, &ropInShootingRange);
    for (int i = 0; i < 11; ++i)
        player(1, i).body.position = {float(i * 100 - 500), 0, 2500.0f}; // nobody near
    const struct {
        bool inRadius, inRange;
        int radiusLines, shooterLines;
    } cases[] = {
        {true, false, 1, 0}, {true, true, 1, 0}, {false, true, 0, 1}, {false, false, 0, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << k.inRadius << ", range " << k.inRange);
        gRopInRadius = k.inRadius;
        gRopInRange = k.inRange;
        AiAUDIO_init();
        gMatchAudioLines.clear();
        AI::BALL_get().owner = nullptr;
        step();
        AI::MatchPlayer& p = player(0, 9);
        p.body.speed = 5.0f;
        // Side 0 attacks the goal at -z: in its attacking third.
        hold(p, 0.0f, -(pitch.halfLength - 1000.0f), 150);
        int radius = 0;
        for (const Line& l : linesOfType(102))
            radius += l.args == std::vector<int32_t>{256, 0};
        EXPECT_EQ(radius, k.radiusLines);
        EXPECT_EQ(int(linesOfType(101).size()), k.shooterLines);
    }
    AiAUDIO_setGoalRangeQueries(nullptr, nullptr);
}

} // namespace run_of_play_lines_test
