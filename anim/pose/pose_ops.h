// What pose evaluation of the playback instances needs: the per-controller evaluator caches,
// sampling a source into a pose, blending two poses and scratch poses. Until the evaluators and
// pose trees serve them, a source is sampled through the motion library (anim/motion).
#pragma once
#include <cstdint>

namespace Animation {

struct Pose;

// Five evaluators of one body group (1 the body, 2, 4 and 8 the face and hands), reused across
// updates by the animation they play.
struct EvaluatorCache {
    struct Entry {
        uint32_t source;
        uint32_t rootTrack;
        int32_t age;
        bool used;
    };
    static constexpr int kEntries = 5;
    static constexpr int kLayerAgeLimit = 20;
    int32_t group = 1;
    Entry entries[kEntries] = {};

    // The evaluator of the animation: an entry with the animation and an age above 0 again (age
    // 0), else a free entry or the oldest one filled anew.
    uint32_t Get(uint32_t source, uint32_t rootTrack);
    // Once per controller update: every used entry ages; face and hand entries older than the
    // limit are emptied.
    void Age();
};

// The four caches of a controller: groups 1, 2, 4 and 8.
struct EvaluatorCaches {
    EvaluatorCache group[4];
    EvaluatorCaches();
    EvaluatorCache& ForGroup(int bodyGroup);
};

// Samples the evaluator's animation into the pose for the body group, its root turned to the
// facing. Face and hand groups have no procedural animation and leave the pose as it is.
void POSE_sample(Pose* pose, int group, uint32_t evaluator, float facing, bool mirror, float time);
// pose = pose x (1 - w) + other x w, entry by entry (rotations normalised).
void POSE_blend(Pose* pose, const Pose* other, float w);
// A scratch pose for a character; null when all are taken.
Pose* POSE_takeScratch(int32_t character);
void POSE_releaseScratch(Pose* pose);
// Whether a face or hand group has a default animation (none yet) and sampling it.
bool POSE_hasDefaultAnimation(int group);
void POSE_sampleDefaultAnimation(Pose* pose, int group, bool mirror);

} // namespace Animation
