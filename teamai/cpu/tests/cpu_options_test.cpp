// The CPU ball carrier's option evaluators, the judgements around them and the goalkeeper's save
// decision, over hand-placed situations.
#include <gtest/gtest.h>

#include <cmath>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/difficulty.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "players/player_services.h"
#include "players/team_orders.h"
#include "teamai/cpu/dribble/cpu_dribble.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/cpu/keeper/save_decision.h"
#include "teamai/cpu/pass/cpu_passes.h"
#include "teamai/cpu/pass/cpu_through_cross.h"
#include "teamai/cpu/shot/cpu_shot.h"
#include "teamai/cpu_team.h"
#include "teamai/team_ai_for_players.h"
#include "teamai/team_records.h"
#include "cpu_test_fixture.h"

namespace {

using AI::CpuOption;
using AI::MatchPlayer;

class OptionTest : public cpu_test::CpuFixture {};

TEST_F(OptionTest, ShotNeverFromTheOwnHalf) {
    struct Case {
        float z;
        int options;
    };
    // Side 0 attacks +z: z below 0 is its own half.
    const Case cases[] = {{-2000.0f, 0}, {-300.0f, 0}, {-1.0f, 0}, {600.0f, 1}, {2000.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        MatchPlayer* carrier = place(0, 9, 100.0f, c.z);
        carry(carrier);
        for (bool firstTouch : {false, true}) {
            CpuOption out[2]{};
            EXPECT_EQ(AI::CPU_evaluateShot(carrier, out, 2, firstTouch), c.options);
            if (c.options) {
                EXPECT_EQ(out[0].kind, AI::CPUOPT_SHOT);
                EXPECT_GE(out[0].score, 0);
            }
        }
    }
}

// A settled shot with nobody but the keeper, set on his line, before the carrier is worth less
// the farther out he stands, but from anywhere between 10 and 20 m it still beats a plain dribble
// into space: with nobody else to beat, he takes the chance rather than run the ball closer.
TEST_F(OptionTest, SettledShotPastTheKeeperFallsOffWithRange) {
    constexpr float kUnitsPerMetre = 48.0f / 0.9144f;
    const float metres[] = {10.0f, 12.0f, 16.0f, 20.0f};
    const int dribble = AI::CPU_option(AI::OPT_DRIBBLE);
    int previous = 0;
    for (float m : metres) {
        SCOPED_TRACE(m);
        MatchPlayer* carrier = place(0, 9, 0.0f, 2756.0f - m * kUnitsPerMetre);
        place(1, 0, 0.0f, 2716.0f);
        carry(carrier);
        ASSERT_NE(AI::CPU_survey().keeperInTheWay, nullptr);
        CpuOption out[1]{};
        ASSERT_EQ(AI::CPU_evaluateShot(carrier, out, 1, false), 1);
        if (m > metres[0]) {
            EXPECT_LT(out[0].score, previous);
        }
        previous = out[0].score;
        EXPECT_GT(out[0].score, dribble);
    }
}

TEST_F(OptionTest, ClearanceFarOutOfTheCentreIsNeverChosen) {
    struct Case {
        float x;
        bool wide;
    };
    const Case cases[] = {
        {0.0f, false}, {1000.0f, false}, {-1056.0f, false}, {1100.0f, true}, {-1700.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        MatchPlayer* carrier = place(0, 3, c.x, -2300.0f);
        place(1, 9, c.x, -2150.0f); // pressing him
        carry(carrier);
        CpuOption settled{}, first{};
        ASSERT_EQ(AI::CPU_evaluateClearance(carrier, &settled, 1), 1);
        ASSERT_EQ(AI::CPU_evaluateFirstTouchClearance(carrier, &first, 1), 1);
        EXPECT_EQ(settled.kind, AI::CPUOPT_CLEARANCE);
        EXPECT_EQ(settled.arrival, 120);
        for (const CpuOption* o : {&settled, &first}) {
            if (c.wide)
                EXPECT_LT(o->score, -50000);
            else
                EXPECT_GT(o->score, -50000);
        }
    }
    // Out of his own half a carrier is offered no settled clearance.
    MatchPlayer* carrier = place(0, 3, 0.0f, 300.0f);
    carry(carrier);
    CpuOption o{};
    EXPECT_EQ(AI::CPU_evaluateClearance(carrier, &o, 1), 0);
}

// A settled clearance is for a man in danger near his own goal: as the last man with an opponent
// close it outscores a plain dribble, while a carrier well ahead of his defence with his marker
// some yards off, who has time to find a team-mate, is offered one worth less than a dribble.
TEST_F(OptionTest, ClearanceIsWorthChoosingOnlyInDanger) {
    const int dribble = AI::CPU_option(AI::OPT_DRIBBLE);
    struct Case {
        const char* name;
        float z;      // the carrier's, his own goal line at -2756
        float marker; // how far the nearest opponent stands in front of him
        bool worthIt;
    };
    const Case cases[] = {
        {"last man at the edge of his box, pressed", -2200.0f, 200.0f, true},
        {"last man at the edge of his box, marker 10 yards off", -2200.0f, 480.0f, true},
        {"30 yards ahead of his defence, marker 10 yards off", -600.0f, 480.0f, false},
        {"20 yards ahead of his defence, marker 12 yards off", -1040.0f, 576.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 11; ++i)
            place(1, i, -1500.0f + 300.0f * i, 1500.0f);
        MatchPlayer* carrier = place(0, 5, 0.0f, c.z); // the rest of his side stand at -2000
        place(1, 9, 0.0f, c.z + c.marker);
        carry(carrier);
        AI::TEAM_refreshLines();
        CpuOption o{};
        ASSERT_EQ(AI::CPU_evaluateClearance(carrier, &o, 1), 1);
        if (c.worthIt)
            EXPECT_GT(o.score, dribble);
        else
            EXPECT_LT(o.score, dribble);
    }
}

TEST_F(OptionTest, GoalkeeperClearanceGainsTheTopValue) {
    const int max = AI::CPU_option(AI::OPT_MAX_OPTION_VALUE);
    MatchPlayer* keeper = place(0, 0, 0.0f, -2600.0f);
    carry(keeper);
    CpuOption asKeeper{};
    AI::CPU_evaluateClearance(keeper, &asKeeper, 1);
    keeper->role = 5;
    CpuOption asOutfield{};
    AI::CPU_evaluateClearance(keeper, &asOutfield, 1);
    EXPECT_EQ(asKeeper.score - asOutfield.score, max);
}

TEST_F(OptionTest, OpponentPressure) {
    struct Case {
        const char* name;
        float distance;  // of the nearest opponent straight in front
        int playerState; // 37: jostling
        int opponentState;
        float opponentSpeed; // running at the player
        float expected;
    };
    const Case cases[] = {
        {"in a contest", 400.0f, 37, 3, 0.0f, 1.0f},
        {"tackling opponent close by", 150.0f, 27, 36, 0.0f, 0.9f},
        {"tackling opponent too far", 170.0f, 27, 36, 0.0f, 100.0f * (320 - 170) / 320 / 100},
        {"exactly at the radius", 320.0f, 27, 3, 0.0f, 0.0f},
        {"at the radius, closing fast", 320.0f, 27, 3, 12.0f, 0.8f * 6.0f / 12.0f},
        {"half the radius", 160.0f, 27, 3, 0.0f, 0.5f},
        {"close and closing: capped", 40.0f, 27, 3, 18.0f, 1.0f},
        {"far away", 2000.0f, 27, 3, 18.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchPlayer* p = place(0, 9, 0.0f, 0.0f);
        p->state = c.playerState;
        MatchPlayer* o = place(1, 9, 0.0f, c.distance);
        o->state = c.opponentState;
        o->body.speed = c.opponentSpeed;
        o->body.locomotionHeading = -0.5f; // towards the player
        int band = -1;
        MatchPlayer* nearest = nullptr;
        const float f = AI::PLAYER_getOpponentPressure(p, 0, &band, &nearest);
        EXPECT_NEAR(f, c.expected, 1e-4f);
        EXPECT_LE(f, 1.0f);
        EXPECT_EQ(band, 2);
        EXPECT_EQ(nearest, o);
        o->state = 3;
        p->state = 3;
    }
}

TEST_F(OptionTest, PressureBands) {
    struct Case {
        float d;
        int band;
    };
    const Case cases[] = {{0.0f, 2},   {0.125f, 2},  {0.13f, 0}, {-0.13f, 1},
                          {0.375f, 0}, {-0.376f, 3}, {0.49f, 3}, {-0.125f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(AI::PRESSURE_band(c.d), c.band) << c.d;
}

TEST_F(OptionTest, ShootingRangeAndNearerThanTheDefence) {
    MatchPlayer* p = place(0, 9, 0.0f, -200.0f);
    Vector3 scratch{};
    AI::MATCH_team(1).ownGoalCover = 100000.0f;
    EXPECT_FALSE(AI::PLAYER_isInShootingRange(p, &scratch)); // his own half
    place(0, 9, 300.0f, 2000.0f);
    AI::MATCH_team(1).ownGoalCover = 850.0f; // he stands 813 from the goal centre
    EXPECT_TRUE(AI::PLAYER_isInShootingRange(p, &scratch));
    EXPECT_FLOAT_EQ(scratch.y, -300.0f);
    EXPECT_FLOAT_EQ(scratch.z, 2756.0f - 2000.0f);
    AI::MATCH_team(1).ownGoalCover = 800.0f;
    EXPECT_FALSE(AI::PLAYER_isInShootingRange(p, &scratch));
    // Nearer the goal than every opponent (all of them are far behind).
    EXPECT_TRUE(AI::PLAYER_isNearerGoalThanDefenders(p));
    place(1, 4, 0.0f, 2500.0f);
    EXPECT_FALSE(AI::PLAYER_isNearerGoalThanDefenders(p));
}

TEST_F(OptionTest, GoalRadius) {
    // Side 0 attacks the goal at z 2756; the radius is 1200 on the approximate distance.
    const struct {
        float x, z;
        bool opponentHolds, inside;
    } cases[] = {
        {0.0f, 2756.0f - 1000.0f, false, true},  {300.0f, 2756.0f - 900.0f, false, true},
        {0.0f, 2756.0f - 1400.0f, false, false}, {0.0f, 2756.0f - 1000.0f, true, false},
        {0.0f, -200.0f, false, false}, // his own half
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.z);
        MatchPlayer* p = place(0, 9, k.x, k.z);
        AI::BALL_get().owner = k.opponentHolds ? place(1, 4, 0.0f, 0.0f) : p;
        EXPECT_EQ(AI::PLAYER_isInGoalRadius(p), k.inside);
    }
    AI::BALL_get().owner = nullptr;
}

// A counter through midfield that a defender of side 1 can stop with a foul: everything set for
// it but the clock.
class TacticalFoulTest : public cpu_test::CpuFixture {
  public:
    void SetUp() override {
        CpuFixture::SetUp();
        AI::MATCH_periodTable().rows[0].minutes = 45;
        AI::MatchState& ms = AI::MATCH_state();
        ms.period = 0;
        ms.periodLength = 300;
        owner_ = place(0, 9, 0.0f, -500.0f);
        AI::BallState& ball = AI::BALL_get();
        ball.owner = owner_;
        ball.position = owner_->body.position;
        defender_ = player(1, 4);
    }
    // The fraction of the regular time on the clock.
    void setElapsed(float fraction) {
        AI::MATCH_state().periodSeconds = int(fraction * 600.0f + 0.5f);
    }
    // Tries on many ticks (every one far enough from the last foul); the fouls started.
    int tries(int count) {
        int fouls = 0;
        for (int i = 0; i < count; ++i) {
            AI::MATCH_state().tick += 100;
            place(1, 4, 0.0f, -620.0f)->state = 3;
            defender_->body.facing = 0.0f;
            AI::CPU_survey(); // the predicted ball refreshes per tick
            if (AI::CPU_tryTacticalFoul()) {
                ++fouls;
                // Without tackle clips in this fixture the tackle ends as it starts.
                EXPECT_TRUE(defender_->state == 36 || AI::PLAYER_getPreviousState(defender_) == 36);
            }
        }
        return fouls;
    }
    MatchPlayer* owner_ = nullptr;
    MatchPlayer* defender_ = nullptr;
};

TEST_F(TacticalFoulTest, NotBeforeThirtyPercentOfTheTime) {
    struct Case {
        float elapsed;
        bool fouls;
    };
    const Case cases[] = {
        {0.0f, false}, {0.1f, false}, {0.29f, false}, {0.35f, true}, {0.45f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        setElapsed(c.elapsed);
        EXPECT_NEAR(AI::MATCH_elapsedFraction(), c.elapsed, 0.002f);
        const int fouls = tries(200);
        if (c.fouls)
            EXPECT_GT(fouls, 0);
        else
            EXPECT_EQ(fouls, 0);
    }
}

TEST_F(TacticalFoulTest, DisciplineHumansDistanceAndBookings) {
    setElapsed(0.5f);
    ASSERT_GT(tries(200), 0);
    struct Case {
        const char* name;
        void (*setUp)(TacticalFoulTest*);
    };
    const Case cases[] = {
        {"three cards", [](TacticalFoulTest*) { AI::STATS_get().sides[1].yellowCards = 3; }},
        {"one card before 0.45",
         [](TacticalFoulTest* t) {
             AI::STATS_get().sides[1].yellowCards = 1;
             t->setElapsed(0.4f);
         }},
        {"a human controls the defending side",
         [](TacticalFoulTest*) { AI::MATCH_team(1).humanCount = 1; }},
        {"the defender is booked",
         [](TacticalFoulTest* t) {
             AI::STATS_rowOf(1, t->defender_->playerId)->cards |= AI::STATSCARD_YELLOW;
         }},
        {"carrier in the defenders' penalty area",
         [](TacticalFoulTest* t) {
             t->place(0, 9, 0.0f, -2500.0f);
             AI::BALL_get().position = t->owner_->body.position;
         }},
        {"goal difference of three", [](TacticalFoulTest*) { AI::STATS_get().goals[0] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(this);
        EXPECT_EQ(tries(200), 0);
        // Back to the foul situation.
        AI::STATS_reset();
        AI::MATCH_team(1).humanCount = 0;
        setElapsed(0.5f);
        place(0, 9, 0.0f, -500.0f);
        AI::BALL_get().position = owner_->body.position;
    }
}

// The in-play state asks the team AI for a tackle each tick for every computer outfield player;
// the installed answer is the tactical foul, started on the defender it picks, not the asker.
TEST_F(TacticalFoulTest, TheTeamAIStartsItForAComputerPlayerInPlay) {
    setElapsed(0.5f);
    AI::TEAMAI_installPlayerTeamAi();
    MatchPlayer* asker = player(1, 9);
    int started = 0;
    for (int i = 0; i < 200; ++i) {
        AI::MATCH_state().tick += 100;
        place(1, 4, 0.0f, -620.0f)->state = 3;
        defender_->body.facing = 0.0f;
        AI::CPU_survey();
        if (AI::TEAM_tryStartTackle(asker)) {
            ++started;
            EXPECT_TRUE(defender_->state == 36 || AI::PLAYER_getPreviousState(defender_) == 36);
        }
    }
    EXPECT_GT(started, 0);
    // Not before the time the tactical foul waits for.
    setElapsed(0.1f);
    AI::MATCH_state().tick += 100;
    EXPECT_FALSE(AI::TEAM_tryStartTackle(asker));
}

TEST_F(OptionTest, KeeperSaveDecisionEdges) {
    MatchPlayer* keeper = place(1, 0, 0.0f, 2700.0f);
    keeper->body.facing = -0.5f;
    // A ball already beyond his depth plus 160: no approach is scanned, the pace is 100.
    AI::BALL_get().position = Vector3{0.0f, 50.0f, 2750.0f};
    int pace = -1;
    AI::KEEPER_decideSave(keeper, Vector3{0.0f, 50.0f, 2756.0f}, &pace, 0.0f, 1.0f);
    EXPECT_EQ(pace, 100);
    // A save value of 1 or more is always a save.
    AI::BALL_get().position = Vector3{0.0f, 0.0f, 1500.0f};
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(
            AI::KEEPER_decideSave(keeper, Vector3{150.0f, 50.0f, 2756.0f}, &pace, 1.0f, 1.0f));
    // A ball hanging above reach (no flight to follow down) still gives an answer.
    AI::BALL_get().position = Vector3{0.0f, 400.0f, 2000.0f};
    AI::KEEPER_decideSave(keeper, Vector3{0.0f, 400.0f, 2756.0f}, &pace, 0.0f, 1.0f);
    EXPECT_GE(pace, 0);
    EXPECT_LE(pace, 100);
}

// A ball struck almost straight up stays above reach for longer than the predicted path holds:
// the scan for it to come down stops at the end of the path and the decision is made.
TEST_F(OptionTest, KeeperSaveScanForTheDescentIsBounded) {
    MatchPlayer* keeper = place(1, 0, 0.0f, 2700.0f);
    AI::BallState& ball = AI::BALL_get();
    ball.position = Vector3{0.0f, 200.0f, 2500.0f};
    AI::BALL_kick(&ball.path, Vector3{0.0f, 120.0f, 0.05f}, 0.0f, 0.0f, AI::BALLPATH_SIZE,
                  AI::BALL_NO_FACING);
    Vector3 late{};
    AI::BALL_getPredictedPos(AI::BALLPATH_SIZE - 1, true, &late);
    ASSERT_GT(late.y, 160.0f); // still up at the end of the path
    int pace = -1;
    AI::KEEPER_decideSave(keeper, Vector3{0.0f, 0.0f, 2756.0f}, &pace, 0.0f, 1.0f);
    EXPECT_GE(pace, 0);
    EXPECT_LE(pace, 100);
}

// A ball that passes him on the ground a stride beyond his reach the moment it is struck leaves
// him no time, however good he is: the run beyond his reach is never counted as time in hand.
TEST_F(OptionTest, KeeperSaveNeverGrantedForABallPastHimAtOnce) {
    const float line = AI::FIELD_get().halfLength;
    const struct {
        int skill;
        float passBy; // ground distance at which the ball goes past him
    } cases[] = {{50, 170.0f}, {90, 185.0f}, {150, 165.0f}, {150, 190.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << " past at " << c.passBy);
        for (int row = 0; row < AI::DIFFICULTY_PROFILES; ++row)
            AI::DIFFICULTY_get().profiles[row][AI::DIFFKEY_CPU_GOALIE_SKILL] = c.skill;
        MatchPlayer* keeper = place(1, 0, 0.0f, line - 150.0f);
        keeper->body.facing = -0.5f;
        keeper->state = 13;
        AI::BallState& ball = AI::BALL_get();
        ball.position = Vector3{c.passBy, 0.0f, keeper->body.position.z - 20.0f};
        AI::BALL_kick(&ball.path, Vector3{0.0f, 0.0f, 20.0f}, 0.0f, 0.0f, 60, AI::BALL_NO_FACING);
        int pace = -1;
        EXPECT_FALSE(
            AI::KEEPER_decideSave(keeper, Vector3{c.passBy, 0.0f, line}, &pace, 0.0f, 1.0f));
    }
}

TEST_F(OptionTest, ShotLineRecordAndFlags) {
    struct Case {
        float x;
        int record;
        int32_t flag;
    };
    const Case cases[] = {{0.0f, 0, 0}, {401.0f, 0, 0}, {402.0f, 3, 0x200}, {-700.0f, 3, 0x200}};
    MatchPlayer* shooter = place(0, 9, 0.0f, 1800.0f); // 956 out, central: class 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        AI::KEEPER_recordShotLine(Vector3{c.x, 50.0f, 2756.0f});
        EXPECT_EQ(AI::KEEPER_shotLineRecord(), c.record);
        int32_t flags = 0x4;
        AI::KEEPER_addShotFlags(&flags, shooter);
        EXPECT_EQ(flags, 0x4 | 0x2 | c.flag);
        EXPECT_EQ(AI::KEEPER_shotLineRecord(), 0);
    }
}

TEST_F(OptionTest, ShotClassification) {
    struct Case {
        float x, z;
        int cls;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2},       // farther than 2000
        {1200.0f, 2500.0f, 2}, // from a tight angle
        {100.0f, 2000.0f, 1},  // close and central
        {900.0f, 1900.0f, 3},  // neither, nobody near: an open look
    };
    for (const Case& c : cases) {
        MatchPlayer* shooter = place(0, 9, c.x, c.z);
        EXPECT_EQ(AI::KEEPER_classifyShot(shooter), c.cls) << c.x << ", " << c.z;
    }
    MatchPlayer* shooter = place(0, 9, 900.0f, 1900.0f);
    place(1, 4, 850.0f, 2100.0f); // straight in front of him
    EXPECT_EQ(AI::KEEPER_classifyShot(shooter), 0);
}

TEST_F(OptionTest, MercySaveOnlyAboveTheLowestDifficulty) {
    MatchPlayer* keeper = place(1, 0, 0.0f, 2700.0f);
    AI::STATS_get().goals[0] = 4; // his side trails by 4
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", 0);
    int saved = 0;
    for (int i = 0; i < 200; ++i)
        saved += AI::KEEPER_rollMercySave(keeper, 1.0f) ? 1 : 0;
    EXPECT_EQ(saved, 0);
    db.SetInt("OPTIONS/DIFFICULTY_LEVEL", 1);
    for (int i = 0; i < 400; ++i)
        saved += AI::KEEPER_rollMercySave(keeper, 1.0f) ? 1 : 0;
    // A chance of 40 in 101 at least.
    EXPECT_GT(saved, 100);
}

} // namespace

namespace {

TEST_F(OptionTest, OffTargetAimFollowsTheScoreEvenWithoutAMissChance) {
    struct Case {
        int goalsFor, goalsAgainst;
        bool misses;
    };
    // Early in the match: a side level or ahead still misses on purpose now and then; a side
    // behind never does with a miss chance of 0.
    const Case cases[] = {{1, 0, true}, {0, 0, true}, {0, 1, false}};
    AI::MATCH_periodTable().rows[0].minutes = 45;
    AI::MATCH_state().periodLength = 300;
    AI::MATCH_state().periodSeconds = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goalsFor - c.goalsAgainst);
        AI::STATS_get().goals[0] = c.goalsFor;
        AI::STATS_get().goals[1] = c.goalsAgainst;
        MatchPlayer* carrier = place(0, 9, 0.0f, 1800.0f);
        place(1, 0, 0.0f, 2700.0f);
        carry(carrier);
        ASSERT_NE(AI::CPU_survey().keeperInTheWay, nullptr);
        int misses = 0;
        for (int i = 0; i < 100; ++i) {
            Vector3 target{};
            float power = 0.7f;
            if (AI::CPU_aimShotOffTarget(carrier, 0, &target, &power, false)) {
                ++misses;
                EXPECT_FLOAT_EQ(target.z, 2756.0f);
            }
        }
        if (c.misses)
            EXPECT_GT(misses, 20);
        else
            EXPECT_EQ(misses, 0);
    }
}

// A shot the difficulty sends wide goes wide of either post, from close to the keeper (struck low)
// or from further out (struck high): the one by the left post was aimed inside it from range.
TEST_F(OptionTest, AShotAimedWideMissesOnEitherSide) {
    const float keeperDistances[] = {400.0f, 900.0f};
    for (float v : keeperDistances) {
        SCOPED_TRACE(v);
        MatchPlayer* carrier = place(0, 9, 0.0f, 2700.0f - v);
        place(1, 0, 0.0f, 2700.0f);
        carry(carrier);
        ASSERT_NE(AI::CPU_survey().keeperInTheWay, nullptr);
        int left = 0, right = 0;
        for (int i = 0; i < 400; ++i) {
            Vector3 target{};
            float power = 0.7f;
            if (!AI::CPU_aimShotOffTarget(carrier, 100, &target, &power, false)) continue;
            // The wide ones are the softer strikes; the rest go at the keeper or over the bar.
            if (power > 0.95f || power == 0.8f) continue;
            EXPECT_GE(std::fabs(target.x), AI::FIELD_get().goalHalfWidth + 15.0f) << target.x;
            ++(target.x < 0.0f ? left : right);
        }
        EXPECT_GT(left, 20);
        EXPECT_GT(right, 20);
    }
}

// From further out a poor shot that is not sent wide is struck at the keeper, low, now and then
// (a fifth of them), and otherwise skied over the bar.
TEST_F(OptionTest, APoorShotFromRangeGoesAtTheKeeperOrOver) {
    MatchPlayer* carrier = place(0, 9, 0.0f, 1800.0f);
    MatchPlayer* keeper = place(1, 0, 0.0f, 2700.0f);
    carry(carrier);
    int atKeeper = 0, over = 0;
    for (int i = 0; i < 400; ++i) {
        Vector3 target{};
        float power = 0.7f;
        if (!AI::CPU_aimShotOffTarget(carrier, 100, &target, &power, false)) continue;
        if (power == 0.8f) {
            ++atKeeper;
            EXPECT_FLOAT_EQ(target.x, keeper->body.position.x);
            EXPECT_FLOAT_EQ(target.y, 0.0f);
        } else if (power > 0.95f) {
            ++over;
        }
    }
    EXPECT_GT(atKeeper, 40);
    EXPECT_GT(over, 150);
}

// A side that does not miss on purpose (behind on goals, no bad-shot chance) aims at his corner,
// and only the miss roll sends the shot wide of the post: never from close in, now and then from
// long range, more often with an opponent in his face there or when he must strike it across his
// body, turned away from the goal.
TEST_F(OptionTest, ChosenShotAimGoesWideByPressureRangeAndBody) {
    struct Case {
        const char* what;
        float z;
        bool pressed;
        float facing;
    };
    const Case cases[] = {
        {"close in, pressed", 2200.0f, true, 0.0f},
        {"close in, turned away", 2200.0f, false, 0.25f},
        {"long range, free", 1300.0f, false, 0.0f},
        {"long range, pressed", 1300.0f, true, 0.0f},
        {"long range, turned away", 1300.0f, false, 0.25f},
    };
    AI::STATS_get().goals[0] = 0;
    AI::STATS_get().goals[1] = 1;
    int wide[5] = {};
    for (int k = 0; k < 5; ++k) {
        const Case& c = cases[k];
        MatchPlayer* carrier = place(0, 9, 0.0f, c.z);
        place(1, 0, 0.0f, 2700.0f);
        place(1, 5, 0.0f, c.pressed ? c.z + 60.0f : -2600.0f);
        carry(carrier);
        carrier->body.facing = c.facing;
        AI::BALL_get().velocity = Vector3{};
        for (int i = 0; i < 300; ++i) {
            Vector3 target{};
            AI::CPU_chooseShotAim(carrier, &target, false);
            EXPECT_FLOAT_EQ(target.z, 2756.0f) << c.what;
            if (std::fabs(target.x) > AI::FIELD_get().goalHalfWidth) ++wide[k];
        }
    }
    EXPECT_EQ(wide[0], 0) << cases[0].what;
    EXPECT_EQ(wide[1], 0) << cases[1].what;
    EXPECT_GT(wide[2], 15) << cases[2].what;
    EXPECT_GT(wide[3], wide[2] + 15) << cases[3].what;
    EXPECT_GT(wide[4], wide[2] + 15) << cases[4].what;
}

// A computer's shot never charges the power bar, so the strength it reports (how hard the kick
// sounds) comes from the window of a shot from where he stands, whatever the match's pending
// shot holds: none at all in a computer match, or what a person's last power-bar shot left.
TEST_F(OptionTest, ShotStrengthFallsInTheWindowOfItsOwnRange) {
    struct Case {
        float z;
        float staleLow, staleHigh;
    };
    // Farther than 864 from the goal: full power, so ratio 1 puts the strength at the window's top.
    const Case cases[] = {{1500.0f, 0.0f, 0.0f}, {1500.0f, 0.9f, 1.0f}, {800.0f, 0.0f, 0.0f}};
    float tops[3] = {};
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.z);
        MatchPlayer* carrier = place(0, 9, 0.0f, c.z);
        carry(carrier);
        AI::SHOT_reset();
        AI::SHOT_get().windowLow = c.staleLow;
        AI::SHOT_get().windowHigh = c.staleHigh;
        float low = 0.0f, high = 0.0f;
        const Vector3& ball = AI::BALL_get().position;
        const float range = std::hypot(ball.x, 2756.0f - ball.z);
        const float accuracy =
            float(AI::PLAYER_getAttribute(carrier, AI::ATTR_SHOT_ACCURACY, false)) * 0.01f;
        AI::SHOT_computePowerWindow(range, accuracy, false, &low, &high);
        tops[k] = AI::CPU_shotPowerInWindow(carrier, 1.0f, 0.0f);
        EXPECT_NEAR(tops[k], high, 1e-5f);
        EXPECT_NEAR(AI::CPU_shotPowerInWindow(carrier, 0.4f, 0.0f), low, 1e-5f);
    }
    EXPECT_FLOAT_EQ(tops[0], tops[1]);
    EXPECT_GT(tops[0], tops[2]); // nearer in, a wider window
}

TEST_F(OptionTest, AimHeightFactor) {
    struct Case {
        float distance, factor;
    };
    const Case cases[] = {{600.0f, 0.91f}, {2400.0f, 1.0f}, {0.0f, 0.88f}};
    MatchPlayer* p = place(0, 9, 0.0f, 0.0f);
    AI::BALL_get().position = Vector3{0.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        ++AI::MATCH_state().tick; // a fresh predicted ball
        EXPECT_NEAR(AI::CPU_aimHeightFactor(p, Vector3{0.0f, 0.0f, c.distance}), c.factor, 1e-4f)
            << c.distance;
    }
}

} // namespace
