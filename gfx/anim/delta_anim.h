// Delta-compressed animations: key-time tables, 16-bit float keys with 8-bit deltas,
// 12-bit key quaternions with 4-bit or 6-bit deltas, decoded incrementally frame by frame.
#pragma once
#include "gfx/anim/anim_records.h"
#include "gfx/anim/evaluator.h"

namespace QvglAnim {

namespace TimeDataOps {
// The frame pair and fraction at time t (the cached key speeds up the interval search).
void Locate(const TimeData* time, float t, uint32_t lastFrame, int32_t* cachedKey, uint32_t* frame,
            uint32_t* next, float* fraction);
} // namespace TimeDataOps

// Dequantisation constants.
constexpr float kKeyQuatStep = 0.0004884005f;
constexpr float kCodeStep = 0.007843138f;
constexpr float kOffsetBase = 0.003921628f;
constexpr float kScale4Step = 0.00052287587f;
constexpr float kScale4Base = 0.06692811f;
constexpr float kScale6Step = 0.00012449425f;
constexpr float kScale6Base = 0.015935265f;

void DecodeKeyQuat(const uint8_t* key, float* out);

// Per-channel dequantised delta ranges: {minimum or offset, step or scale}.
void DequantiseF1(const DeltaF1AnimData* set, float* ranges);
void DequantiseQ(const DeltaQAnimData* set, float* ranges);

// Decoding cache of one channel set: the last (frame, next) pair and the two buffers.
struct DecodeCache {
    int32_t frame = -1;
    int32_t next = -1;
};
// Decodes the frames of the pair into first and second (count x 1 or 4 floats); the buffers
// are exchanged when the new frame is the last next frame.
void DecodeF1(const DeltaF1AnimData* set, const float* ranges, uint32_t frame, uint32_t next,
              float** first, float** second, DecodeCache* cache);
void DecodeQ(const DeltaQAnimData* set, const float* ranges, uint32_t frame, uint32_t next,
             float** first, float** second, DecodeCache* cache);

// Init data of the skeletal-delta plugin: the channel capacities its evaluators were sized for.
struct SkelDeltaInitData {
    uint16_t rotations, vectors, floats, constRotations, constVectors, constFloats;
};

// The values a user-delta evaluator animates: a count, then that many floats (in the cage).
struct UserObject {
    uint32_t valueCount;
    float* Values() { return reinterpret_cast<float*>(this + 1); }
};

// The byte size of the skeletal-delta state for given capacities (after the five inputs; the
// user-delta evaluator keeps the same state after its three).
uint32_t SkelDeltaStateSize(const SkelDeltaInitData& capacities);
// Prepares the state of a skeletal- or user-delta evaluator made from a template without a
// plugin (5 or 3 inputs), as the plugin's init data would.
void SetDeltaCapacities(Evaluator* e, int32_t inputs, const SkelDeltaInitData& capacities);

// The byte size of the morph evaluator's state for `weights` channels (after its three inputs);
// the capacity is its first word.
uint32_t MorphStateSize(uint16_t weights);

} // namespace QvglAnim
