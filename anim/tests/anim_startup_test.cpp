// The animation start-up: the main bank from an animation list handed over (and freed), the
// instance pool, and the default bank loading at match start in a headless run of the program.
#include "anim/anim_services.h"
#include "anim/bank/sequence_bank.h"
#include "anim/instances/sequence_instance.h"
#include "anim/pose/animation_manager.h"
#include "platform/mem/mem.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Takes the animation system through start-up and shutdown inside the test process, then once more
// by running the built program. The in-process tests copy a stream into a block from MEM_alloc and
// hand it to the start-up, which frees it, so they never free it themselves. One hands over a
// valid list twice to show that a shutdown leaves nothing behind, the other a list that must be
// refused. The program test needs no fixture: it launches a child process and judges it by exit
// status and printed text.
class AnimStartup : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(System::TufaMemory::Start(64 << 20)); }
    // Also runs after the test that has already shut down for the match, so Shutdown has to cope
    // with nothing being up.
    void TearDown() override { Animation::Shutdown(); }

    // The stream in a block of the memory classes, as a read of the file gives it.
    void* Block(const std::vector<uint8_t>& bytes) {
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        return block;
    }
};

TEST_F(AnimStartup, HandedOverListBecomesBankZeroAndIsFreed) {
    Tools::AnimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                         &catalogue, &error))
        << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
    // Measured before the first Block call, so the list counts as well: if start-up kept it, the
    // figure after shutdown would be lower.
    const int freeBefore = MEM_totalfree(0);
    // The second round starts from what the first shutdown left, and is held to the same bank
    // number and the same free memory.
    for (int round = 0; round < 2; ++round) {
        // Each round needs a new block, since the previous one was freed.
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", Block(bytes),
                              bytes.size());
        Animation::SequenceBank* bank = Animation::MainBank();
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->Number(), 0) << "start-up restarts the bank numbers";
        EXPECT_EQ(bank->Count(), int32_t(catalogue.bank.sequences.size()));
        EXPECT_NE(bank->FindByName("PHASE_MOVEGROUP"), nullptr);
        Animation::SequenceInstancePool* pool = Animation::SequenceInstancePool::Instance();
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->Count(), 200u);
        EXPECT_NE(Animation::AnimationManager::Instance(), nullptr);
        AI::ANIM_shutdownForMatch();
        EXPECT_EQ(Animation::MainBank(), nullptr);
        EXPECT_EQ(Animation::SequenceInstancePool::Instance(), nullptr);
        EXPECT_EQ(MEM_totalfree(0), freeBefore) << "the list and every table were freed";
    }
}

TEST_F(AnimStartup, RefusedListLeavesNoMainBank) {
    std::vector<uint8_t> bytes(64, 0xAB);
    Animation::Init(nullptr, nullptr, nullptr, "anmstruc.txt", Block(bytes), bytes.size());
    EXPECT_EQ(Animation::MainBank(), nullptr);
    // Refusing the list costs only the main bank; the instance pool is still created.
    EXPECT_NE(Animation::SequenceInstancePool::Instance(), nullptr);
}

// The program itself, headless, loads the default data set's bank when the match starts.
TEST(AnimStartupProgram, DefaultBankLoadsAtMatchStartInAHeadlessRun) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/data/cmn/be/motion.big"))
        GTEST_SKIP() << "the default data set is not built";
    // A pipe opened for reading carries standard output alone, so 2>&1 is needed for the searches
    // below to see error output too. The quotes keep a working directory with spaces in one piece.
    const std::string command =
        "PRINT_CHANNEL=general PITCHSIDE_CONFIG_DIR=\"" + fs::current_path().string() +
        "/config\" " PITCHSIDE_BUILD_DIR "/pitchside -HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=1 "
        "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
        "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, so the child cannot stall on a full pipe. The buffer is not
    // null-terminated, hence the append by length.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // This is a wait status, zero only for a normal exit with code 0.
    EXPECT_EQ(pclose(pipe), 0) << output;
    Tools::AnimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                         &catalogue, &error));
    // The count comes from the catalogue as it is now, so a data set built from a catalogue with a
    // different number of sequences fails here.
    const std::string loaded =
        "Animation::Init - bank 0: " + std::to_string(catalogue.bank.sequences.size()) +
        " sequences";
    EXPECT_NE(output.find(loaded), std::string::npos) << output;
    EXPECT_EQ(output.find("refused"), std::string::npos) << output;
    EXPECT_EQ(output.find("no animation list"), std::string::npos) << output;
}

} // namespace
