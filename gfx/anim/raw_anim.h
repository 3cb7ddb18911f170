// Raw (uncompressed) skeletal animations and root animations: time to frame pairs,
// interpolation, looping, masks and mirroring.
#pragma once
#include "gfx/anim/anim_records.h"

namespace QvglAnim {

// The state a raw evaluator keeps after its five inputs; the channel list follows it.
struct RawAnimState {
    int32_t lastKey;
    uint32_t lastAnim; // word
    uint32_t lastMask; // word
    int32_t lastMirror;
    uint32_t checkedAnim; // word of the last animation that passed its checks
    uint16_t listCount[3];
    uint16_t listCapacity; // channel numbers that fit after the state
    uint16_t* List() { return reinterpret_cast<uint16_t*>(this + 1); }
};
static_assert(sizeof(RawAnimState) == 28, "raw evaluator state is 28 bytes");

// A frame pair and the fraction between them.
struct FramePair {
    uint32_t frame;
    uint32_t next;
    float fraction;
    bool interpolate;
    bool wrapped; // looping from the last frame to frame 0
};
FramePair LocateRawFrame(const RawAnim* anim, float time, int32_t* cachedKey);

namespace RootAnimOps {
// Writes x and z only.
void SamplePosition(const RootAnim* anim, float time, bool mirror, float* out);
void SampleFacing(const RootAnim* anim, float time, bool mirror, float* out);
} // namespace RootAnimOps

} // namespace QvglAnim
