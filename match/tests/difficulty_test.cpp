#include "match/difficulty.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "match/tests/people_fixture.h"

namespace {

using namespace people_test;

class DifficultyTest : public PeopleTest {
  protected:
    // Loads settings text and the profiles from it.
    static void load(const std::string& text) {
        SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
        AI::DIFFICULTY_reset();
    }
    static std::string defaultProfiles() {
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/difficulty.ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The default data: all 180 values are there, and from level to level every key moves the way
// that makes the CPU stronger.
TEST_F(DifficultyTest, DefaultProfilesRiseWithTheLevel) {
    const std::string text = defaultProfiles();
    ASSERT_FALSE(text.empty()) << "data/ini/difficulty.ini not found";
    load(text);
    EXPECT_EQ(AI::DIFFICULTY_get().profileCount, 10);
    for (int key = 0; key < AI::DIFFICULTY_KEYS; ++key) {
        const std::string format = AI::DIFFICULTY_keyFormat(key);
        // Mistake chances and the human team's goalkeeping, tackling and interception fall.
        const bool falls =
            format.find("BAD_") != std::string::npos || format.find("HUMAN_") != std::string::npos;
        for (int group = 0; group < 2; ++group)
            for (int level = 0; level < 5; ++level) {
                const int row = group * 5 + level;
                char name[100];
                std::snprintf(name, sizeof(name), format.c_str(), AI::DIFFICULTY_profileName(row));
                ASSERT_TRUE(SettingsDatabase::Instance().Exists(name)) << name;
                if (level == 0) continue;
                const int before = AI::DIFFICULTY_get().profiles[row - 1][key];
                const int now = AI::DIFFICULTY_get().profiles[row][key];
                EXPECT_TRUE(falls ? now < before : now > before) << name;
            }
    }
}

TEST_F(DifficultyTest, ValueByLevelHumansAndBlend) {
    // Key 0 (goalkeeper skill): row r holds 10 x r; key 6: 100 + r.
    std::string text;
    for (int row = 0; row < 10; ++row) {
        text += "[" + std::string(AI::DIFFICULTY_profileName(row)) + "]\n";
        text += "CPU_GOALIE_SKILL = " + std::to_string(row * 10) + "\n";
        text += "CPU_SETPLAY_ACCURACY = " + std::to_string(100 + row) + "\n";
    }
    load(text);
    struct Case {
        int level;
        int humans0, humans1;
        float blend0, blend1;
        int key, side;
        int expected;
    } cases[] = {
        {2, 0, 0, 0.0f, 0.0f, 0, 0, 20},  // CPU rows by level
        {2, 1, 0, 0.0f, 0.0f, 0, 0, 20},  // one human team: still the CPU rows
        {2, 1, 1, 0.0f, 0.0f, 0, 0, 70},  // both human: level + 5
        {2, 0, 0, 0.5f, 0.0f, 0, 0, 25},  // halfway to the next row
        {2, 0, 0, 0.5f, 0.0f, 0, 1, 20},  // the other side's blend is its own
        {2, 0, 0, 0.0f, 0.25f, 0, 1, 22}, // 22.5 truncated
        {3, 0, 0, 1.0f, 0.0f, 0, 0, 40},  // blend 1 on level 3: row 4 exactly
        {4, 0, 0, 1.0f, 1.0f, 0, 0, 40},  // level 4 ignores the blend
        {4, 1, 1, 1.0f, 1.0f, 0, 1, 90},  // and so does level 4 between human teams
        {3, 1, 1, 0.5f, 0.0f, 6, 0, 108}, // 108.5 truncated
        {0, 0, 0, 0.3f, 0.0f, 6, 0, 100}, // 100.3
        {9, 0, 0, 0.0f, 0.0f, 0, 0, 40},  // a level beyond 4 reads as 4
        {2, 0, 0, 0.0f, 0.0f, 99, 0, 0},  // an unknown key reads 0
    };
    for (const Case& c : cases) {
        set("OPTIONS/DIFFICULTY_LEVEL", c.level);
        gHumans[0] = c.humans0;
        gHumans[1] = c.humans1;
        AI::DIFFICULTY_setBlend(0, c.blend0);
        AI::DIFFICULTY_setBlend(1, c.blend1);
        EXPECT_EQ(AI::DIFFICULTY_getValue(c.key, c.side), c.expected)
            << "level " << c.level << " humans " << c.humans0 << c.humans1 << " key " << c.key
            << " side " << c.side;
    }
    // "TEST_PERFECT_LEVEL" gives row 4 without blend when a team lacks human controllers; the
    // unblended profile value still follows the level.
    set("TEST_PERFECT_LEVEL", 1);
    set("OPTIONS/DIFFICULTY_LEVEL", 1);
    gHumans[0] = 1;
    gHumans[1] = 0;
    AI::DIFFICULTY_setBlend(0, 0.5f);
    EXPECT_EQ(AI::DIFFICULTY_getValue(0, 0), 40);
    EXPECT_EQ(AI::DIFFICULTY_getProfileValue(0), 10);
    gHumans[1] = 1;
    EXPECT_EQ(AI::DIFFICULTY_getValue(0, 0), 65);
    EXPECT_EQ(AI::DIFFICULTY_getProfileValue(0), 60);
}

TEST_F(DifficultyTest, SetPlayAccuracyByLead) {
    load("[CPUPR]\nCPU_SETPLAY_ACCURACY = 80\n");
    set("OPTIONS/DIFFICULTY_LEVEL", 2);
    struct Case {
        int own, other;
        float expected;
    } cases[] = {
        {0, 0, 0.6f}, {1, 0, 0.4f}, {2, 0, 0.24f}, {3, 0, 0.2f}, {7, 0, 0.2f}, {0, 1, 0.8f},
    };
    for (const Case& c : cases) {
        AI::STATS_get().goals[0] = c.own;
        AI::STATS_get().goals[1] = c.other;
        EXPECT_NEAR(AI::DIFFICULTY_getSetPlayAccuracy(0), c.expected, 1e-6f) << c.own << c.other;
    }
    load("[CPUPR]\nCPU_SETPLAY_ACCURACY = 200\n");
    AI::STATS_get().goals[0] = AI::STATS_get().goals[1] = 0;
    EXPECT_FLOAT_EQ(AI::DIFFICULTY_getSetPlayAccuracy(1), 0.9f);
}

TEST_F(DifficultyTest, GoalAllowance) {
    struct Case {
        int allowance;
        int goals;
        bool exceeded;
    } cases[] = {
        {0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 2, true}, {2, 3, false}, {2, 4, true},
    };
    for (const Case& c : cases) {
        AI::STATS_reset();
        AI::DIFFICULTY_get().goalAllowance = c.allowance;
        for (int g = 0; g < c.goals; ++g)
            AI::STATS_recordGoal(0, idOf(0, 9), false, false, g);
        AI::MATCH_state().practiceMode = 0;
        EXPECT_EQ(AI::DIFFICULTY_isGoalAllowanceExceeded(), c.exceeded) << c.allowance << c.goals;
        AI::MATCH_state().practiceMode = 1;
        EXPECT_FALSE(AI::DIFFICULTY_isGoalAllowanceExceeded());
    }
    // Unused: allowance 2, beyond 60% of the match and at most two goals; a period of length 0
    // counts as late once any time is played.
    AI::STATS_reset();
    AI::DIFFICULTY_get().goalAllowance = 2;
    AI::MatchState& ms = AI::MATCH_state();
    ms.periodLength = 100;
    ms.gameSeconds = 120;
    EXPECT_FALSE(AI::DIFFICULTY_isGoalAllowanceUnused());
    ms.gameSeconds = 121;
    EXPECT_TRUE(AI::DIFFICULTY_isGoalAllowanceUnused());
    ms.periodLength = 0;
    EXPECT_TRUE(AI::DIFFICULTY_isGoalAllowanceUnused());
    for (int g = 0; g < 3; ++g)
        AI::STATS_recordGoal(1, idOf(1, 9), false, false, g);
    EXPECT_FALSE(AI::DIFFICULTY_isGoalAllowanceUnused());
    // The draw: 20 of 101 give 2, 20 give 0, the rest 1; it comes from the game generator.
    GAMERAND_seed(77);
    AI::DIFFICULTY_drawGoalAllowance();
    const int first = AI::DIFFICULTY_get().goalAllowance;
    GAMERAND_seed(77);
    const uint32_t r = GAMERAND_range(0, 100);
    EXPECT_EQ(first, r < 20 ? 2 : (r < 40 ? 0 : 1));
}

// The pass assist is decided once per flight that carries a pass record of that flight.
TEST_F(DifficultyTest, PassAssistOncePerFlight) {
    load("[CPUPR]\nCPU_INTERCEPT_SKILL = 3\nHUMAN_INTERCEPT_SKILL = 1\n");
    set("OPTIONS/DIFFICULTY_LEVEL", 2);
    static int32_t recordSerial;
    static std::vector<int> applied;
    applied.clear();
    static const AI::DifficultyHooks hooks = {
        [](int32_t* serial, AI::MatchPlayer** receiver, int* kind) {
            *serial = recordSerial;
            *receiver = man(1, 9);
            *kind = 1;
            return true;
        },
        nullptr,
        [](int level) { applied.push_back(level); },
    };
    AI::DIFFICULTY_setHooks(&hooks);
    AI::BallState& ball = AI::BALL_get();
    ball.lastKicker = man(1, 5);
    ball.flightSerial = 7;
    ball.passBookkeeping[0] = 0;
    gHumans[0] = 1;   // side 0 human (skill 1), side 1 CPU (skill 3): S = 2 for the receiver
    recordSerial = 6; // a record of an earlier flight: nothing, examined again later
    AI::DIFFICULTY_updatePassAssist();
    EXPECT_TRUE(applied.empty());
    recordSerial = 7;
    struct Case {
        int goals0, goals1;
        int level;
    } cases[] = {{0, 0, 2}, {1, 0, 3}, {0, 1, 1}};
    for (const Case& c : cases) {
        ball.passBookkeeping[0] = 0;
        applied.clear();
        AI::STATS_get().goals[0] = c.goals0;
        AI::STATS_get().goals[1] = c.goals1;
        AI::DIFFICULTY_updatePassAssist();
        AI::DIFFICULTY_updatePassAssist(); // same flight: once
        ASSERT_EQ(applied.size(), 1u) << c.goals0 << c.goals1;
        EXPECT_EQ(applied[0], c.level) << c.goals0 << c.goals1;
        EXPECT_EQ(AI::DIFFICULTY_lastPassAssistLevel(), c.level) << c.goals0 << c.goals1;
    }
    AI::DIFFICULTY_setHooks(nullptr);
}

} // namespace
