// The injury a career match leaves: the type and length drawn for its severity, the situation's
// scripted lengths, and settings whose range is empty.
#include "career/injury_record.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

namespace injury_record_test {

class InjuryRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { db().ResetForTests(); }
    void TearDown() override { db().ResetForTests(); }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
};

// Over many draws each severity keeps to its types and its days (the maximum itself never
// drawn), and reaches both ends of them; an unknown severity counts as severe.
TEST_F(InjuryRecordTest, EachSeverityDrawsItsTypesAndDays) {
    const struct {
        int severity, firstType, lastType, shortest, longest;
    } cases[] = {{0, 0, 7, 7, 13}, {1, 18, 25, 21, 41}, {2, 38, 41, 65, 124}, {7, 38, 41, 65, 124}};
    for (const auto& c : cases) {
        RAND_seed(1234u + uint32_t(c.severity));
        std::set<int> types;
        int low = INT_MAX, high = INT_MIN;
        for (int i = 0; i < 4000; ++i) {
            const InjuryRecord r(c.severity, 500);
            ASSERT_GE(r.injuryType, c.firstType) << c.severity;
            ASSERT_LE(r.injuryType, c.lastType) << c.severity;
            types.insert(r.injuryType);
            low = std::min(low, r.daysOut);
            high = std::max(high, r.daysOut);
        }
        EXPECT_EQ(int(types.size()), c.lastType - c.firstType + 1) << c.severity;
        EXPECT_EQ(low, c.shortest) << c.severity;
        EXPECT_EQ(high, c.longest) << c.severity;
    }
}

// A scripted length wins whatever the severity (the first entry naming the player), and is
// raised to a week.
TEST_F(InjuryRecordTest, TheSituationsScriptedLengthIsUsed) {
    db().SetInt("SITUATION/NUM_FUTURE_INJURIES", 3);
    db().SetInt("SITUATION/FUTURE_INJURY0_PLAYER_ID", 41);
    db().SetInt("SITUATION/FUTURE_INJURY0_DURATION", 3);
    db().SetInt("SITUATION/FUTURE_INJURY1_PLAYER_ID", 42);
    db().SetInt("SITUATION/FUTURE_INJURY1_DURATION", 90);
    db().SetInt("SITUATION/FUTURE_INJURY2_PLAYER_ID", 42);
    db().SetInt("SITUATION/FUTURE_INJURY2_DURATION", 10);
    int entry = -1;
    EXPECT_TRUE(SITUATION_findFutureInjury(42, &entry));
    EXPECT_EQ(entry, 1);
    EXPECT_FALSE(SITUATION_findFutureInjury(43, &entry));
    EXPECT_EQ(InjuryRecord(2, 41).daysOut, 7);
    EXPECT_EQ(InjuryRecord(0, 42).daysOut, 90);
    EXPECT_EQ(InjuryRecord(0, 42).injuryType / 8, 0) << "the type still follows the severity";
    EXPECT_GE(InjuryRecord(0, 43).daysOut, 7);
    // An entry beyond the count is not searched.
    db().SetInt("SITUATION/NUM_FUTURE_INJURIES", 1);
    EXPECT_FALSE(SITUATION_findFutureInjury(42, &entry));
}

// A maximum not above the minimum leaves nothing to draw from: the minimum, not a fault.
TEST_F(InjuryRecordTest, AnEmptyOrReversedRangeGivesTheMinimum) {
    db().SetInt("CAREER/INJURY_MODERATE_MIN_DURATION", 30);
    db().SetInt("CAREER/INJURY_MODERATE_MAX_DURATION", 30);
    db().SetInt("CAREER/INJURY_SEVERE_MIN_DURATION", 90);
    db().SetInt("CAREER/INJURY_SEVERE_MAX_DURATION", 20);
    db().SetInt("CAREER/INJURY_MINOR_MIN_DURATION", 2);
    db().SetInt("CAREER/INJURY_MINOR_MAX_DURATION", 2);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(InjuryRecord(1, 9).daysOut, 30);
        EXPECT_EQ(InjuryRecord(2, 9).daysOut, 90);
        EXPECT_EQ(InjuryRecord(0, 9).daysOut, 7);
    }
}

} // namespace injury_record_test
