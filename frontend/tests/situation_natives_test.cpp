// The situation set-up natives, called through the protocol: the keys each writes and the time
// already played that the half and the minutes left give.
#include "frontend/native_table.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both tests write into the one process-wide settings database, so it is emptied before and after
// each: a key left by one test could otherwise satisfy the checks of the next.
class SituationNatives : public HeapCheckedTest {
  protected:
    void SetUp() override {
        HeapCheckedTest::SetUp();
        db().ResetForTests();
    }
    void TearDown() override {
        db().ResetForTests();
        HeapCheckedTest::TearDown();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    // The reply's text is copied into a std::string within the same expression, so it stays valid
    // after whatever callNative returned is gone.
    static std::string Call(const std::string& text) {
        return GUI::callNative(text.c_str()).c_str();
    }
};

TEST_F(SituationNatives, TheTimeAlreadyPlayedComesFromTheHalfAndTheMinutesPlayedInIt) {
    // Remaining is 45 less the minutes played. The time already played is an end minute less the
    // remaining: 45-15=30, 90-15=75, 105-35=70 and 120-5=115 for halves 0 to 3. Halves 4 and -1
    // lie outside that range and give 0.
    const struct {
        int half, played, remaining, already;
    } cases[] = {{0, 30, 15, 30}, {1, 30, 15, 75}, {2, 10, 35, 70},
                 {3, 40, 5, 115}, {4, 30, 15, 0},  {-1, 30, 15, 0}};
    for (const auto& c : cases) {
        Call("GuiSituationSetStartingHalf?half=" + std::to_string(c.half));
        Call("GuiSituationSetTimeRemainingInHalf?played=" + std::to_string(c.played));
        EXPECT_EQ(db().GetInt("SITUATION/TIME_REMAINING_IN_HALF"), c.remaining) << c.half;
        EXPECT_EQ(Call("GuiSituationGetTimeAlreadyPlayed"), std::to_string(c.already)) << c.half;
    }
}

TEST_F(SituationNatives, EachSetterWritesItsKeys) {
    // The score request stands twice because one call writes two keys; the unequal 2 and 1 would
    // show the sides swapped.
    const struct {
        const char* request;
        const char* key;
        int value;
    } cases[] = {
        {"GuiSituationSetScore?h=2&a=1", "SITUATION/HOME_SCORE", 2},
        {"GuiSituationSetScore?h=2&a=1", "SITUATION/AWAY_SCORE", 1},
        {"GuiSituationSetPossession?v=1", "SITUATION/POSSESSION", 1},
        {"GuiSituationSetBallPosition?v=3", "SITUATION/BALL_POSITION", 3},
        {"GuiSituationSetSide?v=1", "SITUATION/SIDE", 1},
        {"GuiSituationSetStartPoint?v=4", "SITUATION/START_POINT", 4},
        {"GuiSituationSetETFormat?v=2", "SITUATION/EXTRA_TIME_FORMAT", 2},
        {"GuiSituationSetNumCards?v=3", "SITUATION/NUM_CARDS", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.request), "") << c.request;
        EXPECT_EQ(db().GetInt(c.key), c.value) << c.request;
    }
}

TEST_F(SituationNatives, AGoalWritesItsFiveKeysAndACardItsSixAndTheSubstitutionSwitch) {
    // Both keys start non-zero, so the zeros expected below must come from the two calls and not
    // from an untouched key.
    db().SetInt("DO_CPU_SUB", 1);
    db().SetInt("SITUATION/GOAL2_PLAYERDBID", 77);
    Call("GuiSetSituationGoal?n=2&team=1&pos=9&skill=80&time=33");
    Call("GuiSituationSetCard?n=0&colour=1&team=0&pos=4&skill=60&time=12");
    const std::pair<const char*, int> keys[] = {
        {"SITUATION/GOAL2_TEAM", 1},       {"SITUATION/GOAL2_POSITION", 9},
        {"SITUATION/GOAL2_SKILL", 80},     {"SITUATION/GOAL2_TIME", 33},
        {"SITUATION/GOAL2_PLAYERDBID", 0}, {"SITUATION/CARD0_TEAM", 0},
        {"SITUATION/CARD0_COLOR", 1},      {"SITUATION/CARD0_POSITION", 4},
        {"SITUATION/CARD0_SKILL", 60},     {"SITUATION/CARD0_TIME", 12},
        {"SITUATION/CARD0_PLAYERDBID", 0}, {"DO_CPU_SUB", 0},
    };
    for (const auto& [key, value] : keys) {
        // Several expected values are 0, so existence is checked apart from the value.
        EXPECT_TRUE(db().Exists(key)) << key;
        EXPECT_EQ(db().GetInt(key), value) << key;
    }
    // The wildcard count catches a sixth goal key that the list above would not notice.
    int goalKeys = 0;
    SettingsDatabase::KeyIterator goal("SITUATION/GOAL2_*");
    while (goal.Next())
        ++goalKeys;
    EXPECT_EQ(goalKeys, 5);
}

} // namespace
