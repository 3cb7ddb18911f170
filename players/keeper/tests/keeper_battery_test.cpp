// A battery of shots at the keeper: placed, powered and chipped, from straight on and from wide
// angles. He catches some, parries others and is beaten by the rest, and every ball he catches
// he distributes again.
#include "players/tests/scripted_team_ai.h"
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

// Team AI's shot judgement is not part of this fixture: this stand-in gives the keeper no chance
// at a shot that crosses his line more than a long dive away from him inside 30 ticks, so that
// some shots beat him; every other shot he is granted.
bool batteryJudgeShot(MatchPlayer* keeper, float*) {
    const float hl = AI::FIELD_get().halfLength;
    for (int t = 1; t < 90; ++t) {
        Vector3 p;
        AI::BALL_getPredictedPos(t, true, &p);
        if (p.z >= hl) return t >= 30 || std::fabs(p.x - keeper->body.position.x) <= 150.0f;
    }
    return true;
}

TEST_F(KeeperBattery, TwentyShotsGiveCatchesParriesAndGoalsAndEveryCatchIsDistributed) {
    const float hl = AI::FIELD_get().halfLength;
    AI::KeeperTeamHooks judge{};
    judge.judgeShot = &batteryJudgeShot;
    AI::KEEPER_setTeamHooks(&judge);
    int counts[5] = {};
    int distributed = 0;
    for (const ShotCase& shot : kBattery) {
        SCOPED_TRACE(shot.what);
        ReadyOnHisLine();
        MatchPlayer* k = keeper();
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

// A shot the keeper is granted is one his clips can reach: the plan is a save, not the dive that
// misses, and the ball meets his hands. The fixture has no team AI, so every shot is granted:
// balls passing him between the reaches and headings of the clips' grid, and balls arriving
// after the longest step-and-dive of the clips.
const ShotCase kReachShots[] = {
    {"low, a long stride to his left", 0.0f, 800.0f, -55.0f, 8.0f, 30},
    {"low, a long stride to his right", 0.0f, 800.0f, 60.0f, 8.0f, 32},
    {"chest high, just out of his arms", 100.0f, 900.0f, 28.0f, 50.0f, 30},
    {"hip high between two dives", -150.0f, 850.0f, -95.0f, 35.0f, 34},
    {"low towards the far post from the angle", 500.0f, 700.0f, -120.0f, 10.0f, 36},
    {"driven low inside the far post", -250.0f, 900.0f, 180.0f, 10.0f, 30},
    {"a long daisy cutter", 60.0f, 1500.0f, -40.0f, 4.0f, 70},
    {"a slow roller from distance", -80.0f, 1300.0f, 70.0f, 4.0f, 66},
    {"a long drive at his body", 0.0f, 1700.0f, 20.0f, 40.0f, 58},
};

TEST_F(KeeperBattery, AGrantedSaveIsPlannedAndMeetsTheBall) {
    const float hl = AI::FIELD_get().halfLength;
    for (const ShotCase& shot : kReachShots) {
        SCOPED_TRACE(shot.what);
        ReadyOnHisLine();
        Shoot(Vector3{shot.fromX, 0.0f, hl - shot.fromDepth}, Vector3{shot.toX, shot.toY, hl},
              shot.ticks);
        const AI::KeeperRecord& r = AI::KEEPER_record(keeper());
        EXPECT_EQ(r.planActive, 1u) << "no plan for a shot he was granted";
        EXPECT_NE(r.saveKind, uint32_t(AI::SAVE_NO_CHANCE)) << "a dive that misses";
        EXPECT_LT(std::fabs(r.savePoint.z), hl) << "his hands meet it in front of the line";
        bool touched = false, goal = false;
        for (int t = 0; t < shot.ticks + 20 && !touched && !goal; ++t) {
            Step();
            touched = std::find(g_events.begin(), g_events.end(), 133) != g_events.end();
            goal = (AI::BALL_get().flags & AI::BALLF_GOAL) != 0;
        }
        EXPECT_TRUE(touched) << (goal ? "a goal" : "the ball passed him untouched");
    }
}

// A keeper who means to hold the ball finds a catch that reaches it: across the heights and the
// sideways reaches of the balls he may be granted, and for a slow ball passing between the
// columns of the clips' grid, which he then holds.
class KeeperCatch : public KeeperMatch {};

// Shots struck from the edge of his box arriving on the line at (x, height) after 18 ticks, with
// him on his line or come out to narrow the angle, then planned again as a catch: the plan holds
// a catch clip, never a parry or a dive that misses. Straight-on shots pass him at full stretch;
// from either side, up to a stride and a half towards the near post (a low ball further across,
// towards the near post from his own side, still finds only a parry).
TEST_F(KeeperCatch, AGrantedCatchFindsACatchClipAcrossHeightsAndSidewaysReaches) {
    const float hl = AI::FIELD_get().halfLength;
    struct Origin {
        float x, reach;
    };
    const Origin origins[] = {{0.0f, 185.0f}, {250.0f, 100.0f}, {-250.0f, 100.0f}};
    const float depths[] = {48.0f, 140.0f};
    const float heights[] = {8.0f, 30.0f, 55.0f, 80.0f, 105.0f};
    const float reaches[] = {-1.0f, -0.8f, -0.6f, -0.4f, -0.25f, -0.1f, 0.0f,
                             0.15f, 0.3f,  0.45f, 0.65f, 0.8f,   1.0f};
    for (float depth : depths)
        for (const Origin& from : origins)
            for (float height : heights)
                for (float across : reaches) {
                    const float x = across * from.reach;
                    SCOPED_TRACE(testing::Message() << "out " << depth << " from " << from.x
                                                    << " height " << height << " across " << x);
                    ReadyOnHisLine();
                    keeper()->body.position.z = hl - depth;
                    AI::PLAYER_animController(keeper())->SetPosition(keeper()->body.position);
                    Shoot(Vector3{from.x, 0.0f, hl - 550.0f}, Vector3{x, height, hl}, 18);
                    int mode = 0, ticks = 0;
                    Vector3 point;
                    EXPECT_TRUE(AI::KEEPER_planShotSave(keeper(), &point, &ticks, &mode, 2, false,
                                                        0, false, false, false));
                    EXPECT_EQ(mode, 0) << "fell back on a dive that misses";
                    EXPECT_EQ(AI::KEEPER_record(keeper()).saveKind, uint32_t(AI::SAVE_CATCH))
                        << AI::KEEPER_record(keeper()).saveAnimName;
                }
}

// A slow ball with time to spare is one he sets out to catch; one passing between the reaches
// or the headings of the clips is still caught, by the catch whose hands the dive's slide takes
// to it, and not turned into a parry.
TEST_F(KeeperCatch, ASlowBallBetweenTheGridsColumnsIsCaughtAndHeld) {
    const float hl = AI::FIELD_get().halfLength;
    struct Case {
        float x, height;
    };
    const Case cases[] = {{25.0f, 8.0f},   {-50.0f, 30.0f}, {85.0f, 45.0f},
                          {-115.0f, 8.0f}, {0.0f, 70.0f},   {60.0f, 95.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " across " << c.x);
        ReadyOnHisLine();
        Shoot(Vector3{0.0f, 0.0f, hl - 800.0f}, Vector3{c.x, c.height, hl}, 60);
        const AI::KeeperRecord& r = AI::KEEPER_record(keeper());
        ASSERT_EQ(r.planActive, 1u);
        EXPECT_EQ(r.saveKind, uint32_t(AI::SAVE_CATCH)) << r.saveAnimName;
        bool held = false, goal = false;
        for (int t = 0; t < 90 && !held && !goal; ++t) {
            Step();
            held = AI::BALL_get().owner == keeper() && AI::KEEPER_getHolding(keeper());
            goal = (AI::BALL_get().flags & AI::BALLF_GOAL) != 0;
        }
        EXPECT_TRUE(held) << (goal ? "a goal" : "not held");
    }
}

} // namespace
