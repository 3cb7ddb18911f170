// Injuries and the timed recovery states: the roll after a tackle, the limit of three injuries a
// side, what an injury does to the player, and states 6 and 7 returning him to play.
#include "gamedb/team_sheet.h"
#include "players/generic/injury.h"
#include "players/kick_requests.h"
#include "players/tests/state_fixture.h"

namespace {

using state_test::countOf;

class InjuryTest : public state_test::StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        set("INJURY_PERCENTAGE", 100);
        set("INJURY_CHANCE_OF_WINDING", 0);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    }
};

TEST_F(InjuryTest, TackleRollByVictimAndPlace) {
    struct Case {
        int tackler, victim;
        float z; // victim's z (side 1 defends +z)
        int percentage, winding;
        int expected;
    } cases[] = {
        {5, 5, 0.0f, 100, 0, AI::INJURY_INJURED},     // every eligible tackle injures
        {5, 5, 0.0f, 100, 100, AI::INJURY_WINDED},    // fresh player: winded
        {5, 5, 0.0f, 0, 0, AI::INJURY_NONE},          // chance off
        {0, 5, 0.0f, 100, 0, AI::INJURY_NONE},        // goalkeeper tackler
        {5, 0, 0.0f, 100, 0, AI::INJURY_NONE},        // goalkeeper victim
        {5, 5, 3000.0f, 100, 0, AI::INJURY_NONE},     // deep in the third he defends
        {5, 5, -3000.0f, 100, 0, AI::INJURY_INJURED}, // deep in the other third
    };
    for (const Case& c : cases) {
        set("INJURY_PERCENTAGE", c.percentage);
        set("INJURY_CHANCE_OF_WINDING", c.winding);
        AI::MatchPlayer* victim = man(1, c.victim);
        victim->body.position.z = c.z;
        int where = -1, how = -1;
        EXPECT_EQ(AI::INJURY_rollForTackle(man(0, c.tackler), victim, &where, &how), c.expected)
            << c.tackler << "/" << c.victim << " z " << c.z;
        if (c.expected != AI::INJURY_NONE) {
            EXPECT_TRUE(where == 0 || where == 1);
            EXPECT_TRUE(how >= 1 && how <= 3);
        }
    }
    // An injured victim is not hurt again.
    man(1, 5)->injured = 1;
    man(1, 5)->body.position.z = 0.0f;
    EXPECT_EQ(AI::INJURY_rollForTackle(man(0, 5), man(1, 5), nullptr, nullptr), AI::INJURY_NONE);
}

TEST_F(InjuryTest, ASideTakesThreeInjuriesUnlessForced) {
    for (int i = 1; i <= 3; ++i) {
        AI::INJURY_apply(AI::INJURY_INJURED, man(0, i), 1, 2, 0, false);
        EXPECT_TRUE(man(0, i)->injured) << i;
    }
    EXPECT_EQ(countOf(15), 3);
    AI::INJURY_apply(AI::INJURY_INJURED, man(0, 4), 0, 1, 0, false);
    AI::INJURY_applyFromFoul(AI::INJURY_INJURED, man(0, 5), 0, 1);
    EXPECT_FALSE(man(0, 4)->injured);
    EXPECT_FALSE(man(0, 5)->injured);
    AI::INJURY_apply(AI::INJURY_INJURED, man(0, 4), 0, 1, 0, true);
    EXPECT_TRUE(man(0, 4)->injured);
    EXPECT_EQ(AI::MATCH_team(0).injuries, 4);
    EXPECT_EQ(countOf(15), 4);
    // The other side is not affected, and switching injuries off stops them all.
    set("OPTIONS/INJURIES", 0);
    AI::INJURY_apply(AI::INJURY_INJURED, man(1, 4), 0, 1, 0, true);
    EXPECT_FALSE(man(1, 4)->injured);
}

TEST_F(InjuryTest, WindingCostsStaminaAndInjuryMarksThePlayer) {
    AI::MatchPlayer* p = man(1, 6);
    const float before = p->stamina;
    AI::INJURY_apply(AI::INJURY_WINDED, p, 0, 1, 0, false);
    EXPECT_FALSE(p->injured);
    EXPECT_EQ(p->injuryType, AI::INJURY_WINDED);
    EXPECT_LT(p->stamina, before);
    EXPECT_EQ(countOf(15), 0);

    p->substitutionRequested = 1;
    AI::INJURY_apply(AI::INJURY_INJURED, p, 1, 3, 0, false);
    EXPECT_TRUE(p->injured);
    EXPECT_EQ(p->injuryType, AI::INJURY_INJURED);
    EXPECT_EQ(p->substitutionRequested, 0);
    // An injured player is not injured again.
    AI::INJURY_apply(AI::INJURY_INJURED, p, 0, 1, 0, true);
    EXPECT_EQ(AI::MATCH_team(1).injuries, 1);
}

TEST_F(InjuryTest, PlayingOutReturnsToPlayWhenTheCountdownEnds) {
    struct Case {
        int state, ticks;
    } cases[] = {{6, 10}, {7, 10}, {6, 1}, {7, 25}};
    for (const Case& c : cases) {
        AI::MatchPlayer* p = man(0, 8);
        AI::BALL_setOwner(p, false);
        AI::PLAYER_setState(p, c.state, true, c.ticks, 0);
        EXPECT_EQ(AI::BALL_get().owner, nullptr) << "the ball is played away";
        // Human control sees him down for as long as the fall or action has left to run.
        EXPECT_EQ(AI::PLAYER_getFallenCounter(p), c.ticks);
        const int steps = run([&] { return p->state == 3; }, 100);
        EXPECT_EQ(steps, c.ticks) << c.state << "/" << c.ticks;
        EXPECT_EQ(AI::PLAYER_getFallenCounter(p), 0);
    }
}

TEST_F(InjuryTest, FallingPlayerBecomesSolidAfterArgumentTwo) {
    AI::MatchPlayer* p = man(0, 8);
    AI::PLAYER_setState(p, 7, true, 40, 10);
    EXPECT_FALSE(p->solidBody);
    run([&] { return false; }, 8);
    EXPECT_FALSE(p->solidBody);
    run([&] { return false; }, 4);
    EXPECT_TRUE(p->solidBody);
    // Without argument 2 he stays without push-apart for the whole fall.
    AI::PLAYER_setState(p, 7, true, 40, 0);
    run([&] { return false; }, 30);
    EXPECT_FALSE(p->solidBody);
}

} // namespace
