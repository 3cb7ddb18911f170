// The clip look-ups of the global animation bank: no bank answers null, only plain clips are
// handed out, and contact events are found by time and order.
#include <gtest/gtest.h>

#include "anim/anim_services.h"

namespace {

const AI::AnimEvent kEvents[] = {
    {27, 0.10f, 0.12f, 1}, {5, 0.20f, 0.30f, 2}, {27, 0.30f, 0.32f, 3}, {27, 0.50f, 0.52f, 4}};
const AI::AnimClip kClips[] = {{1, kEvents, 4}, {2, kEvents, 4}, {1, nullptr, 0}};
const AI::AnimBank kBank = {kClips, 3};

class AnimServicesTest : public ::testing::Test {
  protected:
    void TearDown() override { AI::ANIM_setBank(nullptr); }
};

TEST_F(AnimServicesTest, ClipsByIndexNeedABankAndTypeOne) {
    EXPECT_EQ(AI::ANIM_getClipByIndex(0), nullptr);
    AI::ANIM_setBank(&kBank);
    EXPECT_EQ(AI::ANIM_getClipByIndex(0), &kClips[0]);
    EXPECT_EQ(AI::ANIM_getClipByIndex(1), nullptr); // type 2
    EXPECT_EQ(AI::ANIM_getClipByIndex(3), nullptr);
    EXPECT_EQ(AI::ANIM_getClipByIndex(-1), nullptr);
}

TEST_F(AnimServicesTest, FindEventCountsContactEventsFromTheTime) {
    struct Case {
        float time;
        int n;
        int value; // 0: none
    } cases[] = {{0.0f, 0, 1}, {0.0f, 1, 3}, {0.2f, 0, 3}, {0.3f, 0, 3},
                 {0.2f, 1, 4}, {0.2f, 2, 0}, {0.6f, 0, 0}, {0.0f, -1, 0}};
    for (const Case& c : cases) {
        const AI::AnimEvent* e = AI::ANIM_findEvent(&kClips[0], c.time, c.n);
        EXPECT_EQ(e ? e->value : 0, c.value) << c.time << " " << c.n;
    }
    EXPECT_EQ(AI::ANIM_findEvent(nullptr, 0.0f, 0), nullptr);
    EXPECT_EQ(AI::ANIM_findEvent(&kClips[2], 0.0f, 0), nullptr);
}

} // namespace
