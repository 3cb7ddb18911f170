// The player animation controller on the default catalogue: a run to a target with its top speed,
// slowing and stop; the speed limit near the target; snapping; walk and run group switches;
// idling; the head look; transition clips chosen by the turn asked for and matched by phase.
#include "anim/bank/sequence.h"
#include "anim/instances/clip_instance.h"
#include "anim/control/player_controller.h"
#include "anim/instances/move_group_instance.h"
#include "anim/instances/transition_clip.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/tests/anim_test_support.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "tools/lib/anim_catalogue.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace anim_test;
using namespace Animation;

namespace {

class Players : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        // The pool, the manager and the motion library are in place before the bank loads and the
        // player is made.
        ASSERT_TRUE(SequenceInstancePool::Create(SequenceInstancePool::kSlots,
                                                 SequenceInstancePool::kSlotBytes));
        AnimationManager::Create(nullptr, nullptr, nullptr, nullptr);
        SetMotionLibrary(&motions_);
        bank_ = Load(catalogue_.bank);
        ASSERT_TRUE(bank_->IsLoaded()) << BankErrorText(bank_->Error());
        // Both tables are built from the bank's sequences, so they come after the check that it
        // loaded.
        LoadTransitionClipTable(bank_);
        BuildIdleClipTable(bank_, nullptr);
        // A fixed seed makes every draw from the game generator repeat from run to run, which the
        // test of tied variants relies on.
        GAMERAND_seed(7);
        player_ = Make();
    }
    void TearDown() override {
        // The player holds a reference to its current sequence instance, so it goes first, while
        // the pool and the bank are still there.
        player_.reset();
        FreeTransitionClipTable();
        AnimationManager::DestroyInstance();
        SequenceInstancePool::Destroy();
        AnimTest::TearDown();
    }
    std::unique_ptr<PlayerController> Make() {
        auto p = std::make_unique<PlayerController>(0, bank_);
        // The gains the creators of players give the filters.
        p->FacingFilter().SetGains(0.1f, 0.05f, -0.05f);
        p->TravelFilter().SetGains(0.1f, 0.05f, -0.05f);
        return p;
    }
    // One frame as the tests count it, made of two updates. Overshoot is read only after the first
    // Update has returned, so the second one gets the time that the first left over; swapping or
    // merging the two calls would change what it is given.
    void Step(PlayerController* p) {
        p->BeginStep(1.0f);
        p->Update(p->TimeLeft(), true);
        p->Update(p->Overshoot(), false);
    }
    // Gives an empty string when nothing plays, so that string comparisons and std::string never
    // get a null pointer.
    const char* CurrentName() {
        const Sequence* s = player_->GetCurrentSequence();
        return s ? s->Name() : "";
    }

    // Declared before the library that is filled from its motions, and therefore destroyed after
    // it.
    Tools::AnimCatalogue catalogue_;
    ProceduralMotionLibrary motions_;
    SequenceBank* bank_ = nullptr;
    std::unique_ptr<PlayerController> player_;
};

TEST_F(Players, SentTwoThousandUnitsRunsAtNineSlowsInsideTheLast166AndStopsAtTheTarget) {
    const Vector3 target = {0.0f, 0.0f, 2000.0f};
    player_->SetTargetPosition(target, 1);
    player_->SetDesiredSpeed(20.0f); // limited to the max speed, 9
    float top = 0.0f;
    int still = 0, tick = 0;
    // Ends after 60 motionless steps in a row. The cap of 2000 ticks stops a player that never
    // rests, and the check of still below then fails. At 9 a step the run itself needs about 222
    // ticks.
    for (; tick < 2000 && still < 60; ++tick) {
        const Vector3 before = player_->GetPosition();
        // Measured before the step, because the step's speed depends on the distance at its start.
        const float left = target.z - before.z;
        Step(player_.get());
        const Vector3 after = player_->GetPosition();
        const float moved = MATH_sqrt((after.x - before.x) * (after.x - before.x) +
                                      (after.z - before.z) * (after.z - before.z));
        ASSERT_LE(moved, 9.0f + 1e-3f) << tick;
        top = std::fmax(top, moved);
        // The first 60 ticks are left out because the player is still getting up to speed. The
        // bound of 200 keeps clear of the slowing zone, which starts at 166.
        if (left > 200.0f && tick > 60) {
            EXPECT_NEAR(moved, 9.0f, 1e-3f) << "at " << left;
        }
        // The limit at 150 is (150 - 6) / 160 x 9 = 8.1, so the step must already be visibly
        // shorter than 9.
        if (left < 150.0f) {
            EXPECT_LT(moved, 9.0f) << "at " << left;
        }
        // Any movement starts the count again, so a pause on the way is not taken for the final
        // stop.
        still = moved < 1e-4f ? still + 1 : 0;
    }
    EXPECT_FLOAT_EQ(top, 9.0f);
    EXPECT_EQ(still, 60) << "never came to rest";
    const Vector3 end = player_->GetPosition();
    EXPECT_NEAR(end.x, 0.0f, 1e-3f);
    EXPECT_NEAR(end.z, 2000.0f, 8.0f); // stops where the speed limit reaches 0: within 6 to 8
    EXPECT_LE(end.z, 2000.0f);         // never beyond
}

TEST_F(Players, DesiredSpeedFollowsTheDistanceToTheTargetInStoppingMode) {
    // The limit rises in a straight line from 0 at 6 units to 9 at 166: at 86 it is (86 - 6) / 160
    // x 9 = 4.5. At 6.1 the line gives about 0.006 and the fourth case asks for 0.05; speeds that
    // small are expected to become 0.
    const struct {
        float distance, request, desired;
    } cases[] = {{6.1f, 9.0f, 0.0f},
                 {166.0f, 9.0f, 9.0f},
                 {86.0f, 9.0f, 4.5f},
                 {1000.0f, 0.05f, 0.0f},
                 {1000.0f, 3.0f, 3.0f}};
    for (const auto& c : cases) {
        player_->SetTargetPosition({0.0f, 0.0f, c.distance}, 1);
        player_->SetDesiredSpeed(c.request);
        // An update of no time recomputes the desired speed without moving the player, so every
        // case is measured from the same place.
        player_->Update(0.0f, false);
        EXPECT_NEAR(player_->GetDesiredSpeed(), c.desired, 1e-3f) << c.distance;
    }
    // Running through the target: no limit.
    player_->SetTargetPosition({0.0f, 0.0f, 10.0f}, 0);
    // With the limit, 10 units would allow only (10 - 6) / 160 x 9 = 0.225, so getting the full 9
    // shows that mode 0 does not apply it.
    player_->SetDesiredSpeed(9.0f);
    player_->Update(0.0f, false);
    EXPECT_FLOAT_EQ(player_->GetDesiredSpeed(), 9.0f);
}

TEST_F(Players, DirectionsSnapToSixteenthsAndMovesOverTimeTakeAtLeastOneFrame) {
    player_->SetFacing(0.0f);
    // MATH_sin and MATH_cos take turns. The z is chosen so that the target lies 0.2 turn round
    // from +z, which is 3.2 sixteenths and snaps to 3 / 16 = 0.1875.
    player_->SetTargetPosition({100.0f, 0.0f, 100.0f * MATH_cos(0.2f) / MATH_sin(0.2f)}, 0);
    // The same direction of 0.2 turn for the facing, asked after SetFacing so that it replaces the
    // 0. Facing and travel are then snapped separately.
    player_->FacePoint({MATH_sin(0.2f) * 50.0f, 0.0f, MATH_cos(0.2f) * 50.0f});
    player_->Update(0.0f, false);
    EXPECT_FLOAT_EQ(player_->GetDesiredFacing(), 0.1875f);
    EXPECT_FLOAT_EQ(player_->GetDesiredTravel(), 0.1875f);

    // Asks for 0 frames, which is kept as 1, so the whole offset is applied within the next full
    // frame.
    player_->SetMoveOverTime(10.0f, -4.0f, 0.0f, false);
    float dx, dz, frames;
    EXPECT_TRUE(player_->GetMoveOverTime(&dx, &dz, &frames, nullptr));
    EXPECT_FLOAT_EQ(frames, 1.0f);
    EXPECT_FLOAT_EQ(dx, 10.0f);
    const Vector3 before = player_->GetPosition();
    player_->Update(1.0f, true);
    EXPECT_FLOAT_EQ(player_->GetPosition().x - before.x, 10.0f);
    EXPECT_FLOAT_EQ(player_->GetPosition().z - before.z, -4.0f);
    // The move is used up after its one frame, and the query then answers false. It may be called
    // with null for every output.
    EXPECT_FALSE(player_->GetMoveOverTime(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Players, WalkGroupGivesWayToTheRunAfterTenUpdatesAndComesBackAfterThirty) {
    // Mode 0 and a very distant target keep the stopping limit out of this test, so only the
    // requested speed decides the group.
    player_->SetTargetPosition({0.0f, 0.0f, 100000.0f}, 0);
    player_->SetDesiredSpeed(1.5f); // the walk suffices
    for (int i = 0; i < 20; ++i)
        Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PLAYER_WALK_MG");
    player_->SetDesiredSpeed(6.0f);
    // Ten steps at the higher speed still play the walk group and the eleventh switches. Checking
    // both sides pins the exact count.
    for (int i = 0; i < 10; ++i)
        Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PLAYER_WALK_MG");
    Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PHASE_MOVEGROUP");
    player_->SetDesiredSpeed(1.0f);
    // The way back takes longer, 30 steps and then the switch on the next, so a short dip in speed
    // does not drop the run.
    for (int i = 0; i < 30; ++i)
        Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PHASE_MOVEGROUP");
    Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PLAYER_WALK_MG");
}

TEST_F(Players, StandingStartsIdleClipsThatFollowEachOtherUntilThePlayerMoves) {
    player_->idleFlags = 0xFFFFFFFEu;
    // The target is the player's own position in stopping mode, so the desired speed is 0 and the
    // player stands.
    player_->SetTargetPosition(player_->GetPosition(), 1);
    Step(player_.get());
    ASSERT_EQ(player_->GetCurrentSequence()->Column(), 15) << CurrentName();
    EXPECT_GE(player_->IdleDelay(), 60);
    // Idles follow each other with blend 35 when one ends.
    const SequenceInstance* first = player_->Current().Get();
    int changes = 0;
    for (int i = 0; i < 200; ++i) {
        Step(player_.get());
        ASSERT_EQ(player_->GetCurrentSequence()->Column(), 15) << i;
        // A change is recognised by the address of the instance and not by its name, so a clip
        // followed by a fresh instance of itself counts too.
        if (player_->Current().Get() != first) {
            ++changes;
            first = player_->Current().Get();
        }
    }
    EXPECT_GE(changes, 1);
    player_->SetTargetPosition({0.0f, 0.0f, 1000.0f}, 1);
    player_->SetDesiredSpeed(5.0f);
    // A single step ends the idle. From standing the walk group comes first, even for a request of
    // 5.
    Step(player_.get());
    EXPECT_STREQ(CurrentName(), "PLAYER_WALK_MG");
}

TEST_F(Players, PredictedPositionFollowsTheMoveGroupOrTheClipAndWhatFollowsIt) {
    player_->SetTargetPosition({0.0f, 0.0f, 100000.0f}, 0);
    player_->SetDesiredSpeed(9.0f);
    for (int i = 0; i < 80; ++i)
        Step(player_.get());
    Vector3 at = player_->GetPosition(), out;
    // After 80 steps the player runs at 9 in its move group, so 10 frames ahead is 10 x 9 = 90
    // units.
    player_->PredictPosition(10.0f, &out);
    EXPECT_NEAR(out.z - at.z, 90.0f, 1e-2f);
    // A 12-frame transition clip running 8 a frame round an eighth of a turn (96 units of arc, a
    // chord of 2 x 96 / (pi / 4) x sin(pi / 8)), then its move group at 8.
    const auto* clip = static_cast<const ClipSequence*>(bank_->FindByName("RUN_TURN_R45"));
    // The clip is never played by the player. It is placed at the player's position and only
    // handed to PredictPosition as the clip to look ahead with.
    SequenceInstanceRef c = MakeInstance<ClipInstance>(clip, 1.0f, 0.0f, false);
    c->Place(at, 0.0f);
    player_->PredictPosition(12.0f, &out, c.Get());
    EXPECT_NEAR(MATH_sqrt((out.x - at.x) * (out.x - at.x) + (out.z - at.z) * (out.z - at.z)),
                93.55f, 0.1f);
    Vector3 further;
    // 22 frames are the 12 of the clip and 10 of the move group that follows at 8, so this point
    // lies 10 x 8 = 80 units beyond the one before.
    player_->PredictPosition(22.0f, &further, c.Get());
    EXPECT_NEAR(MATH_sqrt((further.x - out.x) * (further.x - out.x) +
                          (further.z - out.z) * (further.z - out.z)),
                80.0f, 1e-2f);
}

TEST_F(Players, RunningPosesKeepTheFacingWhileSidesteppingAndTurnWithIt) {
    player_->SetTargetPosition({0.0f, 0.0f, 100000.0f}, 0);
    player_->SetDesiredSpeed(9.0f);
    for (int i = 0; i < 40; ++i)
        Step(player_.get());
    // The cast on the next line is only valid for a move group, so the kind is checked first.
    ASSERT_EQ(player_->Current()->Kind(), KIND_MOVE_GROUP);
    auto* m = static_cast<MoveGroupInstance*>(player_->Current().Get());
    // Copies the root quaternion out of the pose, so that the results of three evaluations can be
    // compared side by side.
    auto rootRotation = [this](float* out) {
        const Pose* pose = player_->EvaluateFullPose(false);
        ASSERT_NE(pose, nullptr);
        std::memcpy(out, pose->entry[0] + Pose::ROTATION, 4 * sizeof(float));
    };
    // Sums the differences of the four components. Between no rotation and a quarter turn about
    // one axis that is 0.707 + 0.293 = 1.0, far above the 0.1 asked for below.
    auto apart = [](const float* a, const float* b) {
        float d = 0.0f;
        for (int k = 0; k < 4; ++k)
            d += std::fabs(a[k] - b[k]);
        return d;
    };
    m->StoreFacing(0.0f);
    m->SetTravelDirection(0.0f);
    float ahead[4], aside[4], turned[4];
    rootRotation(ahead);
    // The sidestep cycle is the body turned by its direction and back by the travel: the body
    // still faces ahead.
    m->SetTravelDirection(0.25f);
    rootRotation(aside);
    EXPECT_LT(apart(ahead, aside), 1e-3f);
    // Facing and travel agree again, now both a quarter turn round, so this time the body itself
    // must have turned.
    m->StoreFacing(0.25f);
    m->SetTravelDirection(0.25f);
    rootRotation(turned);
    EXPECT_GT(apart(ahead, turned), 0.1f);
    EXPECT_NE(player_->GetBoneMatrices(), nullptr);
}

TEST_F(Players, LookAtTurnsTheHeadTowardAPointWithinItsBounds) {
    // The point is at height 96 and the pitch comes out as 0, so looks start at that height. The
    // yaw of 0.125 is more than the 0.1 passed, so that argument does not bound the yaw target.
    player_->LookAt({100.0f, 96.0f, 100.0f}, false, 0.1f, 0.01f);
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), 0.125f);
    EXPECT_FLOAT_EQ(player_->LookPitchTarget(), 0.0f);
    // The point is 96 below the eyes and 10 ahead, about 0.23 turn down. The last argument cuts
    // that to 0.01; looking down is positive.
    player_->LookAt({0.0f, 0.0f, 10.0f}, false, 0.05f, 0.01f); // far below the eyes
    EXPECT_FLOAT_EQ(player_->LookPitchTarget(), 0.01f);
    // From the head, a point 100 units away is too near to turn to.
    player_->LookAt({0.0f, 96.0f, 100.0f}, true, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), player_->GetFacing());
    EXPECT_FLOAT_EQ(player_->LookPitchTarget(), 0.0f);
    // The smoothed look moves by at most 0.02 a step.
    player_->LookAt({100.0f, 96.0f, 0.0f}, false, 0.1f, 0.1f);
    // The bound holds for each update, not for each unit of time: even an update of 0 frames moves
    // the look 0.02 toward 0.25.
    player_->Update(0.0f, false);
    EXPECT_FLOAT_EQ(player_->LookYaw(), 0.02f);
}

TEST_F(Players, APointToFaceIsAimedFromWhereThePlayerStoodWhenAsked) {
    player_->FacePoint({100.0f, 0.0f, 100.0f});
    player_->SetPosition({200.0f, 0.0f, 100.0f}); // from here the point is a quarter turn left
    player_->Update(0.0f, false);
    // Aimed from the new position this would be -0.25. The kept 0.125 is two sixteenths, so
    // snapping does not change it.
    EXPECT_FLOAT_EQ(player_->GetDesiredFacing(), 0.125f);
    // A facing set after the point replaces it.
    player_->FacePoint({300.0f, 0.0f, 100.0f});
    player_->SetFacing(0.375f);
    player_->Update(0.0f, false);
    EXPECT_FLOAT_EQ(player_->GetDesiredFacing(), 0.375f);
}

TEST_F(Players, ALookAimsFromWherePlayerStoodWhenAskedAndTheLastAskedWins) {
    // Asked, then the player moves before anything reads it: it still aims from the origin.
    player_->LookAt({100.0f, 96.0f, 100.0f}, false, 0.1f, 0.1f);
    player_->SetPosition({100.0f, 0.0f, 0.0f});
    // From the new position the point is straight ahead and would give 0.
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), 0.125f);
    // A look from the head asked after one from the root replaces it.
    player_->SetPosition({0.0f, 0.0f, 0.0f});
    player_->LookAt({-100.0f, 96.0f, 100.0f}, false, 0.1f, 0.1f);
    player_->LookAt({0.0f, 96.0f, 100.0f}, true, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), player_->GetFacing());
    // The update smooths toward the last look asked, from where it was asked.
    player_->LookAt({-100.0f, 96.0f, 0.0f}, false, 0.1f, 0.1f);
    player_->LookAt({100.0f, 96.0f, 0.0f}, false, 0.1f, 0.1f);
    player_->SetPosition({500.0f, 0.0f, 0.0f});
    player_->Update(0.0f, false);
    // Toward the first of the two looks the step would have been -0.02.
    EXPECT_FLOAT_EQ(player_->LookYaw(), 0.02f);
    // From x = 500 the same point lies to the left and would give -0.25.
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), 0.25f);
    // With looking switched off the update looks ahead, whatever was asked.
    player_->lookAtEnabled = false;
    player_->LookAt({-100.0f, 96.0f, 0.0f}, false, 0.1f, 0.1f);
    player_->Update(0.0f, false);
    EXPECT_FLOAT_EQ(player_->LookYawTarget(), player_->GetFacing());
    EXPECT_FLOAT_EQ(player_->LookPitchTarget(), 0.0f);
}

TEST_F(Players, ABankWithoutTheMoveGroupsLeavesThePlayerStandingWithoutLocomotion) {
    Tools::BankDesc desc;
    desc.sequences.push_back(clip("WALK", 40));
    SequenceBank* bare = Load(desc);
    ASSERT_TRUE(bare->IsLoaded());
    PlayerController p(1, bare);
    // The bank holds a lone clip, so there is no move group to travel with, and the target and
    // speed set below have no effect.
    EXPECT_FALSE(p.Locomotion());
    p.SetTargetPosition({0.0f, 0.0f, 500.0f}, 1);
    p.SetDesiredSpeed(9.0f);
    for (int i = 0; i < 50; ++i)
        Step(&p);
    EXPECT_FLOAT_EQ(p.GetPosition().z, 0.0f);
}

// ---- Transition clips ----

TEST_F(Players, HalfCyclePhasesCompareModuloOneHalf) {
    // The difference a - b is brought to the nearest value modulo 0.5: 0.05 - 0.55 = -0.5 gives 0,
    // 0.3 gives 0.3 - 0.5 = -0.2, and -0.9 gives -0.9 + 1.0 = 0.1.
    const struct {
        float a, b, delta;
    } cases[] = {{0.05f, 0.55f, 0.0f}, {0.3f, 0.0f, -0.2f}, {0.1f, 0.0f, 0.1f}, {0.0f, 0.9f, 0.1f}};
    for (const auto& c : cases)
        EXPECT_NEAR(HalfCyclePhaseDelta(c.a, c.b), c.delta, 1e-5f) << c.a << " " << c.b;
}

TEST_F(Players, TransitionClipsAreChosenByTurnAndTravelThenMatchedByPhase) {
    const TransitionTable* table = TransitionClipTable();
    ASSERT_NE(table, nullptr);
    // The variants equivalent to their heads are left out.
    EXPECT_EQ(ANIM_transitionTableHooks().count(table), 5);
    const TransitionTolerances tol = {0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f};
    // The turn picks the clip and the phase then picks its variant. At 0.7 the plain clip (phase
    // 0) is 0.2 away and the B variant (phase 0.25) only 0.05, modulo one half. A turn of 0.375 is
    // 0.125 from both the 0.25 and the 0.5 clip, twice the tolerance of 0.0625.
    const struct {
        float facing, phase;
        const char* expected;
    } cases[] = {{0.25f, 0.0f, "RUN_TURN_R90"},   {0.25f, 0.25f, "RUN_TURN_R90_B"},
                 {0.25f, 0.7f, "RUN_TURN_R90_B"}, {-0.25f, 0.02f, "RUN_TURN_L90"},
                 {0.125f, 0.0f, "RUN_TURN_R45"},  {0.5f, 0.0f, "RUN_TURN_180"},
                 {0.1f, 0.0f, nullptr},    // below the trigger
                 {0.375f, 0.0f, nullptr}}; // no clip turns that far within the tolerance
    for (const auto& c : cases) {
        const TransitionState running = {0.0f, 0.0f, 8.0f, c.phase, true};
        SequenceInstanceRef r = ChooseTransitionClip(running, c.facing, c.facing, 8.0f, tol);
        if (!c.expected) {
            EXPECT_FALSE(r) << c.facing;
            continue;
        }
        ASSERT_TRUE(r) << c.facing;
        EXPECT_STREQ(r->GetSequence()->Name(), c.expected) << c.facing << " " << c.phase;
    }
    // Standing still, the running clips are too fast to start from.
    const TransitionState standing = {0.0f, 0.0f, 0.0f, 0.0f, true};
    // The same request and phase give a clip at speed 8, so the speed of 0 alone rules it out.
    EXPECT_FALSE(ChooseTransitionClip(standing, 0.25f, 0.25f, 8.0f, tol));
}

TEST_F(Players, AnyVariantByPhasePicksTheNearestPhaseOfTheChain) {
    const Sequence* head = bank_->FindByName("RUN_TURN_R90");
    // Phases count modulo one half: 0.5 is the same as 0, and 0.8 is the same as 0.3, which is
    // 0.05 from the variant at 0.25 and 0.2 from the head.
    const struct {
        float phase;
        const char* expected;
    } cases[] = {{0.0f, "RUN_TURN_R90"},
                 {0.5f, "RUN_TURN_R90"},
                 {0.24f, "RUN_TURN_R90_B"},
                 {0.8f, "RUN_TURN_R90_B"}};
    for (const auto& c : cases) {
        const ClipSequence* v = Sequence::PickAnyVariantByPhase(head, c.phase);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->Name(), c.expected) << c.phase;
    }
    // Half way between the two phases both tie: either may come, drawn from the game generator.
    bool seen[2] = {false, false};
    // The comparison yields 0 or 1 and so marks which variant came.
    for (int i = 0; i < 40; ++i)
        seen[std::string(Sequence::PickAnyVariantByPhase(head, 0.125f)->Name()) ==
             "RUN_TURN_R90_B"] = true;
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(Players, WithoutAnInstalledTableNoTransitionClipIsFound) {
    // A copy, because the hooks are replaced below and have to be put back afterwards.
    const TransitionTableHooks installed = ANIM_transitionTableHooks();
    FreeTransitionClipTable(); // by the table that made it
    ANIM_setTransitionTableHooks(nullptr);
    LoadTransitionClipTable(bank_);
    EXPECT_EQ(TransitionClipTable(), nullptr);
    const TransitionTolerances tol = {0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f};
    const TransitionState running = {0.0f, 0.0f, 8.0f, 0.0f, true};
    EXPECT_FALSE(ChooseTransitionClip(running, 0.25f, 0.25f, 8.0f, tol));
    // The hooks are global, so they are restored and the table is loaded again for TearDown to
    // free.
    ANIM_setTransitionTableHooks(&installed);
    LoadTransitionClipTable(bank_);
    EXPECT_TRUE(ChooseTransitionClip(running, 0.25f, 0.25f, 8.0f, tol));
}

TEST_F(Players, TransitionClipCorrectsItsFacingTowardTheRequest) {
    const TransitionTolerances tol = {0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 1.0f / 9.0f};
    const TransitionState running = {0.0f, 0.0f, 8.0f, 0.0f, true};
    // The chosen clip turns 0.25. For a request of 0.3, still within the tolerance of 0.0625, the
    // missing 0.05 is spread over 12 frames; the correction is the clip's turn less the request,
    // hence negative.
    const struct { float requested, correction; } cases[] = {{0.25f, 0.0f}, {0.3f, -0.05f / 12.0f}};
    for (const auto& c : cases) {
        SequenceInstanceRef r = ChooseTransitionClip(running, c.requested, c.requested, 8.0f, tol);
        ASSERT_TRUE(r);
        r->Place({0.0f, 0.0f, 0.0f}, 0.0f);
        auto* t = static_cast<TransitionClipInstance*>(r.Get());
        EXPECT_NEAR(t->Correction(), c.correction, 1e-4f);
        // Twelve one-frame advances apply the whole correction, so the facing ends on the request
        // and not on the clip's own 0.25.
        for (int i = 0; i < 12; ++i)
            r->Advance(1.0f);
        EXPECT_NEAR(GEOM_wrapTurns(r->Facing()), c.requested, 1e-3f);
    }
}

TEST_F(Players, ASharpChangeOfTargetWhileRunningPlaysATransitionClip) {
    player_->SetTargetPosition({0.0f, 0.0f, 100000.0f}, 0);
    player_->SetDesiredSpeed(9.0f);
    for (int i = 0; i < 80; ++i)
        Step(player_.get());
    ASSERT_STREQ(CurrentName(), "PHASE_MOVEGROUP");
    const Vector3 at = player_->GetPosition();
    // The new target is level in z and far to the right, so travel and facing both ask for a
    // quarter turn at once.
    player_->SetTargetPosition({at.x + 5000.0f, 0.0f, at.z}, 0);
    player_->FacePoint({at.x + 5000.0f, 0.0f, at.z});
    bool turned = false;
    for (int i = 0; i < 10 && !turned; ++i) {
        Step(player_.get());
        // Tests for the prefix, because the phase at the moment of turning decides whether the
        // plain clip or its B variant plays.
        turned = std::string(CurrentName()).rfind("RUN_TURN_R90", 0) == 0;
    }
    EXPECT_TRUE(turned) << CurrentName();
}

} // namespace
