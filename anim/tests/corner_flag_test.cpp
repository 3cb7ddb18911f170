// The corner flag: read at the manager's construction from the data root, evaluated into 14
// skinning matrices; a missing or damaged file is reported and the game goes on without it.
#include "anim/pose/animation_manager.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "platform/mem/mem.h"
#include "gfx/anim/evaluator.h"
#include "gfx/core/asset_pool.h"
#include "gfx/core/object_registry.h"
#include "platform/error.h"
#include "port/os/file_lookup.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/anim_object_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Animation;

namespace {

namespace fs = std::filesystem;

// A plain function pointer is registered as the print device, so the text it receives has to land
// in a global; each case clears it before it builds a manager.
std::string gPrinted;
// Appending lets a message be found whole even if it arrives in several calls.
void collect(int, const char* text) {
    gPrinted += text;
}

// The flag is read while the manager is being constructed, so a test calls WriteData before Make.
// SetUp points the data paths at a fresh temporary folder, and TearDown undoes this in turn: the
// manager goes first, while the graphics library its asset pool belongs to is still up, and the
// folder goes last.
class CornerFlag : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal. root_ takes a copy before the array goes out of scope.
        char pattern[] = "/tmp/corner_flag_XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ + "/data/cmn/be");
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root_.c_str());
        DATAPATH_init();
        ASSERT_EQ(QvglCore::Init(), 1);
    }
    void TearDown() override {
        AnimationManager::DestroyInstance();
        QvglCore::Shutdown();
        DATAPATH_reset();
        fs::remove_all(root_);
    }
    // The record types in the motion archive and the flag object beside it.
    void WriteData(const std::vector<uint8_t>& flag) {
        std::vector<Tools::BigMember> members(1);
        members[0].name = "anmstruc.txt";
        const std::string text = Tools::animStructureText();
        members[0].data.assign(text.begin(), text.end());
        std::string error;
        ASSERT_TRUE(Tools::writeBigArchive(root_ + "/data/cmn/be/motion.big", members,
                                           Tools::BigWriteOptions{}, &error))
            << error;
        // An empty vector stands for "no flag file": nothing is written, and a file left from
        // before is not removed, so a caller that wants it gone deletes it first.
        if (!flag.empty()) {
            ASSERT_TRUE(
                port::writeWholeFile(root_ + "/data/cmn/be/flag.ebo", flag.data(), flag.size()));
        }
    }
    // A failed write is reported with EXPECT because gtest's ASSERT macros return without a value
    // and cannot be used in a function that returns one.
    std::vector<uint8_t> Flag() {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(Tools::writeFlagObject(Tools::defaultFlagModel(), &bytes, &error)) << error;
        return bytes;
    }
    // The three null arguments mean no character objects are handed over. The text after '|' names
    // the member inside the archive; the flag's own path is not passed.
    AnimationManager* Make() {
        return AnimationManager::Create(nullptr, nullptr, nullptr,
                                        (root_ + "/data/cmn/be/motion.big|anmstruc.txt").c_str());
    }

    std::string root_;
};

TEST_F(CornerFlag, LoadedFlagWavesThroughFourteenMatrices) {
    WriteData(Flag());
    AnimationManager* m = Make();
    ASSERT_TRUE(m->HasFlag());
    // Frames count from 0, so 101 of them end at time 100, the time evaluated last in this test.
    EXPECT_EQ(AnimationManager::GetFlagFrameCount(), 101);
    // Its skeleton and animation are named under the flag's node.
    QvglCore::AssetPool* node = nullptr;
    ASSERT_EQ(m->GetAssetPool()->FindPoolByPath("/Flag", &node), 1);
    for (const char* name : {"FlagSkeleton", "Flag", "FlagPose", "FlagAnimEvaluator"})
        EXPECT_EQ(node->FindAsset(QvglCore::String::Find(name), QvglCore::AssetName(), nullptr), 1)
            << name;
    float at0[14][16], at25[14][16];
    m->EvaluateFlag(25.0f, at25);
    // The character evaluators run at half the time they are given (8 becomes 4), whereas here 25
    // stays 25. This has to be checked before the next evaluation replaces the time.
    EXPECT_EQ(m->EvaluationTime(), 25.0f) << "the flag's time is taken as it is";
    EXPECT_FALSE(m->EvaluationMirror());
    m->EvaluateFlag(0.0f, at0);
    // The pole stands still; the cloth moves.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(at0[1][k], at25[1][k], 1e-5f);
    // Absolute differences are summed so that opposite changes cannot cancel. Sixteen elements
    // each within the 1e-5 tolerance used for the pole add up to at most 1.6e-4, well below the
    // 1e-3 asked for here.
    float moved = 0.0f;
    for (int k = 0; k < 16; ++k)
        moved += std::fabs(at0[7][k] - at25[7][k]);
    EXPECT_GT(moved, 1e-3f);
    // Skinning matrices: a bone at its bind place maps its bind position onto itself.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(at0[2][k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << k;
    // The last key equals the first: the wave loops over the length.
    float atEnd[14][16];
    m->EvaluateFlag(100.0f, atEnd);
    for (int b = 0; b < 14; ++b)
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(atEnd[b][k], at0[b][k], 1e-5f);
}

TEST_F(CornerFlag, MissingOrDamagedFlagIsReportedAndTheFlagsStayStill) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    };
    std::vector<uint8_t> damaged = Flag();
    // Half the bytes keep the start of a real object, so this case gets further into a genuine
    // file than the noise below.
    damaged.resize(damaged.size() / 2);
    std::vector<uint8_t> noise(512, 0x5A);
    // A flag of other bones than the fourteen.
    Tools::FlagModel short13 = Tools::defaultFlagModel();
    // Taking the last bone away leaves the indices of the others, and so their parent numbers,
    // unchanged.
    short13.parents.pop_back();
    short13.bind.pop_back();
    // There is one rotation per bone per key, so the list must shrink to keys times 13. Filling it
    // with identity quaternions makes the order of the entries irrelevant.
    short13.rotations.clear();
    for (int k = 0; k < short13.keys; ++k)
        for (size_t b = 0; b < short13.parents.size(); ++b)
            short13.rotations.push_back({0.0f, 0.0f, 0.0f, 1.0f});
    std::vector<uint8_t> thirteen;
    std::string error;
    // The writer accepts thirteen bones, so this file is well formed and it is the manager that
    // turns it down, with a different message from the two unreadable files.
    ASSERT_TRUE(Tools::writeFlagObject(short13, &thirteen, &error)) << error;
    const Case cases[] = {
        {"missing", {}, "no corner-flag object \"data\\cmn\\be\\flag.ebo\""},
        {"truncated", damaged, "corner-flag object \"data\\cmn\\be\\flag.ebo\" refused"},
        {"not an object", noise, "corner-flag object \"data\\cmn\\be\\flag.ebo\" refused"},
        {"thirteen bones", thirteen, "\"data\\cmn\\be\\flag.ebo\" has no usable flag"},
    };
    for (const Case& c : cases) {
        // Removing a file that does not exist is no error, so the first pass is fine; later passes
        // need it so that no case sees the flag of the one before.
        fs::remove(root_ + "/data/cmn/be/flag.ebo");
        WriteData(c.file);
        gPrinted.clear();
        PRINT_registerdevice(5, "test", &collect);
        // The device is on just around the construction, since that is when the flag is read and
        // reported.
        PRINT_setdevice(5, true);
        AnimationManager* m = Make();
        PRINT_setdevice(5, false);
        const std::string out = gPrinted;
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_FALSE(m->HasFlag()) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        float matrices[14][16];
        m->EvaluateFlag(10.0f, matrices);
        // Elements 0, 5, 10 and 15 form the diagonal and 12 starts the last row. The array is
        // uninitialised before the call, so EvaluateFlag has to fill it even without a flag.
        EXPECT_EQ(matrices[3][0], 1.0f) << "identities without a flag";
        EXPECT_EQ(matrices[3][12], 0.0f);
        EXPECT_EQ(AnimationManager::GetFlagFrameCount(), 101);
        AnimationManager::DestroyInstance();
    }
}

// The bind pose comes from the skeleton object handed over; one without a character skeleton
// leaves the built-in one.
TEST_F(CornerFlag, BindPoseFromTheSkeletonObject) {
    WriteData(Flag());
    ASSERT_EQ(QvglAnim::GetEvaluatorLibrary()->Create(10), 1);
    const Skeleton& builtIn = CharacterSkeleton();
    Tools::RigDesc rig = Tools::characterRig();
    rig.offsets[5][1] = 12.0f; // a taller head
    std::vector<uint8_t> object, plain, other;
    ASSERT_EQ(Tools::WriteRig(rig, &object), 1);
    ASSERT_EQ(Tools::WriteRig(Tools::characterRig(), &plain), 1);
    // A rig of other bones is no character skeleton.
    Tools::RigDesc chain;
    chain.parents = {-1, 0, 1};
    chain.offsets = {{0, 0, 0}, {0, 10, 0}, {0, 10, 0}};
    ASSERT_EQ(Tools::WriteRig(chain, &other), 1);
    struct Case {
        std::vector<uint8_t> bytes;
        float head;
    };
    std::vector<uint8_t> cut(object.begin(), object.begin() + long(object.size() / 3));
    // The unchanged rig must agree with the built-in head height, the altered one must give 12,
    // and the cut object and the three-bone chain must both fall back to the built-in value.
    const Case cases[] = {{plain, builtIn.bind[5][5]},
                          {object, 12.0f},
                          {cut, builtIn.bind[5][5]},
                          {other, builtIn.bind[5][5]}};
    for (const Case& c : cases) {
        // The block is kept until the manager built on it has been destroyed, and is freed after
        // that.
        void* block = MEM_allocalign("skl.ebo", int(c.bytes.size()), 128, 0, 0);
        std::memcpy(block, c.bytes.data(), c.bytes.size());
        AnimationManager* m = AnimationManager::Create(
            nullptr, block, nullptr, (root_ + "/data/cmn/be/motion.big|anmstruc.txt").c_str());
        EXPECT_EQ(m->GetSkeleton().bind[5][5], c.head);
        Pose pose;
        m->ResetPoseToBindPose(&pose);
        EXPECT_EQ(pose.entry[5][Pose::TRANSLATION + 1], c.head);
        // Standing in it, the eyes are at the neck's height plus the head's offset.
        Matrix44 bones[Pose::kBones];
        Pose::ToBoneMatrices(&pose, {0.0f, 0.0f, 0.0f}, bones);
        // Element [3][1] is the height in the translation row. With the built-in head the last two
        // terms cancel and leave kEyeHeight; the taller head raises the result by 12 minus the
        // built-in offset.
        EXPECT_NEAR(bones[5].m[3][1], kEyeHeight - builtIn.bind[5][5] + c.head, 1e-4f);
        AnimationManager::DestroyInstance();
        MEM_free(block);
    }
    QvglAnim::GetEvaluatorLibrary()->Destroy();
}

} // namespace

namespace {

// The program itself plays its match from a copy of the default data set without the flag file,
// saying why the flags stay still; the bind pose comes from the data set's skeleton object.
TEST(CornerFlagProgram, MatchRunsWithoutTheFlagFile) {
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/pitchside")) GTEST_SKIP() << "the program is not built";
    if (!fs::exists(PITCHSIDE_BUILD_DIR "/data/cmn/be/flag.ebo"))
        GTEST_SKIP() << "the default data set is not built";
    char pattern[] = "/tmp/corner_flag_run_XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    // The run uses a copy, so deleting the flag leaves the build's own data set whole for other
    // tests.
    fs::copy(PITCHSIDE_BUILD_DIR "/data", root + "/data", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(PITCHSIDE_BUILD_DIR))
        if (entry.path().extension() == ".ini") fs::copy(entry.path(), root);
    fs::remove(root + "/data/cmn/be/flag.ebo");
    // The configuration folder also lies inside the temporary root, and 2>&1 joins the error
    // stream to the pipe so that the searches below cover both.
    const std::string command = "PRINT_CHANNEL=general PITCHSIDE_CONFIG_DIR=\"" + root +
                                "/config\" " PITCHSIDE_BUILD_DIR
                                "/pitchside -HEADLESS=1 -SKIP_FE=1 -HALF_SECONDS=1 "
                                "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 "
                                "-AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -DATA_ROOT=" +
                                root + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // The pipe is read to its end before it is closed; otherwise the program could be cut off
    // while still writing.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose gives the wait status, which is 0 just when the program exits normally with code 0.
    EXPECT_EQ(pclose(pipe), 0) << output;
    fs::remove_all(root);
    EXPECT_NE(output.find("no corner-flag object \"data\\cmn\\be\\flag.ebo\": the corner flags "
                          "stay still"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Animation::Init - bank 0"), std::string::npos) << output;
    EXPECT_NE(output.find("Animation - bind pose of 51 entries read"), std::string::npos)
        << "the data set's skeleton object gives the bind pose: " << output;
    // The search is for the bare words, so any line containing them fails the test, whichever
    // object it concerns.
    EXPECT_EQ(output.find("character object"), std::string::npos)
        << "the data set's three character objects are held: " << output;
}

} // namespace
