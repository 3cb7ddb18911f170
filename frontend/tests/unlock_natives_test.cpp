// The rewards screen's natives over the default data set's rewards: the list with its newly
// unlocked item, and the selection of rewards for the coming matches.
#include <gtest/gtest.h>

#include <string>

#include "career/story/story_unlocks.h"
#include "frontend/native_table.h"
#include "frontend/tests/default_databases.h"
#include "system/settings_database.h"

namespace unlock_natives_test {

std::string call(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}
// A key that was never set reads as -1, which keeps it distinct from a stored 0.
int setting(const std::string& key) {
    return SettingsDatabase::Instance().GetIntDefault(key.c_str(), -1);
}
// Moves on one character after each match, so overlapping matches would count too.
size_t occurrences(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

class UnlockNatives : public frontend_test::WorldTest {};

// Reads the list twice: with nothing new the index appears once, as -1; after two rewards are
// marked as new it appears again for each, and the last one counts.
TEST_F(UnlockNatives, TheListReportsTheLastNewlyUnlockedRewardOrMinusOneOnce) {
    ASSERT_TRUE(started_);
    std::string reply = call("GuiGetUnlockablesList");
    const int n = UNLOCK_list().count();
    ASSERT_GT(n, 3);
    EXPECT_EQ(occurrences(reply, "newUnlockableIndex="), 1u) << reply;
    EXPECT_NE(reply.find("newUnlockableIndex=-1"), std::string::npos);
    EXPECT_NE(reply.find("numberOfUnlockables=" + std::to_string(n)), std::string::npos);
    EXPECT_NE(reply.find("title0=Beach ball"), std::string::npos) << reply;
    EXPECT_NE(reply.find("unlockableType0=0"), std::string::npos) << "locked: no kind";
    // Rewards 1 and 3 get a kind, which unlocks them, and a mark as newly unlocked. The gap shows
    // that the index is the reward's own and not a running number.
    for (int i : {1, 3}) {
        SettingsDatabase::Instance().SetInt(("UNLOCK/UNLOCKABLE_TYPE_" + std::to_string(i)).c_str(),
                                            1);
        SettingsDatabase::Instance().SetInt(("TEMPUNLOCK/NEW_UNLOCK_" + std::to_string(i)).c_str(),
                                            1);
    }
    reply = call("GuiGetUnlockablesList");
    EXPECT_EQ(occurrences(reply, "newUnlockableIndex="), 3u) << reply;
    const size_t last = reply.rfind("newUnlockableIndex=");
    // The key with its equals sign is 19 characters, so 21 take in the digit and the separator; 3
    // cannot be the start of a longer number.
    EXPECT_EQ(reply.substr(last, 21), "newUnlockableIndex=3&") << reply;
    EXPECT_NE(reply.find("unlocked1="), std::string::npos);
}

TEST_F(UnlockNatives, ActivatingSelectsEveryNonZeroItemAndClearsTheRest) {
    ASSERT_TRUE(started_);
    call("GuiGetUnlockablesList");
    call("GuiActivateUnlockables?list=1,0,7,x&count=4");
    // The 7 is stored as 1, and the x, which is no number, as 0.
    const int expected[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(setting("TEMPUNLOCK/UNLOCK_SELECTED_" + std::to_string(i)), expected[i]) << i;
    // The first reward is the beach ball: selecting it put the ball in use.
    EXPECT_EQ(setting("AI_UNLOCK/BEACH_BALL"), 1);
    EXPECT_EQ(setting("BALL_UNLOCK/UNLOCKED_BALL_ID"), 50);
    EXPECT_TRUE(call("GuiGetUnlockablesList").find("selected0=1") != std::string::npos);
    // The result counts all rewards in the list, not just the two that were selected.
    EXPECT_EQ(UNLOCK_clearSelections(), UNLOCK_list().count());
    EXPECT_EQ(setting("TEMPUNLOCK/UNLOCK_SELECTED_0"), 0);
    // Clearing the selection also takes the beach ball out of use.
    EXPECT_EQ(setting("AI_UNLOCK/BEACH_BALL"), 0);
}

} // namespace unlock_natives_test
