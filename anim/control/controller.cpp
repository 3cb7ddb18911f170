/*
 * Runs what one character plays: a root transition node blends the instances, and current_ is the
 * one whose end decides what follows. BeginStep splits a step at that end; the first Update
 * advances to it and plays the follow-on, the second advances the remainder, so no time is lost at
 * the join. A Play made while a chooser runs is parked in deferred_ and carried out after the
 * chooser returns. Poses are built on demand on the controller's own stack and resolved into
 * temporary poses, and the matrices taken from them are kept until the second Update. The freeze
 * flag and the serial counter are shared by all controllers.
 */
#include "anim/control/controller.h"

#include "anim/instances/clip_instance.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/character_skeleton.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"
#include "anim/pose/pose_ops.h"
#include "anim/pose/pose_tree.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "system/alloc_tagged.h"

#include <cstring>
#include <new>

namespace controller_detail {

// Tested first in Update, so a frozen controller also keeps its matrices and its pending end flag.
bool gFrozen = false;
int32_t gSerial = 0;

// Resolving for bone matrices and bone queries blends anything within 5% of either end as that
// end.
constexpr float kMatrixThreshold = 0.05f;

// Null while there is no animation manager, so callers test the result before using it.
Animation::PoseList* poseList() {
    Animation::AnimationManager* m = Animation::AnimationManager::Instance();
    return m ? m->GetPoseList() : nullptr;
}

// The stack resolved (body layer only) into a temporary pose that starts as the bind pose; null
// when no pose is free.
Animation::Pose* resolveTemporary(const Animation::PoseStack* stack) {
    // The pose belongs to the shared list: the caller must give it back with FreePose once it has
    // read it.
    Animation::PoseList* list = poseList();
    Animation::Pose* pose = list ? list->AllocPose() : nullptr;
    if (!pose) return nullptr;
    Animation::AnimationManager::Instance()->ResetPoseToBindPose(pose);
    Animation::PoseStack::Evaluate(stack, pose, false, kMatrixThreshold);
    return pose;
}

// The root of the stack (body layer only), resolved as resolveTemporary resolves it, into a
// temporary pose whose other entries are left unset; null when no pose is free.
Animation::Pose* resolveRoot(const Animation::PoseStack* stack) {
    Animation::PoseList* list = poseList();
    Animation::Pose* pose = list ? list->AllocPose() : nullptr;
    if (!pose) return nullptr;
    Animation::AnimationManager::Instance()->ResetEntriesToBindPose(pose, 0, 0);
    Animation::PoseStack::EvaluateRoot(stack, pose, kMatrixThreshold);
    return pose;
}

} // namespace controller_detail

namespace Animation {

using namespace controller_detail;

void SetAnimationFreeze(bool frozen) {
    gFrozen = frozen;
}

bool AnimationFrozen() {
    return gFrozen;
}

void ResetControllerSerials() {
    gSerial = 0;
}

// The counter is raised before it is read, so the first serial after a reset is 1. The stack and
// the caches may both stay null when none can be had; EvaluatePose then returns null for a missing
// stack, and Update skips missing caches.
Controller::Controller(int32_t character) : character_(character), serial_(++gSerial) {
    if (PoseList* list = poseList()) stack_ = list->AllocPoseStack();
    root_ = MakeInstance<TransitionInstance>(character);
    caches_ = new (std::nothrow) EvaluatorCaches();
}

Controller::~Controller() {
    delete caches_;
    // The full pose is a raw block from AllocTagged, so it goes back through MEM_free and not
    // through delete.
    MEM_free(fullPose_);
    if (PoseList* list = poseList()) list->FreePoseStack(stack_);
    root_.Release();
    deferred_.handle.Release();
    current_.Release();
}

// The cast holds because root_ is filled once, in the constructor, with a TransitionInstance.
TransitionInstance* Controller::Root() const {
    return static_cast<TransitionInstance*>(root_.Get());
}

// With 0.25 left and a dt of 1, timeLeft_ is 0.25, overshoot_ 0.75 and the end flag is set. Time
// left equal to dt is not an end yet; the comparison leaves it to the next step. With nothing
// playing, the largest float stands for "does not end".
void Controller::BeginStep(float dt) {
    const float t = current_ ? current_->TimeLeft() : 3.4028235e38f;
    if (t < dt) {
        timeLeft_ = t;
        overshoot_ = dt - t;
        endFlag_ = true;
    } else {
        timeLeft_ = 0.0f;
        overshoot_ = dt;
        endFlag_ = false;
    }
}

// A bone takes 12 floats, so row 1, column 0 of bone 2 lands at index 2 * 12 + 1 * 3 = 27. Counts
// above kBones are cut to it.
void WriteBoneRows(const Matrix44* matrices, float* out, int bones) {
    const int n = bones < Controller::kBones ? bones : Controller::kBones;
    for (int b = 0; b < n; ++b)
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                out[b * 12 + row * 3 + col] = matrices[b].m[row][col];
}

void Controller::StepAndUpdate(float dt) {
    BeginStep(dt);
    Update(timeLeft_, true);
    Update(overshoot_, false);
}

void Controller::Update(float dt, bool endStep) {
    if (gFrozen) return;
    // Aging happens in both updates of a step, whatever their dt.
    if (caches_)
        for (EvaluatorCache& c : caches_->group)
            c.Age();
    if (dt > 0.0f && root_) root_->Advance(dt);
    if (!endStep) {
        shownValid_ = false;
        // The matrices become the previous step's only if somebody asked for them in this step.
        // They are copied because bones_ is overwritten by the next request; without a request the
        // previous set is null rather than stale.
        if (currentBones_) {
            std::memcpy(previousSet_, bones_, sizeof bones_);
            previousBones_ = previousSet_;
            currentBones_ = nullptr;
        } else {
            previousBones_ = nullptr;
        }
        return;
    }
    if (!endFlag_ || !current_) return;
    // Cleared before choosing, so one BeginStep leads to at most one follow-on.
    endFlag_ = false;
    ChooseArgs args = {GetFacing(), current_->BlendOutTime(), current_->BlendCurve(), nullptr};
    SequenceInstanceRef next;
    int32_t user = user_, extra = extra_;
    if (chooser_) {
        chooserRunning_ = true;
        // Emptied first, so that only a Play made by this very call of the chooser can be found
        // afterwards.
        deferred_.handle.Release();
        next = chooser_(this, current_, &args, user_);
        chooserRunning_ = false;
        // An instance returned by the chooser wins over one it played; the parked Play counts only
        // when the result is empty.
        if (!next && deferred_.handle) {
            next = deferred_.handle;
            args = {deferred_.facing, deferred_.blendTime, deferred_.curve, deferred_.chooser};
            user = deferred_.user;
            extra = deferred_.extra;
        }
        deferred_.handle.Release();
    }
    // The default chooser rewrites facing, blend time and curve but leaves args.next, so a chooser
    // that returned nothing can still name its successor.
    if (!next) next = defaultChooser_(this, current_, &args, user_);
    // chooserRunning_ is false again here, so this Play takes effect at once. It is virtual, so a
    // derived controller sees follow-ons too.
    if (next) Play(next, args.facing, args.blendTime, args.next, user, extra, args.curve);
}

SequenceInstanceRef Controller::DefaultChooser(Controller* controller,
                                               const SequenceInstanceRef& current, ChooseArgs* args,
                                               int32_t) {
    args->facing = controller->GetFacing();
    args->blendTime = current->BlendOutTime();
    args->curve = current->BlendCurve();
    return current->CreateNext();
}

const Sequence* Controller::Play(const SequenceInstanceRef& handle, float facing, float blendTime,
                                 Chooser chooser, int32_t user, int32_t extra, uint32_t curve) {
    facing = GEOM_wrapTurns(facing);
    // Inside a chooser nothing changes yet: the arguments are kept, a later Play replaces an
    // earlier one, and the sequence returned is not playing so far.
    if (chooserRunning_) {
        deferred_.facing = facing;
        deferred_.blendTime = blendTime;
        deferred_.handle.Assign(handle);
        deferred_.chooser = chooser;
        deferred_.user = user;
        deferred_.extra = extra;
        deferred_.curve = curve;
        return handle ? handle->GetSequence() : nullptr;
    }
    chooser_ = chooser;
    current_.Assign(handle);
    if (Root()) Root()->Start(handle, facing, blendTime, curve);
    extra_ = extra;
    user_ = user;
    return handle ? handle->GetSequence() : nullptr;
}

void Controller::PlayWithChooser(const SequenceInstanceRef& handle, Chooser chooser, int32_t user,
                                 int32_t extra, bool keepFacing) {
    chooser_ = chooser;
    current_.Assign(handle);
    // SetCurrent takes no blend time, unlike Start in Play. The running chooser is not considered
    // either: this takes effect immediately.
    if (Root()) Root()->SetCurrent(handle, keepFacing);
    extra_ = extra;
    user_ = user;
}

void Controller::SetTransitionCallback(Chooser chooser, int32_t user) {
    chooser_ = chooser;
    user_ = user;
}

void Controller::SetPosition(const Vector3& v) {
    if (root_) root_->SetPosition(v);
}

void Controller::SetFacing(float f) {
    if (root_) root_->SetFacing(f);
}

Vector3 Controller::GetPosition() const {
    return root_ ? root_->Position() : Vector3{0.0f, 0.0f, 0.0f};
}

float Controller::GetFacing() const {
    return root_ ? GEOM_wrapTurns(root_->Facing()) : 0.0f;
}

float Controller::GetTargetFacing() const {
    return Root() ? Root()->TargetFacing() : 0.0f;
}

// All pose queries share this one stack, so its contents last only until the next evaluation or
// ResetPose.
PoseStack* Controller::EvaluatePose(bool layers) {
    if (!stack_) return nullptr;
    PoseStack::ReleaseAll(stack_);
    if (root_) root_->EvaluatePose(stack_, caches_, layers);
    return stack_;
}

Pose* Controller::EvaluateFullPose(bool layers) {
    // The character keeps its full pose for its life: a block of its own, so that the 25 poses of
    // the pose list stay free for the temporaries that blends and bone matrices take and return.
    if (!fullPose_)
        fullPose_ = static_cast<Pose*>(
            System::AllocTagged("Animation", "Controller::FullPose", int(sizeof(Pose)), 0, 16, 0));
    PoseStack* stack = EvaluatePose(layers);
    if (!fullPose_) return nullptr;
    AnimationManager::Instance()->ResetPoseToBindPose(fullPose_);
    // A threshold of 0 keeps the slight blend weights that the matrix queries, at 0.05, snap to
    // one end.
    PoseStack::Evaluate(stack, fullPose_, layers, 0.0f);
    return fullPose_;
}

void Controller::ResetPose() {
    PoseStack::ReleaseAll(stack_);
}

// Without a free pose the answer falls back to the controller's position and the identity's third
// row, (0, 0, 1).
void Controller::QueryBone(int bone, Vector3* position, Vector3* axis, const Vector3* local) {
    Pose* pose = resolveTemporary(EvaluatePose(false));
    const Vector3 origin = {0.0f, 0.0f, 0.0f};
    Matrix44 m;
    Matrix44Identity(&m);
    Vector3 at = GetPosition();
    if (pose) Pose::GetBoneWorld(pose, bone, GetPosition(), local ? *local : origin, &at, &m);
    if (position) *position = at;
    if (axis) *axis = {m.m[2][0], m.m[2][1], m.m[2][2]};
    if (PoseList* list = poseList()) list->FreePose(pose);
    ResetPose();
}

const Matrix44* Controller::GetBoneMatrices() {
    if (currentBones_) return currentBones_;
    // The bind pose at the position, turned and placed by the pose's root when there is one.
    float root[7];
    // Filled from the bind pose first, so that a body can be built even when no temporary pose is
    // free.
    std::memcpy(root, CharacterSkeleton().bind[0], sizeof root);
    // Only the root is read: the limbs the evaluation would sample are left out.
    if (Pose* pose = resolveRoot(EvaluatePose(false))) {
        std::memcpy(root, pose->entry[0] + Pose::ROTATION, sizeof root);
        if (PoseList* list = poseList()) list->FreePose(pose);
    }
    ResetPose();
    Pose::ToBodyMatrices(root, GetPosition(), bones_);
    currentBones_ = bones_;
    return currentBones_;
}

const Matrix44* Controller::GetShownBoneMatrices() {
    if (shownValid_) return shownBones_;
    Pose* pose = resolveTemporary(EvaluatePose(false));
    // With no pose free the body matrices stand in; shownValid_ stays false, so the next call
    // tries again.
    if (!pose) return GetBoneMatrices();
    Pose::ToBoneMatrices(pose, GetPosition(), shownBones_);
    if (PoseList* list = poseList()) list->FreePose(pose);
    ResetPose();
    shownValid_ = true;
    return shownBones_;
}

// Reading what plays cannot drop it: no handle is taken.
const Sequence* Controller::GetCurrentSequence() const {
    const SequenceInstance* i = current_.Get();
    return i ? i->GetSequence() : nullptr;
}

float Controller::GetCurrentTime() const {
    const SequenceInstance* i = current_.Get();
    return i ? i->Time() : 0.0f;
}

bool Controller::IsCurrentClipMirrored() const {
    const SequenceInstance* i = current_.Get();
    return i && i->Kind() == KIND_CLIP && static_cast<const ClipInstance*>(i)->Mirror();
}

bool Controller::IsDribbling() const {
    const SequenceInstance* i = current_.Get();
    return i && i->Kind() == KIND_DRIBBLE;
}

SequenceInstanceRef Controller::GetDribbleInstance() const {
    // The handle returned is a reference of its own; it is empty when the current instance is of
    // another kind.
    return current_ && current_->Kind() == KIND_DRIBBLE ? current_ : SequenceInstanceRef();
}

} // namespace Animation
