// Pose trees and the animation manager's stores: the fixed limits (175 evaluators, 600 nodes,
// 75 stacks, 25 poses, four object slots), blends and their thresholds, the all-layers flag, the
// stand-in names and the pose arithmetic.
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"
#include "anim/pose/pose_tree.h"
#include "anim/tests/anim_test_support.h"
#include "gfx/core/ebo.h"
#include "gfx/core/object_registry.h"
#include "platform/mem/mem.h"
#include "tools/lib/ebo_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace anim_test;
using namespace Animation;

namespace {

// Builds small pose trees on a PoseStack, resolves them into a Pose and checks the quaternions,
// translations and free counts that result. Sources are made from models found by name, put into a
// layer of a stack, and joined there by blend or rotation nodes; evaluating the stack writes the
// pose. Stacks, nodes and temporary poses come from the manager's PoseList and evaluators from the
// manager, so several tests also check that everything went back. The core has to start before the
// manager and stop after it. Further tests cover pose arithmetic, bone matrices, render buffers,
// object slots and, without this fixture, the small object pool.
class PoseTree : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        // The core is the test's: the manager leaves it running.
        ASSERT_EQ(QvglCore::Init(), 1);
        manager_ = AnimationManager::Create(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(manager_, nullptr);
        // Two facings to tell the sources apart: one faces ahead, one a quarter turn round.
        const MotionCurve curves[] = {
            curve("AHEAD", 40, 0.0f, 0.0f),    curve("AHEAD.root", 40, 0.0f, 0.0f),
            curve("AROUND", 40, 0.0f, 0.0f),   curve("AROUND.root", 40, 0.0f, 0.0f),
            curve("AAAAAA", 30, 0.0f, 0.0f),   curve("AAAAAA.root", 30, 0.0f, 0.0f),
            curve("FACE_SMILE", 30, 0, 0),     curve("WALK", 40, 2.0f, 0.0f),
            curve("WALK.root", 40, 2.0f, 0.0f)};
        // The count must match the array: four names with a root curve each, and FACE_SMILE
        // without one.
        library_.Set(curves, 9);
        SetMotionLibrary(&library_);
        list_ = manager_->GetPoseList();
        ASSERT_NE(list_, nullptr);
        stack_ = list_->AllocPoseStack();
    }
    void TearDown() override {
        // The stack belongs to the manager's list, so it goes back before the manager is
        // destroyed.
        list_->FreePoseStack(stack_);
        AnimationManager::DestroyInstance();
        QvglCore::Shutdown();
        AnimTest::TearDown();
    }
    // A body source facing the given way.
    PoseNode* Body(const char* name, float facing) {
        PoseNode* node = PoseNode::CreateSource(SOURCE_BODY, manager_->FindModel(name));
        PoseStack::SetLayer(stack_, SOURCE_BODY, node, facing, false, 0.0f);
        // Drops the creator's reference. The layer keeps the node alive, so the returned pointer
        // is good only as long as the layer holds it.
        PoseNode::Release(node);
        return node;
    }
    // The root's turn about the vertical (turns) after evaluating the stack.
    float RootTurn(bool all = false, float threshold = 0.0f) {
        // Starts from the bind pose, so that nothing from an earlier evaluation can pass for a
        // result.
        manager_->ResetPoseToBindPose(&pose_);
        PoseStack::Evaluate(stack_, &pose_, all, threshold);
        const float* q = pose_.entry[0] + Pose::ROTATION;
        // A turn by angle a about y is the quaternion (0, sin(a/2), 0, cos(a/2)), so a is twice
        // atan2(y, w). For a quarter turn that is 2 x pi/4, and dividing by 2 pi gives 0.25.
        return 2.0f * std::atan2(q[1], q[3]) / 6.2831853f;
    }

    AnimationManager* manager_ = nullptr;
    PoseList* list_ = nullptr;
    PoseStack* stack_ = nullptr;
    Pose pose_;
};

TEST_F(PoseTree, StoresHoldTheirFixedCountsAndAnswerNullWhenEmpty) {
    // Taking and giving go through void pointers so that one loop can test all three stores. Each
    // give casts back to the type its own take returned.
    struct Case {
        const char* what;
        uint32_t count;
        std::function<void*()> take;
        std::function<void(void*)> give;
    };
    // One stack fewer than the store holds, because the fixture already has one. No nodes or poses
    // are out at this point.
    const Case cases[] = {
        {"stacks", PoseList::kStacks - 1, [&] { return (void*)list_->AllocPoseStack(); },
         [&](void* p) { list_->FreePoseStack(static_cast<PoseStack*>(p)); }},
        {"nodes", PoseList::kNodes, [&] { return (void*)list_->AllocPoseNode(); },
         [&](void* p) { list_->FreePoseNode(static_cast<PoseNode*>(p)); }},
        {"poses", PoseList::kPoses, [&] { return (void*)list_->AllocPose(); },
         [&](void* p) { list_->FreePose(static_cast<Pose*>(p)); }},
    };
    for (const Case& c : cases) {
        std::vector<void*> taken;
        for (uint32_t i = 0; i < c.count; ++i) {
            taken.push_back(c.take());
            ASSERT_NE(taken.back(), nullptr) << c.what << " " << i;
        }
        // Read after the store is emptied, so the increase of 1 comes from the next call alone.
        const uint32_t refusals = list_->Refusals();
        EXPECT_EQ(c.take(), nullptr) << c.what << ": no block past the last";
        EXPECT_EQ(list_->Refusals(), refusals + 1) << c.what << ": the refusal is counted";
        for (void* p : taken)
            c.give(p);
        EXPECT_NE(c.take(), nullptr) << c.what << " come back";
    }
    // A pose from elsewhere is not taken in; null is nothing.
    Pose outside;
    // The free count has to stay the same: a foreign pose added to the list would later be handed
    // out as one of its own.
    const uint32_t before = list_->FreePoses();
    list_->FreePose(&outside);
    list_->FreePose(nullptr);
    EXPECT_EQ(list_->FreePoses(), before);
}

TEST_F(PoseTree, EvaluatorSlotsRunOutAt175AndComeBack) {
    const ModelPair model = manager_->FindModel("AHEAD");
    std::vector<PoseNode*> nodes;
    // Every body source takes one evaluator slot, and none is in use yet, so exactly this many
    // succeed.
    for (int i = 0; i < AnimationManager::kEvaluatorSlots; ++i) {
        nodes.push_back(PoseNode::CreateSource(SOURCE_BODY, model));
        ASSERT_NE(nodes.back(), nullptr) << i;
    }
    EXPECT_EQ(manager_->FreeEvaluators(), 0);
    // 600 - 175 = 425 nodes are still free, so the refusal that follows comes from the evaluators
    // and not from the nodes.
    const uint32_t freeNodes = list_->FreeNodes();
    EXPECT_EQ(PoseNode::CreateSource(SOURCE_BODY, model), nullptr) << "the 176th body source";
    EXPECT_EQ(list_->FreeNodes(), freeNodes) << "and its node went back";
    EXPECT_EQ(manager_->RefusedEvaluators(), 1) << "the refusal is counted";
    // A face source needs no evaluator.
    PoseNode* face = PoseNode::CreateSource(SOURCE_FACE, manager_->FindModel("FACE_SMILE"));
    EXPECT_NE(face, nullptr);
    PoseNode::Release(face);
    // Each node has only its creator's reference, so releasing it also gives its evaluator slot
    // back.
    for (PoseNode* n : nodes)
        PoseNode::Release(n);
    EXPECT_EQ(manager_->FreeEvaluators(), AnimationManager::kEvaluatorSlots);
}

TEST_F(PoseTree, BlendWeightsAndThresholdsChooseTheSubtrees) {
    struct Case {
        float weight, threshold, turn;
    };
    // The first child faces ahead, the second a quarter turn round (linear in the middle).
    const Case cases[] = {
        {0.3f, 0.4f, 0.0f},  // within the threshold of 0: the first alone
        {0.7f, 0.4f, 0.25f}, // within the threshold of 1: the second alone
        {0.0f, 0.0f, 0.0f},   {1.0f, 0.0f, 0.25f},
        {0.5f, 0.0f, 0.125f}, // halfway between the two rotations
    };
    for (const Case& c : cases) {
        Body("AHEAD", 0.0f);
        PoseStack* newer = list_->AllocPoseStack();
        PoseNode* node = PoseNode::CreateSource(SOURCE_BODY, manager_->FindModel("AROUND"));
        PoseStack::SetLayer(newer, SOURCE_BODY, node, 0.25f, false, 0.0f);
        PoseNode::Release(node);
        // Moves the layers of the newer stack under blend nodes in stack_. The weight is the share
        // of the newer one.
        PoseStack::BlendFrom(stack_, newer, c.weight);
        EXPECT_EQ(newer->Layer(0), nullptr) << "the source stack is emptied";
        ASSERT_EQ(stack_->Layer(0)->type, PoseNode::BLEND);
        // Counted before evaluating, because a blend borrows poses from the list for its children
        // and must return them.
        const uint32_t poses = list_->FreePoses();
        EXPECT_NEAR(RootTurn(false, c.threshold), c.turn, 1e-3f)
            << "weight " << c.weight << " threshold " << c.threshold;
        EXPECT_EQ(list_->FreePoses(), poses) << "temporaries go back";
        list_->FreePoseStack(newer);
        // Empties the layer, so that the next case does not blend on top of this tree.
        PoseStack::ReleaseAll(stack_);
    }
    // Checked once after all the cases, so a node lost in any of them shows up here.
    EXPECT_EQ(list_->FreeNodes(), PoseList::kNodes) << "every node went back";
    EXPECT_EQ(manager_->FreeEvaluators(), AnimationManager::kEvaluatorSlots);
}

// A blend's temporaries come from the pose list as earlier evaluations left them: what the
// children do not write must read as the bind pose.
TEST_F(PoseTree, BlendTemporariesReadAsTheBindPoseWhereTheChildrenWriteNothing) {
    // Takes every pose in the list, so whichever one the blend borrows later has been filled with
    // 99. The loop ends when the list answers null.
    std::vector<Pose*> held;
    while (Pose* p = list_->AllocPose()) {
        for (auto& e : p->entry)
            for (float& f : e)
                f = 99.0f;
        held.push_back(p);
    }
    // All go back before the evaluation, which needs them as temporaries.
    for (Pose* p : held)
        list_->FreePose(p);
    Body("AHEAD", 0.0f);
    PoseStack* newer = list_->AllocPoseStack();
    PoseNode* node = PoseNode::CreateSource(SOURCE_BODY, manager_->FindModel("AROUND"));
    PoseStack::SetLayer(newer, SOURCE_BODY, node, 0.25f, false, 0.0f);
    PoseNode::Release(node);
    // A weight of 0.5 with the default threshold of 0 makes the blend evaluate both children, so
    // neither can be skipped.
    PoseStack::BlendFrom(stack_, newer, 0.5f);
    EXPECT_NEAR(RootTurn(), 0.125f, 1e-3f);
    // Bodies write rotations; the bones' translations are the temporaries' own.
    for (int i = 1; i < Pose::kBones; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pose_.entry[i][Pose::TRANSLATION + k], CharacterSkeleton().bind[i][4 + k])
                << "bone " << i;
    list_->FreePoseStack(newer);
    PoseStack::ReleaseAll(stack_);
}

TEST_F(PoseTree, OppositeHemispheresBlendTheShortWay) {
    Pose a, b, out;
    manager_->ResetPoseToBindPose(&a);
    manager_->ResetPoseToBindPose(&b);
    manager_->ResetPoseToBindPose(&out);
    // The same small rotation, once with its quaternion negated.
    const float s = std::sin(0.1f), c = std::cos(0.1f);
    // Both quaternions stand for the same rotation. Their plain average is 0 in all four
    // components, so one sign has to be flipped before mixing.
    const float qa[4] = {0, s, 0, c}, qb[4] = {0, -s, 0, -c};
    for (int k = 0; k < 4; ++k) {
        a.entry[3][Pose::ROTATION + k] = qa[k];
        b.entry[3][Pose::ROTATION + k] = qb[k];
    }
    Pose::Blend(&a, &out, &b, 0.5f, 0, 25);
    const float* q = out.entry[3] + Pose::ROTATION;
    // The result keeps the sign of the first input: sin(0.1) and cos(0.1), not their negatives.
    EXPECT_NEAR(q[1], s, 1e-3f) << "no pass through a zero rotation";
    EXPECT_NEAR(q[3], c, 1e-3f);
}

TEST_F(PoseTree, LayersFlagEvaluatesFaceAndHandsOrLeavesThemAtBindPose) {
    Body("AHEAD", 0.0f);
    PoseNode* face = PoseNode::CreateSource(SOURCE_FACE, manager_->FindModel("FACE_SMILE"));
    // The last argument is the time the layer is evaluated at. The 4.0 set here is what the check
    // of 2.0 at the end is derived from.
    PoseStack::SetLayer(stack_, SOURCE_FACE, face, 0.0f, false, 4.0f);
    PoseNode::Release(face);
    // Scribble over the face so that a write shows.
    manager_->ResetPoseToBindPose(&pose_);
    pose_.entry[30][Pose::TRANSLATION] = 99.0f;
    PoseStack::Evaluate(stack_, &pose_, false, 0.0f);
    EXPECT_EQ(pose_.entry[30][Pose::TRANSLATION], CharacterSkeleton().bind[30][4])
        << "without the flag the face goes back to the bind pose";
    // Written again because the first evaluation has already restored the entry. Without it the
    // next check would pass even if nothing were written.
    pose_.entry[30][Pose::TRANSLATION] = 99.0f;
    PoseStack::Evaluate(stack_, &pose_, true, 0.0f);
    EXPECT_EQ(pose_.entry[30][Pose::TRANSLATION], CharacterSkeleton().bind[30][4])
        << "with the flag the face evaluator writes it";
    EXPECT_EQ(manager_->EvaluationTime(), 2.0f) << "secondary evaluators read half the time";
}

TEST_F(PoseTree, HandsGoToTheirLayersByKindAndMirror) {
    // Mirroring swaps the hands: the right hand goes to layer 2 as it is and to layer 3 when
    // mirrored, and the left hand the other way round.
    EXPECT_EQ(PoseStack::LayerOf(SOURCE_RIGHT_HAND_ANIM, false), 2);
    EXPECT_EQ(PoseStack::LayerOf(SOURCE_LEFT_HAND_ANIM, true), 2);
    EXPECT_EQ(PoseStack::LayerOf(SOURCE_RIGHT_HAND_ANIM, true), 3);
    EXPECT_EQ(PoseStack::LayerOf(SOURCE_LEFT_HAND_ANIM, false), 3);
}

TEST_F(PoseTree, SameFaceAtNearlyTheSameTimeStaysOneNode) {
    const ModelPair smile = manager_->FindModel("FACE_SMILE");
    PoseNode* a = PoseNode::CreateSource(SOURCE_FACE, smile);
    PoseStack::SetLayer(stack_, SOURCE_FACE, a, 0.0f, false, 3.0f);
    PoseNode::Release(a);
    PoseStack* other = list_->AllocPoseStack();
    PoseNode* b = PoseNode::CreateSource(SOURCE_FACE, smile);
    // Only 0.0005 later than the time in the first stack, close enough for the blend to treat both
    // as the same source.
    PoseStack::SetLayer(other, SOURCE_FACE, b, 0.0f, false, 3.0005f);
    PoseNode::Release(b);
    PoseStack::BlendFrom(stack_, other, 0.5f);
    // The pointer is still valid after the release above, because the layer holds its own
    // reference.
    EXPECT_EQ(stack_->Layer(1), a) << "no blend node for the same face";
    EXPECT_EQ(other->Layer(1), nullptr);
    list_->FreePoseStack(other);
    PoseStack::ReleaseAll(stack_);
    // The node that was not needed must have been released too, although it never became part of a
    // blend.
    EXPECT_EQ(list_->FreeNodes(), PoseList::kNodes);
}

TEST_F(PoseTree, RotationWrapsALayerAndLeavesAnEmptyOneEmpty) {
    // There is nothing in the layer to turn, so no node is made and the caller gets null.
    EXPECT_EQ(PoseStack::AddRotation(stack_, 0, 0.1f), nullptr);
    EXPECT_EQ(stack_->Layer(0), nullptr);
    Body("AHEAD", 0.0f);
    PoseNode* rotation = PoseStack::AddRotation(stack_, 0, 0.25f);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(stack_->Layer(0), rotation);
    // The body itself faces 0, so the whole quarter turn comes from the rotation node above it.
    EXPECT_NEAR(RootTurn(), 0.25f, 1e-4f);
}

TEST_F(PoseTree, MissingNamesStandInAndHandOrFaceNamesHaveNoRoot) {
    const uint32_t standIn = library_.Find("AAAAAA");
    const uint32_t standInRoot = library_.Find("AAAAAA.root");
    struct Case {
        const char* name;
        uint32_t animation, root;
    };
    const Case cases[] = {
        {"AHEAD", library_.Find("AHEAD"), library_.Find("AHEAD.root")},
        {"NO_SUCH", standIn, standInRoot},
        {"FACE_SMILE", library_.Find("FACE_SMILE"), 0},
        {"HAND_MISSING", standIn, 0},
        {"WALK", library_.Find("WALK"), library_.Find("WALK.root")},
    };
    for (const Case& c : cases) {
        const ModelPair pair = manager_->FindModel(c.name);
        EXPECT_EQ(pair.animation, c.animation) << c.name;
        EXPECT_EQ(pair.rootChannel, c.root) << c.name;
    }
    ModelPair pair;
    // Starts at 0 so that the expected 1 can only come from the call.
    float scale = 0.0f;
    manager_->GetDefaultModel(1, &pair, &scale);
    EXPECT_EQ(pair.animation, standIn);
    EXPECT_EQ(pair.rootChannel, standInRoot);
    EXPECT_EQ(scale, 1.0f);
}

TEST_F(PoseTree, TwistByZeroChangesNothingAndOtherwiseTurnsAndShortens) {
    // An identity rotation followed by a translation of 8 along y; the first four values are not a
    // part that the checks below look at after the turn.
    float entry[12] = {1, 1, 1, 1, 0, 0, 0, 1, 0, 8, 0, 0};
    float before[12];
    std::copy(entry, entry + 12, before);
    Pose::Twist(entry, 0.0f);
    EXPECT_TRUE(std::equal(entry, entry + 12, before));
    Pose::Twist(entry, 0.25f);
    // Twist takes turns: 0.25 is pi/2, and the quaternion holds the sine of half of that,
    // sin(pi/4). The same quarter turn brings the length of 8 down to 0.
    EXPECT_NEAR(entry[Pose::ROTATION + 1], std::sin(3.14159265f / 4), 1e-5f);
    EXPECT_NEAR(entry[Pose::TRANSLATION + 1], 0.0f, 1e-5f);
}

TEST_F(PoseTree, BindPoseBoneMatricesGiveTheCapsuleHeights) {
    manager_->ResetPoseToBindPose(&pose_);
    Matrix44 bones[Pose::kBones];
    // Every bone is placed relative to the given offset, here 100 in x and -50 in z. The offset's
    // height is 0, so the heights below are the skeleton's own.
    ASSERT_EQ(Pose::ToBoneMatrices(&pose_, {100.0f, 0.0f, -50.0f}, bones), 26);
    // A bone's position is the translation row of its matrix.
    struct Case {
        int bone;
        float height;
    };
    const Case cases[] = {{5, kEyeHeight}, {4, 86.0f}, {2, 66.0f}, {1, 56.0f},
                          {18, 26.0f},     {19, 4.0f}, {21, 0.0f}, {11, 51.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(bones[c.bone].m[3][1], c.height, 1e-4f) << "bone " << c.bone;
    EXPECT_NEAR(bones[5].m[3][0], 100.0f, 1e-4f) << "placed at the root offset";
    EXPECT_NEAR(bones[5].m[3][2], -50.0f, 1e-4f);
    // The bone query agrees.
    Vector3 head;
    // The output for the rotation may be null when only the position is wanted.
    Pose::GetBoneWorld(&pose_, 5, {100.0f, 0.0f, -50.0f}, {0, 0, 0}, &head, nullptr);
    EXPECT_NEAR(head.y, kEyeHeight, 1e-4f);
    // Skinning matrices of the bind pose are identities.
    float skin[Pose::kEntries][16];
    // A skinning matrix takes a point from the bind pose to the current one, so with the bind pose
    // as the current one nothing moves. In the flat array of 16 the diagonal is at 0, 5, 10 and
    // 15, hence the test k % 5 == 0.
    Pose::ToSkinMatrices(&pose_, manager_->GetSkeleton(), skin, Pose::kEntries, Pose::kEntries);
    for (int i = 0; i < Pose::kEntries; ++i)
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(skin[i][k], k % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << i << " " << k;
}

TEST_F(PoseTree, BodyMatricesAreTheBindPoseMatricesUnderItsRoot) {
    const Skeleton& s = CharacterSkeleton();
    Pose body;
    // A skeleton bind entry is four rotation values and then three of translation, in the same
    // order as in a pose, so seven floats are copied in one go.
    for (int i = 0; i < Pose::kBones; ++i)
        std::copy(s.bind[i], s.bind[i] + 7, body.entry[i] + Pose::ROTATION);
    // The root gets a height and a turn of its own, so that a path ignoring either would give
    // different matrices.
    body.entry[0][Pose::TRANSLATION + 1] = 41.5f;
    Pose::RotateRoot(&body, 0.3f);
    Matrix44 expected[Pose::kBones], got[Pose::kBones];
    Pose::ToBoneMatrices(&body, {-320.25f, 3.0f, 1777.0f}, expected);
    // This path is given only the root, by a pointer to its rotation with the translation directly
    // behind it. The other bones come from the bind pose.
    Pose::ToBodyMatrices(body.entry[0] + Pose::ROTATION, {-320.25f, 3.0f, 1777.0f}, got);
    for (int i = 0; i < Pose::kBones; ++i)
        EXPECT_EQ(std::memcmp(got[i].m, expected[i].m, sizeof got[i].m), 0) << "bone " << i;
}

TEST_F(PoseTree, LookAtTurnsTheHeadWithinItsLimit) {
    manager_->ResetPoseToBindPose(&pose_);
    Pose::LookAt(&pose_, 0.0f, 0.0f);
    EXPECT_NEAR(pose_.entry[5][Pose::ROTATION + 3], 1.0f, 1e-6f) << "nothing to turn";
    // Asks for 0.3 turn, well above what the head takes by itself, so that a remainder is left for
    // the spine.
    Pose::LookAt(&pose_, 0.3f, 0.0f);
    // The head takes about 0.1 turn (its pitch turn tilts the reading a little), the rest goes
    // down the spine.
    const float* q = pose_.entry[5] + Pose::ROTATION;
    // Read from the x component: in the head bone's own axes the sideways turn is about x.
    EXPECT_NEAR(2.0f * std::atan2(q[0], q[3]) / 6.2831853f, 0.1f, 5e-3f);
    EXPECT_GT(pose_.entry[1][Pose::ROTATION], 0.0f);
}

TEST_F(PoseTree, ManagerIsMadeOnceWithEveryPoseAtTheBindPose) {
    EXPECT_EQ(AnimationManager::Create(nullptr, nullptr, nullptr, nullptr), manager_);
    // Not reset by the test, so the bind pose found in it was put there when the manager was made.
    Pose* p = list_->AllocPose();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entry[5][Pose::TRANSLATION + 1], CharacterSkeleton().bind[5][5]);
    list_->FreePose(p);
}

TEST_F(PoseTree, RenderBuffersAreMadeOnceAndFreedOnce) {
    FreeRenderBuffers(); // never made: nothing
    EXPECT_EQ(AnimationManager::GetSkinBuffer(), nullptr);
    CreateRenderBuffers();
    void* skin = AnimationManager::GetSkinBuffer();
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(AnimationManager::GetPoseBuffer(), nullptr);
    // A second call must keep the existing buffers. New ones would leave the pointer taken above
    // out of date.
    CreateRenderBuffers();
    EXPECT_EQ(AnimationManager::GetSkinBuffer(), skin);
    // The pose buffer can be read as an array of poses, and its first one starts at the bind pose.
    const Pose* buffer = static_cast<const Pose*>(AnimationManager::GetPoseBuffer());
    EXPECT_EQ(buffer->entry[5][Pose::TRANSLATION + 1], CharacterSkeleton().bind[5][5]);
    FreeRenderBuffers();
    EXPECT_EQ(AnimationManager::GetSkinBuffer(), nullptr);
    EXPECT_EQ(AnimationManager::GetPoseBuffer(), nullptr);
}

// Four further objects are held and registered; a fifth is refused.
TEST_F(PoseTree, FourObjectSlots) {
    std::vector<void*> objects;
    // Builds five small objects in memory, each with one record and one export under its own name,
    // so that the registry can tell them apart.
    for (int i = 0; i < 5; ++i) {
        Tools::EboWriter w(QvglCore::GetTypeRegistry());
        ASSERT_EQ(w.AddTypes("SlotRecord { i32 v; }"), 1);
        const int block = w.AddBlock(1, 0);
        Tools::EboPlace place;
        const int32_t v = i;
        ASSERT_EQ(w.AddInstance(block, "SlotRecord", &v, 0, &place), 1);
        const std::string name = "Slot" + std::to_string(i);
        ASSERT_EQ(w.AddExport(name.c_str(), {"SlotRecord", 0}, place), 1);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(w.Write(&bytes), 1);
        objects.push_back(QvglEbo::LoadObject(bytes.data(), bytes.size()));
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(manager_->AddEboObject(objects[size_t(i)])) << i;
    // A refused object must not be registered either, which is checked just below. It stays with
    // the caller.
    EXPECT_FALSE(manager_->AddEboObject(objects[4])) << "all four slots are taken";
    QvglCore::QvglObjectRegistry* registry = QvglCore::GetObjectRegistry();
    EXPECT_TRUE(registry->IsRegistered(objects[2]));
    EXPECT_FALSE(registry->IsRegistered(objects[4]));
    // Empties slot 2 only. The objects in the other slots keep their places and are still
    // registered afterwards.
    manager_->RemoveEboObject(objects[2]);
    EXPECT_FALSE(registry->IsRegistered(objects[2]));
    EXPECT_TRUE(registry->IsRegistered(objects[3])) << "the others are registered again";
    EXPECT_EQ(manager_->EboObject(2), nullptr);
    manager_->RemoveEboObject(objects[4]); // held by no slot: the held ones stay
    // Slot 2 is the only free one, so the object refused before now fits.
    EXPECT_TRUE(manager_->AddEboObject(objects[4]));
    // Once removed, this object no longer belongs to a slot, so the manager will not take it along
    // and the test frees it.
    QvglEbo::FreeObject(objects[2]);
    // The four held ones go with the manager.
    AnimationManager::DestroyInstance();
    // The registry belongs to the core, which is still running, so it can be asked after the
    // manager has gone.
    for (int i : {0, 1, 3, 4})
        EXPECT_FALSE(registry->IsRegistered(objects[size_t(i)]));
    // The old list and stack went with the old manager, and TearDown uses all three, so they are
    // made anew.
    manager_ = AnimationManager::Create(nullptr, nullptr, nullptr, nullptr);
    list_ = manager_->GetPoseList();
    stack_ = list_->AllocPoseStack();
}

TEST_F(PoseTree, RootChannelSamplesAndQuaternionProducts) {
    const uint32_t walk = manager_->FindModel("WALK").rootChannel;
    float a, b, c;
    // The walk moves 2 a frame, so frame 10 gives 20. It comes out negative unmirrored and
    // positive when mirrored.
    SampleRootMotion(walk, false, 10.0f, &a, &b, &c);
    EXPECT_NEAR(a, -20.0f, 1e-4f) << "(-z; y; x)";
    EXPECT_NEAR(c, 0.0f, 1e-4f);
    SampleRootMotion(walk, true, 10.0f, &a, &b, &c);
    EXPECT_NEAR(a, 20.0f, 1e-4f) << "(z when mirrored)";
    EXPECT_EQ(SampleRootFacing(walk, false, 10.0f), 0.0f);
    // q (x) r with the output aliasing q: two quarter turns about y make a half turn.
    const float h = std::sqrt(0.5f);
    float q[4] = {0, h, 0, h};
    const float r[4] = {0, h, 0, h};
    // The output is also the first input, so all four components have to be read before one is
    // written. Here y = h x h + h x h = 1 and w = h x h - h x h = 0, a half turn.
    QuaternionMultiply(q, q, r);
    EXPECT_NEAR(q[1], 1.0f, 1e-6f);
    EXPECT_NEAR(q[3], 0.0f, 1e-6f);
    Matrix44 m;
    Matrix44Identity(&m);
    EXPECT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST(SmallObjectPool, ClassesServeTheirOwnSizesAndBigBlocksGoElsewhere) {
    ASSERT_TRUE(System::TufaMemory::Start(16 << 20));
    SmallObjectPool pool("test pool");
    // Index i holds the number of blocks of (i + 1) x 4 bytes. ClassOf and FreeCount count from 1
    // instead, as size / 4, so index 1 here is class 2 there.
    uint32_t counts[SmallObjectPool::kClasses] = {};
    counts[1] = 2; // 8 bytes
    counts[6] = 1; // 28 bytes
    counts[7] = 3; // 32 bytes
    ASSERT_TRUE(pool.Setup(counts));
    // Sizes are rounded up to the next multiple of 4: 6 bytes become 8, which is class 2.
    void* six = pool.Alloc(6);
    ASSERT_TRUE(pool.Contains(six));
    EXPECT_EQ(pool.ClassOf(six), 2) << "6 bytes take an 8-byte block";
    void* a28 = pool.Alloc(28);
    EXPECT_EQ(pool.ClassOf(a28), 7);
    // The only 28-byte block is taken, so this one comes from outside the pool, and all three
    // 32-byte blocks stay free.
    void* b28 = pool.Alloc(28);
    EXPECT_FALSE(pool.Contains(b28)) << "an empty 28-byte class does not borrow 32 bytes";
    EXPECT_EQ(pool.FreeCount(8), 3u);
    void* big = pool.Alloc(400);
    EXPECT_FALSE(pool.Contains(big));
    // Free accepts blocks of the pool, blocks from outside it and null alike, so callers need not
    // know where a block came from.
    pool.Free(big); // back to the general allocator
    pool.Free(b28);
    pool.Free(a28);
    pool.Free(six);
    pool.Free(nullptr);
    // Both classes are back at the counts given to Setup, and the outside blocks have not been
    // added to them.
    EXPECT_EQ(pool.FreeCount(7), 1u);
    EXPECT_EQ(pool.FreeCount(2), 2u);
}

} // namespace
