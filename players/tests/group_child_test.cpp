// The clip a plain contact group plays: the child nearest the wanted direction, special children
// kept back unless asked for, and the child's variant that fits the running stride.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/transition_hooks.h"
#include "players/contact/contact_choice.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

// Four children: left, a special one (column 4, flag 0x100) just right of ahead, a plain one
// of another column with the same flag, and right. LEFT_R has an other-foot variant LEFT_L.
const char* kGroupChildBank = R"(motion AAAAAA length 30 speed 0 turn 0
movegroup G
clip LEFT_R length 20 speed 0 turn 0
  contact 8 0 20 0
  tag 21 f32 -0.2
  info group G speed 0 phase 0 direction 0
clip LEFT_L length 20 speed 0 turn 0
  chain LEFT_R
  contact 8 0 20 0
  tag 21 f32 -0.2
  info group G speed 0 phase 0.2 direction 0
clip SPECIAL column 4 flags 0x100 length 20 speed 0 turn 0
  contact 8 0 20 0
  tag 21 f32 0.05
clip FLAGGED column 5 flags 0x100 length 20 speed 0 turn 0
  contact 8 0 20 0
  tag 21 f32 0.3
clip RIGHT length 20 speed 0 turn 0
  contact 8 0 20 0
  tag 21 f32 0.12
group TOUCHES column 3
  member LEFT_R
  member SPECIAL
  member FLAGGED
  member RIGHT
)";

class GroupChildPick : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::parseAnimCatalogue(kGroupChildBank, &catalogue, &error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
        // Every variant of a chain plays the same touch on the other foot.
        static const Animation::TransitionTableHooks hooks = {
            .create = [](Animation::SequenceBank*) -> Animation::TransitionTable* {
                return nullptr;
            },
            .count = [](const Animation::TransitionTable*) { return 0; },
            .entry = [](const Animation::TransitionTable*,
                        int) { return Animation::TransitionClipView{}; },
            .destroy = [](Animation::TransitionTable*) {},
            .isEquivalentVariant = [](const Animation::Sequence*,
                                      const Animation::Sequence*) { return true; },
        };
        saved_ = Animation::ANIM_transitionTableHooks();
        Animation::ANIM_setTransitionTableHooks(&hooks);
    }
    void TearDown() override {
        // The program's own hooks are installed for the whole test run: put them back.
        Animation::ANIM_setTransitionTableHooks(&saved_);
        bank_.Destroy();
        Animation::SequenceBankList::Reset();
    }
    std::string Pick(float relative, float phase, bool firstSpecial) {
        const Animation::ClipSequence* c =
            AI::CONTACT_pickGroupChild(bank_.FindByName("TOUCHES"), relative, phase, firstSpecial);
        return c ? c->Name() : "(none)";
    }
    Animation::SequenceBank bank_;
    Animation::TransitionTableHooks saved_{};
};

TEST_F(GroupChildPick, NearestChildSpecialsAndStride) {
    struct Case {
        float relative, phase;
        bool firstSpecial;
        const char* expected;
    } cases[] = {
        // Nearest the wanted direction; the special child is never picked by its direction,
        // and the flag of another column makes nothing special.
        {0.06f, 0.0f, false, "RIGHT"},
        {0.29f, 0.0f, false, "FLAGGED"},
        {-0.35f, 0.0f, false, "LEFT_R"},
        // Asked for, the special child comes at once, whatever the direction.
        {-0.2f, 0.0f, true, "SPECIAL"},
        {0.3f, 0.0f, true, "SPECIAL"},
        // The stride picks the foot: the variant whose phase continues it.
        {-0.2f, 0.19f, false, "LEFT_L"},
        {-0.2f, 0.02f, false, "LEFT_R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pick(c.relative, c.phase, c.firstSpecial), c.expected)
            << c.relative << " " << c.phase << " " << c.firstSpecial;
    // Not a plain group: nothing to play.
    EXPECT_EQ(AI::CONTACT_pickGroupChild(bank_.FindByName("RIGHT"), 0.0f, 0.0f, false), nullptr);
    EXPECT_EQ(AI::CONTACT_pickGroupChild(nullptr, 0.0f, 0.0f, false), nullptr);
}

} // namespace
