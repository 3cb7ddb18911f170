// The entry point for the game's animation code: one character's evaluator graph (one
// animation reader per layer, a blend, and the pose-to-matrices step), evaluated at given times
// into bone matrices, with the root facing and translation of the layers' root animations.
#pragma once
#include "gfx/anim/anim_records.h"
#include "gfx/anim/delta_anim.h"

#include <cstdint>

namespace QvglAnim {

struct Evaluator;
struct Pose;
struct BuiltTemplate;

// One animation playing on a character.
struct AnimLayer {
    const void* animation; // a raw or delta-compressed animation (inside a loaded object)
    const RootAnim* root;  // its root animation, or null
    float time;            // in frames
    float weight;
    bool mirror;
};

enum MatrixMode : uint32_t { kLocalMatrices = 0, kGlobalMatrices = 1, kSkinningMatrices = 2 };

class CharacterPose {
  public:
    // The skeleton and map must stay loaded while the character lives. `capacities` bounds the
    // delta-compressed animations it can play. 1; kRecordDamaged for a damaged skeleton or map;
    // -98; -251 when the evaluator library is not created.
    int Init(const Skeleton* skeleton, const PoseDofMap* map, int maxLayers,
             const SkelDeltaInitData& capacities);
    void Shutdown();

    // Evaluates the layers into the matrices (mode: local, global or skinning). 1; -406 for a
    // layer without animation; kRecordDamaged for a damaged animation (nothing is written for
    // it); kNoInverseBind for skinning matrices of a skeleton without inverse binds.
    int Evaluate(const AnimLayer* layers, int count, MatrixMode mode);

    // One matrix (16 floats) per bone.
    const float* Matrices() const { return matrices_; }
    const Pose* BlendedPose() const { return pose_; }
    // Of the last evaluation: the weighted root facing (turns, wrapped to [-0.5, 0.5)) and
    // translation (x and z; y 0) of the layers with root animations.
    float RootFacing() const { return facing_; }
    const float* RootTranslation() const { return translation_; }
    int BoneCount() const { return bones_; }

    ~CharacterPose() { Shutdown(); }

  private:
    struct Layer;
    const Skeleton* skeleton_ = nullptr;
    const PoseDofMap* map_ = nullptr;
    int bones_ = 0;
    int maxLayers_ = 0;
    uint8_t* block_ = nullptr; // cage: the values the graph's inputs point at
    uint32_t blockSize_ = 0;
    Layer* layers_ = nullptr;
    Pose* pose_ = nullptr;
    float* matrices_ = nullptr;
    float* weights_ = nullptr;
    uint32_t* anims_ = nullptr; // evaluator words
    uint16_t* count_ = nullptr;
    uint32_t* mode_ = nullptr;
    Evaluator* blend_ = nullptr;
    Evaluator* toMatrices_ = nullptr;
    float facing_ = 0.0f;
    float translation_[4] = {0, 0, 0, 1};
};

// The animation reader the characters share (raw animations, and delta-compressed ones within
// the capacities), for hosts that build reader graphs of their own: instantiate it with
// NewEvaluator (gfx/anim/template_builder.h) and bind its inputs 0 time, 1 pose, 2 animation,
// 3 mirror byte. Valid until the evaluator library goes. 1; -98; -251 without the library.
int SharedReaderTemplate(const SkelDeltaInitData& capacities, BuiltTemplate* out);
// Sets the channel-list room of a reader made from that template.
void PrepareReader(Evaluator* reader);

// Frees the evaluator templates the characters share (done when the evaluator library is
// destroyed; no character may be alive).
void ReleaseCharacterTemplates();

} // namespace QvglAnim
