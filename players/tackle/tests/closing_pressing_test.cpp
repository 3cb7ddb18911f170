// The computer closing down a carrier: whether he keeps at it, when he sprints (off his marking
// line, in the difficulty's duty cycle, on his side's pressing spell, on a press order), how fast
// his marking closes in by pressing setting, mentality and difficulty, and the carrier's eye on
// him; a person's marking defender steered by the stick run; the spoil chance of a poke just after
// a dribble touch; the end of the poke's lunge.
#include "anim/control/player_controller.h"
#include "match/controller_record.h"
#include "match/difficulty.h"
#include "match/match_hooks.h"
#include "match/match_people.h"
#include "players/ball/ball_control.h"
#include "players/kick_requests.h"
#include "players/player_bodies.h"
#include "players/player_states.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tests/tackle_fixture.h"

namespace {

using AI::MatchPlayer;

// What team AI tells the closing-down state in these tests.
struct TeamAnswers {
    int crossTick = 0;
    bool pressOrder = false;
    int pressing = 1;
    int mentality = 2;
    bool task = true; // the tactical AI's defensive task on the defender
};
TeamAnswers g_team;
// The team AI of the match with these answers scripted.
class ScriptedTeamAi final : public AI::TeamAiForPlayers {
  public:
    int lastHalfwayCrossTick() override { return g_team.crossTick; }
    bool hasPressOrder(const MatchPlayer*) override { return g_team.pressOrder; }
    int pressing(int) override { return g_team.pressing; }
    int mentality(int) override { return g_team.mentality; }
    bool hasDefensiveTask(const MatchPlayer*) override { return g_team.task; }
};
ScriptedTeamAi g_scripted;

class ClosingPressingTest : public tackle_test::TackleTest {
  protected:
    void SetUp() override {
        TackleTest::SetUp();
        g_team = TeamAnswers{};
        AI::PLAYERS_setTeamAi(&g_scripted);
        set("ATTRIBUTE_EX", 85);
        set("ATTRIBUTE_GOOD", 70);
        set("ATTRIBUTE_AVG", 50);
        set("TEST_PERFECT_LEVEL", 1);
        profile()[AI::DIFFKEY_CPU_NORMAL_SPRINT_PERCENT] = 0;
        profile()[AI::DIFFKEY_CPU_CLOSEDOWN_SPEED_SCALE] = 100;
        AI::DIFFICULTY_get().goodCloseDown[1] = 0;
    }
    void TearDown() override {
        AI::TEAMAI_installPlayerTeamAi();
        TackleTest::TearDown();
    }
    static int32_t* profile() { return AI::DIFFICULTY_get().profiles[4]; }
    static int tick() { return AI::MATCH_state().tick; }
    static const AI::ClosingWork& closing(const MatchPlayer* p) {
        return AI::TACKLE_recordOf(p)->work.closing;
    }
    MatchPlayer* defender() { return man(1, 5); }
    MatchPlayer* carrier() { return man(0, 9); }
    // The carrier with the ball at his feet, running up the pitch.
    void carry(float x, float z) {
        place(carrier(), x, z, 0.0f, 4.0f);
        AI::BALL_placeAt(Vector3{x, 0.0f, z + 20.0f}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        AI::BALL_setOwner(carrier(), false);
        AI::BALL_setLastToucher(carrier());
        carrier()->state = 3;
    }
    // The defender put into closing down without running it.
    void intoClosing(MatchPlayer* d) {
        AI::PLAYER_setState(d, 31, false, 0, 0);
        AI::TACKLE_clearWork(d);
    }
};

// Side 1 defends the goal at +z. Away from the ball the computer sprints for the first part of
// each 250-tick cycle from the ball's last crossing of halfway (difficulty key 12 as its percent),
// never near the ball; a press order puts him under all-out pressure. The carrier looks at him.
TEST_F(ClosingPressingTest, ComputerSprintsByDutyCycleAndPressOrder) {
    profile()[AI::DIFFKEY_CPU_NORMAL_SPRINT_PERCENT] = 40; // 100 ticks of each 250
    struct Case {
        const char* what;
        float gap; // defender to carrier
        int sinceCross;
        bool pressOrder;
        int sprint, allOut;
    } cases[] = {
        {"far, early in the cycle", 300.0f, 0, false, 1, 0},
        {"far, last tick of the sprint", 300.0f, 99, false, 1, 0},
        {"far, past the sprint", 300.0f, 100, false, 0, 0},
        {"far, next cycle", 300.0f, 260, false, 1, 0},
        {"near the ball", 60.0f, 0, false, 0, 0},
        {"press order", 300.0f, 150, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        carry(0.0f, 0.0f);
        MatchPlayer* d = defender();
        place(d, 0.0f, c.gap, 0.5f, 3.0f);
        intoClosing(d);
        g_team.crossTick = tick() - c.sinceCross;
        g_team.pressOrder = c.pressOrder;
        ASSERT_TRUE(AI::TACKLE_refreshClosingDown(d));
        EXPECT_EQ(closing(d).sprint, c.sprint);
        EXPECT_EQ(closing(d).allOut, c.allOut);
        EXPECT_EQ(carrier()->lookPlayer, d);
        // Leaving closing down takes the carrier's eye off him.
        AI::PLAYER_setState(d, 3, false, 0, 0);
        EXPECT_EQ(carrier()->lookPlayer, nullptr);
    }
}

// The computer keeps closing down only while the tactical AI gives him the task: a man whose task
// passed to a team-mate leaves the carrier to him, whether the carrier has the ball or it runs
// loose.
TEST_F(ClosingPressingTest, ComputerKeepsClosingOnlyWithTheTask) {
    struct Case {
        const char* what;
        bool task, owned, keeps;
    } cases[] = {
        {"task, carrier on the ball", true, true, true},
        {"no task, carrier on the ball", false, true, false},
        {"task, loose ball", true, false, true},
        {"no task, loose ball", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        carry(0.0f, 0.0f);
        if (!c.owned) {
            // His touch sent the ball ahead of him: nobody owns it, he touched it last.
            AI::BALL_releaseOwner(carrier(), false, false);
            AI::BALL_setLastToucher(carrier());
        }
        ASSERT_EQ(AI::BALL_get().owner, c.owned ? carrier() : nullptr);
        MatchPlayer* d = defender();
        place(d, 0.0f, 150.0f, 0.5f, 3.0f);
        intoClosing(d);
        g_team.task = c.task;
        EXPECT_EQ(AI::TACKLE_refreshClosingDown(d), c.keeps);
    }
}

// The same bench with an animation controller for everyone, so that the closing defender marks
// with a marking instance.
class AnimatedClosingTest : public ClosingPressingTest {
  protected:
    void SetUp() override {
        ClosingPressingTest::SetUp();
        AI::MATCH_setPeopleHooks(&tackle_test::squadPeople());
        AI::PLAYER_initMoveGroups();
        AI::PLAYER_createAnimControllers();
        ASSERT_NE(AI::PLAYER_animController(defender()), nullptr);
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        ClosingPressingTest::TearDown();
    }
    static Animation::MarkingInstance* markingOf(const MatchPlayer* p) {
        const Animation::PlayerController* c = AI::PLAYER_animController(p);
        Animation::SequenceInstance* i = c ? c->Current().Get() : nullptr;
        return i && i->Kind() == Animation::KIND_MARKING
                   ? static_cast<Animation::MarkingInstance*>(i)
                   : nullptr;
    }
    static void markingClass(MatchPlayer* p, int value) {
        TEAMSHEET_get()->teams[p->side].players[p->index].attributes[AI::ATTR_MARKING] =
            uint8_t(value);
    }
};

// How fast an average marker (3.2) closes in: his side's difficulty scales it, and a slow approach
// is raised to 2 unless he is near the ball in midfield; in the opponents' half the manager's
// pressing setting takes 0.5 off or adds it; all-out attack sends him in at 7 with the side step
// kept to 0.7 of it, a safe mentality in the opponents' half holds him off.
TEST_F(AnimatedClosingTest, MarkingSpeedsFollowPressingMentalityAndDifficulty) {
    struct Case {
        const char* what;
        float carrierZ; // side 1 defends +z: positive is his own half
        float gap;      // goal side of the carrier
        int scale, pressing, mentality, desperate;
        float approach, side;
    } cases[] = {
        {"own half", 300.0f, 150.0f, 100, 1, 2, 0, 3.2f, 3.2f},
        {"opponents' half, standing off", -450.0f, 150.0f, 100, 0, 2, 0, 2.7f, 3.2f},
        {"opponents' half, pressing", -450.0f, 150.0f, 100, 2, 2, 0, 3.7f, 3.2f},
        {"own half, pressing setting ignored", 300.0f, 150.0f, 100, 2, 2, 0, 3.2f, 3.2f},
        {"all-out attack", 300.0f, 150.0f, 100, 1, 4, 0, 7.0f, 4.9f},
        {"desperate test key", 300.0f, 150.0f, 100, 1, 2, 1, 7.0f, 4.9f},
        {"safe, opponents' half", -450.0f, 150.0f, 100, 1, 0, 0, 1.6f, 4.8f},
        {"safe, own half", 300.0f, 150.0f, 100, 1, 0, 0, 3.2f, 3.2f},
        {"half speed, far from the ball", 300.0f, 600.0f, 50, 1, 2, 0, 2.0f, 1.6f},
        {"half speed, near the ball in midfield", 300.0f, 150.0f, 50, 1, 2, 0, 1.6f, 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        profile()[AI::DIFFKEY_CPU_CLOSEDOWN_SPEED_SCALE] = c.scale;
        g_team.pressing = c.pressing;
        g_team.mentality = c.mentality;
        set("TEST_DESPERATE_EGT", c.desperate);
        carry(0.0f, c.carrierZ);
        MatchPlayer* d = defender();
        markingClass(d, 60);
        place(d, 0.0f, c.carrierZ + c.gap, 0.5f, 3.0f);
        AI::TACKLE_startClosingDown(d);
        ASSERT_EQ(d->state, 31);
        const Animation::MarkingInstance* m = markingOf(d);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->Sprinting());
        EXPECT_NEAR(m->ApproachSpeed(), c.approach, 1e-4f);
        EXPECT_NEAR(m->SideSpeed(), c.side, 1e-4f);
    }
}

// On his side's pressing spell the computer sprints at the carrier when he stands on his marking
// spot turned more than a quarter turn from the way the carrier faces.
TEST_F(AnimatedClosingTest, PressingSpellSprintsFromTheSpot) {
    struct Case {
        const char* what;
        bool spell;
        float facing; // the carrier faces 0
        int sprint;
    } cases[] = {
        {"no spell", false, 0.5f, 0},
        {"spell, turned away from the carrier's way", true, 0.5f, 1},
        {"spell, facing the carrier's way", true, 0.1f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        carry(0.0f, 300.0f);
        MatchPlayer* d = defender();
        place(d, 0.0f, 520.0f, c.facing, 0.0f);
        AI::TACKLE_startClosingDown(d);
        ASSERT_EQ(d->state, 31);
        Animation::MarkingInstance* m = markingOf(d);
        ASSERT_NE(m, nullptr);
        // He stands on his spot, on the marking line.
        m->Advance(0.0f);
        d->body.position = m->MarkingSpot();
        AI::PLAYER_animController(d)->SetPosition(d->body.position);
        m->Advance(0.0f);
        AI::DIFFICULTY_get().goodCloseDown[1] = c.spell ? 1 : 0;
        ASSERT_TRUE(AI::TACKLE_refreshClosingDown(d));
        if (!c.spell) {
            ASSERT_EQ(closing(d).sprint, 0) << "off his line, so the spell shows nothing";
        }
        EXPECT_EQ(closing(d).sprint, c.sprint);
        AI::PLAYER_setState(d, 3, false, 0, 0);
    }
}

// The stick of a person who marks: the player heads 160 along it at the stick run's pace, which
// strafes (6) while his steering settles after he takes it, runs (7) once settled and sprints (9)
// with the sprint button.
AI::ControllerRecord g_pad;

TEST_F(AnimatedClosingTest, PersonsMarkingDefenderFollowsTheStickRun) {
    g_pad = AI::ControllerRecord{};
    g_pad.magnitude = 1.0f;
    g_pad.direction = 0.25f;
    carry(0.0f, 2000.0f); // far off: no strafing for the ball's sake
    MatchPlayer* d = defender();
    place(d, 0.0f, 0.0f, 0.0f, 0.0f);
    const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
    Animation::SequenceInstanceRef held = Animation::MakeInstance<Animation::MarkingInstance>(
        int32_t(AI::PLAYER_pitchSlot(d)), g.marking, g.phase, 0.0f, 0.0f, 0.0f, int32_t(1));
    ASSERT_TRUE(held);
    auto* m = static_cast<Animation::MarkingInstance*>(held.Get());
    m->SetParameters(220.0f, 3.2f, 3.2f, false);
    m->Place(Vector3{0.0f, 0.0f, 0.0f}, 0.0f);
    // He takes the stick now.
    d->controller = &g_pad;
    struct Step {
        const char* what;
        int ticks;
        bool sprint;
        float speed;
    } steps[] = {
        {"settling", 1, false, 6.0f},
        {"settled", 55, false, 7.0f},
        {"sprinting", 1, true, 9.0f},
    };
    for (const Step& st : steps) {
        g_pad.logicalButtons = st.sprint ? 1u << 11 : 0u; // logical button 11: sprint
        for (int t = 0; t < st.ticks; ++t) {
            AI::MATCH_state().tick += 1;
            // A fresh stick each tick, so strafing never counts as held.
            g_pad.direction = (t % 2) ? 0.25f : 0.375f;
            m->Advance(1.0f);
        }
        SCOPED_TRACE(st.what);
        EXPECT_FLOAT_EQ(d->body.desiredSpeed, st.speed);
        EXPECT_FLOAT_EQ(m->WantedSpeed(), st.speed);
        const float dir = g_pad.direction;
        EXPECT_NEAR(d->body.moveTarget.x, 160.0f * MATH_sin(dir), 0.01f);
        EXPECT_NEAR(d->body.moveTarget.z, 160.0f * MATH_cos(dir), 0.01f);
    }
    d->controller = nullptr;
    held.Release();
}

// A poke just after the dribbler's touch may be spoiled even against a side with a person: 30, 60
// or 90 in 101 by difficulty level 3, 2 or lower, halved against a dribbler who is not excellent,
// and only in the 10 ticks after the touch. Ball control keeps the touch.
TEST_F(AnimatedClosingTest, DribbleTouchSpoilChanceByLevel) {
    MatchPlayer* dribbler = carrier();
    MatchPlayer* d = defender();
    AI::MATCH_team(1).humanCount = 1;
    place(dribbler, 0.0f, 0.0f, 0.0f, 0.0f);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    if (Animation::PlayerController* c = AI::PLAYER_animController(dribbler)) {
        c->SetPosition(dribbler->body.position);
        c->SetFacing(0.0f);
    }
    ASSERT_TRUE(AI::PLAYER_startDribble(dribbler, 3.0f, nullptr));
    // Before his first touch nothing is known of it.
    EXPECT_EQ(AI::PLAYER_lastDribbleSerial(dribbler), -1);
    EXPECT_EQ(AI::TACKLE_pokeMissChance(d), 0);
    for (int t = 0; t < 150 && AI::PLAYER_getTouchCount(dribbler) < 1; ++t) {
        AI::MATCH_state().tick += 1;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::PLAYER_stepState(dribbler);
        AI::PLAYER_applyStateAnimFlags(dribbler);
        AI::PLAYER_updateLocomotion(dribbler);
    }
    ASSERT_GE(AI::PLAYER_getTouchCount(dribbler), 1);
    ASSERT_EQ(dribbler->state, 27);
    EXPECT_EQ(AI::PLAYER_lastDribbleSerial(dribbler), AI::BALL_get().flightSerial);
    ASSERT_EQ(AI::BALL_get().lastToucher, dribbler);
    ASSERT_LT(AI::BALL_get().ticksSinceLaunch, 10);
    struct Case {
        int level;
        int dribbling;
        int chance;
    } cases[] = {{3, 60, 15}, {2, 60, 30}, {1, 60, 45}, {0, 60, 45}, {3, 95, 30}, {1, 95, 90}};
    for (const Case& c : cases) {
        set("OPTIONS/DIFFICULTY_LEVEL", c.level);
        TEAMSHEET_get()->teams[0].players[dribbler->index].attributes[AI::ATTR_DRIBBLING] =
            uint8_t(c.dribbling);
        EXPECT_EQ(AI::TACKLE_pokeMissChance(d), c.chance) << c.level << " " << c.dribbling;
    }
    // Ten ticks after the touch it is over.
    AI::BALL_get().ticksSinceLaunch = 10;
    EXPECT_EQ(AI::TACKLE_pokeMissChance(d), 0);
    // Out of ball control he has no dribble touch.
    AI::PLAYER_setState(dribbler, 3, false, 0, 0);
    EXPECT_EQ(AI::PLAYER_lastDribbleSerial(dribbler), -1);
}

// The lunge's end moves the poker on at his next tick: he turns back to the ball with a transition
// clip or runs on; in any other state the clip's own follow-on plays.
TEST_F(AnimatedClosingTest, LungeEndMovesThePokerOn) {
    MatchPlayer* d = defender();
    place(d, 0.0f, 0.0f, 0.0f, 5.0f);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 200.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    Animation::PlayerController* c = AI::PLAYER_animController(d);
    ASSERT_NE(c, nullptr);
    AI::PLAYER_switchMoveGroup(d, AI::PLAYER_moveGroups().phase);
    const int32_t slot = AI::PLAYER_pitchSlot(d);
    Animation::ChooseArgs args{0.0f, 4.0f, 0, nullptr};
    d->state = 3;
    EXPECT_FALSE(AI::TACKLE_onPokeClipEnd(c, c->Current(), &args, slot));
    AI::PLAYER_setState(d, AI::TACKLE_POKE_STATE, false, 0, 0);
    AI::TACKLE_clearWork(d);
    d->subState = 1;
    const Animation::SequenceInstanceRef next =
        AI::TACKLE_onPokeClipEnd(c, c->Current(), &args, slot);
    ASSERT_TRUE(next);
    EXPECT_EQ(d->subState, 3);
    // The ball straight ahead needs no turn: he runs on in his move group.
    EXPECT_EQ(next->Kind(), Animation::KIND_MOVE_GROUP);
    AI::MATCH_state().tick += 1;
    AI::PLAYER_stepState(d);
    EXPECT_NE(d->state, AI::TACKLE_POKE_STATE);
}

// A marking defender who pokes at a loose ball has timed it himself: even a certain spoil chance
// leaves his poke alone; the same poke from an ordinary run is spoiled.
TEST_F(AnimatedClosingTest, AMarkingDefendersPokeAtALooseBallIsNotSpoiled) {
    profile()[AI::DIFFKEY_CPU_BAD_TACKLE_PERCENT] = 100;
    struct Case {
        const char* what;
        bool marking;
        bool spoiled;
    } cases[] = {
        {"from his marking", true, false},
        {"from an ordinary run", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        profile()[AI::DIFFKEY_CPU_BAD_TACKLE_PERCENT] = 100;
        MatchPlayer* d = defender();
        place(d, 0.0f, 0.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        Animation::PlayerController* ctl = AI::PLAYER_animController(d);
        ctl->SetPosition(d->body.position);
        if (c.marking) {
            // Closing down, as when he pokes from his marking: the marking makes way for the
            // lunge as he leaves the state.
            AI::PLAYER_setState(d, 31, false, 0, 0);
            AI::TACKLE_clearWork(d);
            const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
            Animation::SequenceInstanceRef m = Animation::MakeInstance<Animation::MarkingInstance>(
                int32_t(AI::PLAYER_pitchSlot(d)), g.marking, g.phase, 0.0f, 6.0f, 0.0f, int32_t(1));
            ASSERT_TRUE(m);
            ctl->Play(m, 0.0f, 0.0f);
        } else {
            AI::PLAYER_switchMoveGroup(d, AI::PLAYER_moveGroups().phase);
        }
        ASSERT_EQ(AI::TACKLE_pokeMissChance(d), 100);
        ASSERT_TRUE(AI::TACKLE_startPoke(d));
        EXPECT_EQ(AI::TACKLE_recordOf(d)->work.poke.spoiled != 0, c.spoiled);
    }
}

} // namespace
