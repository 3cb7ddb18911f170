// The crowd's excitement: the modifiers' envelopes and how they combine, the slow follower, the
// tension classes and the questions other subsystems ask, the possession tracker and the rating
// counters; the table's reader and its writer.
#include "audio/crowd/crowd_excitement.h"

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "system/settings_database.h"
#include "tools/lib/crowd_excite_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace crowd_excitement_test {

struct Mod {
    int eventId, percent, duration, rampUp, fade;
    bool additive, seconds;
};

class CrowdExcitementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        AI::MATCH_resetState();
        AI::STATS_reset();
        AI::BALL_get().owner = nullptr;
        AI::BALL_get().position = {0, 0, 0};
        AI::BALL_get().velocity = {0, 0, 0};
        AI::REF_decision() = AI::RefereeDecision{};
        std::memset(&EXCITE_get(), 0, sizeof(CrowdExcitement));
        EXCITE_setModifierSource(nullptr, 0);
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.count = 11;
            team.direction = side == 0 ? AI::END_NEG_Z : AI::END_POS_Z;
            for (int i = 0; i < 11; ++i) {
                AI::MatchPlayer& p = players_[side * 11 + i];
                p.side = side;
                p.rosterIndex = i;
                p.index = i;
                p.role = i == 0 ? 0 : 1;
                p.playerId = 100 * (side + 1) + i;
                p.body.position = {0, 0, 0};
                team.players[i] = &p;
            }
        }
    }
    void TearDown() override {
        for (int side = 0; side < 2; ++side) {
            AI::MATCH_team(side).count = 0;
            for (AI::MatchPlayer*& p : AI::MATCH_team(side).players)
                p = nullptr;
        }
        MatchEventBus::Clear();
        EXCITE_setModifierSource(nullptr, 0);
        SettingsDatabase::Instance().ResetForTests();
    }

    // Loads a table made by the writer and subscribes its events; the level then shows only the
    // modifiers (a follower that does not move).
    void load(const std::vector<Mod>& mods) {
        std::vector<Tools::CrowdExciteRecord> records;
        for (const Mod& m : mods)
            records.push_back(
                {m.eventId, m.percent, m.duration, m.rampUp, m.fade, m.additive, m.seconds});
        std::string error;
        ASSERT_TRUE(Tools::buildCrowdExciteTable(records, &table_, &error)) << error;
        EXCITE_setModifierSource(table_.data(), int(table_.size()));
        EXCITE_subscribeEvents();
        EXCITE_get().riseStep = EXCITE_get().fallStep = 0.0f;
    }
    static void updates(int n) {
        for (int i = 0; i < n; ++i)
            EXCITE_update();
    }
    AI::MatchPlayer& player(int side, int i) { return players_[side * 11 + i]; }
    static void post(int id, const AI::MatchPlayer* p, int kind = 0) {
        AI::MatchEventRecord e{};
        e.words[0] = p ? p->side * 11 + p->rosterIndex : -1;
        e.words[2] = kind;
        MatchEventBus::Fire(id, &e);
    }

    std::unique_ptr<AI::MatchPlayer[]> playersStore_{new AI::MatchPlayer[22]()};
    AI::MatchPlayer* players_ = playersStore_.get();
    std::vector<uint8_t> table_;
};

// 50 %, ten seconds, a one-second ramp and a two-second fade: 0 when armed, 0.5 after 60
// ticks, held until 120 ticks remain, down to 0 at 0 remaining and inactive one tick later.
TEST_F(CrowdExcitementTest, AnAdditiveModifierFollowsItsEnvelope) {
    load({{40, 50, 10, 1, 2, true, true}});
    MatchEventBus::Fire(40);
    EXPECT_EQ(EXCITE_get().modifiers[0].active, 1);
    const struct {
        int tick;
        float level;
    } expected[] = {{1, 0.5f / 60}, {30, 0.25f},  {60, 0.5f},        {61, 0.5f},
                    {480, 0.5f},    {540, 0.25f}, {599, 0.5f / 120}, {600, 0.0f}};
    int at = 0;
    for (const auto& e : expected) {
        updates(e.tick - at);
        at = e.tick;
        EXPECT_NEAR(EXCITE_getLevel(), e.level, 1e-5f) << "tick " << e.tick;
        EXPECT_EQ(EXCITE_get().modifiers[0].active, 1) << "tick " << e.tick;
    }
    updates(1);
    EXPECT_EQ(EXCITE_get().modifiers[0].active, 0);
    EXPECT_EQ(EXCITE_getLevel(), 0.0f);
}

// The total is the product of the multiplicative weights times the sum of the additive ones: a
// multiplicative modifier alone raises nothing, and a low attendance scales the whole level.
TEST_F(CrowdExcitementTest, ModifiersCombineAndAttendanceScales) {
    load({{4, 50, 100, 0, 0, false, false}, {40, 40, 100, 0, 0, true, false}});
    MatchEventBus::Fire(4);
    updates(1);
    EXPECT_EQ(EXCITE_getLevel(), 0.0f);
    MatchEventBus::Fire(40);
    updates(1);
    EXPECT_NEAR(EXCITE_getLevel(), 0.2f, 1e-6f);
    SettingsDatabase::Instance().SetInt("ARTIFICIAL_CROWD_ATTENDANCE_IS_LOW", 1);
    SettingsDatabase::Instance().SetInt("ARTIFICIAL_LOW_CROWD_ATTENDANCE_PERCENT", 40);
    updates(1);
    EXPECT_NEAR(EXCITE_getLevel(), 0.08f, 1e-6f);
}

// Armed again: a climbing modifier goes on, a holding one starts its hold again, a fading one
// climbs back from the weight it has; one of value 0 (nothing to climb back to) starts over.
TEST_F(CrowdExcitementTest, ReArmingKeepsTheEnvelopeContinuous) {
    load({{40, 50, 200, 60, 120, true, false}, {41, 0, 200, 60, 120, true, false}});
    const ExcitementModifier& m = EXCITE_get().modifiers[0];
    MatchEventBus::Fire(40);
    updates(30);
    MatchEventBus::Fire(40);
    EXPECT_EQ(m.remaining, 170); // still climbing: unchanged
    updates(40);                 // holding
    MatchEventBus::Fire(40);
    EXPECT_EQ(m.remaining, 140);
    updates(80); // 60 left of the fade: weight 0.25
    EXPECT_NEAR(EXCITE_getLevel(), 0.25f, 1e-5f);
    MatchEventBus::Fire(40);
    EXPECT_EQ(m.remaining, 170);
    updates(1);
    EXPECT_NEAR(EXCITE_getLevel(), 0.5f * 31 / 60, 1e-5f);

    const ExcitementModifier& zero = EXCITE_get().modifiers[1];
    MatchEventBus::Fire(41);
    updates(150);
    MatchEventBus::Fire(41);
    EXPECT_EQ(zero.remaining, 200);
}

TEST_F(CrowdExcitementTest, TheTableIsReadWithinItsRecords) {
    std::vector<Mod> many;
    for (int i = 0; i < 60; ++i)
        many.push_back({100 + i, 10, 5, 0, 0, true, false});
    load(many);
    EXPECT_EQ(EXCITE_get().modifierCount, 50);
    EXPECT_EQ(MatchEventBus::HandlerCount(149), 1);
    EXPECT_EQ(MatchEventBus::HandlerCount(150), 0);

    // A torn last record is dropped; no table at all gives no modifiers.
    MatchEventBus::Clear();
    EXCITE_setModifierSource(table_.data(), 8 * 3 + 5);
    EXCITE_loadModifiers();
    EXPECT_EQ(EXCITE_get().modifierCount, 3);
    EXCITE_setModifierSource(nullptr, 0);
    EXCITE_loadModifiers();
    EXPECT_EQ(EXCITE_get().modifierCount, 0);
    // Only the first of two records naming one event is ever armed.
    MatchEventBus::Clear();
    load({{40, 10, 50, 0, 0, true, false}, {40, 90, 50, 0, 0, true, false}});
    MatchEventBus::Fire(40);
    EXPECT_EQ(EXCITE_get().modifiers[0].active, 1);
    EXPECT_EQ(EXCITE_get().modifiers[1].active, 0);
}

// With no modifier and nobody on the ball the follower moves towards the base by one step a
// tick, and the level stays within 0..1 whatever the base.
TEST_F(CrowdExcitementTest, TheFollowerMovesOneStepATickAndTheLevelStaysInRange) {
    EXCITE_startMatchAudio();
    const float step = EXCITE_get().riseStep;
    EXPECT_NEAR(step, 0.00555f, 1e-5f);
    SettingsDatabase::Instance().SetInt("BASE_EXCITEMENT", 1);
    updates(10);
    EXPECT_NEAR(EXCITE_get().follower, 10 * step, 1e-6f);
    EXPECT_NEAR(EXCITE_getLevel(), 10 * step, 1e-6f);
    SettingsDatabase::Instance().SetInt("BASE_EXCITEMENT", 5);
    updates(400);
    EXPECT_EQ(EXCITE_getLevel(), 1.0f);
    SettingsDatabase::Instance().SetInt("BASE_EXCITEMENT", -5);
    updates(2000);
    EXPECT_EQ(EXCITE_getLevel(), 0.0f);
    // A frozen mode moves nothing.
    const float held = EXCITE_get().follower;
    EXCITE_setOverride(2);
    updates(5);
    EXPECT_EQ(EXCITE_get().follower, held);
    // Rows outside the table leave the step as it is.
    EXCITE_setRiseRate(7);
    EXPECT_EQ(EXCITE_get().riseStep, step);
}

// A player on the ball deep in his attacking third lifts the target; one in midfield does not.
TEST_F(CrowdExcitementTest, AnAttackNearGoalLiftsTheTarget) {
    EXCITE_startMatchAudio();
    AI::MatchPlayer& attacker = player(0, 9); // side 0 attacks +z
    const AI::PitchGeometry& f = AI::FIELD_get();
    attacker.body.position = {0, 0, f.halfLength - 100.0f};
    AI::BALL_get().owner = &attacker;
    AI::BALL_get().position = attacker.body.position;
    updates(50);
    const float nearGoal = EXCITE_getLevel();
    EXPECT_GT(nearGoal, 0.2f);
    std::memset(&EXCITE_get(), 0, sizeof(CrowdExcitement));
    EXCITE_startMatchAudio();
    attacker.body.position = {0, 0, 0};
    AI::BALL_get().position = attacker.body.position;
    updates(50);
    EXPECT_LT(EXCITE_getLevel(), 0.01f);
}

TEST_F(CrowdExcitementTest, PickInRangeAndTensionClasses) {
    const struct {
        float level;
        int expected;
    } picks[] = {{0.0f, 1}, {0.5f, 2}, {1.0f, 3}};
    for (const auto& p : picks) {
        EXCITE_get().level = p.level;
        EXPECT_EQ(EXCITE_pickInRange(1, 3), p.expected) << p.level;
    }

    AI::MatchState& ms = AI::MATCH_state();
    const struct {
        int home, away, seconds, expected;
    } tension[] = {{0, 0, 80 * 60, 3}, {2, 0, 10 * 60, 2}, {4, 0, 80 * 60, 1},
                   {1, 0, 5 * 60, 3},  {0, 0, 10 * 60, 2}, {3, 2, 46 * 60, 3}};
    for (const auto& t : tension) {
        ms.goals[0] = t.home;
        ms.goals[1] = t.away;
        ms.periodSeconds = t.seconds;
        EXPECT_EQ(EXCITE_getMatchTension(0, 0), t.expected)
            << t.home << "-" << t.away << " at " << t.seconds;
    }
    ms.holdFlags |= AI::HOLD_RESTART_PENDING;
    EXPECT_EQ(EXCITE_getMatchTension(0, 0), 1);

    ms.goals[0] = 1;
    ms.goals[1] = 2;
    EXPECT_EQ(EXCITE_getLeadingTeam(), 1);
    AI::REF_decision().card = 1;
    EXPECT_EQ(EXCITE_getFoulSeverity(), 1);
    AI::REF_decision().card = 0;
    AI::REF_decision().penalty = 1;
    EXPECT_EQ(EXCITE_getFoulSeverity(), 2);
}

TEST_F(CrowdExcitementTest, TheTrackerFollowsOwnersKicksAndMoves) {
    EXCITE_subscribeEvents();
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MatchPlayer& a = player(0, 7);
    post(31, &a);
    EXPECT_EQ(EXCITE_get().attacker, &a);
    // The same owner set twice is released.
    post(31, &a);
    EXPECT_EQ(EXCITE_get().attacker, nullptr);
    EXPECT_EQ(EXCITE_get().lastPossessor, &a);

    // A shot sets the flag, and a cross into the box is then never recognised.
    post(86, &a, 4 | 8);
    EXPECT_EQ(EXCITE_get().shotInFlight, 1);
    const float kick[3] = {1500, 0, 0};
    EXPECT_FALSE(EXCITE_isCrossIntoBox(&a, kick, &player(0, 9)));

    // A new attacker clears it; a wide ball from the attacking third to a man in the middle of
    // the area is a cross.
    post(31, &player(0, 8));
    EXPECT_EQ(EXCITE_get().shotInFlight, 0);
    a.body.position = {1500, 0, AI::FIELD_get().halfLength - 600.0f};
    AI::MatchPlayer& r = player(0, 9);
    r.body.position = {100, 0, AI::FIELD_get().halfLength - 300.0f};
    EXPECT_TRUE(EXCITE_isCrossIntoBox(&a, kick, &r));

    // Move involvement opens on the first event 136 and closes with a kick.
    post(136, &r);
    post(136, &a);
    EXPECT_EQ(EXCITE_get().moveListCount, 2);
    EXPECT_EQ(EXCITE_get().ratings[0][9].involved, 1);
    post(86, &a, 2);
    EXPECT_EQ(EXCITE_get().moveListOpen, 0);

    // Holding time grows only while the same player keeps the ball; a loose ball in the air
    // keeps loose time at 0.
    AI::MATCH_state().stepTicks = 1;
    AI::BALL_get().owner = &a;
    for (int i = 0; i < 4; ++i)
        AI::POSSESSION_update();
    EXPECT_EQ(EXCITE_get().holdingTicks, 3);
    AI::BALL_get().owner = &r;
    AI::POSSESSION_update();
    EXPECT_EQ(EXCITE_get().holdingTicks, 0);
    AI::BALL_get().owner = nullptr;
    AI::BALL_get().position = {0, 50, 0};
    AI::POSSESSION_update();
    EXPECT_EQ(EXCITE_get().looseTicks, 0);
    AI::BALL_get().position = {0, 5, 0};
    AI::POSSESSION_update();
    AI::POSSESSION_update();
    EXPECT_EQ(EXCITE_get().looseTicks, 2);
}

TEST_F(CrowdExcitementTest, RatingsAndTheStarPlayer) {
    int team = -1, slot = -1;
    EXPECT_TRUE(EXCITE_getStarPlayer(&team, &slot));
    EXPECT_EQ(team, 1); // ties go to the later row
    EXPECT_EQ(slot, 17);
    EXPECT_EQ(EXCITE_addPlayerRating(5, 1, &player(1, 2)), 54 + 2 * 3);
    EXPECT_EQ(EXCITE_addPlayerRating(5, 0, nullptr), -1);
    EXPECT_TRUE(EXCITE_getStarPlayer(&team, &slot));
    EXPECT_EQ(team, 1);
    EXPECT_EQ(slot, 2);
    std::memset(EXCITE_get().ratings, 0, sizeof EXCITE_get().ratings);
    for (auto& t : EXCITE_get().ratings)
        for (ExcitementRatingRow& row : t)
            row.first = -1;
    team = slot = -1;
    EXPECT_FALSE(EXCITE_getStarPlayer(&team, &slot));
    EXPECT_EQ(team, -1);

    // An own goal costs the scorer 30 and nothing else; a tap-in at walking pace is rated low.
    std::memset(EXCITE_get().ratings, 0, sizeof EXCITE_get().ratings);
    EXCITE_rateGoal(&player(0, 0), &player(0, 4), 100.0f);
    EXPECT_EQ(EXCITE_get().ratings[0][4].first, -30);
    EXPECT_EQ(EXCITE_get().ratings[0][0].second, 0);
    AI::MatchPlayer& scorer = player(0, 9);
    scorer.body.position = {0, 0, AI::FIELD_get().halfLength - 200.0f};
    AI::BALL_get().velocity = {0, 0, 3};
    EXCITE_rateGoal(&player(1, 0), &scorer, 200.0f);
    EXPECT_EQ(EXCITE_get().ratings[1][0].second, -9);
    EXPECT_EQ(EXCITE_get().ratings[0][9].first, 12);
    // A save of outcome 2 with detail 2 in extra time: 4 + 3 + 7 for the keeper.
    AI::MATCH_state().period = 2;
    EXCITE_rateKeeperSave(2, &player(1, 0), &scorer, 2);
    EXPECT_EQ(EXCITE_get().ratings[1][0].second, -9 + 14);
    EXPECT_EQ(EXCITE_get().ratings[0][9].first, 12 + 3);
}

// At full time every slot of the winning side gets 5; a 0-0 draw gives nobody anything.
TEST_F(CrowdExcitementTest, FullTimeRatings) {
    EXCITE_subscribeEvents();
    AI::MatchState& ms = AI::MATCH_state();
    ms.rulesFlags |= AI::RULESF_FULL_TIME;
    SettingsDatabase::Instance().SetInt("OPTIONS/HALF_LENGTH", 5);
    MatchEventBus::Fire(4);
    for (const auto& t : EXCITE_get().ratings)
        for (const ExcitementRatingRow& row : t)
            EXPECT_EQ(row.first + row.second, 0);
    ms.goals[1] = 1;
    MatchEventBus::Fire(4);
    EXPECT_EQ(EXCITE_get().ratings[1][17].first, 5);
    EXPECT_EQ(EXCITE_get().ratings[0][3].first, 0);
    EXPECT_EQ(EXCITE_get().ratings[1][0].second, 4); // the winners' keeper kept a clean sheet
    EXPECT_EQ(EXCITE_get().ratings[0][0].second, 0);
}

TEST(CrowdExciteWriter, TextIsCheckedAndFieldsMustFitTheirBytes) {
    std::vector<Tools::CrowdExciteRecord> records;
    std::string error;
    ASSERT_TRUE(
        Tools::parseCrowdExciteText("# comment\n40 70 14 1 8 1 1 # goal\n\n", &records, &error));
    ASSERT_EQ(records.size(), 1u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildCrowdExciteTable(records, &bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{40, 70, 14, 1, 8, 1, 1, 0}));
    for (const char* bad : {"40 70 14 1 8 1\n", "40 70 14 1 8 1 1 9\n", "40 70 14 1 8 2 1\n"})
        EXPECT_FALSE(Tools::parseCrowdExciteText(bad, &records, &error)) << bad;
    records = {{40, 300, 1, 0, 0, true, false}};
    EXPECT_FALSE(Tools::buildCrowdExciteTable(records, &bytes, &error));
}

} // namespace crowd_excitement_test
