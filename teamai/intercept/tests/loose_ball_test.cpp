#include "teamai/intercept/loose_ball.h"

#include "match/ball.h"
#include "match/difficulty.h"
#include "match/match_stats.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/next_contact.h"
#include "players/keeper/keeper_record.h"
#include "players/player_services.h"
#include "players/tackle/poke.h"
#include "players/tackle/tackle_match.h"
#include "players/tackle/tackle_outside.h"
#include "players/tackle/tackle_records.h"
#include "teamai/team_ai_for_players.h"
#include "anim/instances/trap_instance.h"
#include "teamai/position/tests/animated_fixture.h"
#include "teamai/position/tests/position_fixture.h"

namespace {

using namespace position_test;

// The ball tuning of the default data, so the ball rolls and slows as in a match.
class LooseBallTest : public PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        ASSERT_TRUE(loadIni("ball.ini"));
        AI::BALL_init();
        AI::CPU_resetReactionValues();
        AI::NEXTCONTACT_reset();
        AI::KEEPER_resetRecords();
        for (int side = 0; side < 2; ++side)
            for (int i = 1; i < team(side).count; ++i)
                place(player(side, i), -1500.0f + 100.0f * float(i),
                      side == 0 ? -2000.0f : 2000.0f);
    }
    // A ground ball from the centre spot along +z.
    void rollBall() {
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
        AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, 0.0f, 20.0f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
    }
    // A team-mate far off the ball's line books the next contact that many ticks ahead.
    AI::MatchPlayer* bookContact(int side, int ticks) {
        AI::MatchPlayer* mate = player(side, 9);
        place(mate, 1500.0f, 1800.0f);
        AI::BALL_setNextContact(
            AI::NextContactRecord{mate, AI::MATCH_state().tick + ticks, mate->body.position});
        return mate;
    }
};

TEST_F(LooseBallTest, ReactionSettingsByLevel) {
    struct Case {
        int level;
        float delay, margin;
    } cases[] = {{0, 4, 0}, {1, 7, 5}, {2, 12, 10}, {3, 15, 15}, {4, 15, 15}, {-1, 15, 15}};
    for (const Case& c : cases) {
        AI::CPU_setReactionDelayLevel(c.level);
        AI::CPU_setReactionMarginLevel(c.level);
        EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), c.delay) << c.level;
        EXPECT_FLOAT_EQ(AI::CPU_challengeMargin(), c.margin) << c.level;
    }
    AI::CPU_resetReactionDelay();
    AI::CPU_resetReactionMargin();
    EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), 7.0f);
    EXPECT_FLOAT_EQ(AI::CPU_challengeMargin(), 5.0f);
}

TEST_F(LooseBallTest, FirstInterceptorIsTheEarliestArrival) {
    AI::MatchPlayer* ahead = player(1, 5);
    AI::MatchPlayer* further = player(1, 6);
    AI::MatchPlayer* aside = player(1, 7);
    place(ahead, 40.0f, 700.0f);
    place(further, 0.0f, 1300.0f);
    place(aside, 900.0f, 400.0f);
    rollBall();
    float tick = 0.0f, reach = 0.0f;
    Vector3 point{};
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 10.0f, 5.0f, &tick, &reach, &point), nullptr);
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, &reach, &point), ahead);
    EXPECT_EQ(AI::PLAYER_getInterceptTick(ahead) <= AI::PLAYER_getInterceptTick(further), true);
    EXPECT_GT(point.z, 0.0f);
    // Side 0 has nobody near the path.
    EXPECT_EQ(AI::CPU_findFirstInterceptor(0, 200.0f, 5.0f, &tick, &reach, &point), nullptr);
    float t = 0.0f;
    EXPECT_EQ(AI::CPU_findInterceptorOfSides(200.0f, &t, -1), ahead);
    EXPECT_EQ(AI::CPU_findInterceptorOfSides(200.0f, &t, 0), nullptr);
    EXPECT_FLOAT_EQ(t, 1000.0f);
}

TEST_F(LooseBallTest, TrapStateWinsTiesByItsBonus) {
    AI::MatchPlayer* first = player(1, 5);
    AI::MatchPlayer* second = player(1, 6);
    place(first, -40.0f, 700.0f);
    place(second, 80.0f, 700.0f); // a little farther from the ball's line
    rollBall();
    float tick = 0.0f;
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, nullptr, nullptr), first);
    const float plain = tick;
    second->state = 28;
    EXPECT_EQ(AI::CPU_findFirstInterceptor(1, 200.0f, 5.0f, &tick, nullptr, nullptr), second);
    EXPECT_LT(tick, plain);
}

TEST_F(LooseBallTest, ChaserAndLeavingATackleFollowTheArrivals) {
    AI::MatchPlayer* ahead = player(1, 5);
    AI::MatchPlayer* tackler = player(1, 8);
    place(ahead, 40.0f, 700.0f);
    place(tackler, -1200.0f, 2400.0f);
    rollBall();
    // Nobody expects the ball: the side's first interceptor chases it.
    EXPECT_EQ(AI::CPU_findBallChaser(1), ahead);
    EXPECT_EQ(AI::CPU_findBallChaser(0), nullptr);
    // A tackler far from the ball stays in his tackle and the interceptor starts his trap.
    EXPECT_FALSE(AI::CPU_mayLeaveTackleForBall(tackler));
    EXPECT_EQ(ahead->state, 28);
    // Near the ball, with no team-mate waiting to receive it, he may go for it himself.
    ahead->state = 3;
    place(tackler, -40.0f, 700.0f);
    EXPECT_TRUE(AI::CPU_mayLeaveTackleForBall(tackler));
}

// A poker whose lunge has ended asks team AI whether he may leave for the loose ball: far from it
// he goes back to closing down (here, with nobody to close down, into play) and the first to get
// there starts his trap; near it he takes it himself with a standing trap.
TEST_F(LooseBallTest, APokerLeavesForTheBallByTheArrivals) {
    AI::TEAMAI_installPlayerTeamAi();
    AI::TACKLE_initForMatch();
    AI::MatchPlayer* ahead = player(1, 5);
    AI::MatchPlayer* poker = player(1, 8);
    struct Case {
        const char* what;
        Vector3 at;
        bool takesIt;
    } cases[] = {
        {"far from the ball", {-1200.0f, 0.0f, 2400.0f}, false},
        {"near the ball", {-40.0f, 0.0f, 700.0f}, true},
    };
    for (const Case& c : cases) {
        ahead->state = 3;
        place(ahead, 40.0f, 700.0f);
        place(poker, c.at.x, c.at.z);
        rollBall();
        AI::PLAYER_setState(poker, AI::TACKLE_POKE_STATE, false, 0, 0);
        AI::TACKLE_clearWork(poker);
        poker->subState = 3; // the lunge has ended
        AI::TACKLE_updatePoke(poker);
        EXPECT_EQ(poker->state == 28, c.takesIt) << c.what;
        EXPECT_NE(poker->state, AI::TACKLE_POKE_STATE) << c.what;
        EXPECT_EQ(ahead->state == 28, !c.takesIt) << c.what;
    }
    AI::TACKLE_shutdownForMatch();
}

// Side 1's challenger at the centre faces a ball at z = -300; side 0's opponent expects it.
class ChallengeTest : public LooseBallTest {
  protected:
    void SetUp() override {
        LooseBallTest::SetUp();
        challenger = player(1, 6);
        opponent = player(0, 6);
        place(challenger, 0.0f, 0.0f);
        challenger->body.facing = -0.5f;
        challenger->stamina = 1.0f;
        place(opponent, 0.0f, -600.0f);
        AI::BallState& ball = AI::BALL_get();
        ball.position = Vector3{0.0f, 6.75f, -300.0f};
        ball.apexHeight = 0.0f;
        ball.ticksSinceLaunch = 20;
    }
    bool challenge(float r, float T, const Vector3& point) {
        return AI::CPU_shouldChallengeForBall(challenger, r, r, opponent, T, point);
    }
    AI::MatchPlayer* challenger = nullptr;
    AI::MatchPlayer* opponent = nullptr;
};

TEST_F(ChallengeTest, ReachAgainstTheOpponentsTicks) {
    const Vector3 open{0.0f, 0.0f, -400.0f};
    const Vector3 box{0.0f, 0.0f, -AI::FIELD_get().halfLength + 200.0f};
    EXPECT_TRUE(challenge(40.0f, 25.0f, box));   // in a penalty area: always, after the delay
    EXPECT_FALSE(challenge(30.0f, 25.0f, open)); // slower than the opponent
    EXPECT_FALSE(challenge(25.0f, 25.0f, open)); // equal, but the margin is 5
    EXPECT_TRUE(challenge(20.0f, 25.0f, open));  // by the margin
    AI::CPU_setReactionMarginLevel(0);
    EXPECT_TRUE(challenge(25.0f, 25.0f, open)); // margin 0: equal is enough
    AI::BALL_get().ticksSinceLaunch = 5;        // before the reaction delay
    EXPECT_FALSE(challenge(10.0f, 25.0f, box));
}

// A team-mate who has already played the ball on from ball control is not overtaken, however
// late his contact would have been.
TEST_F(LooseBallTest, NoOvertakingAMateWhoHasStruckTheBall) {
    AI::MatchPlayer* mate = player(1, 9);
    rollBall();
    AI::BALL_get().ticksSinceLaunch = 10;
    EXPECT_TRUE(AI::CPU_shouldOvertakeTeammate(mate, 60.0f, 10.0f));
    mate->state = 27;
    AI::BALLCONTROL_block(mate)->kickerMarked = 0; // in control, his kick not yet made
    EXPECT_TRUE(AI::CPU_shouldOvertakeTeammate(mate, 60.0f, 10.0f));
    AI::BALLCONTROL_block(mate)->kickerMarked = 1;
    EXPECT_FALSE(AI::CPU_shouldOvertakeTeammate(mate, 60.0f, 10.0f));
    EXPECT_TRUE(AI::PLAYER_hasStruckBall(mate));
    mate->state = 3; // the mark belongs to the ball-control state only
    EXPECT_FALSE(AI::PLAYER_hasStruckBall(mate));
}

// A man who made way for a team-mate does not take the same flight back from him while the other
// waits for it in his trap, however late the other's contact now looks; one who has left his trap
// may be overtaken, a third man may still overtake, and on a new flight the first may again.
TEST_F(LooseBallTest, NoTakingBackABallMadeWayFor) {
    AI::MatchPlayer* first = player(1, 5);
    AI::MatchPlayer* second = player(1, 6);
    AI::MatchPlayer* third = player(1, 7);
    const Vector3 near{40.0f, 0.0f, 700.0f};
    const Vector3 far{1500.0f, 0.0f, 1800.0f};
    // Who chases when "expecting" (in state "waiting") has booked the contact 150 ticks ahead and
    // "nearest" stands by the ball's line, everyone else far away.
    auto chaser = [&](AI::MatchPlayer* expecting, AI::MatchPlayer* nearest, int waiting = 28) {
        for (AI::MatchPlayer* p : {first, second, third}) {
            p->state = p == expecting ? waiting : 3;
            place(p, p == nearest ? near.x : far.x + 100.0f * float(p->index % 11),
                  p == nearest ? near.z : far.z);
        }
        AI::NEXTCONTACT_reset();
        AI::BALL_setNextContact(AI::NextContactRecord{expecting, AI::MATCH_state().tick + 150,
                                                      expecting->body.position});
        return AI::CPU_findBallChaser(1);
    };
    rollBall();
    AI::BALL_get().ticksSinceLaunch = 10;
    ASSERT_EQ(chaser(first, second), second);   // second overtakes first
    EXPECT_EQ(chaser(second, first), nullptr);  // first may not take it back
    EXPECT_EQ(chaser(second, first, 3), first); // unless second has left his trap
    EXPECT_EQ(chaser(first, third), third);     // a third man may overtake
    EXPECT_EQ(chaser(third, first), nullptr);   // ...and first may not take it back from him
    EXPECT_EQ(chaser(third, second), second);   // second made way for first, not for third
    rollBall();                                 // a new flight
    AI::BALL_get().ticksSinceLaunch = 10;
    EXPECT_EQ(chaser(second, third), third) << "third made way for second on the flight before";
}

// The side's interceptor overtakes a team-mate who would meet the ball late, unless his own
// goalkeeper's planned save meets it within 1 to 17 ticks.
TEST_F(LooseBallTest, ChaserLeavesADueSaveToHisGoalkeeper) {
    AI::MatchPlayer* ahead = player(1, 5);
    place(ahead, 40.0f, 700.0f);
    AI::MatchPlayer* keeper = player(1, 0);
    ASSERT_EQ(keeper->role, 0);
    struct Case {
        const char* name;
        int contactIn;
        bool planned, committed;
        bool chases;
    } cases[] = {
        {"no save planned", 10, false, false, true},   {"save due now", 0, true, false, true},
        {"save due next tick", 1, true, false, false}, {"save due in 17", 17, true, false, false},
        {"save due in 18", 18, true, false, true},     {"save under way", 5, false, true, false},
    };
    for (const Case& c : cases) {
        AI::NEXTCONTACT_reset();
        rollBall();
        AI::BALL_get().ticksSinceLaunch = 10;
        bookContact(1, 150);
        AI::KeeperRecord& r = AI::KEEPER_record(keeper);
        r.planActive = c.planned;
        r.saveCommitted = c.committed;
        r.contactTick = AI::MATCH_state().tick + c.contactIn;
        EXPECT_EQ(AI::CPU_findBallChaser(1), c.chases ? ahead : nullptr) << c.name;
    }
    // The opposing side's keeper has no say.
    AI::KEEPER_resetRecords();
    AI::KeeperRecord& other = AI::KEEPER_record(player(0, 0));
    other.planActive = 1;
    other.contactTick = AI::MATCH_state().tick + 5;
    EXPECT_EQ(AI::CPU_findBallChaser(1), ahead);
}

// With no contact planned, the opponents go for a trap's roll-away only: the ball rolled on from
// a first touch is loose, any other unbooked flight is not theirs to chase.
TEST_F(LooseBallTest, OpponentTrapStartsOnATrapsRollAway) {
    AI::MatchPlayer* trapper = player(0, 6);
    AI::MatchPlayer* ahead = player(1, 5);
    place(trapper, 0.0f, -400.0f);
    place(ahead, 40.0f, 700.0f);
    SettingsDatabase::Instance().SetInt("OPTIONS/DIFFICULTY_LEVEL", 1);
    rollBall();
    float x = 0.0f;
    ASSERT_EQ(AI::CPU_findFirstInterceptor(1, 10000.0f, 5.0f, &x, nullptr, nullptr), ahead);
    ASSERT_GT(float(int(AI::PLAYER_getInterceptTick(trapper))), x + 10.0f);
    AI::BALL_get().ticksSinceLaunch = 12; // the reaction delay 7 and 5 for a computer side
    AI::CPU_startOpponentTrap(trapper);
    EXPECT_EQ(ahead->state, 3) << "an unbooked flight that is no roll-away";
    AI::BALL_stampTrapRollAway(trapper);
    EXPECT_TRUE(AI::BALL_isTrapRollAway());
    AI::BALL_get().ticksSinceLaunch = 11;
    AI::CPU_startOpponentTrap(trapper);
    EXPECT_EQ(ahead->state, 3) << "before the reaction";
    AI::BALL_get().ticksSinceLaunch = 12;
    AI::CPU_startOpponentTrap(trapper);
    EXPECT_EQ(ahead->state, 28);
    // The next flight is no longer the roll-away.
    ahead->state = 3;
    rollBall();
    EXPECT_FALSE(AI::BALL_isTrapRollAway());
    AI::BALL_get().ticksSinceLaunch = 12;
    AI::CPU_startOpponentTrap(trapper);
    EXPECT_EQ(ahead->state, 3);
}

// The difficulty upkeep sets the reaction delay and challenge margin by its level for each pass
// team AI records; level 1 puts both back to their defaults.
TEST_F(LooseBallTest, DifficultyUpkeepSetsTheReactionLevels) {
    // The program's difficulty hooks are put back at the end, for matches played later on.
    const AI::DifficultyHooks saved = AI::DIFFICULTY_hooks();
    AI::CPU_installDifficultyHooks();
    SettingsDatabase::Instance().SetInt("OPTIONS/DIFFICULTY_LEVEL", 1);
    AI::DIFFICULTY_reset();
    // Both sides on the computer: the receiver's side intercepts at 3, the other at 1.
    AI::DifficultyProfiles& profiles = AI::DIFFICULTY_get();
    profiles.profiles[1][AI::DIFFKEY_CPU_INTERCEPT_SKILL] = 1;
    profiles.profiles[2][AI::DIFFKEY_CPU_INTERCEPT_SKILL] = 3;
    AI::DIFFICULTY_setBlend(1, 1.0f);
    AI::DIFFICULTY_setBlend(0, 0.0f);
    AI::MatchPlayer* kicker = player(1, 4);
    AI::MatchPlayer* receiver = player(1, 9);
    int32_t serial = 0;
    ASSERT_FALSE(AI::PASS_getRecord(&serial, nullptr, nullptr));
    struct Case {
        int goalsReceiver, goalsOther;
        float delay, margin;
    } cases[] = {
        {0, 0, 12.0f, 10.0f}, // level 2
        {0, 1, 15.0f, 15.0f}, // level 3: the receiver's side is behind
        {1, 0, 7.0f, 5.0f},   // level 1, through the resets
    };
    for (const Case& c : cases) {
        AI::CPU_setReactionDelayLevel(0);
        AI::CPU_setReactionMarginLevel(0);
        AI::STATS_get().goals[1] = c.goalsReceiver;
        AI::STATS_get().goals[0] = c.goalsOther;
        rollBall();
        AI::BALL_get().lastKicker = kicker;
        AI::DIFFICULTY_tick();
        EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), 4.0f) << "no pass recorded for this flight";
        AI::BALL_recordPassKind(1, receiver);
        AI::MatchPlayer* who = nullptr;
        int kind = 0;
        ASSERT_TRUE(AI::PASS_getRecord(&serial, &who, &kind));
        EXPECT_EQ(serial, AI::BALL_get().flightSerial);
        EXPECT_EQ(who, receiver);
        AI::DIFFICULTY_tick();
        EXPECT_FLOAT_EQ(AI::CPU_reactionDelay(), c.delay) << c.goalsReceiver << c.goalsOther;
        EXPECT_FLOAT_EQ(AI::CPU_challengeMargin(), c.margin) << c.goalsReceiver << c.goalsOther;
    }
    AI::DIFFICULTY_setHooks(&saved);
}

// A team-mate whose first touch is playing (a trap playback on his controller) is not overtaken.
TEST_F(AnimatedPositionTest, NoOvertakingAMateInHisFirstTouch) {
    AI::MatchPlayer* mate = player(1, 9);
    runInPhaseGroup(mate);
    AI::BALL_init();
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 0.0f}, false);
    AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, 0.0f, 20.0f}, 0.0f, 0.0f, -1,
                  AI::BALL_NO_FACING);
    AI::BALL_get().ticksSinceLaunch = 10;
    EXPECT_TRUE(AI::CPU_shouldOvertakeTeammate(mate, 60.0f, 10.0f));
    Animation::PlayerController* c = AI::PLAYER_animController(mate);
    Animation::SequenceInstanceRef trap = Animation::MakeInstance<Animation::TrapInstance>(
        c->Current(), nullptr, nullptr, mate, false);
    ASSERT_TRUE(trap);
    c->Play(trap, c->GetFacing(), 0.0f);
    ASSERT_EQ(c->Current()->Kind(), Animation::KIND_TRAP);
    EXPECT_FALSE(AI::CPU_shouldOvertakeTeammate(mate, 60.0f, 10.0f));
}

} // namespace
