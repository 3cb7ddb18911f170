// A battery of shots at the keeper: placed, powered and chipped, from straight on and from wide
// angles. He catches some, parries others and is beaten by the rest, and every ball he catches
// he distributes again.
#include "players/keeper/tests/keeper_fixture.h"

namespace {

using namespace keeper_test;

enum Outcome { CAUGHT, PARRIED, GOAL, WIDE, NONE };
const char* kNames[] = {"caught", "parried", "goal", "wide", "none"};

struct ShotCase {
    const char* what;
    float fromX, fromDepth; // shot from (x, half length - depth)
    float toX, toY;         // aimed at the goal line point (x, y)
    int ticks;              // flight time
};

// Placed shots low and slow, powered shots hard and high, chips over him, and shots from
// narrow and wide angles.
const ShotCase kBattery[] = {
    {"placed low, straight", 0.0f, 700.0f, 30.0f, 10.0f, 60},
    {"placed low, left", -150.0f, 800.0f, -60.0f, 8.0f, 65},
    {"placed low, right", 150.0f, 800.0f, 60.0f, 8.0f, 65},
    {"placed chest high", 40.0f, 900.0f, 20.0f, 50.0f, 70},
    {"placed at him from the angle", 500.0f, 700.0f, 40.0f, 30.0f, 60},
    {"powered straight", 0.0f, 900.0f, 40.0f, 40.0f, 28},
    {"powered head high", 100.0f, 800.0f, -50.0f, 90.0f, 26},
    {"powered low near post", 300.0f, 700.0f, 150.0f, 10.0f, 24},
    {"powered top corner", -200.0f, 900.0f, -190.0f, 115.0f, 26},
    {"powered bottom corner", 200.0f, 900.0f, 192.0f, 6.0f, 25},
    {"powered far corner", -400.0f, 800.0f, 190.0f, 100.0f, 27},
    {"chip over him", 0.0f, 600.0f, 10.0f, 110.0f, 55},
    {"chip into the corner", 200.0f, 700.0f, -170.0f, 100.0f, 60},
    {"floated high", -100.0f, 1000.0f, 60.0f, 120.0f, 75},
    {"tight angle low", 900.0f, 200.0f, 120.0f, 10.0f, 40},
    {"tight angle high", -900.0f, 250.0f, -100.0f, 90.0f, 40},
    {"wide angle driven", 1000.0f, 500.0f, 0.0f, 40.0f, 32},
    {"wide of the post", 300.0f, 900.0f, 320.0f, 30.0f, 30},
    {"over the bar", 0.0f, 900.0f, 0.0f, 180.0f, 35},
    {"long range daisy cutter", 60.0f, 1500.0f, -40.0f, 4.0f, 70},
};

class KeeperBattery : public KeeperMatch {};

TEST_F(KeeperBattery, TwentyShotsGiveCatchesParriesAndGoalsAndEveryCatchIsDistributed) {
    const float hl = AI::FIELD_get().halfLength;
    int counts[5] = {};
    int distributed = 0;
    for (const ShotCase& shot : kBattery) {
        SCOPED_TRACE(shot.what);
        // Back on his line, ready, between shots.
        AI::KEEPER_resetRecords();
        MatchPlayer* k = keeper();
        k->body.position = Vector3{0.0f, 0.0f, hl - 48.0f};
        k->body.facing = 0.5f;
        if (Animation::PlayerController* c = AI::PLAYER_animController(k)) {
            c->SetPosition(k->body.position);
            c->SetFacing(0.5f);
            c->ResumeMoveGroup();
        }
        AI::PLAYER_setState(k, 13, false, 0, 0);
        for (int i = 0; i < 20; ++i)
            Step();
        if (AI::BALL_get().owner) AI::BALL_releaseOwner(AI::BALL_get().owner, false, false);
        AI::BALL_get().holder = nullptr;
        AI::BALL_clearCarry();
        g_events.clear();
        Shoot(Vector3{shot.fromX, 0.0f, hl - shot.fromDepth}, Vector3{shot.toX, shot.toY, hl},
              shot.ticks);
        Outcome outcome = NONE;
        for (int t = 0; t < 160 && outcome == NONE; ++t) {
            Step();
            const AI::BallState& b = AI::BALL_get();
            if (b.owner == k && AI::KEEPER_getHolding(k))
                outcome = CAUGHT;
            else if ((b.flags & AI::BALLF_GOAL) != 0)
                outcome = GOAL;
            else if ((b.flags & AI::BALLF_OUT) != 0)
                outcome = WIDE;
        }
        const bool touched = std::find(g_events.begin(), g_events.end(), 133) != g_events.end();
        if (outcome != CAUGHT && touched) outcome = PARRIED;
        ++counts[outcome];
        if (getenv("KEEPER_BATTERY_LOG")) std::printf("  %-32s %s\n", shot.what, kNames[outcome]);
        if (outcome != CAUGHT) continue;
        // He holds it, then throws or kicks it out: the ball leaves him in flight.
        bool released = false;
        for (int t = 0; t < 400 && !released; ++t) {
            Step();
            released = k->state != 20 && k->state != 22 && AI::BALL_get().owner != k &&
                       !AI::KEEPER_getHolding(k) && AI::BALL_getSpeed() > 1.0f;
        }
        EXPECT_TRUE(released) << "a caught ball is distributed";
        EXPECT_EQ(k->state, 13);
        distributed += released;
        // The distribution was posted as his kick.
        EXPECT_NE(std::find(g_events.begin(), g_events.end(), 86), g_events.end());
    }
    EXPECT_GT(counts[CAUGHT], 0);
    EXPECT_GT(counts[PARRIED], 0);
    EXPECT_GT(counts[GOAL], 0);
    EXPECT_EQ(distributed, counts[CAUGHT]);
}

} // namespace
