// Bringing the animation system up and down as one unit: the manager that links the characters to
// their source animations, the main sequence bank from the animation list, the playback-instance
// pool and the tables that other animation code looks up by name.
#pragma once
#include "anim/pose/pose_tree.h"

#include <cstddef>
#include <cstdint>

namespace QvglCore {
struct AssetManager;
}

namespace Animation {

class EvaluatorStore;
class SequenceBank;
class MotionLibrary;
class PoseList;
struct Pose;
struct Skeleton;

// Brings the subsystem up. The three character objects may be null; animlistData is an
// animation list already read (owned and freed here, with DATAFILE_free) or null to read
// "animlist.bin" from the motion archive. A stream that is missing or refused leaves the main
// bank null (the refusal is reported on the alert channel).
void Init(const void* aiObject, const void* skeletonObject, const void* skinSkeletonObject,
          const char* structureFile, void* animlistData, size_t animlistSize);
void Shutdown();

// The main bank (bank 0 after start-up), or null.
SequenceBank* MainBank();
// The one-byte context block handed to the banks.
void* ContextBlock();

class AnimationManager {
  public:
    static constexpr int kEvaluatorSlots = 175;
    static constexpr int kEboSlots = 4;
    static constexpr int kFlagBones = 14;
    static constexpr int kFlagFrameCount = 101;

    // Makes the singleton when there is none (the existing one otherwise): the pose list, the
    // glue with its record types from the structure file, the character objects, the corner
    // flag from "data\cmn\be\flag.ebo" (a missing or refused file is reported and the match
    // runs without flags), the evaluator slots and the bind pose; every pose of the list is reset
    // to the bind pose, and the pose buffer too when it exists.
    static AnimationManager* Create(const void* aiObject, const void* skeletonObject,
                                    const void* skinSkeletonObject, const char* structureFile);
    static AnimationManager* Instance();
    static void DestroyInstance();

    // The source animations the banks' segments are resolved against.
    const MotionLibrary* Motions() const;
    // True when the three character objects are held and source animations are loaded: the
    // players can be animated.
    bool HasCharacters() const;

    PoseList* GetPoseList() const;
    // The character skeleton with its bind pose.
    const Skeleton& GetSkeleton() const;
    // Scale floats 1.0, then the bind-pose row, for all 51 entries.
    void ResetPoseToBindPose(Pose* pose) const;
    // The same for the entries from first to last and the root (a turn of the root reads it).
    void ResetEntriesToBindPose(Pose* pose, int first, int last) const;

    // Model lookup: the animation of the name and its root channel (the name with ".root"; none
    // for "HAND..." and "FACE..." names); missing names stand in "AAAAAA" and "AAAAAA.root".
    ModelPair FindModel(const char* name) const;
    ModelPair GetModel(const char* name) const { return FindModel(name); }
    // Kind 1 "AAAAAA", 2 "FACEDFLT", any other "HANDFTL"; the scale is 1.
    void GetDefaultModel(uint32_t kind, ModelPair* pair, float* scale) const;

    // Evaluator slots: the head of the free list bound to the animation, or -1 when all 175 are
    // taken; a slot goes back to the head of the list.
    int32_t AcquireEvaluator(uint32_t animation);
    void ReleaseEvaluator(int32_t slot);
    int32_t FreeEvaluators() const;
    // Acquires refused because all 175 slots were taken, since the manager was made.
    int32_t RefusedEvaluators() const;
    // True when the evaluators are the graphics library's (the skeleton object was given and the
    // library could be had): the slots then play the animation records of the held objects.
    bool HasEvaluatorGraph() const;
    // The asset pool holding the graph's named objects (nodes "AnimNode" and "Flag"), and the
    // store serving the library's allocations (null when either could not be made).
    QvglCore::AssetManager* GetAssetPool() const;
    static const EvaluatorStore* GetEvaluatorStore();
    // Runs the slot's evaluator at half the character time into the shared output pose.
    const Pose* RunEvaluator(int32_t slot, float time, bool mirrored);
    // The same for entry 0 (the root) alone, with the same bits: the other entries of the output
    // are left as they were.
    const Pose* RunRootEvaluator(int32_t slot, float time, bool mirrored);
    // The secondary evaluators: entries 26-40, 41-45 or 46-50 of the animation at half the time
    // (the right hand's mirror flag inverted) into the pose.
    void EvaluateFace(uint32_t animation, float time, bool mirrored, Pose* pose);
    void EvaluateLeftHand(uint32_t animation, float time, bool mirrored, Pose* pose);
    void EvaluateRightHand(uint32_t animation, float time, bool mirrored, Pose* pose);
    // What the evaluators last read.
    float EvaluationTime() const;
    bool EvaluationMirror() const;

    // Up to four further loaded ".ebo" objects (cage blocks, QvglEbo::LoadObject): registered
    // in the object registry while held. False when all slots are taken or the object is
    // refused.
    bool AddEboObject(void* object);
    // Frees the slot holding the object (the caller keeps the object) and registers the held
    // ones again. Objects still held when the manager goes are unregistered and freed with it.
    void RemoveEboObject(void* object);
    void* EboObject(int slot) const;

    // The corner flag: its animation length (101 whatever was loaded) and its 14 skinning
    // matrices at a time (identities without a flag).
    static int GetFlagFrameCount() { return kFlagFrameCount; }
    bool HasFlag() const;
    void EvaluateFlag(float time, float (*out)[16]);

    // The render blocks (null until made).
    static void* GetPoseBuffer();
    static void* GetSkinBuffer();

    struct Impl;

  private:
    AnimationManager();
    ~AnimationManager();
    Impl* impl_;
};

// The render blocks: the skin buffer (102 matrices) and the pose buffer (two poses).
void CreateRenderBuffers();
void FreeRenderBuffers();

// Tables built at start-up from the main bank.
void LoadTransitionClipTable(SequenceBank* bank);
void FreeTransitionClipTable();
void BuildIdleClipTable(SequenceBank* bank, void* context);

} // namespace Animation
