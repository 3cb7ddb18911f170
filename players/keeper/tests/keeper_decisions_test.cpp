// The keeper's decisions on a small pitch: the free-save table and the back-pass rule, his
// place on the line in the cases that matter, and charging out at an attacker through on goal.
#include <cmath>

#include "anim/bank/sequence_bank.h"
#include "match/controller_record.h"
#include "players/keeper/keeper_shared.h"
#include "players/keeper/tests/keeper_fixture.h"

namespace {

using namespace keeper_test;

class KeeperDecisions : public KeeperMatch {
  protected:
    static void Place(MatchPlayer* p, const Vector3& at, float facing) {
        p->body.position = at;
        p->body.facing = facing;
        if (Animation::PlayerController* c = AI::PLAYER_animController(p)) {
            c->SetPosition(at);
            c->SetFacing(facing);
        }
    }
    // The keeper's target and code for the ball loose at a point.
    static int PositionFor(const Vector3& ball, Vector3* target) {
        AI::BALL_placeAt(ball, false);
        AI::KeeperThreat threat;
        AI::GOALIE_findThreat(keeper(), &threat);
        return AI::GOALIE_choosePosition(threat, keeper(), target);
    }
    static float HalfLength() { return AI::FIELD_get().halfLength; }
};

TEST_F(KeeperDecisions, TheFreeSaveTableNamesItsClipsAndFlags) {
    const AI::KeeperFreeSaveEntry& first = AI::KeeperFreeSaveTable[0];
    EXPECT_STREQ(first.name, "GOALIE_FREE_NOHANDS");
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.frames, 10);
    const AI::KeeperFreeSaveEntry& high = AI::KeeperFreeSaveTable[50];
    EXPECT_STREQ(high.name, "KEEPER_FREESAVEB_1_BACK");
    EXPECT_EQ(high.flags, 0x11u);
    EXPECT_FLOAT_EQ(high.contactHeight, 141.0f);
    const AI::KeeperFreeSaveEntry& last = AI::KeeperFreeSaveTable[68];
    EXPECT_STREQ(last.name, "KEEPER_FREESAVE31");
    EXPECT_EQ(last.flags, 0x41u);
    EXPECT_EQ(last.saveClass, 11);
    // Every animation the table names is in the bank.
    for (const AI::KeeperFreeSaveEntry& e : AI::KeeperFreeSaveTable)
        EXPECT_NE(Animation::MainBank()->FindByName(e.name), nullptr) << e.name;
}

// A ball rolled back to the keeper by a teammate is met without hands; the same ball from an
// opponent he takes in his hands.
TEST_F(KeeperDecisions, ABackPassIsMetWithTheFeetOnly) {
    const float hl = HalfLength();
    for (int side : {1, 0}) {
        SCOPED_TRACE(side == 1 ? "teammate's pass" : "opponent's pass");
        AI::KEEPER_resetRecords();
        Place(keeper(), Vector3{0.0f, 0.0f, hl - 48.0f}, 0.5f);
        MatchPlayer* passer = &g_men[side][2];
        Place(passer, Vector3{0.0f, 0.0f, hl - 700.0f}, 0.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, hl - 680.0f}, false);
        AI::BALL_kickToTarget(
            {passer, Vector3{0.0f, 0.0f, hl - 100.0f}, 70, 0.0f, 30, false, true});
        AI::BALL_setTouchKind(30);
        AI::BALL_get().touchKind = 30;
        for (int i = 0; i < 8; ++i)
            AI::BALL_update();
        AI::GOALIE_considerFreeSave(keeper(), true);
        const AI::KeeperRecord& r = AI::KEEPER_record(keeper());
        ASSERT_EQ(r.freeSave, 1u);
        if (side == 1) {
            EXPECT_STREQ(r.saveAnimName, "GOALIE_FREE_NOHANDS");
            EXPECT_EQ(r.saveKind, AI::SAVE_BLOCK);
        } else {
            EXPECT_STRNE(r.saveAnimName, "GOALIE_FREE_NOHANDS");
            EXPECT_EQ(r.saveKind, AI::SAVE_CATCH);
        }
    }
}

TEST_F(KeeperDecisions, WithoutLineDistancesHeStandsOnTheAnchor) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const char* key :
         {"FARTHIRD_LINEDISTANCE", "MIDDLETHIRD_LINEDISTANCE", "NEARTHIRD_LINEDISTANCE"})
        db.SetInt(key, 0);
    Vector3 target;
    PositionFor(Vector3{0.0f, 0.0f, 0.0f}, &target);
    EXPECT_NEAR(target.x, 0.0f, 0.5f) << "straight out: the goal's centre";
    EXPECT_NEAR(target.z, HalfLength(), 0.5f);
}

TEST_F(KeeperDecisions, TheAnchorSpreadsTowardsAFlatThreat) {
    const float hl = HalfLength();
    const float full = 16.0f * 8.0f; // ANCHOR_WIDTH feet x 8
    AI::KeeperThreat threat{nullptr, Vector3{1500.0f, 0.0f, hl - 60.0f}, 0};
    AI::BALL_placeAt(threat.position, false);
    Vector3 anchor;
    AI::GOALIE_positionOnLine(threat, keeper(), 0.0f, &anchor);
    EXPECT_NEAR(anchor.x, full, 0.5f) << "a flat angle: the full spread on the threat's side";
    threat.position = Vector3{-1500.0f, 0.0f, hl - 60.0f};
    AI::BALL_placeAt(threat.position, false);
    AI::GOALIE_positionOnLine(threat, keeper(), 0.0f, &anchor);
    EXPECT_NEAR(anchor.x, -full, 0.5f);
    threat.position = Vector3{0.0f, 0.0f, 0.0f};
    AI::BALL_placeAt(threat.position, false);
    AI::GOALIE_positionOnLine(threat, keeper(), 0.0f, &anchor);
    EXPECT_NEAR(anchor.x, 0.0f, 0.5f) << "straight out: the centre";
}

TEST_F(KeeperDecisions, AWideThreatInTheDeadZoneIsCoveredAtTheNearPost) {
    const float hl = HalfLength();
    Vector3 target;
    const int code = PositionFor(Vector3{1400.0f, 0.0f, hl - 150.0f}, &target);
    EXPECT_EQ(code, 3);
    EXPECT_NEAR(target.x, AI::FIELD_get().goalHalfWidth + 16.0f, 0.5f);
    EXPECT_NEAR(target.z, hl - 48.0f, 0.5f);
}

TEST_F(KeeperDecisions, ACrowdedGoalMouthKeepsHimNearHisLine) {
    const float hl = HalfLength();
    Place(&g_men[0][2], Vector3{-150.0f, 0.0f, hl - 200.0f}, 0.0f);
    Place(&g_men[0][3], Vector3{150.0f, 0.0f, hl - 250.0f}, 0.0f);
    Vector3 target;
    PositionFor(Vector3{560.0f, 0.0f, hl - 400.0f}, &target);
    AI::KeeperThreat threat;
    AI::GOALIE_findThreat(keeper(), &threat);
    Vector3 anchor;
    AI::GOALIE_positionOnLine(threat, keeper(), 0.0f, &anchor);
    EXPECT_NEAR(keeper_shared::groundDistance(target, anchor), 48.0f, 0.5f)
        << "48 from the anchor on his line";
    // With only one attacker there he comes out to his near-third distance.
    Place(&g_men[0][3], Vector3{150.0f, 0.0f, 0.0f}, 0.0f);
    PositionFor(Vector3{560.0f, 0.0f, hl - 400.0f}, &target);
    EXPECT_NEAR(keeper_shared::groundDistance(target, anchor), 5.0f * 16.0f, 0.5f);
}

// A loose ball nobody is due to touch has no threat player. Lying still beside him in his box
// he goes for it (the outfield players leave it to him as its nearest man, so otherwise it lay
// there for minutes); out of his reach, moving fast, or just played, it is not his to chase.
TEST_F(KeeperDecisions, HeGoesForASlowLooseBallBesideHimInHisBoxOnly) {
    const float hl = HalfLength();
    struct LooseCase {
        const char* what;
        Vector3 ball;
        float speedZ;
        int ticks; // since it was last played
        bool charges;
    };
    const LooseCase cases[] = {
        {"lying still 4 yards to his side", {200.0f, 0.0f, hl - 90.0f}, 0.0f, 400, true},
        {"rolling to a stop beside him", {200.0f, 0.0f, hl - 90.0f}, -1.5f, 80, true},
        {"still, far out of his box", {200.0f, 0.0f, hl - 1100.0f}, 0.0f, 400, false},
        {"driven across his box", {0.0f, 0.0f, hl - 120.0f}, -20.0f, 80, false},
        {"just dropped at his feet", {0.0f, 0.0f, hl - 100.0f}, 0.0f, 12, false},
    };
    for (const LooseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Place(keeper(), Vector3{0.0f, 0.0f, hl - 80.0f}, 0.5f);
        AI::BALL_placeAt(c.ball, false);
        AI::BallState& ball = AI::BALL_get();
        ball.velocity = Vector3{0.0f, 0.0f, c.speedZ};
        ball.ticksSinceLaunch = c.ticks;
        AI::KeeperThreat threat;
        AI::GOALIE_findThreat(keeper(), &threat);
        ASSERT_EQ(threat.player, nullptr);
        Vector3 target;
        const int code = AI::GOALIE_choosePosition(threat, keeper(), &target);
        EXPECT_EQ(code == 6, c.charges) << "code " << code;
        if (c.charges) {
            EXPECT_LT(keeper_shared::groundDistance(target, ball.position), 32.0f);
        }
    }
}

TEST_F(KeeperDecisions, AHumanSteeredKeeperInHisHalfGoesForTheThreat) {
    AI::ControllerRecord pad{};
    keeper()->controller = &pad;
    Vector3 target;
    EXPECT_EQ(PositionFor(Vector3{300.0f, 0.0f, 0.0f}, &target), 5);
    keeper()->controller = nullptr;
}

// An attacker through on goal with the ball: once he comes close the keeper leaves his line and
// runs at him.
TEST_F(KeeperDecisions, HeChargesOutAtAnAttackerThroughOnGoal) {
    const float hl = HalfLength();
    MatchPlayer* attacker = &g_men[0][4];
    Place(attacker, Vector3{40.0f, 0.0f, hl - 700.0f}, 0.0f);
    AI::BALL_placeAt(Vector3{40.0f, 0.0f, hl - 680.0f}, false);
    AI::BALL_setOwner(attacker, false);
    dribbler = attacker;
    attacker->body.speed = 7.0f;
    bool charged = false;
    for (int t = 0; t < 200; ++t) {
        // He runs at the goal with the ball at his feet.
        Vector3 at = attacker->body.position;
        if (at.z < hl - 200.0f) at.z += 7.0f;
        Place(attacker, at, 0.0f);
        attacker->body.speed = 7.0f;
        Step();
        charged |= keeper()->state == 21;
        if (keeper()->state == 21) break;
    }
    ASSERT_TRUE(charged) << "he charges";
    EXPECT_EQ(keeper()->stateArg1, 6);
    const float before = keeper()->body.position.z;
    for (int t = 0; t < 20; ++t) {
        Vector3 at = attacker->body.position;
        at.z += 4.0f;
        Place(attacker, at, 0.0f);
        attacker->body.speed = 7.0f;
        Step();
    }
    EXPECT_LT(keeper()->body.position.z, before - 40.0f) << "he comes off his line at him";
}

// Both the threat and the free-save checks read the flight's events in one step: each read is of
// the ball as it is at that moment, whether it was struck again or put down in between.
TEST_F(KeeperDecisions, TheFlightsEventsFollowTheBallWithinOneStep) {
    ReadyOnHisLine();
    const float hl = HalfLength();
    const Vector3 from{0.0f, 0.0f, hl - 1200.0f}, target{100.0f, 40.0f, hl};
    auto same = [](const keeper_shared::PathEvents& a, const keeper_shared::PathEvents& b) {
        return a.planeTick == b.planeTick && a.goalTick == b.goalTick && a.outTick == b.outTick &&
               a.planePos.x == b.planePos.x && a.planePos.y == b.planePos.y &&
               a.planePos.z == b.planePos.z;
    };
    Shoot(from, target, 30);
    const keeper_shared::PathEvents shot = keeper_shared::readPathEvents();
    ASSERT_GE(shot.planeTick, 1);
    EXPECT_TRUE(same(keeper_shared::readPathEvents(), shot));
    AI::BALL_placeAt({0.0f, 0.0f, 0.0f}, false);
    EXPECT_EQ(keeper_shared::readPathEvents().planeTick, -1) << "a ball at rest at the centre";
    Shoot(from, target, 30);
    EXPECT_TRUE(same(keeper_shared::readPathEvents(), shot)) << "the same shot again";
    Shoot(from, target, 60);
    EXPECT_GT(keeper_shared::readPathEvents().planeTick, shot.planeTick) << "a slower shot";
}

} // namespace
