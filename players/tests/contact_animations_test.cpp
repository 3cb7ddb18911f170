// The table of ball-contact animations loaded at match start-up: entries by name from the main
// bank, the trap sets' borrowed slots as copies of their own, names the bank lacks at the
// defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/anim_services.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "platform/mem/mem.h"
#include "players/contact_animations.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

const char* kText = R"(motion AAAAAA length 30 speed 0 turn 0
clip 0SP_VOLLEY_PASS_CP length 20 speed 0 turn 0
  contact 12 0 30 40
clip 2PLAYER_TRAP_BEHIND_LOSE length 20 speed 0 turn 0
  contact 5 0 20 10
clip 2PLAYER_TRAP_LEFT_LOSE length 20 speed 0 turn 0
)";

TEST(ContactAnimations, TableTakesItsEntriesByNameFromTheMainBank) {
    ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
    Tools::AnimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Tools::parseAnimCatalogue(kText, &catalogue, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
    void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
    std::memcpy(block, bytes.data(), bytes.size());
    AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
    ASSERT_NE(Animation::MainBank(), nullptr);

    AI::LoadContactAnimations();
    const AI::ContactAnimationTable& t = AI::CONTACT_table();
    EXPECT_EQ(AI::CONTACT_TABLE_ENTRIES, 71);
    EXPECT_EQ(sizeof t, 71 * sizeof(Animation::ContactRecord));

    const Animation::ContactRecord* volley = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    ASSERT_NE(volley, nullptr);
    EXPECT_EQ(volley->sequence, Animation::MainBank()->FindByName("0SP_VOLLEY_PASS_CP"));
    EXPECT_FLOAT_EQ(volley->maxBallHeight, 48.0f);
    EXPECT_EQ(AI::CONTACT_singleIndex("0SP_HEADER_FALL_GENERIC"), AI::CONTACT_SINGLES - 1);
    EXPECT_EQ(AI::CONTACT_single("NO_SUCH_ANIMATION"), nullptr);

    // There is no trap contest lost from the front: that slot is its own copy of the one behind.
    EXPECT_EQ(t.trapLost[0].sequence, t.trapLost[1].sequence);
    EXPECT_NE(&t.trapLost[0], &t.trapLost[1]);
    EXPECT_EQ(t.trapLost[0].contactTag->Frame(), 5);
    EXPECT_EQ(t.trapLost[2].kind, Animation::CONTACT_SINGLE_CLIP);

    // A name the bank lacks: zero but for the four defaults.
    const Animation::ContactRecord& missing = t.headerFall[2];
    EXPECT_EQ(missing.sequence, nullptr);
    EXPECT_EQ(missing.contactTag, nullptr);
    EXPECT_FLOAT_EQ(missing.maxBallHeight, 8.0f);
    EXPECT_FLOAT_EQ(missing.minBallHeight, -1.6f);
    EXPECT_FLOAT_EQ(missing.maxDirection, 23.0f / 360.0f);
    EXPECT_EQ(missing.motionSpeed, 0.0f);
    AI::ANIM_shutdownForMatch();
}

} // namespace
