// The keeper at set pieces and in the last ditch: his place beside the wall at a direct free
// kick, claiming a set play's cross, the standing tackle that strips an attacker, the side he
// dives to against a penalty, and the follow-up of his state step.
#include <cmath>

#include "anim/control/player_controller.h"
#include "match/controller_record.h"
#include "match/setplay/set_play.h"
#include "players/ball/next_contact.h"
#include "players/keeper/keeper_shared.h"
#include "players/keeper/tests/keeper_fixture.h"
#include "players/restart/restart_states.h"
#include "players/tackle/tackle_records.h"
#include "players/tackle/tackle_state.h"

namespace {

using namespace keeper_test;

class KeeperSetPieces : public KeeperMatch {
  protected:
    void SetUp() override {
        KeeperMatch::SetUp();
        AI::SETPLAY_reset();
    }
    void TearDown() override {
        AI::SETPLAY_reset();
        KeeperMatch::TearDown();
    }
    static void Place(MatchPlayer* p, const Vector3& at, float facing) {
        p->body.position = at;
        p->body.facing = facing;
        if (Animation::PlayerController* c = AI::PLAYER_animController(p)) {
            c->SetPosition(at);
            c->SetFacing(facing);
        }
    }
    static float HalfLength() { return AI::FIELD_get().halfLength; }
    static float PostX() { return AI::FIELD_get().goalHalfWidth; }
    // A free kick for side 0 at the point, attacking the keeper's goal (+z), with a wall whose
    // ends stand at a and b.
    static void FreeKick(const Vector3& spot, const Vector3& a, const Vector3& b) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_FREE_KICK;
        ms.restartSide = 0;
        ms.restartPoint[0] = spot.x;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = spot.z;
        AI::BALL_placeAt(spot, false);
        AI::SetPlayState& sp = AI::SETPLAY_state();
        sp.wallEnds[0][0] = a.x;
        sp.wallEnds[0][2] = a.z;
        sp.wallEnds[1][0] = b.x;
        sp.wallEnds[1][2] = b.z;
        sp.restartFlags |= AI::SETPLAY_RF_WALL;
    }
};

// Where the keeper stands on his line for each way the wall's shadow falls across the goal.
TEST_F(KeeperSetPieces, TheWallsShadowLeavesHimTheOpenSideOfTheGoal) {
    const float hw = PostX();
    const float third = hw / 3.0f;
    struct Case {
        const char* name;
        float left, right, ballX, expected;
    };
    const Case cases[] = {
        {"shadow over both posts", -300.0f, 300.0f, 50.0f, 0.0f},
        {"over the left post only", -300.0f, -100.0f, 50.0f, (-100.0f + hw) / 2.0f},
        {"over the right post, ball right", 100.0f, 300.0f, 50.0f, (100.0f - hw) / 2.0f},
        {"over the right post, ball left: kept a third in", 100.0f, 300.0f, -50.0f, third},
        {"wholly beyond the right post", 250.0f, 400.0f, 50.0f, 0.0f},
        {"wholly beyond the left post", -400.0f, -250.0f, -50.0f, 0.0f},
        {"inside the goal, ball right: kept a third in", -50.0f, 50.0f, 10.0f, -third},
        {"inside the goal, ball left", -150.0f, -100.0f, -10.0f, (-100.0f + hw) / 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AI::GOALIE_wallShadowX(c.left, c.right, c.ballX), c.expected, 0.01f) << c.name;
}

TEST_F(KeeperSetPieces, AtADirectFreeKickHeStandsBesideTheWallOffHisLine) {
    const float hl = HalfLength();
    const Vector3 ball{200.0f, 0.0f, hl - 1000.0f};
    // The wall's shadow covers the left post and reaches x 75 on the line: he covers the right
    // side of the goal, kept a third of the way from the centre to the post.
    FreeKick(ball, Vector3{-60.0f, 0.0f, hl - 520.0f}, Vector3{140.0f, 0.0f, hl - 520.0f});
    Vector3 target;
    ASSERT_TRUE(AI::GOALIE_setPiecePosition(keeper(), &target));
    const Vector3 onLine{PostX() / 3.0f, 0.0f, hl};
    Vector3 expected;
    AI::GEOM_pointTowards(onLine, ball, 96.0f, 0, &expected);
    EXPECT_NEAR(target.x, expected.x, 0.1f);
    EXPECT_NEAR(target.z, expected.z, 0.1f);
    EXPECT_NEAR(keeper_shared::groundDistance(target, onLine), 96.0f, 0.1f) << "96 off the line";
    EXPECT_FLOAT_EQ(keeper()->body.maxSpeed, 7.5f);

    // State 13 walks him there at the set-piece pace.
    Step();
    EXPECT_NEAR(keeper()->body.moveTarget.x, expected.x, 0.1f);
    EXPECT_NEAR(keeper()->body.moveTarget.z, expected.z, 0.1f);

    // With five of his teammates in the wall he guards the middle of the goal.
    for (int i = 1; i < kMen; ++i)
        g_men[1][i].state = 44;
    ASSERT_TRUE(AI::GOALIE_setPiecePosition(keeper(), &target));
    AI::GEOM_pointTowards(Vector3{0.0f, 0.0f, hl}, ball, 96.0f, 0, &expected);
    EXPECT_NEAR(target.x, expected.x, 0.1f);
    EXPECT_NEAR(target.z, expected.z, 0.1f);
}

TEST_F(KeeperSetPieces, TheWallPositionIsOnlyForADirectFreeKickInHisHalf) {
    const float hl = HalfLength();
    const Vector3 a{-60.0f, 0.0f, hl - 520.0f}, b{140.0f, 0.0f, hl - 520.0f};
    Vector3 target;
    // A wide free kick is a cross, not a shot.
    FreeKick(Vector3{AI::FIELD_get().halfWidth - 10.0f, 0.0f, hl - 10.0f}, a, b);
    EXPECT_FALSE(AI::GOALIE_freeKickPosition(keeper(), &target));
    // A free kick at the other end.
    FreeKick(Vector3{0.0f, 0.0f, -(hl - 1000.0f)}, a, b);
    EXPECT_FALSE(AI::GOALIE_freeKickPosition(keeper(), &target));
    // Play goes on.
    FreeKick(Vector3{0.0f, 0.0f, hl - 1000.0f}, a, b);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    EXPECT_FALSE(AI::GOALIE_freeKickPosition(keeper(), &target));
}

// The threshold a set play's high ball must reach changes every 30 ticks and never leaves
// [0, 1), also late in a long session where the tick count squared passes 32 bits.
TEST_F(KeeperSetPieces, TheSetPlayClaimThresholdFollowsTheTick) {
    struct Case {
        int tick;
        float expected;
    };
    const Case cases[] = {{0, 0.0f},   {29, 0.0f},       {30, 0.01f},       {90, 0.09f},
                          {300, 0.0f}, {2000010, 0.89f}, {2100000000, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(AI::GOALIE_setPlayClaimThreshold(c.tick), c.expected, 1e-6f) << c.tick;
}

// A set play's high ball into the box is claimed only when it drops where it is dangerous enough
// for the tick's threshold; the same ball from open play is not held to it.
TEST_F(KeeperSetPieces, ASetPlayCrossIsClaimedOnlyWhereItIsDangerousEnough) {
    const float hl = HalfLength();
    MatchPlayer* kicker = &g_men[0][2];
    struct Case {
        const char* name;
        bool setPlay;
        int tick;
        bool planned;
    };
    const Case cases[] = {
        {"open play", false, 2000010, true},
        {"set play, high threshold", true, 2000010, false},
        {"set play, no threshold", true, 1500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AI::KEEPER_resetRecords();
        AI::MATCH_state().tick = c.tick;
        Place(keeper(), Vector3{0.0f, 0.0f, hl - 48.0f}, 0.5f);
        Place(kicker, Vector3{700.0f, 0.0f, hl - 520.0f}, 0.75f);
        AI::BALL_placeAt(Vector3{680.0f, 0.0f, hl - 500.0f}, false);
        // A lofted ball dropping 330 out: danger 0.1 where it comes down.
        AI::BALL_kickToTarget(
            {kicker, Vector3{60.0f, 0.0f, hl - 330.0f}, 80, 0.0f, 1, false, true});
        AI::SETPLAY_setBallSerial(c.setPlay ? AI::BALL_get().flightSerial : -1);
        ASSERT_EQ(AI::SETPLAY_isBallFromSetPlay(), c.setPlay);
        for (int i = 0; i < 8; ++i)
            AI::BALL_update();
        ASSERT_GT(AI::BALL_getMaxHeight(), 128.0f);
        AI::GOALIE_considerFreeSave(keeper(), true);
        EXPECT_EQ(AI::KEEPER_record(keeper()).freeSave != 0, c.planned);
    }
}

// On his way to a free save the keeper gives up when an opponent will get there first, unless
// he is nearly there; in a set play's flight anyone's earlier touch sends him back, and against
// a set play's high ball not yet marked as his shot even a touch level with his does.
TEST_F(KeeperSetPieces, AFreeSaveIsGivenUpToAnOpponentFirstThere) {
    const float hl = HalfLength();
    MatchPlayer* runner = &g_men[0][3];
    struct Case {
        const char* name;
        bool setPlay;
        int opponentAhead; // ticks after the keeper's contact (negative: before)
        float startGap;
        bool keeps;
    };
    const Case cases[] = {
        {"open play, earlier, he is nearly there", false, -8, 100.0f, true},
        {"open play, earlier, he is far from it", false, -8, 200.0f, false},
        {"open play, just after him, far", false, 2, 200.0f, false},
        {"set play, earlier, nearly there", true, -8, 100.0f, false},
        {"set play cross, just after him, far", true, 2, 200.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AI::KEEPER_resetRecords();
        AI::NEXTCONTACT_reset();
        Place(keeper(), Vector3{0.0f, 0.0f, hl - 48.0f}, 0.5f);
        Place(runner, Vector3{-300.0f, 0.0f, hl - 500.0f}, 0.0f);
        AI::BALL_placeAt(Vector3{900.0f, 0.0f, hl - 600.0f}, false);
        AI::BALL_kickToTarget(
            {&g_men[0][2], Vector3{0.0f, 0.0f, hl - 300.0f}, 80, 0.0f, 1, false, true});
        for (int i = 0; i < 4; ++i)
            AI::BALL_update();
        ASSERT_GT(AI::BALL_getMaxHeight(), 96.0f);
        AI::SETPLAY_setBallSerial(c.setPlay ? AI::BALL_get().flightSerial : -1);
        const int now = AI::MATCH_state().tick;
        AI::KeeperRecord& r = AI::KEEPER_record(keeper());
        r.planActive = r.freeSave = r.saveCommitted = 1;
        r.planKickSerial = AI::BALL_get().flightSerial;
        r.contactTick = now + 40;
        r.freeSaveFrames = 10;
        r.freeSaveSpeed = 8.0f;
        r.saveAnimName = "KEEPER_FREESAVE31";
        r.freeSaveStart = Vector3{0.0f, 0.0f, hl - 48.0f - c.startGap};
        AI::PLAYER_setState(keeper(), 15, false, 0, 0);
        AI::BALL_setNextContact({runner, r.contactTick + c.opponentAhead, r.freeSaveStart});
        AI::GOALIE_approachFreeSave(keeper());
        EXPECT_EQ(keeper()->state == 15, c.keeps);
        EXPECT_EQ(r.freeSave != 0, c.keeps);
    }
    AI::NEXTCONTACT_reset();
}

// Charging an attacker who carries the ball into the box, the keeper goes in standing to take
// it off his feet; outside the box he would slide.
TEST_F(KeeperSetPieces, InsideTheBoxTheChargingKeeperStripsTheBallStanding) {
    const float hl = HalfLength();
    // The ball at his feet, low enough to be taken off them.
    static AI::BallWorldHooks atFeet = ballHooks();
    atFeet.carryPoint = [](const MatchPlayer* p, Vector3* out) {
        *out = Vector3{p->body.position.x, 0.0f, p->body.position.z + 20.0f};
        return true;
    };
    AI::BALL_setWorldHooks(&atFeet);
    MatchPlayer* attacker = &g_men[0][4];
    Place(attacker, Vector3{40.0f, 0.0f, hl - 700.0f}, 0.0f);
    AI::BALL_placeAt(Vector3{40.0f, 0.0f, hl - 680.0f}, false);
    AI::BALL_setOwner(attacker, false);
    dribbler = attacker;
    int arg = -1;
    for (int t = 0; t < 300 && arg < 0; ++t) {
        Vector3 at = attacker->body.position;
        if (at.z < hl - 250.0f) at.z += 5.0f;
        Place(attacker, at, 0.0f);
        attacker->body.speed = 5.0f;
        Step();
        if (keeper()->state == 36) arg = keeper()->stateArg1;
    }
    ASSERT_EQ(arg, AI::TACKLE_STRIP) << "a standing (strip) tackle";
    EXPECT_EQ(AI::TACKLE_recordOf(keeper())->tackleTarget, attacker);
}

// The tackle a charging keeper makes on the carrier in front of him: standing inside the strip
// box (the penalty area), sliding outside it, none for a ball off the ground or beyond his strip
// range, unless the carrier is shaping to shoot, which lets him go in from further away.
TEST_F(KeeperSetPieces, TheChargingKeepersTackleByWhereTheBallIs) {
    const float hl = HalfLength();
    MatchPlayer* attacker = &g_men[0][4];
    struct Case {
        const char* name;
        float depth, height, gap;
        bool fakeShot;
        int arg; // -1: no tackle
    };
    const Case cases[] = {
        {"in the box", 600.0f, 0.0f, 70.0f, false, AI::TACKLE_STRIP},
        {"outside the box", 1000.0f, 0.0f, 70.0f, false, 1},
        {"ball in the air", 600.0f, 60.0f, 70.0f, false, -1},
        {"beyond his strip range", 600.0f, 0.0f, 250.0f, false, -1},
        {"a fake shot from there", 600.0f, 0.0f, 250.0f, true, AI::TACKLE_STRIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float ballZ = hl - c.depth - 20.0f;
        Place(attacker, Vector3{0.0f, 0.0f, ballZ - 20.0f}, 0.0f);
        if (c.fakeShot)
            ASSERT_TRUE(
                AI::GOALIE_playClip(attacker, "FAKESHOT_FWD", 0.0f, 1.0f, 0.0f, false, false));
        else if (Animation::PlayerController* ac = AI::PLAYER_animController(attacker))
            ac->ResumeMoveGroup();
        AI::BALL_placeAt(Vector3{0.0f, c.height, ballZ}, false);
        AI::BALL_setOwner(attacker, false);
        Place(keeper(), Vector3{0.0f, 0.0f, ballZ + c.gap}, 0.5f);
        AI::PLAYER_setState(keeper(), 21, false, 6, 0);
        AI::GOALIE_chargeOut(keeper());
        if (c.arg < 0) {
            EXPECT_NE(keeper()->state, 36);
        } else {
            EXPECT_EQ(keeper()->state, 36);
            EXPECT_EQ(keeper()->stateArg1, c.arg);
        }
        AI::BALL_releaseOwner(attacker, false, false);
    }
}

TEST_F(KeeperSetPieces, FacingAPenaltyHeStandsOnHisLineWithADiveChosen) {
    const float hl = HalfLength();
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_PENALTY;
    ms.restartSide = 0;
    const Vector3 spot{0.0f, 0.0f, hl - 576.0f};
    AI::BALL_placeAt(spot, false);
    Place(keeper(), Vector3{150.0f, 0.0f, hl - 200.0f}, 0.0f);
    AI::PLAYER_setState(keeper(), 13, true, 0, 0);
    EXPECT_NEAR(keeper()->body.position.x, 0.0f, 0.01f);
    EXPECT_NEAR(keeper()->body.position.z, hl, 0.01f);
    EXPECT_NEAR(std::fabs(keeper()->body.facing), 0.5f, 1e-4f) << "facing the ball";
    // A CPU keeper has drawn his side; the penalty state takes it.
    const int guess = AI::GOALIE_penaltyGuess(keeper());
    EXPECT_GE(guess, 0);
    EXPECT_LE(guess, 4);
    EXPECT_EQ(uint32_t(guess), AI::KEEPER_getPenaltyDive(keeper()));
    // The keeper of the side taking it is left alone.
    MatchPlayer* own = &g_men[0][0];
    const Vector3 before = own->body.position;
    AI::PLAYER_setState(own, 13, true, 0, 0);
    EXPECT_EQ(own->body.position.z, before.z);
}

// A human keeper keeps his controller through the penalty and dives where he pushes the stick,
// read the way the taker's aim is read.
TEST_F(KeeperSetPieces, AHumanKeeperDivesWhereHePushesTheStick) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_PENALTY;
    ms.restartSide = 0;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, HalfLength() - 576.0f}, false);
    AI::MATCH_team(1).humanCount = 1;
    AI::ControllerRecord pad{};
    keeper()->controller = &pad;
    pad.player = keeper();
    struct Case {
        float direction, magnitude;
    };
    const Case cases[] = {{0.25f, 1.0f}, {0.6f, 1.0f},  {0.4f, 1.0f},
                          {0.1f, 1.0f},  {-0.1f, 1.0f}, {0.6f, 0.2f}};
    for (const Case& c : cases) {
        pad.direction = c.direction;
        pad.magnitude = c.magnitude;
        Step();
        ASSERT_EQ(keeper()->controller, &pad) << "he keeps the controller";
        const int expected = AI::PENALTY_readStickAim(keeper());
        EXPECT_EQ(int(AI::KEEPER_getPenaltyDive(keeper())), expected) << c.direction;
        EXPECT_EQ(AI::GOALIE_penaltyGuess(keeper()), expected);
    }
    keeper()->controller = nullptr;
    AI::MATCH_team(1).humanCount = 0;
}

// The follow-up of his state step keeps his wish for the keeper's move groups by state and
// leaves his animation to the step's animation pass.
TEST_F(KeeperSetPieces, TheFollowUpOfHisStepSetsHisMoveGroupWishOnly) {
    struct Case {
        int state;
        uint8_t before, after;
    };
    const Case cases[] = {{0, 1, 0},  {12, 1, 0}, {26, 1, 0}, {40, 1, 0}, {13, 0, 0},
                          {13, 1, 1}, {21, 0, 0}, {14, 0, 1}, {20, 0, 1}, {25, 0, 1}};
    MatchPlayer* k = keeper();
    const Animation::PlayerController* c = AI::PLAYER_animController(k);
    ASSERT_NE(c, nullptr);
    for (const Case& cs : cases) {
        k->state = cs.state;
        k->keeperSetWanted = cs.before;
        const float time = c->GetCurrentTime();
        AI::PLAYER_afterStateTick(k);
        EXPECT_EQ(k->keeperSetWanted, cs.after) << cs.state;
        EXPECT_EQ(c->GetCurrentTime(), time) << "his animation does not run a second time";
    }
    // The keeper's tick runs it after his state.
    k->state = 26;
    k->stateHandler = nullptr;
    k->keeperSetWanted = 1;
    AI::KEEPER_tick(k);
    EXPECT_EQ(k->keeperSetWanted, 0);
}

} // namespace
