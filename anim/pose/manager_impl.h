// The animation manager's own record, shared by the files that build it (start-up, the
// evaluation glue and the corner flag). Included by those files only.
#pragma once
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"

namespace Animation {

// A member of the motion archive ("archive|member") read whole (free with DATAFILE_free), by its
// path or through the file table; null when neither has it.
void* ReadMotionMember(const char* tag, const char* path, size_t* size);

// Reads an "AnimSkeleton" record (inverse binds filled); false when its count or a parent is out
// of range.
bool ReadSkeletonRecord(const void* record, Skeleton* out);

// The record types of the animation objects, registered from the structure file.
constexpr const char kSkeletonType[] = "AnimSkeleton";
constexpr const char kFlagAnimType[] = "FlagAnim";
constexpr int kFlagMaxKeyValues = 1024; // rotations: keys x bones x 4

struct AnimationManager::Impl {
    struct EvaluatorSlot {
        int32_t next;       // next free slot, -1 at the end
        uint32_t animation; // bound animation, 0 when free
    };
    struct FlagAnim {
        int32_t keys = 0;
        float spacing = 1.0f;
        int32_t bones = 0;
        float rotations[kFlagMaxKeyValues] = {};
    };

    ProceduralMotionLibrary motions;
    PoseList poses;
    Skeleton skeleton;
    // The evaluators' shared output pose and what they last read.
    Pose evaluated;
    float evaluationTime = 0.0f;
    bool evaluationMirror = false;
    EvaluatorSlot slots[kEvaluatorSlots];
    int32_t freeHead = 0;
    int32_t freeCount = 0;
    // What the secondary evaluators (face, left hand, right hand) play.
    uint32_t secondary[3] = {};
    // The core's object registry and the evaluator library were started by this manager.
    bool startedCore = false;
    bool startedLibrary = false;
    void* characterObjects[3] = {};
    void* ebo[kEboSlots] = {};
    // The corner flag: its linked object, skeleton, animation and pose.
    void* flagObject = nullptr;
    Skeleton flagSkeleton;
    FlagAnim flagAnim;
    Pose flagPose;

    void SetupGlue(const char* structureFile);
    void ShutdownGlue();
    void BuildCharacterGraph();
    // The bind pose from the "Skeleton" and "DofMap" records of the loaded skeleton object (the
    // built-in one stays when it has no character skeleton).
    void ReadBindPose(const void* skeletonObject);
    void LoadFlag();
    void FreeFlag();
    // Runs the procedural evaluator of an animation into the shared pose.
    void Run(uint32_t animation, float time, bool mirrored);
};

} // namespace Animation
