// A person defending: what his buttons and stick do while he closes down the carrier and jostles
// with a dribbler (the pressing test, sprinting, the dive asked for with the challenge button, the
// plain and the hard tackle request, steering the duel with the stick).
#include "players/tests/scripted_team_ai.h"
#include "match/controller_record.h"
#include "players/kick_requests.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tests/tackle_fixture.h"

namespace {

using AI::MatchPlayer;

// The pad the test holds.
struct Pad {
    bool challenge = true;
    bool button7 = false;
    bool button11 = false;
    bool hard = false;
    bool stick = false;
    float stickDirection = 0.0f;
};
Pad g_pad;

constexpr AI::TackleHumanHooks kPadHooks = {
    [](const MatchPlayer*) { return g_pad.challenge; },
    [](const MatchPlayer*) { return g_pad.button7; },
    [](const MatchPlayer*) { return g_pad.button11; },
    [](const MatchPlayer*) { return g_pad.hard; },
    [](const MatchPlayer*, float* direction) {
        *direction = g_pad.stickDirection;
        return g_pad.stick;
    },
};

AI::ControllerRecord g_controller;

class ClosingControlsTest : public tackle_test::TackleTest {
  protected:
    void SetUp() override {
        TackleTest::SetUp();
        g_pad = Pad{};
        AI::TACKLE_setHumanHooks(&kPadHooks);
        AI::MATCH_team(1).humanCount = 1;
        defender()->controller = &g_controller;
    }
    MatchPlayer* defender() { return man(1, 5); }
    MatchPlayer* dribbler() { return man(0, 9); }
    // The dribbler runs up the pitch with the ball at his feet.
    void dribble(float x, float z) {
        place(dribbler(), x, z, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{x, 0.0f, z + 30.0f}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        AI::BALL_setOwner(dribbler(), false);
        AI::BALL_get().velocity = dribbler()->body.velocity;
        dribbler()->state = 3;
    }
    // The defender far in front of him, coming at him.
    MatchPlayer* closeDown(float speed) {
        dribble(0.0f, 0.0f);
        MatchPlayer* d = defender();
        place(d, 0.0f, 400.0f, 0.5f, speed);
        AI::TACKLE_startClosingDown(d);
        return d;
    }
    static const AI::ClosingWork& closing(const MatchPlayer* p) {
        return AI::TACKLE_recordOf(p)->work.closing;
    }
};

// He closes down only while he passes the pressing test; the sprint button makes him press at a
// sprint.
TEST_F(ClosingControlsTest, PressingTestAndSprint) {
    struct Case {
        const char* what;
        bool challenge, sprint;
        int state;
    } cases[] = {
        {"pressing", true, false, 31},
        {"pressing at a sprint", true, true, 31},
        {"not pressing", false, false, 3},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        g_pad.challenge = c.challenge;
        g_pad.button11 = c.sprint;
        MatchPlayer* d = closeDown(5.0f);
        EXPECT_EQ(d->state, c.state) << c.what;
        if (c.state == 31) {
            EXPECT_EQ(closing(d).sprint, c.sprint ? 1 : 0) << c.what;
        }
    }
}

// The challenge button outside closing down starts it; inside, it asks for a dive along the stick
// (his facing with the stick at rest), played with the dive clip nearest that direction. A request
// older than 25 ticks is forgotten.
TEST_F(ClosingControlsTest, ChallengeButtonDivesAlongTheStick) {
    struct Case {
        const char* what;
        bool stick;
        float relative; // stick direction relative to his facing
        int wait;       // ticks between the request and his next tick
        const char* clip;
    } cases[] = {
        {"stick at rest", false, 0.0f, 1, "DIVE_IN_FWD"},
        {"stick ahead and left", true, -0.12f, 1, "DIVE_IN_LEFT"},
        {"stick ahead and right", true, 0.14f, 1, "DIVE_IN_RIGHT"},
        {"request grown old", false, 0.0f, 26, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        dribble(0.0f, 0.0f);
        MatchPlayer* d = defender();
        place(d, 0.0f, 400.0f, 0.5f, 5.0f);
        d->state = 3;
        AI::PLAYER_startChallenge(d, 1);
        ASSERT_EQ(d->state, 31) << c.what;
        g_pad.stick = c.stick;
        g_pad.stickDirection = 0.5f + c.relative;
        AI::PLAYER_startChallenge(d, 1);
        EXPECT_EQ(closing(d).diveRequested, 1) << c.what;
        EXPECT_FLOAT_EQ(closing(d).diveDirection, tackle_common::wrap(0.5f + c.relative)) << c.what;
        AI::MATCH_state().tick += c.wait;
        AI::TACKLE_updateClosingDown(d);
        if (!c.clip) {
            EXPECT_EQ(d->state, 31) << c.what;
            EXPECT_EQ(closing(d).diveRequested, 0) << c.what;
            continue;
        }
        EXPECT_EQ(d->state, 6) << c.what;
        const Animation::Sequence* played = AI::TACKLE_recordOf(d)->lastClip;
        ASSERT_NE(played, nullptr) << c.what;
        EXPECT_STREQ(played->Name(), c.clip) << c.what;
    }
}

// A dive asked for in one spell of closing down is not carried into the next: a man the in-play
// state sends straight back into closing down (not through the challenge starters) starts it
// afresh and runs at the carrier.
TEST_F(ClosingControlsTest, ADiveRequestDiesWithItsSpellOfClosingDown) {
    dribble(0.0f, 0.0f);
    MatchPlayer* d = defender();
    place(d, 0.0f, 400.0f, 0.5f, 5.0f);
    d->state = 3;
    AI::PLAYER_startChallenge(d, 1);
    ASSERT_EQ(d->state, 31);
    AI::PLAYER_startChallenge(d, 1);
    ASSERT_EQ(closing(d).diveRequested, 1);
    AI::PLAYER_setState(d, 3, false, 0, 0);
    AI::PLAYER_setState(d, 31, true, 0, 0);
    EXPECT_EQ(d->state, 31);
    EXPECT_EQ(closing(d).diveRequested, 0);
}

// A person who may not press gets no challenge from the button either.
TEST_F(ClosingControlsTest, ChallengeButtonNeedsThePressingTest) {
    dribble(0.0f, 0.0f);
    MatchPlayer* d = defender();
    place(d, 0.0f, 400.0f, 0.5f, 5.0f);
    d->state = 3;
    g_pad.challenge = false;
    AI::PLAYER_startChallenge(d, 1);
    EXPECT_EQ(d->state, 3);
}

// Jostling: button 7 asks for a plain challenge, the hard-tackle button for an aggressive one.
// Before the two are engaged a requested challenge is a poke when one is on; once engaged, the
// aggressive one is played at once as a paired challenge and the plain one waits. Without either
// button he keeps jostling.
TEST_F(ClosingControlsTest, JostleTackleRequestByButtons) {
    struct Case {
        const char* what;
        bool engaged, button7, hard;
        int state; // after his tick; 32 stands for the paired challenge (32, or 7 when it fouls)
        int requested, aggressive;
    } cases[] = {
        {"no button", true, false, false, 37, 0, 0},
        {"button 7, engaged", true, true, false, 37, 1, 0},
        {"hard tackle, engaged", true, false, true, 32, 0, 0},
        {"button 7, not engaged: a poke", false, true, false, 33, 0, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* j = defender();
        dribble(100.0f, 300.0f);
        place(j, 130.0f, 290.0f, 0.0f, 6.0f);
        AI::TACKLE_startJostle(j, dribbler());
        ASSERT_EQ(j->state, 37) << c.what;
        AI::JostleWork& w = AI::TACKLE_recordOf(j)->work.jostle;
        w.engaged = c.engaged ? 1 : 0;
        g_pad.button7 = c.button7;
        g_pad.hard = c.hard;
        AI::MATCH_state().tick += 1;
        AI::TACKLE_updateJostle(j);
        if (c.state == 32) {
            EXPECT_TRUE(j->state == 32 || j->state == 7) << c.what << " state " << j->state;
            EXPECT_TRUE(rules_test::posted(120)) << c.what;
            continue;
        }
        EXPECT_EQ(j->state, c.state) << c.what;
        if (c.state == 37) {
            EXPECT_EQ(w.tackleRequested, c.requested) << c.what;
            EXPECT_EQ(w.aggressive, c.aggressive) << c.what;
        }
    }
}

// A person steers the duel with the stick: it must point at the dribbler (within the jostle
// tolerance); without stick input he keeps on. A person who stops pressing leaves the duel.
TEST_F(ClosingControlsTest, StickSteersTheJostle) {
    struct Case {
        const char* what;
        bool stick;
        float offset; // stick direction minus his direction to the dribbler
        bool pressing;
        bool jostles;
    } cases[] = {
        {"stick at rest", false, 0.0f, true, true},
        {"stick at the dribbler", true, 0.05f, true, true},
        {"stick away from him", true, 0.45f, true, false},
        {"no longer pressing", false, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* j = defender();
        dribble(100.0f, 300.0f);
        place(j, 130.0f, 290.0f, 0.0f, 6.0f);
        g_pad.stick = c.stick;
        g_pad.stickDirection = AI::PLAYER_getAngleToPlayer(j, dribbler()) + c.offset;
        EXPECT_EQ(AI::TACKLE_canJostle(j, dribbler(), false, 0.0f), c.stick ? c.jostles : true)
            << c.what;
        g_pad.challenge = c.pressing;
        AI::TACKLE_startJostle(j, dribbler());
        EXPECT_EQ(j->state == 37, c.jostles) << c.what;
    }
}

} // namespace
