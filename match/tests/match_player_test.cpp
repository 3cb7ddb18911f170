// Player quality in the match: attribute penalties and classes from the team sheet, the sprint
// speed, the stamina model and the run predictions.
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_stats.h"
#include "match/tests/kick_fixture.h"
#include "system/settings_database.h"

#include <cstdio>

namespace {

// Checks the numbers that turn a player's sheet ratings into match behaviour: ratings after
// fatigue, injury and home edge, their classes and class settings, speeds, stamina and fitness,
// and small distance and angle helpers. The fixture fills one team sheet slot and gives a match
// player the same side and index, so a lookup from the player lands on those ratings. Sheet,
// statistics, settings and match state are shared globals: a test writes its inputs there or on
// the player, then calls the function, and order matters within a test.
class PlayerTest : public kick_test::KickTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, so nothing it sets up can overwrite the values below.
        KickTest::SetUp();
        TEAMSHEET_resetForTests();
        AI::STATS_reset();
        AI::MATCH_periodTable().rows[0].seconds = 2700;
        player = AI::MatchPlayer{};
        player.side = 1;
        player.index = 3;
        player.stamina = 1.0f;
        player.fitness = 0.8f;
        // Team 1, player 3 must match the side and index given to the player above, or every
        // rating would be read from another slot.
        TeamSheetPlayer& slot = TEAMSHEET_get()->teams[1].players[3];
        slot.playerId = 4242;
        slot.attributes[AI::ATTR_ACCELERATION] = 60;
        slot.attributes[3] = 70;
        slot.attributes[AI::ATTR_BALL_CONTROL] = 80;
        slot.attributes[AI::ATTR_PACE] = 90;
        slot.attributes[AI::ATTR_STAMINA] = 72;
        slot.attributes[AI::ATTR_TACKLING] = 130; // out of range in the sheet
    }
    void TearDown() override {
        TEAMSHEET_resetForTests();
        KickTest::TearDown();
    }
    AI::MatchPlayer player{};
};

struct AttributeCase {
    float stamina;
    bool injured;
    int id;
    // Raw asks for the sheet's byte itself, with no penalty, home edge or clamping.
    bool raw;
    int expected;
};

// The two fatigue steps replace each other and do not add up: 80 at stamina 0.2 loses 50, not 75.
// Fatigue and injury do add up: 80 - 50 - 50 = -20, which reads as 0.
TEST_F(PlayerTest, AttributesLoseToFatigueAndInjuryWithinZeroToHundred) {
    const AttributeCase cases[] = {
        {1.0f, false, AI::ATTR_BALL_CONTROL, false, 80},
        {0.3f, false, AI::ATTR_BALL_CONTROL, false, 55},  // below 0.5: -25
        {0.2f, false, AI::ATTR_BALL_CONTROL, false, 30},  // below 0.25: -50
        {0.25f, false, AI::ATTR_ACCELERATION, false, 35}, // 0.25 is not below 0.25
        {0.2f, false, AI::ATTR_PACE, false, 90},          // pace does not tire
        {1.0f, true, AI::ATTR_PACE, false, 40},           // injured: -50
        {1.0f, true, 3, false, 70},                       // ids 3 and 22 ignore injury
        {0.2f, true, AI::ATTR_BALL_CONTROL, false, 0},    // never below 0
        {0.2f, true, AI::ATTR_BALL_CONTROL, true, 80},    // raw: the stored byte
        {1.0f, false, AI::ATTR_TACKLING, false, 100},     // never above 100
        {1.0f, false, AI::ATTR_TACKLING, true, 130},
        {1.0f, false, 33, false, 0}, // no such attribute
    };
    for (const AttributeCase& c : cases) {
        player.stamina = c.stamina;
        player.injured = c.injured;
        EXPECT_EQ(AI::PLAYER_getAttribute(&player, c.id, c.raw), c.expected)
            << "id " << c.id << " stamina " << c.stamina << " injured " << c.injured;
    }
    // A player outside the sheet reads 0.
    AI::MatchPlayer stranger{};
    // Teams are 0 and 1, so side 2 has no slot. The raw read shows that the 0 comes from the
    // failed lookup and not from penalties or the lower clamp.
    stranger.side = 2;
    EXPECT_EQ(AI::PLAYER_getAttribute(&stranger, AI::ATTR_PACE, true), 0);
}

// The home side plays each skill "HOME_ADVANTAGE" points above its ratings (still at most 100);
// the away side and the stored ratings are untouched, and without the setting nobody gains.
TEST_F(PlayerTest, TheHomeSideHasItsEdge) {
    TeamSheetPlayer& home = TEAMSHEET_get()->teams[0].players[3];
    // Copies the whole slot, so both sides hold equal ratings and a difference in the results can
    // only come from the side.
    home = TEAMSHEET_get()->teams[1].players[3];
    home.playerId = 4343;
    AI::MatchPlayer host = player;
    host.side = 0;
    const struct {
        int edge;
        const AI::MatchPlayer* who;
        int id;
        bool raw;
        int expected;
    } cases[] = {
        {0, &host, AI::ATTR_PACE, false, 90},         {3, &host, AI::ATTR_PACE, false, 93},
        {3, &host, AI::ATTR_PACE, true, 90},          {3, &player, AI::ATTR_PACE, false, 90},
        {3, &host, AI::ATTR_BALL_CONTROL, false, 83}, {12, &host, AI::ATTR_PACE, false, 100},
    };
    // The edge of 12 would take pace from 90 to 102, so that case stops at 100.
    for (const auto& c : cases) {
        SettingsDatabase::Instance().SetInt("HOME_ADVANTAGE", c.edge);
        EXPECT_EQ(AI::PLAYER_getAttribute(c.who, c.id, c.raw), c.expected)
            << "edge " << c.edge << " side " << c.who->side << " id " << c.id;
    }
    // The settings database is a single shared instance, so the edge of 12 from the last case is
    // taken out again.
    SettingsDatabase::Instance().SetInt("HOME_ADVANTAGE", 0);
}

// Each threshold belongs to the class it opens: 85, 70 and 50 start classes 3, 2 and 1. The scale
// is the class divided by 3, the fraction the rating divided by 100, so ball control 80 gives 2/3
// and 0.8.
TEST_F(PlayerTest, ClassesStartAtTheirThresholds) {
    const int cases[][2] = {{100, 3}, {85, 3}, {84, 2}, {70, 2}, {69, 1}, {50, 1}, {49, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AI::PLAYER_classOfValue(c[0]), c[1]) << c[0];
    EXPECT_EQ(AI::PLAYER_getAttributeClass(&player, AI::ATTR_PACE), AI::ATTRCLASS_EXCELLENT);
    EXPECT_FLOAT_EQ(AI::PLAYER_getAttributeScale(&player, AI::ATTR_PACE), 1.0f);
    EXPECT_FLOAT_EQ(AI::PLAYER_getAttributeScale(&player, AI::ATTR_BALL_CONTROL), 0.6666667f);
    EXPECT_FLOAT_EQ(AI::PLAYER_getAttributeFraction(&player, AI::ATTR_BALL_CONTROL), 0.8f);
    EXPECT_FLOAT_EQ(AI::PLAYER_getClassSetting("SPRINT_SPEED", 1), 8.5f);
    // Classes run from 0 to 3; a class outside them has no key and reads 0.
    EXPECT_EQ(AI::PLAYER_getClassSetting("SPRINT_SPEED", 4), 0.0f);
}

// Class settings are kept between calls: every stem reads its own keys, more stems than are kept
// still read theirs, and a value changed after the first reads is the one read.
TEST_F(PlayerTest, ClassSettingsReadEachStemsOwnKeysAndLaterChanges) {
    // Indexed by class number, so the order must stay poor to excellent.
    static const char* const kSuffix[4] = {"POOR", "AVG", "GOOD", "EX"};
    SettingsDatabase& db = SettingsDatabase::Instance();
    char key[64];
    const int stems = 12;
    for (int round = 0; round < 2; ++round)
        for (int stem = 0; stem < stems; ++stem)
            for (int c = 0; c < 4; ++c) {
                std::snprintf(key, sizeof key, "CLASS_TEST_%d_%s", stem, kSuffix[c]);
                // Differs for every round, stem and class: stem 3, class 2 expects 32 in the first
                // round and 132 in the second, so a value from another key or an earlier round
                // shows up.
                const float value = float(100 * round + 10 * stem + c);
                db.SetFloat(key, value);
                // The same buffer now holds the bare stem, so all stems arrive at one address.
                // Settings remembered by pointer instead of by text would return another stem's
                // values.
                std::snprintf(key, sizeof key, "CLASS_TEST_%d", stem);
                EXPECT_EQ(AI::PLAYER_getClassSetting(key, c), value)
                    << key << " class " << c << " round " << round;
            }
    // A stem asked for before its keys exist reads 0, then the value once set.
    EXPECT_EQ(AI::PLAYER_getClassSetting("CLASS_TEST_LATE", 2), 0.0f);
    db.SetFloat("CLASS_TEST_LATE_GOOD", 3.5f);
    EXPECT_EQ(AI::PLAYER_getClassSetting("CLASS_TEST_LATE", 2), 3.5f);
}

TEST_F(PlayerTest, SprintSpeedFollowsPaceFatigueAndInjury) {
    struct Case {
        int pace;
        float stamina;
        bool injured;
        float speed;
    } cases[] = {
        {90, 1.0f, false, 9.5f}, {75, 1.0f, false, 9.0f},       {60, 0.75f, false, 8.5f},
        {20, 1.0f, false, 8.0f}, {90, 0.5f, false, 9.1666667f}, {90, 0.0f, false, 8.5f},
        {90, 1.0f, true, 7.5f},  {20, 0.0f, true, 7.5f},
    };
    for (const Case& c : cases) {
        TEAMSHEET_get()->teams[1].players[3].attributes[AI::ATTR_PACE] = uint8_t(c.pace);
        player.stamina = c.stamina;
        player.injured = c.injured;
        EXPECT_NEAR(AI::PLAYER_getSprintSpeed(&player), c.speed, 1e-5f)
            << c.pace << " " << c.stamina << " " << c.injured;
    }
    // The last case left pace at 20, so once he is fit and fresh again the checks below expect the
    // poor class speed, 8.0.
    player.injured = 0;
    player.stamina = 1.0f;
    AI::PLAYER_refreshMaxSpeed(&player);
    EXPECT_FLOAT_EQ(player.body.maxSpeed, 8.0f);
    // The refresh above has to come first: the target is capped at the stored maximum, so 12
    // becomes 8.
    AI::PLAYER_setTargetSpeed(&player, 12.0f);
    EXPECT_FLOAT_EQ(player.body.targetSpeed, 8.0f);
    // A speed changed after the first calls is read, not a remembered one.
    SettingsDatabase::Instance().SetFloat("SPRINT_SPEED_POOR", 6.25f);
    EXPECT_FLOAT_EQ(AI::PLAYER_getSprintSpeed(&player), 6.25f);
}

struct StaminaCase {
    int kind;
    int role;
    // Half-time recovery depends on the period: stamina gains 0.35 in period 0 but half of that,
    // 0.175, in period 2.
    int period;
    float stamina, fitness;
    float expectStamina, expectFitness;
};

// A run costs a share of the stamina left, 0.0015 of it: 0.5 loses 0.00075 and 1.0 loses 0.0015.
TEST_F(PlayerTest, StaminaModelByEventKind) {
    player.recovery = 0.001f;
    const StaminaCase cases[] = {
        {AI::STAMINA_RECOVER, 1, 0, 0.5f, 0.8f, 0.50048f, 0.8f},
        {AI::STAMINA_RUN, 1, 0, 0.5f, 0.8f, 0.49925f, 0.79999258f},
        {AI::STAMINA_RUN, 3, 0, 0.5f, 0.8f, 0.49925f, 0.79999510f}, // role 3 wears 0.66
        {AI::STAMINA_RUN, 1, 0, 1.0f, 0.8f, 0.9985f, 0.8f},         // fresh: no wear
        {AI::STAMINA_HARD_CONTACT, 1, 0, 0.6f, 0.9f, 0.51f, 0.89999183f},
        {AI::STAMINA_HALF_TIME, 1, 0, 0.4f, 0.8f, 0.75f, 0.8f},
        {AI::STAMINA_HALF_TIME, 1, 2, 0.4f, 0.8f, 0.575f, 0.8f},
        {AI::STAMINA_HALF_TIME, 1, 0, 0.9f, 0.8f, 1.0f, 0.8f}, // clamped to 1
        {AI::STAMINA_EXHAUSTED, 1, 0, 0.9f, 0.8f, 0.0f, 0.1f},
        {AI::STAMINA_INJURY, 1, 0, 0.8f, 0.5f, 0.4f, 0.39999556f},
        {AI::STAMINA_SECOND, 1, 0, 0.8f, 0.8f, 0.8f, 0.79998519f},
        {AI::STAMINA_SECOND, 1, 0, 0.8f, 0.1f, 0.8f, 0.1f}, // fitness never below 0.1
    };
    for (const StaminaCase& c : cases) {
        player.role = c.role;
        AI::MATCH_state().period = c.period;
        player.stamina = c.stamina;
        player.fitness = c.fitness;
        AI::PLAYER_applyStaminaEvent(&player, c.kind);
        EXPECT_NEAR(player.stamina, c.expectStamina, 1e-6f) << "kind " << c.kind;
        // One event may wear fitness by as little as 0.000005, so the tolerance is tighter than
        // for stamina; a looser one could hide a wrong role factor.
        EXPECT_NEAR(player.fitness, c.expectFitness, 1e-7f) << "kind " << c.kind;
        // The fitness is mirrored in his statistics row.
        EXPECT_EQ(AI::STATS_get().sides[1].rows[3].fitness, player.fitness);
    }
}

TEST_F(PlayerTest, FitnessAndRecoveryReloadFromTheStatisticsRow) {
    // Unlike the 0.8 the player already holds, so the check shows that the row's value replaces
    // his own.
    AI::STATS_get().sides[1].rows[3].fitness = 0.65f;
    AI::PLAYER_reloadFitness(&player); // stamina attribute 72: good
    EXPECT_FLOAT_EQ(player.fitness, 0.65f);
    // Stamina 72 is class 2 with scale 2/3, which makes recovery about 0.00083.
    EXPECT_FLOAT_EQ(player.recovery, (0.6666667f + 1.0f) * 0.0005f);
}

// Speed moves from u towards v at a steady rate, 0.4 per unit of time in these cases, then holds.
// From 2 to 6 takes 10: after 5 he has covered 15 and runs at 4; after 20 he has covered 40 while
// speeding up and 60 at full speed.
TEST_F(PlayerTest, RunPredictionAndTimeToCoverAgree) {
    struct Case {
        float u, v, t;
        float distance, speed;
        // True while the target speed is not yet reached when the time runs out; false too when he
        // starts at it.
        bool changing;
    } cases[] = {
        {2.0f, 6.0f, 5.0f, 15.0f, 4.0f, true},
        {2.0f, 6.0f, 20.0f, 100.0f, 6.0f, false},
        {6.0f, 2.0f, 5.0f, 25.0f, 4.0f, true},
        {3.0f, 3.0f, 10.0f, 30.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        player.body.speed = c.u;
        float d, s;
        EXPECT_EQ(AI::PLAYER_predictRun(&player, c.t, c.v, &d, &s), c.changing);
        EXPECT_NEAR(d, c.distance, 1e-4f);
        EXPECT_NEAR(s, c.speed, 1e-4f);
        // Covering that distance takes the time back.
        EXPECT_NEAR(AI::PLAYER_timeToCover(c.u, c.distance, c.v), c.t, 1e-3f);
    }
}

TEST_F(PlayerTest, SmallGeometry) {
    // The longer side plus half the shorter: 4 + 1.5 = 5.5, where the exact length is 5.
    EXPECT_FLOAT_EQ(AI::GEOM_approxLength2D(-3.0f, 4.0f), 5.5f);
    // Angles are counted in whole turns, so 0.8 of a turn one way is 0.2 the other way.
    EXPECT_FLOAT_EQ(AI::GEOM_absAngleDiff(0.8f), 0.2f);
    EXPECT_FLOAT_EQ(AI::GEOM_absAngleDiff(-0.3f), 0.3f);
    player.body.position = {100, 0, 100};
    // The point is straight above him; height does not count, and with no ground offset the angle
    // is 0 by rule.
    EXPECT_EQ(AI::PLAYER_getAngleToPoint(&player, {100, 50, 100}), 0.0f);
    EXPECT_NEAR(AI::PLAYER_getAngleToPoint(&player, {200, 0, 100}), 0.25f, 1e-6f);
    AI::MATCH_state().phase = AI::PHASE_THROW_IN;
    AI::MATCH_state().restartPoint[0] = 0.0f;
    AI::MATCH_state().restartPoint[2] = 0.0f;
    EXPECT_FALSE(AI::PLAYER_isClearOfRestart(&player)); // octagonal 150 < 192
    // The distance required depends on the phase, 192 at the throw-in and 480 here; the restart
    // point stays at the origin. The approximate length is 400 + 150 = 550.
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    player.body.position = {400, 0, 300};
    EXPECT_TRUE(AI::PLAYER_isClearOfRestart(&player)); // 550 >= 480
}

} // namespace
