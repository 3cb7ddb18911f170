// The touchline manager's own bank read from its files: the model handed to the animation
// system, a reaction found by its tag and played, and the bank unloaded while the reaction still
// plays (the body leaves the bank's sequences first); a missing file loads nothing.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/pose/animation_manager.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "match/officials/official_body.h"
#include "platform/mem/mem.h"
#include "port/os/file_lookup.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/ebo_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh engine: its own memory, a temporary program folder in which bare file
// names are found, a main bank built from the catalogue and the hooks installed. The manager's
// files are left to WriteFiles.
class ManagerBank : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        // A writable array, because mkdtemp replaces the X characters in place with a unique
        // ending.
        char pattern[] = "/tmp/manager_bank_XXXXXX";
        root_ = ::mkdtemp(pattern);
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root_.c_str());
        DATAPATH_init();
        ASSERT_EQ(QvglCore::Init(), 1);
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        // The vector dies with SetUp, so the bank is copied into a block that outlives it.
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        Animation::Init(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        AI::FIGURES_installHooks();
    }
    void TearDown() override {
        // The controllers play sequences of the main bank, so they go before the animation system
        // does.
        AI::FIGURES_releaseAll();
        Animation::Shutdown();
        QvglCore::Shutdown();
        DATAPATH_reset();
        fs::remove_all(root_);
    }
    void WriteFiles() {
        // The model: any object the registry takes.
        Tools::EboWriter w(QvglCore::GetTypeRegistry());
        ASSERT_EQ(w.AddTypes("ManagerRecord { i32 v; }"), 1);
        const int block = w.AddBlock(1, 0);
        Tools::EboPlace place;
        const int32_t v = 1;
        ASSERT_EQ(w.AddInstance(block, "ManagerRecord", &v, 0, &place), 1);
        ASSERT_EQ(w.AddExport("Manager", {"ManagerRecord", 0}, place), 1);
        std::vector<uint8_t> model;
        ASSERT_EQ(w.Write(&model), 1);
        ASSERT_TRUE(
            port::writeWholeFile(root_ + "/MANAGER1_FORMAL.EBO", model.data(), model.size()));
        // The bank: standing, and reaction 5 (lead 12, camera word 103) facing a quarter turn.
        Tools::BankDesc desc;
        // Two clips of length 30. Only the second, M_CHEER, gets a reaction tag below, so a search
        // has to pass over M_STAND.
        for (const char* name : {"M_STAND", "M_CHEER"}) {
            Tools::BankSequence s;
            s.name = name;
            Tools::BankSegment g;
            g.source = "AAAAAA";
            g.length = 30;
            g.lastSource = 30;
            s.segments.push_back(g);
            desc.sequences.push_back(s);
        }
        // The value 5 is what findReaction compares. The float and the integer written after it
        // are read back at offsets 4 and 8 as lead and camera word.
        desc.sequences[1].tags.push_back(Tools::BankTag(37, 5).F32(12.0f).I32(103));
        desc.sequences[1].summary.facing = 0.25f;
        std::vector<uint8_t> bank;
        std::string error;
        ASSERT_TRUE(Tools::buildAnimBank(desc, &bank, nullptr, &error)) << error;
        ASSERT_TRUE(port::writeWholeFile(root_ + "/MANAGER1_FORMAL.BNK", bank.data(), bank.size()));
    }
    std::string root_;
};

// A global, because the end callback is a plain function pointer and its lambda can capture
// nothing.
int gEnded;

// Takes one body through the whole life of the bank: load, look up, play to the end, then play
// again and unload part way.
TEST_F(ManagerBank, AReactionPlaysFromTheFilesAndTheBankUnloadsUnderIt) {
    WriteFiles();
    const AI::OfficialBodyHooks& body = AI::OFFICIALS_body();
    ASSERT_TRUE(body.create(AI::FIGURE_MANAGER));
    ASSERT_TRUE(body.loadManagerBank("MANAGER1_FORMAL.BNK", "MANAGER1_FORMAL.EBO"));
    EXPECT_NE(Animation::AnimationManager::Instance()->EboObject(0), nullptr);
    EXPECT_TRUE(body.playClip(AI::FIGURE_MANAGER, "M_STAND", 0.0f, 1.0f, -1.0f));
    float lead = 0.0f;
    int32_t camera = 0;
    ASSERT_TRUE(body.findReaction(5, &lead, &camera));
    EXPECT_FLOAT_EQ(lead, 12.0f);
    EXPECT_EQ(camera, 103);
    // No sequence carries the value 6, so the lookup runs through the whole bank and fails.
    EXPECT_FALSE(body.findReaction(6, &lead, &camera));
    gEnded = 0;
    ASSERT_TRUE(body.playReaction(5, 1.0f, 8.0f, [] { ++gEnded; }));
    Animation::PlayerController* c = AI::FIGURES_controller(AI::FIGURE_MANAGER);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetCurrentSequence()->Name(), "M_CHEER");
    // Forty ticks at rate 1 outlast the clip's length of 30, so its end falls inside the loop.
    for (int i = 0; i < 40; ++i)
        body.animate(AI::FIGURE_MANAGER, 1.0f);
    // Exactly 1, since reactionEnded clears the callback before calling it.
    EXPECT_EQ(gEnded, 1) << "the end of the reaction is reported";
    // Started again and advanced by a single tick, so the clip is still playing when the bank
    // goes.
    ASSERT_TRUE(body.playReaction(5, 1.0f, 8.0f, [] { ++gEnded; }));
    body.animate(AI::FIGURE_MANAGER, 1.0f);
    // Unloaded mid-reaction: the body plays on without the bank's sequences.
    body.unloadManagerBank();
    EXPECT_EQ(Animation::AnimationManager::Instance()->EboObject(0), nullptr);
    // Long enough for the second reaction to have ended had it gone on. The count below stays at 1
    // because the unload dropped its callback.
    for (int i = 0; i < 40; ++i)
        body.animate(AI::FIGURE_MANAGER, 1.0f);
    EXPECT_FALSE(body.findReaction(5, &lead, &camera));
    EXPECT_EQ(gEnded, 1);
}

// Covers both orders of failure, since the model is loaded before the bank.
TEST_F(ManagerBank, AMissingFileLoadsNothing) {
    WriteFiles();
    const AI::OfficialBodyHooks& body = AI::OFFICIALS_body();
    ASSERT_TRUE(body.create(AI::FIGURE_MANAGER));
    // Here the model loads and is registered, then the bank is missing, so the model has to be
    // withdrawn again.
    EXPECT_FALSE(body.loadManagerBank("MANAGER3_SPORTY.BNK", "MANAGER1_FORMAL.EBO"));
    EXPECT_EQ(Animation::AnimationManager::Instance()->EboObject(0), nullptr) << "model let go";
    // Here the model itself is missing, so the load stops before the bank file is read, although
    // that file exists.
    EXPECT_FALSE(body.loadManagerBank("MANAGER1_FORMAL.BNK", "MANAGER3_SPORTY.EBO"));
    float lead;
    int32_t camera;
    // With no bank held the search returns at once, and the two uninitialised outputs are never
    // written or read.
    EXPECT_FALSE(body.findReaction(5, &lead, &camera));
}

} // namespace
