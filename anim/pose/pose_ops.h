// What pose evaluation of the playback instances needs: the per-controller evaluator caches,
// sampling a source into a pose stack, blending two stacks and scratch stacks. The stacks' trees
// are evaluated into whole poses by PoseStack::Evaluate (anim/pose/pose_tree.h).
#pragma once
#include <cstdint>

namespace Animation {

struct PoseStack;
struct PoseNode;

// Five evaluators (source nodes) of one body group (1 the body, 2, 4 and 8 the face and hands),
// reused across updates by the animation they play. The cache holds one reference of each.
struct EvaluatorCache {
    struct Entry {
        uint32_t source;
        uint32_t rootTrack;
        uint32_t stamp; // the cache's clock when last taken: its age is the clock less this
        bool used;
        PoseNode* node;
    };
    static constexpr int kEntries = 5;
    static constexpr int kLayerAgeLimit = 20;
    int32_t group = 1;
    Entry entries[kEntries] = {};
    // Entries in use: most controllers never play a face or hand, and their caches age every
    // update.
    int32_t usedCount = 0;
    // Updates so far: every used entry ages with it, without a pass over the entries.
    uint32_t clock = 0;

    int32_t AgeOf(const Entry& e) const { return int32_t(clock - e.stamp); }
    // The evaluator of the animation: an entry with the animation and an age above 0 again (age
    // 0), else a free entry or the oldest one filled anew (null when no evaluator can be had).
    PoseNode* Get(uint32_t source, uint32_t rootTrack);
    // Once per controller update: every used entry ages; face and hand entries older than the
    // limit are released. The body's entries are never released, so only its clock moves.
    void Age() {
        ++clock;
        if (group != 1 && usedCount > 0) ReleaseAged();
    }
    void ReleaseAged();
    // Releases every evaluator.
    void Clear();
};

// The four caches of a controller: groups 1, 2, 4 and 8.
struct EvaluatorCaches {
    EvaluatorCache group[4];
    EvaluatorCaches();
    ~EvaluatorCaches();
    EvaluatorCaches(const EvaluatorCaches&) = delete;
    EvaluatorCaches& operator=(const EvaluatorCaches&) = delete;
    EvaluatorCache& ForGroup(int bodyGroup);
    void Clear();
};

// Samples an animation into the stack's layer for the body group: through the cache's evaluator
// when there are caches, else through an evaluator of its own.
void POSE_sample(PoseStack* stack, int group, EvaluatorCaches* caches, uint32_t source,
                 uint32_t rootTrack, float facing, bool mirror, float time);
// stack = stack x (1 - w) + other x w, layer by layer; other is emptied.
void POSE_blend(PoseStack* stack, PoseStack* other, float w);
// A scratch stack; null when all are taken.
PoseStack* POSE_takeScratch(int32_t character);
void POSE_releaseScratch(PoseStack* stack);
// Whether a face or hand group has a default animation and sampling it.
bool POSE_hasDefaultAnimation(int group);
void POSE_sampleDefaultAnimation(PoseStack* stack, int group, bool mirror);

} // namespace Animation
