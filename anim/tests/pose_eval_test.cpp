// Pose evaluation of clips and transition nodes over procedural sources, and the evaluator
// caches of a controller.
#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"
#include "anim/pose/pose_ops.h"
#include "anim/pose/pose_tree.h"
#include "anim/tests/anim_test_support.h"

#include <cmath>

using namespace anim_test;
using namespace Animation;

namespace {

class PoseEval : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        manager_ = AnimationManager::Create(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(manager_, nullptr);
        SetMotionLibrary(&library_);
        stack_ = manager_->GetPoseList()->AllocPoseStack();
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("WALK", 40));
        bank_ = Load(desc);
        ASSERT_TRUE(bank_->IsLoaded());
        for (auto& e : pose_.entry) {
            std::fill(std::begin(e), std::end(e), 0.0f);
            e[Pose::ROTATION + 3] = 1.0f;
        }
    }
    void TearDown() override {
        caches_.Clear();
        manager_->GetPoseList()->FreePoseStack(stack_);
        AnimationManager::DestroyInstance();
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    SequenceInstanceRef Walk(float facing) {
        const ClipSequence* c = nullptr;
        bank_->GetClip(&c, 0);
        SequenceInstanceRef r = MakeInstance<ClipInstance>(c, 1.0f, 0.0f, false);
        r->Place({0.0f, 0.0f, 0.0f}, facing);
        return r;
    }
    const float* Root() const { return pose_.entry[0] + Pose::TRANSLATION; }
    // The root's turn about the vertical, in turns.
    float RootTurn() const {
        const float* q = pose_.entry[0] + Pose::ROTATION;
        return 2.0f * std::atan2(q[1], q[3]) / 6.2831853f;
    }
    // The instance's trees resolved into the pose.
    void Evaluate(SequenceInstance* instance, bool layers) {
        PoseStack::ReleaseAll(stack_);
        instance->EvaluatePose(stack_, &caches_, layers);
        manager_->ResetPoseToBindPose(&pose_);
        PoseStack::Evaluate(stack_, &pose_, layers, 0.0f);
    }

    AnimationManager* manager_ = nullptr;
    PoseStack* stack_ = nullptr;
    SequenceBank* bank_ = nullptr;
    Pose pose_;
    EvaluatorCaches caches_;
};

TEST_F(PoseEval, ClipPoseTurnsTheRootToTheFacing) {
    SequenceInstanceRef walk = Walk(0.25f);
    walk->Advance(10.0f);
    Evaluate(walk.Get(), true);
    // The root rotation is a quarter turn about the vertical axis.
    EXPECT_NEAR(RootTurn(), 0.25f, 1e-5f);
    // The root bone stays over the character: the walk's travel is the instance's position.
    EXPECT_NEAR(Root()[0], 0.0f, 1e-3f);
    EXPECT_NEAR(Root()[2], 0.0f, 1e-3f);
    EXPECT_NEAR(walk->Position().x, 20.0f, 1e-3f);
}

TEST_F(PoseEval, TransitionBlendsByItsCurveAndWeight) {
    SequenceInstanceRef node = MakeInstance<TransitionInstance>(0);
    auto* t = static_cast<TransitionInstance*>(node.Get());
    t->Start(Walk(0.0f), 0.0f, 0.0f, 0);
    t->Start(Walk(0.0f), 0.25f, 10.0f, 3); // linear curve
    t->Advance(5.0f);
    Evaluate(t, false);
    // Half of facing ahead and half of a quarter turn right.
    EXPECT_NEAR(RootTurn(), 0.125f, 1e-3f);
    t->Advance(5.0f);
    Evaluate(t, false);
    EXPECT_NEAR(RootTurn(), 0.25f, 1e-3f);
}

TEST_F(PoseEval, CachesKeepEvaluatorsAcrossUpdatesAndAgeOutLayers) {
    EvaluatorCache& body = caches_.ForGroup(1);
    EvaluatorCache& face = caches_.ForGroup(2);
    body.Get(7, 8);
    body.Get(7, 8); // twice in one update: a second evaluator
    int used = 0;
    for (const auto& e : body.entries)
        used += e.used;
    EXPECT_EQ(used, 2);
    body.Age();
    body.Get(7, 8);
    used = 0;
    for (const auto& e : body.entries)
        used += e.used;
    EXPECT_EQ(used, 2) << "an aged evaluator is used again";
    face.Get(3, 0);
    for (int update = 0; update < 21; ++update) {
        face.Age();
        body.Age();
    }
    EXPECT_FALSE(face.entries[0].used) << "a layer evaluator unused for 21 updates goes";
    EXPECT_TRUE(body.entries[0].used) << "body evaluators stay";
}

// With every entry taken, a new animation replaces the one taken longest ago; taking one again
// makes it young.
TEST_F(PoseEval, AFullCacheReplacesTheEvaluatorTakenLongestAgo) {
    EvaluatorCache& body = caches_.ForGroup(1);
    for (uint32_t source = 10; source < 15; ++source) {
        body.Get(source, 0);
        body.Age();
    }
    body.Get(10, 0); // the oldest, taken again
    body.Age();
    body.Get(20, 0);
    auto holds = [&body](uint32_t source) {
        for (const auto& e : body.entries)
            if (e.used && e.source == source) return true;
        return false;
    };
    EXPECT_TRUE(holds(10));
    EXPECT_FALSE(holds(11)) << "taken longest ago";
    EXPECT_TRUE(holds(20));
    body.Get(21, 0);
    EXPECT_FALSE(holds(12));
    EXPECT_TRUE(holds(10));
}

} // namespace
