// The character evaluation graph in the graphics library: the named evaluators under "AnimNode",
// the animation records of the held objects played through them (mirrored as the library
// mirrors, the recorded root left as it is), and the store that serves the library's small
// allocations while the manager lives.
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/evaluator_store.h"
#include "anim/pose/pose.h"
#include "anim/tests/anim_test_support.h"
#include "gfx/anim/evaluator.h"
#include "gfx/core/asset_pool.h"
#include "gfx/core/cage.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/mem/mem.h"
#include "tools/lib/anim_object_writer.h"
#include "tools/lib/anim_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace anim_test;
using namespace Animation;

namespace {

// The head's rotation in the record of "NOD" (the head mirrors onto itself).
constexpr float kNod[4] = {0.1f, 0.2f, 0.3f, 0.9273618f};

class EvaluatorGraph : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_EQ(QvglCore::Init(), 1);
        ASSERT_EQ(QvglAnim::GetEvaluatorLibrary()->Create(10), 1);
        const MotionCurve curves[] = {curve("AAAAAA", 30, 0, 0), curve("NOD", 30, 0, 0),
                                      curve("WALK", 40, 2.0f, 0.0f), curve("EXTRA", 30, 0, 0),
                                      curve("WALK.root", 40, 2.0f, 0.0f)};
        std::vector<uint8_t> anims, rig;
        std::string error;
        ASSERT_TRUE(Tools::writeCharacterAnimations({curves[0], curves[2]}, &anims, &error))
            << error;
        ASSERT_EQ(Tools::WriteRig(Tools::characterRig(), &rig), 1);
        // "NOD" turns the head and keeps the recorded root; "EXTRA" is in no character object.
        Tools::NamedRawAnim nod;
        nod.name = "NOD";
        nod.anim.frames = 1;
        nod.anim.rotations.destinations = {4 * 5};
        nod.anim.rotations.frames = {{{kNod[0], kNod[1], kNod[2], kNod[3]}}};
        std::vector<uint8_t> nodObject;
        ASSERT_EQ(Tools::WriteRawAnimSet({nod}, &nodObject), 1);
        anims_ = Block(anims);
        rig_ = Block(rig);
        manager_ = AnimationManager::Create(anims_, rig_, nullptr, nullptr);
        ASSERT_NE(manager_, nullptr);
        extra_ = QvglEbo::LoadObject(nodObject.data(), nodObject.size());
        library_.Set(curves, 5);
        SetMotionLibrary(&library_);
    }
    void TearDown() override {
        AnimationManager::DestroyInstance();
        QvglEbo::FreeObject(extra_);
        MEM_free(anims_);
        MEM_free(rig_);
        QvglAnim::GetEvaluatorLibrary()->Destroy();
        QvglCore::Shutdown();
        AnimTest::TearDown();
    }
    static void* Block(const std::vector<uint8_t>& bytes) {
        void* block = MEM_allocalign("object", int(bytes.size()), 128, 0, 0);
        std::memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    // The evaluated pose of a named animation through an evaluator slot.
    Pose Run(const char* name, bool mirrored) {
        const int32_t slot = manager_->AcquireEvaluator(manager_->FindModel(name).animation);
        EXPECT_GE(slot, 0);
        Pose pose = *manager_->RunEvaluator(slot, 8.0f, mirrored);
        manager_->ReleaseEvaluator(slot);
        return pose;
    }
    static std::vector<float> Rotation(const Pose& pose, int entry) {
        const float* q = pose.entry[entry] + Pose::ROTATION;
        return {q[0], q[1], q[2], q[3]};
    }

    void* anims_ = nullptr;
    void* rig_ = nullptr;
    void* extra_ = nullptr;
    AnimationManager* manager_ = nullptr;
};

TEST_F(EvaluatorGraph, EvaluatorsAreNamedUnderTheCharacterNode) {
    ASSERT_TRUE(manager_->HasEvaluatorGraph());
    QvglCore::AssetManager* assets = manager_->GetAssetPool();
    ASSERT_NE(assets, nullptr);
    QvglCore::AssetPool *node = nullptr, *flag = nullptr;
    ASSERT_EQ(assets->FindPoolByPath("/AnimNode", &node), 1);
    EXPECT_EQ(assets->FindPoolByPath("/Flag", &flag), 1);
    auto find = [node](const std::string& name) -> QvglCore::Asset* {
        QvglCore::Asset* a = nullptr;
        const QvglCore::String s = QvglCore::String::Find(name.c_str());
        return !s.Empty() && node->FindAsset(s, QvglCore::AssetName(), &a) == 1 ? a : nullptr;
    };
    std::vector<void*> seen;
    for (int i = 0; i < AnimationManager::kEvaluatorSlots; ++i) {
        QvglCore::Asset* a = find("Eval" + std::to_string(i) + "\n");
        ASSERT_NE(a, nullptr) << i;
        EXPECT_EQ(std::string(a->type.Text()), "AnimEvaluator");
        seen.push_back(a->Data());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "one evaluator each";
    EXPECT_EQ(find("Eval175\n"), nullptr) << "no 176th";
    EXPECT_EQ(find("Eval0"), nullptr) << "the names end in a line feed";
    for (const char* name : {"secondaryevalf", "secondaryevalhl", "secondaryevalhr", "Pose"})
        EXPECT_NE(find(name), nullptr) << name;
}

// The library samples the records: the head as recorded (mirrored as the library mirrors), the
// recorded root the same either way and as the source itself would give it, with the limbs the
// record keys.
TEST_F(EvaluatorGraph, RecordsPlayThroughTheLibraryEvaluators) {
    const float m = kNod[3];
    struct Case {
        bool mirrored;
        std::vector<float> head;
    } cases[] = {{false, {kNod[0], kNod[1], kNod[2], m}}, {true, {-kNod[0], -kNod[1], kNod[2], m}}};
    ASSERT_TRUE(manager_->AddEboObject(extra_));
    float root[4];
    RecordedRootRotation(root);
    for (const Case& c : cases) {
        const Pose nod = Run("NOD", c.mirrored);
        EXPECT_EQ(Rotation(nod, 5), c.head) << c.mirrored;
        EXPECT_EQ(manager_->EvaluationTime(), 4.0f) << "half the character's time";
        EXPECT_EQ(manager_->EvaluationMirror(), c.mirrored);
        // The shared pose starts from rest for each record: the head of "NOD" is not left over.
        const Pose walk = Run("WALK", c.mirrored);
        EXPECT_EQ(Rotation(walk, 0), std::vector<float>(root, root + 4)) << c.mirrored;
        EXPECT_EQ(Rotation(walk, 5), (std::vector<float>{0, 0, 0, 1}));
        // The source sampling itself gives the same root; the record adds the stride's limbs.
        Pose plain;
        manager_->ResetPoseToBindPose(&plain);
        GetMotionSource(manager_->FindModel("WALK").animation)
            ->SamplePose(8.0f, c.mirrored, &plain);
        EXPECT_EQ(std::memcmp(plain.entry[0] + Pose::ROTATION, walk.entry[0] + Pose::ROTATION,
                              4 * sizeof(float)),
                  0);
        EXPECT_NE(Rotation(walk, 18), (std::vector<float>{0, 0, 0, 1})) << "the knee swings";
        // The root's translation is the record's: the body rising and falling a little over its
        // stride about its bind place.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(walk.entry[0][Pose::TRANSLATION + k], plain.entry[0][Pose::TRANSLATION + k],
                        2.0f);
        // A body evaluation fills the body's bones only; the rest of the shared pose is not read.
        for (int i = 1; i < Pose::kBones; ++i)
            EXPECT_EQ(std::memcmp(plain.entry[i] + Pose::TRANSLATION,
                                  walk.entry[i] + Pose::TRANSLATION, 3 * sizeof(float)),
                      0)
                << i;
        manager_->RemoveEboObject(extra_);
        EXPECT_EQ(Rotation(Run("NOD", c.mirrored), 5), (std::vector<float>{0, 0, 0, 1}))
            << "without its object the name has no record";
        ASSERT_TRUE(manager_->AddEboObject(extra_));
    }
    // A face evaluator plays its record into the face entries only.
    Pose pose;
    manager_->ResetPoseToBindPose(&pose);
    manager_->EvaluateFace(manager_->FindModel("NOD").animation, 2.0f, false, &pose);
    EXPECT_EQ(Rotation(pose, 5), (std::vector<float>{0, 0, 0, 1}));
    manager_->RemoveEboObject(extra_);
}

// Bodies and faces are evaluated into one shared pose, each filling only the entries it hands
// on: what one leaves there never shows in the next.
TEST_F(EvaluatorGraph, BodiesAndFacesInTurnSeeOnlyTheirOwnEntries) {
    ASSERT_TRUE(manager_->AddEboObject(extra_));
    const uint32_t nod = manager_->FindModel("NOD").animation;
    Pose faceFirst, faceAfter;
    manager_->ResetPoseToBindPose(&faceFirst);
    manager_->ResetPoseToBindPose(&faceAfter);
    const Pose alone = Run("WALK", false);
    manager_->EvaluateFace(nod, 2.0f, false, &faceFirst);
    Run("NOD", true);
    manager_->EvaluateFace(nod, 2.0f, false, &faceAfter);
    const Pose after = Run("WALK", false);
    for (int i = 0; i < Pose::kBones; ++i)
        EXPECT_EQ(std::memcmp(alone.entry[i], after.entry[i], sizeof alone.entry[i]), 0) << i;
    for (int i = Pose::kBones; i < Pose::kEntries; ++i)
        EXPECT_EQ(std::memcmp(faceFirst.entry[i], faceAfter.entry[i], sizeof faceFirst.entry[i]), 0)
            << i;
    manager_->RemoveEboObject(extra_);
}

// The slots bound when an object goes read what is left: never a record of an object gone.
TEST_F(EvaluatorGraph, BoundSlotsLetGoOfARemovedObject) {
    ASSERT_TRUE(manager_->AddEboObject(extra_));
    const int32_t slot = manager_->AcquireEvaluator(manager_->FindModel("NOD").animation);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Rotation(*manager_->RunEvaluator(slot, 0.0f, false), 5)[0], kNod[0]);
    manager_->RemoveEboObject(extra_);
    QvglEbo::FreeObject(extra_);
    extra_ = nullptr;
    EXPECT_EQ(Rotation(*manager_->RunEvaluator(slot, 0.0f, false), 5),
              (std::vector<float>{0, 0, 0, 1}));
    manager_->ReleaseEvaluator(slot);
}

TEST_F(EvaluatorGraph, TheLibrarysSmallBlocksComeFromTheStore) {
    const EvaluatorStore* store = AnimationManager::GetEvaluatorStore();
    ASSERT_NE(store, nullptr);
    EXPECT_GT(store->PoolBlocksOut(), 0) << "the graph's names and bindings";
    void* small = QvglCore::Alloc(20, "test", 0);
    EXPECT_TRUE(store->Pool().Contains(small));
    QvglCore::Free(small, 20);
    void* array = QvglCore::ArrayAlloc(48, "test");
    EXPECT_TRUE(store->Pool().Contains(array)) << "arrays too";
    QvglCore::ArrayFree(array, 48);
    AnimationManager::DestroyInstance();
    manager_ = nullptr;
    small = QvglCore::Alloc(20, "test", 0);
    array = QvglCore::ArrayAlloc(48, "test");
    EXPECT_FALSE(store->Pool().Contains(small)) << "the store goes out with the manager";
    EXPECT_FALSE(store->Pool().Contains(array));
    QvglCore::Free(small, 20);
    QvglCore::ArrayFree(array, 48);
}

// A damaged animation object is refused with a report and the sources sample themselves; a
// damaged skeleton object leaves the built-in bind pose and no library evaluators.
TEST_F(EvaluatorGraph, DamagedCharacterObjectsAreRefused) {
    std::vector<uint8_t> anims, rig;
    std::string error;
    ASSERT_TRUE(Tools::writeCharacterAnimations({curve("WALK", 40, 2.0f, 0.0f)}, &anims, &error));
    ASSERT_EQ(Tools::WriteRig(Tools::characterRig(), &rig), 1);
    struct Case {
        const char* what;
        size_t animBytes, rigBytes;
        bool graph;
    } cases[] = {{"animations cut short", anims.size() / 2, rig.size(), true},
                 {"skeleton cut short", anims.size(), rig.size() / 2, false}};
    for (const Case& c : cases) {
        AnimationManager::DestroyInstance();
        std::vector<uint8_t> a(anims.begin(), anims.begin() + long(c.animBytes));
        std::vector<uint8_t> r(rig.begin(), rig.begin() + long(c.rigBytes));
        void* animBlock = Block(a);
        void* rigBlock = Block(r);
        manager_ = AnimationManager::Create(animBlock, rigBlock, nullptr, nullptr);
        SetMotionLibrary(&library_);
        EXPECT_EQ(manager_->HasEvaluatorGraph(), c.graph) << c.what;
        Pose expected;
        manager_->ResetPoseToBindPose(&expected);
        GetMotionSource(manager_->FindModel("WALK").animation)->SamplePose(0.0f, false, &expected);
        const Pose got = Run("WALK", false);
        EXPECT_EQ(Rotation(got, 0), Rotation(expected, 0)) << c.what;
        AnimationManager::DestroyInstance();
        MEM_free(animBlock);
        MEM_free(rigBlock);
    }
    manager_ = AnimationManager::Create(anims_, rig_, nullptr, nullptr);
}

} // namespace

namespace {

// Sizes within the classes come from them until a class is empty; larger ones, and aligned ones
// the next block does not meet, come from the cage; both go back where they came from.
TEST(EvaluatorStoreClasses, ClassesServeThenTheCageStandsIn) {
    EvaluatorStore* store = EvaluatorStore::Create();
    ASSERT_NE(store, nullptr);
    const SmallObjectPool& pool = store->Pool();
    const QvglCore::AllocAttr align16{QvglCore::kAttrAlignment, 16, nullptr};
    std::vector<void*> fours;
    for (uint32_t i = 0; i < EvaluatorStore::Counts()[0]; ++i) {
        fours.push_back(store->Alloc(4, nullptr));
        EXPECT_TRUE(pool.Contains(fours.back())) << i;
    }
    void* fifth = store->Alloc(3, nullptr);
    EXPECT_FALSE(pool.Contains(fifth)) << "the 4-byte class is empty; no larger class lends";
    EXPECT_TRUE(CAGE_contains(fifth));
    void* big = store->Alloc(300, nullptr);
    EXPECT_FALSE(pool.Contains(big));
    void* aligned = store->Alloc(24, &align16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
    EXPECT_EQ(EvaluatorStore::Counts()[256 / 4 - 1], 12u);
    EXPECT_EQ(EvaluatorStore::Counts()[16 / 4 - 1], 1500u);
    EXPECT_EQ(EvaluatorStore::Counts()[8 / 4 - 1], 0u);
    for (void* p : fours)
        store->Free(p, 4);
    store->Free(fifth, 3);
    store->Free(big, 300);
    store->Free(aligned, 24);
    EXPECT_EQ(store->PoolBlocksOut(), 0);
    EXPECT_EQ(pool.FreeCount(1), EvaluatorStore::Counts()[0]);
    store->Release();
}

} // namespace
