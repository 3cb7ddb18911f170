// Kick and ball-flight commentary: each row kicks the ball, sets the predicted flight and lets
// the flight check run, then looks for the line asked for (or for silence).
#include "audio/commentary/situations/tests/situation_script_a.h"

#include <functional>

namespace {

using situation_script_a::Line;
using situation_script_a::SituationScriptA;

// Checks which line a kick or a blocked shot produces, and what the commentary state remembers of
// it. Some kicks speak during the kick call itself; others are followed and judged some ticks
// later against the predicted landing point, apex and out or goal flags. For a followed kick the
// order is therefore kick, predict, step, with enough ticks for the check to run. Side 0 plays
// towards -z and side 1 towards +z, so the same landing z means opposite things for the two sides.
class KickCommentary : public SituationScriptA {};

struct KickRow {
    const char* name;
    std::function<void(KickCommentary&)> script;
    Line expected; // type 0: no line of the kick types (1, 7, 12, 14) at all
};

// Side 0 attacks -z; its midfielder kicks from his own half.
void loftedForward(KickCommentary& t, float landingZ, float apex, bool out = false,
                   bool goal = false) {
    AI::MatchPlayer& k = t.player(0, 6);
    t.place(k, 0, 600);
    t.ballAt(0, 0, 600);
    t.kick(k, 8);
    // The prediction is set after the kick and before the ticks pass, because the flight check
    // reads it when it runs.
    t.predict(200, landingZ, apex, out, goal);
    // Sixteen ticks are enough for the check of a lofted ball; the other followed kicks below get
    // 37 or more.
    t.step(16);
}

TEST_F(KickCommentary, LinesOfTheKickTable) {
    const float h = H(), w = W();
    // The first four rows differ in one argument of loftedForward at a time: an apex of 300
    // speaks, while an apex of 100, an out flag or a goal flag silences the same kick.
    const KickRow rows[] = {
        {"a lofted ball played forward",
         [](KickCommentary& t) { loftedForward(t, -1200, 300); },
         {1392, 12, {1, 256}}},
        {"a lofted ball that never rises to 104",
         [](KickCommentary& t) { loftedForward(t, -1200, 100); },
         {}},
        {"a lofted ball predicted out",
         [](KickCommentary& t) { loftedForward(t, -1200, 300, true); },
         {}},
        {"a lofted ball predicted into the goal",
         [](KickCommentary& t) { loftedForward(t, -1200, 300, false, true); },
         {}},
        {"kind 0x800 speaks at once",
         [](KickCommentary& t) {
             t.ballAt(0, 0, 600);
             // No step follows, so the line has to come from the kick call itself.
             t.kick(t.player(0, 6), 0x800);
         },
         {1388, 12, {1, 16}}},
        {"kind 0x800 with a goal predicted is silent",
         [](KickCommentary& t) {
             // This kind is judged during the kick, so here the prediction must come first. The 40
             // ticks afterwards show that no line arrives late either.
             t.predict(0, -2000, 300, false, true);
             t.kick(t.player(0, 6), 0x800);
             t.step(40);
         },
         {}},
        {"a long kick of kind 0x10 in the opponents' half",
         [](KickCommentary& t) {
             // Negative z is the opponents' half for side 0. The last row of this kind leaves the
             // player where restart() puts him and expects silence.
             t.place(t.player(0, 9), 0, -300);
             t.kick(t.player(0, 9), 0x10);
         },
         {1397, 12, {1, 0x2000}}},
        {"a long kick of kind 0x20 in the opponents' half",
         [](KickCommentary& t) {
             t.place(t.player(0, 9), 0, -300);
             t.kick(t.player(0, 9), 0x20);
         },
         {1399, 12, {1, 0x8000}}},
        {"two long kicks reported in one step speak once",
         [](KickCommentary& t) {
             t.place(t.player(0, 9), 0, -300);
             t.place(t.player(0, 10), 0, -320);
             // With no step between them both kicks fall in the same tick, and the second must not
             // add a line.
             t.kick(t.player(0, 9), 0x10);
             t.kick(t.player(0, 10), 0x10);
         },
         {1397, 12, {1, 0x2000}}},
        {"a free kick's tap and its strike six ticks later speak once",
         [](KickCommentary& t) {
             t.place(t.player(0, 9), 0, -300);
             t.place(t.player(0, 10), 0, -320);
             t.kick(t.player(0, 10), 0x10);
             // Six ticks apart still counts as one kick, although the kickers differ.
             t.step(6);
             t.kick(t.player(0, 9), 0x10);
         },
         {1397, 12, {1, 0x2000}}},
        {"a long kick of kind 0x10 in his own half is nothing",
         [](KickCommentary& t) { t.kick(t.player(0, 9), 0x10); },
         {}},
        {"a goalkeeper's long kick past the 720 mark",
         [h](KickCommentary& t) {
             t.place(t.keeper(0), 0, h - 200);
             t.ballAt(0, 0, h - 200);
             t.kick(t.keeper(0), 1);
             // The ball travels towards -z, so 700 is past the 720 mark and the 740 of the next
             // row is short of it.
             t.predict(0, 700, 300);
             t.step(37);
         },
         {1281, 7, {1, 4}}},
        {"a goalkeeper's long kick short of the 720 mark",
         [h](KickCommentary& t) {
             t.place(t.keeper(0), 0, h - 200);
             t.kick(t.keeper(0), 1);
             t.predict(0, 740, 300);
             t.step(37);
         },
         {}},
        {"a clearance off the line",
         [h](KickCommentary& t) {
             AI::MatchPlayer& d = t.player(0, 2);
             t.place(d, 100, h - 40);
             // The opponent stands 160 from the defender. This pressure is what gets the clearance
             // followed, as the row without an opponent near shows.
             t.place(t.player(1, 9), 100, h - 200); // pressing him
             t.ballAt(100, 0, h - 60);
             t.kick(d, 1);
             t.predict(300, 1100, 200);
             t.step(37);
         },
         {838, 1, {1, 8}}},
        {"a clearance from the box past the 960 mark",
         [h](KickCommentary& t) {
             AI::MatchPlayer& d = t.player(0, 2);
             t.place(d, 500, h - 500);
             t.place(t.player(1, 9), 500, h - 700);
             t.ballAt(500, 0, h - 500);
             t.kick(d, 1);
             // Landing at 900 is past the 960 mark, because a smaller z is farther from side 0's
             // goal.
             t.predict(300, 900, 200);
             t.step(37);
         },
         {837, 1, {1, 4}}},
        {"a clearance that lands short of every mark is silent",
         [h](KickCommentary& t) {
             AI::MatchPlayer& d = t.player(0, 2);
             // The landing point is the same 900 that spoke in the row before; the defender, the
             // opponent and the ball have moved from x 500 to 1300.
             t.place(d, 1300, h - 500);
             t.place(t.player(1, 9), 1300, h - 700);
             t.ballAt(1300, 0, h - 500);
             t.kick(d, 1);
             t.predict(300, 900, 200);
             t.step(37);
         },
         {}},
        {"a clearance with no opponent near is not followed",
         [h](KickCommentary& t) {
             AI::MatchPlayer& d = t.player(0, 2);
             t.place(d, 100, h - 40);
             t.ballAt(100, 0, h - 60);
             t.kick(d, 1);
             // From the same spot a pressed clearance to 1100 spoke. This one goes farther, to 0,
             // so the silence comes from the missing opponent and not from the distance.
             t.predict(300, 0, 200);
             t.step(40);
         },
         {}},
        {"a long restart kick from the +z end lands wide near the half-way line",
         [h, w](KickCommentary& t) {
             t.setAttackState(0, 8);
             AI::MatchPlayer& k = t.player(0, 0);
             t.place(k, 0, h - 100);
             t.place(t.player(1, 9), 0, h - 300);
             t.ballAt(0, 0, h - 100);
             t.kick(k, 2);
             // Set again after the kick so that the attack state is 8 when the check runs; the
             // other restart rows set it only here.
             EXCITE_get().attackState = 8;
             // 100 inside the touch line counts as wide, and z 300 is still in the kicker's half.
             t.predict(w - 100, 300, 300);
             t.step(37);
         },
         {1445, 14, {4, 64, 0}}},
        {"a restart kick from the +z end that stays short, central",
         [h](KickCommentary& t) {
             AI::MatchPlayer& k = t.player(0, 0);
             t.place(k, 0, h - 100);
             t.kick(k, 2);
             EXCITE_get().attackState = 8;
             // The ball comes down 1200 from the kicker's goal line at x 0: short and central.
             t.predict(0, h - 1200, 300);
             t.step(37);
         },
         {1442, 14, {4, 8, 0}}},
        {"a restart kick from the -z end that stays short, wide",
         [h, w](KickCommentary& t) {
             AI::MatchPlayer& k = t.player(1, 0);
             t.place(k, 0, -h + 100);
             t.kick(k, 2);
             EXCITE_get().attackState = 8;
             // Side 1 kicks from the -z end, so the signs turn round: -h + 1400 is 1400 up the
             // pitch from its goal line, still in its own half.
             t.predict(w - 50, -h + 1400, 300);
             t.step(37);
         },
         {1447, 14, {4, 256, 0}}},
        {"a restart kick beyond the half-way line, wide",
         [h, w](KickCommentary& t) {
             AI::MatchPlayer& k = t.player(1, 0);
             t.place(k, 0, -h + 100);
             t.kick(k, 2);
             EXCITE_get().attackState = 8;
             // For this side a positive z is beyond half-way. The negative x tests the other touch
             // line.
             t.predict(-w + 50, 400, 300);
             t.step(37);
         },
         {1446, 14, {4, 128, 0}}},
        {"a restart kick out over the line it was taken from",
         [h](KickCommentary& t) {
             AI::MatchPlayer& k = t.player(1, 0);
             t.place(k, 0, -h + 100);
             t.kick(k, 2);
             EXCITE_get().attackState = 8;
             // 50 behind the kicker's own goal line, with the out flag set.
             t.predict(0, -h - 50, 300, true);
             t.step(37);
         },
         {1440, 14, {4, 2, 0}}},
        {"a restart kick out over the touch line",
         [h, w](KickCommentary& t) {
             AI::MatchPlayer& k = t.player(1, 0);
             t.place(k, 0, -h + 100);
             t.kick(k, 2);
             EXCITE_get().attackState = 8;
             // Here x is what leaves the pitch, by 50, while z stays between the goal lines, and
             // the line changes from 1440 to 1441.
             t.predict(w + 50, -600, 300, true);
             t.step(37);
         },
         {1441, 14, {4, 4, 0}}},
    };
    for (const KickRow& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        row.script(*this);
        // A stray line of another of these types fails the row as well, and an expected type of 0
        // demands none of them.
        expectOnly(linesOfTypes({1, 7, 12, 14}), row.expected);
    }
}

TEST_F(KickCommentary, FlightSidesFollowTheLandingEvenWithoutALine) {
    // The apex of 100 makes this the silent kick from the table, so the values below are recorded
    // without a line.
    loftedForward(*this, -1200, 100);
    EXPECT_EQ(AiAUDIO_state().previousFlightSide, 0) << "towards -z";
    EXPECT_EQ(AiAUDIO_state().kickKind, 8);
}

TEST_F(KickCommentary, AKind0x800KickIsRecordedLoftedButNotFollowed) {
    ballAt(0, 0, 600);
    kick(player(0, 6), 0x800);
    EXPECT_EQ(AiAUDIO_state().kickKind, 8);
    // With no check pending, no second line can follow from a later flight check of this kick.
    EXPECT_EQ(AiAUDIO_state().pendingCheck, nullptr);
}

// Two lofted balls: the second within 149 ticks of the first line is a reply to it.
TEST_F(KickCommentary, ASecondLoftedBallIsJudgedAgainstTheFirst) {
    struct Case {
        // Ticks from the first ball's check to the second's. At 150 the second ball still speaks,
        // but with 1391 instead of the reply 1390.
        int gap;
        float landingZ;
        Line expected;
    } cases[] = {{149, -1200, {1390, 12, {1, 64}}},
                 {149, 1900, {1395, 12, {1, 0x800}}},
                 {150, -1200, {1391, 12, {1, 128}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap << " ticks, landing z " << c.landingZ);
        restart();
        loftedForward(*this, -1200, 300);
        ASSERT_EQ(linesOfType(12).size(), 1u);
        AI::MatchPlayer& k = player(0, 7);
        // From z 200 a landing at -1200 is forward, while 1900 is back towards his own goal, which
        // is why the replies differ.
        place(k, 0, 200);
        // loftedForward has already used 16 ticks and the second flight takes another 16. For 149
        // this waits 133, and 133 + 16 gives 149 between the two checks.
        step(c.gap - 16);
        kick(k, 8);
        predict(0, c.landingZ, 300);
        step(16);
        const std::vector<Line> got = linesOfType(12);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], c.expected);
    }
}

// Beyond the half-way line a central restart kick draws from the generator: 0..39 is 1444.
TEST_F(KickCommentary, TheRandomCentralRestartLineTakes1444ForFortyInAHundred) {
    // Indexed by the outcome: draws[1] counts the low draws that take 1444, draws[0] the others,
    // which take 1439.
    int draws[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        restart();
        AI::MatchPlayer& k = player(1, 0);
        place(k, 0, -H() + 100);
        kick(k, 2);
        EXCITE_get().attackState = 8;
        predict(0, 600, 300);
        // Stops one tick before the check, so that the generator can be seeded just ahead of its
        // draw.
        step(36);
        RAND_seed(seed);
        const bool low = RAND_next() % 100 <= 39;
        // The draw above was a look ahead that used up a number. Seeding again gives the check the
        // same first number, which holds as long as nothing else draws before it in that tick.
        RAND_seed(seed);
        step(1);
        const std::vector<Line> got = linesOfType(14);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].speechId, low ? 1444 : 1439) << "seed " << seed;
        ++draws[low];
    }
    // Both outcomes must turn up among the 40 seeds, or one of the two lines would go untested.
    EXPECT_GT(draws[0], 0);
    EXPECT_GT(draws[1], 0);
}

TEST_F(KickCommentary, BlockedShots) {
    const float h = H();
    struct Case {
        const char* name;
        int event;
        int previousState;
        int blockerState;
        float x, z;
        Line expected;
    } cases[] = {
        {"a defender in his box blocks a shot", 78, 0, 0, 300, h - 400, {847, 1, {1, 0x1000}}},
        {"the wall blocks a free kick", 78, 3, 44, 300, h - 900, {848, 1, {1, 0x2000}}},
        {"a block outside the box is silent", 78, 0, 0, 300, h - 1200, {}},
        {"event 133 says nothing", 133, 0, 0, 300, h - 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        AI::MatchPlayer& shooter = player(1, 9);
        place(shooter, 0, h - 1100);
        // Puts the shooter on record as last kicker, which the final check of each case needs.
        kick(shooter, 4);
        // Set after the kick and before the event. State 3 together with blocker state 44 makes
        // the block one by the wall at a free kick.
        setAttackState(c.previousState, 0);
        AI::MatchPlayer& d = player(0, 3);
        d.state = c.blockerState;
        place(d, c.x, c.z);
        fire(c.event, {handle(d)});
        expectOnly(linesOfType(1), c.expected);
        // The expected type doubles as the flag: a block that gets no line, such as the one 1200
        // from goal, is not counted for the player either.
        EXPECT_EQ(AiAUDIO_getPlayerCount(&d), c.expected.type ? 1 : 0) << "a block counts";
        // A block ends the kick record; event 133 leaves it alone.
        EXPECT_EQ(AiAUDIO_state().lastKicker, c.event == 133 ? &shooter : nullptr);
    }
}

} // namespace
