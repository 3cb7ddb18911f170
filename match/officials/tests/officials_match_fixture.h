// A headless match on the default animation catalogue with the officials shown: the match engine
// started with the catalogue's bank handed over, its procedural source animations, and the ball
// put in play after the kick-off set-up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/control/player_controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/motion/motion_source.h"
#include "flow/match_control.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/match_state.h"
#include "match/officials/linesmen.h"
#include "match/officials/official_body.h"
#include "match/officials/referee_figure.h"
#include "match/pitch.h"
#include "matchrun/match_step.h"
#include "platform/mem/mem.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "teamai/team_services.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace officials_test {

class OfficialsMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!System::TufaMemory::IsStarted()) {
            ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
            ownMemory_ = true;
        }
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetInt("OPTIONS/HALF_LENGTH", 4);
        SettingsDatabase::Instance().SetInt("FEATURE_INGAME_REFEREE_ENABLED", 1);
        SettingsDatabase::Instance().SetInt("FEATURE_INGAME_LINESMEN_ENABLED", 1);
        MatchEventBus::Clear();
        BE_resetMatchControl();
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::CONTROL_resetAll();
        AI::REGION_resetCounts();
        AI::FIGURES_installHooks();
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue_.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::MATCH_init(nullptr, nullptr, nullptr, 0, 0, 0, block, bytes.size());
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        started_ = true;
    }
    void TearDown() override {
        AI::MATCH_setStepHooks(nullptr, nullptr, nullptr);
        if (started_) {
            Animation::SetMotionLibrary(nullptr);
            AI::MATCH_shutdown();
        }
        MatchEventBus::Clear();
        AI::AICMD_freeFrameBuffer();
        // The match start loaded ball tables of its own tuning; later tests build theirs.
        AI::BALL_resetTables();
        AI::FIELD_reset();
        SettingsDatabase::Instance().ResetForTests();
        if (ownMemory_) {
            System::TufaMemory::Shutdown();
            MEM_reset();
        }
    }
    // The match set up and its first period started; the linesmen placed for the kick-off and
    // play under way (as the restart taker's event 0 leaves it).
    void StartInPlay() {
        uint32_t seed = 5;
        AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
        AI::MATCH_setup();
        AI::LINESMEN_subscribeEvents();
        AI::MATCH_startPeriod();
        AI::LINESMEN_placeForRestart();
        MatchEventBus::Fire(0);
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
    bool started_ = false;
    bool ownMemory_ = false;
};

} // namespace officials_test
