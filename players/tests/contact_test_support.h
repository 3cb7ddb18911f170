// What the ball-contact tests share: the default catalogue built into a bank of its own, and a
// pitch with the default tuning, ball and main bank for players who play the ball.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim_services.h"
#include "anim/bank/sequence_bank.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_tables.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "players/player_bodies.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace contact_test {

// The bank stream of the default catalogue.
inline std::vector<uint8_t> defaultBankBytes(Tools::AnimCatalogue* catalogue) {
    // This function returns a value, so it can't use ASSERT. A failed EXPECT is recorded and the
    // code runs on, which is why callers test the returned bytes for emptiness.
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt", catalogue,
                                         &error))
        << error;
    EXPECT_TRUE(Tools::buildAnimBank(catalogue->bank, &bytes, nullptr, &error)) << error;
    return bytes;
}

// The default catalogue in a bank of the test's own.
class DefaultBank : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
        Tools::AnimCatalogue catalogue;
        const std::vector<uint8_t> bytes = defaultBankBytes(&catalogue);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so this can meet a bank
        // that was never loaded.
        bank_.Destroy();
        Animation::SequenceBankList::Reset();
    }
    Animation::SequenceBank bank_;
};

// A file that can't be opened gives an empty string rather than an error; StartPitch turns that
// into a failure naming the file.
inline std::string readIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline const AI::BallWorldHooks& worldHooks() {
    // The entries are positional and must follow the field order of BallWorldHooks. The player
    // index is unique only while rosterIndex stays below 11: side 1 with roster 7 gives 18, but
    // side 0 with roster 11 would share 11 with side 1's roster 0. The position hook needs a
    // non-null player.
    static const AI::BallWorldHooks h = {
        [](const AI::MatchPlayer* p) { return p ? p->side : -1; },
        [](int team) { return team == 0 ? 1 : 0; },
        nullptr,
        nullptr,
        nullptr,
        [](const AI::MatchPlayer* p) -> int32_t { return p ? p->side * 11 + p->rosterIndex : -1; },
        [](const AI::MatchPlayer* p, Vector3* out) {
            *out = p->body.position;
            return true;
        },
        nullptr,
    };
    return h;
}

// The default tuning, a pitch and a ball in play, the main bank with its motions, and the
// people hooks the test hands in; the players' controllers are made last.
class Pitch : public ::testing::Test {
  protected:
    // Derived fixtures call this from their own SetUp once their players are in place. A failed
    // ASSERT leaves only this function, not the caller.
    void StartPitch(const AI::MatchPeopleHooks& hooks) {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        SettingsDatabase::Instance().ResetForTests();
        for (const char* name : {"ball.ini", "kick.ini", "players.ini"}) {
            const std::string text = readIni(name);
            ASSERT_FALSE(text.empty()) << name;
            SettingsDatabase::Instance().LoadText(text.c_str(), text.size(), "");
        }
        // Set after the ini files are loaded, so that the test's choice is the last one written.
        SettingsDatabase::Instance().SetInt("OPTIONS/WEATHER", 0);
        // The reset comes before the phase and step length, or it could undo them.
        AI::MATCH_resetState();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().stepTicks = 1;
        GAMERAND_reset();
        ASSERT_EQ(AI::FIELD_initFromSettings(), AI::FIELD_OK);
        AI::BALL_init();
        AI::BALL_setWorldHooks(&worldHooks());
        // Tables already made for weather 0 are kept. Otherwise the rebuild setting is raised just
        // for this one load, which must report that it built them.
        if (AI::BALL_tablesWeather() != 0) {
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 1);
            ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
            SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 0);
        }
        const std::vector<uint8_t> bytes = defaultBankBytes(&catalogue_);
        ASSERT_FALSE(bytes.empty());
        // The bank gets a block of its own because the vector is gone when this function returns.
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        AI::MATCH_setPeopleHooks(&hooks);
        // Controllers are made for the players the hooks supply and start where their bodies
        // stand, so both must be set by now.
        AI::PLAYER_createAnimControllers();
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        // The library is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        Animation::SetMotionLibrary(nullptr);
        AI::ANIM_shutdownForMatch();
        AI::BALL_shutdown();
        AI::BALL_setWorldHooks(nullptr);
        AI::FIELD_reset();
        AI::MATCH_resetState();
        SettingsDatabase::Instance().ResetForTests();
    }

    // Members are destroyed in reverse order, so this outlives motions_, which was set from its
    // data.
    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
};

} // namespace contact_test
