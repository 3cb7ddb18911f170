// The story's unlockable rewards: the list built from the front-end database and the stored
// flags, the evaluation against story points, and the keys of play modes and balls.
#include <gtest/gtest.h>

#include <string>

#include "career/story/story_unlocks.h"
#include "career/story/tests/story_world.h"
#include "system/settings_database.h"

namespace story_unlocks_test {

// The tests write small reward and kit pack tables, store flags in the settings database, build an
// UnlockList from both and compare its items and the resulting keys. Flags and tables have to be
// in place before UNLOCK_init, which reads them while it builds the list. evaluate() then turns
// story points into stored flags, and a rebuilt list picks those up again. The play mode and ball
// tests need no list: they call the key functions directly and watch the settings that the two
// kinds of reward share.
SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}
// With the default fallback, -1 means that nothing has written the key, which is how the tests
// show that a reward was left alone.
int key(const std::string& k, int fallback = -1) {
    return settings().GetIntDefault(k.c_str(), fallback);
}

// Ends after the field line, so that rows can be appended directly. A test row follows this column
// order: "1 200 14001 14101 0 3 0 0 0" is reward 1 at 200 points with ball type 3.
const char* const kHeader =
    "table unlockables\n"
    "fields id points:0..1000000 titlestringid:0..1048575 descriptionstringid:0..1048575 "
    "aitype:0..15 balltype:0..15 kitpackid:0..255 createplayer:0..255 stadium:0..255\n";
// Pack 4 covers the teams 7, 8 and 9. Team 11 belongs to pack 5 and shows whether a foreign pack
// is applied by mistake.
const char* const kKitPacks = "table kitpacks\n"
                              "fields id kitpackid:0..255 teamid:0..1048575\n"
                              "0 4 7\n1 4 8\n2 4 9\n3 5 11\n";

class StoryUnlocks : public story_test::StoryWorld {
  protected:
    // The rows must end with a line break, because the kit pack table is joined straight on to
    // them.
    void loadRewards(const std::string& rows) {
        writeMeta(std::string(kHeader) + rows + kKitPacks);
        load();
    }
};

// One reward of each kind, all locked until their points are reached.
const char* const kEachKind = "0 100 14000 14100 1 0 0 0 0\n"  // play mode: beach ball
                              "1 200 14001 14101 0 3 0 0 0\n"  // ball 53
                              "2 300 14003 14103 0 0 4 0 0\n"  // kit pack of three teams
                              "3 400 14004 14104 0 0 0 10 0\n" // created players
                              "4 500 14006 14106 0 0 0 0 19\n" // stadium 19
                              "5 600 14005 14105 0 0 0 0 0\n"; // nothing

TEST_F(StoryUnlocks, ALockedRewardHasNoKindButAStadiumWhichStaysLocked) {
    // Keys that claimed the stadium open are overruled while its reward is locked.
    settings().SetInt("UNLOCK/STAD19", 1);
    settings().SetInt("UNLOCK/LOCKED_STAD19", 0);
    loadRewards(kEachKind);
    const UnlockList& list = *UNLOCK_init();
    ASSERT_EQ(list.count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(list.item(i).unlocked) << i;
        EXPECT_EQ(list.item(i).kind, i == 4 ? UNLOCK_KIND_STADIUM : UNLOCK_KIND_NONE) << i;
    }
    // The columns are kept even while the kind is NONE. The ball here is the type from the table,
    // 3, and not the ball id 53.
    EXPECT_EQ(list.item(0).playMode, 1);
    EXPECT_EQ(list.item(1).ball, 3);
    EXPECT_EQ(list.item(2).points, 300);
    EXPECT_EQ(key("UNLOCK/STAD19"), 0);
    EXPECT_EQ(key("UNLOCK/LOCKED_STAD19"), 1);
    EXPECT_EQ(key("UNLOCK/KIT7"), -1) << "a locked kit pack applies nothing";
    EXPECT_TRUE(list.hasLockedItem());
}

TEST_F(StoryUnlocks, UnlockedRewardsTakeTheirKindAndEffectWhenTheListIsRebuilt) {
    // Stored flags alone unlock the rewards here; evaluate() is never called in this test.
    for (int i = 0; i < 6; ++i)
        settings().SetInt(("UNLOCK/UNLOCKABLE_TYPE_" + std::to_string(i)).c_str(), 1);
    settings().SetInt("TEMPUNLOCK/NEW_UNLOCK_3", 1);
    loadRewards(kEachKind);
    const UnlockList& list = *UNLOCK_init();
    const int kinds[] = {UNLOCK_KIND_PLAY_MODE,     UNLOCK_KIND_BALL,    UNLOCK_KIND_KIT_PACK,
                         UNLOCK_KIND_CREATE_PLAYER, UNLOCK_KIND_STADIUM, UNLOCK_KIND_NONE};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(list.item(i).unlocked) << i;
        // Reward 5 is unlocked as well, but its reward columns are all 0, so its kind stays NONE.
        EXPECT_EQ(list.item(i).kind, kinds[i]) << i;
        EXPECT_EQ(list.item(i).isNew, i == 3 ? 1 : 0) << i;
    }
    // The kit pack's three rows, and no team of another pack.
    EXPECT_EQ(key("UNLOCK/KIT7"), 1);
    EXPECT_EQ(key("UNLOCK/KIT8"), 1);
    EXPECT_EQ(key("UNLOCK/KIT9"), 1);
    EXPECT_EQ(key("UNLOCK/KIT11"), -1);
    // This key holds the number from the createplayer column, not a yes or no.
    EXPECT_EQ(key("UNLOCK/CREATE_PLAYER"), 10);
    EXPECT_EQ(key("UNLOCK/STAD19"), 1);
    EXPECT_EQ(key("UNLOCK/LOCKED_STAD19"), 0);
    EXPECT_FALSE(list.hasLockedItem());
}

TEST_F(StoryUnlocks, ATableOfThirtyOneRowsGivesThirtyItems) {
    std::string rows;
    for (int i = 0; i < 31; ++i)
        rows += std::to_string(i) + " " + std::to_string(10 * i) + " 14000 14100 0 0 0 0 0\n";
    loadRewards(rows);
    UnlockList list;
    UNLOCK_init(&list);
    EXPECT_EQ(list.count(), UNLOCK_MAX_ITEMS);
    EXPECT_EQ(list.item(29).points, 290);
    // Evaluating everything writes the flags of the thirty items only.
    list.evaluate(1000);
    // Row 30 would need 300 points, well under the 1000 given, so only the limit on the number of
    // items keeps its flag unwritten.
    EXPECT_EQ(key("UNLOCK/UNLOCKABLE_TYPE_29"), 1);
    EXPECT_EQ(key("UNLOCK/UNLOCKABLE_TYPE_30"), -1);
}

TEST_F(StoryUnlocks, AThresholdReachedMarksTheRewardNewOnlyOnceAndNothingIsTakenAway) {
    // These points are added to the ones passed to evaluate(), so every step below counts 50 more
    // than it states.
    settings().SetInt("UNLOCK/WON_SEASON_POINTS", 50);
    loadRewards(kEachKind);
    UnlockList& list = *UNLOCK_init();
    struct Step {
        int points;
        unsigned char unlocked[3], isNew[3];
    };
    // Items 0-2 need 100, 200, 300 points; 50 come from won seasons.
    const Step steps[] = {
        {40, {0, 0, 0}, {0, 0, 0}},
        {60, {1, 0, 0}, {1, 0, 0}},  // 60 + 50 reaches item 0
        {160, {1, 1, 0}, {0, 1, 0}}, // item 0 not new again
        {170, {1, 1, 0}, {0, 0, 0}},
        {0, {1, 1, 0}, {0, 0, 0}}, // below every threshold: the stored flags hold
    };
    for (const Step& s : steps) {
        // Each call also clears the new marks of the step before, as item 0 shows at 160.
        list.evaluate(s.points);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list.item(i).unlocked, s.unlocked[i]) << s.points << " item " << i;
            EXPECT_EQ(list.item(i).isNew, s.isNew[i]) << s.points << " item " << i;
            EXPECT_EQ(key("UNLOCK/UNLOCKABLE_TYPE_" + std::to_string(i)), s.unlocked[i]);
            EXPECT_EQ(key("TEMPUNLOCK/NEW_UNLOCK_" + std::to_string(i)), s.isNew[i]);
        }
    }
    // A rebuild reads the same flags back, and with them the reward's kind.
    UnlockList again;
    // A separate list has nothing but the stored flags to go by. The first list was built while
    // item 1 was still locked.
    UNLOCK_init(&again);
    EXPECT_EQ(again.item(1).unlocked, 1);
    EXPECT_EQ(again.item(1).kind, UNLOCK_KIND_BALL);
    UnlockEntry entry;
    ASSERT_TRUE(again.getEntry(1, &entry));
    // The text behind title string 14001 of row 1.
    EXPECT_STREQ(entry.title.c_str(), "Golden ball");
    EXPECT_EQ(entry.points, 200);
    // Index 6 is one past the last of the six rewards.
    EXPECT_FALSE(again.getEntry(6, &entry));
}

TEST_F(StoryUnlocks, EachPlayModeSetsItsOwnKey) {
    // Types 0, 6 and 9 share the NO_UNLOCK key.
    const struct {
        int aiType;
        const char* key;
    } cases[] = {
        {1, "AI_UNLOCK/BEACH_BALL"},      {2, "AI_UNLOCK/NO_REF"},
        {3, "AI_UNLOCK/INVISIBLE_WALLS"}, {4, "FPS_VIEW/FPS_MODE"},
        {5, "AI_UNLOCK/CONCRETE_PITCH"},  {6, "AI_UNLOCK/NO_UNLOCK"},
        {7, "AI_UNLOCK/TURBO_MODE"},      {8, "USE_FUNNY_SOUNDS_UNLOCKABLE"},
        {9, "AI_UNLOCK/NO_UNLOCK"},       {11, "AI_UNLOCK/SEVEN_ON_SEVEN"},
        {0, "AI_UNLOCK/NO_UNLOCK"},
    };
    for (const auto& c : cases) {
        // A value that neither call writes, so both the 1 and the 0 below must come from
        // UNLOCK_applyPlayMode.
        settings().SetInt(c.key, -5);
        EXPECT_STREQ(UNLOCK_playModeKey(c.aiType), c.key) << c.aiType;
        UNLOCK_applyPlayMode(c.aiType, 1);
        EXPECT_EQ(key(c.key), 1) << c.aiType;
        UNLOCK_applyPlayMode(c.aiType, 0);
        EXPECT_EQ(key(c.key), 0) << c.aiType;
    }
}

TEST_F(StoryUnlocks, EachBallTypeGivesItsBallId) {
    // Types 1 to 7 give 50 plus the type, but the rest follow no such rule, so each is listed.
    // Type 0 gives the same id as type 13.
    const int ids[][2] = {{1, 51}, {2, 52}, {3, 53},  {4, 54}, {5, 55},  {6, 56}, {7, 57},
                          {8, 17}, {9, 58}, {10, 12}, {11, 8}, {12, 16}, {13, 9}, {0, 9}};
    for (const auto& c : ids)
        EXPECT_EQ(UNLOCK_ballId(c[0]), c[1]) << c[0];
}

TEST_F(StoryUnlocks, TheBeachBallAndTheSpecialBallsShareTheBallKeys) {
    // One pair of keys holds the ball in use, and 50 is the beach ball's id. Switching the beach
    // ball on takes the pair only when no ball is in use, while a special ball switched on takes
    // it in any case. Switching off clears the in-use flag only if the ball in use is the one
    // switched off, and the id stays behind: 1 and 50 become 0 and 50.
    const struct {
        const char* what;
        int inUse, id;    // the ball in use before
        int aiType, ball; // the change: a play mode or a ball
        int on;
        int inUseAfter, idAfter;
    } cases[] = {
        {"beach ball on, no ball in use", 0, 0, 1, 0, 1, 1, 50},
        {"beach ball on, ball 53 in use stays", 1, 53, 1, 0, 1, 1, 53},
        {"beach ball off takes the beach ball away", 1, 50, 1, 0, 0, 0, 50},
        {"beach ball off leaves ball 53", 1, 53, 1, 0, 0, 1, 53},
        {"beach ball off with no ball", 0, 0, 1, 0, 0, 0, 0},
        {"ball 3 on", 0, 0, 0, 3, 1, 1, 53},
        {"ball 3 off when it is in use", 1, 53, 0, 3, 0, 0, 53},
        {"ball 3 off while ball 51 is in use", 1, 51, 0, 3, 0, 1, 51},
    };
    for (const auto& c : cases) {
        settings().SetInt("AI_UNLOCK/BEACH_BALL", -5);
        settings().SetInt("BALL_UNLOCK/IS_BALL_UNLOCKED", c.inUse);
        settings().SetInt("BALL_UNLOCK/UNLOCKED_BALL_ID", c.id);
        if (c.aiType) UNLOCK_applyPlayMode(c.aiType, c.on);
        if (c.ball) UNLOCK_applyBall(c.ball, c.on);
        EXPECT_EQ(key("BALL_UNLOCK/IS_BALL_UNLOCKED"), c.inUseAfter) << c.what;
        EXPECT_EQ(key("BALL_UNLOCK/UNLOCKED_BALL_ID"), c.idAfter) << c.what;
        // The beach ball's own key follows the switch even when another ball keeps its place.
        if (c.aiType) {
            EXPECT_EQ(key("AI_UNLOCK/BEACH_BALL"), c.on) << c.what;
        }
    }
}

TEST_F(StoryUnlocks, SelectingAndClearingRewardsForAMatch) {
    loadRewards(kEachKind);
    UnlockList& list = *UNLOCK_init();
    list.select(0, 1); // the beach ball
    list.select(1, 1); // then ball 53 replaces it as the ball in use
    // Any other value than 1 leaves the reward unselected.
    list.select(2, 5); // only 1 selects
    EXPECT_TRUE(UNLOCK_isSelected(0));
    EXPECT_TRUE(UNLOCK_isSelected(1));
    EXPECT_FALSE(UNLOCK_isSelected(2));
    EXPECT_EQ(key("AI_UNLOCK/BEACH_BALL"), 1);
    EXPECT_EQ(key("BALL_UNLOCK/UNLOCKED_BALL_ID"), 53);
    {
        // The capture lasts for this block only and takes up the message about the index that the
        // list does not have.
        story_test::StderrCapture err;
        list.select(30, 1);
        EXPECT_NE(err.text().find("no reward 30"), std::string::npos);
    }
    EXPECT_EQ(key("TEMPUNLOCK/UNLOCK_SELECTED_30"), -1);
    // The result counts the rewards gone through, all six, and not the two that were selected.
    EXPECT_EQ(UNLOCK_clearSelections(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(key("TEMPUNLOCK/UNLOCK_SELECTED_" + std::to_string(i)), 0) << i;
    // Clearing undoes the effects too: the play mode's key goes to 0 and ball 53 is no longer in
    // use.
    EXPECT_EQ(key("AI_UNLOCK/BEACH_BALL"), 0);
    EXPECT_EQ(key("BALL_UNLOCK/IS_BALL_UNLOCKED"), 0);
}

TEST_F(StoryUnlocks, TheDefaultDataSetHasRewardsOfEveryKind) {
    load();
    UnlockList list;
    UNLOCK_init(&list);
    ASSERT_GT(list.count(), 5);
    // 1000000 is the highest value that the points column in the header above accepts.
    list.evaluate(1000000);
    // Built again because a reward takes its kind when the list is built, and the first build came
    // before the flags were stored.
    UNLOCK_init(&list);
    bool kinds[6] = {};
    for (int i = 0; i < list.count(); ++i) {
        kinds[list.item(i).kind] = true;
        UnlockEntry e;
        ASSERT_TRUE(list.getEntry(i, &e));
        EXPECT_GT(e.title.Length(), 0) << i;
        EXPECT_GT(e.description.Length(), 0) << i;
    }
    // Runs over the kind constants as consecutive numbers. A kind added after the stadium would
    // need a new upper bound here and perhaps a larger array. NONE is not asked for.
    for (int k = UNLOCK_KIND_PLAY_MODE; k <= UNLOCK_KIND_STADIUM; ++k)
        EXPECT_TRUE(kinds[k]) << k;
}

} // namespace story_unlocks_test
