// Poke tackles on the default animation bank: the planning against a still ball (the window a
// tackler may use, the stored answer of a tick, the ball off to the side), the spoil chance, and
// a defender stabbing the ball from a dribbler, missing, or running into him and fouling.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence_bank.h"
#include "match/difficulty.h"
#include "players/player_states.h"
#include "players/tackle/poke.h"
#include "players/tackle/tests/tackle_fixture.h"

namespace {

using AI::MatchPlayer;

class PokeTest : public tackle_test::TackleTest {
  protected:
    void SetUp() override {
        TackleTest::SetUp();
        set("ATTRIBUTE_EX", 85);
        set("ATTRIBUTE_GOOD", 70);
        set("ATTRIBUTE_AVG", 50);
        // The computer's spoil chance comes from the perfect profile: none unless a test asks.
        set("TEST_PERFECT_LEVEL", 1);
        AI::DIFFICULTY_get().profiles[4][AI::DIFFKEY_CPU_BAD_TACKLE_PERCENT] = 0;
        classes(man(1, 5), 60, 60);
    }
    static void classes(MatchPlayer* p, int tackling, int strength) {
        uint8_t* a = TEAMSHEET_get()->teams[p->side].players[p->index].attributes;
        a[AI::ATTR_TACKLING] = uint8_t(tackling);
        a[AI::ATTR_STRENGTH] = uint8_t(strength);
    }
    static const AI::PokePlan& plan(const MatchPlayer* p) { return AI::TACKLE_recordOf(p)->poke; }
    static const AI::PokeWork& work(const MatchPlayer* p) {
        return AI::TACKLE_recordOf(p)->work.poke;
    }
    static int tick() { return AI::MATCH_state().tick; }
    static void step() { AI::MATCH_state().tick += 1; }
    // A defender running up the pitch at 6 toward a still, loose ball straight ahead.
    MatchPlayer* runAt(float ballZ) {
        MatchPlayer* d = man(1, 5);
        place(d, 0.0f, 0.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, ballZ}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        return d;
    }
    // Plays the poke out; at the contact tick the lunge has carried him to its end point (the
    // players have no animation controller here).
    void runPoke(MatchPlayer* p, int ticks) {
        for (int t = 0; t < ticks && p->state == AI::TACKLE_POKE_STATE; ++t) {
            step();
            if (tick() == work(p).contactAt) p->body.position = work(p).to;
            AI::PLAYER_stepState(p);
        }
    }
};

// The bank holds poke groups that the planning can find.
TEST_F(PokeTest, TheBankHasPokeGroups) {
    Animation::SequenceBank* bank = Animation::MainBank();
    int groups = 0;
    for (const Animation::Sequence* s =
             bank->FindFirst(Animation::BankStream::TYPE_CONTACT_TIMING, 16, 8, true);
         s; s = bank->FindNext()) {
        ++groups;
        float reach = 0.0f, heading = 0.0f, height = 0.0f;
        EXPECT_TRUE(AI::TACKLE_pokeReach(s, 10, &reach, &heading, &height)) << s->Name();
        EXPECT_GT(reach, 30.0f) << s->Name();
    }
    EXPECT_GE(groups, 2);
}

// Which contact frame the planning settles on for a still ball ahead: the earliest frame at which
// the run to the start spot is slow enough, unless a later one is clearly better (a start spot
// more than 1 nearer and a run 0.1 a tick slower). A tackler excellent in tackling and strength
// may use the whole contact window, anyone else only its first half.
TEST_F(PokeTest, PlanningUsesTheWindowTheTacklerMay) {
    struct Case {
        const char* what;
        float ballZ;
        int tackling, strength;
        bool found;
        int frame; // contact frame after the planning tick
        const char* group;
    } cases[] = {
        // Frame 8 leaves 3 to run, frame 10 only 1 (frames 9 and 11 are not clearly better).
        {"ball just beyond the lunge's reach", 47.0f, 60, 60, true, 10, "POKE_RUN"},
        {"ball needing a late contact, average tackler", 55.0f, 60, 60, false, 0, nullptr},
        // Frame 13 is the first within reach (past the half window), 15 clearly better.
        {"ball needing a late contact, excellent tackler", 55.0f, 95, 95, true, 15, "POKE_RUN"},
        {"excellent tackler but average strength", 55.0f, 95, 60, false, 0, nullptr},
        {"ball far out of reach", 400.0f, 95, 95, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* d = runAt(c.ballZ);
        classes(d, c.tackling, c.strength);
        int contact = -1;
        EXPECT_EQ(AI::PLAYER_tryAvoidTackle(d, &contact, true), c.found) << c.what;
        if (!c.found) continue;
        EXPECT_EQ(contact, tick() + c.frame) << c.what;
        const AI::PokePlan& p = plan(d);
        ASSERT_NE(p.sequence, nullptr) << c.what;
        EXPECT_STREQ(p.sequence->Name(), c.group) << c.what;
        EXPECT_NE(p.clip, nullptr) << c.what;
        // The foot at the contact frame, played from the start spot, is on the ball.
        float reach = 0.0f, heading = 0.0f, height = 0.0f;
        ASSERT_TRUE(AI::TACKLE_pokeReach(p.sequence, c.frame, &reach, &heading, &height));
        Vector3 foot;
        GEOM_pointAtHeading(&p.startPoint, reach, p.facing + heading, &foot);
        EXPECT_NEAR(foot.z, c.ballZ, 0.01f) << c.what;
        // The run to the spot is slower than half a unit a tick.
        EXPECT_LT(p.startPoint.z / float(c.frame), 0.5f) << c.what;
    }
}

// A second request in the same tick returns the first answer without searching again, even when
// the ball has moved or the arguments differ; the next tick plans afresh. A ball more than a
// quarter turn off the facing is never poked.
TEST_F(PokeTest, OnePlanningATickAndNoneForABallAside) {
    MatchPlayer* d = runAt(47.0f);
    int first = -1, second = -1;
    ASSERT_TRUE(AI::PLAYER_tryAvoidTackle(d, &first, true));
    AI::BALL_placeAt(Vector3{60.0f, 0.0f, -10.0f}, false); // now beside and behind him
    EXPECT_TRUE(AI::PLAYER_tryAvoidTackle(d, &second, false));
    EXPECT_EQ(first, second);
    step();
    EXPECT_FALSE(AI::PLAYER_tryAvoidTackle(d, nullptr, true));
    // A poker never plans while he lunges.
    step();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
    d->state = AI::TACKLE_POKE_STATE;
    EXPECT_FALSE(AI::PLAYER_tryAvoidTackle(d, nullptr, true));
}

// The computer's spoil chance: his difficulty's bad-tackle percentage, 40 less for a tackler
// excellent in both tackling and strength; none for a side with a person at the controls. A
// chance that falls to 0 or below never spoils; a spoiled contact lands three frames early.
TEST_F(PokeTest, SpoilChance) {
    struct Case {
        const char* what;
        int difficulty;
        int tackling;
        bool human;
        int chance;
    } cases[] = {
        {"computer, average tackler", 30, 60, false, 30},
        {"computer, excellent tackler", 30, 95, false, -10},
        {"computer, excellent tackler at 40", 40, 95, false, 0},
        {"side with a person", 100, 60, true, 0},
        {"computer, certain", 100, 60, false, 100},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* d = runAt(52.0f);
        classes(d, c.tackling, c.tackling);
        AI::DIFFICULTY_get().profiles[4][AI::DIFFKEY_CPU_BAD_TACKLE_PERCENT] = c.difficulty;
        AI::MATCH_team(1).humanCount = c.human ? 1 : 0;
        if (c.human) set("TEST_PERFECT_LEVEL", 1); // keep the perfect profile with a person
        EXPECT_EQ(AI::TACKLE_pokeMissChance(d), c.chance) << c.what;
        ASSERT_TRUE(AI::PLAYER_tryAvoidTackle(d, nullptr, true)) << c.what;
        const int planned = plan(d).contactTick;
        // The spoil is drawn as the poke begins, in its state.
        d->state = AI::TACKLE_POKE_STATE;
        int spoiled = 0;
        for (int roll = 0; roll < 200; ++roll) {
            AI::TACKLE_clearWork(d);
            AI::TacklePlayerRecord* r = AI::TACKLE_recordOf(d);
            r->poke.contactTick = planned;
            AI::TACKLE_maybeSpoilPoke(d);
            if (!work(d).spoiled) continue;
            ++spoiled;
            // The contact lands three frames early, and the poke counts as missed.
            EXPECT_EQ(plan(d).contactTick, planned - 3) << c.what;
            EXPECT_EQ(work(d).contactAt, planned - 3) << c.what;
            EXPECT_EQ(work(d).missed, 1) << c.what;
        }
        if (c.chance <= 0) {
            EXPECT_EQ(spoiled, 0) << c.what;
        }
        // The draw runs 0-100: a chance of 100 misses it once in 101.
        if (c.chance >= 100) {
            EXPECT_GE(spoiled, 190) << c.what;
        }
    }
}

// A defender stabs the ball from a dribbler coming at him: the ball is kicked away, the dribbler
// gets out of his way and the tackle is reported won; a poke whose ball has gone misses and he
// takes part in the push-apart of bodies until the lunge ends.
TEST_F(PokeTest, PokeWinsTheBallOrMisses) {
    struct Case {
        const char* what;
        bool ballTakenAway;
        bool won;
    } cases[] = {
        {"ball still there at the contact", false, true},
        {"ball gone before the contact", true, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* d = runAt(47.0f);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 0.0f, 120.0f, 0.5f, 0.5f);
        AI::BALL_setOwner(dribbler, false);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        dribbler->state = 3;
        rules_test::gEvents.clear();
        const int started = tick();
        ASSERT_TRUE(AI::TACKLE_startPoke(d)) << c.what;
        EXPECT_EQ(d->state, AI::TACKLE_POKE_STATE) << c.what;
        EXPECT_EQ(d->subState, 1) << c.what; // the lunge began at once
        EXPECT_EQ(d->actionTick, started) << c.what;
        EXPECT_TRUE(rules_test::posted(119)) << c.what;
        EXPECT_EQ(work(d).victim, dribbler) << c.what;
        // No new tackle while the poke blocks them.
        EXPECT_FALSE(AI::PLAYER_canStartTackle(d)) << c.what;
        if (c.ballTakenAway) AI::BALL_placeAt(Vector3{300.0f, 0.0f, 300.0f}, false);
        // Up to the contact tick.
        for (int t = 0; t < 20 && d->state == AI::TACKLE_POKE_STATE && d->subState == 1; ++t) {
            step();
            if (tick() == work(d).contactAt) d->body.position = work(d).to;
            AI::PLAYER_stepState(d);
        }
        EXPECT_EQ(work(d).decided != 0, c.won) << c.what;
        EXPECT_EQ(work(d).missed, 1) << c.what;
        EXPECT_EQ(d->solidBody, 1) << c.what;
        if (c.won) {
            const AI::BallState& ball = AI::BALL_get();
            EXPECT_EQ(ball.owner, nullptr) << c.what;
            EXPECT_EQ(ball.lastToucher, d) << c.what;
            EXPECT_GT(
                std::sqrt(ball.velocity.x * ball.velocity.x + ball.velocity.z * ball.velocity.z),
                3.0f)
                << c.what;
            EXPECT_EQ(dribbler->state, 34) << c.what;
            EXPECT_EQ(AI::TACKLE_recordOf(dribbler)->work.reaction.mode, 0) << c.what;
            EXPECT_TRUE(rules_test::posted(121) && rules_test::posted(123)) << c.what;
        }
        runPoke(d, 60);
        EXPECT_NE(d->state, AI::TACKLE_POKE_STATE) << c.what;
        // The outcome is reported once either way.
        EXPECT_TRUE(rules_test::posted(123)) << c.what;
        EXPECT_FALSE(rules_test::posted(59)) << c.what;
    }
}

// A poke that runs into the dribbler's body: the meeting is judged like a tackle's, and a foul
// reaches the referee with the poker as offender; a poke that was spoiled, or meets him before
// the contact tick, knocks the poker off balance too.
TEST_F(PokeTest, RunningIntoTheDribblerIsJudged) {
    for (const char* kind : {"SIDE", "BEHIND"})
        for (const char* cls : {"POOR", "AVERAGE", "GOOD", "VERY_GOOD"})
            set((std::string(cls) + "_TACKLING_FOUL_" + kind + "_CHANCE").c_str(), 100);
    MatchPlayer* d = runAt(47.0f);
    MatchPlayer* dribbler = man(0, 9);
    // He stands between the defender and the ball, running on toward the defender.
    place(dribbler, 0.0f, 6.0f, 0.5f, 6.0f);
    AI::BALL_setOwner(dribbler, false);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    dribbler->state = 3;
    ASSERT_TRUE(AI::PLAYER_tryAvoidTackle(d, nullptr, false));
    rules_test::gEvents.clear();
    ASSERT_TRUE(AI::TACKLE_startPoke(d));
    step();
    AI::PLAYER_stepState(d);
    // The meeting came at once, far before the contact tick: both react.
    EXPECT_EQ(d->state, 34);
    EXPECT_EQ(dribbler->state, 34);
    ASSERT_TRUE(rules_test::posted(59));
    EXPECT_EQ(AI::REF_decision().offender, d);
    EXPECT_EQ(AI::REF_decision().victim, dribbler);
    // The poker was knocked off balance but never falls from his own lunge.
    EXPECT_EQ(AI::TACKLE_recordOf(d)->work.reaction.mode, 1);
    EXPECT_NE(AI::TACKLE_recordOf(d)->work.reaction.contact.targetBalance, 3);
}

// A meeting with the dribbler in the last two ticks before the contact leaves the poker on his
// feet and lunging; it is judged once, however many ticks the two bodies overlap.
TEST_F(PokeTest, ABodyMeetingIsJudgedOnce) {
    for (const char* kind : {"SIDE", "BEHIND"})
        for (const char* cls : {"POOR", "AVERAGE", "GOOD", "VERY_GOOD"})
            set((std::string(cls) + "_TACKLING_FOUL_" + kind + "_CHANCE").c_str(), 100);
    MatchPlayer* d = runAt(47.0f);
    MatchPlayer* dribbler = man(0, 9);
    place(dribbler, 0.0f, 120.0f, 0.5f, 0.5f);
    AI::BALL_setOwner(dribbler, false);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    dribbler->state = 3;
    ASSERT_TRUE(AI::TACKLE_startPoke(d));
    while (tick() < work(d).contactAt - 1) {
        step();
        AI::PLAYER_stepState(d);
    }
    ASSERT_EQ(d->state, AI::TACKLE_POKE_STATE);
    // He runs into the poker a tick before the contact.
    place(dribbler, 0.0f, 6.0f, 0.5f, 6.0f);
    rules_test::gEvents.clear();
    for (int t = 0; t < 3; ++t) {
        step();
        AI::PLAYER_stepState(d);
    }
    int fouls = 0;
    for (int e : rules_test::gEvents)
        fouls += e == 59 ? 1 : 0;
    EXPECT_EQ(fouls, 1);
    EXPECT_EQ(dribbler->state, 34);
    EXPECT_NE(d->state, 34);
}

} // namespace

// A dribbler who runs into a poke that has missed (its lunge on past the contact) knocks the
// poker into a stumble: the stumble is his from then on, with its own solid body and its record
// of the meeting as it was filled, whatever the lunge's handler had still to do that tick.
TEST_F(PokeTest, AMeetingAfterAMissedPokeLeavesHimToTheStumble) {
    MatchPlayer* d = runAt(47.0f);
    MatchPlayer* dribbler = man(0, 9);
    place(dribbler, 0.0f, 120.0f, 0.5f, 0.5f);
    AI::BALL_setOwner(dribbler, false);
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 47.0f}, false);
    AI::BALL_get().previousPosition = AI::BALL_get().position;
    dribbler->state = 3;
    ASSERT_TRUE(AI::TACKLE_startPoke(d));
    AI::BALL_placeAt(Vector3{300.0f, 0.0f, 300.0f}, false);
    for (int t = 0; t < 20 && d->subState == 1; ++t) {
        step();
        if (tick() == work(d).contactAt) d->body.position = work(d).to;
        AI::PLAYER_stepState(d);
    }
    ASSERT_EQ(d->state, AI::TACKLE_POKE_STATE);
    ASSERT_EQ(d->subState, 2);
    ASSERT_EQ(work(d).missed, 1);
    // He runs into the poker's back three ticks after the contact.
    step();
    step();
    place(dribbler, d->body.position.x, d->body.position.z - 6.0f, 0.0f, 6.0f);
    step();
    AI::PLAYER_stepState(d);
    ASSERT_EQ(d->state, 34);
    EXPECT_EQ(d->solidBody, 1);
    const AI::ReactionWork& stumble = AI::TACKLE_recordOf(d)->work.reaction;
    EXPECT_EQ(stumble.mode, 1);
    EXPECT_EQ(stumble.opponent, dribbler);
    EXPECT_EQ(stumble.contact.challenger, dribbler);
    EXPECT_EQ(stumble.contact.target, d);
}
