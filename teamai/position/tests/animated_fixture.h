// The placed match of PositionTest with an animation controller for every player, on the bank the
// default animation catalogue makes, so that what a player's controller plays can be checked.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_services.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "platform/mem/mem.h"
#include "players/player_bodies.h"
#include "players/player_locomotion.h"
#include "system/game_allocator.h"
#include "teamai/position/tests/position_fixture.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace position_test {

class AnimatedPositionTest : public PositionTest {
  protected:
    void SetUp() override {
        PositionTest::SetUp();
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        AI::PLAYER_createAnimControllers();
        ASSERT_NE(AI::PLAYER_animController(player(0, 7)), nullptr);
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        AI::ANIM_shutdownForMatch();
        PositionTest::TearDown();
        // Leave no memory classes behind: a later fixture that resets them would free what
        // the database it opened still holds.
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
    // His controller runs on in the ordinary running move group.
    void runInPhaseGroup(AI::MatchPlayer* p) {
        AI::PLAYER_switchMoveGroup(p, AI::PLAYER_moveGroups().phase);
        ASSERT_EQ(AI::PLAYER_currentMoveGroup(p), AI::PLAYER_moveGroups().phase);
    }
};

} // namespace position_test
