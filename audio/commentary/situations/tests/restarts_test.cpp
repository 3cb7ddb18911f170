// Corners, throw-ins, penalties and free kicks taken, the shoot-out score, substitutions and the
// clock lines, driven by scripted match events.
#include "audio/commentary/situations/tests/situation_script_b.h"

namespace restarts_test {

using namespace situation_script_b;

// Checks the lines for restarts, shoot-out kicks, substitutions and the running clock. Restart and
// substitution cases place players and the ball, fire numbered events and, where the line comes
// late, step some ticks; clock cases set a time and step, with no event at all. Everything works
// on the shared match, ball, shoot-out and commentary state, so loops that bypass runRows reset
// the world for each case. Where a line is picked by chance, the tests run a range of fixed seeds
// and check what must hold for all of them.
class RestartLinesTest : public SituationScriptB {
  protected:
    // The throw-in is given against the side whose player last had the ball.
    void throwIn(AI::MatchPlayer& last, float x, float z) {
        // The last owner and the ball's position must be in place before event 54, since the line
        // depends on both the side and the spot.
        AI::BALL_get().previousOwner = &last;
        AI::BALL_get().position = {x, 0, z};
        fire(54);
    }
    // The ball at a corner flag, far from the half-way line where the clock lines are said.
    void cornerFlag() { AI::BALL_get().position = {pitch.halfWidth, 0, -pitch.halfLength}; }
    // A change is a sequence: event 5 with the reason, event 132 with the handle of each player,
    // then event 8 to close it. The line follows some ticks later, so callers step afterwards.
    void substitution(AI::MatchPlayer& on, int reason) {
        fire(5, Payload{}.word(0, reason));
        fire(132, Payload{}.word(0, handle(on)));
        fire(8);
    }
};

TEST_F(RestartLinesTest, RestartsAwardedAndTaken) {
    // Distance from the half-way line to the edge of the penalty area; the sign put in front of it
    // picks the end of the pitch.
    const float penaltyLine = pitch.halfLength - pitch.penaltyAreaDepth;
    runRows({
        {"the first early corner takes the early form",
         [&] {
             clock(0, 300);
             cornerFlag();
             fire(53);
             // The corner line is not expected at once, so the row lets 75 ticks pass after the
             // award.
             step(75);
         },
         {line(-1, 14, {1, 0, 16})}},
        {"a second early corner takes the plain form",
         [&] {
             clock(0, 300);
             cornerFlag();
             // Both corners belong to one row, so the second is judged with the first remembered:
             // the last argument drops from 16 to 4 although the time still counts as early.
             fire(53);
             step(75);
             fire(53);
             step(75);
         },
         {line(-1, 14, {1, 0, 16}), line(-1, 14, {1, 0, 4})}},
        {"a later corner takes the plain form",
         [&] {
             clock(0, 1200);
             cornerFlag();
             fire(53);
             step(75);
         },
         {line(-1, 14, {1, 0, 4})}},
        {"a throw-in after a restart kick",
         [&] {
             // The attack state left by the restart has to be set before the throw-in; it leads to
             // speech id 1441, where a midfield throw from the same touchline gives 1451.
             EXCITE_get().attackState = 8;
             throwIn(player(0, 5), pitch.halfWidth, 0);
         },
         {line(1441, 14, {4, 4, 0})}},
        {"a throw-in won off a pressed defender in his own third",
         [&] {
             AI::MatchPlayer& d = player(0, 3);
             stand(d, -1000, -(penaltyLine - 200));
             // Read back from the player after stand() instead of reusing its arguments, so that
             // the ball and the opponent's x follow where he really is.
             const Vector3 at = d.body.position;
             stand(player(1, 9), at.x + 100, penaltyLine - 150);
             throwIn(d, at.x, at.z);
         },
         {line(839, 1, {1, 16})}},
        {"a throw-in near the thrower's own goal",
         [&] {
             AI::MatchPlayer& d = player(0, 3);
             stand(d, -1000, 0);
             throwIn(d, -pitch.halfWidth, pitch.halfLength - 300); // side 0 defends +z
         },
         {line(1453, 14, {16, 2048, 0})}},
        {"a throw-in in midfield",
         [&] { throwIn(player(0, 6), pitch.halfWidth, 200); },
         {line(1451, 14, {16, 0, 4})}},
        {"a throw-in within 80 short of the penalty-area line still counts as near goal",
         [&] { throwIn(player(1, 6), pitch.halfWidth, -(penaltyLine - 79)); },
         {line(1453, 14, {16, 2048, 0})}},
        {"a penalty taken",
         [&] {
             fire(91, Payload{}.word(0, 1));
             EXPECT_EQ(EXCITE_get().attackState, 4);
         },
         {line(901, 2, {256, 0x800000})}},
        {"a retaken penalty is not announced twice",
         [&] {
             fire(91, Payload{}.word(0, 1));
             // The repeat adds no line in open play. In a shoot-out it does, as the end of
             // ShootoutScoreLines shows, because each kick there is a new one.
             fire(91, Payload{}.word(0, 1));
         },
         {line(901, 2, {256, 0x800000})}},
        {"a penalty event without a payload word says nothing",
         [&] {
             fire(91);
             // Without the word the event is ignored entirely: the attack state stays 0 as well,
             // where a valid penalty sets 4.
             EXPECT_EQ(EXCITE_get().attackState, 0);
         },
         {}},
        {"a free kick taken sets the free-kick attack state and says nothing",
         [&] {
             fire(102, Payload{}.word(0, 1));
             EXPECT_EQ(EXCITE_get().attackState, 3);
         },
         {}},
    });
}

TEST_F(RestartLinesTest, ShootoutScoreLines) {
    // Every fitting remark goes to one queue and one of them is said; the kick is always said.
    struct Case {
        int g0, g1, round;
        uint32_t flags;
        // Remarks that fit the score, of which one is expected; an empty list means that the kick
        // is the only line.
        std::vector<Spoken> remarks;
    };
    const Case cases[] = {
        {1, 0, 1, 0, {line(1716, 25, {0x20})}},
        // The taker's side (0) has not scored yet.
        {0, 2, 2, 0, {line(1718, 25, {0x80}), line(1727, 25, {0x10000})}},
        {0, 0, 1, 0, {line(1714, 25, {8})}},
        {0, 0, 0, 0, {}},
        {5, 5, 6, 0, {line(1726, 25, {0x8000}), line(1711, 25, {1})}},
        {4, 4, 5, AI::SHOOTOUT_GOAL_WINS, {line(1725, 25, {0x4000}), line(1712, 25, {2})}},
        {3, 3, 4, AI::SHOOTOUT_MISS_LOSES, {line(1723, 25, {0x1000}), line(1713, 25, {4})}},
        // A score with no line of its own queues the empty line.
        {4, 1, 4, 0, {line(0, 25, {0})}},
    };
    const Spoken kick = line(901, 2, {256, 0x800000});
    for (const Case& c : cases) {
        // The choice among fitting remarks is random, so each score is tried with six seeds and
        // any listed remark is accepted.
        for (uint32_t seed = 0; seed < 6; ++seed) {
            resetWorld();
            // Seeded after the reset, so that nothing done while rebuilding the world can shift
            // the draw.
            RAND_seed(seed);
            AI::MATCH_state().periodKind = 4;
            AI::ShootOut& so = AI::SHOOTOUT_get();
            so.goals[0] = uint32_t(c.g0);
            so.goals[1] = uint32_t(c.g1);
            so.kickPair = c.round;
            so.flags = c.flags;
            so.currentKicker = &player(0, 9);
            fire(91, Payload{}.word(0, 1));
            const std::vector<Spoken> spoken = situationLines();
            // One remark plus the kick, or the kick alone. The remark comes first, which is why
            // the kick is looked for at the back and the remark at the front.
            ASSERT_EQ(spoken.size(), c.remarks.empty() ? 1u : 2u) << c.g0 << "-" << c.g1;
            EXPECT_EQ(spoken.back(), kick);
            if (c.remarks.empty()) continue;
            bool fits = false;
            for (const Spoken& r : c.remarks)
                fits = fits || spoken.front() == r;
            EXPECT_TRUE(fits) << c.g0 << "-" << c.g1 << ": " << spoken.front();
        }
    }
    // A decided shoot-out has no score line, and the score is said once a round.
    resetWorld();
    AI::MATCH_state().periodKind = 4;
    // Once the shoot-out is decided the event yields nothing at all, not even the kick line.
    AI::SHOOTOUT_get().flags = AI::SHOOTOUT_DECIDED;
    AI::SHOOTOUT_get().currentKicker = &player(0, 9);
    fire(91, Payload{}.word(0, 1));
    EXPECT_TRUE(situationLines().empty());
    resetWorld();
    AI::MATCH_state().periodKind = 4;
    // At 1-0 in round 1 just one remark fits, so the result needs no seed: two kicks in the same
    // round give one score line and two kick lines.
    AI::SHOOTOUT_get().goals[0] = 1;
    AI::SHOOTOUT_get().kickPair = 1;
    AI::SHOOTOUT_get().currentKicker = &player(0, 9);
    fire(91, Payload{}.word(0, 1));
    fire(91, Payload{}.word(0, 1));
    EXPECT_EQ(situationLines(), (std::vector<Spoken>{line(1716, 25, {0x20}), kick, kick}));
}

TEST_F(RestartLinesTest, SubstitutionLine) {
    runRows({
        {"an injury substitution, the first of the match",
         [&] {
             substitution(player(0, 7), 1);
             step(50);
         },
         // 5 for the reason, 2 for the side's first change; one change pending adds nothing.
         {line(-1, 26, {1, 5 + 2})}},
        {"a goalkeeper first of three changes, two of them his side's",
         [&] {
             fire(5, Payload{}.word(0, 4));
             fire(132, Payload{}.word(0, handle(player(0, 0))));
             fire(132, Payload{}.word(0, handle(player(0, 2))));
             // This player belongs to the other side, which leaves two changes pending for side 0
             // and one for side 1. The three together still give a single line, about the
             // goalkeeper named first.
             fire(132, Payload{}.word(0, handle(player(1, 4))));
             fire(8);
             step(50);
         },
         // reason 4, a keeper, his side's second change, pending 2 and 1, three in all
         {line(-1, 26, {1, 12 + 0x10 + 0x400 + 0x40 + 0x80})}},
        {"a substitution 4 seconds into a period is not spoken",
         [&] {
             clock(1, 4);
             substitution(player(1, 7), 3);
             // Puts the period clock back to 4 after the events and before the ticks in which the
             // line would be said; the next row shows that 5 is enough.
             AI::MATCH_state().periodSeconds = 4;
             step(50);
         },
         {}},
        {"5 seconds in it is",
         [&] {
             clock(1, 5);
             substitution(player(1, 7), 3);
             step(50);
         },
         {line(-1, 26, {1, 0x80004 + 2})}},
    });
}

TEST_F(RestartLinesTest, PeriodEndLineOncePerPeriodAndNotAfterAnAnnouncement) {
    // No event is needed: one tick at 2530 brings the line. 0x48000 is 0x8000 for a level first
    // half plus 0x40000 for no goals.
    clock(0, 2530);
    step();
    ASSERT_EQ(situationLines(), (std::vector<Spoken>{line(-1, 3, {1, 0, 0x48000, 0, 0x2011})}));
    step(30);
    EXPECT_EQ(situationLines().size(), 1u) << "once per period";

    // A new period lets it speak again, but not within 1500 ticks of a score announcement.
    const int32_t payload[2] = {0, 1};
    // The period-start event is what allows the line again; moving the clock alone would not show
    // that.
    MatchEventBus::Fire(30, payload, int(sizeof payload));
    clock(1, 2530);
    score(2, 1);
    // Stamps an announcement at the current tick: 1499 ticks later the line is still held back,
    // and the single step after that reaches 1500 and releases it.
    AiAUDIO_state().lastAnnounceTick = uint32_t(AI::MATCH_state().tick);
    // Drops the first half's line, so that the empty check sees only what is said from here on.
    forget();
    step(1499);
    EXPECT_TRUE(situationLines().empty());
    step();
    EXPECT_EQ(situationLines(), (std::vector<Spoken>{line(-1, 3, {1, 0, 0x80, 0, 0x2032})}));
}

TEST_F(RestartLinesTest, PeriodEndFlags) {
    struct Case {
        int period, scaled, g0, g1;
        int32_t flags;
    };
    // The times include both ends of the window in a half, 2520 and 2580, and the start of the one
    // in extra time, 720. A goalless second half adds 0x2000 to the 0x100 of a level one, giving
    // 0x2100.
    const Case cases[] = {
        {0, 2520, 1, 1, 0x8000}, {0, 2580, 0, 1, 0},      {0, 2550, 5, 1, 0x20000},
        {0, 2550, 2, 1, 0x4000}, {1, 2550, 0, 0, 0x2100}, {1, 2550, 3, 3, 0x100},
        {1, 2550, 1, 5, 0x1000}, {2, 750, 1, 1, 32},      {3, 720, 2, 2, 64},
        {5, 10, 2, 2, 0},
    };
    for (const Case& c : cases) {
        resetWorld();
        clock(c.period, c.scaled);
        score(c.g0, c.g1);
        step();
        const std::vector<Spoken> spoken = situationLines();
        ASSERT_EQ(spoken.size(), 1u) << c.period << " " << c.scaled;
        EXPECT_EQ(spoken[0].args[2], c.flags) << c.period << " " << c.g0 << "-" << c.g1;
    }
    // A second leg level on aggregate (3-3) and on away goals (1-1).
    resetWorld();
    MatchContext* ctx = MATCHCONTEXT_get();
    // The home side has 1 + 2 goals and the away side 2 + 1, and each scored one away. That adds
    // 0x1000000 to the 0x80 which a plain 2-1 gives.
    ctx->legs = 2, ctx->homeFirstLegGoals = 1, ctx->awayFirstLegGoals = 2;
    clock(1, 2550);
    score(2, 1);
    step();
    ASSERT_EQ(situationLines().size(), 1u);
    EXPECT_EQ(situationLines()[0].args[2], 0x1000000 | 0x80);
    // One second outside the window on either side is silent, as are 781 in extra time and the
    // shoot-out period; the flags field is unused here.
    for (const Case& outside : {Case{0, 2519, 0, 0, 0}, Case{0, 2581, 0, 0, 0},
                                Case{4, 100, 0, 0, 0}, Case{2, 781, 0, 0, 0}}) {
        resetWorld();
        clock(outside.period, outside.scaled);
        step();
        EXPECT_TRUE(situationLines().empty()) << outside.period << " " << outside.scaled;
    }
}

TEST_F(RestartLinesTest, AddedTime) {
    struct Case {
        int seconds;
        std::vector<Spoken> expected;
    };
    // Past the first minute the steps fit rounding to the nearest minute: 90 counts as two, 209 as
    // three, 269 as four and 270 as five. Below 60 nothing is said, so 59 is not rounded up.
    const Case cases[] = {{59, {}},
                          {60, {line(-1, 3, {1, 32, 0, 16, 0x2011})}},
                          {90, {line(-1, 3, {1, 128, 0, 16, 0x2011})}},
                          {209, {line(-1, 3, {1, 256, 0, 16, 0x2011})}},
                          {269, {line(-1, 3, {1, 512, 0, 16, 0x2011})}},
                          {270, {line(-1, 3, {1, 0x8000, 0, 16, 0x2011})}}};
    for (const Case& c : cases) {
        resetWorld();
        clock(1, 2700);
        AI::MATCH_state().addedSeconds = c.seconds;
        fire(108);
        EXPECT_EQ(situationLines(), c.expected) << c.seconds;
    }
}

TEST_F(RestartLinesTest, ClockReminderAtTheMilestonesAndTheBenchRemarkOnce) {
    // A reminder long ago: only the milestone decides.
    AiAUDIO_state().lastClockLineTime = -1000;
    clock(0, 479);
    step();
    EXPECT_TRUE(situationLines().empty()) << "no milestone before 480";
    clock(0, 480);
    score(0, 2);
    step();
    ASSERT_EQ(situationLines(), (std::vector<Spoken>{line(-1, 23, {2, 0, 0, 8})}));
    forget();
    step(200);
    EXPECT_TRUE(situationLines().empty()) << "the next reminder waits 600 scaled seconds";

    // Second half, past the remark minute, with three changes left: the remark at most once.
    int remarks = 0;
    for (int seed = 0; seed < 40; ++seed) {
        resetWorld();
        RAND_seed(uint32_t(seed));
        // 1260 seconds are 21 minutes, just past the 20 set here, so the remark is already due
        // when the ticks begin.
        AiAUDIO_state().subRemarkMinute = 20;
        clock(1, 1260);
        step(400);
        int here = 0;
        for (const Spoken& l : situationLines())
            here += l.type == 112;
        // Holds for every seed: 400 ticks leave room for a repeat, and none may come.
        EXPECT_LE(here, 1);
        remarks += here;
    }
    // The remark is left to chance, so over the 40 seeds it must turn up at least once but not
    // every time. The seeds are fixed, which keeps the outcome repeatable.
    EXPECT_GT(remarks, 0);
    EXPECT_LT(remarks, 40);
}

} // namespace restarts_test
