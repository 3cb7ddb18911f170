// The character controller: the two-call step protocol, choosers and plays deferred while one
// runs, bone matrices once per step, the freeze, and a whole match of 26 characters inside the
// pools.
#include "anim/bank/sequence.h"
#include "anim/control/controller.h"
#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose_list.h"
#include "anim/tests/anim_test_support.h"

#include <memory>
#include <vector>

using namespace anim_test;
using namespace Animation;

namespace {

// Each test plays 40-frame clips on one controller and steps it by hand. WALK and TURN are plain
// loops or targets, while SIDE names a follow-on of its own, so a default follow-on can be told
// from a repeat.
class Controllers : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        manager_ = AnimationManager::Create(nullptr, nullptr, nullptr, nullptr);
        SetMotionLibrary(&library_);
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("WALK", 40));
        desc.sequences.push_back(clip("TURN", 40));
        Tools::BankSequence side = clip("SIDE", 40);
        side.own.kind = 1;
        side.own.followIndex = 0; // WALK from frame 12
        side.own.values[0] = 12;
        desc.sequences.push_back(side);
        bank_ = Load(desc);
        ASSERT_TRUE(bank_->IsLoaded());
        controller_ = std::make_unique<Controller>(0);
        // The chooser hooks are static and outlive a test, so they are put back here. With all of
        // them empty, Choose gives no answer and names no next chooser. The count for Second is
        // reset by the test that uses it.
        gCalls = 0;
        gPlayInside = nullptr;
        gNext = nullptr;
        gReturn = SequenceInstanceRef();
    }
    // The controller and the kept instance go first, because both hold references into the pools
    // that are destroyed after them. The freeze is global and would otherwise stop the next test's
    // controller.
    void TearDown() override {
        controller_.reset();
        gReturn.Release();
        SetAnimationFreeze(false);
        AnimationManager::DestroyInstance();
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    // The start is a frame within the clip: WALK from 35 has 5 of its 40 frames left. The name
    // must be that of a clip in the bank, since the result of the lookup is cast without a check.
    SequenceInstanceRef Make(const char* name, float start = 0.0f) {
        return MakeInstance<ClipInstance>(static_cast<const ClipSequence*>(bank_->FindByName(name)),
                                          1.0f, start, false);
    }
    const Sequence* Seq(const char* name) { return bank_->FindByName(name); }
    // One simulation step of the protocol.
    void Step(float dt) {
        // BeginStep splits dt at the end of the current instance. The first Update runs up to that
        // end and changes over to the follow-on, the second gives the follow-on the rest. With 1
        // frame left and dt 3 the parts are 1 and 2; when nothing ends they are 0 and dt.
        controller_->BeginStep(dt);
        controller_->Update(controller_->TimeLeft(), true);
        controller_->Update(controller_->Overshoot(), false);
    }

    // What the test choosers do.
    static int gCalls;
    // A chooser is a plain function with no access to the fixture, so a test tells it what to do,
    // and reads what it saw, through these statics.
    static Controller* gPlayInside;
    static SequenceInstanceRef gReturn;
    static Chooser gNext;
    static const Sequence* gCurrentDuringChooser;
    static SequenceInstanceRef Choose(Controller* c, const SequenceInstanceRef&, ChooseArgs* args,
                                      int32_t) {
        ++gCalls;
        // Read before anything is played, so it shows which sequence the controller still reports
        // while its chooser runs.
        gCurrentDuringChooser = c->GetCurrentSequence();
        if (gPlayInside) {
            // An empty handle is returned after this call, so whatever starts next must come from
            // the deferred play. The values 7 and 9 and the facing 0.125 identify it.
            gPlayInside->Play(gReturn, 0.125f, 0.0f, nullptr, 7, 9, 0);
            return SequenceInstanceRef();
        }
        // Both parts of the answer may be empty: an empty instance asks for the default follow-on,
        // and a null next leaves the started instance without a chooser.
        args->next = gNext;
        return gReturn;
    }
    static int gSecondCalls;
    static SequenceInstanceRef Second(Controller*, const SequenceInstanceRef&, ChooseArgs*,
                                      int32_t) {
        ++gSecondCalls;
        return SequenceInstanceRef();
    }

    AnimationManager* manager_ = nullptr;
    SequenceBank* bank_ = nullptr;
    std::unique_ptr<Controller> controller_;
};

int Controllers::gCalls = 0;
int Controllers::gSecondCalls = 0;
Controller* Controllers::gPlayInside = nullptr;
SequenceInstanceRef Controllers::gReturn;
Chooser Controllers::gNext = nullptr;
const Sequence* Controllers::gCurrentDuringChooser = nullptr;

TEST_F(Controllers, AnInstanceEndingInsideAStepIsFollowedWithinIt) {
    struct Case {
        float start, dt;
        bool ends;
    };
    // TimeLeft equal to dt does not end (the test is strictly less than).
    const Case cases[] = {{35.0f, 5.0f, false}, {35.5f, 5.0f, true}, {0.0f, 1.0f, false}};
    // From 35.5 with dt 5, 4.5 frames are left, so the clip ends with an overshoot of 0.5. From 35
    // exactly 5 are left, so the whole step goes to the overshoot and the current instance stays.
    for (const Case& c : cases) {
        controller_->Play(Make("WALK", c.start), 0.0f, 0.0f);
        controller_->BeginStep(c.dt);
        EXPECT_EQ(controller_->EndFlag(), c.ends) << c.start;
        EXPECT_FLOAT_EQ(controller_->TimeLeft(), c.ends ? 40.0f - c.start : 0.0f);
        EXPECT_FLOAT_EQ(controller_->Overshoot(), c.ends ? c.dt - (40.0f - c.start) : c.dt);
        // Kept as a bare pointer because it is compared and not followed; the first Update may let
        // go of the instance it points to.
        const SequenceInstance* before = controller_->Current().Get();
        controller_->Update(controller_->TimeLeft(), true);
        EXPECT_EQ(controller_->Current().Get() != before, c.ends);
        controller_->Update(controller_->Overshoot(), false);
    }
    // The walk looped: the new one has run for the overshoot, so no time was lost.
    controller_->Play(Make("WALK", 39.0f), 0.0f, 0.0f);
    // One frame finishes the old walk and the other two run the new one, which therefore stands at
    // 2 and not at 0.
    Step(3.0f);
    EXPECT_EQ(controller_->GetCurrentSequence(), Seq("WALK"));
    EXPECT_FLOAT_EQ(controller_->GetCurrentTime(), 2.0f);
}

TEST_F(Controllers, ChooserWithoutAnswerGivesTheDefaultFollowOn) {
    controller_->Play(Make("SIDE", 39.0f), 0.0f, 0.0f, &Choose);
    // SIDE has 1 of its 2 frames of step left, so its follow-on WALK starts at frame 12 and runs 1
    // further, to 13. Choose is called once and, with the hooks empty, answers nothing.
    Step(2.0f);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(controller_->GetCurrentSequence(), Seq("WALK")) << "the clip's own follow-on";
    EXPECT_FLOAT_EQ(controller_->GetCurrentTime(), 13.0f) << "from its start frame";
    // Its chooser is none: the default runs next time.
    controller_->Play(Make("WALK", 39.5f), 0.0f, 0.0f);
    Step(1.0f);
    EXPECT_EQ(gCalls, 1);
}

TEST_F(Controllers, PlayInsideTheChooserIsDeferredUntilItReturns) {
    gPlayInside = controller_.get();
    gReturn = Make("TURN");
    // The user values 1 and 2 belong to the walk. Finding 7 and 9 after the step shows that the
    // deferred play brought its own.
    controller_->Play(Make("WALK", 39.0f), 0.0f, 0.0f, &Choose, 1, 2);
    Step(2.0f);
    EXPECT_EQ(gCurrentDuringChooser, Seq("WALK")) << "nothing started inside the chooser";
    EXPECT_EQ(controller_->GetCurrentSequence(), Seq("TURN"));
    EXPECT_EQ(controller_->UserValue(), 7);
    EXPECT_EQ(controller_->ExtraValue(), 9);
    EXPECT_NEAR(controller_->GetTargetFacing(), 0.125f, 1e-6f) << "the deferred play's facing";
}

TEST_F(Controllers, ChooserNamesTheChooserOfTheInstanceItStarts) {
    gReturn = Make("TURN", 38.0f);
    gNext = &Second;
    gSecondCalls = 0;
    controller_->Play(Make("WALK", 39.0f), 0.0f, 0.0f, &Choose);
    // WALK ends after 1 frame and TURN runs the other half frame, from 38 to 38.5. That leaves
    // 1.5, so the step of 2 below ends it and calls Second, while the count for Choose stays at 1.
    Step(1.5f);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(controller_->GetCurrentSequence(), Seq("TURN"));
    Step(2.0f);
    EXPECT_EQ(gSecondCalls, 1) << "the named chooser runs when the started instance ends";
    EXPECT_EQ(gCalls, 1);
}

TEST_F(Controllers, BoneMatricesOncePerStepThenThePreviousStep) {
    controller_->SetPosition({10.0f, 0.0f, 20.0f});
    controller_->Play(Make("WALK"), 0.0f, 0.0f);
    EXPECT_EQ(controller_->GetPreviousBoneMatrices(), nullptr);
    // Counted before the first request, so that a pose kept after the matrices are made would show
    // as one fewer.
    const uint32_t poses = manager_->GetPoseList()->FreePoses();
    const Matrix44* bones = controller_->GetBoneMatrices();
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(controller_->GetBoneMatrices(), bones) << "computed once per step";
    EXPECT_EQ(manager_->GetPoseList()->FreePoses(), poses) << "the temporary pose went back";
    // Standing upright at the character's place, the head at eye height.
    EXPECT_NEAR(bones[5].m[3][1], kEyeHeight, 1e-3f);
    EXPECT_NEAR(bones[5].m[3][0], 10.0f, 1e-3f);
    EXPECT_NEAR(bones[5].m[3][2], 20.0f, 1e-3f);
    // The matrices are copied out because the pointer leads to the controller's own storage, which
    // the next step may hand on or fill again. The comparison after the step is bit for bit.
    Matrix44 copy[Controller::kBones];
    std::copy(bones, bones + Controller::kBones, copy);
    Step(1.0f);
    const Matrix44* previous = controller_->GetPreviousBoneMatrices();
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(0, std::memcmp(previous, copy, sizeof copy));
    // A step without a request has no previous set after it.
    Step(1.0f);
    EXPECT_EQ(controller_->GetPreviousBoneMatrices(), nullptr);
}

TEST_F(Controllers, FreezeStopsEverything) {
    controller_->Play(Make("WALK"), 0.0f, 0.0f);
    // This request gives the controller a set that a running step would turn into the previous
    // one. Without it the null check under the freeze would prove nothing.
    controller_->GetBoneMatrices();
    SetAnimationFreeze(true);
    Step(5.0f);
    EXPECT_EQ(controller_->GetCurrentTime(), 0.0f);
    EXPECT_EQ(controller_->GetPreviousBoneMatrices(), nullptr) << "bone sets untouched";
    SetAnimationFreeze(false);
    // The time reaches 5 and not 10, so the frozen step is not made up later. The set asked for
    // before the freeze now becomes the previous one.
    Step(5.0f);
    EXPECT_EQ(controller_->GetCurrentTime(), 5.0f);
    EXPECT_NE(controller_->GetPreviousBoneMatrices(), nullptr);
}

TEST_F(Controllers, BoneQueryGivesThePointInTheBone) {
    controller_->SetPosition({0.0f, 0.0f, 0.0f});
    controller_->Play(Make("WALK"), 0.0f, 0.0f);
    Vector3 at, axis;
    const Vector3 above = {0.0f, 4.0f, 0.0f};
    // The point is given in the bone's own space. The head stands upright at eye height, so 4 up
    // in the bone is 4 up in the world.
    controller_->QueryBone(5, &at, &axis, &above);
    EXPECT_NEAR(at.y, kEyeHeight + 4.0f, 1e-3f);
    EXPECT_EQ(controller_->EvaluatePose(false)->Layer(0) != nullptr, true);
}

// 22 players, the referee, two linesmen and a touchline manager play clip after clip for a whole
// match (two halves of 4 minutes at 30 steps a second), with choosers, plays from their state
// work, and their bone matrices every step: the pools never run dry and nothing leaks.
TEST_F(Controllers, TwentySixCharactersStayInsideThePoolsForAWholeMatch) {
    // The fixture's controller would hold a pose stack of its own and upset the exact count of one
    // stack per character checked in each step.
    controller_.reset();
    constexpr int kCharacters = 26;
    constexpr int kSteps = 2 * 4 * 60 * 30;
    std::vector<std::unique_ptr<Controller>> people;
    for (int i = 0; i < kCharacters; ++i) {
        people.push_back(std::make_unique<Controller>(i));
        people.back()->SetPosition({float(i) * 50.0f, 0.0f, 0.0f});
        // Starting at frames 0 to 25 spreads the clip ends over different steps.
        people.back()->Play(Make("WALK", float(i)), 0.0f, 0.0f);
    }
    PoseList* list = manager_->GetPoseList();
    const char* names[] = {"WALK", "TURN", "SIDE"};
    uint32_t seed = 12345;
    // A fixed seed makes the choices repeatable. The unsigned product wraps by definition, and the
    // shift drops the low bits, which vary least in such a generator.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    uint32_t poolHigh = 0;
    int32_t fewestEvaluators = AnimationManager::kEvaluatorSlots;
    uint32_t fewestNodes = PoseList::kNodes;
    for (int step = 0; step < kSteps; ++step) {
        // All characters finish the first part of the step before any begins the second, so a play
        // from the state work falls between the two and then runs for the overshoot.
        for (auto& p : people) {
            p->BeginStep(1.0f);
            p->Update(p->TimeLeft(), true);
        }
        for (auto& p : people) {
            // The state work starts something new now and then, with a fade.
            if (next() % 97 == 0)
                p->Play(Make(names[next() % 3], float(next() % 30)), float(next() % 100) / 100.0f,
                        float(next() % 8), nullptr);
            p->Update(p->Overshoot(), false);
            const Matrix44* bones = p->GetBoneMatrices();
            ASSERT_NE(bones, nullptr);
            ASSERT_GT(bones[5].m[3][1], 0.0f);
        }
        // The low and high marks are sampled once per step, after all characters have made their
        // matrices, and judged when the match is over.
        poolHigh = std::max(poolHigh, SequenceInstancePool::Instance()->InUse());
        fewestEvaluators = std::min(fewestEvaluators, manager_->FreeEvaluators());
        fewestNodes = std::min(fewestNodes, list->FreeNodes());
        // Poses are borrowed just for the matrices, so all must be back after every step. A stack
        // stays with its controller for life, so exactly 26 are out.
        ASSERT_EQ(list->FreePoses(), PoseList::kPoses) << "step " << step;
        ASSERT_EQ(list->FreeStacks(), PoseList::kStacks - kCharacters) << "step " << step;
    }
    EXPECT_LT(poolHigh, SequenceInstancePool::kSlots);
    EXPECT_GT(fewestEvaluators, 0);
    EXPECT_GT(fewestNodes, 0u);
    // The characters must be gone before the final counts, since they hold the instances,
    // evaluators, nodes and stacks that are expected back in full.
    people.clear();
    EXPECT_EQ(SequenceInstancePool::Instance()->InUse(), 0u) << "every instance went back";
    EXPECT_EQ(manager_->FreeEvaluators(), AnimationManager::kEvaluatorSlots);
    EXPECT_EQ(list->FreeNodes(), PoseList::kNodes);
    EXPECT_EQ(list->FreeStacks(), PoseList::kStacks);
}

} // namespace
