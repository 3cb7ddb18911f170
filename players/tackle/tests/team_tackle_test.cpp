// The tackles the team AI asks of a computer defender: the tackle start by kind (only in play,
// never while a foul is being called), the team AI's own tackle by reach and bearing (standing
// from in front, a slide from behind), the closing-down defender sent in on a challenge that
// would not win the ball cleanly, and the booking of a slide that takes the man from behind.
#include "players/tests/scripted_team_ai.h"
#include "match/difficulty.h"
#include "match/rules/referee.h"
#include "players/player_states.h"
#include "players/team_orders.h"
#include "players/tackle/jostle.h"
#include "players/tackle/tests/tackle_fixture.h"
#include "teamai/position/run_helpers.h"

namespace {

using AI::MatchPlayer;

class TeamTackleTest : public tackle_test::TackleTest {
  protected:
    void SetUp() override {
        TackleTest::SetUp();
        set("TEST_PERFECT_LEVEL", 1);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().tick = 5000;
    }
    static int32_t* profile() { return AI::DIFFICULTY_get().profiles[4]; }
    static bool isStrip(const MatchPlayer* p) {
        return AI::TACKLE_recordOf(p)->work.tackle.isStrip != 0;
    }
    // A dribbler near the halfway line running up the pitch with the ball at his feet.
    MatchPlayer* dribbler() {
        MatchPlayer* d = man(0, 9);
        place(d, 100.0f, 8.0f, 0.0f, 5.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, 20.0f}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        AI::BALL_setOwner(d, false);
        d->state = 27;
        return d;
    }
};

TEST_F(TeamTackleTest, TackleStartByKindOnlyInPlay) {
    struct Case {
        const char* what;
        int phase, refereeState, kind;
        bool started, strip;
    } cases[] = {
        {"slide", AI::PHASE_IN_PLAY, 0, AI::TACKLE_KIND_SLIDE, true, false},
        {"standing", AI::PHASE_IN_PLAY, 0, AI::TACKLE_KIND_STANDING, true, true},
        {"no such kind", AI::PHASE_IN_PLAY, 0, 2, false, false},
        {"ball out of play", AI::PHASE_THROW_IN, 0, AI::TACKLE_KIND_SLIDE, false, false},
        {"foul being called", AI::PHASE_IN_PLAY, 3, AI::TACKLE_KIND_SLIDE, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* d = dribbler();
        MatchPlayer* tackler = man(1, 5);
        place(tackler, 100.0f, 60.0f, 0.5f, 3.0f);
        tackler->state = 3;
        AI::MATCH_state().phase = c.phase;
        AI::REF_state().state = c.refereeState;
        AI::TACKLE_recordOf(tackler)->tackleTarget = nullptr;
        EXPECT_EQ(AI::PLAYER_startTackle(tackler, c.kind), c.started) << c.what;
        if (c.started) {
            EXPECT_TRUE(tackler->state == 36 || AI::PLAYER_getPreviousState(tackler) == 36)
                << c.what;
            EXPECT_EQ(isStrip(tackler), c.strip) << c.what;
        } else {
            EXPECT_EQ(tackler->state, 3) << c.what;
        }
        // The carrier is his target whenever the start got that far.
        const bool targeted = c.phase == AI::PHASE_IN_PLAY && c.refereeState != 3;
        EXPECT_EQ(AI::TACKLE_recordOf(tackler)->tackleTarget, targeted ? d : nullptr) << c.what;
    }
}

// The team AI's tackle: within the difficulty's reach of the ball, from in front a standing
// tackle at once, from behind a slide only on the side's mark-ball mistake roll; nothing out of
// reach, nothing whose tackle would not meet the ball (a slide from too close runs on past it),
// nothing for a side with a person.
TEST_F(TeamTackleTest, TeamAITackleByReachAndBearing) {
    struct Case {
        const char* what;
        float z, facing; // the tackler's place on the dribbler's line and his facing
        int reach, markBall, humans;
        bool started, strip;
    } cases[] = {
        {"in front, in reach", 70.0f, 0.5f, 80, 0, 0, true, true},
        {"in front, out of reach", 110.0f, 0.5f, 80, 0, 0, false, false},
        {"behind, mistakes rolled", -80.0f, 0.0f, 160, 50, 0, true, false},
        {"behind, no mistakes", -80.0f, 0.0f, 160, 0, 0, false, false},
        {"behind, too close for his slide", -20.0f, 0.0f, 160, 50, 0, false, false},
        {"in front, a person's side", 70.0f, 0.5f, 80, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        profile()[AI::DIFFKEY_CPU_TACKLE_DIST] = c.reach;
        profile()[AI::DIFFKEY_CPU_BAD_MARKBALL_PERCENT] = c.markBall;
        AI::MATCH_team(1).humanCount = c.humans;
        dribbler();
        MatchPlayer* tackler = man(1, 5);
        bool started = false;
        for (int i = 0; i < 200 && !started; ++i) {
            place(tackler, 100.0f, c.z, c.facing, 3.0f);
            tackler->state = 3;
            AI::MATCH_state().tick += 1;
            started = AI::CPU_tryTackle(tackler);
        }
        EXPECT_EQ(started, c.started) << c.what;
        if (started) {
            EXPECT_EQ(isStrip(tackler), c.strip) << c.what;
        }
    }
}

// A closing-down defender whose challenge would not win the ball cleanly goes in when the team
// AI lets him, and keeps marking when it does not.
bool g_mayChallenge = false;
TEST_F(TeamTackleTest, ClosingDownGoesInWhenTheTeamAILetsHim) {
    AI::PlayerTeamServices services{};
    services.mayChallengeNow = [](MatchPlayer*, MatchPlayer*, bool) { return g_mayChallenge; };
    AI::PLAYERS_setTeamServices(&services);
    MatchPlayer* carrier = dribbler();
    MatchPlayer* defender = man(1, 5);
    // Far from the carrier: no pair and no poke, so the challenge is not a clean win.
    place(defender, 900.0f, 600.0f, 0.5f, 3.0f);
    defender->state = 31;
    AI::TACKLE_clearWork(defender);
    for (bool may : {false, true}) {
        g_mayChallenge = may;
        EXPECT_EQ(AI::TACKLE_chooseClosingAction(defender, carrier), may ? 1 : 0) << may;
    }
    AI::PLAYERS_setTeamServices(nullptr);
}

// A slide from behind that meets the man before the ball is a bookable foul from behind: with
// bookings on the referee shows the slider a yellow card.
TEST_F(TeamTackleTest, ASlideThroughTheManFromBehindIsBooked) {
    set("OPTIONS/BOOKINGS", 1);
    MatchPlayer* tackler = man(1, 5);
    MatchPlayer* victim = man(0, 9);
    place(victim, 100.0f, 308.0f, 0.0f, 5.0f);
    place(tackler, 100.0f, 300.0f, 0.0f, 6.0f);
    AI::BALL_placeAt(Vector3{100.0f, 0.0f, 360.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    AI::BALL_setOwner(victim, false);
    victim->state = 27;
    rules_test::gEvents.clear();
    ASSERT_TRUE(AI::PLAYER_startTackle(tackler, AI::TACKLE_KIND_SLIDE));
    runTackle(tackler, 60);
    ASSERT_TRUE(rules_test::posted(59));
    EXPECT_EQ(AI::REF_decision().offender, tackler);
    EXPECT_NE(AI::REF_decision().bookable, 0);
    EXPECT_EQ(AI::REF_decision().card, 1);
}

} // namespace
