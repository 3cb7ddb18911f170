// The animation manager's own record, shared by the files that build it (start-up, the
// evaluation glue and the corner flag). Included by those files only.
#pragma once
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "anim/pose/pose.h"
#include "anim/pose/pose_list.h"

#include <vector>

namespace QvglAnim {
struct Evaluator;
struct Pose;
struct PoseDofMap;
} // namespace QvglAnim
namespace QvglCore {
struct AssetManager;
struct AssetPool;
} // namespace QvglCore

namespace Animation {

// A member of the motion archive ("archive|member") read whole (free with DATAFILE_free), by its
// path or through the file table; null when neither has it.
void* ReadMotionMember(const char* tag, const char* path, size_t* size);

// The record types of the animation objects, registered from the structure file.
constexpr const char kSkeletonType[] = "AnimSkeleton";

class EvaluatorStoreFactory;

struct AnimationManager::Impl {
    struct EvaluatorSlot {
        int32_t next;                // next free slot, -1 at the end
        uint32_t animation;          // bound animation, 0 when free
        QvglAnim::Evaluator* reader; // the slot's "Eval%d" evaluator (null without the library)
        // A second evaluator of the same animation, masked to the root's values (null when the
        // rig does not allow it): the bodies the match measures read the root alone.
        QvglAnim::Evaluator* rootReader;
    };
    // What every evaluator reads (in the cage, where the library's inputs point).
    struct Parameters {
        float time;
        uint8_t mirror;
    };

    ProceduralMotionLibrary motions;
    PoseList poses;
    Skeleton skeleton;
    // The whole pose that ResetPoseToBindPose copies, made by MakeBindPose whenever the
    // skeleton is set.
    Pose bindPose;
    bool bindPoseMade = false;
    void MakeBindPose();
    // The evaluators' output, copied out of the library's shared "Pose", and what they read.
    Pose evaluated;
    Parameters* parameters = nullptr;
    float ownTime = 0.0f; // stands in while the library's memory cannot be had
    EvaluatorSlot slots[kEvaluatorSlots] = {};
    int32_t freeHead = 0;
    int32_t freeCount = 0;
    int32_t refusedAcquires = 0;
    // What the secondary evaluators (face, left hand, right hand) play, and the evaluators.
    uint32_t secondary[3] = {};
    QvglAnim::Evaluator* secondaryReader[3] = {};
    // The library side: allocations routed to the store, the asset pool with its "AnimNode" and
    // "Flag" nodes, the shared "Pose" and the map of the character skeleton.
    EvaluatorStoreFactory* storeFactory = nullptr;
    QvglCore::AssetManager* assets = nullptr;
    QvglCore::AssetPool* animNode = nullptr;
    QvglCore::AssetPool* flagNode = nullptr;
    QvglAnim::Pose* libraryPose = nullptr;
    const QvglAnim::PoseDofMap* dofMap = nullptr;
    // Animation records by source handle (the source's name found in the held objects), resolved
    // on first use and again when the source library or the held objects change.
    std::vector<const void*> records;
    std::vector<uint8_t> resolved;
    const void* recordsLibrary = nullptr;
    // The core's object registry and the evaluator library were started by this manager.
    bool startedCore = false;
    bool startedLibrary = false;
    // The character objects as given, and the linked objects held registered: the objects
    // themselves where they lie in the cage, else copies made there (characterCopied).
    void* characterObjects[3] = {};
    void* characterHolders[3] = {};
    bool characterCopied[3] = {};
    void* ebo[kEboSlots] = {};
    // The corner flag: its linked object, skeleton, animation and pose.
    void* flagObject = nullptr;
    Skeleton flagSkeleton;
    const void* flagRecord = nullptr;
    QvglAnim::Pose* flagLibraryPose = nullptr;
    QvglAnim::Evaluator* flagReader = nullptr;
    Pose flagPose;

    // Names an object of the graph in its node of the asset pool; a refusal is reported and the
    // object works on unnamed.
    static void Publish(QvglCore::AssetPool* node, const char* type, const char* name, void* data,
                        uint16_t elementSize);
    void SetupGlue(const char* structureFile);
    void ShutdownGlue();
    void HoldCharacterObjects();
    void ReleaseCharacterObjects();
    void BuildCharacterGraph();
    void ReleaseCharacterGraph();
    // The record of a source handle in the held objects, null when none has it.
    const void* RecordOf(uint32_t animation);
    void ForgetRecords();
    // Points the reader at the animation's record (none: the reader is left unbound).
    void Bind(QvglAnim::Evaluator* reader, uint32_t animation);
    // The slots in use read their records again.
    void Rebind();
    // Secondary evaluator 0 face, 1 left hand, 2 right hand into the pose.
    void EvaluateSecondary(int which, uint32_t animation, float time, bool mirrored, Pose* pose);
    // A rig of `count` bones exported under the name (inverse binds filled) and its map; null
    // (with the record's result) when the object has none that fits.
    static const QvglAnim::PoseDofMap* ReadRig(void* object, const char* name, int count,
                                               Skeleton* out, int* result);
    // The bind pose from the "Skeleton" and "DofMap" records of the loaded skeleton object (the
    // built-in one stays when it has no character skeleton).
    void ReadBindPose(void* skeletonObject);
    void LoadFlag();
    void FreeFlag();
    // Runs an evaluator (bound to the animation's record when it has one; the source's own
    // sampling otherwise) at half the character time into the shared pose.
    // Fills `evaluated` for entries first..last (what the caller reads of it); the library
    // path leaves the other entries as they were.
    void Run(QvglAnim::Evaluator* reader, uint32_t animation, float time, bool mirrored, int first,
             int last);
    // Entry 0 of Run's output through a root reader: its mask lets the library sample only the
    // channels that can reach the root's rotation values, which start as a reset leaves them.
    void RunRoot(QvglAnim::Evaluator* reader, float time, bool mirrored);
    // The root readers' mask (in the cage) and the root's rotation values after a reset; the
    // mask is null when the rig's mirror table could carry another slot's values into the root's.
    uint16_t* rootMask = nullptr;
    uint32_t rootMaskBytes = 0;
    float rootRest[4] = {};
    void MakeRootMask();
};

} // namespace Animation
