// The animation controller of one character (player, referee, linesman, touchline manager, or a
// figure of the front-end viewer): the root transition node with the instance playing on it, the
// rule that picks the next instance when the current one ends (the chooser), the step protocol
// that follows an instance ending inside a step within the same step, and the pose and bone
// matrices of each step.
#pragma once
#include "anim/instances/sequence_instance.h"

#include <cstdint>

namespace Animation {

class Controller;
class TransitionInstance;
struct EvaluatorCaches;
struct Pose;
struct PoseStack;
struct ChooseArgs;

// Picks the instance that follows the current one. On entry the arguments hold what the default
// would use; the chooser may change them and name a chooser for the instance after next. An
// empty result (and no Play made meanwhile) leads to the default follow-on.
using Chooser = SequenceInstanceRef (*)(Controller* controller, const SequenceInstanceRef& current,
                                        ChooseArgs* args, int32_t user);

struct ChooseArgs {
    float facing;
    float blendTime;
    uint32_t curve;
    Chooser next;
};

// Bone matrices as a renderer's pose takes them: 3 by 4 floats a bone (the rows without their
// fourth column), at most `bones` of the skeleton's.
void WriteBoneRows(const Matrix44* matrices, float* out, int bones);

// While set, no controller advances (the game is paused inside a match).
void SetAnimationFreeze(bool frozen);
bool AnimationFrozen();
// Controllers made from here on count their serials from 1 again.
void ResetControllerSerials();

class Controller {
  public:
    static constexpr int kBones = 26;

    explicit Controller(int32_t character);
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The step protocol: BeginStep (dt) and Update (TimeLeft(), true) early in the step, Update
    // (Overshoot(), false) later in the character's upkeep.
    void BeginStep(float dt);
    virtual void Update(float dt, bool endStep);
    // The three calls at once (the front-end viewer).
    void StepAndUpdate(float dt);

    // Starts the instance over what plays (a Play made while the chooser runs is kept and made
    // when the chooser returns). Returns the instance's sequence.
    virtual const Sequence* Play(const SequenceInstanceRef& handle, float facing, float blendTime,
                                 Chooser chooser = nullptr, int32_t user = 0, int32_t extra = 0,
                                 uint32_t curve = 0);
    // Replaces the playing instance without a fade.
    void PlayWithChooser(const SequenceInstanceRef& handle, Chooser chooser, int32_t user,
                         int32_t extra, bool keepFacing);
    void SetTransitionCallback(Chooser chooser, int32_t user);
    void SetTransitionUserValue(int32_t user) { user_ = user; }

    void SetPosition(const Vector3& v);
    virtual void SetFacing(float f);
    Vector3 GetPosition() const;
    float GetFacing() const;
    float GetTargetFacing() const;

    // The pose stack with the root's trees (reset first).
    virtual PoseStack* EvaluatePose(bool layers);
    // The stack resolved into the controller's full pose.
    virtual Pose* EvaluateFullPose(bool layers);
    virtual void ResetPose();
    // The model-space position of a point given in the bone's frame (its origin when null), and
    // the bone's forward axis.
    virtual void QueryBone(int bone, Vector3* position, Vector3* axis, const Vector3* local);

    // The body the match plays with: the 26 bone matrices of this step (computed once per step)
    // with the root where the pose has it and every other bone in its bind pose, and the previous
    // step's (null when none). Contacts, tackles and looks are measured on this upright body, so
    // the swing of the limbs, which is for the picture, never changes what the match decides.
    const Matrix44* GetBoneMatrices();
    const Matrix44* GetPreviousBoneMatrices() const { return previousBones_; }
    // The 26 bone matrices of the pose as it is seen this step, limbs and all (computed once per
    // step, when asked).
    const Matrix44* GetShownBoneMatrices();

    const Sequence* GetCurrentSequence() const;
    float GetCurrentTime() const;
    bool IsCurrentClipMirrored() const;
    bool IsDribbling() const;
    SequenceInstanceRef GetDribbleInstance() const;
    const SequenceInstanceRef& Current() const { return current_; }
    TransitionInstance* Root() const;
    int32_t Serial() const { return serial_; }
    int32_t ExtraValue() const { return extra_; }
    int32_t UserValue() const { return user_; }
    float TimeLeft() const { return timeLeft_; }
    float Overshoot() const { return overshoot_; }
    bool EndFlag() const { return endFlag_; }

    // The default follow-on: the current instance's CreateNext at the root's facing, with its
    // blend-out time and curve.
    static SequenceInstanceRef DefaultChooser(Controller* controller,
                                              const SequenceInstanceRef& current, ChooseArgs* args,
                                              int32_t user);

  protected:
    SequenceInstanceRef root_;
    int32_t character_;
    PoseStack* stack_ = nullptr;
    Pose* fullPose_ = nullptr;
    EvaluatorCaches* caches_ = nullptr;
    int32_t serial_;
    SequenceInstanceRef current_;
    Chooser chooser_ = nullptr;
    Chooser defaultChooser_ = &DefaultChooser;
    int32_t extra_ = 0;
    int32_t user_ = 0;
    bool chooserRunning_ = false;
    struct Deferred {
        float facing = 0.0f;
        float blendTime = 0.0f;
        SequenceInstanceRef handle;
        Chooser chooser = nullptr;
        int32_t user = 0;
        int32_t extra = 0;
        uint32_t curve = 0;
    } deferred_;
    float timeLeft_ = 0.0f;
    float overshoot_ = 0.0f;
    bool endFlag_ = false;
    Matrix44 bones_[kBones];
    Matrix44 previousSet_[kBones];
    const Matrix44* currentBones_ = nullptr;
    const Matrix44* previousBones_ = nullptr;
    Matrix44 shownBones_[kBones];
    bool shownValid_ = false;
};

} // namespace Animation
